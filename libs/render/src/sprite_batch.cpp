#include "quillon_render/sprite_batch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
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

/// True when the record's rotated bounds lie outside `cull`. With w, h the size, the quad's
/// centre relative to its origin point is e = (0.5 − origin x) w, f = (0.5 − origin y) h
/// before rotation; bounds that touch the rectangle stay in.
bool outside(const std::array<float, 4>& cull, const SpriteDraw& d, float sin, float cos) {
    const float w = d.size[0];
    const float h = d.size[1];
    const float e = (0.5f - d.origin[0]) * w;
    const float f = (0.5f - d.origin[1]) * h;
    const float cx = d.position[0] + cos * e - sin * f;
    const float cy = d.position[1] + sin * e + cos * f;
    const float hx = (std::fabs(cos) * w + std::fabs(sin) * h) / 2.0f;
    const float hy = (std::fabs(sin) * w + std::fabs(cos) * h) / 2.0f;
    return cull[0] > cx + hx || cx - hx > cull[2] || cull[1] > cy + hy || cy - hy > cull[3];
}

/// Four floats in one vector register: an instance is four of them.
using FloatLanes = float __attribute__((vector_size(16)));

/// The `count` floats at `offset` bytes into `object`, the other lanes zero.
template <typename T>
FloatLanes lanes_at(const T& object, std::size_t offset, std::size_t count = 4) {
    FloatLanes lanes{};
    std::memcpy(&lanes, reinterpret_cast<const std::byte*>(&object) + offset, count * sizeof(float));
    return lanes;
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

/// True when the record's colour, position, size, origin and rotation are all finite. They
/// lie side by side from `color` on, and x − x is 0 for a finite x and NaN otherwise, so
/// three vector subtractions and a sum cover all eleven.
bool finite_numbers(const SpriteDraw& d) {
    static_assert(offsetof(SpriteDraw, position) == offsetof(SpriteDraw, color) + 16 &&
                  offsetof(SpriteDraw, origin) == offsetof(SpriteDraw, color) + 32 &&
                  offsetof(SpriteDraw, rotation) == offsetof(SpriteDraw, origin) + 8);
    const FloatLanes color = lanes_at(d, offsetof(SpriteDraw, color));
    const FloatLanes place = lanes_at(d, offsetof(SpriteDraw, position));
    const FloatLanes turn = lanes_at(d, offsetof(SpriteDraw, origin), 3);
    const FloatLanes zeros = (color - color) + (place - place) + (turn - turn);
    return (zeros[0] + zeros[1]) + (zeros[2] + zeros[3]) == 0.0f;
}

/// How a record with a valid rectangle fares: drawn, skipped for a zero width or height, or
/// refused for a non-finite number or a negative size.
enum class Verdict : std::uint8_t { Draw, Skip, BadNumbers };

Verdict judge(const SpriteDraw& d) {
    const float w = d.size[0];
    const float h = d.size[1];
    if (!finite_numbers(d) || !(w >= 0.0f && h >= 0.0f)) return Verdict::BadNumbers;
    return w > 0.0f && h > 0.0f ? Verdict::Draw : Verdict::Skip;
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

/// The textures met during one build, one entry per texture slot modulo the table size
/// (render targets apart from the low texture slots), so that alternating textures hit as
/// well as runs of one. Each entry keeps the last rectangle drawn from its texture with its
/// coordinates under each flip: sprites of one texture mostly share one, and then need
/// neither the check nor the divisions again. Only successful lookups are kept; the atlas
/// does not change during a build.
class TextureCache {
public:
    explicit TextureCache(const atlas::TextureAtlas& atlas) : atlas_(atlas), page_size_(atlas.config().page_size) {}

    struct Entry {
        FlippedUv uv{};
        atlas::TextureHandle handle;
        TextureArea area;
        atlas::PixelRect rect;
        bool filled = false;
        bool rect_known = false;
    };

    /// The entry of `handle`, or null with the lookup's error in `error`.
    Entry* find(const atlas::TextureHandle& handle, std::optional<RenderError>& error) {
        Entry& entry = entries_[(handle.index ^ (handle.index >> 26)) % SIZE];
        if (entry.filled && same_bytes(entry.handle, handle)) return &entry;
        return fill(entry, handle, error);
    }

    /// The coordinates of `rect` in the entry's texture, or null when it is empty or leaves
    /// the texture.
    static const FlippedUv* uv(Entry& entry, const atlas::PixelRect& rect) {
        if (entry.rect_known && same_bytes(entry.rect, rect)) return &entry.uv;
        if (!atlas::rect_inside(rect, entry.area.width, entry.area.height)) return nullptr;
        entry.rect = rect;
        entry.uv = flipped(rect_uv(entry.area, rect));
        entry.rect_known = true;
        return &entry.uv;
    }

private:
    static constexpr std::uint32_t SIZE = 64;

    [[gnu::noinline]] Entry* fill(Entry& entry, const atlas::TextureHandle& handle, std::optional<RenderError>& error) {
        auto region = atlas_.atlas_region(handle);
        if (!region) {
            error.emplace(std::move(region).error());
            return nullptr;
        }
        entry.handle = handle;
        entry.area = area_of(*region, page_size_);
        entry.filled = true;
        entry.rect_known = false;
        return &entry;
    }

    const atlas::TextureAtlas& atlas_;
    std::uint32_t page_size_;
    std::array<Entry, SIZE> entries_{};
};

std::uint32_t page_of(const SpriteSortKey& key) { return key.page_blend & ~ADDITIVE_KEY_BIT; }

/// The sort order of a key as one unsigned number: the layer (signed order), then the page
/// unless the list keeps its order. Ties keep submission order.
std::uint64_t sort_value(const SpriteSortKey& key, bool keep_order) {
    const std::uint64_t layer = static_cast<std::uint32_t>(key.layer) ^ 0x8000'0000u;
    return (layer << 32) | (keep_order ? 0u : page_of(key));
}

/// Puts the keys and instances of `batch`, which arrive in index order, in draw order: a
/// stable least-significant-digit radix sort of the keys over the bytes set in `differing`
/// (the bits in which some key's sort value differs from another's: usually one or two
/// bytes, since a frame has few layers and pages). The last pass moves every instance with
/// its key, so with one digit, the usual case, both arrays are read in order once.
void sort_batch(SpriteBatch& batch, bool keep_order, std::uint64_t differing) {
    std::array<int, 8> shifts{};
    int digit_count = 0;
    for (int digit = 0; digit < 8; ++digit) {
        if (((differing >> (8 * digit)) & 255) != 0) shifts[digit_count++] = 8 * digit;
    }
    std::vector<SpriteSortKey>& keys = batch.keys;
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (int i = 0; i < digit_count; ++i) {
        for (const SpriteSortKey& key : keys) ++counts[i][(sort_value(key, keep_order) >> shifts[i]) & 255];
    }
    batch.key_scratch.resize(keys.size());
    batch.scratch.resize(keys.size());
    for (int i = 0; i < digit_count; ++i) {
        const int shift = shifts[i];
        std::array<std::uint32_t, 256>& next = counts[i];
        std::uint32_t offset = 0;
        for (std::uint32_t& c : next) offset += std::exchange(c, offset);
        SpriteSortKey* to = batch.key_scratch.data();
        if (i + 1 < digit_count) {
            for (const SpriteSortKey& key : keys) to[next[(sort_value(key, keep_order) >> shift) & 255]++] = key;
        } else {
            const SpriteInstance* from = batch.instances.data();
            SpriteInstance* instances_to = batch.scratch.data();
            for (const SpriteSortKey& key : keys) {
                const std::uint32_t at = next[(sort_value(key, keep_order) >> shift) & 255]++;
                to[at] = key;
                instances_to[at] = from[key.index];
            }
        }
        std::swap(keys, batch.key_scratch);
    }
    std::swap(batch.instances, batch.scratch);
}

/// The batch a key belongs to as one number: layer, page and blend (its first eight bytes).
std::uint64_t run_value(const SpriteSortKey& key) {
    static_assert(offsetof(SpriteSortKey, page_blend) == 4);
    std::uint64_t value;
    std::memcpy(&value, &key, sizeof(value));
    return value;
}

/// Cuts keys in draw order into the runs of one layer, page and blend mode.
void cut_batches(const std::vector<SpriteSortKey>& keys, std::vector<DrawBatch>& batches) {
    batches.clear();
    const auto count = static_cast<std::uint32_t>(keys.size());
    std::uint32_t start = 0;
    for (std::uint32_t p = 1; p <= count; ++p) {
        const SpriteSortKey& last = keys[p - 1];
        if (p < count && run_value(keys[p]) == run_value(last)) continue;
        batches.push_back({page_of(last), last.layer, start, p, (last.page_blend & ADDITIVE_KEY_BIT) != 0});
        start = p;
    }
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
    batch.instances.clear();
    batch.keys.clear();
    batch.culled = 0;
    batch.instances.reserve(list.sprites.size());
    batch.keys.reserve(list.sprites.size());

    // Each record is checked once and, when drawn, written straight into the arrays.
    TextureCache textures(atlas);
    std::optional<RenderError> error;
    std::uint32_t drawn = 0;
    for (const SpriteDraw& d : list.sprites) {
        const auto [sin, cos] = sin_cos(d.rotation);
        if (list.cull && d.size[0] >= 0.0f && d.size[1] >= 0.0f && outside(*list.cull, d, sin, cos)) {
            ++batch.culled;
            continue;
        }
        TextureCache::Entry* texture = textures.find(d.texture, error);
        if (!texture) return quillon::unexpected(std::move(*error));
        const FlippedUv* uv = TextureCache::uv(*texture, source_rect(d, texture->area));
        if (!uv) return quillon::unexpected(RenderError::message(BAD_RECT));
        if (const Verdict verdict = judge(d); verdict != Verdict::Draw) {
            if (verdict == Verdict::Skip) continue;
            return quillon::unexpected(RenderError::message(BAD_NUMBERS));
        }
        const std::uint32_t blend = d.blend == SpriteBlend::Additive ? ADDITIVE_KEY_BIT : 0u;
        batch.keys.push_back({d.layer, texture->area.page | blend, drawn++});
        batch.instances.push_back(instance_of(d, (*uv)[flip_index(d)], sin, cos));
    }

    // Whether the keys already arrive in order, and in which bits their sort values differ.
    const bool keep_order = list.keep_order;
    const std::uint64_t first = batch.keys.empty() ? 0 : sort_value(batch.keys[0], keep_order);
    std::uint64_t previous = first;
    std::uint64_t differing = 0;
    bool in_order = true;
    for (const SpriteSortKey& key : batch.keys) {
        const std::uint64_t value = sort_value(key, keep_order);
        in_order &= value >= previous;
        differing |= value ^ first;
        previous = value;
    }
    if (!in_order) sort_batch(batch, keep_order, differing);
    cut_batches(batch.keys, batch.batches);
    return {};
}

}  // namespace quillon_render::batch
