/*
 * Turns 3D-positioned text labels into 2D glyph sprites appended to the target's sprite list.
 * layout_labels3d orders the labels, prepares the cache, then projects each anchor point to pixels
 * and maps it through the 2D camera. Text layouts come from the cache when text, family, size and
 * maximum width match, and are otherwise created and stored. The cache carries state between
 * calls, so it is checked against the text system's eviction count before any lookup.
 */
#include "quillon_render/label_layout.hpp"

#include "vec3_ops.hpp"

#include <quillon_base/hash_mix.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

namespace quillon_render::label3d {

namespace {

using quillon_render::mesh3d::detail::EPSILON;

bool finite3(const mesh3d::Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

std::uint64_t layout_key_hash(const Label3d& label) {
    std::uint64_t h = std::hash<std::string_view>{}(label.text);
    h = quillon::hash_combine(h, std::hash<std::string_view>{}(label.family));
    h = quillon::hash_combine(h, std::bit_cast<std::uint32_t>(label.size));
    // Bit 32 marks a width as present, so an absent width (0) hashes differently from a width of
    // 0.0f (1 << 32).
    h = quillon::hash_combine(h,
                              label.max_width ? (1ull << 32) | std::bit_cast<std::uint32_t>(*label.max_width) : 0ull);
    return h;
}

bool same_bits(const std::optional<float>& a, const std::optional<float>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::bit_cast<std::uint32_t>(*a) == std::bit_cast<std::uint32_t>(*b);
}

bool matches(const CachedLabelLayout& cached, const Label3d& label) {
    return cached.text == label.text && cached.family == label.family &&
           std::bit_cast<std::uint32_t>(cached.size) == std::bit_cast<std::uint32_t>(label.size) &&
           same_bits(cached.max_width, label.max_width);
}

// Stable sort by priority without a temporary buffer of labels: the order is sorted as
// (priority, index) pairs, then applied in place by following its cycles.
void sort_by_priority(std::vector<Label3d>& labels, std::vector<std::uint32_t>& order) {
    order.resize(labels.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // The index tie-break is what makes std::sort stable here: labels with equal priority keep
    // their incoming order.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return labels[a].priority != labels[b].priority ? labels[a].priority < labels[b].priority : a < b;
    });
    // order[i] is the label that belongs at i.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        std::size_t at = start;
        Label3d held = std::move(labels[start]);
        // Each cycle moves one label out and pulls the others into place. Priorities {2, 0, 1}
        // give order {1, 2, 0}: slot 0 takes label 1, slot 1 takes label 2, and the held label
        // lands in slot 2. Writing each index back as its own position marks it done, so the outer
        // loop skips it.
        while (order[at] != start) {
            const std::size_t from = order[at];
            labels[at] = std::move(labels[from]);
            order[at] = static_cast<std::uint32_t>(at);
            at = from;
        }
        labels[at] = std::move(held);
        order[at] = static_cast<std::uint32_t>(at);
    }
}

const text::TextLayout* cached_layout(const LabelCache3d& cache, std::uint64_t hash, const Label3d& label) {
    const auto found = cache.entries.find(hash);
    if (found == cache.entries.end()) return nullptr;
    // Different keys can share a hash, so each candidate in the bucket is compared in full.
    for (const CachedLabelLayout& cached : found->second) {
        if (matches(cached, label)) return &cached.layout;
    }
    return nullptr;
}

}  // namespace

// Reorders the caller's vector by ascending priority and returns how many labels passed the
// projection and fade tests.
quillon::Expected<std::size_t, RenderError> layout_labels3d(std::vector<Label3d>& labels, LabelCache3d& cache,
                                                            const mesh3d::Camera3d& camera, std::uint32_t width,
                                                            std::uint32_t height, const LabelTarget& target) {
    if (labels.size() >= 2) sort_by_priority(labels, cache.order);

    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const batch::Camera2d& camera2d = target.camera2d;
    // Bounds start inverted and grow over all four mapped screen corners, which also covers a
    // rotated view. NaN coordinates are ignored; if every corner is NaN on an axis, the bounds
    // stay inverted.
    float min_x = 3.4028235e38f, min_y = 3.4028235e38f, max_x = -3.4028235e38f, max_y = -3.4028235e38f;
    for (const auto& [sx, sy] : {std::pair{0.0f, 0.0f}, {w, 0.0f}, {0.0f, h}, {w, h}}) {
        const auto [x, y] = camera2d.map_screen_to_world(sx, sy, w, h);
        if (!std::isnan(x)) min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        if (!std::isnan(y)) min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }

    // A changed eviction count drops every stored layout, since their glyphs refer to textures.
    // Otherwise the cap is tested once per call, so a single call may exceed it until the next one
    // clears the cache.
    if (cache.stamp != target.text.evictions()) {
        cache.entries.clear();
        cache.stamp = target.text.evictions();
    } else {
        std::size_t held = 0;
        for (const auto& [hash, list] : cache.entries) held += list.size();
        if (held > MAX_CACHED_LABEL_LAYOUTS) cache.entries.clear();
    }

    // Stays empty for a zero-sized viewport or a failed projection; every label is then skipped
    // and the result is 0, not an error.
    std::optional<mesh3d::Mat4> view_projection;
    if (width != 0 && height != 0) {
        if (auto vp = mesh3d::camera3d_view_projection(camera, width, height)) view_projection = *vp;
    }

    std::size_t placed = 0;
    for (const Label3d& label : labels) {
        if (!finite3(label.position) || !view_projection) continue;
        const mesh3d::Mat4& m = *view_projection;
        const auto [px, py, pz] = label.position;
        const float clip[4] = {m[0] * px + m[4] * py + m[8] * pz + m[12], m[1] * px + m[5] * py + m[9] * pz + m[13],
                               m[2] * px + m[6] * py + m[10] * pz + m[14], m[3] * px + m[7] * py + m[11] * pz + m[15]};
        // Rejecting w at or below EPSILON drops points at or behind the eye plane, where the
        // divide below would blow up or mirror them.
        if (!std::isfinite(clip[0]) || !std::isfinite(clip[1]) || !std::isfinite(clip[2]) || !std::isfinite(clip[3]) ||
            clip[3] <= EPSILON) {
            continue;
        }
        float alpha = label.color[3];
        if (label.fade) {
            const auto [start, end] = *label.fade;
            const float dx = camera.eye[0] - px, dy = camera.eye[1] - py, dz = camera.eye[2] - pz;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // With start 10 and end 20, a distance of 15 gives 0.5; 10 or nearer gives 1, 20 or
            // farther gives 0. The EPSILON floor prevents division by zero when both ends
            // coincide.
            const float f = std::clamp((end - d) / std::max(end - start, EPSILON), 0.0f, 1.0f);
            alpha = alpha * f;
            if (!(alpha > 0.0f)) continue;
        }
        // Maps -1..1 to pixels with y flipped: at 800x600, (0.5, 0.5) becomes (600, 150).
        const float sx = (clip[0] / clip[3] + 1.0f) * 0.5f * w;
        const float sy = (1.0f - clip[1] / clip[3]) * 0.5f * h;

        const std::uint64_t hash = layout_key_hash(label);
        const text::TextLayout* layout = cached_layout(cache, hash, label);
        if (!layout) {
            auto laid = text::layout_text(target.text, target.atlas,
                                          {.width = label.max_width,
                                           .text = label.text,
                                           .family = label.family,
                                           .size = label.size,
                                           .line_height = std::ceil(label.size * 1.25f),
                                           .raster_scale = 1.0f,
                                           .letter_spacing = 0.0f});
            // Stops at the first layout failure; sprites already appended for earlier labels
            // remain.
            if (!laid) return quillon::unexpected(std::move(laid).error());
            auto& list = cache.entries[hash];
            list.push_back({.max_width = label.max_width,
                            .text = label.text,
                            .family = label.family,
                            .size = label.size,
                            .layout = std::move(laid).value()});
            layout = &list.back().layout;
        }

        // The anchor is a fraction of the layout size: 0.5 on an 80-wide layout shifts it left by
        // 40 before mapping.
        const auto [ox, oy] =
            camera2d.map_screen_to_world(sx + label.offset[0] - label.anchor[0] * layout->width,
                                         sy + label.offset[1] - label.anchor[1] * layout->height, w, h);
        for (const text::GlyphQuad& glyph : layout->glyphs) {
            const float left = ox + glyph.x;
            const float top = oy + glyph.y;
            // A glyph must fit entirely inside the bounds; one crossing an edge is dropped whole,
            // and the negated test also rejects NaN.
            if (!(left >= min_x && top >= min_y && left + glyph.width <= max_x && top + glyph.height <= max_y)) {
                continue;
            }
            target.sprites.sprites.push_back({.texture = glyph.texture,
                                              .color = {label.color[0], label.color[1], label.color[2], alpha},
                                              .position = {left, top},
                                              .size = {glyph.width, glyph.height},
                                              .origin = {0.0f, 0.0f},
                                              .rotation = 0.0f,
                                              .layer = label.layer,
                                              .rect = std::nullopt,
                                              .flip = {false, false},
                                              .blend = batch::SpriteBlend::Alpha});
        }
        // Counts the label even when all its glyphs were culled or its text produced none.
        ++placed;
    }
    return placed;
}

}  // namespace quillon_render::label3d
