#pragma once
// The sprite kinds that definitions carry, with their RON forms and component factories:
// `SpriteDef` (a sprite cut from a texture), `AnimationDef` (a frame animation over sprite
// definitions), `UiIconSetDef` (image files loaded as named UI icons) and `SpriteVisual`
// (the component that draws a sprite on an entity).
//
//     SpriteDef(texture: "sprites/hero.png", rect: Some((x: 0, y: 0, width: 16, height: 16)), origin: (0.5, 1.0))
//     AnimationDef(frames: ["demo:walk_0", "demo:walk_1"], ticks_per_frame: 4, looping: false, clock: game)
//     UiIconSetDef(icons: [(path: "icons/close.png"), (name: Some("gear"), path: "icons/gear.svg", size: Some(32))])
//     SpriteVisual(sprite: "demo:hero", animation: Some("demo:walk"), layer: 2, scale: (2.0, 2.0))
//
// Readers check the form only; the render asset build checks the values. The factories of
// `AnimationDef` and `SpriteVisual` resolve their references by key (any definition).

#include "quillon_render/atlas.hpp"

#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_render::atlas {

/// `PixelRect(x: 0, y: 0, width: 16, height: 16)`, the name optional, every field required.
constexpr auto ron_schema(quillon_ron::Tag<PixelRect>) {
    using namespace quillon_ron;
    return record<PixelRect>("PixelRect", field<&PixelRect::x>("x"), field<&PixelRect::y>("y"),
                             field<&PixelRect::width>("width"), field<&PixelRect::height>("height"));
}

}  // namespace quillon_render::atlas

namespace quillon_render::assets {

using atlas::PixelRect;

/// One sprite: a rectangle of a texture, its pivot and its drawn size.
struct SpriteDef {
    static constexpr std::string_view type_path = "quillon_render::assets::SpriteDef";
    /// A procedural texture's definition id, or the path of an image file.
    std::string texture;
    /// The texels shown; absent: the whole texture.
    std::optional<PixelRect> rect;
    /// Pivot in units of the drawn size: (0, 0) and (1, 1) are opposite corners.
    std::array<float, 2> origin{0.5f, 0.5f};
    /// Drawn size in world units; absent: the rectangle's size, one unit per texel.
    std::optional<std::array<float, 2>> size;
    friend bool operator==(const SpriteDef&, const SpriteDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<SpriteDef>) {
    using namespace quillon_ron;
    return record<SpriteDef>(
        "SpriteDef", field<&SpriteDef::texture>("texture"), field<&SpriteDef::rect>("rect", with_default),
        field<&SpriteDef::origin>("origin", with_default), field<&SpriteDef::size>("size", with_default));
}

/// The tick source of an animation: simulation ticks or game ticks.
enum class AnimationClock : std::uint8_t { Ticks, Game };

constexpr auto ron_schema(quillon_ron::Tag<AnimationClock>) {
    using namespace quillon_ron;
    return enumeration<AnimationClock>("AnimationClock", unit<AnimationClock::Ticks>("ticks"),
                                       unit<AnimationClock::Game>("game"));
}

/// A frame animation: sprite definitions shown one after another.
struct AnimationDef {
    static constexpr std::string_view type_path = "quillon_render::assets::AnimationDef";
    /// Definitions whose `SpriteDef` is shown, in playing order; repeats allowed.
    std::vector<quillon_defs::DefRef> frames;
    /// Clock ticks each frame stays.
    std::uint32_t ticks_per_frame = 0;
    /// Start again after the last frame (true) or hold it (false).
    bool looping = true;
    AnimationClock clock = AnimationClock::Ticks;
    friend bool operator==(const AnimationDef&, const AnimationDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<AnimationDef>) {
    using namespace quillon_ron;
    return record<AnimationDef>("AnimationDef", field<&AnimationDef::frames>("frames"),
                                field<&AnimationDef::ticks_per_frame>("ticks_per_frame"),
                                field<&AnimationDef::looping>("looping", with_default),
                                field<&AnimationDef::clock>("clock", with_default));
}

/// One icon of a set.
struct UiIconDef {
    /// The texture name of the icon; absent: the path.
    std::optional<std::string> name;
    /// A `.png` or `.svg` file in the virtual file system.
    std::string path;
    /// Raster size of an `.svg` icon (only its presence is used).
    std::optional<std::uint32_t> size;
    friend bool operator==(const UiIconDef&, const UiIconDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<UiIconDef>) {
    using namespace quillon_ron;
    return record<UiIconDef>("UiIconDef", field<&UiIconDef::name>("name", with_default),
                             field<&UiIconDef::path>("path"), field<&UiIconDef::size>("size", with_default));
}

/// Image files loaded as named textures for the user interface.
struct UiIconSetDef {
    static constexpr std::string_view type_path = "quillon_render::assets::UiIconSetDef";
    std::vector<UiIconDef> icons;
    friend bool operator==(const UiIconSetDef&, const UiIconSetDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<UiIconSetDef>) {
    using namespace quillon_ron;
    return record<UiIconSetDef>("UiIconSetDef", field<&UiIconSetDef::icons>("icons"));
}

/// Draws a sprite at its entity's world transform.
struct SpriteVisual {
    static constexpr std::string_view type_path = "quillon_render::assets::SpriteVisual";
    /// The definition whose `SpriteDef` is drawn when no animation plays.
    quillon_defs::DefRef sprite;
    /// A definition with an `AnimationDef` whose current frame is drawn instead.
    std::optional<quillon_defs::DefRef> animation;
    /// Tint (RGBA).
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t layer = 0;
    /// Radians added to the entity's world rotation.
    float rotation = 0.0f;
    /// Factors on the sprite's size; a negative one mirrors along its axis.
    std::array<float, 2> scale{1.0f, 1.0f};
    /// Replaces the sprite's own origin when present.
    std::optional<std::array<float, 2>> origin;
    /// Tick of the animation's clock at which it shows its first frame.
    std::uint64_t start_tick = 0;
    /// Mirror along x, along y.
    std::array<bool, 2> flip{false, false};
    friend bool operator==(const SpriteVisual&, const SpriteVisual&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<SpriteVisual>) {
    using namespace quillon_ron;
    return record<SpriteVisual>(
        "SpriteVisual", field<&SpriteVisual::sprite>("sprite"),
        field<&SpriteVisual::animation>("animation", with_default), field<&SpriteVisual::color>("color", with_default),
        field<&SpriteVisual::layer>("layer", with_default), field<&SpriteVisual::rotation>("rotation", with_default),
        field<&SpriteVisual::scale>("scale", with_default), field<&SpriteVisual::origin>("origin", with_default),
        field<&SpriteVisual::start_tick>("start_tick", with_default), field<&SpriteVisual::flip>("flip", with_default));
}

}  // namespace quillon_render::assets

/// Reads the text; nothing else.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::assets::SpriteDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text, then resolves every frame in order ("frames[{}]").
template <>
struct quillon_defs::registry::DefFactory<quillon_render::assets::AnimationDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text; nothing else.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::assets::UiIconSetDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text, then resolves `sprite` and, when present, `animation`.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::assets::SpriteVisual> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
