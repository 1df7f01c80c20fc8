/*
 * Turns imported models, primitive shapes and material definitions into the entries kept in
 * RenderAssets. An import either collapses into a single mesh through merge_model_mesh, or stays a
 * set of parts with materials and placed nodes through build_model_asset. Both paths compute the
 * world matrices first, and the geometry then passes through intern_mesh, which shares one handle
 * among byte-identical meshes. build_model_and_mesh_assets drives this for each non-abstract
 * definition and stops at the first error. The imports must have finished loading before it runs,
 * because it takes their results out.
 */
#include "quillon_render/model_assets.hpp"

#include "quillon_render/assets.hpp"
#include "quillon_render/mesh3d_defs.hpp"
#include "quillon_render/model_import.hpp"
#include "quillon_render/primitives.hpp"

#include <quillon_base/hash_mix.hpp>
#include <quillon_defs/database.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

namespace quillon_render::assets {
namespace {

using mesh3d::Mat4;
using mesh3d::Vec3;
using mesh3d::Vertex3d;
using mesh3d::model::ModelData;
using Result = quillon::Expected<void, RenderError>;

// Source of mesh ids for the whole process, shared by every MeshCache. Counting starts at 1, so an
// id of 0 does not come from here.
std::atomic<std::uint64_t> g_next_mesh_id{1};

// Views the array's raw bytes without copying, for hashing and comparing. Equality is therefore
// bitwise: 0.0 and -0.0 count as different. The view is valid only while the vertices stay in
// place.
std::string_view bytes_of(std::span<const Vertex3d> vertices) {
    return {reinterpret_cast<const char*>(vertices.data()), vertices.size_bytes()};
}
std::string_view bytes_of(std::span<const std::uint32_t> indices) {
    return {reinterpret_cast<const char*>(indices.data()), indices.size_bytes()};
}

// Hashes both arrays and mixes in their lengths, the vertex count in the high 32 bits: 4 vertices
// and 6 indices give (4 << 32) ^ 6. Equal content gives an equal hash, but not the reverse, so
// MeshCache::find still compares the bytes.
std::uint64_t content_hash(std::span<const Vertex3d> vertices, std::span<const std::uint32_t> indices) {
    const std::size_t a = std::hash<std::string_view>{}(bytes_of(vertices));
    const std::size_t b = std::hash<std::string_view>{}(bytes_of(indices));
    const std::uint64_t sizes = (std::uint64_t(vertices.size()) << 32) ^ indices.size();
    return quillon::hash_combine(quillon::hash_combine(a, b), sizes);
}

bool finite(const Mat4& m) {
    return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

// Where a mesh comes from, for placing its failure.
Result at(const quillon_defs::database::DefRecord& record, std::string_view component, const RenderError& error) {
    return quillon::unexpected(
        RenderError::message(record.diagnostic_at(component, "", error.to_string()).to_string()));
}

// `error` of the model's part `k`.
quillon::Unexpected<RenderError> part_failure(std::size_t k, const RenderError& error) {
    return render_failure(fmt::format("part {}: {}", k, error.to_string()));
}

// Carries `part` (the model's part `k`) through the world matrix `m` into `merged`.
Result merge_part(mesh3d::MeshData& merged, const mesh3d::model::ModelPart& part, std::size_t k, const Mat4& m,
                  std::span<const mesh3d::model::ModelMaterial> materials) {
    // The world matrix is tested here although node_world_matrices tests the local ones, since a
    // product of finite matrices can still overflow.
    if (!finite(m)) return render_failure("non-finite mesh transform");
    const mesh3d::NormalMatrix normals = mesh3d::normal_matrix(m);
    // Written as a negated comparison so that a NaN determinant is rejected too.
    if (!(std::abs(normals.det) > 1.1920929e-7f)) return render_failure("singular mesh transform");
    // Works on a copy, because several nodes may place the same part and each needs the
    // untransformed vertices.
    std::vector<Vertex3d> vertices = part.mesh.vertices;
    for (Vertex3d& v : vertices) {
        v.position = mesh3d::transform_point(m, v.position);
        const Vec3 t = normals.apply(v.normal);
        const float f = 1.0f / std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        // A zero normal makes `f` infinite and an overflowing one makes it 0; both fall back to
        // straight up instead of storing NaN or a zero vector.
        v.normal = std::isfinite(f) && f > 0.0f ? Vec3{t[0] * f, t[1] * f, t[2] * f} : Vec3{0.0f, 1.0f, 0.0f};
    }
    if (part.material >= materials.size()) return render_failure("model part material out of bounds");
    const mesh3d::Rgba& base_color = materials[part.material].material.base_color;
    for (Vertex3d& v : vertices) {
        // The merged mesh has no material list, so the part's base colour is baked into its
        // vertices. The material's texture is not carried over.
        for (int c = 0; c < 4; ++c) v.color[c] *= base_color[c];
    }
    // `base` is a 32-bit index, so the count has to fit before the cast below, which would
    // otherwise wrap and point the new triangles at earlier vertices.
    if (merged.vertices.size() > std::numeric_limits<std::uint32_t>::max()) {
        return render_failure("merged mesh overflows the vertex budget");
    }
    const auto base = static_cast<std::uint32_t>(merged.vertices.size());
    // The part is checked before its indices are shifted. In a part of 3 vertices, index 5 is
    // plainly out of range here; once merged, it could land inside the vertices of a later part
    // and pass unnoticed.
    if (auto valid = mesh3d::validate_mesh(vertices, part.mesh.indices); !valid) return part_failure(k, valid.error());
    mesh3d::append_vertices(merged.vertices, vertices);
    if (normals.det < 0.0f) {
        // A mirroring matrix turns each triangle's winding around; the reversed order keeps
        // its front on the side its normal is on.
        std::vector<std::uint32_t> indices = part.mesh.indices;
        // Swapping the last two corners turns (0, 1, 2) into (0, 2, 1).
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) std::swap(indices[t + 1], indices[t + 2]);
        mesh3d::extend_indices_offset(merged.indices, indices, base);
    } else {
        mesh3d::extend_indices_offset(merged.indices, part.mesh.indices, base);
    }
    // Checks the combined result after every part, so a merge that breaks a rule of validate_mesh
    // stops at the part that caused it.
    if (auto valid = mesh3d::validate_mesh(merged.vertices, merged.indices); !valid) {
        return render_failure("merged into one mesh: " + valid.error().to_string());
    }
    return {};
}

// `error` of the model file `path`, placed at the definition's component.
Result at_model(const quillon_defs::database::DefRecord& record, std::string_view component, std::string_view path,
                const RenderError& error) {
    return at(record, component, RenderError::message(fmt::format("model '{}': {}", path, error.to_string())));
}

}  // namespace

// Returns the cached mesh with exactly these bytes, or null. The hash merely narrows the search:
// entries that collide share a key in the multimap, and the byte comparison decides between them.
Mesh3dHandle MeshCache::find(std::span<const Vertex3d> vertices, std::span<const std::uint32_t> indices) const {
    const auto [first, last] = meshes_.equal_range(content_hash(vertices, indices));
    for (auto it = first; it != last; ++it) {
        const Mesh3d& mesh = *it->second;
        if (bytes_of(std::span(mesh.vertices)) == bytes_of(vertices) &&
            bytes_of(std::span(mesh.indices)) == bytes_of(indices)) {
            return it->second;
        }
    }
    return nullptr;
}

// Adds a non-null mesh without looking for an equal one, so callers run `find` first, as
// intern_mesh does. The mesh must not change afterwards, or its stored key would no longer match
// its content.
void MeshCache::insert(Mesh3dHandle mesh) {
    // std::move is just a cast here: the hash argument is complete before emplace takes the
    // handle, so reading `mesh` in the same call is fine.
    meshes_.emplace(content_hash(mesh->vertices, mesh->indices), std::move(mesh));
}

// Validates the geometry, then returns the cached handle for identical content or builds and
// caches a new mesh. On a cache hit the passed arrays are dropped and no id is used up.
quillon::Expected<Mesh3dHandle, RenderError> intern_mesh(MeshCache& cache, std::vector<Vertex3d> vertices,
                                                         std::vector<std::uint32_t> indices) {
    if (auto valid = mesh3d::validate_mesh(vertices, indices); !valid) return quillon::unexpected(valid.error());
    if (Mesh3dHandle known = cache.find(vertices, indices)) return known;
    auto mesh = std::make_shared<Mesh3d>();
    if (!vertices.empty()) {
        // The box starts at the first vertex rather than at zero, so it does not stretch to an
        // origin the mesh may not touch. With x values 2, 5 and 3 it ends at 2 to 5.
        mesh3d::Aabb box{vertices[0].position, vertices[0].position};
        for (const Vertex3d& v : vertices) {
            for (int axis = 0; axis < 3; ++axis) {
                box.min[axis] = std::min(box.min[axis], v.position[axis]);
                box.max[axis] = std::max(box.max[axis], v.position[axis]);
            }
        }
        mesh->bounds = box;
    }
    mesh->vertices = std::move(vertices);
    mesh->indices = std::move(indices);
    // Relaxed order is enough because the ids need to be distinct and nothing else is synchronised
    // through the counter.
    mesh->id = g_next_mesh_id.fetch_add(1, std::memory_order_relaxed);
    Mesh3dHandle shared = std::move(mesh);
    cache.insert(shared);
    return shared;
}

// Computes one world matrix per node, at the node's own index, in a single pass. A child
// multiplies its parent's finished matrix by its local one; a node without a parent starts from
// `model.root`, so the model-wide matrix is applied once per chain.
quillon::Expected<std::vector<Mat4>, RenderError> node_world_matrices(const ModelData& model) {
    std::vector<Mat4> worlds;
    worlds.reserve(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const mesh3d::model::ModelNode& node = model.nodes[i];
        const Mat4 local = node.transform.matrix();
        if (!finite(local)) return render_failure("non-finite model node transform");
        if (node.parent) {
            // The parent has to come earlier in the list, since its matrix is read from `worlds`,
            // which so far holds entries 0 to i - 1. This also rules out cycles and a node that is
            // its own parent.
            if (*node.parent >= i) return render_failure("model node parent out of order");
            worlds.push_back(mesh3d::mat4_mul(worlds[*node.parent], local));
        } else {
            worlds.push_back(mesh3d::mat4_mul(model.root, local));
        }
    }
    return worlds;
}

// Flattens the model into one mesh in world space. A part is merged once for each time a node
// lists it, so two nodes sharing a part yield two copies; a part no node lists is left out. A
// model without nodes gives an empty mesh.
quillon::Expected<mesh3d::MeshData, RenderError> merge_model_mesh(const ModelData& model) {
    auto worlds = node_world_matrices(model);
    if (!worlds) return quillon::unexpected(std::move(worlds).error());
    mesh3d::MeshData merged;
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        for (const std::uint32_t k : model.nodes[i].parts) {
            if (k >= model.parts.size()) return render_failure("model node part out of bounds");
            if (auto done = merge_part(merged, model.parts[k], k, (*worlds)[i], model.materials); !done) {
                return quillon::unexpected(std::move(done).error());
            }
        }
    }
    return merged;
}

// Consumes the model: pixels, geometry and node names are moved out as it goes. Parts keep their
// order, so the part numbers held by the nodes stay valid in the asset. An error return does not
// take back textures already registered or meshes already cached.
quillon::Expected<ModelAssetHandle, RenderError> build_model_asset(RenderAssets& assets, ModelData model) {
    auto worlds = node_world_matrices(model);
    if (!worlds) return quillon::unexpected(std::move(worlds).error());
    for (mesh3d::model::ModelTexture& texture : model.textures) {
        // A skipped image (one no material draws) has no pixels and is not registered.
        if (texture.width == 0 || texture.height == 0) continue;
        // The pixels are moved away, but the name and size stay, because the material loop below
        // still reads them.
        auto handle = assets.atlas.register_texture_if_changed(texture.name, texture.width, texture.height,
                                                               std::move(texture.pixels));
        if (!handle) return quillon::unexpected(std::move(handle).error());
    }
    // Rebuilt once after all the model's textures are registered, rather than once per texture.
    if (auto rebuilt = atlas::rebuild_atlas(assets.atlas); !rebuilt) return quillon::unexpected(rebuilt.error());
    std::vector<mesh3d::Material3d> materials;
    materials.reserve(model.materials.size());
    for (const mesh3d::model::ModelMaterial& material : model.materials) {
        mesh3d::Material3d converted = material.material;
        if (material.texture) {
            if (*material.texture >= model.textures.size())
                return render_failure("model material texture out of bounds");
            const mesh3d::model::ModelTexture& texture = model.textures[*material.texture];
            // A skipped image was not registered above, so a material naming it would refer to a
            // texture this model did not supply.
            if (texture.width == 0 || texture.height == 0) return render_failure("model material texture was skipped");
            converted.base_texture = texture.name;
        }
        materials.push_back(std::move(converted));
    }
    auto asset = std::make_shared<ModelAsset>();
    asset->parts.reserve(model.parts.size());
    for (mesh3d::model::ModelPart& part : model.parts) {
        const std::size_t k = asset->parts.size();
        if (part.material >= materials.size()) return render_failure("model part material out of bounds");
        auto mesh = intern_mesh(assets.mesh_cache, std::move(part.mesh.vertices), std::move(part.mesh.indices));
        if (!mesh) return part_failure(k, mesh.error());
        // The material is copied because several parts may use the same one, while the mesh handle
        // belongs to this part and is moved.
        asset->parts.push_back({materials[part.material], std::move(mesh).value()});
    }
    asset->nodes.reserve(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        for (const std::uint32_t part : model.nodes[i].parts) {
            if (part >= asset->parts.size()) return render_failure("model node part out of bounds");
        }
        // The node keeps its world matrix, so placing it needs no walk through parents. The part
        // numbers were checked just above, before the list is moved.
        asset->nodes.push_back({std::move(model.nodes[i].name), std::move(model.nodes[i].parts), (*worlds)[i]});
    }
    return ModelAssetHandle(std::move(asset));
}

// Fills the mesh, model and material tables, keyed by definition id. The three components are
// looked up independently, so one definition may add to all three tables. Entries stored before an
// error stay in place.
quillon::Expected<void, RenderError> build_model_and_mesh_assets(RenderAssets& assets,
                                                                 const quillon_defs::database::DefDatabase& database,
                                                                 mesh3d::model::ModelImports& imports) {
    using mesh3d::model::ImportOrigin;
    using quillon_defs::database::resolve_def_component;
    for (const quillon_defs::database::DefRecord& record : database.defs) {
        if (record.abstract) continue;
        auto mesh_def = resolve_def_component<mesh3d::defs::Mesh3dDef>(database, record.def_id, "Mesh3dDef");
        if (!mesh_def) return render_failure(mesh_def.error().to_string());
        if (*mesh_def) {
            const mesh3d::defs::Mesh3dDef& def = **mesh_def;
            // Starts as an empty mesh only to have a value; both branches below assign it or
            // return.
            quillon::Expected<mesh3d::MeshData, RenderError> built = mesh3d::MeshData{};
            if (const auto* source = std::get_if<mesh3d::defs::primitive::Import>(&def.source)) {
                std::optional<ModelData> model = imports.take(record.def_id, ImportOrigin::Mesh);
                if (!model) {
                    return at(record, "Mesh3dDef",
                              RenderError::message(fmt::format("model '{}' was not imported", source->path)));
                }
                built = merge_model_mesh(*model);
                // An import failure is reported here with the file's path, so the shared check
                // below can fail only for a primitive.
                if (!built) return at_model(record, "Mesh3dDef", source->path, built.error());
                for (Vertex3d& v : built->vertices) {
                    // The definition's colour is multiplied onto the colours merge_part already
                    // baked in: a vertex of 1, a base colour of 0.5 and a definition colour of 0.5
                    // give 0.25. Primitives skip this, as their builder receives the whole
                    // definition.
                    for (int c = 0; c < 4; ++c) v.color[c] *= def.color[c];
                }
            } else {
                built = mesh3d::build_primitive_mesh(def);
            }
            if (!built) return at(record, "Mesh3dDef", built.error());
            auto mesh = intern_mesh(assets.mesh_cache, std::move(built->vertices), std::move(built->indices));
            if (!mesh) return at(record, "Mesh3dDef", mesh.error());
            assets.meshes.insert_or_assign(record.def_id, std::move(mesh).value());
        }
        auto model_def = resolve_def_component<mesh3d::defs::ModelDef>(database, record.def_id, "ModelDef");
        if (!model_def) return render_failure(model_def.error().to_string());
        if (*model_def) {
            // The origin tells this import apart from a mesh import of the same definition, which
            // has its own entry.
            std::optional<ModelData> model = imports.take(record.def_id, ImportOrigin::Model);
            if (!model) return at(record, "ModelDef", RenderError::message("model import missing"));
            auto placed = build_model_asset(assets, std::move(*model));
            if (!placed) return at_model(record, "ModelDef", (*model_def)->path, placed.error());
            assets.models.insert_or_assign(record.def_id, std::move(placed).value());
        }
        auto material = resolve_def_component<mesh3d::Material3d>(database, record.def_id, "Material3d");
        if (!material) return render_failure(material.error().to_string());
        if (*material) assets.materials.insert_or_assign(record.def_id, std::move(**material));
    }
    return {};
}

}  // namespace quillon_render::assets
