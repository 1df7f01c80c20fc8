#pragma once
// The texture atlas and its texture registry.
//
// Every 2D image the renderer samples lives in one `TextureAtlas`: square RGBA8 pages in
// main memory that the renderer mirrors as GPU textures. Images are registered by name and
// named everywhere else by a `TextureHandle`, which stays valid while the atlas moves the
// image around and turns stale once the image is released. Registration only marks the
// atlas as needing a rebuild; `rebuild_atlas` then packs whatever is new or changed onto the
// pages (free rectangles first, then shelves, then new pages, and a full repack when those
// run out), copies the pixels in with an edge-extruded border, and records per page the one
// rectangle that changed since the consumer last cleared it.
//
//     auto atlas = TextureAtlas::with_defaults();
//     auto hero = atlas.register_texture("hero.png", 16, 16, std::move(pixels)).value();
//     rebuild_atlas(atlas).value();
//     AtlasRegion where = atlas.atlas_region(hero).value();   // page, x, y, width, height
//
// Calling order: register or release, rebuild, look regions up (refused while a rebuild is
// pending), upload, `clear_dirty_rects`. A full copy of an atlas is the same atlas to the
// renderer (same identity, slots and pages); content reloads build on such a copy. Render
// targets share the handle format, marked by bit 31 of the index, with a table of their own.
// One owner, main thread only; the identity counter is the only shared state.

#include "quillon_render/error.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_base/expected.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_render::atlas {

/// Bit 31 of a handle's index: the handle names a render target.
inline constexpr std::uint32_t RENDER_TARGET_BIT = 1u << 31;
/// Texture slots are numbered 0 to 2^31 − 1.
inline constexpr std::uint32_t MAX_TEXTURE_SLOTS = 1u << 31;
/// Render targets are numbered 0 to 15 (the renderer draws into at most 16).
inline constexpr std::uint32_t MAX_RENDER_TARGETS = 16;
/// The prefix that every render-target name carries and no texture name may use for targets.
inline constexpr std::string_view RENDER_TARGET_PREFIX = "target:";

/// Page layout of an atlas. Zero values are not the defaults: use the member initialisers.
struct AtlasConfig {
    /// Side of every page in pixels: a power of two from 4 to 4096.
    std::uint32_t page_size = 1024;
    /// Width of the extruded border around every image; below `page_size` / 2.
    std::uint32_t padding = 1;
    /// Most pages the atlas may hold: 1 to 64.
    std::uint32_t max_pages = 16;
    /// The longest side of an image the atlas takes: `page_size` − 2 × `padding`.
    constexpr std::uint32_t max_image_side() const { return page_size > 2 * padding ? page_size - 2 * padding : 0; }
    friend bool operator==(const AtlasConfig&, const AtlasConfig&) = default;
};

/// The name of a 2D image in the renderer, the UI and the tile maps. Compared field by field.
struct TextureHandle {
    /// Identity of the atlas that issued it.
    std::uint64_t atlas = 0;
    /// Slot index; with `RENDER_TARGET_BIT` set, a render target's slot in bits 0–30.
    std::uint32_t index = 0;
    /// Generation of the slot when the handle was issued.
    std::uint32_t generation = 0;

    /// True when the handle names a render target.
    bool is_render_target() const { return (index & RENDER_TARGET_BIT) != 0; }
    friend bool operator==(const TextureHandle&, const TextureHandle&) = default;
};

/// Where an image sits: what region lookups return.
struct AtlasRegion {
    /// The slot's content revision when its pixels were copied in; 0 for render targets.
    std::uint64_t revision = 0;
    /// Page number; for a render target the handle's full index (bit 31 set).
    std::uint32_t page = 0;
    /// Top-left pixel of the image itself inside the page, padding excluded.
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const AtlasRegion&, const AtlasRegion&) = default;
};

/// A rectangle of pixels inside a texture: the source rectangle of a sprite.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// One registered image. The slot is free when it has no name.
struct TextureSlot {
    /// Where the image sits now; absent until placed.
    std::optional<AtlasRegion> placement;
    std::string name;
    /// RGBA8, row-major, `width` × `height` × 4 bytes.
    quillon::Bytes pixels;
    /// 1 for a fresh texture, +1 each time the slot gets new content.
    std::uint64_t content_revision = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t generation = 0;

    bool live() const { return !name.empty(); }
};

/// One square RGBA8 page, row-major, `size` pixels per row.
struct AtlasPage {
    quillon::Bytes pixels;
    std::uint32_t size = 0;
};

/// The packing cursor of one page.
struct PageShelf {
    /// First free column of the current row.
    std::uint32_t cursor_x = 0;
    /// Top of the current row.
    std::uint32_t row_y = 0;
    /// Height of the tallest cell in the current row.
    std::uint32_t row_height = 0;
    friend bool operator==(const PageShelf&, const PageShelf&) = default;
};

/// A padded cell given back by a freed or resized image, or what remains of one.
struct FreeRect {
    std::uint32_t page = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FreeRect&, const FreeRect&) = default;
};

/// The bounding box of everything written to a page since the consumer last cleared it.
struct DirtyRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const DirtyRect&, const DirtyRect&) = default;
};

/// One render target (a texture the renderer draws into). Free when it has no name.
struct RenderTargetSlot {
    std::string name;
    std::uint32_t generation = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool live() const { return !name.empty(); }
};

/// A decoded or generated RGBA8 image.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// `width` × `height` × 4 bytes, rows top to bottom.
    quillon::Bytes pixels;
};

class TextureAtlas {
public:
    /// An empty atlas with `config` and a new identity, or "atlas: expected power-of-two
    /// page_size 4..4096, padding < half a page, max_pages 1..64" for a bad config, or
    /// "atlas identity exhausted" when the process-wide identity counter is spent.
    static quillon::Expected<TextureAtlas, RenderError> create(AtlasConfig config);
    /// `create` with page 1024, padding 1 and 16 pages; a failure there panics
    /// ("valid default atlas config").
    static TextureAtlas with_defaults();

    // ---- reading ---------------------------------------------------------------------------

    /// Unique per atlas in the process (never 0); copies share it.
    std::uint64_t identity() const { return identity_; }
    /// Number of completed rebuilds that had work to do.
    std::uint64_t revision() const { return revision_; }
    const AtlasConfig& config() const { return config_; }
    /// The pages, index = page number.
    const std::vector<AtlasPage>& pages() const { return pages_; }
    /// One optional changed rectangle per page (after every rebuild, as many as pages).
    const std::vector<std::optional<DirtyRect>>& dirty() const { return dirty_; }
    /// The packing cursor of each page.
    const std::vector<PageShelf>& shelves() const { return shelves_; }
    /// Recycled cells in insertion order.
    const std::vector<FreeRect>& free_rects() const { return free_rects_; }
    /// Every texture slot, by index.
    const std::vector<TextureSlot>& textures() const { return textures_; }
    /// Every render-target slot, by index.
    const std::vector<RenderTargetSlot>& targets() const { return targets_; }
    /// Summed width × height of the live render targets.
    std::uint64_t target_pixels() const { return target_pixels_; }
    /// True while registrations or releases wait for `rebuild_atlas`.
    bool needs_rebuild() const { return needs_rebuild_; }

    // ---- packing ---------------------------------------------------------------------------

    /// Packs and copies everything that changed since the last rebuild; nothing when no
    /// rebuild is pending. Fails with "atlas exceeds max_pages" when even a full repack
    /// does not fit: placements made by earlier rebuilds stay, the rebuild stays pending.
    quillon::Expected<void, RenderError> rebuild();
    /// Forgets every page's changed rectangle (the renderer calls it right after uploading).
    void clear_dirty_rects();

    // ---- the texture registry ----------------------------------------------------------------

    /// Registers `pixels` (RGBA8, taken over) under `name`: a known name keeps its slot and
    /// handle and gets the new image; a new name takes the smallest free slot, else a new
    /// one. Refused with "texture '{}': invalid RGBA dimensions/data or image exceeds atlas
    /// page" (empty name or image, a side above page size − 2 × padding, wrong byte count),
    /// "texture '{}': name already used by a render target" or "too many texture handles".
    quillon::Expected<TextureHandle, RenderError> register_texture(std::string_view name, std::uint32_t width,
                                                                   std::uint32_t height, quillon::Bytes pixels);
    /// `register_texture`, except that a live texture of that name with the same size and
    /// bytes is left alone and its handle returned (no rebuild is asked for).
    quillon::Expected<TextureHandle, RenderError> register_texture_if_changed(std::string_view name,
                                                                              std::uint32_t width, std::uint32_t height,
                                                                              quillon::Bytes pixels);
    /// Frees the texture or render target of `handle`: "texture handle belongs to another
    /// atlas" or "stale texture handle" when it names nothing live. A slot released at
    /// generation u32::MAX is retired for good.
    quillon::Expected<void, RenderError> release_texture(TextureHandle handle);
    /// The handle of the live texture named `name`, else of the live render target, else nothing.
    std::optional<TextureHandle> texture_handle(std::string_view name) const;
    /// Width and height of the texture or render target; needs no rebuild.
    quillon::Expected<std::pair<std::uint32_t, std::uint32_t>, RenderError> texture_size(TextureHandle handle) const;
    /// Where the image of `handle` sits. A texture needs a finished rebuild ("atlas must be
    /// rebuilt before looking up regions"); a render target gives revision 0, its full index
    /// as page, (0, 0) and its size.
    quillon::Expected<AtlasRegion, RenderError> atlas_region(TextureHandle handle) const;

    /// Creates a render target of `width` × `height` under `name`, which must start with
    /// "target:" and be neither a texture's nor a live target's name; the smallest free slot
    /// below 16 is taken. Refused with "render target '{}': expected a 'target:' name and a
    /// non-empty size", "render target '{}' already exists" or "too many render targets".
    quillon::Expected<TextureHandle, RenderError> create_render_target(std::string_view name, std::uint32_t width,
                                                                       std::uint32_t height);

private:
    TextureAtlas(AtlasConfig config, std::uint64_t identity);

    struct Cell {
        std::uint32_t slot;
        std::uint32_t page;
        std::uint32_t x;
        std::uint32_t y;
    };

    void mark_dirty(std::uint32_t page, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void blit(AtlasPage& page, std::uint32_t x, std::uint32_t y, const TextureSlot& slot) const;
    std::optional<Cell> take_free_rect(std::uint32_t slot, std::uint32_t pw, std::uint32_t ph);
    std::optional<Cell> take_shelf(std::vector<PageShelf>& shelves, std::uint32_t slot, std::uint32_t pw,
                                   std::uint32_t ph) const;
    quillon::Expected<void, RenderError> repack();
    void sort_in_packing_order(std::vector<std::uint32_t>& slots) const;
    void bump_revision();

    std::vector<TextureSlot> textures_;
    std::map<std::string, TextureHandle, std::less<>> names_;
    std::set<std::uint32_t> free_textures_;
    std::vector<AtlasPage> pages_;
    std::vector<PageShelf> shelves_;
    std::vector<FreeRect> free_rects_;
    std::vector<std::optional<DirtyRect>> dirty_;
    std::vector<RenderTargetSlot> targets_;
    std::map<std::string, TextureHandle, std::less<>> target_names_;
    std::set<std::uint32_t> free_targets_;
    AtlasConfig config_;
    std::uint64_t identity_ = 0;
    std::uint64_t revision_ = 0;
    std::uint64_t target_pixels_ = 0;
    bool needs_rebuild_ = false;
};

/// `atlas.rebuild()`: the step every user of regions runs first.
quillon::Expected<void, RenderError> rebuild_atlas(TextureAtlas& atlas);

/// True when `rect` is not empty and lies inside a texture of `width` × `height` (touching
/// the right or bottom edge is inside) without overflowing 32 bits.
inline bool rect_inside(const PixelRect& rect, std::uint32_t width, std::uint32_t height) {
    return rect.width != 0 && rect.height != 0 && std::uint64_t{rect.x} + rect.width <= width &&
           std::uint64_t{rect.y} + rect.height <= height;
}

/// Accepts a rectangle `rect_inside` the texture; refuses any other with "sprite rectangle
/// is outside texture bounds or empty".
quillon::Expected<void, RenderError> sprite_region(const PixelRect& rect, std::uint32_t width, std::uint32_t height);

}  // namespace quillon_render::atlas
