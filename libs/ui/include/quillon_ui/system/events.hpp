#pragma once
// What leaves a UI frame. The UI never writes the model: every change a user makes, and
// everything game code should hear about, is one `UiEvent` appended to the frame's list in
// the order it arose. The caller applies the value-carrying events to the model
// (`apply_ui_event`) and then hands all of them on.
//
//     for (const UiEvent& event : output.events) apply_ui_event(model, event);

#include "quillon_ui/model.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quillon_ui::system {

/// One event of a UI frame. `window` is the window the event comes from (a definition name
/// or a toast's instance name); `path` the source widget's binding, copied unchanged.
struct UiEvent {
    /// A button's action the UI did not handle itself.
    struct Action {
        std::string window, action;
        friend bool operator==(const Action&, const Action&) = default;
    };
    /// A markup link whose target the UI did not handle itself.
    struct LinkClicked {
        std::string window, target;
        friend bool operator==(const LinkClicked&, const LinkClicked&) = default;
    };
    /// A text entry's content changed to `text`.
    struct TextEdited {
        std::string window, path, text;
        friend bool operator==(const TextEdited&, const TextEdited&) = default;
    };
    /// A text entry was submitted with Enter.
    struct TextSubmitted {
        std::string window, path, text;
        friend bool operator==(const TextSubmitted&, const TextSubmitted&) = default;
    };
    /// A boolean was flipped to `value`.
    struct Toggled {
        bool value = false;
        std::string window, path;
        friend bool operator==(const Toggled&, const Toggled&) = default;
    };
    /// A number was set (already clamped and snapped).
    struct NumberSet {
        double value = 0.0;
        std::string window, path;
        friend bool operator==(const NumberSet&, const NumberSet&) = default;
    };
    /// A two-component value was set (a virtual stick).
    struct PairSet {
        float x = 0.0f, y = 0.0f;
        std::string window, path;
        friend bool operator==(const PairSet&, const PairSet&) = default;
    };
    /// A tab was chosen; `path` is the tabs' value path.
    struct TabSelected {
        std::string window, path, tab;
        friend bool operator==(const TabSelected&, const TabSelected&) = default;
    };
    /// A text value was chosen (radio option, accordion head, colour, overlay choice).
    struct TextSet {
        std::string window, path, text;
        friend bool operator==(const TextSet&, const TextSet&) = default;
    };
    /// A sortable column head was activated; `ascending` is the direction now asked for.
    struct SortRequested {
        bool ascending = true;
        std::string window, table, column;
        friend bool operator==(const SortRequested&, const SortRequested&) = default;
    };
    /// A row was selected.
    struct IndexSelected {
        double index = 0.0;
        std::string window, path;
        friend bool operator==(const IndexSelected&, const IndexSelected&) = default;
    };
    /// The same row was clicked again within 0.5 s.
    struct IndexActivated {
        double index = 0.0;
        std::string window, path;
        friend bool operator==(const IndexActivated&, const IndexActivated&) = default;
    };
    /// The close button of a closable tab was pressed; `tabs` is the tabs' value path.
    struct TabClosed {
        std::string window, tabs, tab;
        friend bool operator==(const TabClosed&, const TabClosed&) = default;
    };
    /// A list item was dragged to `to_index`.
    struct ItemMoved {
        std::uint64_t to_index = 0;
        std::string window, path, item;
        friend bool operator==(const ItemMoved&, const ItemMoved&) = default;
    };

    using Kinds = std::variant<Action, LinkClicked, TextEdited, TextSubmitted, Toggled, NumberSet, PairSet, TabSelected,
                               TextSet, SortRequested, IndexSelected, IndexActivated, TabClosed, ItemMoved>;
    Kinds data{Action{}};

    template <typename K>
    const K* as() const {
        return std::get_if<K>(&data);
    }
    friend bool operator==(const UiEvent&, const UiEvent&) = default;
};

/// The events of one frame, in the order they arose.
using UiEvents = std::vector<UiEvent>;

/// Applies one event to the model as its consumer must: texts (`TextEdited`, `TabSelected`,
/// `TextSet`), Bools (`Toggled`), Numbers (`NumberSet`, `IndexSelected`, `IndexActivated`),
/// Pairs (`PairSet`) stored at the path with `model_set`; `ItemMoved` reorders the List at
/// its path; the other kinds change nothing.
void apply_ui_event(model::UiModel& model, const UiEvent& event);

/// Moves every event of `drained`, in order, to the end of `destination`, leaving `drained`
/// empty with its storage released.
void append_ui_events(UiEvents& destination, UiEvents& drained);

}  // namespace quillon_ui::system
