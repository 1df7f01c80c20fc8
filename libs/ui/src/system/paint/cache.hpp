#pragma once
// Node quads kept from one frame to the next. Painting a node reads the node, its context
// (layer, opacity, clip), the frame's view, white texture, gradient textures, fonts and
// textures, its interaction state and the per-node values of the UI system, and the model
// paths its painter reads; while none of these has changed, the quads it pushed the last
// time are pushed again instead of being painted anew.
//
//     cache.begin_frame(environment);
//     for (const LayoutNode& node : window.nodes) cache.paint(system, name, node, ctx, model, atlas, shaper);
//     cache.end_frame();
//
// A node whose painting moved one of its animation values (a fill transition on its way,
// a switch knob sliding, a spinner's phase) is painted anew every frame until the value
// rests. One whose painting added a diagnostic is not kept either.

#include "quillon_base/string_hash.hpp"
#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/layout/node.hpp"
#include "quillon_ui/system/paint/node.hpp"
#include "quillon_ui/system/paint/quads.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_render/atlas.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon_ui::system::paint {

/// What the quads of every node of a frame depend on besides the node itself. The
/// gradient textures and the font family are read where they are, not copied.
struct PaintEnvironment {
    UiView view{};
    TextureHandle white{};
    const GradientTextures* gradients = nullptr;
    /// The text service's generation, the atlas's identity and revision: the measured
    /// texts, glyphs and texture sizes that painting reads.
    std::uint64_t text_generation = 0;
    std::uint64_t atlas_identity = 0;
    std::uint64_t atlas_revision = 0;
    std::string_view default_font_family{};
    bool animations_off = false;
};

/// What painting one node reads of the UI system, besides the frame's time: its
/// interaction state, the field state of the widget painters and its animation values.
struct NodePaintState {
    bool hot = false;
    bool pressed = false;
    bool focus_ring = false;
    /// A slider being dragged; a select, date or colour field with its overlay open.
    bool dragged = false;
    bool overlay_open = false;
    /// The held and the hovered button of a numeric field (true: plus).
    std::optional<bool> repeat_plus{};
    std::optional<bool> hover_plus{};
    /// The text and caret of the field being edited.
    std::optional<std::string> edit_text{};
    std::uint64_t caret = 0;
    /// A list's first shown row as scrolled; a stick's centre and knob offset.
    std::optional<std::uint64_t> list_scroll{};
    std::optional<std::array<float, 4>> stick{};
    /// Two bits per link of a markup text: hot, visited. Links past 32 are not told
    /// apart, and such a text is painted anew every frame (`many_links`).
    std::uint64_t links = 0;
    bool many_links = false;
    /// The node's fill transition, switch knob and phase values; a value not yet made
    /// reads as 0, the value its painter starts it at.
    float transition = 0.0f;
    float toggle = 0.0f;
    float phase = 0.0f;
    friend bool operator==(const NodePaintState&, const NodePaintState&) = default;
};

/// The state painting `node` at `address` in `window` reads of `system`.
NodePaintState node_paint_state(const UiSystem& system, std::string_view window, std::string_view address,
                                const layout::LayoutNode& node);

/// The last quads of each node and what they were painted from.
class NodePaintCache {
public:
    /// How many nodes the frame painted anew and how many it took from the cache.
    struct Counts {
        std::size_t painted = 0;
        std::size_t reused = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    /// Starts a frame: everything kept is forgotten when `environment` differs from the
    /// last frame's (the gradient textures and font family compared by value); the counts
    /// start at 0.
    void begin_frame(const PaintEnvironment& environment);
    /// Pushes the node's quads into `ctx`: the kept ones when nothing they were painted
    /// from has changed, else those `paint_widget_parts` pushes (kept unless painting moved
    /// an animation value or added a diagnostic). Returns the painter's error.
    quillon::Expected<void, std::string> paint(UiSystem& system, std::string_view window,
                                               const layout::LayoutNode& node, PaintContext& ctx,
                                               const model::UiModel& model,
                                               const quillon_render::atlas::TextureAtlas& textures, TextShaper& text);
    /// Ends a frame: the nodes it did not paint are forgotten.
    void end_frame();

    const Counts& counts() const { return counts_; }
    /// The number of nodes kept.
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

private:
    struct Entry {
        layout::LayoutNode node{};
        std::int32_t layer = 0;
        float opacity = 1.0f;
        std::optional<Rect> clip{};
        NodePaintState state{};
        model::ModelReadSet reads{};
        /// Set when the node has animation values: its quads stand only for frames no
        /// longer than the one that found those values resting (a shorter step moves a
        /// value no further than a longer one).
        bool timed = false;
        float frame_dt = 0.0f;
        std::vector<SpriteDraw> quads{};
        std::uint64_t frame = 0;
    };

    std::unordered_map<std::string, Entry, quillon::StringHash, std::equal_to<>> entries_{};
    /// The last frame's environment, its gradient textures and font family copied.
    struct KeptEnvironment {
        UiView view{};
        TextureHandle white{};
        GradientTextures gradients{};
        std::uint64_t text_generation = 0;
        std::uint64_t atlas_identity = 0;
        std::uint64_t atlas_revision = 0;
        std::string default_font_family{};
        bool animations_off = false;
    };
    std::optional<KeptEnvironment> environment_{};
    std::string address_{};
    std::uint64_t frame_ = 0;
    Counts counts_{};
};

}  // namespace quillon_ui::system::paint
