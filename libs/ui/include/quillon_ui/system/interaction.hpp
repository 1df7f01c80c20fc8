#pragma once
// The interaction state the UI keeps between frames: the field being edited, the numeric
// button being held, the virtual sticks being driven and the open overlay of a select,
// date or colour field. Input writes these records; painting reads them to show carets,
// pressed buttons, knobs and the overlay's highlight. Nodes are named by their node
// address: the window name, "/" and the node's key.

#include "quillon_ui/def/widgets.hpp"
#include "quillon_ui/system/date.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quillon_ui::system {

/// The text or numeric field being edited.
struct TextEditState {
    /// Node address of the edited node.
    std::string key{};
    /// The field's value path.
    std::string path{};
    /// The text as typed so far.
    std::string text{};
    /// Numeric fields only.
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    std::optional<std::uint64_t> decimals{};
    /// 2: a text input; otherwise the numeric field's look (0 buttons, 1 compact).
    std::uint8_t mode = 2;
    /// Caret position in characters (Unicode scalar values).
    std::uint64_t caret = 0;
    /// Most characters the text may hold.
    std::uint64_t limit = 0;
    friend bool operator==(const TextEditState&, const TextEditState&) = default;
};

/// A numeric up-down button held down.
struct RepeatState {
    /// Node address of the numeric field.
    std::string key{};
    /// Seconds held, and the time of the next repeat.
    float held = 0.0f;
    float next = 0.0f;
    /// The plus button (false: minus).
    bool plus = false;
    friend bool operator==(const RepeatState&, const RepeatState&) = default;
};

/// A reorderable tab head pressed, and the pointer position of the press.
struct PressOrigin {
    std::string key{};
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const PressOrigin&, const PressOrigin&) = default;
};

/// The node whose tooltip is timing (node address) and the seconds the pointer rested on it.
struct TooltipTarget {
    std::string key{};
    float time = 0.0f;
    friend bool operator==(const TooltipTarget&, const TooltipTarget&) = default;
};

/// The numeric button under the pointer: node address, and whether it is the plus button.
struct NumericButtonHover {
    std::string key{};
    bool plus = false;
    friend bool operator==(const NumericButtonHover&, const NumericButtonHover&) = default;
};

/// What drives a virtual stick: a touch (by id), the pointer, or nothing.
struct StickSource {
    struct Touch {
        std::uint64_t id = 0;
        friend bool operator==(const Touch&, const Touch&) = default;
    };
    struct Pointer {
        friend bool operator==(const Pointer&, const Pointer&) = default;
    };
    struct Inactive {
        friend bool operator==(const Inactive&, const Inactive&) = default;
    };
    std::variant<Touch, Pointer, Inactive> value{Inactive{}};
    friend bool operator==(const StickSource&, const StickSource&) = default;
};

/// One virtual stick's state.
struct StickState {
    StickSource source{};
    /// The stick's window and value path, for its events.
    std::string window{};
    std::string path{};
    /// Base position in UI units, and the knob's offset from it.
    std::array<float, 2> centre{};
    std::array<float, 2> offset{};
    /// The value pair sent last.
    std::array<float, 2> last{};
    friend bool operator==(const StickState&, const StickState&) = default;
};

/// An open select list.
struct SelectOverlayState {
    std::uint64_t highlighted = 0;
    std::uint64_t first = 0;
    /// The row a press began on.
    std::optional<std::uint64_t> pressed{};
    friend bool operator==(const SelectOverlayState&, const SelectOverlayState&) = default;
};

/// An open date picker.
struct DateOverlayState {
    /// Present while a time field takes digits.
    std::optional<std::string> digits{};
    /// The month shown.
    std::int32_t year = 1970;
    std::uint32_t month = 1;
    /// The cursor day.
    DateValue cursor{};
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    bool with_time = false;
    def::FirstWeekday first_weekday = def::FirstWeekday::Mon;
    std::optional<DateValue> min{}, max{};
    /// 0 the day grid, 1 the hour field, 2 the minute field.
    std::uint8_t focused = 0;
    /// The press target: kind (0xff none), sub part, day.
    std::uint8_t pressed_kind = 0xff;
    std::uint8_t pressed_sub = 0;
    DateValue pressed_date{};
    friend bool operator==(const DateOverlayState&, const DateOverlayState&) = default;
};

/// An open colour picker.
struct ColorOverlayState {
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
    float alpha = 1.0f;
    bool alpha_enabled = false;
    /// 0 the pad, 1 the hue bar, 2 the alpha bar, 3 the hex field.
    std::uint8_t focused = 0;
    /// Present while the hex field is edited.
    std::optional<std::string> hex{};
    /// The part being dragged (0 pad, 1 hue, 2 alpha), the region and swatch pressed.
    std::optional<std::uint8_t> drag{};
    std::optional<std::uint8_t> pressed_region{};
    std::optional<std::uint64_t> pressed_swatch{};
    friend bool operator==(const ColorOverlayState&, const ColorOverlayState&) = default;
};

/// The open overlay of a field.
struct OverlayState {
    /// Node address of the field.
    std::string key{};
    /// The field's value path.
    std::string path{};
    std::variant<SelectOverlayState, DateOverlayState, ColorOverlayState> state{};
    friend bool operator==(const OverlayState&, const OverlayState&) = default;
};

}  // namespace quillon_ui::system
