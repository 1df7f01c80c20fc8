#include "quillon_render/sprite_batch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace quillon_render::batch {
namespace {

bool finite(const std::array<float, 2>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]); }
bool finite(const std::array<float, 4>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

/// Sin and cos of a rotation; exactly (0, 1) for a zero angle of either sign.
std::pair<float, float> sin_cos(float rotation) {
    if (rotation == 0.0f) return {0.0f, 1.0f};
    return {std::sin(rotation), std::cos(rotation)};
}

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

std::uint32_t page_of(const SpriteSortKey& key) { return key.page_blend & ~ADDITIVE_KEY_BIT; }

/// The sort order of a key as one unsigned number: the layer (signed order), then the page
/// unless the list keeps its order. Keys of equal number keep their index order.
std::uint64_t sort_value(const SpriteSortKey& key, bool keep_order) {
    const std::uint64_t layer = static_cast<std::uint32_t>(key.layer) ^ 0x80000000u;
    return (layer << 32) | (keep_order ? 0u : page_of(key));
}

/// Sorts keys that arrive in index order by (layer, page), stably: a least-significant-digit
/// radix sort over the bytes in which the keys differ (usually one or two passes, since a
/// frame has few layers and pages), through `scratch`.
void sort_keys(std::vector<SpriteSortKey>& keys, std::vector<SpriteSortKey>& scratch, bool keep_order) {
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (const SpriteSortKey& key : keys) {
        const std::uint64_t value = sort_value(key, keep_order);
        for (int digit = 0; digit < 8; ++digit) ++counts[digit][(value >> (8 * digit)) & 255];
    }
    scratch.resize(keys.size());
    for (int digit = 0; digit < 8; ++digit) {
        auto& count = counts[digit];
        if (std::find(count.begin(), count.end(), static_cast<std::uint32_t>(keys.size())) != count.end()) continue;
        std::uint32_t offset = 0;
        for (std::uint32_t& c : count) offset += std::exchange(c, offset);
        for (const SpriteSortKey& key : keys)
            scratch[count[(sort_value(key, keep_order) >> (8 * digit)) & 255]++] = key;
        std::swap(keys, scratch);
    }
}

/// The instance of `d` drawn from `region` of an atlas whose pages are `page_size` texels wide.
quillon::Expected<std::optional<PagedInstance>, RenderError> instance_in_region(const atlas::AtlasRegion& region,
                                                                                std::uint32_t page_size,
                                                                                const SpriteDraw& d, float sin,
                                                                                float cos) {
    const atlas::PixelRect rect = d.rect.value_or(atlas::PixelRect{0, 0, region.width, region.height});
    if (auto inside = atlas::sprite_region(rect, region.width, region.height); !inside) {
        return quillon::unexpected(std::move(inside).error());
    }
    const bool sized = d.size[0] >= 0.0f && d.size[1] >= 0.0f;
    if (!finite(d.position) || !finite(d.size) || !finite(d.origin) || !finite(d.color) || !std::isfinite(d.rotation) ||
        !sized) {
        return quillon::unexpected(RenderError::message("invalid sprite dimensions or non-finite transform/color"));
    }
    if (d.size[0] == 0.0f || d.size[1] == 0.0f) return std::optional<PagedInstance>{};

    const bool target = (region.page & atlas::RENDER_TARGET_BIT) != 0;
    const float tw = static_cast<float>(target ? region.width : page_size);
    const float th = static_cast<float>(target ? region.height : page_size);
    const std::uint32_t x0 = region.x + rect.x;
    const std::uint32_t y0 = region.y + rect.y;
    const std::uint32_t x1 = x0 + rect.width;
    const std::uint32_t y1 = y0 + rect.height;
    float ua = (static_cast<float>(x0) + 0.5f) / tw;
    float ub = (static_cast<float>(x1) - 0.5f) / tw;
    float va = (static_cast<float>(y0) + 0.5f) / th;
    float vb = (static_cast<float>(y1) - 0.5f) / th;
    if (d.flip[0]) std::swap(ua, ub);
    if (d.flip[1]) std::swap(va, vb);
    return std::optional<PagedInstance>{PagedInstance{
        .instance = {d.position, d.size, {cos, sin, d.origin[0], d.origin[1]}, {ua, va, ub, vb}, d.color},
        .page = region.page,
    }};
}

/// The region of the last texture looked up: runs of sprites of one texture ask the atlas
/// once. Only successful lookups are kept, and the atlas does not change during a build.
class RegionCache {
public:
    explicit RegionCache(const atlas::TextureAtlas& atlas) : atlas_(atlas) {}

    quillon::Expected<const atlas::AtlasRegion*, RenderError> find(const atlas::TextureHandle& handle) {
        if (!last_ || last_handle_ != handle) {
            auto region = atlas_.atlas_region(handle);
            if (!region) return quillon::unexpected(std::move(region).error());
            last_ = *region;
            last_handle_ = handle;
        }
        return &*last_;
    }

private:
    const atlas::TextureAtlas& atlas_;
    atlas::TextureHandle last_handle_;
    std::optional<atlas::AtlasRegion> last_;
};

}  // namespace

quillon::Expected<std::optional<PagedInstance>, RenderError> make_sprite_instance(const atlas::TextureAtlas& atlas,
                                                                                  const SpriteDraw& d, float sin,
                                                                                  float cos) {
    auto region = atlas.atlas_region(d.texture);
    if (!region) return quillon::unexpected(std::move(region).error());
    return instance_in_region(*region, atlas.config().page_size, d, sin, cos);
}

quillon::Expected<void, RenderError> build_sprite_batch(const SpriteDrawList& list, const atlas::TextureAtlas& atlas,
                                                        SpriteBatch& batch) {
    if (list.sprites.size() > std::numeric_limits<std::uint32_t>::max()) {
        return quillon::unexpected(RenderError::message("too many sprites"));
    }
    batch.instances.clear();
    batch.keys.clear();
    batch.culled = 0;

    RegionCache regions(atlas);
    const std::uint32_t page_size = atlas.config().page_size;
    for (const SpriteDraw& d : list.sprites) {
        const auto [sin, cos] = sin_cos(d.rotation);
        if (list.cull && d.size[0] >= 0.0f && d.size[1] >= 0.0f && outside(*list.cull, d, sin, cos)) {
            ++batch.culled;
            continue;
        }
        auto region = regions.find(d.texture);
        if (!region) return quillon::unexpected(std::move(region).error());
        auto converted = instance_in_region(**region, page_size, d, sin, cos);
        if (!converted) return quillon::unexpected(std::move(converted).error());
        if (!*converted) continue;
        const std::uint32_t blend = d.blend == SpriteBlend::Additive ? ADDITIVE_KEY_BIT : 0u;
        batch.keys.push_back({d.layer, (*converted)->page | blend, static_cast<std::uint32_t>(batch.instances.size())});
        batch.instances.push_back((*converted)->instance);
    }

    const bool keep_order = list.keep_order;
    const auto before = [keep_order](const SpriteSortKey& a, const SpriteSortKey& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        if (!keep_order && page_of(a) != page_of(b)) return page_of(a) < page_of(b);
        return a.index < b.index;
    };
    if (!std::is_sorted(batch.keys.begin(), batch.keys.end(), before)) {
        sort_keys(batch.keys, batch.key_scratch, keep_order);
        batch.scratch.clear();
        for (const SpriteSortKey& key : batch.keys) batch.scratch.push_back(batch.instances[key.index]);
        std::swap(batch.instances, batch.scratch);
    }

    batch.batches.clear();
    std::uint32_t p = 0;
    for (const SpriteSortKey& key : batch.keys) {
        const std::uint32_t page = page_of(key);
        const bool additive = (key.page_blend & ADDITIVE_KEY_BIT) != 0;
        DrawBatch* last = batch.batches.empty() ? nullptr : &batch.batches.back();
        if (last && last->page == page && last->layer == key.layer && last->additive == additive) {
            last->end = p + 1;
        } else {
            batch.batches.push_back({page, key.layer, p, p + 1, additive});
        }
        ++p;
    }
    return {};
}

}  // namespace quillon_render::batch
