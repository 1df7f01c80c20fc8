#pragma once
// What every widget builder of the layout pass shares: the per-window `LayoutContext`, the
// tree of built nodes before the engine computes it (`LayoutTreeNode`), a builder's result
// (`DispatchResult`), and the conventions every builder follows:
//
//   - bound reads: a model path read as the kind the widget expects; an absent path or a
//     value of another kind is recorded once in the missing-binding set and the widget's
//     fallback is used;
//   - text preparation: a text source resolved, then upper-cased under the style's `caps`,
//     then measured without a width limit (widths taken into sizes are rounded up);
//   - part styles: `resolve_node_style` under the widget's style name with a state list;
//   - engine styles: `leaf_style` for childless widgets and `container_style` for boxes;
//   - child keys: "{}.{}" of the owner's key and the child's position.

#include "quillon_ui/def/node.hpp"
#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/computed_style.hpp"
#include "quillon_ui/system/frame_state.hpp"
#include "quillon_ui/system/layout/node.hpp"
#include "quillon_ui/system/text.hpp"
#include "quillon_ui/system/text_measure.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_layout/tree.hpp>
#include <quillon_render/atlas.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ui::system::layout {

/// Scroll offsets by scroll key (window name, "/" and container key).
using ScrollOffsets = std::map<std::string, float, std::less<>>;
/// Scroll containers of the last frame by scroll key.
using ScrollAreas = std::map<std::string, ScrollArea, std::less<>>;

class RetainedLayout;
struct UnitRecord;

/// Everything the builders of one window read, and the sets they add to. Built by the frame
/// per window and handed unchanged to every builder.
struct LayoutContext {
    /// The theme's breakpoints in effect, widest first.
    std::span<const std::string_view> active_breakpoints;
    std::string_view window_name;
    const model::UiModel& model;
    UiLocalizer& localizer;
    /// Measures texts; its glyphs go into the atlas of `textures`.
    TextShaper& text;
    /// Texture lookups by name and texture sizes.
    const quillon_render::atlas::TextureAtlas& textures;
    TextCache& text_cache;
    std::string_view default_font_family;
    /// The window theme's styles.
    const def::StyleMap& styles;
    /// Paths looked up and not found, and configuration warnings, each once.
    TextSet& missing_bindings;
    TextSet& diagnostics;
    /// The names of the loaded windows (for markup link checks).
    const TextSet& window_names;
    /// The viewport in UI units and the pixels per UI unit.
    float viewport_width = 0.0f;
    float viewport_height = 0.0f;
    float scale = 1.0f;
    const ScrollOffsets& scroll_offsets;
    const ScrollAreas& scroll_areas;
    /// Shares the styles resolved while laying the window out; `layout_pass` provides one
    /// for its own layout when none is given.
    StyleCache* style_cache = nullptr;
    /// The layout kept from the last frame, whose unchanged children of panels are taken
    /// over instead of being built again; none for a fresh layout, and below builders that
    /// build children from definitions of their own making (repeated items, table rows).
    RetainedLayout* retained = nullptr;
};

/// `context` without a retained layout, for builders whose children's definitions live
/// only while they build.
LayoutContext without_retained(const LayoutContext& context);

/// `context` with the missing bindings and diagnostics going into the sets given.
LayoutContext reporting_to(const LayoutContext& context, TextSet& missing, TextSet& diagnostics);

/// A size imposed by the caller; only a window's root receives one, with the window's
/// minimum and maximum extents.
struct SizeOverride {
    std::optional<float> width{};
    std::optional<float> height{};
    std::optional<float> min_width{};
    std::optional<float> min_height{};
    std::optional<float> max_width{};
    std::optional<float> max_height{};
};

/// A built node before the engine computes it: its key, label, tooltip, widget, the handle
/// of its engine node and its children in order; and what a kept layout knows of it.
struct LayoutTreeNode {
    std::string key{};
    std::optional<std::string> label{};
    std::optional<std::string> tooltip{};
    LayoutWidget widget{};
    quillon_layout::NodeId engine{};
    std::vector<LayoutTreeNode> children{};
    /// Set on a child of a panel built with a retained layout: what its build read and
    /// reported, so that the next layout can take the subtree over unchanged.
    std::shared_ptr<UnitRecord> unit{};
    /// Built by this layout, so its record is to be written (not one kept from before).
    bool fresh = true;
    /// Where the node's records stand in the last list read back, and how many there are
    /// (the node, its link nodes and its descendants'); its box then, unrounded and
    /// absolute.
    std::uint32_t record = UINT32_MAX;
    std::uint32_t records = 0;
    std::array<float, 4> unrounded{};
};

/// What a widget builder gives the tree builder: the engine style of the node, its widget,
/// its children (their engine nodes made), and its label when the builder decides it.
struct DispatchResult {
    quillon_layout::Style style{};
    LayoutWidget widget{};
    std::vector<LayoutTreeNode> children{};
    std::optional<std::string> label{};
};

/// A builder's result or its failure message.
using Built = quillon::Expected<DispatchResult, std::string>;

/// What every widget builder is given besides its definition record: the node's key, its
/// style and state (as the tree builder resolved them), the context, the engine tree the
/// builder inserts its parts into, and the size override (only a window's root has one).
struct NodeBuild {
    const std::string& key;
    const StyleRef& style;
    const std::optional<std::string>& state;
    const LayoutContext& context;
    quillon_layout::LayoutTree& engine;
    const SizeOverride& size;
};

// ---- reading the model ---------------------------------------------------------------------

/// The Number at `path`, or none (recorded as missing).
std::optional<double> read_number(const LayoutContext& context, std::string_view path);
/// The Bool at `path`, or none (recorded as missing).
std::optional<bool> read_bool(const LayoutContext& context, std::string_view path);
/// The Text at `path`, or none (recorded as missing).
const std::string* read_text(const LayoutContext& context, std::string_view path);
/// The List at `path`, or none (recorded as missing).
const std::vector<std::string>* read_list(const LayoutContext& context, std::string_view path);
/// The Text at `path`, or the empty text (recorded as missing).
std::string read_model_text(const LayoutContext& context, std::string_view path);

// ---- texts and styles ----------------------------------------------------------------------

/// The style of a part: `resolve_node_style` with the context's styles and breakpoints,
/// shared through the context's style cache.
StyleRef resolve_style(const LayoutContext& context, std::string_view widget_style,
                       std::optional<std::string_view> node_style, std::span<const std::string_view> states);

/// `base` as `change` makes it (a builder's adjustment of a style it stores), made once per
/// base and `tag` when the context has a style cache.
StyleRef derive_style(const LayoutContext& context, const StyleRef& base, std::string_view tag,
                      const std::function<void(ComputedStyle&)>& change);

/// `resolve_text` of `source` against the context (escaped for markup when `markup`).
std::string resolve(const LayoutContext& context, const def::TextSource& source, bool markup = false);

/// `source` resolved and upper-cased under `style.caps`.
std::string prepare_text(const LayoutContext& context, const def::TextSource& source, const ComputedStyle& style);

/// `text` measured with `style`'s text style, no width limit, start alignment.
quillon::Expected<SharedText, std::string> measure(const LayoutContext& context, const ComputedStyle& style,
                                                   std::string_view text, bool bold);

/// The texture of `name`, or none.
std::optional<TextureHandle> find_texture(const LayoutContext& context, std::string_view name);

/// `format` with the node key and a position: "{key}.{index}".
std::string child_key(std::string_view key, std::uint64_t index);

// ---- engine styles -------------------------------------------------------------------------

/// The engine alignment of a style's `align`: Start flex-start, Center centre, End
/// flex-end, Stretch stretch.
quillon_layout::Align engine_align(def::Align align);

/// A childless widget: height `h`; width `w`, or with `stretch` auto with minimum `w` and
/// stretched across its parent.
quillon_layout::Style leaf_style(bool stretch, float width, float height);

/// A box laying its children along `direction`: padding on all sides, the style's gaps,
/// stretched when the style says so, sized by `size` (the override, else the style's
/// `width` and `height`, else auto).
quillon_layout::Style container_style(const ComputedStyle& style, def::Direction direction, const SizeOverride& size);

/// An engine node of `style` with the engine nodes of `children`, or the engine's message.
quillon::Expected<quillon_layout::NodeId, std::string> insert_node(quillon_layout::LayoutTree& engine,
                                                                   const quillon_layout::Style& style,
                                                                   std::span<const LayoutTreeNode> children);

/// A part node without children: inserted as a leaf and returned ready.
LayoutTreeNode make_leaf(quillon_layout::LayoutTree& engine, std::string key, const quillon_layout::Style& style,
                         LayoutWidget widget, std::optional<std::string> label = std::nullopt);

/// Records `message` in the pass's diagnostics unless it is there already.
inline void warn(const LayoutContext& context, std::string message) {
    if (!context.diagnostics.contains(message)) context.diagnostics.insert(std::move(message));
}

}  // namespace quillon_ui::system::layout
