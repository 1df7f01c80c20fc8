#pragma once
// Shared by the 3D renderer's tests: meshes from the primitive generators, draws of them,
// a camera, lighting without surprises, and the projection of world points to pixels.

#include "quillon_render/camera3d.hpp"
#include "quillon_render/draw3d.hpp"
#include "quillon_render/mesh3d_defs.hpp"
#include "quillon_render/model_assets.hpp"
#include "quillon_render/primitives.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace quillon_render::testing {

/// The interned mesh of a primitive in white.
inline assets::Mesh3dHandle primitive_mesh(const mesh3d::defs::Primitive3d& source) {
    static assets::MeshCache cache;
    auto mesh = mesh3d::build_primitive_mesh(mesh3d::defs::Mesh3dDef{.source = source});
    EXPECT_TRUE(mesh) << (mesh ? "" : mesh.error().to_string());
    return assets::intern_mesh(cache, std::move(mesh->vertices), std::move(mesh->indices)).value();
}

inline assets::Mesh3dHandle cube_mesh(float size = 2.0f) {
    return primitive_mesh(mesh3d::defs::primitive::Cuboid{{size, size, size}});
}

/// A translation by `t`, scaled by `s`.
inline mesh3d::Mat4 placed(mesh3d::Vec3 t, mesh3d::Vec3 s = {1, 1, 1}) {
    return {s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, s[2], 0, t[0], t[1], t[2], 1};
}

/// A rotation by `radians` about +y, then a translation by `t`.
inline mesh3d::Mat4 turned(float radians, mesh3d::Vec3 t = {0, 0, 0}) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, t[0], t[1], t[2], 1};
}

inline mesh3d::Draw3d draw_of(assets::Mesh3dHandle mesh, const mesh3d::Mat4& model, mesh3d::Material3d material = {}) {
    mesh3d::Draw3d d;
    d.mesh = std::move(mesh);
    d.model = model;
    d.material = std::move(material);
    return d;
}

/// A perspective camera (60° vertical field) at `eye` looking at `target`.
inline mesh3d::Camera3d look_at(mesh3d::Vec3 eye, mesh3d::Vec3 target = {0, 0, 0}) {
    return {mesh3d::Perspective{1.0471976f, 0.1f, 100.0f}, eye, target, {0, 1, 0}};
}

/// Lighting of a sun along `direction` of `intensity` in white and a flat grey ambient.
inline mesh3d::Lighting3d plain_lighting(mesh3d::Vec3 direction, float intensity, float ambient) {
    mesh3d::Lighting3d l;
    l.sun_direction = direction;
    l.sun_color = {1, 1, 1};
    l.sun_intensity = intensity;
    l.ambient = {ambient, ambient, ambient};
    return l;
}

/// The pixel (column, row) a world point lands on in a `width` × `height` view.
inline std::array<std::uint32_t, 2> project(const mesh3d::Camera3d& camera, mesh3d::Vec3 p, std::uint32_t width,
                                            std::uint32_t height) {
    const mesh3d::Mat4 m = mesh3d::camera3d_view_projection(camera, width, height).value();
    const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    return {static_cast<std::uint32_t>((x / w + 1.0f) / 2.0f * static_cast<float>(width)),
            static_cast<std::uint32_t>((1.0f - y / w) / 2.0f * static_cast<float>(height))};
}

}  // namespace quillon_render::testing
