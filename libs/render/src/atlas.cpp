// The atlas's pages and packing: creation with a process-wide identity, the incremental
// rebuild (reclaim, refresh, free rectangles, shelves, new pages) and the full repack.

#include "quillon_render/atlas.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace quillon_render::atlas {
namespace {

// The next identity to hand out; 0 is never used.
std::atomic<std::uint64_t> g_next_identity{1};

constexpr std::string_view BAD_CONFIG =
    "atlas: expected power-of-two page_size 4..4096, padding < half a page, max_pages 1..64";

// A power of two has a single bit set, so c & (c - 1) is zero: 256 & 255 is 0, but 96 & 95 is 64.
// Zero needs its own test because it would pass that one. Padding below half a page leaves room
// for an image between its two borders; a page of 4 with padding 1 leaves 2 pixels.
bool valid_config(const AtlasConfig& c) {
    const bool power_of_two = c.page_size != 0 && (c.page_size & (c.page_size - 1)) == 0;
    return power_of_two && c.page_size >= 4 && c.page_size <= 4096 && c.padding < c.page_size / 2 && c.max_pages >= 1 &&
           c.max_pages <= 64;
}

// Unsigned addition wraps on overflow, and a wrapped sum is smaller than either operand. Clamping
// to the maximum keeps a later min with the page size correct.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

// Four bytes per pixel, all zero. The size is widened before multiplying so the product is
// computed in size_t.
AtlasPage blank_page(std::uint32_t size) {
    AtlasPage page;
    page.size = size;
    page.pixels.assign(std::size_t(size) * size * 4, 0);
    return page;
}

}  // namespace

TextureAtlas::TextureAtlas(AtlasConfig config, std::uint64_t identity) : config_(config), identity_(identity) {}

// Checks the configuration before taking an identity, so a rejected one uses up no number.
quillon::Expected<TextureAtlas, RenderError> TextureAtlas::create(AtlasConfig config) {
    if (!valid_config(config)) return quillon::unexpected(RenderError::message(BAD_CONFIG));
    // A failed exchange reloads identity with the current counter, so the limit is tested again on
    // each try. The maximum value is refused and not handed out, which keeps the counter from
    // wrapping to numbers already in use. Relaxed ordering is enough because the counter guards no
    // other data.
    std::uint64_t identity = g_next_identity.load(std::memory_order_relaxed);
    do {
        if (identity == std::numeric_limits<std::uint64_t>::max()) {
            return quillon::unexpected(RenderError::message("atlas identity exhausted"));
        }
    } while (!g_next_identity.compare_exchange_weak(identity, identity + 1, std::memory_order_relaxed));
    return TextureAtlas(config, identity);
}

// The default configuration is expected to pass validation, so a failure here is a panic and
// callers get an atlas without an error to handle.
TextureAtlas TextureAtlas::with_defaults() {
    auto atlas = create(AtlasConfig{});
    if (!atlas) quillon::panic("valid default atlas config");
    return std::move(atlas).value();
}

// Empties the entries but keeps one per page, since mark_dirty ignores pages beyond the list.
void TextureAtlas::clear_dirty_rects() {
    for (auto& rect : dirty_) rect.reset();
}

// Takes the image's rectangle without its border, widens it by the padding and clamps it to the
// page. With padding 2, an image of 16 by 16 at (2, 2) marks 20 by 20 from (0, 0).
void TextureAtlas::mark_dirty(std::uint32_t page, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                              std::uint32_t height) {
    if (page >= dirty_.size()) return;
    const std::uint32_t p = config_.padding;
    const std::uint32_t size = config_.page_size;
    const std::uint32_t left = x >= p ? x - p : 0;
    const std::uint32_t top = y >= p ? y - p : 0;
    const std::uint32_t right = std::min(saturating_add(saturating_add(x, width), p), size);
    const std::uint32_t bottom = std::min(saturating_add(saturating_add(y, height), p), size);
    const DirtyRect rect{left, top, right - left, bottom - top};
    std::optional<DirtyRect>& entry = dirty_[page];
    if (!entry) {
        entry = rect;
        return;
    }
    // One rectangle is kept per page, so a second mark grows it to the box around both. Marks of
    // 10 by 10 at (0, 0) and (50, 0) become 60 by 10, including the gap between them.
    const std::uint32_t x0 = std::min(entry->x, rect.x);
    const std::uint32_t y0 = std::min(entry->y, rect.y);
    const std::uint32_t x1 = std::max(entry->x + entry->width, rect.x + rect.width);
    const std::uint32_t y1 = std::max(entry->y + entry->height, rect.y + rect.height);
    entry = DirtyRect{x0, y0, x1 - x0, y1 - y0};
}

// Copies the slot's image with its top-left at (x, y), surrounded by `padding` pixels that
// repeat its edges (the corners repeat the corner pixels).
void TextureAtlas::blit(AtlasPage& page, std::uint32_t x, std::uint32_t y, const TextureSlot& slot) const {
    const std::uint32_t p = config_.padding;
    const std::uint32_t w = slot.width;
    const std::uint32_t h = slot.height;
    const std::size_t stride = std::size_t(page.size) * 4;
    // Counts destination rows including the border and clamps each to a source row. With padding 2
    // and height 3, the seven rows read source rows 0 0 0 1 2 2 2. The image must not be empty,
    // because h - 1 and w - 1 would wrap, and x and y must be at least the padding.
    for (std::uint32_t i = 0; i < h + 2 * p; ++i) {
        const std::uint32_t source_row = i < p ? 0 : std::min(i - p, h - 1);
        const std::uint8_t* src = slot.pixels.data() + std::size_t(source_row) * w * 4;
        std::uint8_t* dst = page.pixels.data() + std::size_t(y - p + i) * stride + std::size_t(x - p) * 4;
        for (std::uint32_t k = 0; k < p; ++k) std::memcpy(dst + std::size_t(k) * 4, src, 4);
        std::memcpy(dst + std::size_t(p) * 4, src, std::size_t(w) * 4);
        const std::uint8_t* last = src + std::size_t(w - 1) * 4;
        for (std::uint32_t k = 0; k < p; ++k) std::memcpy(dst + std::size_t(p + w + k) * 4, last, 4);
    }
}

// Tallest first, then widest, then by name.
void TextureAtlas::sort_in_packing_order(std::vector<std::uint32_t>& slots) const {
    // Placing tall images first makes the first cell of a shelf set its height, so later ones fit
    // under it. The name as tie-break keeps the layout independent of slot order for equally sized
    // images with different names.
    std::stable_sort(slots.begin(), slots.end(), [this](std::uint32_t a, std::uint32_t b) {
        const TextureSlot& sa = textures_[a];
        const TextureSlot& sb = textures_[b];
        if (sa.height != sb.height) return sa.height > sb.height;
        if (sa.width != sb.width) return sa.width > sb.width;
        return sa.name < sb.name;
    });
}

// The first free rectangle that fits, switching to a later one only when its area is strictly
// smaller; the chosen one is removed and its right and bottom remainders appended.
std::optional<TextureAtlas::Cell> TextureAtlas::take_free_rect(std::uint32_t slot, std::uint32_t pw, std::uint32_t ph) {
    std::optional<std::size_t> best;
    std::uint64_t best_area = 0;
    for (std::size_t i = 0; i < free_rects_.size(); ++i) {
        const FreeRect& r = free_rects_[i];
        if (r.width < pw || r.height < ph) continue;
        const std::uint64_t area = std::uint64_t(r.width) * r.height;
        if (!best || area < best_area) {
            best = i;
            best_area = area;
        }
    }
    if (!best) return std::nullopt;
    const FreeRect r = free_rects_[*best];
    free_rects_.erase(free_rects_.begin() + static_cast<std::ptrdiff_t>(*best));
    // The right remainder is only as tall as the cell and the bottom one spans the full width, so
    // the two do not overlap. Taking 40 by 20 from 100 by 50 leaves 60 by 20 on the right and 100
    // by 30 below. A side that fits exactly adds no empty rectangle.
    if (r.width > pw) free_rects_.push_back({r.page, r.x + pw, r.y, r.width - pw, ph});
    if (r.height > ph) free_rects_.push_back({r.page, r.x, r.y + ph, r.width, r.height - ph});
    return Cell{slot, r.page, r.x, r.y};
}

// The shelf rule over `shelves`, pages in order: the current row when the cell fits in its
// width, else a new row below it; a page whose height is exceeded is skipped.
std::optional<TextureAtlas::Cell> TextureAtlas::take_shelf(std::vector<PageShelf>& shelves, std::uint32_t slot,
                                                           std::uint32_t pw, std::uint32_t ph) const {
    const std::uint32_t size = config_.page_size;
    for (std::size_t page = 0; page < shelves.size(); ++page) {
        PageShelf& shelf = shelves[page];
        // On a page of 256 with cursor 200 and a row at y 0 of height 40, a cell 70 wide would end
        // at 270, so it starts a new row at (0, 40) and the cursor moves to 70.
        const bool new_row = shelf.cursor_x + pw > size;
        const std::uint32_t x = new_row ? 0 : shelf.cursor_x;
        const std::uint32_t y = new_row ? shelf.row_y + shelf.row_height : shelf.row_y;
        // The shelf has not been changed yet, so a page that refuses this cell can still take a
        // smaller one later.
        if (y + ph > size) continue;
        shelf.cursor_x = x + pw;
        // A taller cell raises the height of the current row, which pushes down where the next row
        // starts.
        shelf.row_height = new_row ? ph : std::max(shelf.row_height, ph);
        shelf.row_y = y;
        return Cell{slot, static_cast<std::uint32_t>(page), x, y};
    }
    return std::nullopt;
}

// Called at the end of a successful rebuild or repack. The revision only rises, so a repeated
// value would mean a wrap; it panics before that. Clearing needs_rebuild_ here means a failed
// rebuild is tried again on the next call.
void TextureAtlas::bump_revision() {
    if (revision_ == std::numeric_limits<std::uint64_t>::max()) quillon::panic("atlas revision overflow");
    revision_ += 1;
    needs_rebuild_ = false;
}

// Brings pages and placements up to date with the texture slots. Space is reclaimed first so that
// waiting images can use it, and images that stay put are refreshed without moving. If one waiting
// image finds no place, the whole atlas is repacked.
quillon::Expected<void, RenderError> TextureAtlas::rebuild() {
    if (!needs_rebuild_) return {};
    const std::uint32_t p = config_.padding;
    dirty_.resize(pages_.size());

    // Reclaim the cells of freed and resized images.
    for (TextureSlot& slot : textures_) {
        if (!slot.placement) continue;
        const AtlasRegion placed = *slot.placement;
        // A live image of unchanged size keeps its cell, even if its pixels have changed.
        if (slot.live() && slot.width == placed.width && slot.height == placed.height) continue;
        // Placements point at the image itself, so the border is added back to free the whole
        // cell. With padding 2, a 16 by 16 image at (18, 2) frees 20 by 20 at (16, 0). The old
        // placed size is used because the slot may already hold a new one.
        free_rects_.push_back({placed.page, placed.x >= p ? placed.x - p : 0, placed.y >= p ? placed.y - p : 0,
                               placed.width + 2 * p, placed.height + 2 * p});
        mark_dirty(placed.page, placed.x, placed.y, placed.width, placed.height);
        slot.placement.reset();
    }

    // Copy new content of images that stay where they are.
    for (TextureSlot& slot : textures_) {
        // A placement remembers the content revision it was copied from, so a difference means the
        // pixels on the page are stale.
        if (!slot.live() || !slot.placement || slot.placement->revision == slot.content_revision) continue;
        AtlasRegion& placed = *slot.placement;
        if (placed.page >= pages_.size()) quillon::panic("placement on a page that does not exist");
        blit(pages_[placed.page], placed.x, placed.y, slot);
        mark_dirty(placed.page, placed.x, placed.y, placed.width, placed.height);
        placed.revision = slot.content_revision;
    }

    // Place the images that have no cell.
    std::vector<std::uint32_t> waiting;
    for (std::uint32_t i = 0; i < textures_.size(); ++i) {
        if (textures_[i].live() && !textures_[i].placement) waiting.push_back(i);
    }
    // Sorting first lets the large images choose their places before small ones split up the free
    // space.
    sort_in_packing_order(waiting);
    std::vector<Cell> cells;
    cells.reserve(waiting.size());
    for (const std::uint32_t index : waiting) {
        const TextureSlot& slot = textures_[index];
        const std::uint32_t pw = slot.width + 2 * p;
        const std::uint32_t ph = slot.height + 2 * p;
        // Reclaimed cells are tried before shelves, and shelves before a new page, so the atlas
        // grows last.
        if (auto cell = take_free_rect(index, pw, ph)) {
            cells.push_back(*cell);
        } else if (auto shelf_cell = take_shelf(shelves_, index, pw, ph)) {
            cells.push_back(*shelf_cell);
        } else if (pages_.size() < config_.max_pages && ph <= config_.page_size) {
            // The new page, its shelf and its dirty entry are added together because the three
            // lists are indexed by the same page number. The whole page is marked dirty, and the
            // image takes the top-left corner as the first cell of the first row.
            const auto page = static_cast<std::uint32_t>(pages_.size());
            pages_.push_back(blank_page(config_.page_size));
            shelves_.push_back({pw, 0, ph});
            dirty_.push_back(DirtyRect{0, 0, config_.page_size, config_.page_size});
            cells.push_back({index, page, 0, 0});
        } else {
            // The cells gathered so far are dropped. No waiting image has been given a placement
            // yet, and repack builds its own shelves and clears the free rectangles, so what was
            // taken from them does not matter on success.
            return repack();
        }
    }
    // Pixels and placements are written once each waiting image has a cell. Cells start at their
    // border, so the image goes in by the padding on both axes.
    for (const Cell& cell : cells) {
        TextureSlot& slot = textures_[cell.slot];
        blit(pages_[cell.page], cell.x + p, cell.y + p, slot);
        mark_dirty(cell.page, cell.x + p, cell.y + p, slot.width, slot.height);
        slot.placement = AtlasRegion{slot.content_revision, cell.page, cell.x + p, cell.y + p, slot.width, slot.height};
    }
    bump_revision();
    return {};
}

// Packs every live image from nothing onto new shelves and pages. On failure nothing of the
// current placements changes.
quillon::Expected<void, RenderError> TextureAtlas::repack() {
    const std::uint32_t p = config_.padding;
    const std::uint32_t size = config_.page_size;
    std::vector<std::uint32_t> live;
    for (std::uint32_t i = 0; i < textures_.size(); ++i) {
        if (textures_[i].live()) live.push_back(i);
    }
    sort_in_packing_order(live);

    std::vector<PageShelf> shelves;
    std::vector<Cell> cells;
    cells.reserve(live.size());
    // Uses the same shelf rule as rebuild but starts with no pages, so gaps left by freed images
    // disappear. Until the loop ends it touches local lists only, which is why running out of
    // pages can return an error without undoing anything.
    for (const std::uint32_t index : live) {
        const TextureSlot& slot = textures_[index];
        if (!slot.live()) quillon::panic("live texture");
        const std::uint32_t pw = slot.width + 2 * p;
        const std::uint32_t ph = slot.height + 2 * p;
        // An image that cannot fit on an empty page would not fit after any repacking, so its size
        // must have been checked before it got here.
        if (pw > size || ph > size) quillon::panic("validated image fits an empty page");
        if (auto cell = take_shelf(shelves, index, pw, ph)) {
            cells.push_back(*cell);
        } else if (shelves.size() < config_.max_pages) {
            cells.push_back({index, static_cast<std::uint32_t>(shelves.size()), 0, 0});
            shelves.push_back({pw, 0, ph});
        } else {
            return quillon::unexpected(RenderError::message("atlas exceeds max_pages"));
        }
    }

    std::vector<AtlasPage> pages;
    pages.reserve(shelves.size());
    for (std::size_t i = 0; i < shelves.size(); ++i) pages.push_back(blank_page(size));
    // The new pages are drawn in full before the old ones are replaced, so blit reads from the
    // slots and not from the earlier pages.
    for (const Cell& cell : cells) blit(pages[cell.page], cell.x + p, cell.y + p, textures_[cell.slot]);

    const std::size_t old_count = pages_.size();
    // May drop entries when the atlas shrinks. Surviving entries keep the marks rebuild made for
    // reclaimed cells, whose pixels are blank or overwritten on the new pages.
    dirty_.resize(pages.size());
    for (std::size_t i = old_count; i < pages.size(); ++i) dirty_[i] = DirtyRect{0, 0, size, size};
    for (const Cell& cell : cells) {
        TextureSlot& slot = textures_[cell.slot];
        const AtlasRegion placed{slot.content_revision, cell.page, cell.x + p, cell.y + p, slot.width, slot.height};
        // A moved or changed image dirties both its old area, which now holds something else, and
        // its new one. The old area is skipped if its page is gone. An image with an equal region
        // and revision has the same pixels in the same spot and needs no mark.
        if (slot.placement != placed) {
            if (slot.placement && slot.placement->page < pages.size()) {
                mark_dirty(slot.placement->page, slot.placement->x, slot.placement->y, slot.placement->width,
                           slot.placement->height);
            }
            mark_dirty(placed.page, placed.x, placed.y, placed.width, placed.height);
        }
        slot.placement = placed;
    }
    shelves_ = std::move(shelves);
    pages_ = std::move(pages);
    // The old free rectangles describe the previous layout; keeping them would hand out space that
    // is now occupied.
    free_rects_.clear();
    bump_revision();
    return {};
}

quillon::Expected<void, RenderError> rebuild_atlas(TextureAtlas& atlas) { return atlas.rebuild(); }

// Turns the yes or no of rect_inside into an error that callers can pass on.
quillon::Expected<void, RenderError> sprite_region(const PixelRect& rect, std::uint32_t width, std::uint32_t height) {
    if (!rect_inside(rect, width, height)) {
        return quillon::unexpected(RenderError::message("sprite rectangle is outside texture bounds or empty"));
    }
    return {};
}

}  // namespace quillon_render::atlas
