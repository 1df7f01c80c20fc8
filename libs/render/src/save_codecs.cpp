/*
 * Turns the render library's components into save payloads and back, and registers a codec for
 * each under a key of RENDER_SAVE_KEYS. The Serde specialisations in the first half fix the byte
 * form of each value; the second half wraps them in the callbacks the registry takes. On load the
 * payload is read into a component first, and then, where the component names definitions, a check
 * resolves those names through RefCheck. The first name that cannot be resolved makes the decode
 * fail. Tweens have their own codec, which can also decline to save a component.
 */
#include "quillon_render/save_codecs.hpp"

#include "quillon_render/asset_defs.hpp"
#include "quillon_render/batch.hpp"
#include "quillon_render/camera.hpp"
#include "quillon_render/camera3d.hpp"
#include "quillon_render/camera3d_defs.hpp"
#include "quillon_render/layers3d.hpp"
#include "quillon_render/lighting3d.hpp"
#include "quillon_render/mesh3d_math.hpp"
#include "quillon_render/mesh3d_visuals.hpp"
#include "quillon_render/particle_defs.hpp"
#include "quillon_render/shape_defs.hpp"
#include "quillon_render/sprites.hpp"
#include "quillon_render/transform3d.hpp"
#include "quillon_render/tween.hpp"

#include <quillon_defs/database.hpp>
#include <quillon_defs/values/curve.hpp>
#include <quillon_save/core_serde.hpp>
#include <quillon_save/entity_refs.hpp>
#include <quillon_save/serde.hpp>

#include <fmt/format.h>

#include <algorithm>

// ---- payload forms -------------------------------------------------------------------------

namespace quillon_save {

/// A record written as the listed members, in order, with nothing between them.
template <typename T, auto... Members>
struct MemberSerde {
    // The fold over the comma operator runs left to right, so the order of the template arguments
    // is the order of the bytes. Swapping, adding or dropping a member in one of the lists below
    // changes the payload, and a payload written before would then be read into the wrong members.
    static void write(PayloadWriter& w, const T& v) { (write_value(w, v.*Members), ...); }
    // Reads in the same order as write. The fold does not stop when a member fails, so `v` may be
    // left partly filled; whether the read succeeded is told by the reader's ok(), not by the
    // value.
    static void read(PayloadReader& r, T& v) { (read_value(r, v.*Members), ...); }
};

/// A definition reference: its "mod:name" id as a string; another string fails the read.
template <>
struct Serde<quillon_defs::DefRef> {
    // Only the id is written, never the outcome of a resolution. A reference that comes back from
    // a payload has merely been parsed, which is why the codecs further down resolve it again
    // after the read.
    static void write(PayloadWriter& w, const quillon_defs::DefRef& v) { w.write_str(v.id); }
    static void read(PayloadReader& r, quillon_defs::DefRef& v) {
        const std::string_view id = r.read_str_view();
        // After a failed read the view holds nothing worth parsing, and the reader already carries
        // the error, so `v` is left as it was.
        if (!r.ok()) return;
        auto parsed = quillon_defs::DefRef::parse(id);
        if (!parsed) {
            // The string was read correctly but is not a well-formed id. The reader cannot know
            // that by itself, so the failure has to be set by hand for the decode to stop.
            r.fail_custom();
            return;
        }
        v = std::move(*parsed);
    }
};

template <>
struct Serde<quillon_render::assets::PlayMode> : EnumSerde<quillon_render::assets::PlayMode, 3> {};

// Holds two references, `sprite` and the optional `animation`; both are resolved after the read by
// the check registered for this component.
template <>
struct Serde<quillon_render::assets::SpriteVisual>
    : MemberSerde<quillon_render::assets::SpriteVisual, &quillon_render::assets::SpriteVisual::sprite,
                  &quillon_render::assets::SpriteVisual::animation, &quillon_render::assets::SpriteVisual::color,
                  &quillon_render::assets::SpriteVisual::layer, &quillon_render::assets::SpriteVisual::rotation,
                  &quillon_render::assets::SpriteVisual::scale, &quillon_render::assets::SpriteVisual::origin,
                  &quillon_render::assets::SpriteVisual::start_tick, &quillon_render::assets::SpriteVisual::flip> {};

template <>
struct Serde<quillon_render::sprites::SpriteAnimator>
    : MemberSerde<quillon_render::sprites::SpriteAnimator, &quillon_render::sprites::SpriteAnimator::clip,
                  &quillon_render::sprites::SpriteAnimator::mode, &quillon_render::sprites::SpriteAnimator::speed,
                  &quillon_render::sprites::SpriteAnimator::start> {};

template <>
struct Serde<quillon_render::shapes::ShapeVisual>
    : MemberSerde<quillon_render::shapes::ShapeVisual, &quillon_render::shapes::ShapeVisual::shape,
                  &quillon_render::shapes::ShapeVisual::color, &quillon_render::shapes::ShapeVisual::layer,
                  &quillon_render::shapes::ShapeVisual::rotation, &quillon_render::shapes::ShapeVisual::scale> {};

// `effect` is the reference here; its check asks for a target that carries a ParticleEffectDef,
// not just for a known id.
template <>
struct Serde<quillon_render::particles::ParticleEffect>
    : MemberSerde<quillon_render::particles::ParticleEffect, &quillon_render::particles::ParticleEffect::effect,
                  &quillon_render::particles::ParticleEffect::playing,
                  &quillon_render::particles::ParticleEffect::repeat> {};

// Has the same layout as ModelVisual below except for the first member, so a change to the shared
// members most likely belongs in both lists.
template <>
struct Serde<quillon_render::mesh3d::ecs::Mesh3dVisual>
    : MemberSerde<quillon_render::mesh3d::ecs::Mesh3dVisual, &quillon_render::mesh3d::ecs::Mesh3dVisual::mesh,
                  &quillon_render::mesh3d::ecs::Mesh3dVisual::material,
                  &quillon_render::mesh3d::ecs::Mesh3dVisual::tint, &quillon_render::mesh3d::ecs::Mesh3dVisual::visible,
                  &quillon_render::mesh3d::ecs::Mesh3dVisual::cast_shadow,
                  &quillon_render::mesh3d::ecs::Mesh3dVisual::receive_shadow> {};

template <>
struct Serde<quillon_render::mesh3d::ecs::ModelVisual>
    : MemberSerde<quillon_render::mesh3d::ecs::ModelVisual, &quillon_render::mesh3d::ecs::ModelVisual::model,
                  &quillon_render::mesh3d::ecs::ModelVisual::material, &quillon_render::mesh3d::ecs::ModelVisual::tint,
                  &quillon_render::mesh3d::ecs::ModelVisual::visible,
                  &quillon_render::mesh3d::ecs::ModelVisual::cast_shadow,
                  &quillon_render::mesh3d::ecs::ModelVisual::receive_shadow> {};

/// The kind's index, then its one, two or four f32.
template <>
struct Serde<quillon_render::tween::TweenTarget> {
    // No length is written, because the kind alone decides how many numbers follow. A kind whose
    // size() is 2 gives its index, then value[0] and value[1], and nothing for the remaining
    // places.
    static void write(PayloadWriter& w, const quillon_render::tween::TweenTarget& v) {
        w.write_varint(static_cast<std::uint64_t>(v.kind));
        for (std::size_t i = 0; i < v.size(); ++i) w.write_f32(v.value[i]);
    }
    static void read(PayloadReader& r, quillon_render::tween::TweenTarget& v) {
        // The index is read against TARGET_KIND_COUNT and the reader is tested before the cast, so
        // that no value outside the enumeration becomes a TargetKind.
        const std::uint32_t kind = r.read_variant_index(quillon_render::tween::TARGET_KIND_COUNT);
        if (!r.ok()) return;
        // The kind must be in place before the loop, since v.size() depends on it. The empty
        // initialiser also clears the places this kind does not use, so nothing of the former
        // value survives.
        v = quillon_render::tween::TweenTarget{static_cast<quillon_render::tween::TargetKind>(kind), {}};
        for (std::size_t i = 0; i < v.size(); ++i) v.value[i] = r.read_f32();
    }
};

/// The variant's index; `curve` is followed by its definition reference.
template <>
struct Serde<quillon_render::tween::Easing> {
    static void write(PayloadWriter& w, const quillon_render::tween::Easing& v) {
        w.write_varint(static_cast<std::uint64_t>(v.kind));
        // The curve reference exists in the payload only for this one kind. Reader and writer test
        // the same condition; if they differed, everything after the easing would be read from the
        // wrong offset.
        if (v.kind == quillon_render::tween::EasingKind::Curve) write_value(w, v.curve);
    }
    static void read(PayloadReader& r, quillon_render::tween::Easing& v) {
        const std::uint32_t kind = r.read_variant_index(quillon_render::tween::EASING_COUNT);
        if (!r.ok()) return;
        // Builds a fresh easing from the kind, which replaces any curve `v` held before. Only then
        // is the reference read into it, and only for the curve kind.
        v = quillon_render::tween::Easing::of(static_cast<quillon_render::tween::EasingKind>(kind));
        if (v.kind == quillon_render::tween::EasingKind::Curve) read_value(r, v.curve);
    }
};

// The clock is part of the payload, yet the codecs below never write a tween on the visual clock:
// their skip predicates leave such components out before this form is used.
template <>
struct Serde<quillon_render::tween::Tween>
    : MemberSerde<quillon_render::tween::Tween, &quillon_render::tween::Tween::target,
                  &quillon_render::tween::Tween::from, &quillon_render::tween::Tween::span,
                  &quillon_render::tween::Tween::delay, &quillon_render::tween::Tween::easing,
                  &quillon_render::tween::Tween::repeat, &quillon_render::tween::Tween::yoyo,
                  &quillon_render::tween::Tween::clock, &quillon_render::tween::Tween::total,
                  &quillon_render::tween::Tween::delay_total, &quillon_render::tween::Tween::start,
                  &quillon_render::tween::Tween::latched> {};

// Each step is written in the full Tween form above, so a change to that list changes the payload
// of sequences and groups as well.
template <>
struct Serde<quillon_render::tween::TweenSequence>
    : MemberSerde<quillon_render::tween::TweenSequence, &quillon_render::tween::TweenSequence::steps,
                  &quillon_render::tween::TweenSequence::index> {};

template <>
struct Serde<quillon_render::tween::TweenGroup>
    : MemberSerde<quillon_render::tween::TweenGroup, &quillon_render::tween::TweenGroup::members,
                  &quillon_render::tween::TweenGroup::done> {};

template <>
struct Serde<quillon_render::batch::Camera2d>
    : MemberSerde<quillon_render::batch::Camera2d, &quillon_render::batch::Camera2d::position,
                  &quillon_render::batch::Camera2d::zoom, &quillon_render::batch::Camera2d::rotation> {};

template <>
struct Serde<quillon_render::camera::CameraZoom>
    : MemberSerde<quillon_render::camera::CameraZoom, &quillon_render::camera::CameraZoom::target,
                  &quillon_render::camera::CameraZoom::anchor, &quillon_render::camera::CameraZoom::smoothing,
                  &quillon_render::camera::CameraZoom::min, &quillon_render::camera::CameraZoom::max> {};

// `trauma` is the part that changes while the camera shakes; the members before it are the
// settings it works with. Saving both lets a shake continue after a load.
template <>
struct Serde<quillon_render::camera::CameraShake>
    : MemberSerde<quillon_render::camera::CameraShake, &quillon_render::camera::CameraShake::decay,
                  &quillon_render::camera::CameraShake::max_offset, &quillon_render::camera::CameraShake::max_angle,
                  &quillon_render::camera::CameraShake::frequency, &quillon_render::camera::CameraShake::trauma> {};

/// The followed entity as an option: none for the placeholder, else its save id.
struct FollowedEntity {
    static void write(PayloadWriter& w, quillon_ecs::Entity e) {
        // The flag comes first because the reader decides by it whether a reference follows. A
        // placeholder names no entity, so it must not reach write_entity_ref.
        w.write_bool(!e.is_placeholder());
        if (!e.is_placeholder()) write_entity_ref(w, e);
    }
    static void read(PayloadReader& r, quillon_ecs::Entity& e) {
        // Assigns in both cases, so a saved "none" also clears a target that `e` held before the
        // read.
        e = r.read_option_tag() ? read_entity_ref(r) : quillon_ecs::Entity();
    }
};

// Written by hand instead of through a single MemberSerde, because `target` needs the option form
// of FollowedEntity while the members around it use their ordinary one.
template <>
struct Serde<quillon_render::camera::CameraFollow> {
    using Follow = quillon_render::camera::CameraFollow;
    static void write(PayloadWriter& w, const Follow& v) {
        // The four plain members go first, then the target, then last_target. This member list
        // stands a second time in read, and the two have to be changed together.
        MemberSerde<Follow, &Follow::deadzone, &Follow::smoothing, &Follow::offset, &Follow::lookahead>::write(w, v);
        FollowedEntity::write(w, v.target);
        write_value(w, v.last_target);
    }
    // Repeats the three steps of write in the same order. last_target is read even when the option
    // says that nobody is followed, since write puts it there in both cases.
    static void read(PayloadReader& r, Follow& v) {
        MemberSerde<Follow, &Follow::deadzone, &Follow::smoothing, &Follow::offset, &Follow::lookahead>::read(r, v);
        FollowedEntity::read(r, v.target);
        read_value(r, v.last_target);
    }
};

template <>
struct Serde<quillon_render::camera::BoundsRect>
    : MemberSerde<quillon_render::camera::BoundsRect, &quillon_render::camera::BoundsRect::min,
                  &quillon_render::camera::BoundsRect::max> {};

template <>
struct Serde<quillon_render::camera::BoundsTileMap>
    : MemberSerde<quillon_render::camera::BoundsTileMap, &quillon_render::camera::BoundsTileMap::map> {};

template <>
struct Serde<quillon_render::camera::CameraBounds>
    : MemberSerde<quillon_render::camera::CameraBounds, &quillon_render::camera::CameraBounds::region> {};

template <>
struct Serde<quillon_render::camera::CameraBoundsDef>
    : MemberSerde<quillon_render::camera::CameraBoundsDef, &quillon_render::camera::CameraBoundsDef::min,
                  &quillon_render::camera::CameraBoundsDef::max> {};

template <>
struct Serde<quillon_render::mesh3d::math::Transform3d>
    : MemberSerde<quillon_render::mesh3d::math::Transform3d, &quillon_render::mesh3d::math::Transform3d::translation,
                  &quillon_render::mesh3d::math::Transform3d::rotation,
                  &quillon_render::mesh3d::math::Transform3d::scale> {};

template <>
struct Serde<quillon_render::mesh3d::Perspective>
    : MemberSerde<quillon_render::mesh3d::Perspective, &quillon_render::mesh3d::Perspective::fov_y,
                  &quillon_render::mesh3d::Perspective::near, &quillon_render::mesh3d::Perspective::far> {};

template <>
struct Serde<quillon_render::mesh3d::Orthographic>
    : MemberSerde<quillon_render::mesh3d::Orthographic, &quillon_render::mesh3d::Orthographic::half_height,
                  &quillon_render::mesh3d::Orthographic::near, &quillon_render::mesh3d::Orthographic::far> {};

template <>
struct Serde<quillon_render::mesh3d::Camera3d>
    : MemberSerde<quillon_render::mesh3d::Camera3d, &quillon_render::mesh3d::Camera3d::projection,
                  &quillon_render::mesh3d::Camera3d::eye, &quillon_render::mesh3d::Camera3d::target,
                  &quillon_render::mesh3d::Camera3d::up> {};

template <>
struct Serde<quillon_render::mesh3d::defs::Orbit3d>
    : MemberSerde<quillon_render::mesh3d::defs::Orbit3d, &quillon_render::mesh3d::defs::Orbit3d::radius,
                  &quillon_render::mesh3d::defs::Orbit3d::yaw_deg, &quillon_render::mesh3d::defs::Orbit3d::pitch_deg> {
};

template <>
struct Serde<quillon_render::mesh3d::defs::Camera3dDef>
    : MemberSerde<quillon_render::mesh3d::defs::Camera3dDef, &quillon_render::mesh3d::defs::Camera3dDef::projection,
                  &quillon_render::mesh3d::defs::Camera3dDef::target, &quillon_render::mesh3d::defs::Camera3dDef::up,
                  &quillon_render::mesh3d::defs::Camera3dDef::orbit> {};

template <>
struct Serde<quillon_render::mesh3d::Lighting3d>
    : MemberSerde<quillon_render::mesh3d::Lighting3d, &quillon_render::mesh3d::Lighting3d::sun_direction,
                  &quillon_render::mesh3d::Lighting3d::sun_color, &quillon_render::mesh3d::Lighting3d::sun_intensity,
                  &quillon_render::mesh3d::Lighting3d::ambient, &quillon_render::mesh3d::Lighting3d::hemisphere> {};

// The member list is empty, so both folds expand to nothing and the payload has no bytes. The
// record's presence on an entity is the whole information.
template <>
struct Serde<quillon_render::mesh3d::ecs::ActiveCamera3d> : MemberSerde<quillon_render::mesh3d::ecs::ActiveCamera3d> {};

template <>
struct Serde<quillon_render::camera::CameraDef>
    : MemberSerde<quillon_render::camera::CameraDef, &quillon_render::camera::CameraDef::zoom,
                  &quillon_render::camera::CameraDef::follow, &quillon_render::camera::CameraDef::bounds,
                  &quillon_render::camera::CameraDef::shake> {};

}  // namespace quillon_save

// ---- codecs --------------------------------------------------------------------------------

namespace quillon_render::save {
namespace {

using quillon_defs::DefRef;
using quillon_defs::database::DefDatabase;
using quillon_save::LoadContext;
using quillon_save::codecs::DecodeResult;
using quillon_save::codecs::EncodeResult;
using quillon_save::codecs::Entity;
using quillon_save::codecs::SaveRegistry;
using quillon_save::codecs::World;

// Resolves references against the load context's definitions, stopping at the first
// failure, whose text becomes the decode's.
class RefCheck {
public:
    // Takes a pointer that may be null and does not judge it yet; begin() does that when a
    // reference is really asked for. One RefCheck serves one decoded component.
    explicit RefCheck(const LoadContext& context) : defs_(context.definitions<DefDatabase>()) {}

    /// By id alone.
    RefCheck& plain(DefRef& ref, std::string_view path) {
        // `path` names the field in the error text. Once an earlier step has failed, begin()
        // returns false and the reference is left untouched.
        if (begin()) finish(ref.resolve(defs_->index.ids, path));
        return *this;
    }
    /// The target must carry T.
    template <typename T>
    RefCheck& typed(DefRef& ref, std::string_view path) {
        // Goes through the whole definition index rather than only its ids, because the target
        // itself has to be looked at to see whether it carries T.
        if (begin()) finish(quillon_defs::read_def_ref<T>(ref, defs_->index, path));
        return *this;
    }
    /// Any resolution over the definitions' reference context (a component's own steps).
    template <typename F>
    RefCheck& with(F&& resolve) {
        // `resolve` gets the index and must return an outcome that finish() accepts. It is not
        // called at all after an earlier failure or without definitions.
        if (begin()) finish(resolve(defs_->index));
        return *this;
    }
    template <typename F>
    RefCheck& when(bool condition, F&& check) {
        // `check` runs only when the condition holds, so it may rely on it, for instance by
        // dereferencing an optional that the condition tested. It works on this same object, so a
        // failure inside it also stops the steps that follow.
        if (condition) check(*this);
        return *this;
    }

    // Callable only on an expiring object, since it moves the failure text out. Callers therefore
    // write std::move(refs).result() as their last step.
    DecodeResult result() && {
        if (failure_) return quillon::unexpected(std::move(*failure_));
        return {};
    }

private:
    // Gate in front of each resolution. It keeps the first failure from being overwritten and
    // turns absent definitions into an error, but only when something has to be resolved: a tween
    // with a plain easing never gets here and loads without definitions.
    bool begin() {
        if (failure_) return false;
        if (defs_ == nullptr) {
            failure_ = std::string(NO_DEFINITIONS);
            return false;
        }
        return true;
    }
    void finish(const quillon::Expected<void, quillon_defs::RefError>& outcome) {
        // Stores the text and not the error object, as the decode result carries a string. Success
        // leaves failure_ empty, so the next step may go on.
        if (!outcome) failure_ = outcome.error().to_string();
    }

    // Borrowed from the load context, so a RefCheck must not outlive the context it was made from.
    const DefDatabase* defs_;
    std::optional<std::string> failure_;
};

// Registers T with its ordinary typed form plus a check that runs on the decoded value. `check`
// takes the value by mutable reference, because resolving changes the references inside it.
template <typename T, typename Check>
void register_checked(SaveRegistry& registry, std::string_view key, Check check) {
    // The lambda holds a copy of `check`, so it stays valid after this function has returned. Each
    // decode makes its own RefCheck, and a failure in one component cannot leak into the next.
    quillon_save::codecs::register_typed_component<T>(registry, key, 1, {},
                                                      [check](T& value, const LoadContext& context) {
                                                          RefCheck refs(context);
                                                          check(value, refs);
                                                          return std::move(refs).result();
                                                      });
}

using tween::Tween;
using tween::TweenClock;

// A named predicate, so that the single tween, the sequence and the group codecs share one rule
// for what is left out of a save.
bool is_visual(const Tween& tween) { return tween.clock == TweenClock::Visual; }

void check_easing(RefCheck& refs, Tween& tween, std::string_view path) {
    // Only the curve kind holds a reference worth resolving; for the other kinds `curve` was never
    // read from the payload, and trying to resolve it would fail a valid tween.
    refs.when(tween.easing.kind == tween::EasingKind::Curve,
              [&](RefCheck& r) { r.typed<quillon_defs::values::CurveDef>(tween.easing.curve, path); });
}

// Puts the position into the path, so an error points at the tween at fault: the third entry of
// "steps" is reported as "steps[2].easing". After a failure the loop still runs to its end, but
// its remaining steps do nothing.
void check_easings(RefCheck& refs, std::vector<Tween>& tweens, std::string_view name) {
    for (std::size_t i = 0; i < tweens.size(); ++i)
        check_easing(refs, tweens[i], fmt::format("{}[{}].easing", name, i));
}

// A tween codec: nothing for a component that `skip` refuses, the payload otherwise; the
// decode checks the curve easings with `check`.
template <typename T, typename Skip, typename Check>
void register_tween_codec(SaveRegistry& registry, std::string_view key, Skip skip, Check check) {
    // An empty optional means that there is nothing to save, which is different from an encode
    // error. `skip` looks at the value in the world before any bytes are made.
    quillon_save::codecs::ComponentEncode encode = [skip](const World& world, Entity entity) -> EncodeResult {
        const T* value = world.get<T>(entity);
        // The null test has to come first, as `skip` dereferences the component.
        if (value == nullptr || skip(*value)) return std::optional<quillon::Bytes>();
        return quillon_save::codecs::encode_typed_component<T>(world, entity);
    };
    // Decoding knows nothing of `skip`: a payload that is present is always read and its easings
    // are checked. The rule applies only on the way out.
    quillon_save::codecs::ComponentDecode decode = [check](World& world, Entity entity, quillon_save::ByteView payload,
                                                           const LoadContext& context) -> DecodeResult {
        return quillon_save::codecs::decode_typed_component<T>(world, entity, payload, context,
                                                               [check](T& value, const LoadContext& c) {
                                                                   RefCheck refs(c);
                                                                   check(value, refs);
                                                                   return std::move(refs).result();
                                                               });
    };
    quillon_save::codecs::register_component_codec<T>(registry, key, 1, {}, std::move(encode), std::move(decode));
}

}  // namespace

// Ties each component type to a position in RENDER_SAVE_KEYS, using positions 0 to 19 once each.
// Reordering that table without changing the calls here would save components under each other's
// keys.
void register_render_saves(SaveRegistry& registry) {
    using assets::SpriteVisual;
    using mesh3d::ecs::Mesh3dVisual;
    using mesh3d::ecs::ModelVisual;

    // The animation is looked at only if there is one, so the dereference inside the inner lambda
    // is valid. A sprite that fails to resolve hides a second error in the animation, since the
    // check stops at the first.
    register_checked<SpriteVisual>(registry, RENDER_SAVE_KEYS[0], [](SpriteVisual& v, RefCheck& refs) {
        refs.plain(v.sprite, "sprite").when(v.animation.has_value(), [&](RefCheck& r) {
            r.plain(*v.animation, "animation");
        });
    });
    register_checked<sprites::SpriteAnimator>(
        registry, RENDER_SAVE_KEYS[1], [](sprites::SpriteAnimator& v, RefCheck& refs) { refs.plain(v.clip, "clip"); });
    register_checked<shapes::ShapeVisual>(registry, RENDER_SAVE_KEYS[2],
                                          [](shapes::ShapeVisual& v, RefCheck& refs) { refs.plain(v.shape, "shape"); });
    // Uses the typed check, so an id that exists but belongs to a definition without a
    // ParticleEffectDef is refused here instead of being found out when the effect is played.
    register_checked<particles::ParticleEffect>(registry, RENDER_SAVE_KEYS[3],
                                                [](particles::ParticleEffect& v, RefCheck& refs) {
                                                    refs.typed<particles::ParticleEffectDef>(v.effect, "effect");
                                                });
    // A tween on the visual clock is not saved, so an entity holding one comes back from a save
    // without it.
    register_tween_codec<Tween>(
        registry, RENDER_SAVE_KEYS[4], [](const Tween& t) { return is_visual(t); },
        [](Tween& t, RefCheck& refs) { check_easing(refs, t, "easing"); });
    // One visual step is enough to leave out the whole sequence: of three steps with the second on
    // the visual clock, none is written. Dropping just that step would shift the ones `index`
    // counts.
    register_tween_codec<tween::TweenSequence>(
        registry, RENDER_SAVE_KEYS[5],
        [](const tween::TweenSequence& s) { return std::any_of(s.steps.begin(), s.steps.end(), is_visual); },
        [](tween::TweenSequence& s, RefCheck& refs) { check_easings(refs, s.steps, "steps"); });
    // The same rule as for sequences: a group with a visual member is left out entirely, which
    // keeps `members` and `done` from being saved in part.
    register_tween_codec<tween::TweenGroup>(
        registry, RENDER_SAVE_KEYS[6],
        [](const tween::TweenGroup& g) { return std::any_of(g.members.begin(), g.members.end(), is_visual); },
        [](tween::TweenGroup& g, RefCheck& refs) { check_easings(refs, g.members, "members"); });
    // The 3D visuals are resolved by the same steps as their factories.
    register_checked<Mesh3dVisual>(registry, RENDER_SAVE_KEYS[7], [](Mesh3dVisual& v, RefCheck& refs) {
        // resolve_visual_refs changes `v` in place, so the lambda captures it by reference; it is
        // called before with() returns, while `v` is still alive.
        refs.with(
            [&](const quillon_defs::RefContext& context) { return mesh3d::ecs::resolve_visual_refs(v, context); });
    });
    register_checked<ModelVisual>(registry, RENDER_SAVE_KEYS[8], [](ModelVisual& v, RefCheck& refs) {
        refs.with(
            [&](const quillon_defs::RefContext& context) { return mesh3d::ecs::resolve_visual_refs(v, context); });
    });
    // The 2D camera rig: its pose and the state its drivers move (zoom goal, shake trauma,
    // the followed point), so that a loaded camera goes on from where it was.
    using quillon_save::codecs::register_typed_component;
    // From here on the components are registered without a check, so a decode ends once the
    // payload has been read.
    register_typed_component<batch::Camera2d>(registry, RENDER_SAVE_KEYS[9], 1, {});
    register_typed_component<camera::CameraZoom>(registry, RENDER_SAVE_KEYS[10], 1, {});
    register_typed_component<camera::CameraShake>(registry, RENDER_SAVE_KEYS[11], 1, {});
    // The followed entity is stored through an entity reference and not as its raw handle, so it
    // can be matched to the loaded entity.
    register_typed_component<camera::CameraFollow>(registry, RENDER_SAVE_KEYS[12], 1, {});
    register_typed_component<camera::CameraBounds>(registry, RENDER_SAVE_KEYS[13], 1, {});
    register_typed_component<camera::CameraDef>(registry, RENDER_SAVE_KEYS[14], 1, {});
    // The 3D scene: local transforms, cameras and the light; world matrices are propagated
    // again from the local ones.
    register_typed_component<mesh3d::math::Transform3d>(registry, RENDER_SAVE_KEYS[15], 1, {});
    register_typed_component<mesh3d::Camera3d>(registry, RENDER_SAVE_KEYS[16], 1, {});
    register_typed_component<mesh3d::defs::Camera3dDef>(registry, RENDER_SAVE_KEYS[17], 1, {});
    // Saves a record without content; its being there is what marks the entity again after a load.
    register_typed_component<mesh3d::ecs::ActiveCamera3d>(registry, RENDER_SAVE_KEYS[18], 1, {});
    register_typed_component<mesh3d::Lighting3d>(registry, RENDER_SAVE_KEYS[19], 1, {});
    // Has no key and no Serde, because the value follows from other saved components. The text
    // names those sources, and must be kept true if the propagation starts to use others.
    quillon_save::codecs::register_recomputed_component<mesh3d::ecs::GlobalTransform3d>(
        registry, "3D transform propagation from render:transform3d and core:child_of");
}

}  // namespace quillon_render::save
