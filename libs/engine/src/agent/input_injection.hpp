#pragma once
// Raw input injected by the agent, exactly as a keyboard and a mouse would produce it:
// every event enters the world's `Input` through `Input::push_event`, so bindings,
// contexts and actions react to it as to a real device. A press and its release (a tap,
// a click) are split over two frames: the press goes in at once, the release is scheduled
// in `AgentJobs` and delivered by the agent frame one frame later.

#include <quillon_base/expected.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_input/mapping/vocabulary.hpp>
#include <quillon_input/state/event.hpp>

#include <string>
#include <string_view>

namespace quillon::agent {

/// Pushes `event` into the world's `Input` now (marking it changed); panics without `Input`.
void inject_input(quillon_ecs::World& world, quillon_input::state::InputEvent event);

/// Schedules `event` for the next frame: appends (frame counter + 1, event) to
/// `AgentJobs::delayed_inputs`; panics without `FrameTime` or `AgentJobs`.
void schedule_input(quillon_ecs::World& world, quillon_input::state::InputEvent event);

/// A key from a name, the first rule that gives one winning: the key name as written
/// ("Space", "F1", "KeyD"); the name with its first character upper-cased by the full
/// Unicode mapping ("space", "f1"); for a one-character name, "Key" and the letter or
/// "Digit" and the digit of its ASCII upper-case form ("d", "7"). Else the failure
/// "unknown key '{}'; use names like KeyD, Space, F1" with the name as written.
quillon::Expected<quillon_input::mapping::Key, std::string> resolve_key_name(std::string_view name);

/// Pushes one `TextEntered` event per Unicode scalar value of `text`, in order, now.
void inject_text(quillon_ecs::World& world, std::string_view text);

}  // namespace quillon::agent
