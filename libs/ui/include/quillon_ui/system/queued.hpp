#pragma once
// Records the UI system queues between frames: toasts (short-lived copies of the window
// "core:ui_toast", oldest first) and the UI requests other parts of the program push to
// drive the UI by key (focus, activate, step, set, dismiss), drained by each input step.

#include "quillon_ui/def/window.hpp"
#include "quillon_ui/system/rect.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quillon_ui::system {

/// One toast on screen.
struct Toast {
    /// The window definition it copies ("core:ui_toast").
    std::string definition{};
    /// Its unique name: the definition name, "#" and its sequence number.
    std::string instance{};
    /// The definition with its model paths moved under the toast's prefix.
    def::UiWindowDef def{};
    std::uint64_t sequence = 0;
    /// Where it was last laid out, none before its first frame.
    std::optional<Rect> last_rect{};
    /// Seconds shown (not counting while hovered), and seconds it lives.
    float elapsed = 0.0f;
    float lifetime = 6.0f;
    /// Its texts have been announced.
    bool announced = false;
};

/// A request to drive the UI by key. Targets are node addresses ("{window}/{key}"; the
/// window part may itself hold '/').
struct UiRequest {
    /// Focus the node, raising its window.
    struct Focus {
        std::string target{};
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    /// Focus the node and activate it.
    struct Activate {
        std::string target{};
        friend bool operator==(const Activate&, const Activate&) = default;
    };
    /// Step a numeric field or slider by `count` steps.
    struct Step {
        std::string target{};
        std::int32_t count = 0;
        friend bool operator==(const Step&, const Step&) = default;
    };
    /// Set a numeric field or slider to `value`.
    struct Set {
        std::string target{};
        double value = 0.0;
        friend bool operator==(const Set&, const Set&) = default;
    };
    /// Close the topmost closable layer (an open overlay, else a window).
    struct Dismiss {
        friend bool operator==(const Dismiss&, const Dismiss&) = default;
    };
    std::variant<Focus, Activate, Step, Set, Dismiss> data{Dismiss{}};
    friend bool operator==(const UiRequest&, const UiRequest&) = default;
};

}  // namespace quillon_ui::system
