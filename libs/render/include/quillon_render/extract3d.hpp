#pragma once
// The frame's 3D snapshot: `collect_mesh3d` propagates the 3D transforms, drops the world
// matrices of entities that lost their `Transform3d`, and fills the 3D fields of the render
// scene (camera, lighting, fog, draws, billboards, labels, lights) from the world.
//
// The camera: among the entities with `ActiveCamera3d` and a `Camera3d` or `Camera3dDef`
// (a `Camera3d` wins; the definition is converted every frame all the same, and a failed
// conversion on an entity without `Camera3d` fails the call before anything is written),
// the first in entity order, with its `RenderLayers3d` mask (1 without). Without a camera
// the draws and lights are emptied and nothing else changes. Lighting and fog come from the
// first entity in entity order that has one, whatever its layers. Visuals are drawn when
// `visible` and their mask shares a bit with the camera's; billboards, labels and lights by
// the mask alone. A failing visual ends the call after the camera, lighting and fog were
// written, leaving the previous frame's lists.
//
// A steady frame (nothing added or removed) allocates nothing: the queries, the working
// lists and the snapshot's lists keep their storage.

#include "quillon_render/billboard.hpp"
#include "quillon_render/camera3d.hpp"
#include "quillon_render/camera3d_defs.hpp"
#include "quillon_render/draw3d.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/label3d.hpp"
#include "quillon_render/layers3d.hpp"
#include "quillon_render/lighting3d.hpp"
#include "quillon_render/lights3d.hpp"
#include "quillon_render/mesh3d_visuals.hpp"
#include "quillon_render/transform3d.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/world.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillon_render {
class RenderScene;
}

namespace quillon_render::mesh3d::ecs {

/// The cached queries and working lists of `collect_mesh3d`, kept in the world.
struct Mesh3dScan {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::ecs::Mesh3dScan";
    using Entity = quillon_ecs::Entity;
    template <typename T>
    using Opt = quillon_ecs::Opt<T>;
    template <typename T>
    using Placed = quillon_ecs::QueryState<Entity, const T, Opt<const math::Transform3d>, Opt<const GlobalTransform3d>,
                                           Opt<const RenderLayers3d>>;

    quillon_ecs::QueryState<Entity, quillon_ecs::With<GlobalTransform3d>, quillon_ecs::Without<math::Transform3d>>
        stale;
    quillon_ecs::QueryState<Entity, quillon_ecs::With<ActiveCamera3d>, Opt<const Camera3d>,
                            Opt<const defs::Camera3dDef>, Opt<const RenderLayers3d>>
        cameras;
    quillon_ecs::QueryState<Entity, const Lighting3d> lighting;
    quillon_ecs::QueryState<Entity, const Fog3d> fog;
    Placed<Mesh3dVisual> meshes;
    Placed<ModelVisual> models;
    Placed<billboard::Billboard3d> billboards;
    Placed<label3d::Label3d> labels;
    Placed<lights::Light3d> lights;

    /// A collected component of type T: its entity's order key, its world matrix.
    template <typename T>
    struct Item {
        std::uint64_t key = 0;
        const T* value = nullptr;
        Mat4 world = MAT4_IDENTITY;
    };
    /// A visible visual: the mesh visual, the model visual or both of one entity.
    struct Visual {
        std::uint64_t key = 0;
        const Mesh3dVisual* mesh = nullptr;
        const ModelVisual* model = nullptr;
        Mat4 world = MAT4_IDENTITY;
    };
    PropagationScratch propagation;
    std::vector<Entity> entities;
    std::vector<Visual> visuals;
    std::vector<Item<billboard::Billboard3d>> billboard_items;
    std::vector<Item<label3d::Label3d>> label_items;
    std::vector<Item<lights::Light3d>> light_items;
    /// The draws being built; swapped with the scene's on success.
    std::vector<Draw3d> draws;
};

/// Brings the world's 3D entities into `scene` (see the top of this header); the first
/// failing camera conversion or visual check.
quillon::Expected<void, RenderError> collect_mesh3d(quillon_ecs::World& world, RenderScene& scene);

}  // namespace quillon_render::mesh3d::ecs
