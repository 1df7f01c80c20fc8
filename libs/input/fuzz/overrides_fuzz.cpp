// Fuzz target for the user bindings file (untrusted, hand-edited): any text applied to an
// action map either leaves the map exactly as it was, with a message, or gives bindings
// that are the compiled ones with the file's overrides: every binding in force names one
// of the map's bindings and one of its actions, in the compiled order.

#include "quillon_input/mapping/action_map.hpp"
#include "quillon_input/overrides.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace quillon_input;
using namespace quillon_input::mapping;

// A map with one binding of each kind the file can override, named as the core mod's.
ActionMap fuzz_map() {
    ActionMap map;
    const auto action = [&](std::uint64_t id, std::string key, ActionKind kind) {
        map.contexts.insert("gameplay");
        map.actions.insert_or_assign(quillon_defs::DefId{id}, ActionInfo{"gameplay", kind});
        map.action_ids.insert_or_assign(std::move(key), quillon_defs::DefId{id});
    };
    action(1, "core:confirm", ActionKind::Button);
    action(2, "core:move", ActionKind::Axis);
    action(3, "core:look", ActionKind::Axis2D);
    const auto bind = [&](std::string name, std::uint64_t id, InputSource source, BindingChannel channel) {
        Binding binding{std::move(name), quillon_defs::DefId{id}, std::move(source), 1.0f, {}, {}, channel, true};
        map.bindings.push_back(binding);
        map.default_bindings.push_back(std::move(binding));
    };
    bind("core:confirm_key", 1, Key::Enter, BindingChannel::X);
    bind("core:jump_key", 1, Key::Space, BindingChannel::X);
    bind("core:move_x", 2, GamepadAxisSource{}, BindingChannel::X);
    bind("core:look_x", 3, PointerDeltaX{}, BindingChannel::X);
    bind("core:look_y", 3, PointerDeltaY{}, BindingChannel::Y);
    return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ActionMap initial = fuzz_map();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ActionMap map = initial;
    auto applied = overrides::apply_input_overrides(map, text);
    if (!applied) {
        if (applied.error().empty() || !(map == initial)) std::abort();
        return 0;
    }
    if (map.default_bindings != initial.default_bindings || map.actions != initial.actions) std::abort();
    if (map.bindings.size() > map.default_bindings.size()) std::abort();
    std::size_t next = 0;  // bindings in force keep the compiled order
    for (const Binding& binding : map.bindings) {
        while (next < map.default_bindings.size() && map.default_bindings[next].name != binding.name) ++next;
        if (next == map.default_bindings.size()) std::abort();
        if (binding.action != map.default_bindings[next].action || !map.actions.contains(binding.action)) std::abort();
        ++next;
    }
    for (const std::string& warning : *applied)
        if (warning.empty()) std::abort();
    return 0;
}
