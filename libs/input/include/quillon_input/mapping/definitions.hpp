#pragma once
// The two definition components from which the input map is compiled. A definition with
// an `ActionDef` declares one action (its key, `mod:name`, is the action's name); a
// definition with a `BindingDef` binds one physical input to one action, and its key is the
// binding's name. Bodies, the struct names optional:
//
//     ActionDef(kind: Axis2D, context: "camera")
//     BindingDef(action: "example:look", source: GamepadAxis(axis: RightStickY), channel: Y,
//                scale: -1.0, consume: false)
//
// The factories only read and resolve; the checks that need the whole map or the action's
// kind are made when the map is compiled (action_map.hpp).

#include "quillon_input/mapping/source.hpp"
#include "quillon_input/mapping/vocabulary.hpp"

#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_input::mapping {

/// The kind of an action; the code is the member's position.
enum class ActionKind : std::uint8_t {
    /// Pressed while its value is above 0.5; digital sources only, scale exactly 1.
    Button,
    /// One value in [-1, 1]; every source class.
    Axis,
    /// The motion of an update; delta sources only; not clamped to [-1, 1].
    Delta,
    /// Two values in [-1, 1]; every source class; the only kind whose bindings use channel `Y`.
    Axis2D,
};

/// Which component of an action's value a binding adds to.
enum class BindingChannel : std::uint8_t { X, Y };

/// The member name ("Button", "Axis", "Delta", "Axis2D").
std::string_view action_kind_name(ActionKind kind);

/// The context an action belongs to when its definition names none.
inline constexpr std::string_view DEFAULT_CONTEXT = "gameplay";

/// Declares an action: its kind and the input context whose activity enables its bindings.
struct ActionDef {
    static constexpr std::string_view type_path = "quillon_input::mapping::ActionDef";

    ActionKind kind = ActionKind::Button;
    /// Taken as written (the empty name included); the compiler checks its form.
    std::string context = std::string(DEFAULT_CONTEXT);

    friend bool operator==(const ActionDef&, const ActionDef&) = default;
};

/// Binds one input to one action.
struct BindingDef {
    static constexpr std::string_view type_path = "quillon_input::mapping::BindingDef";

    /// The definition whose `ActionDef` this binding drives; resolved when built.
    quillon_defs::DefRef action;
    /// The physical input the binding reads.
    InputSource source;
    /// Factor applied to the source's value.
    float scale = 1.0f;
    /// Keys that must all be held for the binding to count, in written order.
    std::vector<Key> modifiers;
    /// Mouse buttons that must all be held for the binding to count, in written order.
    std::vector<MouseButton> mouse_buttons;
    /// The component of the action's value the binding adds to.
    BindingChannel channel = BindingChannel::X;
    /// Whether a firing binding withholds its inputs from the contexts below its own.
    bool consume = true;

    friend bool operator==(const BindingDef&, const BindingDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<ActionKind>) {
    using namespace quillon_ron;
    return enumeration<ActionKind>("ActionKind", unit<ActionKind::Button>("Button"), unit<ActionKind::Axis>("Axis"),
                                   unit<ActionKind::Delta>("Delta"), unit<ActionKind::Axis2D>("Axis2D"));
}

constexpr auto ron_schema(quillon_ron::Tag<BindingChannel>) {
    using namespace quillon_ron;
    return enumeration<BindingChannel>("BindingChannel", unit<BindingChannel::X>("X"), unit<BindingChannel::Y>("Y"));
}

constexpr auto ron_schema(quillon_ron::Tag<ActionDef>) {
    using namespace quillon_ron;
    return record<ActionDef>("ActionDef", field<&ActionDef::kind>("kind"),
                             field<&ActionDef::context>("context", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<BindingDef>) {
    using namespace quillon_ron;
    return record<BindingDef>(
        "BindingDef", field<&BindingDef::action>("action"), field<&BindingDef::source>("source"),
        field<&BindingDef::scale>("scale", with_default), field<&BindingDef::modifiers>("modifiers", with_default),
        field<&BindingDef::mouse_buttons>("mouse_buttons", with_default),
        field<&BindingDef::channel>("channel", with_default), field<&BindingDef::consume>("consume", with_default));
}

}  // namespace quillon_input::mapping

/// The factory of "ActionDef": reads the body; a read error is placed at the offending field.
template <>
struct quillon_defs::registry::DefFactory<quillon_input::mapping::ActionDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};

/// The factory of "BindingDef": reads the body and resolves `action` against the database's
/// keys ("unknown def '{}'" at `action`); it does not ask which components the target carries.
template <>
struct quillon_defs::registry::DefFactory<quillon_input::mapping::BindingDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
