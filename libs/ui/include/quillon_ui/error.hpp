#pragma once
// `UiError`: a failure of UI loading as an error value, for the build steps and reloads
// that return boxed errors.

#include <quillon_base/error.hpp>

#include <string>
#include <utility>

namespace quillon_ui {

/// One message. Display: the message; debug: `UiError("message")`.
class UiError final : public quillon::Error {
public:
    explicit UiError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    std::string display() const override { return message_; }
    std::string debug() const override { return "UiError(" + quillon::debug_quoted(message_) + ")"; }

private:
    std::string message_;
};

}  // namespace quillon_ui
