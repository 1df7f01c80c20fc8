/*
 * Raises a Panic exception, moving the message into it.
 */
#include "quillon/panic.hpp"

namespace quillon {

void panic(std::string message) { throw Panic(std::move(message)); }

}  // namespace quillon
