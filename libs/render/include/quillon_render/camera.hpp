#pragma once
// The 2D camera's companions: smooth zoom, shake, bounds and following, the one-shot camera
// definition that bundles them, the virtual resolution of the 2D view, and the shake noise.
// The 2D camera driver (libs/engine, `quillon::camera2d`) gives them their behaviour.
//
//     CameraZoom(target: 2.0, anchor: Some((640.0, 360.0)), smoothing: 0.2, min: 0.5, max: 4.0)
//     CameraShake(decay: 1.5, max_offset: (4.0, 4.0), max_angle: 0.03, frequency: 10.0)
//     CameraBounds: rect(min: (0.0, 0.0), max: (640.0, 360.0))
//     CameraFollow(deadzone: (8.0, 4.0), smoothing: 0.15, offset: (0.0, -16.0), lookahead: 0.1)
//     CameraDef(zoom: 2.0, follow: Some(()), bounds: Some((min: (0.0, 0.0), max: (640.0, 360.0))), shake: None)
//
// Readers check the form only; every field has a default except the corners of a
// rectangle. State fields (`trauma`, the follow target, the last target position) are never
// read from text and start empty.

#include <quillon_defs/registry.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace quillon_render::camera {

/// A pair of 32-bit floats, x then y.
using Pair = std::array<float, 2>;

/// The virtual pixel resolution of the 2D view.
struct VirtualResolution {
    static constexpr std::string_view type_path = "quillon_render::camera::VirtualResolution";
    /// 0 none, 1 integer-scaled fit into the window, 2 the renderer's other virtual mode.
    std::uint8_t mode = 0;
    /// Size in virtual pixels.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Window pixels per virtual pixel in mode 1.
    std::uint32_t scale = 1;
    /// Window pixels from the window's corner to the scaled picture's.
    Pair offset{0.0f, 0.0f};
    friend bool operator==(const VirtualResolution&, const VirtualResolution&) = default;
};

/// Moves the camera's zoom toward `target`, held inside [`min`, `max`].
struct CameraZoom {
    static constexpr std::string_view type_path = "quillon_render::camera::CameraZoom";
    float target = 1.0f;
    /// A view point (pixels) that keeps showing the same world point while zooming.
    std::optional<Pair> anchor;
    /// Time constant in seconds; not positive finite: reach the target in one frame.
    float smoothing = 0.15f;
    float min = 0.1f;
    float max = 10.0f;
    friend bool operator==(const CameraZoom&, const CameraZoom&) = default;
};

/// A decaying random displacement and tilt, driven by `trauma`.
struct CameraShake {
    static constexpr std::string_view type_path = "quillon_render::camera::CameraShake";
    /// Trauma lost per second (negative counts as 0).
    float decay = 1.0f;
    /// Largest displacement along x and y at full intensity, world units.
    Pair max_offset{6.0f, 6.0f};
    /// Largest extra rotation at full intensity, radians.
    float max_angle = 0.05f;
    /// Noise steps per second; 0 or less gives no motion.
    float frequency = 12.0f;
    /// Current strength (state; game code raises it). Intensity is min(trauma², 1).
    float trauma = 0.0f;
    friend bool operator==(const CameraShake&, const CameraShake&) = default;
};

/// Tracks an entity's world position.
struct CameraFollow {
    static constexpr std::string_view type_path = "quillon_render::camera::CameraFollow";
    /// Half-extents of the box around the camera inside which the point may move freely.
    Pair deadzone{0.0f, 0.0f};
    /// Time constant of the move toward the goal, seconds.
    float smoothing = 0.15f;
    /// Added to the target's position.
    Pair offset{0.0f, 0.0f};
    /// Seconds of the target's velocity added to the followed point.
    float lookahead = 0.0f;
    /// The followed entity (state; set by game code). The placeholder follows nothing.
    quillon_ecs::Entity target;
    /// The target's position in the previous followed frame (state).
    std::optional<Pair> last_target;
    friend bool operator==(const CameraFollow&, const CameraFollow&) = default;
};

/// A world rectangle from corner `min` to corner `max` (the text form of camera bounds).
struct BoundsRect {
    Pair min{0.0f, 0.0f};
    Pair max{0.0f, 0.0f};
    friend bool operator==(const BoundsRect&, const BoundsRect&) = default;
};

/// The extent of a tile map entity (built by game code; no text form).
struct BoundsTileMap {
    quillon_ecs::Entity map;
    friend bool operator==(const BoundsTileMap&, const BoundsTileMap&) = default;
};

/// Keeps the whole view inside a region.
struct CameraBounds {
    static constexpr std::string_view type_path = "quillon_render::camera::CameraBounds";
    using Rect = BoundsRect;
    using TileMap = BoundsTileMap;
    std::variant<Rect, TileMap> region;
    friend bool operator==(const CameraBounds&, const CameraBounds&) = default;
};

/// The rectangle of a camera definition's `bounds`.
struct CameraBoundsDef {
    Pair min{0.0f, 0.0f};
    Pair max{0.0f, 0.0f};
    friend bool operator==(const CameraBoundsDef&, const CameraBoundsDef&) = default;
};

/// A camera rig requested once: the camera driver turns it into a `Camera2d` with the
/// given parts and removes it.
struct CameraDef {
    static constexpr std::string_view type_path = "quillon_render::camera::CameraDef";
    /// Starting zoom of the camera.
    float zoom = 1.0f;
    std::optional<CameraFollow> follow;
    std::optional<CameraBoundsDef> bounds;
    std::optional<CameraShake> shake;
    friend bool operator==(const CameraDef&, const CameraDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<CameraZoom>) {
    using namespace quillon_ron;
    return record<CameraZoom>(
        "CameraZoom", field<&CameraZoom::target>("target", with_default),
        field<&CameraZoom::anchor>("anchor", with_default), field<&CameraZoom::smoothing>("smoothing", with_default),
        field<&CameraZoom::min>("min", with_default), field<&CameraZoom::max>("max", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<CameraShake>) {
    using namespace quillon_ron;
    return record<CameraShake>("CameraShake", field<&CameraShake::decay>("decay", with_default),
                               field<&CameraShake::max_offset>("max_offset", with_default),
                               field<&CameraShake::max_angle>("max_angle", with_default),
                               field<&CameraShake::frequency>("frequency", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<CameraFollow>) {
    using namespace quillon_ron;
    return record<CameraFollow>("CameraFollow", field<&CameraFollow::deadzone>("deadzone", with_default),
                                field<&CameraFollow::smoothing>("smoothing", with_default),
                                field<&CameraFollow::offset>("offset", with_default),
                                field<&CameraFollow::lookahead>("lookahead", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<BoundsRect>) {
    using namespace quillon_ron;
    return record<BoundsRect>("rect", field<&BoundsRect::min>("min"), field<&BoundsRect::max>("max"));
}

constexpr auto ron_schema(quillon_ron::Tag<CameraBoundsDef>) {
    using namespace quillon_ron;
    return record<CameraBoundsDef>("CameraBoundsDef", field<&CameraBoundsDef::min>("min"),
                                   field<&CameraBoundsDef::max>("max"));
}

constexpr auto ron_schema(quillon_ron::Tag<CameraDef>) {
    using namespace quillon_ron;
    return record<CameraDef>(
        "CameraDef", field<&CameraDef::zoom>("zoom", with_default), field<&CameraDef::follow>("follow", with_default),
        field<&CameraDef::bounds>("bounds", with_default), field<&CameraDef::shake>("shake", with_default));
}

/// `CameraBounds` is written as the variant `rect(min: (x, y), max: (x, y))` of an
/// enumeration named `View`; the tile-map kind has no text form.
void ron_read(quillon_ron::Reader& reader, CameraBounds& out);

/// Smooth one-dimensional value noise in [−1, 1): SplitMix64 lattice values of
/// seed + k × 0x9E3779B97F4A7C15 at k = floor(t) and k + 1, blended by smoothstep of the
/// fraction. Depends only on (seed, t).
float camera_shake_noise(std::uint64_t seed, float t);

}  // namespace quillon_render::camera

template <>
struct quillon_defs::registry::DefFactory<quillon_render::camera::CameraZoom> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
template <>
struct quillon_defs::registry::DefFactory<quillon_render::camera::CameraShake> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
template <>
struct quillon_defs::registry::DefFactory<quillon_render::camera::CameraFollow> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
template <>
struct quillon_defs::registry::DefFactory<quillon_render::camera::CameraBounds> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
template <>
struct quillon_defs::registry::DefFactory<quillon_render::camera::CameraDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
