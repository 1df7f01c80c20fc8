// The atlas's texture registry: generational slots named by `TextureHandle`, the name
// maps of textures and render targets, and the lookups drawing code needs.

#include "quillon_render/atlas.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace quillon_render::atlas {
namespace {

constexpr std::uint32_t MAX_GENERATION = std::numeric_limits<std::uint32_t>::max();

RenderError stale() { return RenderError::message("stale texture handle"); }
RenderError foreign() { return RenderError::message("texture handle belongs to another atlas"); }

// Releasing a slot: the next generation and back into the free set, or retired at the last one.
void retire_or_free(std::uint32_t& generation, std::set<std::uint32_t>& free, std::uint32_t index) {
    // A slot at the last generation is never reused: wrapping round would let very old handles
    // match again.
    if (generation == MAX_GENERATION) return;
    generation += 1;
    free.insert(index);
}

}  // namespace

// Registers pixels under a name, or replaces those of a known name. In the second case slot and
// generation stay the same, so handles already given out remain valid and refer to the new image.
quillon::Expected<TextureHandle, RenderError> TextureAtlas::register_texture(std::string_view name, std::uint32_t width,
                                                                             std::uint32_t height,
                                                                             quillon::Bytes pixels) {
    const std::uint32_t limit = config_.max_image_side();
    // Computed in 64 bits, as 40000x40000x4 is 6400000000 and would wrap in 32.
    const std::uint64_t expected_bytes = std::uint64_t(width) * height * 4;
    if (name.empty() || width == 0 || height == 0 || width > limit || height > limit ||
        pixels.size() != expected_bytes) {
        return quillon::unexpected(RenderError::message(
            fmt::format("texture '{}': invalid RGBA dimensions/data or image exceeds atlas page", name)));
    }
    // Textures and render targets share one set of names, because texture_handle searches both
    // maps.
    if (target_names_.find(name) != target_names_.end()) {
        return quillon::unexpected(
            RenderError::message(fmt::format("texture '{}': name already used by a render target", name)));
    }

    // The slot is the one the name already has, else the lowest free one, else a new one at the
    // end. Only the last case is held to the slot limit, and retired slots still count towards it.
    std::uint32_t index;
    if (auto known = names_.find(name); known != names_.end()) {
        index = known->second.index;
    } else if (!free_textures_.empty()) {
        index = *free_textures_.begin();
        free_textures_.erase(free_textures_.begin());
    } else {
        if (textures_.size() >= MAX_TEXTURE_SLOTS) {
            return quillon::unexpected(RenderError::message("too many texture handles"));
        }
        index = static_cast<std::uint32_t>(textures_.size());
        textures_.emplace_back();
    }

    // The reference is taken after emplace_back, which may move the slots.
    TextureSlot& slot = textures_[index];
    // live() is asked before this call fills the slot: replacing a live texture raises its
    // revision, while a new or reused slot starts at 1.
    slot.content_revision = slot.live() ? slot.content_revision + 1 : 1;
    slot.name = std::string(name);
    slot.pixels = std::move(pixels);
    slot.width = width;
    slot.height = height;
    // Content revisions start at 1, so 0 marks the old placement as out of date while its position
    // is kept.
    if (slot.placement) slot.placement->revision = 0;

    const TextureHandle handle{identity_, index, slot.generation};
    names_.insert_or_assign(slot.name, handle);
    // Until the atlas is rebuilt, atlas_region refuses every ordinary texture, not just this one.
    needs_rebuild_ = true;
    return handle;
}

// The comparison avoids a rebuild when the same image is registered again. Sizes are compared
// first, so the pixels are only read when both match.
quillon::Expected<TextureHandle, RenderError> TextureAtlas::register_texture_if_changed(std::string_view name,
                                                                                        std::uint32_t width,
                                                                                        std::uint32_t height,
                                                                                        quillon::Bytes pixels) {
    if (auto known = names_.find(name); known != names_.end()) {
        const TextureSlot& slot = textures_[known->second.index];
        if (slot.width == width && slot.height == height && slot.pixels == pixels) return known->second;
    }
    return register_texture(name, width, height, std::move(pixels));
}

// Frees the slot behind a handle and moves its generation on, so that copies of the handle become
// stale. Releasing the same handle twice therefore gives an error and leaves a later owner of the
// slot alone.
quillon::Expected<void, RenderError> TextureAtlas::release_texture(TextureHandle handle) {
    // Index and generation mean nothing in another atlas, so the owner is checked before either is
    // used.
    if (handle.atlas != identity_) return quillon::unexpected(foreign());
    if (!handle.is_render_target()) {
        if (handle.index >= textures_.size()) return quillon::unexpected(stale());
        TextureSlot& slot = textures_[handle.index];
        if (slot.generation != handle.generation || !slot.live()) return quillon::unexpected(stale());
        // The map entry is erased first, since the slot's name is its key and is cleared next.
        names_.erase(slot.name);
        slot.name.clear();
        slot.pixels = {};
        retire_or_free(slot.generation, free_textures_, handle.index);
        needs_rebuild_ = true;
        return {};
    }
    // Target handles carry RENDER_TARGET_BIT in the index; the rest is the position in targets_.
    const std::uint32_t index = handle.index & ~RENDER_TARGET_BIT;
    if (index >= targets_.size()) return quillon::unexpected(stale());
    RenderTargetSlot& target = targets_[index];
    if (target.generation != handle.generation || !target.live()) return quillon::unexpected(stale());
    target_names_.erase(target.name);
    target.name.clear();
    // The slot still has the size it was created with, so this takes off exactly what
    // create_render_target added. No rebuild is requested, as targets have textures of their own
    // outside the atlas pages.
    target_pixels_ -= std::uint64_t(target.width) * target.height;
    retire_or_free(target.generation, free_targets_, index);
    return {};
}

// The order of the two lookups does not matter: both ways of adding a name refuse one that the
// other map holds.
std::optional<TextureHandle> TextureAtlas::texture_handle(std::string_view name) const {
    if (auto found = names_.find(name); found != names_.end()) return found->second;
    if (auto found = target_names_.find(name); found != target_names_.end()) return found->second;
    return std::nullopt;
}

// Works while a rebuild is pending, unlike atlas_region, because the size is stored in the slot
// itself.
quillon::Expected<std::pair<std::uint32_t, std::uint32_t>, RenderError> TextureAtlas::texture_size(
    TextureHandle handle) const {
    if (handle.atlas != identity_) return quillon::unexpected(foreign());
    if (!handle.is_render_target()) {
        if (handle.index >= textures_.size()) return quillon::unexpected(stale());
        const TextureSlot& slot = textures_[handle.index];
        if (slot.generation != handle.generation || !slot.live()) return quillon::unexpected(stale());
        return std::pair{slot.width, slot.height};
    }
    const std::uint32_t index = handle.index & ~RENDER_TARGET_BIT;
    if (index >= targets_.size()) return quillon::unexpected(stale());
    const RenderTargetSlot& target = targets_[index];
    if (target.generation != handle.generation || !target.live()) return quillon::unexpected(stale());
    return std::pair{target.width, target.height};
}

quillon::Expected<AtlasRegion, RenderError> TextureAtlas::atlas_region(TextureHandle handle) const {
    if (handle.atlas != identity_) return quillon::unexpected(foreign());
    if (!handle.is_render_target()) {
        // Placements may be outdated until the rebuild. This test comes before the handle checks,
        // so even a stale handle gets this message while a rebuild is pending.
        if (needs_rebuild_) {
            return quillon::unexpected(RenderError::message("atlas must be rebuilt before looking up regions"));
        }
        if (handle.index >= textures_.size()) return quillon::unexpected(stale());
        const TextureSlot& slot = textures_[handle.index];
        // A live texture that has no placement is reported as stale too.
        if (slot.generation != handle.generation || !slot.live() || !slot.placement) {
            return quillon::unexpected(stale());
        }
        return *slot.placement;
    }
    const std::uint32_t index = handle.index & ~RENDER_TARGET_BIT;
    if (index >= targets_.size()) return quillon::unexpected(stale());
    const RenderTargetSlot& target = targets_[index];
    if (target.generation != handle.generation || !target.live()) return quillon::unexpected(stale());
    // A target is its own page, so the region covers it from the origin. The index keeps
    // RENDER_TARGET_BIT, the bit sampled_render_targets looks for in a batch's page.
    return AtlasRegion{0, handle.index, 0, 0, target.width, target.height};
}

// Reserves a slot and a name only; the GPU texture is made later by ensure_render_target, which
// also checks the size against the device limits.
quillon::Expected<TextureHandle, RenderError> TextureAtlas::create_render_target(std::string_view name,
                                                                                 std::uint32_t width,
                                                                                 std::uint32_t height) {
    // The prefix alone is not a name; at least one character must follow it.
    if (!name.starts_with(RENDER_TARGET_PREFIX) || name.size() == RENDER_TARGET_PREFIX.size() || width == 0 ||
        height == 0) {
        return quillon::unexpected(RenderError::message(
            fmt::format("render target '{}': expected a 'target:' name and a non-empty size", name)));
    }
    // An existing name is refused, whereas register_texture would replace the contents.
    if (names_.find(name) != names_.end() || target_names_.find(name) != target_names_.end()) {
        return quillon::unexpected(RenderError::message(fmt::format("render target '{}' already exists", name)));
    }
    std::uint32_t index;
    if (!free_targets_.empty()) {
        // The lowest free slot is used first, which keeps the slot numbers small.
        index = *free_targets_.begin();
        free_targets_.erase(free_targets_.begin());
    } else if (targets_.size() < MAX_RENDER_TARGETS) {
        index = static_cast<std::uint32_t>(targets_.size());
        targets_.emplace_back();
    } else {
        return quillon::unexpected(RenderError::message("too many render targets"));
    }
    RenderTargetSlot& target = targets_[index];
    target.name = std::string(name);
    target.width = width;
    target.height = height;
    // Keeps the sum of pixels over the live targets; the product is taken in 64 bits so that large
    // sizes do not wrap.
    target_pixels_ += std::uint64_t(width) * height;
    // The bit tells target 2 from texture 2, and the generation comes from the slot, so handles of
    // its earlier users stay stale.
    const TextureHandle handle{identity_, index | RENDER_TARGET_BIT, target.generation};
    target_names_.insert_or_assign(target.name, handle);
    return handle;
}

}  // namespace quillon_render::atlas
