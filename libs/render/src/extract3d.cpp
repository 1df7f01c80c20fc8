/*
 * Gathers the 3D part of a world into a RenderScene: one camera, lighting, fog, mesh and model
 * draws, billboards, labels and lights. Transforms are propagated first, since every later step
 * reads them, and the chosen camera's layer mask then filters what is collected. Items are sorted
 * by entity key so the output doesn't depend on query order. Mesh3dScan holds the queries and
 * scratch lists between calls; its items point into component storage, so the world must not
 * change structurally while they are in use.
 */
#include "quillon_render/extract3d.hpp"

#include "quillon_render/scene.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace quillon_render::mesh3d::ecs {

namespace {

using quillon_ecs::Entity;

template <typename Item>
void sort_by_key(std::vector<Item>& items) {
    // Keys are unique per entity, so an unstable sort is deterministic.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
}

// Copies the collected components into `list` in order, assigning into the elements it
// already has, with `position` moved into world space.
template <typename T, typename Item>
void refill_placed(std::vector<T>& list, const std::vector<Item>& items) {
    // Only shrinks, never grows; the loop appends what is missing. Surviving elements are assigned
    // over, which lets them reuse their own buffers.
    list.resize(std::min(list.size(), items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i == list.size()) list.emplace_back();
        list[i] = *items[i].value;
        list[i].position = transform_point(items[i].world, items[i].value->position);
    }
}

// Items keep a pointer to the component instead of a copy, so they must be consumed before the
// world is changed. An entity sharing no layer bit with the camera is skipped.
template <typename T, typename Query>
void collect_placed(quillon_ecs::World& world, Query& query, std::uint32_t camera_mask,
                    std::vector<Mesh3dScan::Item<T>>& items) {
    items.clear();
    query.for_each(world, [&](Entity e, const T& value, const math::Transform3d* local, const GlobalTransform3d* global,
                              const RenderLayers3d* layers) {
        if ((layer_mask(layers) & camera_mask) == 0) return;
        items.push_back({.key = entity_order(e), .value = &value, .world = world_matrix(global, local)});
    });
    sort_by_key(items);
}

struct Candidate {
    Entity entity;
    Camera3d camera;
    std::uint32_t mask = 1;
};

quillon::Expected<void, RenderError> collect(quillon_ecs::World& world, RenderScene& scene, Mesh3dScan& scan) {
    propagate_transforms3d(world, scan.propagation);

    // Matches are listed first and stripped afterwards, so the query isn't iterating while
    // components are removed. This precedes the collection below, which reads GlobalTransform3d
    // and holds component pointers.
    scan.entities.clear();
    scan.stale.for_each(world, [&](Entity e) { scan.entities.push_back(e); });
    for (const Entity e : scan.entities) world.remove<GlobalTransform3d>(e);

    // Every definition is converted, so that a broken one fails the frame whichever
    // entity is chosen.
    std::optional<Candidate> chosen;
    std::optional<RenderError> failure;
    scan.cameras.for_each(
        world, [&](Entity e, const Camera3d* camera, const defs::Camera3dDef* def, const RenderLayers3d* layers) {
            if (failure) return;
            std::optional<Camera3d> candidate;
            if (def) {
                auto converted = defs::camera3d_from_def(*def);
                // A Camera3d component wins over a definition on the same entity, so a failed
                // conversion matters only where there is no component.
                if (!camera) {
                    if (!converted) {
                        failure = std::move(converted).error();
                        return;
                    }
                    candidate = *converted;
                }
            }
            if (camera) candidate = *camera;
            if (!candidate) return;
            // The lowest entity wins, whatever order the query visits them in. Lighting and fog
            // are chosen the same way.
            if (!chosen || e < chosen->entity) chosen = Candidate{e, *candidate, layer_mask(layers)};
        });
    if (failure) return quillon::unexpected(std::move(*failure));

    // Having no camera is not an error. Camera, draws and lights are emptied; lighting, fog,
    // billboards and labels keep their previous contents.
    if (!chosen) {
        scene.camera3d.reset();
        scene.draws3d.clear();
        scene.lights3d.clear();
        return {};
    }
    scene.camera3d = chosen->camera;
    const std::uint32_t camera_mask = chosen->mask;

    std::optional<std::pair<Entity, const Lighting3d*>> lighting;
    scan.lighting.for_each(world, [&](Entity e, const Lighting3d& l) {
        if (!lighting || e < lighting->first) lighting.emplace(e, &l);
    });
    scene.lighting3d = lighting ? *lighting->second : Lighting3d{};
    std::optional<std::pair<Entity, const Fog3d*>> fog;
    scan.fog.for_each(world, [&](Entity e, const Fog3d& f) {
        if (!fog || e < fog->first) fog.emplace(e, &f);
    });
    if (fog)
        scene.fog3d = *fog->second;
    else
        scene.fog3d.reset();

    // Visuals: an entity with both kinds is one item, its mesh drawn before its model.
    scan.visuals.clear();
    const auto visible = [&](bool flag, const RenderLayers3d* layers) {
        return flag && (layer_mask(layers) & camera_mask) != 0;
    };
    scan.meshes.for_each(world, [&](Entity e, const Mesh3dVisual& v, const math::Transform3d* local,
                                    const GlobalTransform3d* global, const RenderLayers3d* layers) {
        if (!visible(v.visible, layers)) return;
        scan.visuals.push_back({.key = entity_order(e), .mesh = &v, .world = world_matrix(global, local)});
    });
    // Marks the end of the sorted mesh items. Models are appended behind it, so the binary search
    // stays valid while the list grows.
    const std::size_t mesh_count = scan.visuals.size();
    sort_by_key(scan.visuals);
    scan.models.for_each(world, [&](Entity e, const ModelVisual& v, const math::Transform3d* local,
                                    const GlobalTransform3d* global, const RenderLayers3d* layers) {
        if (!visible(v.visible, layers)) return;
        const std::uint64_t key = entity_order(e);
        // Recomputed for each model because push_back may have moved the storage. With meshes 3
        // and 7, model 7 joins the existing item, while model 5 is appended and put between them
        // by the final sort.
        const auto meshes_end = scan.visuals.begin() + static_cast<std::ptrdiff_t>(mesh_count);
        const auto same = std::lower_bound(scan.visuals.begin(), meshes_end, key,
                                           [](const Mesh3dScan::Visual& a, std::uint64_t k) { return a.key < k; });
        if (same != meshes_end && same->key == key) {
            same->model = &v;
        } else {
            scan.visuals.push_back({.key = key, .model = &v, .world = world_matrix(global, local)});
        }
    });
    sort_by_key(scan.visuals);

    // Writes over the draws left in the scan from an earlier call. A failure below returns before
    // the swap, so the scene keeps its previous draws, though camera, lighting and fog are already
    // updated.
    Draw3dSink sink{scan.draws};
    for (const Mesh3dScan::Visual& visual : scan.visuals) {
        if (visual.mesh) {
            if (auto valid = validate_mesh3d_visual_into(*visual.mesh, scene.assets, visual.world, sink.next());
                !valid) {
                return valid;
            }
        }
        if (visual.model) {
            if (auto valid = validate_model_visual_into(*visual.model, scene.assets, visual.world, sink); !valid) {
                return valid;
            }
        }
    }
    // The new draws become the scene's; the old ones keep only their storage.
    scan.draws.resize(sink.count);
    // Two buffers trade places on each successful pass, so draws reach the scene without copying
    // and the old storage serves the next pass.
    std::swap(scan.draws, scene.draws3d);
    for (Draw3d& old : scan.draws) old.mesh.reset();

    collect_placed(world, scan.billboards, camera_mask, scan.billboard_items);
    refill_placed(scene.billboards3d, scan.billboard_items);
    collect_placed(world, scan.labels, camera_mask, scan.label_items);
    refill_placed(scene.labels3d, scan.label_items);
    collect_placed(world, scan.lights, camera_mask, scan.light_items);
    scene.lights3d.clear();
    for (const auto& item : scan.light_items)
        scene.lights3d.push_back(lights::transform_light3d(*item.value, item.world));
    return {};
}

}  // namespace

quillon::Expected<void, RenderError> collect_mesh3d(quillon_ecs::World& world, RenderScene& scene) {
    // The scan is out of the world for the call and put back on every path.
    world.init_resource<Mesh3dScan>();
    // Taking the scan out lets collect hold a reference to it while it removes components from the
    // same world.
    return world.resource_scope<Mesh3dScan>(
        [&](quillon_ecs::World& w, Mesh3dScan& scan) { return collect(w, scene, scan); });
}

}  // namespace quillon_render::mesh3d::ecs
