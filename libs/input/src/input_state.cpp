/*
 * Applies queued events to an InputState and works out the value of each action. An EvaluationPlan
 * turns the map into sorted lists with bindings grouped by context, so evaluation can use
 * positions instead of lookups by name. update_input_state clears what belongs to the previous
 * update, evaluates once, then applies the events one at a time and evaluates after each. Contexts
 * are visited from the top of the stack down, and ConsumedInputs carries what the upper ones used
 * up to those below.
 */
#include "quillon_input/state/input_state.hpp"

#include <quillon_base/overloaded.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_base/utf8.hpp>

#include <cmath>
#include <limits>

namespace quillon_input::state {

using mapping::GamepadAxisSource;
using mapping::GamepadButtonSource;
using mapping::GamepadSelector;
using mapping::InputSource;

// ---- small containers -----------------------------------------------------------------------

bool MouseButtonSet::insert(MouseButton button) {
    // The vector is kept sorted and free of repeats, which the binary searches here and in erase
    // depend on. The result tells whether the set changed, and callers use that to detect press
    // and release edges.
    const auto at = std::lower_bound(buttons_.begin(), buttons_.end(), button);
    if (at != buttons_.end() && *at == button) return false;
    buttons_.insert(at, button);
    return true;
}

bool MouseButtonSet::erase(MouseButton button) {
    const auto at = std::lower_bound(buttons_.begin(), buttons_.end(), button);
    if (at == buttons_.end() || !(*at == button)) return false;
    buttons_.erase(at);
    return true;
}

// ---- consumption ----------------------------------------------------------------------------

void ConsumedInputs::clear() {
    // add and merge only ever set bits and append entries, so each field has to be reset here.
    // Clearing the vectors keeps their memory for the next evaluation.
    empty_ = true;
    kinds_ = 0;
    keys_.clear();
    mouse_buttons_.clear();
    buttons_any_pad_ = 0;
    buttons_by_pad_.clear();
    axes_any_pad_ = 0;
    axes_by_pad_.clear();
    deltas_ = 0;
}

void ConsumedInputs::add(const InputSource& source) {
    empty_ = false;
    // One bit per variant alternative lets source_withheld answer quickly: a source at index 2
    // sets the value 4. The field has 16 bits, so the index must stay below 16.
    kinds_ = static_cast<std::uint16_t>(kinds_ | (1u << source.index()));
    std::visit(quillon::Overloaded{
                   [&](Key key) { keys_.insert(key); },
                   [&](MouseButton button) { mouse_buttons_.insert(button); },
                   [&](const GamepadButtonSource& pad_button) {
                       const std::uint8_t code = mapping::code(pad_button.button);
                       if (pad_button.pad.kind == GamepadSelector::Kind::Any) {
                           // A binding for any pad uses a bit mask with the button code as the
                           // shift, so codes must stay below 32.
                           buttons_any_pad_ |= 1u << code;
                       } else {
                           // Repeated entries are possible and harmless, because the list is only
                           // searched for a match.
                           buttons_by_pad_.push_back({code, pad_button.pad.id});
                       }
                   },
                   [&](const GamepadAxisSource& axis) {
                       const std::uint8_t code = mapping::code(axis.axis);
                       if (axis.pad.kind == GamepadSelector::Kind::Any) {
                           // This mask has eight bits, so axis codes must be 0 to 7; the cast
                           // would drop a higher bit.
                           axes_any_pad_ = static_cast<std::uint8_t>(axes_any_pad_ | (1u << code));
                       } else {
                           axes_by_pad_.push_back({code, axis.pad.id});
                       }
                   },
                   [&](const auto&) { deltas_ = static_cast<std::uint16_t>(deltas_ | (1u << source.index())); },
               },
               source);
}

// Adds the other set to this one and removes nothing. Pad entries are appended without looking for
// repeats.
void ConsumedInputs::merge(const ConsumedInputs& other) {
    if (other.empty_) return;
    empty_ = false;
    kinds_ = static_cast<std::uint16_t>(kinds_ | other.kinds_);
    for (const Key key : other.keys_) keys_.insert(key);
    for (const MouseButton button : other.mouse_buttons_) mouse_buttons_.insert(button);
    buttons_any_pad_ |= other.buttons_any_pad_;
    buttons_by_pad_.insert(buttons_by_pad_.end(), other.buttons_by_pad_.begin(), other.buttons_by_pad_.end());
    axes_any_pad_ = static_cast<std::uint8_t>(axes_any_pad_ | other.axes_any_pad_);
    axes_by_pad_.insert(axes_by_pad_.end(), other.axes_by_pad_.begin(), other.axes_by_pad_.end());
    deltas_ = static_cast<std::uint16_t>(deltas_ | other.deltas_);
}

// Decides whether one pad button or axis is used up for the given selector. With a button consumed
// on pad 1, bindings for pad 1 and for any pad are blocked, while one for pad 2 still works.
// Consumption through an any-pad binding blocks them all.
bool ConsumedInputs::pad_blocked(const std::vector<PadInput>& ids, std::uint32_t any_mask, std::uint8_t code,
                                 GamepadSelector selector) {
    if ((any_mask >> code) & 1u) return true;
    for (const PadInput& input : ids) {
        if (input.code == code && (selector.kind == GamepadSelector::Kind::Any || input.pad == selector.id))
            return true;
    }
    return false;
}

bool ConsumedInputs::source_withheld(const InputSource& source) const {
    if (((kinds_ >> source.index()) & 1u) == 0) return false;  // nothing of its variant is withheld
    return std::visit(quillon::Overloaded{
                          [&](Key key) { return keys_.contains(key); },
                          [&](MouseButton button) { return mouse_buttons_.contains(button); },
                          [&](const GamepadButtonSource& pad_button) {
                              return pad_blocked(buttons_by_pad_, buttons_any_pad_, mapping::code(pad_button.button),
                                                 pad_button.pad);
                          },
                          [&](const GamepadAxisSource& axis) {
                              return pad_blocked(axes_by_pad_, axes_any_pad_, mapping::code(axis.axis), axis.pad);
                          },
                          [&](const auto&) { return ((deltas_ >> source.index()) & 1u) != 0; },
                      },
                      source);
}

// A binding is blocked when its source or anything that must be held with it was consumed. After
// Ctrl+S is consumed above, lower bindings on S, on Ctrl and on Ctrl with another key are all
// blocked.
bool ConsumedInputs::blocks(const InputSource& source, const KeySet& modifiers,
                            std::span<const MouseButton> buttons) const {
    if (empty_) return false;
    if (source_withheld(source) || keys_.intersects(modifiers)) return true;
    if (mouse_buttons_.empty()) return false;
    for (const MouseButton button : buttons) {
        if (mouse_buttons_.contains(button)) return true;
    }
    return false;
}

// ---- the plan -------------------------------------------------------------------------------

EvaluationPlan::EvaluationPlan(const mapping::ActionMap& map) {
    // context_index searches this list by halves, so the map must hand over its contexts in
    // ascending order. Entry i of bindings_by_context_ belongs to entry i here.
    contexts_.assign(map.contexts.begin(), map.contexts.end());
    bindings_by_context_.resize(contexts_.size());
    // Runs parallel to actions_ and is needed only while building, to find the context list for
    // each binding.
    std::vector<std::uint32_t> action_context;
    actions_.reserve(map.actions.size());
    for (const auto& [id, info] : map.actions) {
        const auto context = context_index(info.context);
        if (!context) quillon::panic("every action's context is in the map's contexts");
        actions_.push_back({id, info.kind});
        action_context.push_back(*context);
    }
    for (const mapping::Binding& binding : map.bindings) {
        // Relies on actions_ ascending by id, the order in which map.actions was walked.
        const auto action = std::lower_bound(actions_.begin(), actions_.end(), binding.action,
                                             [](const PlannedAction& a, ActionId id) { return a.id < id; });
        if (action == actions_.end() || action->id != binding.action) {
            quillon::panic("every binding's action is in the map");
        }
        // The position replaces the id from here on, so evaluation can index its per-action arrays
        // directly.
        const auto position = static_cast<std::uint32_t>(action - actions_.begin());
        PlannedBinding planned{position,
                               binding.source,
                               binding.scale,
                               {},
                               binding.modifiers,
                               binding.mouse_buttons,
                               binding.channel,
                               binding.consume,
                               mapping::source_class(binding.source) == mapping::SourceClass::Delta};
        // The keys are held twice: the set serves the held and blocked tests, the list is walked
        // when the keys are consumed.
        for (const Key key : binding.modifiers) planned.modifier_set.insert(key);
        // A binding has no context of its own; it is filed under the context of its action.
        bindings_by_context_[action_context[position]].push_back(std::move(planned));
    }
}

std::optional<std::uint32_t> EvaluationPlan::context_index(std::string_view name) const {
    const auto at = std::lower_bound(contexts_.begin(), contexts_.end(), name,
                                     [](const std::string& context, std::string_view key) { return context < key; });
    if (at == contexts_.end() || *at != name) return std::nullopt;
    return static_cast<std::uint32_t>(at - contexts_.begin());
}

// Fills active with context indices from the top of the stack down. The topmost modal context is
// the last one included: for A, B (modal), C the result is C, B. With no modal entry the whole
// stack is used.
void EvaluationPlan::resolve_active_contexts(std::span<const SceneInputContext> context_stack,
                                             std::vector<std::uint32_t>& active) const {
    active.clear();
    std::size_t lowest = 0;
    // Counts from size down to 1 and reads i - 1, since an unsigned index could not fall below
    // zero to end the loop.
    for (std::size_t i = context_stack.size(); i > 0; --i) {
        if (context_stack[i - 1].modal) {
            lowest = i - 1;
            break;
        }
    }
    for (std::size_t i = context_stack.size(); i > lowest; --i) {
        // A name the map does not declare has no bindings to evaluate.
        if (const auto index = context_index(context_stack[i - 1].name)) active.push_back(*index);
    }
}

// Collects the keys and pad buttons that are sources of bindings in the active contexts. Modifier
// keys are not included, and the pad a button is bound to is ignored. The result goes stale when
// the stack or the plan changes.
void EvaluationPlan::bound_sources(std::span<const SceneInputContext> context_stack, KeySet& keys,
                                   GamepadButtonSet& buttons) const {
    keys.clear();
    buttons.clear();
    std::vector<std::uint32_t> active;
    resolve_active_contexts(context_stack, active);
    for (const std::uint32_t context : active) {
        for (const PlannedBinding& binding : bindings_by_context_[context]) {
            if (const auto* key = std::get_if<Key>(&binding.source)) keys.insert(*key);
            if (const auto* pad = std::get_if<GamepadButtonSource>(&binding.source)) buttons.insert(pad->button);
        }
    }
}

// ---- evaluation -----------------------------------------------------------------------------

namespace {

float held(bool on) { return on ? 1.0f : 0.0f; }

// Keys, buttons and axes are read from the current state, but wheel, pointer, pan and pinch come
// from motion, which describes a single event. Digital sources give 0 or 1.
float source_value(const InputState& state, const InputSource& source, const Motion& motion) {
    return std::visit(
        quillon::Overloaded{
            [&](Key key) { return held(state.keys_held.contains(key)); },
            [&](MouseButton button) { return held(state.mouse_buttons_held.contains(button)); },
            [&](const GamepadButtonSource& pad_button) {
                if (pad_button.pad.kind == GamepadSelector::Kind::Id) {
                    const auto pad = state.gamepads.find(pad_button.pad.id);
                    // A binding to a pad that is not connected reads as not held.
                    return held(pad != state.gamepads.end() && pad->second.buttons.contains(pad_button.button));
                }
                for (const auto& [number, pad] : state.gamepads) {
                    if (pad.buttons.contains(pad_button.button)) return 1.0f;
                }
                return 0.0f;
            },
            [&](const GamepadAxisSource& axis) {
                float raw = 0.0f;
                if (axis.pad.kind == GamepadSelector::Kind::Id) {
                    const auto pad = state.gamepads.find(axis.pad.id);
                    if (pad != state.gamepads.end()) raw = pad->second.axes.read(axis.axis);
                } else {
                    // The largest magnitude wins; on equal magnitudes the lower pad number.
                    for (const auto& [number, pad] : state.gamepads) {
                        const float value = pad.axes.read(axis.axis);
                        // Compares magnitudes but keeps the sign: readings of 0.5 and -0.8 give
                        // -0.8. The dead zone is applied afterwards, to the winner only.
                        if (std::fabs(value) > std::fabs(raw)) raw = value;
                    }
                }
                return mapping::apply_dead_zone(raw, axis.dead_zone);
            },
            [&](mapping::MouseWheelX) { return motion.wheel.x; },
            [&](mapping::MouseWheelY) { return motion.wheel.y; },
            [&](mapping::PointerDeltaX) { return motion.pointer.x; },
            [&](mapping::PointerDeltaY) { return motion.pointer.y; },
            [&](mapping::PanGestureX) { return motion.pan.x; },
            [&](mapping::PanGestureY) { return motion.pan.y; },
            [&](mapping::PinchGesture) { return motion.pinch; },
        },
        source);
}

// An empty list counts as held, so bindings without mouse modifiers pass.
bool all_held(const MouseButtonSet& held_buttons, std::span<const MouseButton> buttons) {
    for (const MouseButton button : buttons) {
        if (!held_buttons.contains(button)) return false;
    }
    return true;
}

float clamp_component(float value, float limit) {
    // NaN needs its own branch because std::max would return it unchanged. The result thus stays
    // between -limit and limit.
    if (std::isnan(value)) return -limit;
    return std::min(std::max(value, -limit), limit);
}

bool is_pressed(ActionKind kind, float x, float y) {
    switch (kind) {
        // Several digital bindings may add up on one button, and a sum above 0.5 counts as
        // pressed. The other kinds are pressed at any value but zero.
        case ActionKind::Button: return x > 0.5f;
        case ActionKind::Axis:
        case ActionKind::Delta: return x != 0.0f;
        case ActionKind::Axis2D: return x != 0.0f || y != 0.0f;
    }
    return false;
}

Vec2 clamped(Vec2 value, float limit) { return {clamp_component(value.x, limit), clamp_component(value.y, limit)}; }

}  // namespace

// Recomputes all action values from the state as it is now, plus the motion of one event. It may
// run many times in one update: held inputs are read afresh each time, while deltas carry over
// from the earlier runs through state.action_deltas.
void evaluate_bindings(InputState& state, const EvaluationPlan& plan, std::span<const SceneInputContext> context_stack,
                       const Motion& motion) {
    plan.resolve_active_contexts(context_stack, state.scratch.active_contexts);
    EvaluationScratch& scratch = state.scratch;
    const std::size_t action_count = plan.actions_.size();
    std::vector<Vec2>& accumulators = scratch.accumulators;
    accumulators.assign(action_count, Vec2{});
    // The update's deltas so far, by action position (both lists ascend by id).
    std::vector<Vec2>& deltas = scratch.deltas;
    std::vector<std::uint8_t>& has_delta = scratch.has_delta;
    deltas.assign(action_count, Vec2{});
    has_delta.assign(action_count, 0);
    // Walks both lists in step. For actions 2, 5, 9 and one stored delta for 5, only position 1
    // receives a delta.
    for (std::size_t i = 0, entry = 0; i < action_count && entry < state.action_deltas.size(); ++i) {
        const ActionId id = plan.actions_[i].id;
        while (entry < state.action_deltas.size() && state.action_deltas.entry(entry).first < id) ++entry;
        if (entry < state.action_deltas.size() && state.action_deltas.entry(entry).first == id) {
            deltas[i] = state.action_deltas.entry(entry).second;
            has_delta[i] = 1;
        }
    }

    // Without focus or contexts the accumulators stay zero, so held actions are released below.
    // Deltas gathered earlier in the update still count.
    if (state.has_focus && !context_stack.empty()) {
        scratch.consumed.clear();
        for (const std::uint32_t context : scratch.active_contexts) {
            // What a context consumes is collected apart and merged after its last binding, so
            // bindings of one context never block each other, whatever their order.
            scratch.consumed_by_context.clear();
            for (const EvaluationPlan::PlannedBinding& binding : plan.bindings_by_context_[context]) {
                const auto* key = std::get_if<Key>(&binding.source);
                // Only the source key is tested against the interface capture, not the modifiers,
                // so Ctrl plus a mouse button still works while the keyboard is captured.
                if (key != nullptr && (state.keyboard_captured || state.ui_keys.contains(*key))) continue;
                if (const auto* pad = std::get_if<GamepadButtonSource>(&binding.source);
                    pad != nullptr && state.ui_buttons.contains(pad->button)) {
                    continue;
                }
                if (scratch.consumed.blocks(binding.source, binding.modifier_set, binding.mouse_buttons)) continue;
                // Further held keys do no harm: with Ctrl and S down, a binding on S and one on
                // Ctrl+S in the same context both apply.
                if (!state.keys_held.contains_all(binding.modifier_set)) continue;
                if (!all_held(state.mouse_buttons_held, binding.mouse_buttons)) continue;

                const float value = source_value(state, binding.source, motion) * binding.scale;
                Vec2* target = &accumulators[binding.action];
                // Motion happens once per event, so it is added to the running total of the
                // update: wheel steps of 1 and 2 make 3. Adding held sources there would count
                // them again after each event.
                if (binding.delta) {
                    target = &deltas[binding.action];
                    has_delta[binding.action] = 1;
                }
                if (binding.channel == mapping::BindingChannel::X)
                    target->x += value;
                else
                    target->y += value;

                // A binding at rest consumes nothing, so lower contexts can use its source until
                // it gives a value.
                if (!(value == 0.0f) && binding.consume) {
                    scratch.consumed_by_context.add(binding.source);
                    for (const Key key : binding.modifiers) scratch.consumed_by_context.add(key);
                    for (const MouseButton button : binding.mouse_buttons) scratch.consumed_by_context.add(button);
                }
            }
            // From here on, the lower contexts see what this one used.
            scratch.consumed.merge(scratch.consumed_by_context);
        }
    }

    // Actions and their states are both in ascending id order: one walk.
    ActionTable<ActionState>& states = state.action_states;
    // The old totals were copied into deltas above, so the table can be emptied and refilled in
    // the loop.
    state.action_deltas.clear();
    std::size_t slot = 0;
    for (std::size_t i = 0; i < action_count; ++i) {
        const ActionId id = plan.actions_[i].id;
        const ActionKind kind = plan.actions_[i].kind;
        while (slot < states.size() && states.entry(slot).first < id) ++slot;
        // Gives an action its default state on first sight. Inserting at slot keeps the table
        // ascending, which this walk depends on.
        if (slot == states.size() || states.entry(slot).first != id) states.insert_at(slot, id, ActionState{});
        ActionState& action = states.entry(slot++).second;

        Vec2 value = accumulators[i];
        if (has_delta[i]) {
            value = Vec2{value.x + deltas[i].x, value.y + deltas[i].y};
            // The total is stored before clamping. An axis action with deltas 0.8 and 0.7 shows
            // 1.0, but 1.5 is kept, so a later -0.3 leaves 1.2 and the value stays 1.0. Appending
            // is in order because the ids ascend.
            state.action_deltas.insert_at(state.action_deltas.size(), id, deltas[i]);
        }
        // Delta actions measure travel and may pass 1; their limit only turns an infinite sum into
        // a finite one.
        const float limit = kind == ActionKind::Delta ? std::numeric_limits<float>::max() : 1.0f;
        value = clamped(value, limit);

        const bool pressed = is_pressed(kind, value.x, value.y);
        // Compares with the state left by the previous evaluation. Edge flags are set here but
        // never cleared, so a press and release within one update leaves both flags set.
        if (pressed && !action.pressed) {
            action.just_pressed = true;
            // Records where the pointer was at the event that caused the press, not where it ended
            // up. No position is stored while the pointer is unknown.
            if (state.pointer) state.press_positions.insert(id, *state.pointer);
        } else if (!pressed && action.pressed) {
            action.just_released = true;
            if (state.pointer) state.release_positions.insert(id, *state.pointer);
        }
        action.x = value.x;
        action.y = value.y;
        action.value = value.x;
        action.pressed = pressed;
    }
}

// ---- the update -----------------------------------------------------------------------------

namespace {

// Bounds the summed pointer motion of one update, so it stays finite however many moves arrive.
constexpr float MAX_POINTER_DELTA = 1e12f;

// Creates the entry when it is absent, so input from a pad that was never announced is still
// recorded.
GamepadState& pad_entry(InputState& state, std::uint32_t pad) { return state.gamepads[pad]; }

/// Forgets the edges of one update.
void clear_edges(InputState& state) {
    state.keys_pressed.clear();
    state.mouse_buttons_pressed.clear();
    state.mouse_buttons_released.clear();
    state.touches_began.clear();
    for (auto& [number, pad] : state.gamepads) pad.pressed.clear();
}

// Drops everything held without reporting mouse releases. Actions do get their release edge, from
// the evaluation that follows this event, but no release position because the pointer is already
// forgotten. Pads stay listed with their buttons and axes at rest.
void lose_focus(InputState& state) {
    clear_edges(state);
    state.keys_held.clear();
    state.mouse_buttons_held.clear();
    state.pointer.reset();
    state.pointer_delta = Vec2{};
    state.wheel_delta = Vec2{};
    state.touch_points.clear();
    for (auto& [number, pad] : state.gamepads) {
        pad.buttons.clear();
        pad.axes.clear();
    }
}

// Applies one event to the state and sets the motion values it carries.
void apply_event(InputState& state, const InputEvent& event, Motion& motion) {
    // Pad arrivals and departures and focus changes come before the focus test below: the first
    // two must count in the background, and a focus gain could otherwise never be applied.
    if (const auto* connected = std::get_if<GamepadConnected>(&event)) {
        pad_entry(state, connected->pad);
        return;
    }
    if (const auto* disconnected = std::get_if<GamepadDisconnected>(&event)) {
        state.gamepads.erase(disconnected->pad);
        return;
    }
    if (const auto* focus = std::get_if<FocusChanged>(&event)) {
        state.has_focus = focus->focused;
        if (!focus->focused) lose_focus(state);
        return;
    }
    if (!state.has_focus) return;

    std::visit(
        quillon::Overloaded{
            [&](const KeyInput& key) {
                if (key.pressed) {
                    // insert reports whether the key was up before, so repeated press events for a
                    // held key give one edge.
                    if (state.keys_held.insert(key.key)) state.keys_pressed.insert(key.key);
                } else {
                    state.keys_held.erase(key.key);
                }
            },
            [&](const MouseButtonInput& button) {
                if (button.pressed) {
                    if (state.mouse_buttons_held.insert(button.button))
                        state.mouse_buttons_pressed.insert(button.button);
                } else if (state.mouse_buttons_held.erase(button.button)) {
                    state.mouse_buttons_released.insert(button.button);
                }
            },
            [&](const PointerMoved& move) {
                // The first position after the pointer left or focus was lost has nothing to be
                // compared with and gives no delta, which avoids a jump. A move from (10, 10) to
                // (13, 8) gives (3, -2).
                if (state.pointer) {
                    const Vec2 delta{move.x - state.pointer->x, move.y - state.pointer->y};
                    motion.pointer = delta;
                    state.pointer_delta = clamped(
                        Vec2{state.pointer_delta.x + delta.x, state.pointer_delta.y + delta.y}, MAX_POINTER_DELTA);
                }
                // Must follow the subtraction above, which needs the old position.
                state.pointer = Vec2{move.x, move.y};
            },
            [&](const PointerLeft&) { state.pointer.reset(); },
            [&](const WheelScrolled& wheel) {
                motion.wheel = Vec2{wheel.x, wheel.y};
                // The total for the update is limited, while motion.wheel carries the amount of
                // this event alone.
                state.wheel_delta =
                    clamped(Vec2{state.wheel_delta.x + wheel.x, state.wheel_delta.y + wheel.y}, MAX_SCROLL);
            },
            [&](const TouchInput& touch) {
                if (touch.phase == TouchPhase::Started) {
                    state.touch_points.insert_or_assign(touch.id, TouchPoint{touch.x, touch.y, TouchPointPhase::Began});
                    // An id that starts twice in one update keeps only its latest start in
                    // touches_began.
                    std::erase_if(state.touches_began, [&](const auto& began) { return began.first == touch.id; });
                    state.touches_began.emplace_back(touch.id, Vec2{touch.x, touch.y});
                    return;
                }
                const auto point = state.touch_points.find(touch.id);
                // Moves and ends of an unknown touch are ignored, for example one that began
                // before focus was lost.
                if (point == state.touch_points.end()) return;
                point->second.x = touch.x;
                point->second.y = touch.y;
                if (touch.phase == TouchPhase::Moved) {
                    // A touch that began in this update stays Began until the next one, even if it
                    // moves.
                    if (point->second.phase == TouchPointPhase::Ended) point->second.phase = TouchPointPhase::Active;
                } else {
                    // The touch is kept so the rest of the update can see its end; the next update
                    // removes it.
                    point->second.phase = TouchPointPhase::Ended;
                }
            },
            [&](const PanGestureInput& pan) {
                motion.pan = Vec2{pan.x, pan.y};
            },
            [&](const PinchGestureInput& pinch) { motion.pinch = pinch.amount; },
            [&](const GamepadButtonInput& button) {
                GamepadState& pad = pad_entry(state, button.pad);
                if (button.pressed) {
                    if (pad.buttons.insert(button.button)) pad.pressed.insert(button.button);
                } else {
                    pad.buttons.erase(button.button);
                }
            },
            [&](const GamepadAxisInput& axis) { pad_entry(state, axis.pad).axes.set(axis.axis, axis.value); },
            [&](const TextEntered& text) {
                // The size is tested before appending, so the last character goes in whole and may
                // carry the text slightly past TEXT_LIMIT.
                if (state.text.size() < TEXT_LIMIT) quillon::append_utf8(state.text, text.ch);
            },
            [&](const auto&) {},  // handled above
        },
        event);
}

}  // namespace

// Runs one update and leaves the queue empty. Edges, text, motion totals and recorded positions
// describe this update alone, so they are cleared before any event is applied; held keys, pad
// states and the pointer position carry over.
void update_input_state(InputState& state, const EvaluationPlan& plan, std::span<const SceneInputContext> context_stack,
                        EventQueue& queue) {
    for (auto& [id, action] : state.action_states) {
        action.just_pressed = false;
        action.just_released = false;
    }
    clear_edges(state);
    state.text.clear();
    state.pointer_delta = Vec2{};
    state.wheel_delta = Vec2{};
    // Removes touches that ended in the last update and turns Began into Active. erase returns the
    // next element, so only the other branch advances.
    for (auto point = state.touch_points.begin(); point != state.touch_points.end();) {
        if (point->second.phase == TouchPointPhase::Ended) {
            point = state.touch_points.erase(point);
        } else {
            point->second.phase = TouchPointPhase::Active;
            ++point;
        }
    }
    // Must happen before the first evaluation, which would otherwise add last update's motion
    // again.
    state.action_deltas.clear();
    state.press_positions.clear();
    state.release_positions.clear();

    // Picks up changes made between updates, such as another context stack or keys taken by the
    // interface, even when the queue is empty.
    evaluate_bindings(state, plan, context_stack, Motion{});
    // Evaluating after each event keeps short taps visible: a key pressed and released in the same
    // queue still sets just_pressed and just_released. A single evaluation at the end would see no
    // change.
    for (const InputEvent& event : queue) {
        // A fresh Motion for each event makes sure that its movement is counted once.
        Motion motion{};
        apply_event(state, event, motion);
        evaluate_bindings(state, plan, context_stack, motion);
    }
    queue.clear();
}

// An action with no state yet reads as the default ActionState, so callers need not check for it.
ActionState action_state(const InputState& state, ActionId action) {
    const ActionState* found = state.action_states.find(action);
    return found != nullptr ? *found : ActionState{};
}

bool key_held(const InputState& state, Key key) { return state.keys_held.contains(key); }

// Gives the stored axis value with no dead zone applied, or 0 for a pad that is not connected.
float pad_axis(const InputState& state, std::uint32_t pad, GamepadAxis axis) {
    const auto entry = state.gamepads.find(pad);
    return entry != state.gamepads.end() ? entry->second.axes.read(axis) : 0.0f;
}

}  // namespace quillon_input::state
