#pragma once
// The render asset set: the texture atlas plus the resolved assets of the loaded
// definitions, keyed by `DefId`; the frame arithmetic of animations; and the checks of the
// visual components that definitions carry, which also make the sprite draw record.
//
// Life cycle: the asset build (asset_build.hpp) fills a fresh set; the render scene carries
// it. A content reload builds into `RenderAssets(copy of the running atlas)` and installs
// the new set only when the build succeeds, so every texture handle survives and unchanged
// images cause no atlas work. The set only ever grows within one build.

#include "quillon_render/asset_defs.hpp"
#include "quillon_render/atlas.hpp"
#include "quillon_render/batch.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/material3d.hpp"
#include "quillon_render/model_assets.hpp"
#include "quillon_render/shapes.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_defs/values/curve.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_defs::database {
class DefDatabase;
}

namespace quillon_render::assets {

using quillon_defs::DefId;

/// A resolved `SpriteDef`.
struct SpriteAsset {
    atlas::TextureHandle texture;
    /// The source pixels inside the texture.
    PixelRect rect;
    std::array<float, 2> origin{0.5f, 0.5f};
    /// Drawn width and height at scale 1.
    std::array<float, 2> size{0.0f, 0.0f};
    friend bool operator==(const SpriteAsset&, const SpriteAsset&) = default;
};

/// A resolved `AnimationDef`: frames are `SpriteDef` ids present in the sprite table.
struct AnimationAsset {
    /// Never empty; repeats kept.
    std::vector<DefId> frames;
    /// Never 0.
    std::uint32_t ticks_per_frame = 1;
    bool looping = true;
    AnimationClock clock = AnimationClock::Ticks;
    friend bool operator==(const AnimationAsset&, const AnimationAsset&) = default;
};

/// The birth area of an emitter.
enum class EmitterShapeKind : std::uint32_t { Point = 0, Disk = 1, Ring = 2, Line = 3 };

/// A resolved emitter of a particle effect.
struct EmitterAsset {
    EmitterShapeKind shape = EmitterShapeKind::Point;
    /// The disc's or ring's radius, or the line's half length; 0 for a point.
    float shape_param = 0.0f;
    /// The half-open range of this emitter's bursts in the effect's burst lists.
    std::uint64_t burst_start = 0;
    std::uint64_t burst_end = 0;
    /// Particles per second, not negative.
    float rate = 0.0f;
    /// At least 1.
    std::uint32_t max_particles = 1;
    friend bool operator==(const EmitterAsset&, const EmitterAsset&) = default;
};

/// A resolved `ParticleEffectDef`: everything the simulation reads each frame, without the
/// definition database.
struct ParticleEffectAsset {
    std::optional<quillon_defs::values::CurveDef> size_curve;
    std::optional<quillon_defs::values::CurveDef> alpha_curve;
    std::optional<quillon_defs::values::CurveDef> color_curve;
    /// Seconds of emission; absent: endless.
    std::optional<float> duration;
    /// In definition order.
    std::vector<EmitterAsset> emitters;
    /// The bursts of all emitters, emitter after emitter, each emitter's sorted by time.
    std::vector<float> burst_times;
    std::vector<std::uint32_t> burst_counts;
    /// The sprite frames; at least one.
    std::vector<SpriteAsset> frames;
    /// (min, max) ranges.
    std::array<float, 2> lifetime{0.0f, 0.0f};
    std::array<float, 2> speed{0.0f, 0.0f};
    std::array<float, 2> spin{0.0f, 0.0f};
    /// (x, y) pairs.
    std::array<float, 2> gravity{0.0f, 0.0f};
    std::array<float, 2> scale{1.0f, 1.0f};
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    std::optional<std::array<float, 4>> color_end;
    float direction = 0.0f;
    float spread = 0.0f;
    float drag = 0.0f;
    /// At least 1.
    std::uint32_t ticks_per_frame = 1;
    std::int32_t layer = 0;
    /// The emitters' `max_particles` summed, saturating at u32::MAX.
    std::uint32_t max_particles = 0;
    batch::SpriteBlend blend = batch::SpriteBlend::Alpha;
    friend bool operator==(const ParticleEffectAsset&, const ParticleEffectAsset&) = default;
};

/// How a clip player advances: repeating, once (holding the last frame), or back and forth.
enum class PlayMode : std::uint8_t { Loop, Once, PingPong };

constexpr auto ron_schema(quillon_ron::Tag<PlayMode>) {
    using namespace quillon_ron;
    return enumeration<PlayMode>("PlayMode", unit<PlayMode::Loop>("loop"), unit<PlayMode::Once>("once"),
                                 unit<PlayMode::PingPong>("pingpong"));
}

/// A frame of a clip and whether the clip has reached its end (only ever in once mode).
struct ClipFrame {
    DefId sprite;
    bool reached_end = false;
    friend bool operator==(const ClipFrame&, const ClipFrame&) = default;
};

/// The frame after `ticks` of clip time, with step = ticks ÷ `ticks_per_frame`: loop
/// shows step mod n; once min(step, n − 1), ending when step ≥ n; pingpong with period
/// 2n − 2 shows r = step mod period when r < n, else period − r (frame 0 for one frame).
ClipFrame clip_frame(const AnimationAsset& animation, PlayMode mode, std::uint64_t ticks);

/// The frame of a sprite visual's own animation after `ticks`: step mod n when looping,
/// else min(step, n − 1).
DefId visual_animation_frame(const AnimationAsset& animation, std::uint64_t ticks);

/// Where and how one sprite is drawn.
struct SpritePlacement {
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    bool flip_x = false;
    bool flip_y = false;
};

/// The render assets of the loaded definitions.
struct RenderAssets {
    atlas::TextureAtlas atlas;
    std::map<DefId, SpriteAsset> sprites;
    std::map<DefId, AnimationAsset> animations;
    shapes::ShapeTable shapes;
    shapes::ShapeCache shape_cache;
    /// The mesh of each `Mesh3dDef`.
    std::map<DefId, Mesh3dHandle> meshes;
    /// Every mesh made for this set, by content.
    MeshCache mesh_cache;
    /// Each `Material3d` as read.
    std::map<DefId, mesh3d::Material3d> materials;
    /// The model of each `ModelDef`.
    std::map<DefId, ModelAssetHandle> models;
    std::map<DefId, quillon_defs::values::CurveDef> curves;
    std::map<DefId, ParticleEffectAsset> particle_effects;

    /// An empty set over `TextureAtlas::with_defaults()`.
    RenderAssets();
    /// An empty set over `atlas` (a copy of a running atlas keeps every handle valid).
    explicit RenderAssets(atlas::TextureAtlas atlas);

    /// The live texture, else the live render target, of `name`.
    std::optional<atlas::TextureHandle> texture_handle(std::string_view name) const {
        return atlas.texture_handle(name);
    }
};

/// The draw record of `visual` under `placement`: a negative scale toggles the flip of its
/// axis and is drawn as its magnitude; "invalid SpriteVisual transform/color" for a zero or
/// non-finite scale, or a non-finite colour, rotation, position or set origin. Allocates nothing.
quillon::Expected<batch::SpriteDraw, RenderError> validate_sprite_instance(const SpriteVisual& visual,
                                                                           const SpriteAsset& sprite,
                                                                           const SpritePlacement& placement);

/// The draw record of `visual` at tick 0 and at the origin: "SpriteVisual.sprite must
/// reference a concrete SpriteDef", "unresolved animation", "SpriteVisual.animation must
/// reference an AnimationDef", or the instance check's message. With an animation, its
/// first frame is drawn.
quillon::Expected<batch::SpriteDraw, RenderError> validate_sprite_visual(const SpriteVisual& visual,
                                                                         const RenderAssets& assets);

/// Checks the `SpriteVisual`, `ShapeVisual`, `Mesh3dVisual` and `ModelVisual` (at the
/// identity, draw3d.hpp) of every definition that is not abstract, in database order; the
/// first failure is the diagnostic text of that definition's component.
quillon::Expected<void, RenderError> check_visual_components(const quillon_defs::database::DefDatabase& database,
                                                             const RenderAssets& assets);

}  // namespace quillon_render::assets
