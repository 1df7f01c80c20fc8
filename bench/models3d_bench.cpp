// Importing large models: 100 objects of 71 × 71 quads (1,008,200 triangles, 518,400
// vertices with normals and texture coordinates) written as one OBJ file and as one glTF
// document with its buffer in a file beside it, both generated here in memory. Each run
// loads the whole file through the model loader's steps, as a content load does; the
// reported rate is file bytes per second.
#include <quillon_render/model_import.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

using namespace quillon_render::mesh3d::model;

constexpr int OBJECTS = 100;
constexpr int QUADS = 71;  // per side of one object's grid
// A grid of 71 quads needs 72 vertices along each side, so one object has 72 × 72 = 5,184
// vertices.
constexpr int SIDE = QUADS + 1;

class MemoryFiles final : public quillon_vfs::AssetSource {
public:
    // Keyed by the full path. The transparent `std::less<>` lets `find` take a `string_view`
    // without building a string first.
    std::map<std::string, quillon::Bytes, std::less<>> files;

    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view path) const override {
        const auto found = files.find(path);
        if (found == files.end()) {
            return quillon::unexpected(
                quillon_vfs::VfsError::with_message(path, quillon_vfs::IoErrorKind::NotFound, "file not found"));
        }
        // Copies the stored bytes, because the map has to stay whole for the next run. That copy
        // is part of the measured load.
        return found->second;
    }
    quillon::Expected<std::uint64_t, quillon_vfs::VfsError> file_size(std::string_view path) const override {
        const auto found = files.find(path);
        if (found == files.end()) {
            return quillon::unexpected(
                quillon_vfs::VfsError::with_message(path, quillon_vfs::IoErrorKind::NotFound, "file not found"));
        }
        return static_cast<std::uint64_t>(found->second.size());
    }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view) const override {
        return std::vector<std::string>{};
    }
    // Sums every file held, so the glTF rate counts the JSON document and its buffer together.
    std::size_t bytes() const {
        std::size_t total = 0;
        for (const auto& [path, data] : files) total += data.size();
        return total;
    }
};

// The grid point (i, j) of object `o`, its height a gentle wave.
std::array<float, 3> point(int o, int i, int j) {
    // Objects stand in rows of ten, 80 units apart; a grid is 71 units wide, so neighbours don't
    // touch. For o = 23, i = 5, j = 2 this gives x = 3 × 80 + 5 = 245, height (35 + 6 + 23) % 11 ×
    // 0.1 = 0.9 and z = 2 × 80 + 2 = 162.
    return {float(o % 10) * 80.0f + float(i), float((i * 7 + j * 3 + o) % 11) * 0.1f, float(o / 10) * 80.0f + float(j)};
}

MemoryFiles make_obj() {
    std::string text;
    // Reserves 96 MiB up front, so the text isn't moved again and again as it grows.
    text.reserve(96u << 20);
    // OBJ numbers vertices from 1 and keeps counting through the whole file, across objects.
    int base = 1;
    for (int o = 0; o < OBJECTS; ++o) {
        fmt::format_to(std::back_inserter(text), "o part{}\n", o);
        for (int j = 0; j < SIDE; ++j) {
            for (int i = 0; i < SIDE; ++i) {
                const auto p = point(o, i, j);
                // Each vertex writes one `v`, one `vn` and one `vt`, which keeps the three counts
                // in step. The faces below rely on this when they use one number for all three.
                fmt::format_to(std::back_inserter(text), "v {:.4f} {:.4f} {:.4f}\nvn 0 1 0\nvt {:.5f} {:.5f}\n", p[0],
                               p[1], p[2], i / float(QUADS), j / float(QUADS));
            }
        }
        for (int j = 0; j < QUADS; ++j) {
            for (int i = 0; i < QUADS; ++i) {
                // Corners of one quad: `b` is next to `a` in the row, `c` and `d` lie one row
                // further. In the first object, j = 1 and i = 2 give a = 75, b = 76, c = 147, d =
                // 148, split into triangles a b c and b d c.
                const int a = base + j * SIDE + i, b = a + 1, c = a + SIDE, d = c + 1;
                fmt::format_to(std::back_inserter(text),
                               "f {0}/{0}/{0} {1}/{1}/{1} {2}/{2}/{2}\nf {1}/{1}/{1} {3}/{3}/{3} {2}/{2}/{2}\n", a, b,
                               c, d);
            }
        }
        // The next object's first vertex: 1, then 5,185, then 10,369.
        base += SIDE * SIDE;
    }
    MemoryFiles files;
    files.files["models/big.obj"] = quillon::Bytes(text.begin(), text.end());
    return files;
}

MemoryFiles make_gltf() {
    quillon::Bytes bin;
    // Returns where the data starts in the buffer. All data added is made of 4-byte values, so
    // every offset stays a multiple of four, the alignment glTF asks of these component types.
    const auto append = [&](const void* data, std::size_t size) {
        const std::size_t offset = bin.size();
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        bin.insert(bin.end(), bytes, bytes + size);
        return offset;
    };
    nlohmann::json views = nlohmann::json::array(), accessors = nlohmann::json::array();
    nlohmann::json meshes = nlohmann::json::array(), nodes = nlohmann::json::array(), roots = nlohmann::json::array();
    // Adds one view and one accessor per call, so both lists have equal length and an accessor's
    // index is also its view's. The returned index is what the primitive refers to.
    const auto accessor = [&](std::size_t offset, std::size_t size, int component, std::size_t count,
                              const char* type) {
        views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
        accessors.push_back(
            {{"bufferView", views.size() - 1}, {"componentType", component}, {"count", count}, {"type", type}});
        return accessors.size() - 1;
    };
    for (int o = 0; o < OBJECTS; ++o) {
        std::vector<float> positions, normals, uvs;
        std::vector<std::uint32_t> indices;
        for (int j = 0; j < SIDE; ++j) {
            for (int i = 0; i < SIDE; ++i) {
                const auto p = point(o, i, j);
                positions.insert(positions.end(), p.begin(), p.end());
                normals.insert(normals.end(), {0, 1, 0});
                uvs.insert(uvs.end(), {i / float(QUADS), j / float(QUADS)});
            }
        }
        for (int j = 0; j < QUADS; ++j) {
            for (int i = 0; i < QUADS; ++i) {
                // Unlike in the OBJ file, indices start at 0 again for each object, since each
                // primitive has its own vertex accessors.
                const std::uint32_t a = j * SIDE + i, b = a + 1, c = a + SIDE, d = c + 1;
                indices.insert(indices.end(), {a, b, c, b, d, c});
            }
        }
        const std::size_t n = SIDE * SIDE;
        // 5126 is glTF's code for 32-bit floats and 5125, used for the indices, for unsigned
        // 32-bit integers. `n` counts whole vertices, while the byte length covers all their
        // components: 5,184 × 3 × 4 = 62,208 bytes for positions.
        const auto p = accessor(append(positions.data(), positions.size() * 4), positions.size() * 4, 5126, n, "VEC3");
        const auto nn = accessor(append(normals.data(), normals.size() * 4), normals.size() * 4, 5126, n, "VEC3");
        const auto t = accessor(append(uvs.data(), uvs.size() * 4), uvs.size() * 4, 5126, n, "VEC2");
        const auto ix =
            accessor(append(indices.data(), indices.size() * 4), indices.size() * 4, 5125, indices.size(), "SCALAR");
        const nlohmann::json primitive = {{"attributes", {{"POSITION", p}, {"NORMAL", nn}, {"TEXCOORD_0", t}}},
                                          {"indices", ix}};
        meshes.push_back({{"primitives", nlohmann::json::array({primitive})}});
        // One mesh and one node are added per object, so `o` is the index of both.
        nodes.push_back({{"name", fmt::format("part{}", o)}, {"mesh", o}});
        roots.push_back(o);
    }
    // Built after the loop because `byteLength` needs the final buffer size. The relative `uri`
    // names the file beside the document, so it must match the key `models/big.bin`.
    const nlohmann::json doc = {{"asset", {{"version", "2.0"}}},
                                {"buffers", nlohmann::json::array({{{"uri", "big.bin"}, {"byteLength", bin.size()}}})},
                                {"bufferViews", views},
                                {"accessors", accessors},
                                {"meshes", meshes},
                                {"nodes", nodes},
                                {"scenes", nlohmann::json::array({{{"nodes", roots}}})}};
    const std::string json = doc.dump();
    MemoryFiles files;
    files.files["models/big.gltf"] = quillon::Bytes(json.begin(), json.end());
    files.files["models/big.bin"] = std::move(bin);
    return files;
}

void import(benchmark::State& state, const MemoryFiles& files, const char* path) {
    std::size_t triangles = 0;
    for (auto _ : state) {
        // A new loader for each run, so no progress carries over from the last one.
        auto loader = open_model_import(path, {});
        if (!loader) std::abort();
        // Each call does one step: false means more remains, true that the model is complete. An
        // error skips the benchmark and leaves before any rate is set.
        while (true) {
            auto done = load_model_file(*loader, files);
            if (!done) {
                state.SkipWithError(done.error().to_string().c_str());
                return;
            }
            if (*done) break;
        }
        // Taken only once the loader has reported completion. The model is destroyed at the end of
        // the run, inside the measured time.
        const ModelData model = *take_model_data(*loader);
        // Reset each run, so the counter shows one model's triangles and not a sum over runs.
        triangles = 0;
        for (const ModelPart& part : model.parts) triangles += part.mesh.indices.size() / 3;
        benchmark::DoNotOptimize(model.parts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.bytes()));
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["MB"] = static_cast<double>(files.bytes()) / 1e6;
}

void BM_ImportObj(benchmark::State& state) {
    // Static, because the library may call this function several times while settling the
    // iteration count; the file is built once, before the timed loop.
    static const MemoryFiles files = make_obj();
    import(state, files, "models/big.obj");
}
BENCHMARK(BM_ImportObj)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ImportGltf(benchmark::State& state) {
    static const MemoryFiles files = make_gltf();
    import(state, files, "models/big.gltf");
}
BENCHMARK(BM_ImportGltf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
