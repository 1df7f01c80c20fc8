/*
 * Holds the helpers that the layout functions share: reading bound model values, resolving styles
 * and texts, and making engine styles and nodes. They work on a LayoutContext passed in from
 * outside, which carries the model, the caches and the sets for reports. A failed model read is
 * recorded in the context's missing bindings and comes back as none, null or an empty text, so a
 * bad binding does not stop the layout. Engine errors are returned to the caller instead.
 */
#include "quillon_ui/system/layout/context.hpp"

#include <fmt/format.h>

namespace quillon_ui::system::layout {

using model::UiValue;
namespace engine = quillon_layout;

namespace {

// An absent path and a value of another kind are treated alike: both give null and are recorded. A
// Text at a path read as a number is thus reported as missing. The pointer refers to the model's
// value, so it must not be used after that value changes.
template <typename V>
const V* read_as(const LayoutContext& context, std::string_view path) {
    const UiValue* value = model::model_get(context.model, path);
    const V* typed = value ? value->as<V>() : nullptr;
    if (typed == nullptr) record_missing_binding(context.missing_bindings, path);
    return typed;
}

}  // namespace

std::optional<double> read_number(const LayoutContext& context, std::string_view path) {
    const auto* number = read_as<UiValue::Number>(context, path);
    if (number == nullptr) return std::nullopt;
    return number->value;
}

std::optional<bool> read_bool(const LayoutContext& context, std::string_view path) {
    const auto* flag = read_as<UiValue::Bool>(context, path);
    if (flag == nullptr) return std::nullopt;
    return flag->value;
}

// Returns a pointer so that a caller can tell a missing text from an empty one; read_model_text
// below gives up that difference.
const std::string* read_text(const LayoutContext& context, std::string_view path) {
    const auto* text = read_as<UiValue::Text>(context, path);
    return text ? &text->text : nullptr;
}

const std::vector<std::string>* read_list(const LayoutContext& context, std::string_view path) {
    const auto* list = read_as<UiValue::List>(context, path);
    return list ? &list->items : nullptr;
}

std::string read_model_text(const LayoutContext& context, std::string_view path) {
    const std::string* text = read_text(context, path);
    return text ? *text : std::string();
}

// Both branches resolve from the same arguments, so the cache affects the cost and the sharing of
// the result. StyleRef points to a constant style because several nodes may hold the same one.
StyleRef resolve_style(const LayoutContext& context, std::string_view widget_style,
                       std::optional<std::string_view> node_style, std::span<const std::string_view> states) {
    if (context.style_cache) {
        return context.style_cache->resolve(context.styles, widget_style, node_style, states,
                                            context.active_breakpoints);
    }
    return std::make_shared<const ComputedStyle>(
        resolve_node_style(context.styles, widget_style, node_style, states, context.active_breakpoints));
}

// The base may be shared with other nodes, so the change is applied to a copy. The tag goes to the
// cache alone, which cannot compare two functions; different changes to one base therefore need
// different tags.
StyleRef derive_style(const LayoutContext& context, const StyleRef& base, std::string_view tag,
                      const std::function<void(ComputedStyle&)>& change) {
    if (context.style_cache) return context.style_cache->derived(base, tag, change);
    auto copy = std::make_shared<ComputedStyle>(*base);
    change(*copy);
    return copy;
}

std::string resolve(const LayoutContext& context, const def::TextSource& source, bool markup) {
    TextContext text{context.model, context.localizer, context.missing_bindings};
    return resolve_text(source, text, markup);
}

// Caps are applied after resolving, so they affect the bound and translated parts of the text too.
std::string prepare_text(const LayoutContext& context, const def::TextSource& source, const ComputedStyle& style) {
    return apply_caps(resolve(context, source), style.caps);
}

// Building the text style can add to the context's diagnostics, so measuring may report a problem
// even when it succeeds.
quillon::Expected<SharedText, std::string> measure(const LayoutContext& context, const ComputedStyle& style,
                                                   std::string_view text, bool bold) {
    const TextStyle text_style = make_text_style(style, context.default_font_family, context.text, context.diagnostics);
    return measure_text(context.text, context.text_cache, text_style, text, std::nullopt, context.scale, 0, bold,
                        false);
}

std::optional<TextureHandle> find_texture(const LayoutContext& context, std::string_view name) {
    // An empty name means that no texture is wanted, so the texture source is not asked for it.
    if (name.empty()) return std::nullopt;
    return context.textures.texture_handle(name);
}

// Key "root" and index 2 give "root.2". The index must be the child's place in the definition, not
// among the visible ones, or keys would shift when a sibling is hidden.
std::string child_key(std::string_view key, std::uint64_t index) { return fmt::format("{}.{}", key, index); }

engine::Align engine_align(def::Align align) {
    switch (align) {
        case def::Align::Start: return engine::Align::FlexStart;
        case def::Align::Center: return engine::Align::Center;
        case def::Align::End: return engine::Align::FlexEnd;
        case def::Align::Stretch: return engine::Align::Stretch;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn about a new one.
    return engine::Align::Auto;
}

engine::Style leaf_style(bool stretch, float width, float height) {
    engine::Style style;
    style.size.height = engine::Dimension::length(height);
    // A stretched leaf takes its width as a minimum, since a fixed width would keep the engine
    // from widening it. The height is fixed in both cases.
    if (stretch) {
        style.min_size.width = engine::Dimension::length(width);
        style.align_self = engine::Align::Stretch;
    } else {
        style.size.width = engine::Dimension::length(width);
    }
    return style;
}

engine::Style container_style(const ComputedStyle& style, def::Direction direction, const SizeOverride& size) {
    engine::Style out;
    out.flex_direction =
        direction == def::Direction::Column ? engine::FlexDirection::Column : engine::FlexDirection::Row;
    out.padding = engine::Edges::all(style.padding);
    out.gap = {style.gap_x, style.gap_y};
    if (style.stretch) out.align_self = engine::Align::Stretch;
    // The override wins for each side on its own: an override of width 300 with style width 200
    // and height 40 gives 300 by 40. A side set in neither place is left to the engine.
    const std::optional<float> width = size.width ? size.width : style.width;
    const std::optional<float> height = size.height ? size.height : style.height;
    if (width) out.size.width = engine::Dimension::length(*width);
    if (height) out.size.height = engine::Dimension::length(*height);
    return out;
}

quillon::Expected<engine::NodeId, std::string> insert_node(engine::LayoutTree& tree, const engine::Style& style,
                                                           std::span<const LayoutTreeNode> children) {
    if (children.empty()) return tree.new_leaf(style);
    // Kept between calls to save allocations, and therefore cleared first, or the ids of the
    // previous node would become children of this one.
    thread_local std::vector<engine::NodeId> ids;
    ids.clear();
    for (const LayoutTreeNode& child : children) ids.push_back(child.engine);
    auto node = tree.new_node(style, ids);
    if (!node) return quillon::unexpected(node.error().message());
    return *node;
}

// The engine node is made at once and has no children, so the caller needs no insert_node for it.
LayoutTreeNode make_leaf(engine::LayoutTree& tree, std::string key, const engine::Style& style, LayoutWidget widget,
                         std::optional<std::string> label) {
    LayoutTreeNode node;
    node.key = std::move(key);
    node.label = std::move(label);
    node.widget = std::move(widget);
    node.engine = tree.new_leaf(style);
    return node;
}

// For building nodes outside the retained records; the rest of the context, including the report
// sets, stays shared with the original.
LayoutContext without_retained(const LayoutContext& context) {
    LayoutContext out = context;
    out.retained = nullptr;
    return out;
}

LayoutContext reporting_to(const LayoutContext& context, TextSet& missing, TextSet& diagnostics) {
    // The two sets are references, which a copied context could not point elsewhere, so a new
    // context is written out field by field. A field added to LayoutContext must be added here
    // too, or it falls back to its default. The sets passed in must outlive the result.
    return LayoutContext{
        .active_breakpoints = context.active_breakpoints,
        .window_name = context.window_name,
        .model = context.model,
        .localizer = context.localizer,
        .text = context.text,
        .textures = context.textures,
        .text_cache = context.text_cache,
        .default_font_family = context.default_font_family,
        .styles = context.styles,
        .missing_bindings = missing,
        .diagnostics = diagnostics,
        .window_names = context.window_names,
        .viewport_width = context.viewport_width,
        .viewport_height = context.viewport_height,
        .scale = context.scale,
        .scroll_offsets = context.scroll_offsets,
        .scroll_areas = context.scroll_areas,
        .style_cache = context.style_cache,
        .retained = context.retained,
    };
}

}  // namespace quillon_ui::system::layout
