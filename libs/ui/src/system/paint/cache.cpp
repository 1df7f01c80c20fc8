/*
 * Replays the quads a node pushed in an earlier frame while nothing its painter reads has changed,
 * and otherwise runs the painter and keeps its output. A frame starts by comparing the environment
 * and dropping everything kept if it differs; each node is then painted or replayed, and the end
 * of the frame discards entries without the current frame's stamp. Whether an entry still holds is
 * decided from a snapshot of UI-system state, the node itself, the context and the recorded model
 * reads. The three calls must come in that order, because the stamp is the counter that the first
 * one advances.
 */
#include "system/paint/cache.hpp"

#include <charconv>

namespace quillon_ui::system::paint {

namespace {

bool holds_address(const std::optional<std::string>& text, std::string_view value) { return text && *text == value; }

// An animation value of the node: absent until its painter first runs, which starts it at 0.
std::optional<float> kept_value(const std::map<std::string, float, std::less<>>& values, std::string_view address) {
    if (values.empty()) return std::nullopt;
    // Looks up without inserting, unlike the painters' own access, so taking a snapshot creates no
    // value and an absent one can still be told from 0.
    const auto found = values.find(address);
    return found == values.end() ? std::nullopt : std::optional(found->second);
}

// The hot and visited bits of the links of a markup text (resolve_run_color's reads).
void paint_link_states(const UiSystem& system, std::string_view window, std::string_view address,
                       const layout::MarkupLayout& markup, NodePaintState& state) {
    if (markup.links.empty()) return;
    // Two bits per link fill the 64-bit mask at 32 links: index 31 takes bits 62 and 63. One more
    // would shift past the width of the type, so the text is flagged instead and `paint` neither
    // reuses nor keeps it.
    if (markup.links.size() > 32) {
        state.many_links = true;
        return;
    }
    const auto visited = system.visited_links.find(window);
    std::string key;
    for (std::size_t i = 0; i < markup.links.size(); ++i) {
        const layout::MarkupLinkArea& area = markup.links[i];
        // The key must be spelled as in `resolve_run_color`, address then ".link" and the index;
        // otherwise a hovered link would change colour without changing this state. The 24
        // characters hold any 64-bit decimal.
        key.assign(address);
        key.append(".link");
        char digits[24];
        key.append(digits, std::to_chars(digits, digits + sizeof digits, area.link_index).ptr);
        const bool hot = holds_address(system.hovered_node, key) || holds_address(system.focused_node, key);
        const bool seen = visited != system.visited_links.end() && visited->second.contains(area.target);
        // The bits go by position in the list, not by `link_index`: the link at i = 3, both hot
        // and visited, sets bits 6 and 7.
        state.links |= (std::uint64_t{hot} | std::uint64_t{seen} << 1) << (2 * i);
    }
}

}  // namespace

// Whatever a painter reads of the UI system has to be captured here or be covered elsewhere in the
// cache's comparison. A read left out would let old quads be replayed after that value changed.
NodePaintState node_paint_state(const UiSystem& system, std::string_view window, std::string_view address,
                                const layout::LayoutNode& node) {
    NodePaintState state;
    const NodeInteraction interaction = node_interaction(system, address);
    state.hot = interaction.hot;
    state.pressed = interaction.pressed;
    state.focus_ring = interaction.focus_ring;
    state.dragged = holds_address(system.drag_target, address);
    state.overlay_open = system.overlay && system.overlay->key == address;
    if (system.repeat_state && system.repeat_state->key == address) state.repeat_plus = system.repeat_state->plus;
    if (system.numeric_button_hover && system.numeric_button_hover->key == address) {
        state.hover_plus = system.numeric_button_hover->plus;
    }
    if (system.text_edit && system.text_edit->key == address) {
        // Both the text and the caret are taken, since moving the caret alone must also cause a
        // new painting.
        state.edit_text = system.text_edit->text;
        state.caret = system.text_edit->caret;
    }
    using K = LaidOutKind;
    switch (node.widget.kind()) {
        case K::List:
            if (const auto found = system.list_scroll.find(address); found != system.list_scroll.end()) {
                state.list_scroll = found->second;
            }
            break;
        case K::Stick:
            if (const auto found = system.stick_states.find(address); found != system.stick_states.end()) {
                const StickState& stick = found->second;
                state.stick = std::array{stick.centre[0], stick.centre[1], stick.offset[0], stick.offset[1]};
            }
            break;
        case K::Label:
            // Plain measured text has no links, so only markup content needs the link bits.
            if (const auto* markup =
                    std::get_if<layout::MarkupLayout>(&node.widget.as<layout::LayoutWidget::Text>()->content)) {
                paint_link_states(system, window, address, *markup, state);
            }
            break;
        default: break;
    }
    // Absent values read as 0 because the painter inserts them at 0, so a first painting that
    // leaves the value at 0 counts as resting.
    state.transition = kept_value(system.transition_progress, address).value_or(0.0f);
    state.toggle = kept_value(system.toggle_progress, address).value_or(0.0f);
    state.phase = kept_value(system.anim_phases, address).value_or(0.0f);
    return state;
}

void NodePaintCache::begin_frame(const PaintEnvironment& environment) {
    // A null pointer is compared as an empty table, so going from one to the other does not drop
    // the cache.
    static const GradientTextures no_gradients;
    const GradientTextures& gradients = environment.gradients ? *environment.gradients : no_gradients;
    const bool same = environment_ && environment_->view == environment.view &&
                      environment_->white == environment.white && environment_->gradients == gradients &&
                      environment_->text_generation == environment.text_generation &&
                      environment_->atlas_identity == environment.atlas_identity &&
                      environment_->atlas_revision == environment.atlas_revision &&
                      environment_->default_font_family == environment.default_font_family &&
                      environment_->animations_off == environment.animations_off;
    if (!same) {
        entries_.clear();
        // The gradient table and font name are copied because the caller's environment only points
        // at them; a kept reference could change or end before the next comparison.
        environment_ = KeptEnvironment{.view = environment.view,
                                       .white = environment.white,
                                       .gradients = gradients,
                                       .text_generation = environment.text_generation,
                                       .atlas_identity = environment.atlas_identity,
                                       .atlas_revision = environment.atlas_revision,
                                       .default_font_family = std::string(environment.default_font_family),
                                       .animations_off = environment.animations_off};
    }
    // Advancing the counter makes each kept entry stale until `paint` stamps it again.
    ++frame_;
    counts_ = {};
}

quillon::Expected<void, std::string> NodePaintCache::paint(UiSystem& system, std::string_view window,
                                                           const layout::LayoutNode& node, PaintContext& ctx,
                                                           const model::UiModel& model,
                                                           const quillon_render::atlas::TextureAtlas& textures,
                                                           TextShaper& text) {
    // Window, slash and key must give the same address as `node_address`, by which the painters
    // store their animation values. The member buffer is reused to save an allocation per node.
    address_.assign(window);
    address_.push_back('/');
    address_.append(node.key);
    const NodePaintState state = node_paint_state(system, window, address_, node);
    auto found = entries_.find(std::string_view(address_));
    if (found != entries_.end()) {
        Entry& entry = found->second;
        // The cheap comparisons come first, the whole node and the model reads last. For a timed
        // entry kept at a `frame_dt` of 0.016, a frame of 0.010 may reuse it while one of 0.033
        // paints anew.
        if (!state.many_links && entry.layer == ctx.layer && entry.opacity == ctx.opacity && entry.clip == ctx.clip &&
            (!entry.timed || system.frame_dt <= entry.frame_dt) && entry.state == state && entry.node == node &&
            entry.reads.unchanged(model)) {
            ctx.sprites.insert(ctx.sprites.end(), entry.quads.begin(), entry.quads.end());
            entry.frame = frame_;
            ++counts_.reused;
            return {};
        }
    }

    // The quads from this index on are the node's own, which relies on painters only appending to
    // `ctx.sprites`.
    const std::size_t first = ctx.sprites.size();
    const std::size_t diagnostics = system.ui_diagnostics.size();
    // Has to exist before the painter runs, so that `take()` below can hand over the model paths
    // read in between.
    model::ModelReads reads(model);
    auto painted = paint_widget_parts(system, window, node, ctx, model, textures, text);
    ++counts_.painted;
    // On an error nothing is kept. An older entry is left with its earlier stamp, so `end_frame`
    // removes it.
    if (!painted) return painted;

    // Read again after painting and compared with the snapshot from before it: a transition that
    // went from 0.3 to 0.4 is still moving, and its quads would be out of date in the next frame.
    const std::optional<float> transition = kept_value(system.transition_progress, address_);
    const std::optional<float> toggle = kept_value(system.toggle_progress, address_);
    const std::optional<float> phase = kept_value(system.anim_phases, address_);
    const bool resting = transition.value_or(0.0f) == state.transition && toggle.value_or(0.0f) == state.toggle &&
                         phase.value_or(0.0f) == state.phase;
    if (!resting || state.many_links || system.ui_diagnostics.size() != diagnostics) {
        if (found != entries_.end()) entries_.erase(found);
        return {};
    }
    if (found == entries_.end()) found = entries_.emplace(address_, Entry{}).first;
    Entry& entry = found->second;
    entry.node = node;
    entry.layer = ctx.layer;
    entry.opacity = ctx.opacity;
    entry.clip = ctx.clip;
    entry.state = state;
    entry.reads = reads.take();
    // Presence counts here, not the value. A phase painted in a frame of length 0 looks at rest,
    // yet a longer frame would move it, so the entry has to remember the frame length.
    entry.timed = transition || toggle || phase;
    entry.frame_dt = system.frame_dt;
    entry.quads.assign(ctx.sprites.begin() + static_cast<std::ptrdiff_t>(first), ctx.sprites.end());
    entry.frame = frame_;
    return {};
}

void NodePaintCache::end_frame() {
    std::erase_if(entries_, [&](const auto& entry) { return entry.second.frame != frame_; });
}

}  // namespace quillon_ui::system::paint
