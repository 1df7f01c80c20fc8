#pragma once
// Painting one laid-out node: its drop shadow, its kind's painter (a box, a text with its
// markup runs, an image, a scroll bar, or a widget painter of parts.hpp), then, over it, the
// hover or pressed border and the focus ring.
//
//     for (const LayoutNode& node : window.nodes) {
//         ctx.opacity = window_opacity * node.opacity;
//         ctx.clip = node.clip;
//         if (auto painted = paint_widget_parts(system, name, node, ctx, model, assets.atlas, shaper); !painted) ...
//     }
//
// A node is hot when its node address ("{window}/{key}") is the hovered or the focused
// node, pressed when it is hot and the pressed node; it shows the focus ring when it is
// focused or being edited. Fills move towards their hover or pressed colour over the
// style's `transition` seconds; the progress, switch knobs and spinner phases are kept per
// node address in the UI system.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/layout/node.hpp"
#include "quillon_ui/system/paint/quads.hpp"
#include "quillon_ui/system/text_measure.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_render/atlas.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::system::paint {

using layout::node_address;

/// Whether the node is hot (hovered or focused), pressed, and shows the focus ring.
struct NodeInteraction {
    bool hot = false;
    bool pressed = false;
    bool focus_ring = false;
};

/// The interaction state of the node at `address`.
NodeInteraction node_interaction(const UiSystem& system, std::string_view address);

/// Paints one node. Only the numeric up-down, list and text input measure text while
/// painting; their measurement error is returned (what was pushed for the node stays).
quillon::Expected<void, std::string> paint_widget_parts(UiSystem& system, std::string_view window,
                                                        const layout::LayoutNode& node, PaintContext& ctx,
                                                        const model::UiModel& model,
                                                        const quillon_render::atlas::TextureAtlas& textures,
                                                        TextShaper& text);

/// The fill of a node this frame: its pressed or hover colour while pressed or hot, else
/// its background; with a `transition` a blend that moves by `frame_dt / transition` per
/// frame (at once when animations are off) and always a colour.
std::optional<Rgba> effective_background(UiSystem& system, std::string_view address, const ComputedStyle& style);

/// The colour of a markup run: its own, else for a link run the hover colour while its link
/// node is hot, the visited colour (or the link colour) once its target was followed in
/// `window`, else the link colour.
std::optional<Rgba> resolve_run_color(const layout::MarkupLayout& markup, std::optional<std::uint64_t> link,
                                      const std::optional<Rgba>& color, std::string_view address,
                                      std::string_view window, const UiSystem& system);

/// The node's phase in turns, then advanced by `rate × frame_dt`.
float advance_phase(UiSystem& system, std::string_view address, float rate);

}  // namespace quillon_ui::system::paint
