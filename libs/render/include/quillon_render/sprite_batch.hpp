#pragma once
// Sprite batching: a `SpriteDrawList` becomes GPU instances in draw order, cut into
// `DrawBatch` runs that each take one instanced draw call with one texture page and one of
// the two sprite pipelines.
//
// Draw order: by layer (signed, lower first), then, within a layer, by texture page (atlas
// pages in page order, then render targets) unless the list keeps its order, then by
// submission. The blend mode is not part of the order: alternating blend modes on one page
// split into one batch per run. Records outside the list's cull rectangle are dropped
// before they are looked at; zero-sized records are dropped silently; anything invalid
// ends the build with a message.

#include "quillon_render/atlas.hpp"
#include "quillon_render/batch.hpp"
#include "quillon_render/error.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillon_render::batch {

/// The sprite pipeline's per-instance record (64 bytes, vertex-buffer slot 0).
struct SpriteInstance {
    /// World position of the pivot.
    std::array<float, 2> position{0.0f, 0.0f};
    /// Width and height in world units.
    std::array<float, 2> size{0.0f, 0.0f};
    /// Cosine and sine of the rotation; the pivot as a fraction of the size.
    std::array<float, 4> rotation_origin{1.0f, 0.0f, 0.0f, 0.0f};
    /// Texture coordinates at corner (0, 0), then at corner (1, 1).
    std::array<float, 4> uv{0.0f, 0.0f, 0.0f, 0.0f};
    /// RGBA factor of the sampled texel.
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    friend bool operator==(const SpriteInstance&, const SpriteInstance&) = default;
};
static_assert(sizeof(SpriteInstance) == 64);

/// Bit 30 of a page tag: the record is additive (page ids never use it).
inline constexpr std::uint32_t ADDITIVE_KEY_BIT = 1u << 30;

/// Instances [`start`, `end`) drawn with one call from one page and blend mode.
struct DrawBatch {
    /// Atlas page index, or a render-target slot with bit 31 set.
    std::uint32_t page = 0;
    std::int32_t layer = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool additive = false;
    friend bool operator==(const DrawBatch&, const DrawBatch&) = default;
};

/// The records of one layer and page (of one layer when the list keeps its order) in
/// submission order: a contiguous run of the instances in draw order.
struct SpriteGroup {
    /// Where its next instance is written, and the end of the array it is written to: the
    /// first group's (of the first record drawn) is `SpriteBatch::instances`, every other's
    /// its own array in `SpriteBatchWork::arrays`.
    SpriteInstance* next = nullptr;
    SpriteInstance* end = nullptr;
    /// Page and blend (`ADDITIVE_KEY_BIT`) of its latest record.
    std::uint32_t last_tag = 0;
    std::int32_t layer = 0;
    /// The group's place in draw order as one unsigned number: layer, then page.
    std::uint64_t order = 0;
    /// Its first instance in the array it is written to.
    SpriteInstance* first = nullptr;
    /// Page and blend of its first record.
    std::uint32_t first_tag = 0;
    /// Instances in the group, once all are written.
    std::uint32_t count = 0;
    /// Its first instance in draw order.
    std::uint32_t start = 0;
    /// Its rank in draw order.
    std::uint32_t rank = 0;
    /// Its entry in `SpriteBatchWork::group_table`.
    std::uint32_t slot = 0;
};

/// A change of page or blend inside a group: from its `at`-th instance on, `tag`.
struct SpriteGroupCut {
    std::uint32_t group = 0;
    std::uint32_t at = 0;
    std::uint32_t tag = 0;
};

/// The working arrays of a build, kept for their capacity.
struct SpriteBatchWork {
    /// The groups in order of their first record; `sorted` holds them in draw order.
    std::vector<SpriteGroup> groups;
    std::vector<std::uint32_t> sorted;
    /// Open-addressing table from a group's order to its index + 1 (0: empty).
    std::vector<std::uint32_t> group_table;
    /// The changes of page or blend in the order they were met; `ordered_cuts` holds them in
    /// draw order, `cut_places` is where each group's go there.
    std::vector<SpriteGroupCut> cuts;
    std::vector<SpriteGroupCut> ordered_cuts;
    std::vector<std::uint32_t> cut_places;
    /// The instances of the groups after the first, one array for each (in the order of the
    /// groups), in submission order.
    std::vector<std::vector<SpriteInstance>> arrays;
};

/// One list's batches, rebuilt every frame; its arrays keep their capacity, so a frame
/// like the last one allocates nothing.
struct SpriteBatch {
    /// In draw order after a successful build.
    std::vector<SpriteInstance> instances;
    /// In draw order; together they cover `instances` once.
    std::vector<DrawBatch> batches;
    /// Records the cull rectangle dropped in the last build.
    std::uint32_t culled = 0;
    SpriteBatchWork work;
};

/// A converted record: its instance and the page it samples.
struct PagedInstance {
    SpriteInstance instance;
    std::uint32_t page = 0;
};

/// The instance of `draw` with its page, nothing for a zero width or height, or the first
/// failure: the handle's ("texture handle belongs to another atlas", "atlas must be
/// rebuilt before looking up regions", "stale texture handle"), "sprite rectangle is
/// outside texture bounds or empty", "invalid sprite dimensions or non-finite
/// transform/color". `sin` and `cos` are those of the draw's rotation. Texture coordinates
/// sit half a texel inside the rectangle's edges; a flip exchanges them.
quillon::Expected<std::optional<PagedInstance>, RenderError> make_sprite_instance(const atlas::TextureAtlas& atlas,
                                                                                  const SpriteDraw& draw, float sin,
                                                                                  float cos);

/// Rebuilds `batch` from `list`: "too many sprites" beyond u32 records (the batch is left
/// as it was), else the first conversion failure (the batch is then left without instances
/// and batches).
quillon::Expected<void, RenderError> build_sprite_batch(const SpriteDrawList& list, const atlas::TextureAtlas& atlas,
                                                        SpriteBatch& batch);

}  // namespace quillon_render::batch
