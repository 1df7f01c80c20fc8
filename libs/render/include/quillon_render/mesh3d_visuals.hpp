#pragma once
// The components that place one drawn instance of a 3D mesh or model on an entity, with
// their RON forms and factories, registered as "Mesh3dVisual" and "ModelVisual".
//
//     Mesh3dVisual(mesh: "demo:crate_mesh", material: Some("demo:wood"), tint: (1.0, 0.8, 0.8, 1.0))
//     ModelVisual(model: "demo:ship", cast_shadow: false)
//
// The factories resolve `mesh` (`model`) to a definition carrying a `Mesh3dDef`
// (`ModelDef`), then `material` to one carrying a `Material3d`; only the first failing
// reference is reported. The tint is held as written (linear, unchecked).

#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace quillon_render::mesh3d::ecs {

/// One mesh drawn with the entity's world matrix.
struct Mesh3dVisual {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::ecs::Mesh3dVisual";
    /// A definition with a `Mesh3dDef`.
    quillon_defs::DefRef mesh{};
    /// A definition with a `Material3d`; none: the renderer's default material.
    std::optional<quillon_defs::DefRef> material{};
    /// Multiplies every vertex colour.
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    bool visible = true;
    bool cast_shadow = true;
    bool receive_shadow = true;
    friend bool operator==(const Mesh3dVisual&, const Mesh3dVisual&) = default;
};

/// Every part of a model drawn with the entity's world matrix.
struct ModelVisual {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::ecs::ModelVisual";
    /// A definition with a `ModelDef`.
    quillon_defs::DefRef model{};
    /// Replaces the material of every part; none: each part keeps the file's material.
    std::optional<quillon_defs::DefRef> material{};
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    bool visible = true;
    bool cast_shadow = true;
    bool receive_shadow = true;
    friend bool operator==(const ModelVisual&, const ModelVisual&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<Mesh3dVisual>) {
    using namespace quillon_ron;
    return record<Mesh3dVisual>(
        "Mesh3dVisual", field<&Mesh3dVisual::mesh>("mesh"), field<&Mesh3dVisual::material>("material", with_default),
        field<&Mesh3dVisual::tint>("tint", with_default), field<&Mesh3dVisual::visible>("visible", with_default),
        field<&Mesh3dVisual::cast_shadow>("cast_shadow", with_default),
        field<&Mesh3dVisual::receive_shadow>("receive_shadow", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<ModelVisual>) {
    using namespace quillon_ron;
    return record<ModelVisual>(
        "ModelVisual", field<&ModelVisual::model>("model"), field<&ModelVisual::material>("material", with_default),
        field<&ModelVisual::tint>("tint", with_default), field<&ModelVisual::visible>("visible", with_default),
        field<&ModelVisual::cast_shadow>("cast_shadow", with_default),
        field<&ModelVisual::receive_shadow>("receive_shadow", with_default));
}

/// Resolves the references of a visual read anew (a factory, or a restored save): `mesh`
/// at "mesh" to a `Mesh3dDef`, then `material` at "material" to a `Material3d`.
quillon::Expected<void, quillon_defs::RefError> resolve_visual_refs(Mesh3dVisual& visual,
                                                                    const quillon_defs::RefContext& context);
/// `model` at "model" to a `ModelDef`, then `material` at "material" to a `Material3d`.
quillon::Expected<void, quillon_defs::RefError> resolve_visual_refs(ModelVisual& visual,
                                                                    const quillon_defs::RefContext& context);

}  // namespace quillon_render::mesh3d::ecs

/// Reads the text and resolves its references (`resolve_visual_refs`).
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::ecs::Mesh3dVisual> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text and resolves its references (`resolve_visual_refs`).
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::ecs::ModelVisual> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
