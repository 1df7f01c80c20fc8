/*
 * Turns mesh and model visuals into flat Draw3d records, resolving their mesh, material and model
 * references against the asset tables and rejecting visuals that can't be drawn. A mesh visual
 * gives one record, a model visual one for each part index listed by each node. The model path
 * writes through a Draw3dSink, which hands out existing elements before growing the vector, so a
 * caller can refill the same storage repeatedly. Both paths end in fill, after their checks have
 * passed.
 */
#include "quillon_render/draw3d.hpp"

#include "quillon_render/assets.hpp"

#include <cmath>

namespace quillon_render::mesh3d {

namespace {

bool finite4(const std::array<float, 4>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

// The table entry a resolved reference names; null for an unresolved or unknown one.
template <typename Map>
const typename Map::mapped_type* lookup(const Map& table, const quillon_defs::DefRef& ref) {
    if (!ref.resolved) return nullptr;
    const auto found = table.find(*ref.resolved);
    return found == table.end() ? nullptr : &found->second;
}

// A recycled slot still holds an earlier draw, so each of these fields must be assigned; one left
// out would leak from the previous use.
void fill(Draw3d& out, const Material3d& material, const assets::Mesh3dHandle& mesh, const Mat4& model,
          const std::array<float, 4>& tint, bool cast_shadow, bool receive_shadow) {
    out.material = material;
    out.mesh = mesh;
    out.model = model;
    out.tint = tint;
    out.cast_shadow = cast_shadow;
    out.receive_shadow = receive_shadow;
}

const Material3d DEFAULT_MATERIAL{};

}  // namespace

// Elements past count are leftovers to overwrite, not live draws. The reference is good only until
// a later call grows the vector, so fill it before asking for the next.
Draw3d& Draw3dSink::next() {
    if (count == draws.size()) draws.emplace_back();
    return draws[count++];
}

quillon::Expected<void, RenderError> validate_mesh3d_visual_into(const ecs::Mesh3dVisual& visual,
                                                                 const assets::RenderAssets& assets, const Mat4& world,
                                                                 Draw3d& out) {
    const assets::Mesh3dHandle* mesh = lookup(assets.meshes, visual.mesh);
    if (!mesh) return render_failure("Mesh3dVisual.mesh must reference a Mesh3dDef");
    // An absent material means the default, but a material that is named and not found is an
    // error.
    const Material3d* material = &DEFAULT_MATERIAL;
    if (visual.material) {
        material = lookup(assets.materials, *visual.material);
        if (!material) return render_failure("Mesh3dVisual.material must reference a Material3d");
    }
    if (!finite4(visual.tint)) return render_failure("non-finite Mesh3dVisual.tint");
    // Reached only once every check has passed, so a failure leaves out untouched.
    fill(out, *material, *mesh, world, visual.tint, visual.cast_shadow, visual.receive_shadow);
    return {};
}

quillon::Expected<Draw3d, RenderError> validate_mesh3d_visual(const ecs::Mesh3dVisual& visual,
                                                              const assets::RenderAssets& assets, const Mat4& world) {
    Draw3d draw;
    if (auto valid = validate_mesh3d_visual_into(visual, assets, world, draw); !valid) {
        return quillon::unexpected(std::move(valid).error());
    }
    return draw;
}

quillon::Expected<void, RenderError> validate_model_visual_into(const ecs::ModelVisual& visual,
                                                                const assets::RenderAssets& assets, const Mat4& world,
                                                                Draw3dSink& sink) {
    const assets::ModelAssetHandle* model = lookup(assets.models, visual.model);
    // Two nulls are possible: no table entry, or an entry whose handle is empty.
    if (!model || !*model) return render_failure("ModelVisual.model must reference a ModelDef");
    const Material3d* override_material = nullptr;
    if (visual.material) {
        override_material = lookup(assets.materials, *visual.material);
        if (!override_material) return render_failure("ModelVisual.material must reference a Material3d");
    }
    if (!finite4(visual.tint)) return render_failure("non-finite ModelVisual.tint");
    // The checks come first, so a rejected visual adds nothing to the sink. A part listed by two
    // nodes is drawn twice, under each node's matrix.
    for (const assets::ModelAssetNode& node : (*model)->nodes) {
        const Mat4 matrix = mat4_mul(world, node.world);
        for (const std::uint32_t index : node.parts) {
            const assets::ModelAssetPart& part = (*model)->parts[index];
            fill(sink.next(), override_material ? *override_material : part.material, part.mesh, matrix, visual.tint,
                 visual.cast_shadow, visual.receive_shadow);
        }
    }
    return {};
}

quillon::Expected<void, RenderError> validate_model_visual(const ecs::ModelVisual& visual,
                                                           const assets::RenderAssets& assets, const Mat4& world,
                                                           std::vector<Draw3d>& draws) {
    // Starting the count at the current size makes the sink append, keeping the draws already
    // there.
    Draw3dSink sink{draws, draws.size()};
    return validate_model_visual_into(visual, assets, world, sink);
}

}  // namespace quillon_render::mesh3d
