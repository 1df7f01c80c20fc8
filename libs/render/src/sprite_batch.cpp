#include "quillon_render/sprite_batch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillon_render::batch {
namespace {

constexpr std::string_view BAD_RECT = "sprite rectangle is outside texture bounds or empty";
constexpr std::string_view BAD_NUMBERS = "invalid sprite dimensions or non-finite transform/color";

/// Sin and cos of a rotation; exactly (0, 1) for a zero angle of either sign.
std::pair<float, float> sin_cos(float rotation) {
    if (rotation == 0.0f) return {0.0f, 1.0f};
    return {std::sin(rotation), std::cos(rotation)};
}

/// Four floats in one vector register: an instance is four of them.
using FloatLanes = float __attribute__((vector_size(16)));
/// Four 32-bit integers: the lanes of a comparison, or the bits of four floats.
using IntLanes = std::int32_t __attribute__((vector_size(16)));

/// The four floats at `offset` bytes into `object`, loaded at once.
template <typename T>
FloatLanes lanes_at(const T& object, std::size_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    FloatLanes lanes;
    std::memcpy(&lanes, reinterpret_cast<const std::byte*>(&object) + offset, sizeof(lanes));
    return lanes;
}

std::array<std::uint64_t, 2> words_of(IntLanes lanes) {
    std::array<std::uint64_t, 2> words;
    std::memcpy(words.data(), &lanes, sizeof(lanes));
    return words;
}

/// True when some lane of a comparison holds.
bool any_lane(IntLanes lanes) {
    const auto [low, high] = words_of(lanes);
    return (low | high) != 0;
}

/// True when every lane of a comparison holds.
bool all_lanes(IntLanes lanes) {
    const auto [low, high] = words_of(lanes);
    return (low & high) == ~std::uint64_t{0};
}

/// The cull rectangle as `outside` compares it: (min x, min y, −max x, −max y).
FloatLanes cull_lanes(const std::array<float, 4>& cull) { return FloatLanes{cull[0], cull[1], -cull[2], -cull[3]}; }

/// True when the record's rotated bounds lie outside the cull rectangle (as `cull_lanes`
/// gives it). With w, h the size, the quad's centre relative to its origin point is
/// e = (0.5 − origin x) w, f = (0.5 − origin y) h before rotation; bounds that touch the
/// rectangle stay in. The lanes hold the centre as (cx, cy, −cx, −cy) and the half extents
/// as (hx, hy, hx, hy), so the four edge tests are one comparison: negation is exact, and
/// −cx + hx is exactly −(cx − hx).
bool outside(FloatLanes cull, const SpriteDraw& d, float sin, float cos) {
    const float w = d.size[0];
    const float h = d.size[1];
    const float e = (0.5f - d.origin[0]) * w;
    const float f = (0.5f - d.origin[1]) * h;
    const float x = d.position[0];
    const float y = d.position[1];
    const FloatLanes centre =
        FloatLanes{x, y, -x, -y} + FloatLanes{cos, sin, -cos, -sin} * e + FloatLanes{-sin, cos, sin, -cos} * f;
    const float c = std::fabs(cos);
    const float s = std::fabs(sin);
    const FloatLanes half = (FloatLanes{c, s, c, s} * w + FloatLanes{s, c, s, c} * h) / 2.0f;
    return any_lane(cull > centre + half);
}

/// What instances need of a texture's region: where it sits, its size, and the size of the
/// texture its coordinates are fractions of (the atlas page, or the render target itself).
struct TextureArea {
    std::uint32_t page = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float texture_width = 0.0f;
    float texture_height = 0.0f;
};

TextureArea area_of(const atlas::AtlasRegion& region, std::uint32_t page_size) {
    const bool target = (region.page & atlas::RENDER_TARGET_BIT) != 0;
    return {region.page,
            region.x,
            region.y,
            region.width,
            region.height,
            static_cast<float>(target ? region.width : page_size),
            static_cast<float>(target ? region.height : page_size)};
}

/// The record's source rectangle: its own, or the whole region.
atlas::PixelRect source_rect(const SpriteDraw& d, const TextureArea& area) {
    return d.rect ? *d.rect : atlas::PixelRect{0, 0, area.width, area.height};
}

/// Texture coordinates (uA, vA, uB, vB) of a rectangle inside `area`, half a texel inside
/// its edges.
FloatLanes rect_uv(const TextureArea& area, const atlas::PixelRect& rect) {
    const std::uint32_t x0 = area.x + rect.x;
    const std::uint32_t y0 = area.y + rect.y;
    return FloatLanes{(static_cast<float>(x0) + 0.5f) / area.texture_width,
                      (static_cast<float>(y0) + 0.5f) / area.texture_height,
                      (static_cast<float>(x0 + rect.width) - 0.5f) / area.texture_width,
                      (static_cast<float>(y0 + rect.height) - 0.5f) / area.texture_height};
}

/// Texture coordinates under the four flips, indexed by `flip_index`: a flip in x exchanges
/// uA and uB, one in y vA and vB.
using FlippedUv = std::array<FloatLanes, 4>;

FlippedUv flipped(FloatLanes uv) {
    return {uv, FloatLanes{uv[2], uv[1], uv[0], uv[3]}, FloatLanes{uv[0], uv[3], uv[2], uv[1]},
            FloatLanes{uv[2], uv[3], uv[0], uv[1]}};
}

std::size_t flip_index(const SpriteDraw& d) { return (d.flip[0] ? 1u : 0u) | (d.flip[1] ? 2u : 0u); }

/// The instance of a record with texture coordinates `uv`. Position and size lie side by
/// side in both records, so each of the instance's four vectors is one load or one build.
SpriteInstance instance_of(const SpriteDraw& d, FloatLanes uv, float sin, float cos) {
    static_assert(offsetof(SpriteDraw, size) == offsetof(SpriteDraw, position) + 8 &&
                  offsetof(SpriteInstance, size) == offsetof(SpriteInstance, position) + 8);
    const std::array<FloatLanes, 4> lanes{lanes_at(d, offsetof(SpriteDraw, position)),
                                          FloatLanes{cos, sin, d.origin[0], d.origin[1]}, uv,
                                          lanes_at(d, offsetof(SpriteDraw, color))};
    static_assert(sizeof(lanes) == sizeof(SpriteInstance));
    SpriteInstance instance;
    static_assert(std::is_trivially_copyable_v<SpriteInstance>);
    std::memcpy(static_cast<void*>(&instance), lanes.data(), sizeof(instance));
    return instance;
}

/// How a record with a valid rectangle fares: drawn, skipped for a zero width or height, or
/// refused for a non-finite number or a negative size.
enum class Verdict : std::uint8_t { Draw, Skip, BadNumbers };

/// The colour, position, size, origin and rotation lie side by side from `color` on, and
/// x − x is 0 for a finite x and NaN otherwise: three vector subtractions cover all eleven
/// (the layer shares the last vector and is masked out). A drawn record also has a width
/// and height above 0; anything else is sorted out on the slow path.
Verdict judge(const SpriteDraw& d) {
    static_assert(offsetof(SpriteDraw, position) == offsetof(SpriteDraw, color) + 16 &&
                  offsetof(SpriteDraw, origin) == offsetof(SpriteDraw, color) + 32 &&
                  offsetof(SpriteDraw, rotation) == offsetof(SpriteDraw, origin) + 8 &&
                  offsetof(SpriteDraw, layer) == offsetof(SpriteDraw, origin) + 12);
    const FloatLanes color = lanes_at(d, offsetof(SpriteDraw, color));
    const FloatLanes place = lanes_at(d, offsetof(SpriteDraw, position));
    const auto turn = FloatLanes(IntLanes(lanes_at(d, offsetof(SpriteDraw, origin))) & IntLanes{-1, -1, -1, 0});
    const FloatLanes zeros = (color - color) + (place - place) + (turn - turn);
    constexpr float LOWEST = -std::numeric_limits<float>::infinity();
    if (all_lanes((zeros == 0.0f) & (place > FloatLanes{LOWEST, LOWEST, 0.0f, 0.0f}))) [[likely]] {
        return Verdict::Draw;
    }
    const bool finite = all_lanes(zeros == 0.0f);
    const float w = d.size[0];
    const float h = d.size[1];
    return finite && w >= 0.0f && h >= 0.0f ? Verdict::Skip : Verdict::BadNumbers;
}

/// Equality of two values of a 16-byte type without padding, compared as two 64-bit words.
template <typename T>
bool same_bytes(const T& a, const T& b) {
    static_assert(sizeof(T) == 16 && std::has_unique_object_representations_v<T>);
    std::array<std::uint64_t, 2> wa;
    std::array<std::uint64_t, 2> wb;
    std::memcpy(wa.data(), &a, sizeof(T));
    std::memcpy(wb.data(), &b, sizeof(T));
    return ((wa[0] ^ wb[0]) | (wa[1] ^ wb[1])) == 0;
}

/// No group yet.
constexpr std::uint32_t NO_GROUP = std::numeric_limits<std::uint32_t>::max();

/// The textures met during one build, one entry per texture slot modulo the table size
/// (render targets apart from the low texture slots), so that alternating textures hit as
/// well as runs of one. Each entry keeps the last rectangle drawn from its texture with its
/// coordinates under each flip (sprites of one texture mostly share one, and then need
/// neither the check nor the divisions again) and the group of the last layer drawn with
/// it. Only successful lookups are kept; the atlas does not change during a build.
class TextureCache {
public:
    explicit TextureCache(const atlas::TextureAtlas& atlas) : atlas_(atlas), page_size_(atlas.config().page_size) {
        // An entry only ever sees handles whose slot hashes to it: these never match.
        for (std::uint32_t i = 0; i < SIZE; ++i) entries_[i].handle.index = i ^ 1;
    }

    struct Entry {
        FlippedUv uv;
        atlas::TextureHandle handle;
        TextureArea area;
        atlas::PixelRect rect;
        bool rect_known;
        /// The layer whose group is `group`; beyond the layers' range while there is none.
        std::int64_t group_layer;
        std::uint32_t group;
    };

    /// The entry of `handle`, or null with the lookup's error in `error`.
    Entry* find(const atlas::TextureHandle& handle, std::optional<RenderError>& error) {
        Entry& entry = entries_[slot_of(handle.index)];
        if (same_bytes(entry.handle, handle)) [[likely]]
            return &entry;
        return fill(entry, handle, error);
    }

    /// The coordinates of `rect` in the entry's texture, or null when it is empty or leaves
    /// the texture.
    static const FlippedUv* uv(Entry& entry, const atlas::PixelRect& rect) {
        if (entry.rect_known && same_bytes(entry.rect, rect)) [[likely]]
            return &entry.uv;
        if (!atlas::rect_inside(rect, entry.area.width, entry.area.height)) return nullptr;
        entry.rect = rect;
        entry.uv = flipped(rect_uv(entry.area, rect));
        entry.rect_known = true;
        return &entry.uv;
    }

private:
    static constexpr std::uint32_t SIZE = 64;

    static std::uint32_t slot_of(std::uint32_t index) { return (index ^ (index >> 26)) % SIZE; }

    [[gnu::noinline]] Entry* fill(Entry& entry, const atlas::TextureHandle& handle, std::optional<RenderError>& error) {
        auto region = atlas_.atlas_region(handle);
        if (!region) {
            error.emplace(std::move(region).error());
            return nullptr;
        }
        entry.handle = handle;
        entry.area = area_of(*region, page_size_);
        entry.rect_known = false;
        entry.group_layer = std::numeric_limits<std::int64_t>::min();
        entry.group = NO_GROUP;
        return &entry;
    }

    const atlas::TextureAtlas& atlas_;
    std::uint32_t page_size_;
    std::array<Entry, SIZE> entries_;
};

std::uint32_t page_of(std::uint32_t tag) { return tag & ~ADDITIVE_KEY_BIT; }

/// The draw order of a record as one unsigned number: the layer (signed order), then the
/// page unless the list keeps its order. Ties keep submission order.
std::uint64_t sort_value(std::int32_t layer, std::uint32_t page, bool keep_order) {
    const std::uint64_t biased = static_cast<std::uint32_t>(layer) ^ 0x8000'0000u;
    return (biased << 32) | (keep_order ? 0u : page);
}

std::size_t group_hash(std::uint64_t order, std::size_t mask) {
    return static_cast<std::size_t>((order * 0x9E37'79B9'7F4A'7C15u) >> 32) & mask;
}

/// Empties the groups and cuts of the last build and their table entries.
void reset_groups(SpriteBatchWork& work) {
    for (const SpriteGroup& group : work.groups) work.group_table[group.slot] = 0;
    work.groups.clear();
    work.cuts.clear();
}

/// Makes the group table at least twice as large as the groups with one more, and places
/// every group in it again.
void grow_group_table(SpriteBatchWork& work) {
    std::size_t size = std::max<std::size_t>(16, work.group_table.size());
    while (size < 2 * (work.groups.size() + 1)) size *= 2;
    work.group_table.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::uint32_t index = 0; index < work.groups.size(); ++index) {
        SpriteGroup& group = work.groups[index];
        std::size_t slot = group_hash(group.order, mask);
        while (work.group_table[slot] != 0) slot = (slot + 1) & mask;
        work.group_table[slot] = index + 1;
        group.slot = static_cast<std::uint32_t>(slot);
    }
}

/// The group of `order`, made for a record of `layer` and `tag` when there is none yet.
[[gnu::noinline]] std::uint32_t find_group(SpriteBatchWork& work, std::uint64_t order, std::int32_t layer,
                                           std::uint32_t tag) {
    if (work.group_table.size() < 2 * (work.groups.size() + 1)) grow_group_table(work);
    const std::size_t mask = work.group_table.size() - 1;
    for (std::size_t slot = group_hash(order, mask);; slot = (slot + 1) & mask) {
        const std::uint32_t entry = work.group_table[slot];
        if (entry != 0 && work.groups[entry - 1].order == order) return entry - 1;
        if (entry == 0) {
            const auto index = static_cast<std::uint32_t>(work.groups.size());
            work.groups.push_back({.order = order,
                                   .layer = layer,
                                   .count = 0,
                                   .first_tag = tag,
                                   .last_tag = tag,
                                   .start = 0,
                                   .rank = 0,
                                   .slot = static_cast<std::uint32_t>(slot)});
            work.group_table[slot] = index + 1;
            return index;
        }
    }
}

/// Puts the groups in draw order (`sorted`, `rank`) and gives each its first instance;
/// true when they already were in draw order by their first records.
bool order_groups(SpriteBatchWork& work) {
    std::vector<SpriteGroup>& groups = work.groups;
    work.sorted.resize(groups.size());
    std::iota(work.sorted.begin(), work.sorted.end(), 0u);
    const auto by_order = [&groups](std::uint32_t a, std::uint32_t b) { return groups[a].order < groups[b].order; };
    const bool already = std::is_sorted(work.sorted.begin(), work.sorted.end(), by_order);
    if (!already) std::sort(work.sorted.begin(), work.sorted.end(), by_order);
    std::uint32_t start = 0;
    for (std::uint32_t rank = 0; rank < work.sorted.size(); ++rank) {
        SpriteGroup& group = groups[work.sorted[rank]];
        group.rank = rank;
        group.start = start;
        start += group.count;
    }
    return already;
}

/// The batches of the groups in draw order: one per group, split where its page or blend
/// changes.
void cut_batches(SpriteBatchWork& work, std::vector<DrawBatch>& batches) {
    batches.clear();
    std::vector<SpriteGroupCut>& cuts = work.cuts;
    const std::vector<SpriteGroup>& groups = work.groups;
    std::sort(cuts.begin(), cuts.end(), [&groups](const SpriteGroupCut& a, const SpriteGroupCut& b) {
        const std::uint32_t rank_a = groups[a.group].rank;
        const std::uint32_t rank_b = groups[b.group].rank;
        return rank_a != rank_b ? rank_a < rank_b : a.at < b.at;
    });
    const auto add = [&batches](std::uint32_t tag, std::int32_t layer, std::uint32_t start, std::uint32_t end) {
        batches.push_back({page_of(tag), layer, start, end, (tag & ADDITIVE_KEY_BIT) != 0});
    };
    std::size_t next_cut = 0;
    for (const std::uint32_t index : work.sorted) {
        const SpriteGroup& group = groups[index];
        std::uint32_t start = group.start;
        std::uint32_t tag = group.first_tag;
        for (; next_cut < cuts.size() && cuts[next_cut].group == index; ++next_cut) {
            const std::uint32_t end = group.start + cuts[next_cut].at;
            add(tag, group.layer, start, end);
            start = end;
            tag = cuts[next_cut].tag;
        }
        add(tag, group.layer, start, group.start + group.count);
    }
}

/// Moves the `drawn` instances of `work`, in submission order, to their places in draw
/// order in `instances`: each group's instances follow one another from its start.
void place_instances(SpriteBatchWork& work, std::uint32_t drawn, bool in_order,
                     std::vector<SpriteInstance>& instances) {
    if (in_order) {
        std::swap(instances, work.instances);
        instances.resize(drawn);
        return;
    }
    instances.resize(drawn);
    const SpriteInstance* from = work.instances.data();
    const std::uint32_t* group_of = work.group_of.data();
    SpriteInstance* to = instances.data();
    SpriteGroup* groups = work.groups.data();
    for (std::uint32_t i = 0; i < drawn; ++i) to[groups[group_of[i]].start++] = from[i];
}

[[gnu::cold]] quillon::Unexpected<RenderError> failed(SpriteBatch& batch, RenderError error) {
    batch.instances.clear();
    batch.batches.clear();
    return quillon::unexpected(std::move(error));
}

}  // namespace

quillon::Expected<std::optional<PagedInstance>, RenderError> make_sprite_instance(const atlas::TextureAtlas& atlas,
                                                                                  const SpriteDraw& d, float sin,
                                                                                  float cos) {
    auto region = atlas.atlas_region(d.texture);
    if (!region) return quillon::unexpected(std::move(region).error());
    const TextureArea area = area_of(*region, atlas.config().page_size);
    const atlas::PixelRect rect = source_rect(d, area);
    if (!atlas::rect_inside(rect, area.width, area.height)) {
        return quillon::unexpected(RenderError::message(BAD_RECT));
    }
    switch (judge(d)) {
        case Verdict::Draw: {
            const FloatLanes uv = flipped(rect_uv(area, rect))[flip_index(d)];
            return std::optional<PagedInstance>{PagedInstance{instance_of(d, uv, sin, cos), area.page}};
        }
        case Verdict::Skip: return std::optional<PagedInstance>{};
        case Verdict::BadNumbers: break;
    }
    return quillon::unexpected(RenderError::message(BAD_NUMBERS));
}

quillon::Expected<void, RenderError> build_sprite_batch(const SpriteDrawList& list, const atlas::TextureAtlas& atlas,
                                                        SpriteBatch& batch) {
    if (list.sprites.size() > std::numeric_limits<std::uint32_t>::max()) {
        return quillon::unexpected(RenderError::message("too many sprites"));
    }
    SpriteBatchWork& work = batch.work;
    reset_groups(work);
    batch.culled = 0;
    // Sized for every record; growing them is the only work on elements not written below.
    work.instances.resize(list.sprites.size());
    work.group_of.resize(list.sprites.size());
    SpriteInstance* const instances = work.instances.data();
    std::uint32_t* const group_of = work.group_of.data();

    // Each record is checked once and, when drawn, written in submission order with its
    // group (its layer and page); the groups count their records as they go, so the
    // instances then move to their places in draw order in one pass.
    TextureCache textures(atlas);
    std::optional<RenderError> error;
    const bool cull = list.cull.has_value();
    const FloatLanes cull_rect = cull ? cull_lanes(*list.cull) : FloatLanes{};
    std::uint32_t drawn = 0;
    std::uint32_t current = NO_GROUP;
    bool contiguous = true;
    for (const SpriteDraw& d : list.sprites) {
        const auto [sin, cos] = sin_cos(d.rotation);
        if (cull && d.size[0] >= 0.0f && d.size[1] >= 0.0f && outside(cull_rect, d, sin, cos)) {
            ++batch.culled;
            continue;
        }
        TextureCache::Entry* texture = textures.find(d.texture, error);
        if (!texture) [[unlikely]]
            return failed(batch, std::move(*error));
        const FlippedUv* uv = TextureCache::uv(*texture, source_rect(d, texture->area));
        if (!uv) [[unlikely]]
            return failed(batch, RenderError::message(BAD_RECT));
        if (const Verdict verdict = judge(d); verdict != Verdict::Draw) [[unlikely]] {
            if (verdict == Verdict::Skip) continue;
            return failed(batch, RenderError::message(BAD_NUMBERS));
        }
        const std::uint32_t tag = texture->area.page | (d.blend == SpriteBlend::Additive ? ADDITIVE_KEY_BIT : 0u);
        if (texture->group_layer != d.layer) [[unlikely]] {
            texture->group = find_group(work, sort_value(d.layer, texture->area.page, list.keep_order), d.layer, tag);
            texture->group_layer = d.layer;
        }
        const std::uint32_t group_index = texture->group;
        SpriteGroup& group = work.groups[group_index];
        if (tag != group.last_tag) [[unlikely]] {
            work.cuts.push_back({group_index, group.count, tag});
            group.last_tag = tag;
        }
        // A group met again after another one breaks submission order.
        contiguous &= (group_index == current) | (group.count == 0);
        current = group_index;
        ++group.count;
        group_of[drawn] = group_index;
        instances[drawn++] = instance_of(d, (*uv)[flip_index(d)], sin, cos);
    }

    const bool in_order = order_groups(work) && contiguous;
    cut_batches(work, batch.batches);
    place_instances(work, drawn, in_order, batch.instances);
    return {};
}

}  // namespace quillon_render::batch
