#pragma once
// The widgets that are single boxes, sized from their content and style (p is the style's
// padding, line its line height):
//
//   - `Button`: its text (and detail line) beside an optional icon square of the line
//     height, the gap at least 6 between them; width ceil(text) + icon room + 2p, height the
//     texts + 2p, unless the style sets them. "button icon texture '{}' is not loaded";
//   - `TextInput`: 160 wide, line + 2p high (padding 8 when the style gives 0 or less);
//   - `ProgressBar`: 120 × 10 (10 × 120 vertical), 40 × 40 circular; the fraction of value
//     and max clamped to 0..=1; a percent label rounded;
//   - `List`: 200 wide, `rows` rows of line + gap;
//   - `Image`: exactly `size`; "image texture '{}' is not loaded";
//   - `Toggle`: a check square of the line height or a switch twice as wide as high, then
//     the gap (at least 8) and the text;
//   - `Slider`: 160 × 20; `VirtualStick`: exactly `size`, radius half its smaller side,
//     handle 0.45 of the radius, spring 8, snap in radians;
//   - `Separator`: at least 1 × 1, stretched across its parent; `Spinner`: `size` square;
//   - `RadioGroup`: a box of option leaves "{}.{}", each a dot of the line height, the gap
//     (at least 8) and its label; a value that names no option is reported once as "radio
//     group '{}' has no option '{}'".

#include "quillon_ui/def/widgets.hpp"
#include "quillon_ui/system/layout/context.hpp"

namespace quillon_ui::system::layout {

Built layout_button(const def::Button& button, const NodeBuild& build);
Built layout_text_input(const def::TextInput& input, const NodeBuild& build);
Built layout_progress_bar(const def::ProgressBar& bar, const NodeBuild& build);
Built layout_list(const def::List& list, const NodeBuild& build);
Built layout_image(const def::Image& image, const NodeBuild& build);
Built layout_toggle(const def::Toggle& toggle, const NodeBuild& build);
Built layout_slider(const def::Slider& slider, const NodeBuild& build);
Built layout_virtual_stick(const def::VirtualStick& stick, const NodeBuild& build);
Built layout_separator(const def::Separator& separator, const NodeBuild& build);
Built layout_spinner(const def::Spinner& spinner, const NodeBuild& build);
Built layout_radio_group(const def::RadioGroup& group, const NodeBuild& build);

}  // namespace quillon_ui::system::layout
