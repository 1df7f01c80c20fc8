#pragma once
// Shared by the vector map tests: a source of chunks held in a table (with failures, a
// call count and a gate that holds workers back), and small styles.

#include "quillon_render/vector.hpp"
#include "quillon_render/vector/source.hpp"
#include "quillon_render/vector/tessellate.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <utility>

namespace quillon_render::vector {
/// gtest prints keys in their debug form.
inline void PrintTo(const ChunkKey& key, std::ostream* out) { *out << debug_string(key); }
inline void PrintTo(const VectorChunkId& id, std::ostream* out) { *out << debug_string(id); }
}  // namespace quillon_render::vector

namespace quillon_render::vector::testing {

class TableSource final : public VectorSource {
public:
    TableSource(std::array<double, 4> bounds = {0, 0, 10000, 10000}, double chunk_size = 1000)
        : bounds_(bounds), chunk_size_(chunk_size) {}

    std::array<double, 4> bounds() const override { return bounds_; }
    double chunk_size() const override { return chunk_size_; }
    ChunkResult chunk(std::int32_t x, std::int32_t y) const override {
        {
            std::unique_lock lock(mutex_);
            gate_changed_.wait(lock, [this] { return open_; });
        }
        calls.fetch_add(1);
        if (failing.contains({x, y})) return quillon::unexpected(RenderError::message("no such district"));
        if (const auto found = chunks.find({x, y}); found != chunks.end())
            return std::optional<ChunkData>(found->second);
        if (fallback) return std::optional<ChunkData>(*fallback);
        return std::optional<ChunkData>();
    }

    /// Holds every call of `chunk` until `open` (calls already inside go on).
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        gate_changed_.notify_all();
    }

    std::map<std::pair<int, int>, ChunkData> chunks;
    /// Served for every chunk not in `chunks`, when set.
    std::optional<ChunkData> fallback;
    std::set<std::pair<int, int>> failing;
    mutable std::atomic<int> calls{0};

private:
    std::array<double, 4> bounds_;
    double chunk_size_;
    mutable std::mutex mutex_;
    mutable std::condition_variable gate_changed_;
    bool open_ = true;
};

inline VectorStyle fill_style(Rgba color, std::int16_t layer = 0) {
    VectorStyle s;
    s.fill_color = color;
    s.stroke_color = color;
    s.layer = layer;
    return s;
}

/// A rectangle ring in centimetres.
inline std::vector<CentimetrePoint> rect_cm(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

/// A chunk of one level holding `lod`.
inline ChunkData one_lod(ChunkLod lod) {
    ChunkData data;
    data.lods.push_back(std::move(lod));
    return data;
}

/// The area covered by a layer's triangles (positions only, so fills and walls).
inline double triangle_area(const tessellate::LayerMesh& mesh) {
    double sum = 0.0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const auto& a = mesh.vertices[mesh.indices[t]].position;
        const auto& b = mesh.vertices[mesh.indices[t + 1]].position;
        const auto& c = mesh.vertices[mesh.indices[t + 2]].position;
        sum += std::abs((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(c[0]) - a[0]) * (double(b[1]) - a[1])) /
               2.0;
    }
    return sum;
}

/// The area of a stroke layer: vertices placed at position + normal × half width.
inline double stroke_area(const tessellate::LayerMesh& mesh) {
    double sum = 0.0;
    const auto at = [&](std::uint32_t i) {
        const auto& v = mesh.vertices[i];
        return std::array<double, 2>{double(v.position[0]) + double(v.normal[0]) * v.half_width,
                                     double(v.position[1]) + double(v.normal[1]) * v.half_width};
    };
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const auto a = at(mesh.indices[t]), b = at(mesh.indices[t + 1]), c = at(mesh.indices[t + 2]);
        sum += std::abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2.0;
    }
    return sum;
}

}  // namespace quillon_render::vector::testing
