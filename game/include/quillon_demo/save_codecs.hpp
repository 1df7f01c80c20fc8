#pragma once
// The demo's save codecs: what a save carries of the demo beyond the engine's own state.
// Seven use the save system's compact payload form; the checksum and the audio volumes use
// fixed-width little-endian fields of their own. Every codec is version 1 with no
// migrations.
//
//   "demo:scene"          resource   State<Scene>            the scene value, one varint
//   "game:display_name"   component  DisplayName             the key as a text
//   "game:controlled"     component  Controlled              home x, home y (f32 each)
//   "game:from_def"       component  FromDef                 no bytes
//   "demo:state_scoped"   component  StateScoped<Scene>      the scene value, one varint
//   "game:prototype_link" component  PrototypeLink           the target key as a text
//   "demo:nav_walker"     component  pathfind::NavWalker     target count, per target
//                                                            column and row (i32 each),
//                                                            next (u64), pending (bool)
//   "game:checksum"       resource   DemoState::checksum     u64 little-endian, 8 bytes
//   "audio:volumes"       resource   AudioSystem volumes     f32 master, u32 count, then
//                                                            per bus u32 name length, the
//                                                            name, f32 volume
//   "demo:scene3d" ... "demo:tweens_coin" (SCENE_MARKER_CODECS)
//                         component  the scenes' markers     no bytes
//   "demo:collision_mover" component CollisionMover          velocity x, y (f32 each)
//   "demo:mesh3d"         resource   mesh3d::Demo3d          body, satellite, camera (each an
//                                                            option of a save id), the orbit's
//                                                            target (3 f32), radius, yaw, pitch
//
// The tweens scene's easing squares (`TweensSquare`) are derived entities: never saved,
// and left as they are by a load (they move on the visual clock only).
// Decoders read no more than the payload holds (no reservation from a count in the
// payload) and change nothing when they fail.

#include "quillon_demo/markers.hpp"
#include "quillon_demo/scenes.hpp"

#include <quillon_core/app.hpp>
#include <quillon_save/codecs.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_demo {

/// Marks an entity that the demo spawned from a definition (a marker without data).
struct FromDef {
    static constexpr std::string_view type_path = "quillon_demo::FromDef";
    friend bool operator==(const FromDef&, const FromDef&) = default;
};

namespace save_codecs {

inline constexpr std::string_view SCENE_CODEC = "demo:scene";
inline constexpr std::string_view DISPLAY_NAME_CODEC = "game:display_name";
inline constexpr std::string_view CONTROLLED_CODEC = "game:controlled";
inline constexpr std::string_view FROM_DEF_CODEC = "game:from_def";
inline constexpr std::string_view STATE_SCOPED_CODEC = "demo:state_scoped";
inline constexpr std::string_view PROTOTYPE_LINK_CODEC = "game:prototype_link";
inline constexpr std::string_view NAV_WALKER_CODEC = "demo:nav_walker";
inline constexpr std::string_view CHECKSUM_CODEC = "game:checksum";
inline constexpr std::string_view AUDIO_VOLUMES_CODEC = "audio:volumes";
inline constexpr std::string_view MESH3D_CODEC = "demo:mesh3d";
/// The codecs of the scenes' definition components, in registration order: the markers
/// carry no bytes, the collision mover its velocity.
inline constexpr std::array<std::string_view, 13> SCENE_MARKER_CODECS = {
    "demo:scene3d",    "demo:collision_scene", "demo:collision_mover", "demo:physics_scene", "demo:tiles_scene",
    "demo:path_scene", "demo:particles_scene", "demo:camera_scene",    "demo:camera_player", "demo:sprites_scene",
    "demo:rover",      "demo:tweens_scene",    "demo:tweens_coin",
};

/// The error texts of the fixed-width codecs.
inline constexpr std::string_view CHECKSUM_SIZE_ERROR = "expected 8 bytes";
inline constexpr std::string_view TRUNCATED_VOLUMES_ERROR = "truncated audio volumes";
inline constexpr std::string_view BAD_BUS_NAME_ERROR = "bad bus name";
/// The prototype link hook's error when the load has no definitions.
inline constexpr std::string_view NO_DEFINITIONS_ERROR = "no definitions available";

/// The hook run on a decoded prototype link before it is inserted.
using PrototypeLinkHook = quillon_save::codecs::PostDecode<PrototypeLink>;

/// The options of a component codec registration: its migrations and an optional hook
/// run on the decoded value.
template <typename T>
struct ComponentSaveOptions {
    quillon_save::MigrationList migrations;
    quillon_save::codecs::PostDecode<T> after_load;
};

/// Resolves a decoded link's target in the load's definitions with the field path
/// "target": "no definitions available" without any, else the resolution error ("unknown
/// def '{}'").
quillon_save::codecs::DecodeResult resolve_prototype_link(PrototypeLink& link,
                                                          const quillon_save::LoadContext& context);

/// Each appends its codec to the registry of the engine's save service `Saves` (made
/// first when the world has none; marked changed); a name registered twice stops the
/// program with "save name '{}' registered twice". They return `app` for chaining.
quillon_core::app::App& register_scene_save(quillon_core::app::App& app);
quillon_core::app::App& register_display_name_save(quillon_core::app::App& app);
quillon_core::app::App& register_controlled_save(quillon_core::app::App& app);
quillon_core::app::App& register_from_def_save(quillon_core::app::App& app);
quillon_core::app::App& register_state_scoped_save(quillon_core::app::App& app);
/// The same with the options' migrations and hook (installation passes the hook
/// `resolve_prototype_link`).
quillon_core::app::App& register_prototype_link_save(quillon_core::app::App& app,
                                                     ComponentSaveOptions<PrototypeLink> options);
/// The pathfind scene's walkers: a loaded walker goes on with its route where it was.
quillon_core::app::App& register_nav_walker_save(quillon_core::app::App& app);

/// The two resource codecs, appended to `registry` itself. A loaded "audio:volumes" also
/// moves the audio page's `volume_index` to the step that matches the music bus.
void register_checksum_save(quillon_save::codecs::SaveRegistry& registry, quillon_save::MigrationList migrations);
void register_audio_volumes_save(quillon_save::codecs::SaveRegistry& registry, quillon_save::MigrationList migrations);

/// The codecs of `SCENE_MARKER_CODECS`, version 1, and `TweensSquare` declared derived.
void register_scene_marker_saves(quillon_save::codecs::SaveRegistry& registry);

/// The 3D scene's roles and orbit: a loaded 3D scene shows the camera where it was and picks
/// among the loaded entities. The last pick is not saved.
void register_mesh3d_save(quillon_save::codecs::SaveRegistry& registry);

/// The seven codecs registered through the application, then the two on the registry, then
/// the scenes' (`register_scene_marker_saves`, `register_mesh3d_save`), in the order above, with no migrations and
/// the prototype link resolved on load.
void register_demo_saves(quillon_core::app::App& app);

/// The parsed form of an "audio:volumes" payload.
struct AudioVolumes {
    float master = 1.0f;
    std::vector<std::pair<std::string, float>> buses;
    friend bool operator==(const AudioVolumes&, const AudioVolumes&) = default;
};

/// The payload of `volumes`.
quillon::Bytes encode_audio_volumes(const AudioVolumes& volumes);
/// Parses a whole payload: "truncated audio volumes" when a field lacks bytes, "bad bus
/// name" for a name that is not UTF-8; bytes after the last bus are ignored.
quillon::Expected<AudioVolumes, std::string> parse_audio_volumes(quillon_save::ByteView payload);

}  // namespace save_codecs
}  // namespace quillon_demo
