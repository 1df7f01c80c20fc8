#pragma once
// `Error`: the interface of an error value whose type the caller does not know, with a
// display text for users, a debug rendering that shows its structure (the program's
// top-level report prints it) and an optional source error that it wraps. A
// `BoxedError` owns one; build steps and runs return it when their failures vary.
//
//     return quillon::unexpected(quillon::make_error<quillon::MessageError>("no fonts"));

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quillon {

class Error {
public:
    virtual ~Error() = default;
    /// The text shown to a user.
    virtual std::string display() const = 0;
    /// The error's structure: its type or variant name and its fields.
    virtual std::string debug() const = 0;
    /// The error this one wraps, or null.
    virtual const Error* source() const { return nullptr; }
};

/// An owned error of any type.
using BoxedError = std::unique_ptr<Error>;

/// Builds a `BoxedError` holding an `E` made from `args`.
template <typename E, typename... Args>
BoxedError make_error(Args&&... args) {
    return std::make_unique<E>(std::forward<Args>(args)...);
}

/// `text` in double quotes, with quote, backslash and control characters escaped
/// (\", \\, \n, \r, \t, \0 and \u{..} for the rest); other bytes are kept as they are.
std::string debug_quoted(std::string_view text);

/// A plain message. Display: the text; debug: the text in double quotes.
class MessageError final : public Error {
public:
    explicit MessageError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    std::string display() const override { return message_; }
    std::string debug() const override { return debug_quoted(message_); }

private:
    std::string message_;
};

}  // namespace quillon
