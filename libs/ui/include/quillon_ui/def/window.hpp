#pragma once
// The window definition component "UiWindowDef": the theme that styles the window, its
// placement, size and size limits, how it opens, what the user may do with it, and its
// widget tree. Written, with the record name optional,
//
//     (theme: "mymod:dark", anchor: BottomRight, offset: (16.0, 16.0),
//      extent: (width: Px(280.0)), max_extent: (height: Fraction(0.6)), fade_in: 0.2,
//      close_on_escape: true, focus: Some("ok"),
//      root: Panel(children: [Button(id: Some("ok"), text: Key("ui.ok"), action: "ui:close")]))
//
// `theme` and `root` are required; every other field has the default of its initialiser.
// Lengths are UI units (screen pixels divided by the UI scale).

#include "quillon_ui/def/node.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillon_ui::def {

/// The point of the viewport a window is placed against.
enum class WindowAnchor : std::uint8_t { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

/// The size on one axis: the content's size (no bound, for a limit), UI units, or a
/// fraction of the viewport.
struct Dim {
    struct Auto {
        friend bool operator==(const Auto&, const Auto&) = default;
    };
    struct Px {
        float value;
        friend bool operator==(const Px&, const Px&) = default;
    };
    struct Fraction {
        float value;
        friend bool operator==(const Fraction&, const Fraction&) = default;
    };
    std::variant<Auto, Px, Fraction> value;

    bool is_auto() const { return std::holds_alternative<Auto>(value); }
    friend bool operator==(const Dim&, const Dim&) = default;
};

/// A size on both axes, written `(width: Px(320.0), height: Auto)`; an absent axis is `Auto`.
struct WindowExtent {
    Dim width{};
    Dim height{};
    friend bool operator==(const WindowExtent&, const WindowExtent&) = default;
};

/// The record.
struct UiWindowDef {
    static constexpr std::string_view type_path = "quillon_ui::def::UiWindowDef";

    /// The definition key of the theme.
    std::string theme{};
    WindowAnchor anchor = WindowAnchor::TopLeft;
    std::array<float, 2> offset{0.0f, 0.0f};
    /// A fixed width, taking the place of `extent.width`.
    std::optional<float> width{};
    /// Open as soon as the UI definitions are loaded.
    bool open = false;
    bool movable = false;
    bool resizable = false;
    /// The smallest size resizing can reach.
    std::array<float, 2> min_size{80.0f, 40.0f};
    WindowExtent extent{};
    WindowExtent min_extent{};
    WindowExtent max_extent{};
    /// Seconds of the opening animation; 0 or less opens at once.
    float fade_in = 0.0f;
    /// Where the window slides in from while it opens.
    std::array<float, 2> slide_from{0.0f, 12.0f};
    bool modal = false;
    bool close_on_escape = false;
    bool decorative = false;
    bool below_scene = false;
    /// The id of the node focused when the window opens.
    OptionalText focus{};
    NodeDef root{};

    friend bool operator==(const UiWindowDef&, const UiWindowDef&) = default;
};

}  // namespace quillon_ui::def
