#pragma once
// `Billboard3d`: a textured quad in the 3D scene that turns towards the camera. The 3D
// extraction collects it (its `position` carried into world space); the billboard
// renderer draws it.

#include "quillon_render/mesh3d_math.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon_render::billboard {

/// How the quad turns: in the screen plane; about world +y towards the eye; fully
/// towards the eye.
enum class BillboardMode : std::uint8_t { Screen, Cylindrical, WorldUp };

struct Billboard3d {
    static constexpr std::string_view type_path = "quillon_render::billboard::Billboard3d";
    /// The anchor point, in the entity's local space.
    mesh3d::Vec3 position{0.0f, 0.0f, 0.0f};
    /// A texture name of the render assets; the whole texture is shown.
    std::string texture{};
    /// Width and height: world units, or pixels with `pixels`.
    std::array<float, 2> size{1.0f, 1.0f};
    bool pixels = false;
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    /// The point of the quad at `position`: (0, 0) bottom left, (1, 1) top right.
    std::array<float, 2> anchor{0.5f, 0.5f};
    BillboardMode mode = BillboardMode::Screen;
    /// Hidden behind nearer 3D geometry; false: drawn over it.
    bool depth_test = true;
    friend bool operator==(const Billboard3d&, const Billboard3d&) = default;
};

}  // namespace quillon_render::billboard
