#pragma once
// The closed select, date and colour fields: one box showing the current value as text (or
// a placeholder) with room for the drop-down arrow. Their overlays are built and handled by
// the frame from what these widgets store.
//
//   - select: the title of the option whose value the model holds (the value itself when no
//     option matches), else the placeholder; text + 2p + 18 wide, line + 2p high;
//   - date: the value in the value format, else the placeholder (a value that does not
//     parse is reported as "date picker value '{}' does not match the expected format");
//     at least 116 wide (150 with time);
//   - colour: the value as "#RRGGBB" ("#RRGGBBAA" with alpha) beside a 14-unit swatch (a
//     value that does not parse is reported as "color picker value '{}' does not match the
//     expected hex format"); at least 120 wide and 2p + 18 high.

#include "quillon_ui/def/widgets.hpp"
#include "quillon_ui/system/layout/context.hpp"

#include <string>
#include <vector>

namespace quillon_ui::system::layout {

/// The options of a model list: each text s gives (s, s upper-cased under `style.caps`).
std::vector<LayoutWidget::Option> options_from_model_list(const std::vector<std::string>& items,
                                                          const ComputedStyle& style);

Built layout_select_field(const def::Select& select, const NodeBuild& build);
Built layout_date_field(const def::DatePicker& picker, const NodeBuild& build);
Built layout_color_field(const def::ColorPicker& picker, const NodeBuild& build);

/// A `NumericUpDown`: the value with `numeric_decimals` digits after the point and the suffix; 120 wide unless the style sets a width, line + 2p high.
Built layout_numeric_field(const def::NumericUpDown& numeric, const NodeBuild& build);

}  // namespace quillon_ui::system::layout
