/*
 * Turns key names, text and ready-made events into input for the world. Immediate events go
 * straight into `Input`, while scheduled ones wait in `AgentJobs` until `deliver_delayed_inputs`
 * finds their frame reached. Resolving a key name tries ever looser spellings and yields a key or
 * a message without touching the world.
 */
#include "agent/input_injection.hpp"

#include "quillon/agent/resources.hpp"

#include <quillon_base/utf8.hpp>
#include <quillon_core/time.hpp>
#include <quillon_input/state/input.hpp>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace quillon::agent {

namespace {

using quillon_input::mapping::Key;
using quillon_input::mapping::parse_key_name;

/// The full Unicode upper-case mapping of one character (which may be several, "ß" is
/// "SS"), as UTF-8.
std::string full_upper_case(char32_t c) {
    // One code point takes at most two UTF-16 units, but its full upper-case form can be longer,
    // so the output buffer is larger.
    UChar in[2];
    int32_t in_length = 0;
    UBool error = false;
    U16_APPEND(in, in_length, 2, static_cast<UChar32>(c), error);
    UChar out[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t out_length = u_strToUpper(out, 8, in, in_length, "", &status);
    std::string upper;
    // A character that cannot be encoded or mapped is kept as it is, so the caller still has a
    // spelling to try.
    if (error || U_FAILURE(status)) {
        quillon::append_utf8(upper, c);
        return upper;
    }
    for (int32_t i = 0; i < out_length;) {
        UChar32 unit = 0;
        U16_NEXT(out, i, out_length, unit);
        quillon::append_utf8(upper, static_cast<char32_t>(unit));
    }
    return upper;
}

}  // namespace

void inject_input(quillon_ecs::World& world, quillon_input::state::InputEvent event) {
    world.resource_mut<quillon_input::state::Input>().push_event(std::move(event));
}

void schedule_input(quillon_ecs::World& world, quillon_input::state::InputEvent event) {
    const std::uint64_t frame = world.resource<quillon_core::time::FrameTime>().frame;
    // Frame 10 gives 11; at the largest counter value the addition would wrap the due frame to 0,
    // so it stays put.
    const std::uint64_t due = frame == UINT64_MAX ? frame : frame + 1;
    world.resource_mut<AgentJobs>().delayed_inputs.push_back({due, std::move(event)});
}

quillon::Expected<Key, std::string> resolve_key_name(std::string_view name) {
    if (auto key = parse_key_name(name)) return *key;
    if (!name.empty()) {
        std::size_t rest = 0;
        const char32_t first = quillon::next_utf8(name, &rest);
        std::string raised = full_upper_case(first);
        raised.append(name.substr(rest));
        if (auto key = parse_key_name(raised)) return *key;
        // True only for a one-character name: "d" goes on to "KeyD" and "7" to "Digit7", while
        // "dx" falls through to the failure.
        if (rest == name.size()) {
            const char32_t upper = first >= U'a' && first <= U'z' ? first - U'a' + U'A' : first;
            std::string spelled;
            if (upper >= U'A' && upper <= U'Z') spelled = fmt::format("Key{}", static_cast<char>(upper));
            if (upper >= U'0' && upper <= U'9') spelled = fmt::format("Digit{}", static_cast<char>(upper));
            if (!spelled.empty()) {
                if (auto key = parse_key_name(spelled)) return *key;
            }
        }
    }
    return quillon::unexpected(fmt::format("unknown key '{}'; use names like KeyD, Space, F1", name));
}

void inject_text(quillon_ecs::World& world, std::string_view text) {
    // Returns before `Input` is fetched, so empty text does not mark it changed.
    if (text.empty()) return;
    auto& input = world.resource_mut<quillon_input::state::Input>();
    for (std::size_t at = 0; at < text.size();) {
        input.push_event(quillon_input::state::TextEntered{quillon::next_utf8(text, &at)});
    }
}

}  // namespace quillon::agent
