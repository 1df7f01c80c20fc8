#pragma once
// The painters of the widgets that are more than a box, drawn from boxes, discs, rings, arc
// segments, thin rects, texts and images: buttons, progress bars, spinners, radio options,
// numeric up-downs, lists, toggles, sliders, sticks, text inputs, tab heads, arrows and close
// buttons, section headers, table column heads, tree chevrons and the select, date and
// colour fields. All measures are UI units; texts land at base layer + 1.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/layout/node.hpp"
#include "quillon_ui/system/paint/quads.hpp"
#include "quillon_ui/system/text_measure.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_render/atlas.hpp>

#include <string>
#include <string_view>

namespace quillon_ui::system::paint {

/// What a widget painter works with: the context, the UI system (interaction state and the
/// per-node animation values), the node and its node address, and the services the painters
/// that measure text while painting need.
struct WidgetPaint {
    PaintContext& ctx;
    UiSystem& system;
    const layout::LayoutNode& node;
    std::string_view address;
    const model::UiModel& model;
    const quillon_render::atlas::TextureAtlas& textures;
    TextShaper& text;
};

/// The painter's result: only the numeric up-down, list and text input can fail (a text
/// measurement error).
using PaintResult = quillon::Expected<void, std::string>;

/// Paints a widget of kind 4 to 32 that is more than a box (the kinds of `paint_widget_parts`
/// that are not boxes, texts, links or images); other kinds paint nothing.
PaintResult paint_widget(const WidgetPaint& paint);

/// Three bars of 7, 5 and 3 units, 1.8 thick, pointing down or to the right in the middle of
/// `rect`, at sub-layer 1.
void paint_chevron(PaintContext& ctx, const Rect& rect, bool down, const Rgba& color);

/// Paints the kinds 16 to 27 that are one box: tab bars, grids, tables, table cells, trees
/// and table rows with their background; separators and splitter handles with their
/// effective background. Other kinds paint nothing.
void paint_minor_widget(const WidgetPaint& paint);

}  // namespace quillon_ui::system::paint
