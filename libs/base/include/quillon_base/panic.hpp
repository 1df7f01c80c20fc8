#pragma once
// Broken invariants stop the program: `panic` throws `Panic`, which the program's
// entry reports and turns into a non-zero exit status. Tests catch it with EXPECT_THROW.

#include "quillon_base/format.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace quillon {

/// The exception that carries a panic message. Never thrown for expected failures:
/// those are values (see expected.hpp).
class Panic : public std::runtime_error {
public:
    explicit Panic(std::string message) : std::runtime_error(std::move(message)) {}
};

/// Stops the program with `message` (throws `Panic`).
[[noreturn]] void panic(std::string message);

/// Stops the program with a message formatted by fmt.
template <typename... Args>
[[noreturn]] void panic(fmt::format_string<Args...> format, Args&&... args) {
    panic(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace quillon
