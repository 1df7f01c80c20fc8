/*
 * Throws the message as a Panic, moving the string into it.
 */
#include "quillon_base/panic.hpp"

namespace quillon {

void panic(std::string message) { throw Panic(std::move(message)); }

}  // namespace quillon
