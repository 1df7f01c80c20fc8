/*
 * Supplies references, meshes, a material and a filled asset table for tests to look up.
 * add_scene_assets writes everything into the caller's RenderAssets under fixed ids, replacing
 * what was stored under them. Meshes carry their own ids (101, 102, 201, 202), apart from the
 * table keys, so a result can be traced to its source mesh.
 */
#pragma once
// A small 3D asset set for the extraction and validation tests: meshes 1 and 2, material
// 10 (red, unlit) and 11, and model 20 whose two nodes both draw part 0, the second node
// also part 1.

#include "quillon_render/assets.hpp"
#include "quillon_render/mesh3d_math.hpp"

#include <memory>

namespace quillon_render::testing {

inline quillon_defs::DefRef ref_to(std::uint64_t id) { return quillon_defs::DefRef{quillon_defs::DefId{id}, "demo:x"}; }
// Carries the same text as ref_to but no id, so a lookup can tell the two apart only by the
// missing id.
inline quillon_defs::DefRef unresolved_ref() { return quillon_defs::DefRef{std::nullopt, "demo:x"}; }

inline assets::Mesh3dHandle make_mesh(std::uint64_t id) {
    auto mesh = std::make_shared<assets::Mesh3d>();
    mesh->vertices.resize(3);
    mesh->indices = {0, 1, 2};
    mesh->id = id;
    return mesh;
}

inline mesh3d::Material3d red_unlit() {
    mesh3d::Material3d m;
    m.base_color = {1, 0, 0, 1};
    m.shading = mesh3d::Shading3d::Unlit;
    m.base_texture = "textures/a-texture-name-longer-than-any-small-string.png";
    return m;
}

inline void add_scene_assets(assets::RenderAssets& assets) {
    assets.meshes[quillon_defs::DefId{1}] = make_mesh(101);
    assets.meshes[quillon_defs::DefId{2}] = make_mesh(102);
    assets.materials[quillon_defs::DefId{10}] = red_unlit();
    mesh3d::Material3d blue;
    blue.base_color = {0, 0, 1, 1};
    assets.materials[quillon_defs::DefId{11}] = blue;
    auto model = std::make_shared<assets::ModelAsset>();
    model->parts.push_back({.material = blue, .mesh = make_mesh(201)});
    model->parts.push_back({.material = mesh3d::Material3d{}, .mesh = make_mesh(202)});
    // Nodes name parts by index, so the push order above matters: 0 is the blue part, 1 the
    // default one.
    model->nodes.push_back(
        {.name = "a", .parts = {0}, .world = mesh3d::math::Transform3d{.translation = {0, 1, 0}}.matrix()});
    model->nodes.push_back(
        {.name = "b", .parts = {0, 1}, .world = mesh3d::math::Transform3d{.scale = {2, 2, 2}}.matrix()});
    assets.models[quillon_defs::DefId{20}] = model;
}

}  // namespace quillon_render::testing
