/*
 * Turns console lines into calls on the world: each handler reads its parsed arguments, hands the
 * work to the clock, input, job or UI functions, and answers with a `CommandReply`. The handlers
 * keep no state of their own; what must outlast the call, such as a later key release, a running
 * step or a queued capture, is left in the world for later frames. A successful reply therefore
 * often means accepted, not finished. `agent_commands` pairs the handlers with their argument
 * specifications, and `register_agent_commands` moves the pairs into the console.
 */
#include "agent/commands.hpp"

#include "agent/input_injection.hpp"
#include "agent/jobs.hpp"
#include "quillon/agent/ui_access.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/time.hpp>
#include <quillon_debug/inspect_listing.hpp>
#include <quillon_input/mapping/vocabulary.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace quillon::agent {

namespace {

namespace arg = quillon_debug::console::arg;
using quillon_core::game_clock::ClockMode;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameClock;
using quillon_core::game_clock::GameTime;
using quillon_debug::console::Command;
using quillon_debug::console::CommandArgs;
using quillon_debug::console::CommandReply;
using quillon_ecs::World;
using quillon_input::mapping::MouseButton;
using quillon_input::mapping::parse_mouse_button;
using quillon_input::state::KeyInput;
using quillon_input::state::MouseButtonInput;
using quillon_input::state::PointerMoved;
using quillon_input::state::WheelScrolled;

// Shared by `input.button` and `input.click`. Each name here must also be one that
// `parse_mouse_button` accepts: a name it does not know gets the usage error from `input.button`,
// but a left click from `input.click`.
const arg::OneOf BUTTONS{{"left", "right", "middle", "back", "forward"}};

// Adapts the functions that return nothing or an error text: the text becomes the error line
// unchanged, and success has no lines.
CommandReply reply(quillon::Expected<void, std::string> done) {
    if (!done) return CommandReply::error(std::move(done).error());
    return CommandReply::success();
}

// The frame and simulation counters are read as resources that must exist; the game time and game
// clock are looked up by pointer, so a world without them gets a shorter line instead of an error.
CommandReply tick(World& world, const CommandArgs&) {
    std::string line = fmt::format("frame={} sim_tick={}", world.resource<quillon_core::time::FrameTime>().frame,
                                   world.resource<quillon_core::time::SimulationTime>().tick);
    if (const GameTime* time = world.get_resource<GameTime>()) {
        line += fmt::format(" game_tick={} game_seconds={}", time->tick, time->seconds);
    }
    if (const GameClock* clock = world.get_resource<GameClock>()) {
        line += fmt::format(" paused={} mode={} multiplier={}", clock->paused ? "true" : "false",
                            quillon_core::game_clock::to_string(clock->mode), clock->multiplier);
    }
    return CommandReply::success().line(std::move(line));
}

CommandReply speed(World& world, const CommandArgs& args) {
    const std::int64_t wanted = args.integer("multiplier").value_or(1);
    // Clamped while still 64 bits wide, because the bare cast would wrap: -1 would become
    // 4294967295 and 5000000000 would become 705032704. With the clamp they give 0 and 4294967295.
    const auto multiplier =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(wanted, 0, std::numeric_limits<std::uint32_t>::max()));
    return reply(submit_clock_request(world, ClockRequest::SetMultiplier{multiplier}));
}

CommandReply mode(World& world, const CommandArgs& args) {
    const std::optional<std::string_view> name = args.text("mode");
    // Whatever is not one of the two tactical spellings selects Strategic, a missing argument
    // included, so the `OneOf` list in `agent_commands` is what keeps other words out. A further
    // mode needs a change in both places.
    const ClockMode mode = name == "tactical" || name == "Tactical" ? ClockMode::Tactical : ClockMode::Strategic;
    return reply(submit_clock_request(world, ClockRequest::SetMode{mode}));
}

CommandReply step_ticks(World& world, const CommandArgs& args) {
    // A step of no ticks or fewer is refused as a count that is no number is: it would
    // advance one tick while saying none.
    const std::int64_t count = args.integer("ticks").value_or(1);
    // Must stay ahead of the cast to unsigned below, which would turn -1 into 18446744073709551615
    // ticks.
    if (count < 1) return CommandReply::error(fmt::format("expected Int of at least 1 for <ticks>, got \"{}\"", count));
    // Only starts the job; the ticks run in later frames and `finish_step_job` in the agent's
    // frame pass looks after its end. A refusal to start is passed on as the error reply.
    if (auto started = start_step_job(world, static_cast<std::uint64_t>(count)); !started) {
        return CommandReply::error(std::move(started).error());
    }
    return CommandReply::success().line(fmt::format("stepping {} game ticks", count));
}

CommandReply input_key(World& world, const CommandArgs& args) {
    const auto name = args.text("key");
    if (!name) return CommandReply::error("usage: input.key <name> [down|up|tap]");
    auto key = resolve_key_name(*name);
    if (!key) return CommandReply::error(std::move(key).error());
    const std::string_view kind = args.text("kind").value_or("tap");
    // `down` and `tap` both press here, as only `up` sends a release. `tap` then schedules the
    // matching release, while `down` leaves the key held until a later `input.key <name> up`.
    inject_input(world, KeyInput{.key = *key, .pressed = kind != "up"});
    if (kind == "tap") schedule_input(world, KeyInput{.key = *key, .pressed = false});
    return CommandReply::success();
}

CommandReply input_text(World& world, const CommandArgs& args) {
    const auto text = args.text("text");
    if (!text) return CommandReply::error("usage: input.text <text>");
    // Passed on whole, with no `extra_word` check: spaces belong to the text being typed.
    inject_text(world, *text);
    return CommandReply::success();
}

CommandReply input_button(World& world, const CommandArgs& args) {
    const std::string_view kind = args.text("kind").value_or("click");
    const auto name = args.text("button");
    // A missing name and an unknown one both end as an empty optional, so one check below answers
    // both with the usage line.
    const std::optional<MouseButton> button = name ? parse_mouse_button(*name) : std::nullopt;
    if (!button) return CommandReply::error("usage: input.button <name> [down|up|click]");
    // The event carries no position, so the press happens wherever the pointer last was;
    // `input.click` is the variant that moves it first.
    inject_input(world, MouseButtonInput{.pressed = kind != "up", .button = *button});
    if (kind == "click") schedule_input(world, MouseButtonInput{.pressed = false, .button = *button});
    return CommandReply::success();
}

CommandReply input_move(World& world, const CommandArgs& args) {
    const auto x = args.number("x");
    const auto y = args.number("y");
    if (!x || !y) return CommandReply::error("usage: input.move <x> <y>");
    inject_input(world, PointerMoved{static_cast<float>(*x), static_cast<float>(*y)});
    return CommandReply::success();
}

CommandReply input_click(World& world, const CommandArgs& args) {
    const auto x = args.number("x");
    const auto y = args.number("y");
    if (!x || !y) return CommandReply::error("usage: input.click <x> <y> [button]");
    const auto name = args.text("button");
    // Falls back to the left button both when no button is given and when the name does not parse,
    // so unlike `input_button` this handler has no error for the button.
    const MouseButton button = (name ? parse_mouse_button(*name) : std::nullopt).value_or(MouseButton::left());
    // The move has to be injected before the press, or the press would count at the old pointer
    // position. The release is scheduled instead of injected, so press and release do not fall
    // into the same frame.
    inject_input(world, PointerMoved{static_cast<float>(*x), static_cast<float>(*y)});
    inject_input(world, MouseButtonInput{.pressed = true, .button = button});
    schedule_input(world, MouseButtonInput{.pressed = false, .button = button});
    return CommandReply::success();
}

CommandReply input_wheel(World& world, const CommandArgs& args) {
    const auto x = args.number("x");
    const auto y = args.number("y");
    if (!x || !y) return CommandReply::error("usage: input.wheel <x> <y>");
    inject_input(world, WheelScrolled{static_cast<float>(*x), static_cast<float>(*y)});
    return CommandReply::success();
}

CommandReply quit(World& world, const CommandArgs&) {
    // Only raises the flag, so this command still gets its reply and lines queued behind it are
    // not cut off here. `take_stdin_lines` sets the same flag when the input channel closes.
    world.resource_mut<quillon_core::app::ExitRequested>().value = true;
    return CommandReply::success();
}

CommandReply screenshot(World& world, const CommandArgs& args) {
    const auto path = args.text("path");
    if (!path) return CommandReply::error("usage: screenshot <path>");
    // An error here means the request was not queued. A capture that fails afterwards cannot show
    // up in this reply, which is already sent by then, and is told by the event instead.
    if (auto queued = queue_screenshot(world, *path); !queued) return CommandReply::error(std::move(queued).error());
    return CommandReply::success().line(
        fmt::format("capture of {} queued; a 'screenshot' event reports the result", *path));
}

CommandReply ui_tree(World& world, const CommandArgs&) {
    const UiAccess* access = world.get_resource<UiAccess>();
    // Two separate refusals: the world has no `UiAccess` resource at all, or it has one that
    // currently yields no semantics tree.
    if (access == nullptr) return CommandReply::error(std::string(NO_UI_ACCESS));
    const std::optional<UiSemantics> tree = access->semantics(world);
    if (!tree) return CommandReply::error(std::string(NO_UI_SEMANTICS));
    CommandReply out = CommandReply::success();
    for (std::string& line : ui_tree_lines(*tree)) out.line(std::move(line));
    return out;
}

CommandReply ui_activate(World& world, const CommandArgs& args) {
    const auto name = args.text("name");
    if (!name) return CommandReply::error("usage: ui.activate <name>");
    // The name goes on with its spaces, since a button text or tab title may be several words;
    // `extra_word` would refuse those.
    return reply(activate_ui_node(world, *name));
}

CommandReply ui_focus(World& world, const CommandArgs& args) {
    const auto name = args.text("name");
    if (!name) return CommandReply::error("usage: ui.focus <name>");
    return reply(focus_ui_node(world, *name));
}

/// A name argument that takes the rest of the line as one word: a second word is refused
/// as an argument the command does not expect, instead of being read into the name.
std::optional<CommandReply> extra_word(const CommandArgs& args, std::string_view name, std::string_view usage) {
    // With the text "Sprite extra" the space is at 6 and the reply names 'extra'; with "a b c" it
    // names 'b c', everything after the first space. A missing argument or a single word gives
    // nothing, and the caller carries on.
    const std::optional<std::string_view> text = args.text(name);
    const std::size_t space = text ? text->find(' ') : std::string_view::npos;
    if (space == std::string_view::npos) return std::nullopt;
    return CommandReply::error(fmt::format("unexpected argument '{}'; usage: {}", text->substr(space + 1), usage));
}

// Starts a specification without arguments; the callers append them with `.arg`, in the order they
// are typed.
Command command(std::string name, std::string description) {
    return Command{.name = std::move(name), .description = std::move(description)};
}

}  // namespace

// Builds a new list on each call, so the caller may move the entries out. The argument names given
// here must match the strings the handlers look up: `speed` reads "multiplier", for example, and
// would use its default of 1 if it found none.
std::vector<AgentCommand> agent_commands() {
    std::vector<AgentCommand> commands;
    commands.push_back({command("tick", "Frame, simulation tick and game clock state"), tick});
    commands.push_back({command("pause", "Pause the game clock"), [](World& world, const CommandArgs&) {
                            return reply(submit_clock_request(world, ClockRequest::Pause{}));
                        }});
    commands.push_back({command("resume", "Resume the game clock"), [](World& world, const CommandArgs&) {
                            return reply(submit_clock_request(world, ClockRequest::Resume{}));
                        }});
    commands.push_back(
        {command("speed", "Set the game clock multiplier").arg({.name = "multiplier", .kind = arg::Int{}}), speed});
    commands.push_back(
        {command("mode", "Switch the game clock mode")
             // As `tick` prints them too, as scene names are taken both ways.
             .arg({.name = "mode", .kind = arg::OneOf{{"strategic", "tactical", "Strategic", "Tactical"}}}),
         mode});
    commands.push_back({command("step", "Advance N game ticks, restoring the pause state (default 1)")
                            .arg({.name = "ticks", .kind = arg::Int{}, .optional = true}),
                        step_ticks});
    commands.push_back({command("resources", "List inspectable resource names"), [](World& world, const CommandArgs&) {
                            return quillon_debug::inspect::resources_reply(world);
                        }});
    commands.push_back({command("entities", "List entities and their inspectable components")
                            .arg({.name = "component", .kind = arg::Text{}, .optional = true}),
                        [](World& world, const CommandArgs& args) {
                            // Checked before the listing: `entities Sprite extra` is answered with
                            // an error, not with a search for a component called "Sprite extra".
                            if (auto refused = extra_word(args, "component", "entities [component]")) return *refused;
                            return quillon_debug::inspect::entities_reply(world, args.text("component"));
                        }});
    commands.push_back({command("show", "Fields of an entity (its bits) or a resource: show <entity|resource> [name]")
                            .arg({.name = "target", .kind = arg::Text{}})
                            .arg({.name = "name", .kind = arg::Text{}, .optional = true}),
                        [](World& world, const CommandArgs& args) {
                            // Only `name` is checked, being the last argument and so the one that
                            // takes the rest of the line.
                            if (auto refused = extra_word(args, "name", "show <entity|resource> [name]"))
                                return *refused;
                            return quillon_debug::inspect::show_reply(world, args.text("target"), args.text("name"));
                        }});
    commands.push_back({command("ui.tree", "Print the UI semantics tree"), ui_tree});
    commands.push_back({command("ui.activate", "Activate a named UI node (button text, tab title, node id or path)")
                            .arg({.name = "name", .kind = arg::Text{}}),
                        ui_activate});
    commands.push_back({command("ui.focus", "Move UI navigation focus to a named node (label, node id or path)")
                            .arg({.name = "name", .kind = arg::Text{}}),
                        ui_focus});
    commands.push_back(
        {command("ui.dismiss", "Dismiss the topmost closable UI layer"),
         [](World& world, const CommandArgs&) { return reply(send_ui_request(world, UiRequest::Dismiss{})); }});
    commands.push_back({command("input.key", "Press a key: input.key <name> [down|up|tap]")
                            .arg({.name = "key", .kind = arg::Text{}})
                            .arg({.name = "kind", .kind = arg::OneOf{{"down", "up", "tap"}}, .optional = true}),
                        input_key});
    commands.push_back(
        {command("input.text", "Type text (per-character events)").arg({.name = "text", .kind = arg::Text{}}),
         input_text});
    commands.push_back({command("input.button", "Mouse button at the cursor: input.button <name> [down|up|click]")
                            .arg({.name = "button", .kind = BUTTONS})
                            .arg({.name = "kind", .kind = arg::OneOf{{"down", "up", "click"}}, .optional = true}),
                        input_button});
    commands.push_back({command("input.move", "Move the cursor to physical pixels")
                            .arg({.name = "x", .kind = arg::Float{}})
                            .arg({.name = "y", .kind = arg::Float{}}),
                        input_move});
    commands.push_back({command("input.click", "Click at physical pixels: input.click <x> <y> [button]")
                            .arg({.name = "x", .kind = arg::Float{}})
                            .arg({.name = "y", .kind = arg::Float{}})
                            .arg({.name = "button", .kind = BUTTONS, .optional = true}),
                        input_click});
    commands.push_back({command("input.wheel", "Turn the wheel (lines)")
                            .arg({.name = "x", .kind = arg::Float{}})
                            .arg({.name = "y", .kind = arg::Float{}}),
                        input_wheel});
    commands.push_back({command("quit", "Request the game to exit"), quit});
    commands.push_back(
        {command("screenshot", "Capture the next frame into a PNG file").arg({.name = "path", .kind = arg::Text{}}),
         screenshot});
    return commands;
}

quillon::Expected<void, quillon_debug::console::RegisterError> register_agent_commands(
    quillon_debug::console::DevConsole& console) {
    for (AgentCommand& entry : agent_commands()) {
        // Moves the specification and handler out of the temporary list. A refusal returns at once
        // and nothing is rolled back: the commands registered before it stay in the console.
        if (auto added = console.register_command(std::move(entry.command), std::move(entry.handler)); !added) {
            return added;
        }
    }
    return {};
}

}  // namespace quillon::agent
