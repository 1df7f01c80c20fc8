/*
 * Turns the demo's components and resources into save payloads and back, and registers these
 * codecs under their names. The encoders here give an empty optional when the resource or
 * component is absent. The decoders here read and check their payload first and change the world
 * afterwards, so a malformed payload leaves their target as it was. Payloads carry no field names:
 * each reader must take the fields in the order its writer put them. register_demo_saves sets up
 * the full list for an app whose Saves resource is ready.
 */
#include "quillon_demo/save_codecs.hpp"

#include "quillon_demo/audio_page.hpp"
#include "quillon_demo/controls.hpp"
#include "quillon_demo/def_components.hpp"
#include "quillon_demo/logic.hpp"
#include "quillon_demo/mesh3d_scene.hpp"
#include "quillon_demo/pathfind_scene.hpp"
#include "quillon_demo/tweens_scene.hpp"

#include <quillon/saves.hpp>
#include <quillon_audio/system.hpp>
#include <quillon_audio/system/bus_graph.hpp>
#include <quillon_base/utf8.hpp>
#include <quillon_core/state.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_save/entity_refs.hpp>

#include <bit>
#include <optional>

namespace quillon_demo::save_codecs {
namespace {

using quillon_core::state::NextState;
using quillon_core::state::State;
using quillon_core::state::StateScoped;
using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_save::ByteView;
using quillon_save::LoadContext;
using quillon_save::PayloadReader;
using quillon_save::PayloadWriter;
using quillon_save::codecs::DecodeResult;
using quillon_save::codecs::EncodeResult;
using scenes::Scene;

// Shared by the codecs registered here with a version, so raising it for one changed payload
// raises it for the others too.
constexpr std::uint32_t VERSION = 1;
// The bound for scene numbers in a payload. Scenes are saved as their enum number, so renumbering
// the enum changes what existing saves mean, and a saved scene's number has to stay below this
// size.
constexpr std::uint32_t SCENE_COUNT = static_cast<std::uint32_t>(scenes::USER_ORDER.size());

using quillon_save::codecs::whole_payload_result;
using quillon_save::codecs::written_payload;

// Callers use the result only after whole_payload_result has accepted the reader, because the cast
// itself checks nothing.
Scene read_scene(PayloadReader& reader) { return static_cast<Scene>(reader.read_variant_index(SCENE_COUNT)); }

// A text in 'mod:name' form; any other text is the reader's generic failure.
std::string read_def_key(PayloadReader& reader) {
    std::string key(reader.read_str_view());
    // Only a text that was actually read is tested; a reader that has failed already keeps its
    // first failure.
    if (reader.ok() && !quillon_defs::is_def_id(key)) reader.fail_custom();
    return key;
}

// A component codec whose payload is read by `read` into a T and inserted as it is.
template <typename T, typename Write, typename Read>
void register_component(World& world, std::string_view name, quillon_save::MigrationList migrations, Write write,
                        Read read, quillon_save::codecs::PostDecode<T> after_load = {}) {
    quillon::saves::Saves& saves = quillon::saves::saves_mut(world);
    quillon_save::codecs::register_component_codec<T>(
        saves.registry, name, VERSION, std::move(migrations),
        [write](const World& from, Entity entity) -> EncodeResult {
            const T* value = from.get<T>(entity);
            // An entity without T yields an empty optional, not a payload of default values.
            if (value == nullptr) return std::optional<quillon::Bytes>();
            PayloadWriter writer;
            write(writer, *value);
            return written_payload(writer);
        },
        [read, hook = std::move(after_load)](World& into, Entity entity, ByteView payload,
                                             const LoadContext& context) -> DecodeResult {
            PayloadReader reader(payload);
            // `read` may run through all its fields without testing each one; the reader's state
            // is judged once, right after it.
            T value = read(reader);
            if (auto done = whole_payload_result(reader); !done) return done;
            // The hook gets the decoded value before it is inserted, and may change or refuse it.
            // A refused value never reaches the entity.
            if (hook) {
                if (auto checked = hook(value, context); !checked) return checked;
            }
            into.insert(entity, std::move(value));
            return {};
        });
}

EncodeResult encode_scene(const World& world) {
    const auto* state = world.get_resource<State<Scene>>();
    if (state == nullptr) return std::optional<quillon::Bytes>();
    PayloadWriter writer;
    // Written as the enum's number, which read_scene takes back as a variant index.
    writer.write_varint(static_cast<std::uint32_t>(state->value));
    return written_payload(writer);
}

// A loaded scene goes through the scene machine when the world runs one, so that the
// scene's entry builds the state its systems need; a scene equal to the current one needs
// no transition (one would despawn the entities just loaded) and drops any other pending
// request. A world without the machine takes the value as its state.
DecodeResult decode_scene(World& world, ByteView payload, const LoadContext&) {
    PayloadReader reader(payload);
    const Scene scene = read_scene(reader);
    // Checked before any scene resource is touched, so a bad payload neither queues a transition
    // nor cancels one.
    if (auto done = whole_payload_result(reader); !done) return done;
    if (world.contains_resource<NextState<Scene>>()) {
        const auto* current = world.get_resource<State<Scene>>();
        if (current != nullptr && current->value == scene) {
            world.resource_mut<NextState<Scene>>().value.reset();
        } else {
            // This only queues the change. load_slot_report in the saves code finds the waiting
            // request and remembers the slot, and finish_pending_load loads it again once the
            // transition has run. That second load finds the current scene equal to the saved one
            // and takes the branch above.
            world.resource_mut<NextState<Scene>>().set(scene);
        }
    } else if (world.contains_resource<State<Scene>>()) {
        world.resource_mut<State<Scene>>().value = scene;
    } else {
        world.insert_resource(State<Scene>{scene});
    }
    return {};
}

EncodeResult encode_checksum(const World& world) {
    const auto* state = world.get_resource<DemoState>();
    if (state == nullptr) return std::optional<quillon::Bytes>();
    PayloadWriter writer;
    // Fixed width, eight bytes whatever the value, which decode_checksum relies on for its size
    // test.
    writer.write_u64_le(state->checksum);
    return written_payload(writer);
}

DecodeResult decode_checksum(World& world, ByteView payload, const LoadContext&) {
    // Testing for exactly eight bytes up front means the read below cannot run short, so the
    // reader needs no check afterwards. A longer payload is refused too.
    if (payload.size() != 8) return quillon::unexpected(std::string(CHECKSUM_SIZE_ERROR));
    PayloadReader reader(payload);
    const std::uint64_t checksum = reader.read_u64_le();
    // Expects DemoState to be in the world already; unlike decode_mesh3d, this decoder does not
    // create its resource.
    world.resource_mut<DemoState>().checksum = checksum;
    return {};
}

EncodeResult encode_volumes(const World& world) {
    const auto* audio = world.get_resource<quillon_audio::system::AudioSystem>();
    if (audio == nullptr) return std::optional<quillon::Bytes>();
    AudioVolumes volumes{.master = audio->master_volume, .buses = {}};
    volumes.buses.reserve(audio->library.buses.size());
    // The library's bus list decides which buses are saved and in what order; the tracks only
    // supply volumes.
    for (const auto& bus : audio->library.buses) {
        const auto track = audio->bus_tracks.find(bus.name);
        // A bus that has no track yet is saved at full volume, 1.0.
        volumes.buses.emplace_back(bus.name, track != audio->bus_tracks.end() ? track->second.user_volume : 1.0f);
    }
    return std::optional<quillon::Bytes>(encode_audio_volumes(volumes));
}

DecodeResult decode_volumes(World& world, ByteView payload, const LoadContext&) {
    // The payload is parsed to its last entry before a volume is set, so an error in a late entry
    // does not leave the earlier buses changed.
    auto volumes = parse_audio_volumes(payload);
    if (!volumes) return quillon::unexpected(std::move(volumes).error());
    auto* audio = world.get_resource_mut<quillon_audio::system::AudioSystem>();
    // A world without audio still has the payload checked, then ignores the volumes and reports
    // success.
    if (audio == nullptr) return {};
    quillon_audio::system::set_master_volume(*audio, volumes->master, 0.0f);
    // A bus this build does not know is skipped; the others are still set.
    for (const auto& [name, volume] : volumes->buses)
        (void)quillon_audio::system::set_bus_volume(*audio, name, volume, 0.0f);
    // The audio page's volume step follows the loaded music bus when it matches a step.
    const auto music = audio->bus_tracks.find(audio::MUSIC_BUS);
    if (music == audio->bus_tracks.end()) return {};
    if (auto* controls = world.get_resource_mut<audio::AudioControls>()) {
        // The volume is read back from the bus after the calls above, so the step also fits when
        // the payload had no music entry. A volume that matches no step leaves the index alone.
        if (auto index = audio::volume_index_of(music->second.user_volume)) controls->volume_index = *index;
    }
    return {};
}

// Writes a presence flag, then the reference only if there is one. read_entity_option reads that
// flag back as an option tag.
void write_entity_option(PayloadWriter& writer, const std::optional<Entity>& entity) {
    writer.write_bool(entity.has_value());
    if (entity) quillon_save::write_entity_ref(writer, *entity);
}

std::optional<Entity> read_entity_option(PayloadReader& reader) {
    if (!reader.read_option_tag()) return std::nullopt;
    const Entity entity = quillon_save::read_entity_ref(reader);
    // An empty result can mean an absent entity or a failed read. The caller tells them apart
    // through whole_payload_result, so it must not act on the value before that check.
    return reader.ok() ? std::optional<Entity>(entity) : std::nullopt;
}

// Stores the three entity roles first, then the orbit. The last pick is not part of the payload.
EncodeResult encode_mesh3d(const World& world) {
    const auto* demo = world.get_resource<mesh3d::Demo3d>();
    if (demo == nullptr) return std::optional<quillon::Bytes>();
    PayloadWriter writer;
    write_entity_option(writer, demo->body);
    write_entity_option(writer, demo->satellite);
    write_entity_option(writer, demo->camera);
    // Three target floats, then radius, yaw and pitch: six floats of four bytes, 24 bytes after
    // the roles.
    for (const float v : demo->orbit.target) writer.write_f32(v);
    writer.write_f32(demo->orbit.radius);
    writer.write_f32(demo->orbit.yaw);
    writer.write_f32(demo->orbit.pitch);
    return written_payload(writer);
}

// The loaded roles and orbit replace the running scene's; the last pick is forgotten (its
// entity is gone). Without the 3D scene running, a scene state is made for them.
DecodeResult decode_mesh3d(World& world, ByteView payload, const LoadContext&) {
    PayloadReader reader(payload);
    // Each field is read in a statement of its own, which fixes the order to that of
    // encode_mesh3d. Swapping two would assign a role or an angle to the wrong field without any
    // error.
    const auto body = read_entity_option(reader);
    const auto satellite = read_entity_option(reader);
    const auto camera = read_entity_option(reader);
    std::array<float, 3> target{};
    for (float& v : target) v = reader.read_f32();
    const float radius = reader.read_f32();
    const float yaw = reader.read_f32();
    const float pitch = reader.read_f32();
    // Up to here only locals were filled, so a refused payload leaves the running scene's roles,
    // orbit and pick untouched.
    if (auto done = whole_payload_result(reader); !done) return done;
    if (!world.contains_resource<mesh3d::Demo3d>()) world.insert_resource(mesh3d::Demo3d{});
    // Looked up after the insertion above, so the reference is valid whether the resource was
    // there or has just been made.
    auto& demo = world.resource_mut<mesh3d::Demo3d>();
    demo.body = body;
    demo.satellite = satellite;
    demo.camera = camera;
    demo.picked.reset();
    demo.orbit.target = target;
    demo.orbit.radius = radius;
    demo.orbit.yaw = yaw;
    demo.orbit.pitch = pitch;
    return {};
}

}  // namespace

void register_mesh3d_save(quillon_save::codecs::SaveRegistry& registry) {
    quillon_save::codecs::register_resource_codec(registry, MESH3D_CODEC, VERSION, {}, &encode_mesh3d, &decode_mesh3d);
}

// The after_load hook that register_demo_saves gives the prototype link codec. The payload holds
// only the id text, so the link is resolved against the definitions of the load context before the
// component is inserted. Missing definitions or an id that does not resolve fail the decoding.
DecodeResult resolve_prototype_link(PrototypeLink& link, const LoadContext& context) {
    const auto* defs = context.definitions<quillon_defs::database::DefDatabase>();
    if (defs == nullptr) return quillon::unexpected(std::string(NO_DEFINITIONS_ERROR));
    if (auto resolved = link.target.resolve(defs->index.ids, "target"); !resolved)
        return quillon::unexpected(resolved.error().to_string());
    return {};
}

quillon_core::app::App& register_scene_save(quillon_core::app::App& app) {
    quillon::saves::Saves& saves = quillon::saves::saves_mut(app.world());
    quillon_save::codecs::register_resource_codec(saves.registry, SCENE_CODEC, VERSION, {}, &encode_scene,
                                                  &decode_scene);
    return app;
}

quillon_core::app::App& register_display_name_save(quillon_core::app::App& app) {
    // Only the key is stored, not the text shown for it, and a key that is not in 'mod:name' form
    // fails the load.
    register_component<DisplayName>(
        app.world(), DISPLAY_NAME_CODEC, {},
        [](PayloadWriter& writer, const DisplayName& name) { writer.write_str(name.key); },
        [](PayloadReader& reader) { return DisplayName{read_def_key(reader)}; });
    return app;
}

quillon_core::app::App& register_controlled_save(quillon_core::app::App& app) {
    // Only the two `home` coordinates are stored; whatever else the component holds starts from
    // its default after a load.
    register_component<controls::Controlled>(
        app.world(), CONTROLLED_CODEC, {},
        [](PayloadWriter& writer, const controls::Controlled& controlled) {
            writer.write_f32(controlled.home[0]);
            writer.write_f32(controlled.home[1]);
        },
        [](PayloadReader& reader) {
            controls::Controlled controlled;
            controlled.home[0] = reader.read_f32();
            controlled.home[1] = reader.read_f32();
            return controlled;
        });
    return app;
}

quillon_core::app::App& register_from_def_save(quillon_core::app::App& app) {
    // The component's presence is all there is to save, so the writer adds no bytes and the reader
    // returns a default value.
    register_component<FromDef>(
        app.world(), FROM_DEF_CODEC, {}, [](PayloadWriter&, const FromDef&) {},
        [](PayloadReader&) { return FromDef{}; });
    return app;
}

quillon_core::app::App& register_state_scoped_save(quillon_core::app::App& app) {
    // Uses the same scene number as encode_scene, so both depend on the enum's numbering and on
    // SCENE_COUNT.
    register_component<StateScoped<Scene>>(
        app.world(), STATE_SCOPED_CODEC, {},
        [](PayloadWriter& writer, const StateScoped<Scene>& scoped) {
            writer.write_varint(static_cast<std::uint32_t>(scoped.value));
        },
        [](PayloadReader& reader) { return StateScoped<Scene>{read_scene(reader)}; });
    return app;
}

// The caller supplies the migrations and the hook. Without an after_load hook a loaded link has
// only its id text filled in by this codec, and nothing here resolves it.
quillon_core::app::App& register_prototype_link_save(quillon_core::app::App& app,
                                                     ComponentSaveOptions<PrototypeLink> options) {
    register_component<PrototypeLink>(
        app.world(), PROTOTYPE_LINK_CODEC, std::move(options.migrations),
        [](PayloadWriter& writer, const PrototypeLink& link) { writer.write_str(link.target.id); },
        [](PayloadReader& reader) {
            PrototypeLink link;
            link.target.id = read_def_key(reader);
            return link;
        },
        std::move(options.after_load));
    return app;
}

quillon_core::app::App& register_nav_walker_save(quillon_core::app::App& app) {
    register_component<pathfind::NavWalker>(
        app.world(), NAV_WALKER_CODEC, {},
        [](PayloadWriter& writer, const pathfind::NavWalker& walker) {
            // The count comes first, because the reader has no other way to tell where the targets
            // end and `next` begins.
            writer.write_len(walker.targets.size());
            for (const auto& [column, row] : walker.targets) {
                // Zigzag coding keeps small negative cells short: 0, -1, 1 and -2 become 0, 1, 2
                // and 3. The reader's read_i32 calls must match it.
                writer.write_zigzag(column, 32);
                writer.write_zigzag(row, 32);
            }
            writer.write_varint(walker.next);
            writer.write_bool(walker.pending);
        },
        [](PayloadReader& reader) {
            pathfind::NavWalker walker;
            // Read target by target: the count alone reserves nothing.
            const std::uint64_t count = reader.read_len();
            // The reader's state is part of the condition, so a huge count over a short payload
            // stops at the first failed read instead of running to the count.
            for (std::uint64_t i = 0; i < count && reader.ok(); ++i) {
                const std::int32_t column = reader.read_i32();
                const std::int32_t row = reader.read_i32();
                // A pair whose row could not be read is not added.
                if (reader.ok()) walker.targets.push_back({column, row});
            }
            walker.next = static_cast<std::size_t>(reader.read_u64());
            walker.pending = reader.read_bool();
            return walker;
        });
    return app;
}

// Takes the registry and the migrations from the caller, so the codec can be registered without an
// app; register_demo_saves passes an empty list.
void register_checksum_save(quillon_save::codecs::SaveRegistry& registry, quillon_save::MigrationList migrations) {
    quillon_save::codecs::register_resource_codec(registry, CHECKSUM_CODEC, VERSION, std::move(migrations),
                                                  &encode_checksum, &decode_checksum);
}

void register_audio_volumes_save(quillon_save::codecs::SaveRegistry& registry, quillon_save::MigrationList migrations) {
    quillon_save::codecs::register_resource_codec(registry, AUDIO_VOLUMES_CODEC, VERSION, std::move(migrations),
                                                  &encode_volumes, &decode_volumes);
}

// Ties each marker type to a saved name by its position in SCENE_MARKER_CODECS. The table and
// these lines have to change together: if two names swap places, an existing save puts one marker
// where the other belongs. A new marker needs a new name in the table and a line here.
void register_scene_marker_saves(quillon_save::codecs::SaveRegistry& registry) {
    using quillon_save::codecs::register_typed_component;
    register_typed_component<mesh3d::Scene3d>(registry, SCENE_MARKER_CODECS[0], VERSION, {});
    register_typed_component<collision::CollisionScene>(registry, SCENE_MARKER_CODECS[1], VERSION, {});
    register_typed_component<collision::CollisionMover>(registry, SCENE_MARKER_CODECS[2], VERSION, {});
    register_typed_component<physics::PhysicsScene>(registry, SCENE_MARKER_CODECS[3], VERSION, {});
    register_typed_component<tilemap::TilesScene>(registry, SCENE_MARKER_CODECS[4], VERSION, {});
    register_typed_component<pathfind::PathScene>(registry, SCENE_MARKER_CODECS[5], VERSION, {});
    register_typed_component<particles::ParticlesScene>(registry, SCENE_MARKER_CODECS[6], VERSION, {});
    register_typed_component<camera::CameraScene>(registry, SCENE_MARKER_CODECS[7], VERSION, {});
    register_typed_component<camera::CameraPlayer>(registry, SCENE_MARKER_CODECS[8], VERSION, {});
    register_typed_component<sprites::SpritesScene>(registry, SCENE_MARKER_CODECS[9], VERSION, {});
    register_typed_component<sprites::Rover>(registry, SCENE_MARKER_CODECS[10], VERSION, {});
    register_typed_component<tweens::TweensScene>(registry, SCENE_MARKER_CODECS[11], VERSION, {});
    register_typed_component<tweens::TweensCoin>(registry, SCENE_MARKER_CODECS[12], VERSION, {});
    // The easing squares are made by the scene's code and move on the visual clock only:
    // a load leaves them as they are.
    quillon_save::codecs::register_derived_entities<tweens::TweensSquare>(registry);
}

// install_saves calls this after it has configured the Saves defaults and set the storage. The
// first group of calls finds the registry through the app's world, the second is handed the
// registry directly.
void register_demo_saves(quillon_core::app::App& app) {
    register_scene_save(app);
    register_display_name_save(app);
    register_controlled_save(app);
    register_from_def_save(app);
    register_state_scoped_save(app);
    // The hook makes a loaded link resolve before its entity receives it.
    register_prototype_link_save(app, {.migrations = {}, .after_load = &resolve_prototype_link});
    register_nav_walker_save(app);
    quillon::saves::Saves& saves = quillon::saves::saves_mut(app.world());
    register_checksum_save(saves.registry, {});
    register_audio_volumes_save(saves.registry, {});
    register_scene_marker_saves(saves.registry);
    register_mesh3d_save(saves.registry);
}

// Lays out the master volume, the bus count, then for each bus its name length, name bytes and
// volume, with numbers as four little-endian bytes. A single bus called "music" takes 4 + 4 + 4 +
// 5 + 4 = 21 bytes. parse_audio_volumes reads exactly this layout, so the two change together.
quillon::Bytes encode_audio_volumes(const AudioVolumes& volumes) {
    PayloadWriter writer;
    writer.write_f32(volumes.master);
    writer.write_u32_le(static_cast<std::uint32_t>(volumes.buses.size()));
    for (const auto& [name, volume] : volumes.buses) {
        // The length counts bytes, not characters, and is written by hand because write_raw adds
        // none.
        writer.write_u32_le(static_cast<std::uint32_t>(name.size()));
        writer.write_raw(ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
        writer.write_f32(volume);
    }
    return writer.take();
}

// Reads the layout of encode_audio_volumes and returns either the complete volumes or an error
// text, never a partial result.
quillon::Expected<AudioVolumes, std::string> parse_audio_volumes(ByteView payload) {
    std::size_t at = 0;
    const auto take = [&](std::size_t count) -> std::optional<ByteView> {
        // `at` never passes the payload's size, so the subtraction cannot wrap. With 10 bytes
        // left, a claimed name length of 4294967295 is simply larger than 10 and is refused before
        // subspan is called.
        if (payload.size() - at < count) return std::nullopt;
        const ByteView bytes = payload.subspan(at, count);
        at += count;
        return bytes;
    };
    const auto u32 = [&]() -> std::optional<std::uint32_t> {
        const auto bytes = take(4);
        if (!bytes) return std::nullopt;
        // Built byte by byte, so the host's byte order does not matter: 00 00 80 3F gives
        // 0x3F800000, which bit_cast below turns into 1.0.
        return static_cast<std::uint32_t>((*bytes)[0]) | static_cast<std::uint32_t>((*bytes)[1]) << 8 |
               static_cast<std::uint32_t>((*bytes)[2]) << 16 | static_cast<std::uint32_t>((*bytes)[3]) << 24;
    };
    const auto truncated = [] { return quillon::unexpected(std::string(TRUNCATED_VOLUMES_ERROR)); };

    AudioVolumes volumes;
    const auto master = u32();
    const auto count = u32();
    if (!master || !count) return truncated();
    volumes.master = std::bit_cast<float>(*master);
    // Entries are read as they arrive: the count reserves nothing, and a count beyond
    // what the payload holds runs out of bytes.
    for (std::uint32_t k = 0; k < *count; ++k) {
        const auto length = u32();
        if (!length) return truncated();
        const auto name = take(*length);
        if (!name) return truncated();
        // Copied out of the payload, because the returned volumes have to outlive the view. A
        // length of zero gives an empty name.
        std::string text(reinterpret_cast<const char*>(name->data()), name->size());
        // Checked here because the name was written as raw bytes, which say nothing about their
        // encoding.
        if (!quillon::is_valid_utf8(text)) return quillon::unexpected(std::string(BAD_BUS_NAME_ERROR));
        const auto volume = u32();
        if (!volume) return truncated();
        volumes.buses.emplace_back(std::move(text), std::bit_cast<float>(*volume));
    }
    return volumes;
}

}  // namespace quillon_demo::save_codecs
