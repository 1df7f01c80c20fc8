/*
 * Puts UI events into effect and passes them on: one function writes the change an event describes
 * into the model at the event's path, the other moves a batch of events to the end of another
 * list.
 */
#include "quillon_ui/system/events.hpp"

#include <quillon_base/overloaded.hpp>

#include <iterator>

namespace quillon_ui::system {

using model::UiValue;

// The generic last handler is chosen only for event kinds without one of their own; they leave the
// model unchanged, and a newly added kind compiles without notice.
void apply_ui_event(model::UiModel& model, const UiEvent& event) {
    using E = UiEvent;
    std::visit(quillon::Overloaded{
                   [&](const E::TextEdited& e) { model::model_set_text(model, e.path, e.text); },
                   [&](const E::TabSelected& e) { model::model_set_text(model, e.path, e.tab); },
                   [&](const E::TextSet& e) { model::model_set_text(model, e.path, e.text); },
                   [&](const E::Toggled& e) { model::model_set(model, e.path, UiValue::boolean(e.value)); },
                   [&](const E::NumberSet& e) { model::model_set(model, e.path, UiValue::number(e.value)); },
                   [&](const E::IndexSelected& e) { model::model_set(model, e.path, UiValue::number(e.index)); },
                   [&](const E::IndexActivated& e) { model::model_set(model, e.path, UiValue::number(e.index)); },
                   [&](const E::PairSet& e) { model::model_set(model, e.path, UiValue::pair(e.x, e.y)); },
                   [&](const E::ItemMoved& e) {
                       // Where size_t is narrower than the event's index, a large index becomes
                       // the largest position instead of wrapping to a small one.
                       const std::size_t to = e.to_index > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(e.to_index);
                       model::model_move_list_item(model, e.path, e.item, to);
                   },
                   [](const auto&) {},
               },
               event.data);
}

void append_ui_events(UiEvents& destination, UiEvents& drained) {
    destination.insert(destination.end(), std::make_move_iterator(drained.begin()),
                       std::make_move_iterator(drained.end()));
    // Swapping with a temporary also frees the storage. The two lists must be different objects.
    UiEvents().swap(drained);
}

}  // namespace quillon_ui::system
