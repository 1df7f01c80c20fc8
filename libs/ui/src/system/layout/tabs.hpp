#pragma once
// A `Tabs` node: a tab bar "{}.bar" holding a back arrow "{}.chevron.0", one head
// "{}.tab.{}" per shown tab (keyed by the tab's index in the definition) and a forward
// arrow "{}.chevron.1", and the active tab's content "{}.body".
//
// Tabs whose `visible` path reads false are not shown; the `order` list rearranges the shown
// tabs (names of unknown tabs are reported once as "tab order '{}' names unknown tab '{}'");
// the tab whose id the `value` path holds is active, else the first shown. Heads are as
// wide as their content (title, icon, badge, close button), a fixed width, or an equal
// share of the bar; a closable head holds its close button "{}.tab.{}.close". A tab icon
// that is not loaded fails the layout: "tab icon texture '{}' is not loaded".

#include "quillon_ui/def/widgets.hpp"
#include "quillon_ui/system/layout/context.hpp"

namespace quillon_ui::system::layout {

/// Side of the two arrow leaves of a tab bar.
inline constexpr float TAB_ARROW_SIZE = 16.0f;

Built layout_tabs(const def::Tabs& tabs, const NodeBuild& build);

}  // namespace quillon_ui::system::layout
