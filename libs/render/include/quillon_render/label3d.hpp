#pragma once
// Text at a point of the 3D scene ("Label3d") and a UI window tied to an entity's 3D
// position ("UiAnchor3d"):
//
//     Label3d(text: "Harbour", position: (0, 3, 0), size: 18, color: (1, 0.9, 0.6, 1), fade: Some((40, 60)), priority: 2)
//     UiAnchor3d(window: "nameplate", world_offset: (0, 2, 0), offset: (0, -8))
//
// Every field may be left out. The readers test no value: the text system refuses a size
// or wrap width it cannot use when the label is laid out (label_layout.hpp). Nothing reads
// `UiAnchor3d` yet beyond its reader.

#include "quillon_render/lighting3d.hpp"
#include "quillon_render/mesh3d_math.hpp"

#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_render::label3d {

struct Label3d {
    static constexpr std::string_view type_path = "quillon_render::label3d::Label3d";
    /// Shown literally (no translation, no markup).
    std::string text{};
    /// The labelled point in the entity's local space.
    mesh3d::Vec3 position{0.0f, 0.0f, 0.0f};
    /// A font family loaded in the text system.
    std::string family = "Noto Sans";
    /// Font size in pixels; lines ceil(1.25 × size) apart.
    float size = 14.0f;
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    /// The point of the text block (fractions of its size from its top left) put on the
    /// projected point.
    std::array<float, 2> anchor{0.5f, 1.0f};
    /// Screen pixels added after anchoring, y downwards.
    std::array<float, 2> offset{0.0f, 0.0f};
    /// (near, far): fully visible up to near, gone from far on; none: no fade.
    std::optional<std::array<float, 2>> fade{};
    /// Lower first.
    std::int32_t priority = 0;
    /// The sprite layer of every glyph.
    std::int32_t layer = 0;
    /// Wrap width in pixels; none: no wrapping.
    std::optional<float> max_width{};
    friend bool operator==(const Label3d&, const Label3d&) = default;
};

/// A UI window placed at an entity's projected 3D position.
struct UiAnchor3d {
    static constexpr std::string_view type_path = "quillon_render::label3d::UiAnchor3d";
    std::string window{};
    std::array<float, 2> pivot{0.5f, 0.0f};
    mesh3d::Vec3 world_offset{0.0f, 0.0f, 0.0f};
    std::array<float, 2> offset{0.0f, 0.0f};
    /// The window stays inside the screen.
    bool clamp = true;
    friend bool operator==(const UiAnchor3d&, const UiAnchor3d&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<Label3d>) {
    using namespace quillon_ron;
    return record<Label3d>(
        "Label3d", field<&Label3d::text>("text", with_default),
        field_with<&Label3d::position, &mesh3d::read_vec3>("position", false),
        field<&Label3d::family>("family", with_default), field<&Label3d::size>("size", with_default),
        field<&Label3d::color>("color", with_default), field<&Label3d::anchor>("anchor", with_default),
        field<&Label3d::offset>("offset", with_default), field<&Label3d::fade>("fade", with_default),
        field<&Label3d::priority>("priority", with_default), field<&Label3d::layer>("layer", with_default),
        field<&Label3d::max_width>("max_width", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<UiAnchor3d>) {
    using namespace quillon_ron;
    return record<UiAnchor3d>("UiAnchor3d", field<&UiAnchor3d::window>("window", with_default),
                              field<&UiAnchor3d::pivot>("pivot", with_default),
                              field_with<&UiAnchor3d::world_offset, &mesh3d::read_vec3>("world_offset", false),
                              field<&UiAnchor3d::offset>("offset", with_default),
                              field<&UiAnchor3d::clamp>("clamp", with_default));
}

}  // namespace quillon_render::label3d

/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::label3d::Label3d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::label3d::UiAnchor3d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
