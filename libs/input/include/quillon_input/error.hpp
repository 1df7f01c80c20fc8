#pragma once
// `InputError`: an error of the input subsystem as an error value, for the build steps and
// reloads that return boxed errors (a compile, overrides or reload message).

#include <quillon_base/error.hpp>

#include <string>
#include <utility>

namespace quillon_input {

/// One message. Display: the message; debug: `InputError("message")`.
class InputError final : public quillon::Error {
public:
    explicit InputError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    std::string display() const override { return message_; }
    std::string debug() const override { return "InputError(" + quillon::debug_quoted(message_) + ")"; }

private:
    std::string message_;
};

}  // namespace quillon_input
