/*
 * Keeps one layout per window name and decides how much of it a new request can use again. If the
 * inputs and the model values read last time are unchanged, the finished layout is returned.
 * Otherwise the styles, and where possible the retained records, feed a new pass whose result
 * replaces the entry. The missing bindings and diagnostics of a pass are stored with it, so a
 * repeated layout reports the same as a fresh one.
 */
#include "quillon_ui/system/layout/cache.hpp"

#include "retained.hpp"

namespace quillon_ui::system::layout {

namespace {

// The entries of `map` whose keys begin with `prefix`, as (key, value) pairs.
template <typename Map, typename F>
std::vector<std::pair<std::string, float>> entries_under(const Map& map, std::string_view prefix, F value) {
    std::vector<std::pair<std::string, float>> out;
    // The map is ordered, so the keys with the prefix lie side by side and the first one without
    // it ends the search. A value function that returns none leaves its entry out.
    for (auto it = map.lower_bound(prefix); it != map.end() && std::string_view(it->first).starts_with(prefix); ++it) {
        if (auto v = value(it->second)) out.emplace_back(it->first, *v);
    }
    return out;
}

void merge(TextSet& target, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) record_missing_binding(target, text);
}

}  // namespace

LayoutInputs layout_inputs(const def::UiWindowDef& window, const WindowGeometry& geometry, const LayoutContext& context,
                           std::array<float, 2> origin, std::uint64_t definitions_revision) {
    LayoutInputs inputs;
    // Window and styles are held by address, not by content, so a definition edited in place has
    // to show in definitions_revision.
    inputs.window = &window;
    inputs.styles = &context.styles;
    inputs.definitions_revision = definitions_revision;
    inputs.geometry = geometry;
    inputs.origin = origin;
    inputs.viewport_width = context.viewport_width;
    inputs.viewport_height = context.viewport_height;
    inputs.scale = context.scale;
    inputs.breakpoints.assign(context.active_breakpoints.begin(), context.active_breakpoints.end());
    inputs.localizer_identity = context.localizer.identity();
    inputs.localizer_revision = context.localizer.revision();
    inputs.text_generation = context.text.generation();
    inputs.atlas_identity = context.textures.identity();
    inputs.atlas_revision = context.textures.revision();
    std::string prefix(context.window_name);
    // The slash keeps window "bag" from picking up the entries of "bag2".
    prefix.push_back('/');
    inputs.offsets = entries_under(context.scroll_offsets, prefix, [](float offset) { return std::optional(offset); });
    // Of a scroll area only the row extent of virtual rows counts as an input; a change in its
    // other values does not by itself cause a new layout.
    inputs.row_extents = entries_under(context.scroll_areas, prefix, [](const ScrollArea& area) {
        return area.virtual_rows ? std::optional(area.virtual_rows->row_extent) : std::nullopt;
    });
    return inputs;
}

namespace {

// Whether a layout kept for `kept` can be built on for `now`: only model values, the
// geometry or the origin differ.
bool builds_alike(const LayoutInputs& kept, const LayoutInputs& now) {
    LayoutInputs moved = kept;
    moved.geometry = now.geometry;
    moved.origin = now.origin;
    return moved == now;
}

}  // namespace

quillon::Expected<std::shared_ptr<const WindowLayout>, std::string> WindowLayoutCache::layout(
    const def::UiWindowDef& window, const WindowGeometry& geometry, const LayoutContext& context,
    std::array<float, 2> origin, std::uint64_t definitions_revision) {
    LayoutInputs inputs = layout_inputs(window, geometry, context, origin, definitions_revision);
    const auto found = entries_.find(context.window_name);
    // The reads are tested last, after the inputs, and cover the model values the earlier pass
    // used. A change elsewhere in the model therefore keeps the layout.
    if (found != entries_.end() && found->second.inputs == inputs && found->second.reads.unchanged(context.model)) {
        merge(context.missing_bindings, found->second.missing);
        merge(context.diagnostics, found->second.diagnostics);
        return found->second.layout;
    }

    std::shared_ptr<StyleCache> styles;
    std::shared_ptr<RetainedLayout> kept;
    // A weaker test than the one above: computed styles survive a new viewport, scale or scroll
    // offset as long as window, style set and revision are the same. The retained records need
    // nearly all inputs to be equal.
    if (found != entries_.end() && found->second.inputs.window == inputs.window &&
        found->second.inputs.styles == inputs.styles &&
        found->second.inputs.definitions_revision == inputs.definitions_revision) {
        styles = found->second.styles;
        if (builds_alike(found->second.inputs, inputs)) kept = found->second.kept;
    }
    if (!styles) styles = std::make_shared<StyleCache>();
    if (!kept) kept = std::make_shared<RetainedLayout>();
    // The kept records are changed in place when only the kept layout holds them.
    if (found != entries_.end()) found->second.layout.reset();

    // Lay out with sets of its own, so that what this window reports can be reported again.
    TextSet missing;
    TextSet diagnostics;
    LayoutContext local = reporting_to(context, missing, diagnostics);
    local.style_cache = styles.get();
    local.retained = kept.get();
    // Has to be created before the pass and taken after it, so that the entry lists what this pass
    // read.
    model::ModelReads reads(context.model);
    auto laid = layout_pass_kept(window, geometry, local, origin, *kept);
    Entry entry{std::move(inputs),
                reads.take(),
                nullptr,
                {missing.begin(), missing.end()},
                {diagnostics.begin(), diagnostics.end()},
                std::move(styles),
                nullptr};
    // Merged before the result is tested, so a failed pass still reports its missing bindings and
    // diagnostics.
    merge(context.missing_bindings, entry.missing);
    merge(context.diagnostics, entry.diagnostics);
    if (!laid) {
        // The old layout was released before the pass, so the entry has nothing left to return and
        // the next call starts anew.
        if (found != entries_.end()) entries_.erase(found);
        return quillon::unexpected(std::move(laid).error());
    }
    entry.layout = kept->layout();
    entry.kept = std::move(kept);
    // Copied out before the entry is moved into the map.
    std::shared_ptr<const WindowLayout> shared = entry.layout;
    if (found != entries_.end()) {
        found->second = std::move(entry);
    } else {
        entries_.emplace(std::string(context.window_name), std::move(entry));
    }
    return shared;
}

// An unknown name is ignored. A layout already handed out lives on through its shared pointer.
void WindowLayoutCache::forget(std::string_view name) {
    if (const auto found = entries_.find(name); found != entries_.end()) entries_.erase(found);
}

}  // namespace quillon_ui::system::layout
