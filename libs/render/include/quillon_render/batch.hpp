#pragma once
// The 2D camera component: the world point at the centre of the view, the zoom in screen
// pixels per world unit and the view's angle. The renderer, the camera driver and the
// screen-to-world conversion read it; a definition that carries it gives the spawned
// entity a camera.
//
//     Camera2d(position: (120.0, -40.0), zoom: 2.0)

#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <string_view>

namespace quillon_render::batch {

struct Camera2d {
    static constexpr std::string_view type_path = "quillon_render::batch::Camera2d";
    /// The world point shown at the centre of the view (x, y).
    std::array<float, 2> position{0.0f, 0.0f};
    /// Screen pixels per world unit.
    float zoom = 1.0f;
    /// Angle of the view in radians.
    float rotation = 0.0f;
    friend bool operator==(const Camera2d&, const Camera2d&) = default;
};

/// `Camera2d(position: (x, y), zoom: z, rotation: r)`, every field optional; the values are
/// taken as written (a zero or negative zoom included).
constexpr auto ron_schema(quillon_ron::Tag<Camera2d>) {
    using namespace quillon_ron;
    return record<Camera2d>("Camera2d", field<&Camera2d::position>("position", with_default),
                            field<&Camera2d::zoom>("zoom", with_default),
                            field<&Camera2d::rotation>("rotation", with_default));
}

}  // namespace quillon_render::batch

/// Reads the text; nothing else.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::batch::Camera2d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
