#pragma once
// Window input into the game's `Input`: the windowed run hands every window event to
// `forward_window_input`, which pushes the raw input events it means. A key press that
// typed text pushes the text first, one character per Unicode scalar, then the key;
// pointer and touch positions go through the native input record's viewport (the pixel
// frame's mapping); two touch points held together also make pan and pinch gestures.
//
//     forward_window_input(native, world.resource_mut<Input>(), event);

#include <quillon_input/mapping/vocabulary.hpp>
#include <quillon_input/native.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_window/events.hpp>

#include <optional>

namespace quillon::runtime {

/// The engine key of a window key code: the key of the same name, or nothing for the codes
/// past the 119 keys every platform has.
std::optional<quillon_input::mapping::Key> engine_key(quillon_window::KeyCode code);

/// Pushes what `event` means into `input`. A focus change goes to `window_focus_changed`
/// whatever the focus; everything else only while `native` is focused:
/// - a key that is not synthetic: when pressed, its text (repeats too; Backspace and Delete,
///   which type nothing in the window, type "\b" and "\x7f"), then, unless it repeats, the
///   engine key of its code (none for keys without one);
/// - pointer moves (mapped), the pointer leaving, wheel steps, mouse buttons;
/// - touches (mapped; one with a coordinate that is not finite or beyond 1e12 is dropped):
///   the touch map is updated and the touch pushed; a move of one of exactly two touches
///   also pushes a pan by the change of their midpoint and, when both spreads are
///   positive, a pinch by the logarithm of the spread's ratio.
/// Other events push nothing.
void forward_window_input(quillon_input::native::NativeInput& native, quillon_input::state::Input& input,
                          const quillon_window::WindowEvent& event);

}  // namespace quillon::runtime
