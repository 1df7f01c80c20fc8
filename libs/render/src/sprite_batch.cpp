#include "quillon_render/sprite_batch.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quillon_render::batch {
namespace {

constexpr std::string_view BAD_RECT = "sprite rectangle is outside texture bounds or empty";
constexpr std::string_view BAD_NUMBERS = "invalid sprite dimensions or non-finite transform/color";

// ---- four floats at once -----------------------------------------------------------------

/// Four floats in one vector register: an instance is four of them.
using FloatLanes = float __attribute__((vector_size(16)));
/// Four 32-bit integers: the lanes of a comparison, or the bits of four floats.
using IntLanes = std::int32_t __attribute__((vector_size(16)));

/// The sixteen bytes at `offset` into `object` as four lanes, loaded at once.
template <typename Lanes, typename T>
Lanes lanes_at(const T& object, std::size_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    Lanes lanes;
    std::memcpy(&lanes, reinterpret_cast<const std::byte*>(&object) + offset, sizeof(lanes));
    return lanes;
}

/// Lanes of `a` (0–3) and `b` (4–7) in the order given.
template <int I0, int I1, int I2, int I3>
FloatLanes pick(FloatLanes a, FloatLanes b) {
    return __builtin_shufflevector(a, b, I0, I1, I2, I3);
}

/// One bit per lane of a comparison that holds, lane 0 lowest.
unsigned lane_bits(IntLanes lanes) {
#if defined(__SSE__)
    return static_cast<unsigned>(_mm_movemask_ps(std::bit_cast<__m128>(lanes)));
#else
    unsigned bits = 0;
    for (int i = 0; i < 4; ++i) bits |= (lanes[i] != 0 ? 1u : 0u) << i;
    return bits;
#endif
}

constexpr unsigned ALL_LANES = 0b1111;

/// The bits of `lanes` that `keep` has, then flipped where `flip` has bits: signs cleared
/// or flipped lane by lane.
FloatLanes with_signs(FloatLanes lanes, IntLanes flip, IntLanes keep) {
    return FloatLanes((IntLanes(lanes) & keep) ^ flip);
}

constexpr std::int32_t SIGN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t ALL = -1;
constexpr std::int32_t MAGNITUDE = std::numeric_limits<std::int32_t>::max();

/// Equality of two values of a 16-byte type without padding.
template <typename T>
bool same_bytes(const T& a, const T& b) {
    static_assert(sizeof(T) == 16 && std::has_unique_object_representations_v<T>);
    return lane_bits(lanes_at<IntLanes>(a, 0) == lanes_at<IntLanes>(b, 0)) == ALL_LANES;
}

// ---- one record's numbers ------------------------------------------------------------------

/// The cos and sin of a record's rotation.
struct Turn {
    float cos;
    float sin;
};

/// A record's numbers as the build reads them, four at a time.
struct RecordLanes {
    /// Position x, y, width, height.
    FloatLanes place;
    /// Origin x, y, rotation, and the layer's bits.
    FloatLanes turn;
    FloatLanes color;
    /// cos, sin, |cos|, |sin| and −sin, cos, |sin|, |cos| of the rotation: what the rotated
    /// bounds multiply.
    FloatLanes turning;
    FloatLanes turning_back;

    RecordLanes(const SpriteDraw& d, Turn t)
        : place(lanes_at<FloatLanes>(d, offsetof(SpriteDraw, position))),
          turn(lanes_at<FloatLanes>(d, offsetof(SpriteDraw, origin))),
          color(lanes_at<FloatLanes>(d, offsetof(SpriteDraw, color))),
          turning(
              with_signs(FloatLanes{t.cos, t.sin, t.cos, t.sin}, IntLanes{}, IntLanes{ALL, ALL, MAGNITUDE, MAGNITUDE})),
          turning_back(
              with_signs(pick<1, 0, 3, 2>(turning, turning), IntLanes{SIGN, 0, 0, 0}, IntLanes{ALL, ALL, ALL, ALL})) {
        static_assert(offsetof(SpriteDraw, size) == offsetof(SpriteDraw, position) + 8 &&
                      offsetof(SpriteDraw, rotation) == offsetof(SpriteDraw, origin) + 8 &&
                      offsetof(SpriteDraw, layer) == offsetof(SpriteDraw, origin) + 12);
    }

    /// cos, sin, origin x, origin y: the instance's third vector.
    FloatLanes rotation_origin() const { return pick<0, 1, 4, 5>(turning, turn); }
};

/// True when the colour, position, size, origin and rotation are all finite and the width
/// and height above 0. x − x is 0 for a finite x and NaN otherwise, so three vector
/// subtractions cover them all: the rotation through its cos and sin, which are finite
/// exactly when it is.
bool drawable(const RecordLanes& r) {
    const FloatLanes turn = r.rotation_origin();
    const FloatLanes zeros = (r.color - r.color) + (r.place - r.place) + (turn - turn);
    constexpr float LOWEST = -std::numeric_limits<float>::infinity();
    return lane_bits((zeros == 0.0f) & (r.place > FloatLanes{LOWEST, LOWEST, 0.0f, 0.0f})) == ALL_LANES;
}

/// For a record that is not `drawable`: true when its numbers are finite and its width and
/// height not negative (one of them is then 0: nothing to draw); false when it is invalid.
bool merely_empty(const SpriteDraw& d) {
    const RecordLanes r(d, Turn{1.0f, 0.0f});
    const FloatLanes turn = FloatLanes(IntLanes(r.turn) & IntLanes{-1, -1, -1, 0});
    const FloatLanes zeros = (r.color - r.color) + (r.place - r.place) + (turn - turn);
    return lane_bits(zeros == 0.0f) == ALL_LANES && d.size[0] >= 0.0f && d.size[1] >= 0.0f;
}

/// The record's rotated bounds as max x, max y, −min x, −min y, so that one comparison
/// with (min x, min y, −max x, −max y) of a rectangle tests all four sides (a negation is
/// exact: −(a − b) is b + (−a)). With w, h the size, the quad's centre relative to its
/// origin point is e = (0.5 − origin x) w, f = (0.5 − origin y) h before rotation, so the
/// centre is (x + cos e − sin f, y + sin e + cos f) and the half extents
/// ((|cos| w + |sin| h) / 2, (|sin| w + |cos| h) / 2): each lane takes the same steps in
/// the same order as these scalar sums, centre and half extents side by side.
FloatLanes bounds_of(const RecordLanes& r) {
    const FloatLanes sides = pick<2, 3, 2, 3>(r.place, r.place);
    const FloatLanes ef = (FloatLanes{0.5f, 0.5f, 0.5f, 0.5f} - pick<0, 1, 0, 1>(r.turn, r.turn)) * sides;
    const FloatLanes at = with_signs(r.place, IntLanes{}, IntLanes{ALL, ALL, 0, 0});  // x, y, 0, 0
    // x + cos e − sin f, y + sin e + cos f, |cos| w + |sin| h, |sin| w + |cos| h.
    const FloatLanes sums =
        (at + r.turning * pick<0, 0, 6, 6>(ef, r.place)) + r.turning_back * pick<1, 1, 7, 7>(ef, r.place);
    const FloatLanes centre_half = sums * FloatLanes{1.0f, 1.0f, 0.5f, 0.5f};
    return centre_half + with_signs(pick<2, 3, 0, 1>(centre_half, centre_half), IntLanes{0, 0, SIGN, SIGN},
                                    IntLanes{ALL, ALL, ALL, ALL});
}

/// The sides of a rectangle (min x, min y, max x, max y) as `bounds_of` compares with them.
FloatLanes signed_sides(FloatLanes rectangle) {
    return with_signs(rectangle, IntLanes{0, 0, SIGN, SIGN}, IntLanes{ALL, ALL, ALL, ALL});
}

/// True when the record's rotated bounds lie outside the rectangle whose `signed_sides`
/// are `cull`; bounds that touch the rectangle stay in.
bool outside(FloatLanes cull, const RecordLanes& r) {
    // min x > max x of the bounds, min y > their max y, max x < their min x, max y < their min y.
    return lane_bits(cull > bounds_of(r)) != 0;
}

/// The list's cull rectangle, or one without bounds (outside which nothing lies).
FloatLanes cull_rectangle(const std::optional<std::array<float, 4>>& cull) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    return cull ? FloatLanes{(*cull)[0], (*cull)[1], (*cull)[2], (*cull)[3]} : FloatLanes{-INF, -INF, INF, INF};
}

/// The rectangle `drawn_inside` compares with: the cull rectangle with bounds beyond the
/// largest finite floats, or not numbers, taken as the largest floats (such a bound keeps
/// every finite record in); the largest floats without a cull rectangle.
FloatLanes finite_limits(const std::optional<std::array<float, 4>>& cull) {
    constexpr float MAX = std::numeric_limits<float>::max();
    FloatLanes limits{-MAX, -MAX, MAX, MAX};
    if (!cull) return limits;
    const auto& [min_x, min_y, max_x, max_y] = *cull;
    if (min_x >= -MAX) limits[0] = min_x;
    if (min_y >= -MAX) limits[1] = min_y;
    if (max_x <= MAX) limits[2] = max_x;
    if (max_y <= MAX) limits[3] = max_y;
    return limits;
}

/// One test for the common record: true only when it is `drawable` and not `outside` the
/// cull rectangle whose `signed_sides` of its `finite_limits` are `limits`; a record for
/// which it is false may still be either (its fate is then decided check by check). Bounds
/// compared with finite limits pass only when they are finite, and finite bounds of a
/// positive size need finite position, size, origin and rotation (a non-finite one makes a
/// centre coordinate infinite or NaN), so only the colour and the sign of the size are
/// checked besides: c − c is 0 for a finite colour lane c and NaN otherwise, and it is
/// below the width and the height only when both are above 0.
bool drawn_inside(FloatLanes limits, const RecordLanes& r) {
    const IntLanes inside = bounds_of(r) >= limits;  // false for NaN
    const IntLanes sized_finite_color = (r.color - r.color) < pick<2, 3, 2, 3>(r.place, r.place);
    return lane_bits(inside & sized_finite_color) == ALL_LANES;
}

// ---- texture coordinates -------------------------------------------------------------------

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
    return {uv, pick<2, 1, 0, 3>(uv, uv), pick<0, 3, 2, 1>(uv, uv), pick<2, 3, 0, 1>(uv, uv)};
}

std::size_t flip_index(const SpriteDraw& d) { return std::size_t{d.flip[0]} + 2 * std::size_t{d.flip[1]}; }

/// `flipped(uv)` under one flip without the table: the lanes true in `exchanged` (those
/// the flip exchanges) taken from uv with its two halves swapped.
FloatLanes flipped(FloatLanes uv, IntLanes exchanged) {
    const IntLanes plain = IntLanes(uv);
    const IntLanes swapped = IntLanes(pick<2, 3, 0, 1>(uv, uv));
    return FloatLanes(plain ^ ((plain ^ swapped) & exchanged));
}

/// Four unsigned 32-bit integers: lanes whose sums wrap.
using UintLanes = std::uint32_t __attribute__((vector_size(16)));

/// What turns a rectangle of a texture's region into texture coordinates four lanes at a
/// time, as `rect_inside` and `rect_uv` do one number at a time.
struct RectLanes {
    /// x, y, x, y of the region in its texture.
    UintLanes origin;
    /// The largest int twice, then the width and height of the region plus 1: what a
    /// rectangle's corners x, y, x + w, y + h lie below (x = 2^31 − 1 fails, as x + w does
    /// then). 0 (nothing fits) for the width and height where the region's far edge reaches
    /// 2^31 − 1, past which the lanes' signed numbers would not hold the sums.
    IntLanes limits;
    /// The texture's width, height, width, height.
    FloatLanes scale;
    /// The whole region as a rectangle: that of records without one.
    UintLanes whole;
};

RectLanes rect_lanes(const TextureArea& area) {
    constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
    const bool fits = std::uint64_t{area.x} + area.width < std::uint64_t{MAX} &&
                      std::uint64_t{area.y} + area.height < std::uint64_t{MAX};
    return {.origin = UintLanes{area.x, area.y, area.x, area.y},
            .limits = fits ? IntLanes{MAX, MAX, static_cast<std::int32_t>(area.width + 1),
                                      static_cast<std::int32_t>(area.height + 1)}
                           : IntLanes{MAX, MAX, 0, 0},
            .scale = FloatLanes{area.texture_width, area.texture_height, area.texture_width, area.texture_height},
            .whole = UintLanes{0, 0, area.width, area.height}};
}

/// The texture coordinates of `rect` (x, y, width, height) in the region of `lanes` in
/// `uv`, as `rect_uv` gives them, when `rect_inside` holds for it: then all lanes of the
/// result are true. The corners x, y, x + w, y + h are summed in wrapping lanes and
/// compared as signed ones: with x and y below 2^31, x + w is above x and at most the
/// region's width (below 2^31 − 1) exactly when w is at least 1 and x + w does not pass
/// the width (a wrapped sum comes out at most x, or negative); the same for y. The corners
/// in the texture then stay below 2^31, where a u32 converts to the same float as an i32,
/// and x − 0.5 is x + (−0.5).
IntLanes rect_uv_lanes(const RectLanes& lanes, UintLanes rect, FloatLanes& uv) {
    const UintLanes below = __builtin_shufflevector(UintLanes{}, rect, 0, 1, 4, 5);  // 0, 0, x, y
    const auto corners = IntLanes(rect + below);                                     // x, y, x + w, y + h
    const IntLanes above = corners > IntLanes(below | UintLanes{~0u, ~0u, 0, 0});    // > −1, −1, x, y
    const FloatLanes texels = __builtin_convertvector(IntLanes(UintLanes(corners) + lanes.origin), FloatLanes);
    uv = (texels + FloatLanes{0.5f, 0.5f, -0.5f, -0.5f}) / lanes.scale;
    return above & (lanes.limits > corners);
}

/// Writes `lanes` over the sixteen bytes at `offset` into `instance`.
void put_lanes(SpriteInstance& instance, std::size_t offset, FloatLanes lanes) {
    static_assert(std::is_trivially_copyable_v<SpriteInstance>);
    std::memcpy(reinterpret_cast<std::byte*>(&instance) + offset, &lanes, sizeof(lanes));
}

/// Writes everything of a record's instance but its texture coordinates: position and size
/// lie side by side in both, so each vector is one load or one shuffle.
void put_placement(SpriteInstance& instance, const RecordLanes& r) {
    static_assert(offsetof(SpriteInstance, size) == offsetof(SpriteInstance, position) + 8);
    put_lanes(instance, offsetof(SpriteInstance, position), r.place);
    put_lanes(instance, offsetof(SpriteInstance, rotation_origin), r.rotation_origin());
    put_lanes(instance, offsetof(SpriteInstance, color), r.color);
}

void put_uv(SpriteInstance& instance, FloatLanes uv) { put_lanes(instance, offsetof(SpriteInstance, uv), uv); }

void put_instance(SpriteInstance& instance, const RecordLanes& r, FloatLanes uv) {
    put_placement(instance, r);
    put_uv(instance, uv);
}

// ---- the textures of a build ---------------------------------------------------------------

/// No group yet.
constexpr std::uint32_t NO_GROUP = std::numeric_limits<std::uint32_t>::max();

/// The textures met during one build, one entry per texture slot modulo the table size
/// (render targets apart from the low texture slots), so that alternating textures hit as
/// well as runs of one. Each entry keeps one rectangle of its texture (at first the whole
/// region, then the last one the full path met) with its coordinates under each flip, so
/// that sprites sharing it need neither the check nor the divisions again; what checks any
/// other rectangle of the texture and works out its coordinates four lanes at a time, so
/// that the frames of a sprite sheet stay on the common path; and the group of the last
/// layer drawn with it. Only successful lookups are kept; the atlas does not change during
/// a build.
class TextureCache {
public:
    explicit TextureCache(const atlas::TextureAtlas& atlas) : atlas_(atlas), page_size_(atlas.config().page_size) {
        // An entry only ever sees handles whose slot hashes to it: these never match. The
        // rest is zeroed, as `texturing` reads the rectangle and `whole` before any fill.
        for (std::uint32_t i = 0; i < SIZE; ++i) {
            entries_[i] = Entry{};
            entries_[i].handle = {0, i ^ 1, 0};
            entries_[i].group = &no_group_;
            entries_[i].group_index = NO_GROUP;
        }
    }

    struct alignas(256) Entry {
        FlippedUv uv;
        /// What works out the coordinates of any other rectangle of the texture.
        RectLanes lanes;
        atlas::TextureHandle handle;
        atlas::PixelRect rect;
        /// The group of the last layer drawn with it (of its `layer`) and its index; while
        /// there is none, a group without room and `NO_GROUP`.
        SpriteGroup* group;
        std::uint32_t group_index;
        /// The page as the tag of an alpha-blended record and of an additive one.
        std::array<std::uint32_t, 2> tags;
        /// All lanes true when `rect` is the whole region, the rectangle of records without
        /// one; all false otherwise.
        IntLanes whole;
    };
    // A power of two, so that one shift finds an entry.
    static_assert(sizeof(Entry) == 256);

    /// The entry of `handle`, or null with the lookup's error in `error`.
    Entry* find(const atlas::TextureHandle& handle, std::optional<RenderError>& error) {
        Entry& entry = entries_[slot_of(handle)];
        if (same_bytes(entry.handle, handle)) [[likely]] {
            return &entry;
        }
        return fill(entry, handle, error);
    }

    /// The entry of the record's texture with the coordinates of its rectangle under its
    /// flip in `uv`; null when the texture is not in the table or the rectangle does not
    /// fit it. The entry's own rectangle gives them at once (the handles and rectangles are
    /// compared in one go); any other is worked out and left out of the entry, as the
    /// sprites of a sheet each have a rectangle of their own.
    Entry* texturing(const SpriteDraw& d, FloatLanes& uv) {
        Entry& entry = entries_[slot_of(d.texture)];
        const std::size_t flip = flip_index(d);
        const IntLanes same_handle = lanes_at<IntLanes>(d.texture, 0) == lanes_at<IntLanes>(entry.handle, 0);
        UintLanes rect;
        IntLanes same;
        if (d.rect) {
            rect = lanes_at<UintLanes>(*d.rect, 0);
            same = same_handle & (IntLanes(rect) == lanes_at<IntLanes>(entry.rect, 0));
        } else {
            rect = entry.lanes.whole;
            same = same_handle & entry.whole;
        }
        if (lane_bits(same) == ALL_LANES) {
            uv = entry.uv[flip];
            return &entry;
        }
        if (lane_bits(same_handle & rect_uv_lanes(entry.lanes, rect, uv)) != ALL_LANES) return nullptr;
        uv = flipped(uv, exchanged_[flip]);
        return &entry;
    }

    /// Points the entries with a group at it in `groups`, where the groups have moved.
    void regroup(SpriteGroup* groups) {
        for (Entry& entry : entries_) {
            if (entry.group_index != NO_GROUP) entry.group = groups + entry.group_index;
        }
    }

    /// The coordinates of the record's rectangle in the entry's texture, or null when it is
    /// empty or leaves the texture.
    const FlippedUv* uv(Entry& entry, const SpriteDraw& d) {
        if (d.rect ? same_bytes(entry.rect, *d.rect) : entry.whole[0] != 0) [[likely]] {
            return &entry.uv;
        }
        return place_rect(entry, source_rect(d, area(entry))) ? &entry.uv : nullptr;
    }

private:
    static constexpr std::uint32_t SIZE = 64;

    static std::size_t slot_of(const atlas::TextureHandle& handle) {
        return (handle.index ^ (handle.index >> 26)) % SIZE;
    }

    TextureArea& area(const Entry& entry) { return areas_[static_cast<std::size_t>(&entry - entries_.data())]; }

    /// Makes `rect` the entry's rectangle; false when it does not fit the texture.
    bool place_rect(Entry& entry, const atlas::PixelRect& rect) {
        const TextureArea& area = this->area(entry);
        if (!atlas::rect_inside(rect, area.width, area.height)) return false;
        entry.rect = rect;
        entry.uv = flipped(rect_uv(area, rect));
        entry.whole = IntLanes{} - std::int32_t{same_bytes(rect, atlas::PixelRect{0, 0, area.width, area.height})};
        return true;
    }

    [[gnu::noinline]] Entry* fill(Entry& entry, const atlas::TextureHandle& handle, std::optional<RenderError>& error) {
        auto region = atlas_.atlas_region(handle);
        if (!region) {
            error.emplace(std::move(region).error());
            return nullptr;
        }
        const TextureArea& area = this->area(entry) = area_of(*region, page_size_);
        entry.lanes = rect_lanes(area);
        entry.handle = handle;
        entry.tags = {area.page, area.page | ADDITIVE_KEY_BIT};
        if (!place_rect(entry, {0, 0, area.width, area.height})) quillon::panic("atlas region without pixels");
        entry.group = &no_group_;
        entry.group_index = NO_GROUP;
        return &entry;
    }

    const atlas::TextureAtlas& atlas_;
    std::uint32_t page_size_;
    /// The lanes each flip exchanges, by `flip_index`.
    std::array<IntLanes, 4> exchanged_{IntLanes{0, 0, 0, 0}, IntLanes{-1, 0, -1, 0}, IntLanes{0, -1, 0, -1},
                                       IntLanes{-1, -1, -1, -1}};
    std::array<Entry, SIZE> entries_;
    /// Where each entry's texture lies.
    std::array<TextureArea, SIZE> areas_;
    SpriteGroup no_group_;
};

// ---- groups and batches --------------------------------------------------------------------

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

/// The array group `index` is written to: `instances` for the first, its own for any other.
/// Each is used up to its size, which only grows, so that a build like the last one
/// initialises no elements.
std::vector<SpriteInstance>& array_of(SpriteBatchWork& work, std::vector<SpriteInstance>& instances,
                                      std::uint32_t index) {
    return index == 0 ? instances : work.arrays[index - 1];
}

/// Where the group of `order` is in the group table (not empty): its slot and index, or the
/// empty slot it would take and `NO_GROUP`.
struct GroupPlace {
    std::size_t slot;
    std::uint32_t index;
};

GroupPlace place_of(const SpriteBatchWork& work, std::uint64_t order) {
    const std::size_t mask = work.group_table.size() - 1;
    for (std::size_t slot = group_hash(order, mask);; slot = (slot + 1) & mask) {
        const std::uint32_t entry = work.group_table[slot];
        if (entry == 0) return {slot, NO_GROUP};
        if (work.groups[entry - 1].order == order) return {slot, entry - 1};
    }
}

/// The group of `order`, made for a record of `layer` and `tag` when there is none yet: the
/// first one is written to `instances`, any other to its own array.
[[gnu::noinline]] std::uint32_t find_group(SpriteBatchWork& work, std::vector<SpriteInstance>& instances,
                                           std::uint64_t order, std::int32_t layer, std::uint32_t tag) {
    if (work.group_table.size() < 2 * (work.groups.size() + 1)) grow_group_table(work);
    const GroupPlace place = place_of(work, order);
    if (place.index != NO_GROUP) return place.index;
    const auto index = static_cast<std::uint32_t>(work.groups.size());
    if (index > 0 && work.arrays.size() < index) work.arrays.emplace_back();
    std::vector<SpriteInstance>& array = array_of(work, instances, index);
    work.groups.push_back({.next = array.data(),
                           .end = array.data() + array.size(),
                           .last_tag = tag,
                           .layer = layer,
                           .order = order,
                           .first = array.data(),
                           .first_tag = tag,
                           .count = 0,
                           .start = 0,
                           .rank = 0,
                           .slot = static_cast<std::uint32_t>(place.slot)});
    work.group_table[place.slot] = index + 1;
    return index;
}

/// Makes room for more instances in the array of group `index`.
[[gnu::noinline]] void grow_group(SpriteBatchWork& work, std::vector<SpriteInstance>& instances, std::uint32_t index) {
    std::vector<SpriteInstance>& array = array_of(work, instances, index);
    SpriteGroup& group = work.groups[index];
    const auto written = static_cast<std::size_t>(group.next - group.first);
    array.resize(std::max<std::size_t>(64, 2 * array.size()));
    group.first = array.data();
    group.next = group.first + written;
    group.end = group.first + array.size();
}

/// Notes that group `index` changes to page and blend `tag` at its `at`-th instance.
[[gnu::noinline]] void cut_group(SpriteBatchWork& work, std::uint32_t index, std::uint32_t at, std::uint32_t tag) {
    work.cuts.push_back({index, at, tag});
    work.groups[index].last_tag = tag;
}

/// Counts each group's instances, puts the groups in draw order (`sorted`, `rank`) and
/// gives each its first instance; returns the instances of all.
std::uint32_t order_groups(SpriteBatchWork& work) {
    std::vector<SpriteGroup>& groups = work.groups;
    for (SpriteGroup& group : groups) group.count = static_cast<std::uint32_t>(group.next - group.first);
    work.sorted.resize(groups.size());
    std::iota(work.sorted.begin(), work.sorted.end(), 0u);
    const auto by_order = [&groups](std::uint32_t a, std::uint32_t b) { return groups[a].order < groups[b].order; };
    if (!std::is_sorted(work.sorted.begin(), work.sorted.end(), by_order)) {
        std::sort(work.sorted.begin(), work.sorted.end(), by_order);
    }
    std::uint32_t start = 0;
    for (std::uint32_t rank = 0; rank < work.sorted.size(); ++rank) {
        SpriteGroup& group = groups[work.sorted[rank]];
        group.rank = rank;
        group.start = start;
        start += group.count;
    }
    return start;
}

/// Puts the cuts in draw order in `ordered_cuts`: by group in draw order, each group's in
/// the order they were noted (submission order), one counting pass.
void order_cuts(SpriteBatchWork& work) {
    std::vector<std::uint32_t>& places = work.cut_places;
    places.assign(work.groups.size(), 0);
    for (const SpriteGroupCut& cut : work.cuts) ++places[cut.group];
    std::uint32_t place = 0;
    for (const std::uint32_t index : work.sorted) {
        const std::uint32_t count = places[index];
        places[index] = place;
        place += count;
    }
    work.ordered_cuts.resize(work.cuts.size());
    for (const SpriteGroupCut& cut : work.cuts) work.ordered_cuts[places[cut.group]++] = cut;
}

/// The batches of the groups in draw order: one per group, split where its page or blend
/// changes.
void cut_batches(SpriteBatchWork& work, std::vector<DrawBatch>& batches) {
    batches.clear();
    order_cuts(work);
    const std::vector<SpriteGroupCut>& cuts = work.ordered_cuts;
    const std::vector<SpriteGroup>& groups = work.groups;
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

/// Leaves the `drawn` instances in `instances`, which holds the first group's from its
/// start: each group's in its place.
void place_instances(const SpriteBatchWork& work, std::uint32_t drawn, std::vector<SpriteInstance>& instances) {
    instances.resize(drawn);
    if (!work.groups.empty()) {
        const SpriteGroup& first = work.groups.front();
        if (first.start != 0) {
            std::memmove(instances.data() + first.start, instances.data(), first.count * sizeof(SpriteInstance));
        }
        for (std::size_t g = 1; g < work.groups.size(); ++g) {
            const SpriteGroup& group = work.groups[g];
            std::memcpy(instances.data() + group.start, group.first, group.count * sizeof(SpriteInstance));
        }
    }
}

/// What becomes of a record that `drawn_inside` did not pass, checked in the order every
/// record is: its numbers, then the cull rectangle; for a record that is not drawable the
/// cull rectangle (for a size that is not negative), the texture, the rectangle, the
/// numbers. `cull` holds the `signed_sides` of the `cull_rectangle`.
enum class Fate : std::uint8_t { Drawn, Culled, Skipped, Failed };

Fate fate_of(const SpriteDraw& d, const RecordLanes& r, FloatLanes cull, TextureCache& textures,
             std::optional<RenderError>& error) {
    if (drawable(r)) return outside(cull, r) ? Fate::Culled : Fate::Drawn;
    if (d.size[0] >= 0.0f && d.size[1] >= 0.0f && outside(cull, r)) return Fate::Culled;
    TextureCache::Entry* texture = textures.find(d.texture, error);
    if (!texture) return Fate::Failed;
    if (!textures.uv(*texture, d)) {
        error.emplace(RenderError::message(BAD_RECT));
        return Fate::Failed;
    }
    if (merely_empty(d)) return Fate::Skipped;
    error.emplace(RenderError::message(BAD_NUMBERS));
    return Fate::Failed;
}

/// Records whose rotations become cos and sin together, before their other work: the loop
/// over most records then calls nothing and keeps its values in registers.
constexpr std::size_t TURN_BLOCK = 64;

/// The cos and sin of each record's rotation, exactly (1, 0) for a zero angle of either
/// sign. glibc's sincosf, which the compiler makes of a sin and a cos of one angle, writes
/// them in place.
[[gnu::noinline]] void turn_block(const SpriteDraw* records, std::size_t count, Turn* turn) {
    for (const SpriteDraw* d = records; d != records + count; ++d, ++turn) {
        const float rotation = d->rotation;
        if ((std::bit_cast<std::uint32_t>(rotation) & 0x7FFF'FFFFu) == 0) {
            *turn = {1.0f, 0.0f};
            continue;
        }
#if defined(__GLIBC__)
        ::sincosf(rotation, &turn->sin, &turn->cos);
#else
        *turn = {std::cos(rotation), std::sin(rotation)};
#endif
    }
}

/// Converts the records of one build in submission order: each drawn record's instance is
/// written to the array of its group (of its layer and page).
class Conversion {
public:
    Conversion(const SpriteDrawList& list, const atlas::TextureAtlas& atlas, SpriteBatchWork& work,
               std::vector<SpriteInstance>& instances)
        : work_(work),
          instances_(instances),
          textures_(atlas),
          limits_(signed_sides(finite_limits(list.cull))),
          cull_(signed_sides(cull_rectangle(list.cull))),
          keep_order_(list.keep_order) {}

    /// Converts `records`; false at the first failure, which `error` then holds.
    bool convert(const std::vector<SpriteDraw>& records) {
        std::array<Turn, TURN_BLOCK> turns;
        for (std::size_t first = 0; first < records.size(); first += TURN_BLOCK) {
            const SpriteDraw* block = records.data() + first;
            const std::size_t count = std::min(TURN_BLOCK, records.size() - first);
            turn_block(block, count, turns.data());
            // The common loop stops at a record that needs more: that one takes the full path.
            for (std::size_t i = convert_common(block, turns.data(), 0, count); i < count;
                 i = convert_common(block, turns.data(), i + 1, count)) {
                if (!convert_any(block[i], turns[i])) return false;
            }
        }
        return true;
    }

    std::uint32_t culled() const { return culled_; }
    std::optional<RenderError>& error() { return error_; }

private:
    /// Converts records [`i`, `count`) as long as each takes the common path: it passes
    /// `drawn_inside` (or is culled with its numbers in order), its texture is in the table
    /// and its rectangle fits (the entry's own, or one worked out there), its layer and page
    /// have a group already and the group's array has room. Returns where it stopped.
    [[gnu::noinline]] std::size_t convert_common(const SpriteDraw* records, const Turn* turns, std::size_t i,
                                                 std::size_t count) {
        const FloatLanes limits = limits_;
        const FloatLanes cull = cull_;
        std::uint32_t culled = 0;
        SpriteGroupCut* cut = cuts_.data();
        const Turn* turn = turns + i;
        const SpriteDraw* d = records + i;
        for (const SpriteDraw* const end = records + count; d != end; ++d, ++turn) {
            const RecordLanes r(*d, *turn);
            if (!drawn_inside(limits, r)) [[unlikely]] {
                // As `fate_of` decides it for a drawable record.
                if (!drawable(r) || !outside(cull, r)) break;
                ++culled;
                continue;
            }
            FloatLanes uv;
            TextureCache::Entry* texture = textures_.texturing(*d, uv);
            if (!texture) break;
            if (texture->group->layer != d->layer) [[unlikely]] {
                // The group of another layer: the record's own, when there is one already.
                const GroupPlace place = place_of(work_, sort_value(d->layer, texture->tags[0], keep_order_));
                if (place.index == NO_GROUP) break;
                texture->group = work_.groups.data() + place.index;
                texture->group_index = place.index;
            }
            SpriteGroup& group = *texture->group;
            SpriteInstance* const out = group.next;
            if (out == group.end) break;
            group.next = out + 1;
            put_instance(*out, r, uv);
            const std::uint32_t tag = texture->tags[d->blend == SpriteBlend::Additive ? 1 : 0];
            if (tag != group.last_tag) [[unlikely]] {
                *cut++ = {texture->group_index, static_cast<std::uint32_t>(out - group.first), tag};
                group.last_tag = tag;
            }
        }
        culled_ += culled;
        work_.cuts.insert(work_.cuts.end(), cuts_.data(), cut);
        return static_cast<std::size_t>(d - records);
    }

    /// Converts one record whatever its path; false when it fails.
    [[gnu::noinline]] bool convert_any(const SpriteDraw& d, Turn turn) {
        const RecordLanes r(d, turn);
        if (!drawn_inside(limits_, r)) {
            const Fate fate = fate_of(d, r, cull_, textures_, error_);
            if (fate == Fate::Culled) ++culled_;
            if (fate != Fate::Drawn) return fate != Fate::Failed;
        }
        TextureCache::Entry* texture = textures_.find(d.texture, error_);
        if (!texture) return false;
        const FlippedUv* uv = textures_.uv(*texture, d);
        if (!uv) {
            error_.emplace(RenderError::message(BAD_RECT));
            return false;
        }
        const std::uint32_t tag = texture->tags[d.blend == SpriteBlend::Additive ? 1 : 0];
        if (texture->group_index == NO_GROUP || texture->group->layer != d.layer) {
            const std::uint64_t order = sort_value(d.layer, texture->tags[0], keep_order_);
            const SpriteGroup* const before = work_.groups.data();
            texture->group_index = find_group(work_, instances_, order, d.layer, tag);
            if (work_.groups.data() != before) textures_.regroup(work_.groups.data());
            texture->group = &work_.groups[texture->group_index];
        }
        const std::uint32_t index = texture->group_index;
        if (work_.groups[index].next == work_.groups[index].end) grow_group(work_, instances_, index);
        SpriteGroup& group = work_.groups[index];
        const auto at = static_cast<std::uint32_t>(group.next - group.first);
        put_instance(*group.next++, r, (*uv)[flip_index(d)]);
        if (tag != group.last_tag) cut_group(work_, index, at, tag);
        return true;
    }

    SpriteBatchWork& work_;
    std::vector<SpriteInstance>& instances_;
    TextureCache textures_;
    FloatLanes limits_;
    FloatLanes cull_;
    bool keep_order_;
    /// The changes of page or blend `convert_common` meets: at most one per record.
    std::array<SpriteGroupCut, TURN_BLOCK> cuts_;
    std::uint32_t culled_ = 0;
    std::optional<RenderError> error_;
};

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
    const RecordLanes r(d, Turn{cos, sin});
    if (drawable(r)) {
        PagedInstance paged{.instance = {}, .page = area.page};
        put_placement(paged.instance, r);
        put_uv(paged.instance, flipped(rect_uv(area, rect))[flip_index(d)]);
        return std::optional<PagedInstance>{paged};
    }
    if (merely_empty(d)) return std::optional<PagedInstance>{};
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
    // Each record is checked once and, when drawn, written in submission order to the array
    // of its group (its layer and page), the first group's being `batch.instances`, so that
    // the instances then come together in draw order in one copy per group.
    if (work.group_table.empty()) grow_group_table(work);
    Conversion conversion(list, atlas, work, batch.instances);
    if (!conversion.convert(list.sprites)) return failed(batch, std::move(*conversion.error()));
    batch.culled = conversion.culled();

    const std::uint32_t drawn = order_groups(work);
    cut_batches(work, batch.batches);
    place_instances(work, drawn, batch.instances);
    return {};
}

}  // namespace quillon_render::batch
