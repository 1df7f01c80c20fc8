#pragma once
// `PointerCapture`: the resource through which game code asks for the mouse pointer to be
// confined to the window. The window layer applies the request after every frame and
// writes back whether the grab is in force and, when the platform refused it, why. In a
// run without a window nothing applies it and `applied` stays false.

#include <optional>
#include <string>
#include <string_view>

namespace quillon_input {

struct PointerCapture {
    static constexpr std::string_view type_path = "quillon_input::PointerCapture";

    /// The window library's text from the last failed change of the grab; cleared by a
    /// successful change, by a change of `enabled` and when a focus loss withdraws the request.
    std::optional<std::string> error;
    /// The game's request: confine the pointer to the window.
    bool enabled = false;
    /// The grab state last set on the window successfully.
    bool applied = false;

    /// Changes the request: a value that differs from `enabled` clears `error` (so a failed
    /// request is tried again); setting the current value keeps it.
    void set_enabled(bool value) {
        if (value != enabled) error.reset();
        enabled = value;
    }

    friend bool operator==(const PointerCapture&, const PointerCapture&) = default;
};

}  // namespace quillon_input
