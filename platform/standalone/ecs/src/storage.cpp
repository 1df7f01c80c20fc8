#include "quillon_ecs/detail/storage.hpp"

#include <algorithm>
#include <new>

namespace quillon_ecs::detail {

Column::Column(Column&& other) noexcept
    : vtable_(other.vtable_),
      colour_(other.colour_),
      block_(other.block_),
      data_(other.data_),
      ticks_(other.ticks_),
      stamped_rows_(other.stamped_rows_),
      stamp_(other.stamp_),
      value_size_(other.value_size_),
      trivially_relocatable_(other.trivially_relocatable_),
      trivially_destructible_(other.trivially_destructible_),
      plain_bytes_(other.plain_bytes_) {
    other.block_ = nullptr;
    other.data_ = nullptr;
    other.ticks_ = nullptr;
}

namespace {
// A large column starts each of its two runs (values, ticks) some lines into its block and
// the run before, half a page apart and shifted by the column's colour. Large blocks start
// at the same offset within a page, and capacities are powers of two, so without it the
// same row of every run of every column would fall into the same sets of the first-level
// cache: a row move, which touches that row in a dozen or more runs at once (each column
// of two archetypes, and the last row), would evict its own lines. The padding is under a
// page per run.
constexpr std::size_t COLOURED_FROM = 64 * 1024;
constexpr std::size_t LINE = 64;
constexpr std::size_t LINES_PER_PAGE = 4096 / LINE;
std::size_t colour_offset(std::uint32_t colour) { return colour % LINES_PER_PAGE * LINE; }
}  // namespace

Column::~Column() {
    if (block_) ::operator delete(block_, std::align_val_t(block_align()));
}

void Column::grow(std::size_t size, std::size_t capacity) {
    settle();
    const std::size_t values_bytes = capacity * value_size_;
    const std::size_t ticks_bytes = capacity * sizeof(ComponentTicks);
    // A row's two ticks are read and written as one 8-byte word: they never straddle a line.
    constexpr std::size_t TICKS_ALIGN = 8;
    std::size_t values_at = 0;
    std::size_t ticks_at = (values_bytes + TICKS_ALIGN - 1) / TICKS_ALIGN * TICKS_ALIGN;
    if (values_bytes >= COLOURED_FROM && vtable_->align <= LINE) {
        values_at = colour_offset(colour_);
        ticks_at = (values_at + values_bytes + LINE - 1) / LINE * LINE + colour_offset(colour_ + 32);
    }
    auto* block = static_cast<std::byte*>(::operator new(ticks_at + ticks_bytes, std::align_val_t(block_align())));
    auto* data = block + values_at;
    auto* ticks = reinterpret_cast<ComponentTicks*>(block + ticks_at);
    if (data_) {
        if (size > 0) {
            if (trivially_relocatable_) {
                std::memcpy(data, data_, size * value_size_);
            } else {
                vtable_->relocate(data, data_, size);
            }
            std::memcpy(ticks, ticks_, size * sizeof(ComponentTicks));
        }
        ::operator delete(block_, std::align_val_t(block_align()));
    }
    block_ = block;
    data_ = data;
    ticks_ = ticks;
}

void Column::drop_row_through_type(std::size_t row, std::size_t last, void* out) {
    if (out) {
        move_out(row, out);
    } else {
        destroy(row);
    }
    fill_hole(row, last);
}

void RowMove::relocate(std::size_t row, std::size_t last, std::size_t to_row) const {
    for (std::size_t i = copied; i < count; ++i) pairs[i].from->transfer_row(row, last, *pairs[i].to, to_row);
}

void Column::destroy_all(std::size_t size) {
    if (trivially_destructible_) return;
    vtable_->destroy_many(at(0), size);
}

void Column::write_stamp() {
    for (std::size_t row = 0; row < stamped_rows_; ++row) ticks_[row].changed = stamp_;
    stamped_rows_ = 0;
}

void Archetype::write_stamps() {
    for (Column& column : columns) column.settle();
    release_quick_edges();
}

void Archetype::hold_quick_edges() {
    stamps_pending = true;
    for (Edge* edge : edge_list_) edge->quick_source = NO_EDGE_SOURCE;
}

void Archetype::release_quick_edges() {
    stamps_pending = false;
    for (Edge* edge : edge_list_) edge->quick_source = edge->source;
}

Edge& Archetype::keep_edge(ComponentId id, std::unique_ptr<Edge> edge) {
    if (edges.size() <= id) edges.resize(id + 1);
    Edge* const kept = edge.get();
    if (edges[id]) {
        std::replace(edge_list_.begin(), edge_list_.end(), edges[id].get(), kept);
    } else {
        edge_list_.push_back(kept);
    }
    edges[id] = std::move(edge);
    return *kept;
}

void Column::clamp_ticks(Tick now, std::size_t size) {
    stamp_.clamp_to(now);
    for (std::size_t row = 0; row < size; ++row) {
        ticks_[row].added.clamp_to(now);
        ticks_[row].changed.clamp_to(now);
    }
}

Archetype::~Archetype() {
    for (Column& column : columns) column.destroy_all(size_);
}

void Archetype::grow(std::uint64_t& layout_version, std::size_t at_least) {
    layout_version = next_layout_version();
    const std::size_t grown = std::max(capacity < 8 ? 8 : capacity * 2, at_least);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        columns[i].grow(size_, grown);
        values_by_id[components[i]] = columns[i].data();
    }
    auto entities = std::make_unique_for_overwrite<Entity[]>(grown);
    std::copy_n(entities_.get(), size_, entities.get());
    entities_ = std::move(entities);
    capacity = grown;
}

}  // namespace quillon_ecs::detail
