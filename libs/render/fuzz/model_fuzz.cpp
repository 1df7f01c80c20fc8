// Loads every input as a model file, through the glTF loader (JSON or GLB by content) and
// the OBJ loader, and reads it as an MTL library and as a resource URI, under small
// budgets: whatever the bytes, each returns a model within its budgets or an error. Model
// files are untrusted input of the content load.

#include <quillon_render/model_import.hpp>
#include <quillon_render/obj_reader.hpp>
#include "model_uri.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace quillon_render::mesh3d::model;

// Every path names the input: the model, its material library, buffers and images.
class InputSource final : public quillon_vfs::AssetSource {
public:
    explicit InputSource(quillon::Bytes bytes) : bytes_(std::move(bytes)) {}
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view) const override { return bytes_; }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view) const override {
        return std::vector<std::string>{};
    }

private:
    quillon::Bytes bytes_;
};

constexpr ModelImportOptions LIMITS{.max_file_bytes = 1 << 20,
                                    .max_nodes = 256,
                                    .max_vertices = 1 << 16,
                                    .max_indices = 3 << 16,
                                    .max_texture_pixels = 1 << 16};

void check(const ModelData& model) {
    std::uint64_t vertices = 0, indices = 0;
    for (const ModelPart& part : model.parts) {
        vertices += part.mesh.vertices.size();
        indices += part.mesh.indices.size();
        if (part.material >= model.materials.size()) std::abort();
    }
    if (vertices > LIMITS.max_vertices || indices > LIMITS.max_indices || model.nodes.size() > LIMITS.max_nodes) {
        std::abort();
    }
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        if (model.nodes[i].parent && *model.nodes[i].parent >= i) std::abort();
        for (const std::uint32_t part : model.nodes[i].parts) {
            if (part >= model.parts.size()) std::abort();
        }
    }
    for (const ModelMaterial& material : model.materials) {
        if (material.texture && *material.texture >= model.textures.size()) std::abort();
    }
}

void load(const InputSource& source, const char* path) {
    auto loader = open_model_import(path, LIMITS);
    if (!loader) std::abort();
    for (int step = 0; step < 100000; ++step) {
        auto done = load_model_file(*loader, source);
        if (!done) return;
        if (*done) {
            if (auto model = take_model_data(*loader)) check(*model);
            return;
        }
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const InputSource source(quillon::Bytes(data, data + size));
    load(source, "m/a.gltf");
    load(source, "m/a.obj");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)obj::read_mtl(text);
    (void)resolve_model_uri(source, "m", text, LIMITS.max_file_bytes);
    return 0;
}
