#pragma once
// `RenderError`: the one error value of the render library. Most failures are a short
// lower-case `Message`; the vector map's stamp shapes have two structured variants.

#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quillon_render {

class RenderError final : public quillon::Error {
public:
    /// A text, shown unchanged.
    struct Message {
        std::string text;
        friend bool operator==(const Message&, const Message&) = default;
    };
    /// Stamp `index` uses a shape id that no stamp shape has.
    struct UnknownStampShape {
        std::size_t index = 0;
        std::uint16_t shape = 0;
        friend bool operator==(const UnknownStampShape&, const UnknownStampShape&) = default;
    };
    /// Stamp shape ring `index` was refused for `reason`.
    struct InvalidStampShape {
        std::size_t index = 0;
        std::string_view reason;
        friend bool operator==(const InvalidStampShape&, const InvalidStampShape&) = default;
    };
    using Variant = std::variant<Message, UnknownStampShape, InvalidStampShape>;

    explicit RenderError(Variant value) : value_(std::move(value)) {}

    /// The general constructor: a `Message` holding a copy of `text`.
    static RenderError message(std::string_view text) { return RenderError(Message{std::string(text)}); }

    const Variant& value() const { return value_; }

    /// The display text: the message; "stamp {} uses unknown stamp shape {}"; "stamp shape {}: {}".
    std::string to_string() const;
    std::string display() const override { return to_string(); }
    /// The variant's name and fields: `Message("...")`, `UnknownStampShape { index: 1, shape: 7 }`.
    std::string debug() const override;

    friend bool operator==(const RenderError& a, const RenderError& b) { return a.value_ == b.value_; }

private:
    Variant value_;
};

/// The failure of a render routine: an unexpected `RenderError::message(text)`.
inline quillon::Unexpected<RenderError> render_failure(std::string_view text) {
    return quillon::unexpected(RenderError::message(text));
}

}  // namespace quillon_render
