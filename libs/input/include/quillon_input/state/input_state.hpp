#pragma once
// One folded input state and its update. `update_input_state` folds a queue of raw events
// into an `InputState` and evaluates the compiled bindings of the active contexts after
// every event, leaving one `ActionState` per action:
//
//     EvaluationPlan plan(map);                          // once per compiled map
//     update_input_state(state, plan, context_stack, queue);
//     if (action_state(state, jump).just_pressed) ...
//
// Held sources (keys, buttons, gamepad axes) are read afresh at every evaluation; delta
// sources (wheel, pointer, gestures) add up over one update and fall back to 0 in the next.
// Everything here is deterministic: actions in ascending id, gamepads in ascending number,
// bindings in the map's order. A steady update allocates nothing.

#include "quillon_input/mapping/action_map.hpp"
#include "quillon_input/state/event.hpp"

#include <quillon_defs/scene.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_input::state {

using mapping::ActionId;
using mapping::ActionKind;
using mapping::GamepadButtonSet;
using mapping::KeySet;
/// One entry of the input context stack: a context name and whether it hides the ones below.
using SceneInputContext = quillon_defs::scene::SceneInputContext;

/// A table keyed by `ActionId` in ascending order, held in one sorted array: lookups are
/// binary searches and clearing keeps the storage, so a steady update does not allocate.
template <typename T>
class ActionTable {
public:
    using Entry = std::pair<ActionId, T>;

    /// The value of `id`, or null.
    const T* find(ActionId id) const {
        const auto at = lower_bound(id);
        return at != entries_.end() && at->first == id ? &at->second : nullptr;
    }
    T* find(ActionId id) { return const_cast<T*>(std::as_const(*this).find(id)); }
    bool contains(ActionId id) const { return find(id) != nullptr; }
    /// The value of `id`, inserted as `value` when missing (the order is kept).
    T& get_or_insert(ActionId id, T value = T{}) {
        auto at = entries_.begin() + (lower_bound(id) - entries_.cbegin());
        if (at == entries_.end() || at->first != id) at = entries_.insert(at, Entry{id, std::move(value)});
        return at->second;
    }
    /// Inserts `value` for `id` unless it has an entry; true when inserted.
    bool insert(ActionId id, T value) {
        const std::size_t before = entries_.size();
        get_or_insert(id, std::move(value));
        return entries_.size() != before;
    }
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    /// The i-th entry in ascending id order.
    Entry& entry(std::size_t i) { return entries_[i]; }
    const Entry& entry(std::size_t i) const { return entries_[i]; }
    /// Inserts `value` for `id` at position `i`, which must keep the order.
    Entry& insert_at(std::size_t i, ActionId id, T value) {
        return *entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(i), Entry{id, std::move(value)});
    }

private:
    auto lower_bound(ActionId id) const {
        return std::lower_bound(entries_.begin(), entries_.end(), id,
                                [](const Entry& entry, ActionId key) { return entry.first < key; });
    }
    std::vector<Entry> entries_;
};

/// An ordered set of mouse buttons (order of `MouseButton`), in one sorted array.
class MouseButtonSet {
public:
    bool contains(MouseButton button) const { return std::binary_search(buttons_.begin(), buttons_.end(), button); }
    bool insert(MouseButton button);
    bool erase(MouseButton button);
    void clear() { buttons_.clear(); }
    bool empty() const { return buttons_.empty(); }
    std::size_t size() const { return buttons_.size(); }
    auto begin() const { return buttons_.begin(); }
    auto end() const { return buttons_.end(); }

private:
    std::vector<MouseButton> buttons_;
};

/// The last reported value of each axis of one gamepad; an axis never reported has none.
class GamepadAxes {
public:
    /// The axis's value, or nothing when it was never reported.
    std::optional<float> get(GamepadAxis axis) const {
        if (!has(axis)) return std::nullopt;
        return values_[mapping::code(axis)];
    }
    /// The axis's value, 0 when it was never reported.
    float read(GamepadAxis axis) const { return has(axis) ? values_[mapping::code(axis)] : 0.0f; }
    bool has(GamepadAxis axis) const { return (reported_ >> mapping::code(axis)) & 1u; }
    void set(GamepadAxis axis, float value) {
        values_[mapping::code(axis)] = value;
        reported_ = static_cast<std::uint8_t>(reported_ | (1u << mapping::code(axis)));
    }
    void clear() { reported_ = 0; }
    bool empty() const { return reported_ == 0; }

private:
    std::array<float, mapping::GAMEPAD_AXIS_COUNT> values_{};
    std::uint8_t reported_ = 0;
};

/// What the input state knows of one gamepad.
struct GamepadState {
    /// The buttons held.
    GamepadButtonSet buttons;
    /// The buttons that went down during the current update, also those released again.
    GamepadButtonSet pressed;
    /// The last value of each reported axis.
    GamepadAxes axes;
};

/// The phase of a tracked touch point.
enum class TouchPointPhase : std::uint8_t {
    /// Started during the current update.
    Began,
    /// Held since an earlier update.
    Active,
    /// Ended or cancelled during the current update; removed at the next.
    Ended,
};

/// One tracked touch point.
struct TouchPoint {
    float x = 0.0f;
    float y = 0.0f;
    TouchPointPhase phase = TouchPointPhase::Began;
    friend bool operator==(const TouchPoint&, const TouchPoint&) = default;
};

/// One action's value and edges after the latest evaluation; all zero by default.
struct ActionState {
    /// The action's components (`Axis2D` uses both, the other kinds `x`).
    float x = 0.0f;
    float y = 0.0f;
    /// Always equal to `x`.
    float value = 0.0f;
    /// `Button`: x > 0.5; `Axis`, `Delta`: x is not 0; `Axis2D`: x or y is not 0.
    bool pressed = false;
    /// The action became pressed at least once during the current update.
    bool just_pressed = false;
    /// The action became released at least once during the current update.
    bool just_released = false;
    friend bool operator==(const ActionState&, const ActionState&) = default;
};

/// The seven motion values of one event: what the delta sources read while it is evaluated.
struct Motion {
    Vec2 pointer;
    Vec2 wheel;
    Vec2 pan;
    float pinch = 0.0f;
};

class EvaluationPlan;

/// The inputs withheld by consuming bindings during one evaluation, matched as sources
/// match (`sources_match`): a gamepad input withheld for `Any` pad blocks every pad.
class ConsumedInputs {
public:
    void clear();
    /// Withholds `source`.
    void add(const mapping::InputSource& source);
    /// Adds everything `other` withholds.
    void merge(const ConsumedInputs& other);
    /// True when `source`, a key of `modifiers` or a button of `buttons` is withheld.
    bool blocks(const mapping::InputSource& source, const KeySet& modifiers,
                std::span<const MouseButton> buttons) const;

private:
    struct PadInput {
        std::uint8_t code;
        std::uint32_t pad;
        friend bool operator==(const PadInput&, const PadInput&) = default;
    };
    bool source_withheld(const mapping::InputSource& source) const;
    static bool pad_blocked(const std::vector<PadInput>& ids, std::uint32_t any_mask, std::uint8_t code,
                            mapping::GamepadSelector selector);
    KeySet keys_;
    MouseButtonSet mouse_buttons_;
    std::uint32_t buttons_any_pad_ = 0;
    std::vector<PadInput> buttons_by_pad_;
    std::uint8_t axes_any_pad_ = 0;
    std::vector<PadInput> axes_by_pad_;
    std::uint16_t deltas_ = 0;  // one bit per delta variant code
    std::uint16_t kinds_ = 0;   // one bit per variant code of which something is withheld
    bool empty_ = true;
};

/// Working memory of the evaluation, kept with the state so that updates do not allocate.
struct EvaluationScratch {
    std::vector<Vec2> accumulators;
    std::vector<Vec2> deltas;
    std::vector<std::uint8_t> has_delta;
    std::vector<std::uint32_t> active_contexts;
    ConsumedInputs consumed;
    ConsumedInputs consumed_by_context;
};

/// One folded input state: the frame state or the fixed-step state of `Input`.
struct InputState {
    /// Characters entered during the current update (at most 4096 bytes plus the last character).
    std::string text;
    /// Keys held now.
    KeySet keys_held;
    /// Keys that went down during the current update, also those released again before its
    /// end: a press shorter than an update is seen by readers of edges.
    KeySet keys_pressed;
    /// Mouse buttons held now.
    MouseButtonSet mouse_buttons_held;
    /// Mouse buttons that went down, and that went up, during the current update.
    MouseButtonSet mouse_buttons_pressed;
    MouseButtonSet mouse_buttons_released;
    /// Gamepads known to this state, by number.
    std::map<std::uint32_t, GamepadState> gamepads;
    /// Pointer movement during the current update, each component kept in [-1e12, 1e12].
    Vec2 pointer_delta;
    /// Wheel scrolling during the current update, each component kept in [-1e6, 1e6].
    Vec2 wheel_delta;
    /// Touch points by id.
    std::map<std::uint64_t, TouchPoint> touch_points;
    /// The touches that began during the current update, by id, at the point where they
    /// began, in the order they began: a touch that also ended is `Ended` in `touch_points`.
    std::vector<std::pair<std::uint64_t, Vec2>> touches_began;
    /// The last pointer position; absent before the first move, after the pointer left and after a focus loss.
    std::optional<Vec2> pointer;
    /// Whether the window has the keyboard focus.
    bool has_focus = true;
    /// One entry per action once the first evaluation has run; never removed.
    ActionTable<ActionState> action_states;
    /// What bindings with delta sources added to each action during the current update.
    ActionTable<Vec2> action_deltas;
    /// The pointer position at which each action first became pressed during the current update.
    ActionTable<Vec2> press_positions;
    /// The pointer position at which each action first became released during the current update.
    ActionTable<Vec2> release_positions;
    /// Set by the UI while it takes the keyboard: bindings whose source is a key are skipped.
    bool keyboard_captured = false;
    /// The keys and gamepad buttons the UI claims (its navigation, activation and leave keys
    /// while it holds keyboard focus): bindings whose source is one of them are skipped.
    KeySet ui_keys;
    GamepadButtonSet ui_buttons;
    /// The evaluation's working memory; not part of the state's meaning.
    EvaluationScratch scratch;
};

/// Limit of the text gathered in one update: a character is appended while the text is shorter.
inline constexpr std::size_t TEXT_LIMIT = 4096;

/// The bindings of one `ActionMap` prepared for evaluation: each binding's action and
/// context resolved to positions once, bindings grouped by context in map order.
class EvaluationPlan {
public:
    /// A plan of no actions and no bindings.
    EvaluationPlan() = default;
    /// Prepares `map`. A binding whose action is not in the map is a broken invariant.
    explicit EvaluationPlan(const mapping::ActionMap& map);

    /// Number of actions.
    std::size_t action_count() const { return actions_.size(); }
    /// The position of the context `name` in the map's context set, or nothing.
    std::optional<std::uint32_t> context_index(std::string_view name) const;
    /// The keys and gamepad buttons that the bindings of the contexts active under
    /// `context_stack` read as their source.
    void bound_sources(std::span<const SceneInputContext> context_stack, KeySet& keys, GamepadButtonSet& buttons) const;

private:
    friend void evaluate_bindings(InputState& state, const EvaluationPlan& plan,
                                  std::span<const SceneInputContext> context_stack, const Motion& motion);

    struct PlannedAction {
        ActionId id;
        ActionKind kind;
    };
    struct PlannedBinding {
        std::uint32_t action;  // position in actions_
        mapping::InputSource source;
        float scale;
        KeySet modifier_set;
        std::vector<Key> modifiers;
        std::vector<MouseButton> mouse_buttons;
        mapping::BindingChannel channel;
        bool consume;
        bool delta;  // adds to the action's delta instead of its accumulator
    };
    void resolve_active_contexts(std::span<const SceneInputContext> context_stack,
                                 std::vector<std::uint32_t>& active) const;

    std::vector<PlannedAction> actions_;
    std::vector<std::string> contexts_;
    std::vector<std::vector<PlannedBinding>> bindings_by_context_;
};

/// Folds `queue` into `state` and empties it: clears the per-update edges (of actions, keys,
/// buttons and touches), text, deltas, positions and ended touches, evaluates once, then applies each event in order and
/// evaluates after each (also after an event that had no effect).
void update_input_state(InputState& state, const EvaluationPlan& plan, std::span<const SceneInputContext> context_stack,
                        EventQueue& queue);

/// One evaluation of every binding of the active contexts (the topmost modal context and
/// those above it, or all when none is modal), from the top of the stack down, with the
/// motion values of the event being applied.
void evaluate_bindings(InputState& state, const EvaluationPlan& plan, std::span<const SceneInputContext> context_stack,
                       const Motion& motion);

/// A copy of the action's state, or the all-zero state when it has none.
ActionState action_state(const InputState& state, ActionId action);
/// True when `key` is held.
bool key_held(const InputState& state, Key key);
/// Gamepad `pad`'s value of `axis`, 0 when the gamepad or the axis has no entry.
float pad_axis(const InputState& state, std::uint32_t pad, GamepadAxis axis);

}  // namespace quillon_input::state
