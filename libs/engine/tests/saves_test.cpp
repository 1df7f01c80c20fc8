// The save service: its creation from the queued codecs, later codecs, its storage and
// schema, and saving and loading the world through named slots.
#include "quillon/saves.hpp"

#include "quillon/content.hpp"
#include "quillon/plugins/engine_plugins.hpp"

#include "loaded_defs.hpp"
#include "quillon_test/temp_tree.hpp"

#include <quillon_collision/world.hpp>
#include <quillon_core/app.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_render/particle_defs.hpp>
#include <quillon_save/container.hpp>
#include <quillon_save/ids.hpp>
#include <quillon_save/slots.hpp>
#include <quillon_script/host.hpp>
#include <quillon_script/scripts.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::saves {
namespace {

using quillon::content::FromDef;
using quillon_core::transform::Transform2d;
using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_save::SaveId;
using quillon_save::codecs::SaveCodecs;
using quillon_save::codecs::SaveRegistry;

// A small component whose codec name the tests choose: "test:first" is one the app's world knows,
// "test:gone" is one it does not.
struct Counter {
    static constexpr std::string_view type_path = "test::Counter";
    std::uint32_t value = 0;
    static constexpr auto save_fields() { return std::tuple{&Counter::value}; }
};

void register_first(SaveRegistry& registry) {
    quillon_save::codecs::register_typed_component<Counter>(registry, "test:first", 1, {});
}
// A resource codec whose two callbacks return default results and touch nothing. Only its name and
// its place among the resource codecs matter to the test.
void register_second(SaveRegistry& registry) {
    quillon_save::codecs::register_resource_codec(
        registry, "test:second", 1, {}, [](const World&) -> quillon_save::codecs::EncodeResult { return {}; },
        [](World&, quillon_save::ByteView, const quillon_save::LoadContext&) -> quillon_save::codecs::DecodeResult {
            return {};
        });
}

// Lists component codecs before resource codecs, so the result follows the registry's two groups
// and not simply the order of registration.
std::vector<std::string> names(const SaveRegistry& registry) {
    std::vector<std::string> out;
    for (const auto& codec : registry.components) out.push_back(codec.name);
    for (const auto& codec : registry.resources) out.push_back(codec.name);
    return out;
}

TEST(Saves, CreationAppliesTheQueuedRegistrations) {
    World world;
    quillon_save::codecs::save_codecs_mut(world).push(register_first);
    quillon_save::codecs::save_codecs_mut(world).push(register_second);
    // The first call creates the service and runs the queued functions on its registry. Later
    // calls return that same object, as the address comparison at the end shows.
    Saves& saves = saves_mut(world);
    EXPECT_EQ(names(saves.registry), (std::vector<std::string>{"test:first", "test:second"}));
    EXPECT_EQ(saves.registry.schema, 1u);
    EXPECT_TRUE(world.resource<SaveCodecs>().pending().empty());
    ASSERT_NE(saves.storage, nullptr);
    EXPECT_FALSE(saves.tracked_save);
    EXPECT_EQ(&saves_mut(world), &saves) << "one service per world";
}

TEST(Saves, LaterRegistrationsWaitForTheNextApply) {
    World world;
    // Creates the service while the queue is empty, so its registry starts without codecs and
    // whatever appears later must come from the apply.
    saves_mut(world);
    quillon_save::codecs::save_codecs_mut(world).push(register_first);
    // Pushing does not reach a service that already exists; the function waits until the pending
    // codecs are applied.
    EXPECT_TRUE(names(world.resource<Saves>().registry).empty());
    // Moves the change tick on and keeps a tick to compare with, so that the check below sees the
    // apply and not the creation of the service a few lines earlier.
    const quillon_ecs::Tick before = world.increment_change_tick();
    apply_pending_codecs(world);
    EXPECT_EQ(names(world.resource<Saves>().registry), (std::vector<std::string>{"test:first"}));
    EXPECT_TRUE(world.resource<SaveCodecs>().pending().empty());
    EXPECT_TRUE(world.resource_ticks<Saves>()->is_changed(before, world.change_tick())) << "marked changed";
}

TEST(Saves, WithoutTheServiceQueuedRegistrationsAreDropped) {
    World world;
    quillon_save::codecs::save_codecs_mut(world).push(register_first);
    // With no service to receive them the functions are discarded, not kept for later, and no
    // service is created. Code that needs its codecs must have the service in place before it
    // applies the queue.
    apply_pending_codecs(world);
    EXPECT_TRUE(world.resource<SaveCodecs>().pending().empty());
    EXPECT_FALSE(world.contains_resource<Saves>());
}

TEST(Saves, SchemaIsSetOnTheService) {
    World world;
    // The world has no service yet, so setting the schema also creates one; the next line could
    // not read it otherwise.
    set_save_schema(world, 3);
    EXPECT_EQ(world.resource<Saves>().registry.schema, 3u);
    // Goes back to 1 first because the game default is also 3. Without this step the check would
    // pass even if configure_saves_defaults did nothing.
    set_save_schema(world, 1);
    configure_saves_defaults(world);
    EXPECT_EQ(world.resource<Saves>().registry.schema, DEFAULT_GAME_SAVE_SCHEMA);
}

// An application with the engine plugins whose save service writes into a temporary
// directory, with two saved entities and a definition-spawned one.
class SaveSlots : public ::testing::Test {
protected:
    // The member initializers have already run, so the app exists with its plugins. Neither entity
    // gets a save id here: the tests rely on the first save to hand them out.
    SaveSlots() {
        Saves::set_storage(world(), storage);
        mover = world().spawn(Transform2d{.translation = {1.0f, 2.0f}}, FromDef{"base:crate"});
        counter = world().spawn(Counter{5});
    }

    World& world() { return app.world(); }
    std::vector<std::string> slots() { return quillon_save::list_slots(*storage).value(); }
    // Returns the raw contents of a slot's file, used for checking reported sizes and as the
    // starting point for damaged copies.
    std::string file(std::string_view slot) { return quillon_test::read_file(dir / (std::string(slot) + ".qsav")); }

    // A one-line description of what a load could change.
    std::string describe() {
        std::string text = fmt::format("{} entities", world().entity_count());
        if (const auto* moved = world().get<Transform2d>(mover)) text += fmt::format("; x {}", moved->translation.x);
        // The id is added only when the mover has one, so a save that hands out ids changes the
        // text even if nothing has moved.
        if (const auto* id = world().get<SaveId>(mover)) text += fmt::format("; id {}", id->value);
        text += fmt::format("; tick {}", world().resource<quillon_core::time::SimulationTime>().tick);
        return text;
    }

    // Declared first because the storage takes its path from it, and destroyed last, after the app
    // that writes there.
    quillon_test::TempDir dir;
    std::shared_ptr<quillon_vfs::DiskUserStorage> storage = std::make_shared<quillon_vfs::DiskUserStorage>(dir.path());
    quillon_core::app::App app = [] {
        auto made = quillon_core::app::App::create({}).value();
        EXPECT_TRUE(made.add_plugins(quillon::plugins::engine_plugins()));
        // Queued after the plugins have built, so it is still pending when a test starts. A save
        // or load has to apply it before Counter can be stored or read.
        quillon_save::codecs::save_codecs_mut(made.world()).push(register_first);
        return made;
    }();
    Entity mover;
    Entity counter;
};

TEST_F(SaveSlots, SaveListLoadAndDelete) {
    for (int frame = 0; frame < 3; ++frame) {
        // Each pass advances exactly one fixed step, so three passes give the tick 3 that is
        // expected in the reply and in the label.
        app.step(app.config().fixed_step);
        app.render_frame();
    }
    auto saved = save_world_to_slot(world(), "quick");
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(*saved, fmt::format("Saved 'quick' at tick 3 ({} bytes)", file("quick").size()));
    EXPECT_EQ(slots(), (std::vector<std::string>{"quick"}));
    EXPECT_NE(world().get<SaveId>(mover), nullptr) << "the definition-spawned entity was given an id";
    EXPECT_NE(world().get<SaveId>(counter), nullptr) << "the codec queued after the plugins was applied";
    ASSERT_TRUE(world().resource<Saves>().tracked_save);
    // Takes a copy, so the comparison after the load is against the value at this moment and not
    // against the live resource.
    const quillon_save::TrackedSave tracked = *world().resource<Saves>().tracked_save;
    const quillon_save::Bytes bytes = quillon_save::read_slot_bytes(*storage, "quick").value();
    const auto header = quillon_save::decode_save_header(quillon_save::ByteView(bytes));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->header.label, "quick: tick 3");

    // Change the world, spawn another definition, then load: the saved state returns and
    // the entity spawned after the save is gone.
    world().get_mut<Transform2d>(mover)->translation.x = 40.0f;
    const Entity later = world().spawn(FromDef{"base:tree"});
    // Moves the clock on to tick 4, so that finding tick 3 after the load proves that the
    // simulation time was restored too.
    app.step(app.config().fixed_step);
    auto loaded = load_world_from_slot(world(), "quick");
    ASSERT_TRUE(loaded) << loaded.error().display();
    // The two are the mover and the counter; the tree was spawned after the save and is not in the
    // file.
    EXPECT_EQ(*loaded, "Loaded 2 entities");
    EXPECT_FALSE(world().contains(later));
    // Collects the values instead of only counting: exactly one 5 rules out a lost component as
    // well as an old counter left beside the loaded one.
    std::vector<std::uint32_t> counters;
    quillon_ecs::QueryState<const Counter>().for_each(world(), [&](const Counter& c) { counters.push_back(c.value); });
    EXPECT_EQ(counters, (std::vector<std::uint32_t>{5}));
    EXPECT_EQ(world().resource<Saves>().tracked_save, tracked) << "a load leaves the tracked save alone";
    // Loading replaces the saved entities by new ones: find the mover again by its key.
    std::vector<float> crates;
    quillon_ecs::QueryState<const FromDef, const Transform2d>().for_each(
        world(), [&](const FromDef& key, const Transform2d& transform) {
            if (key.key == "base:crate") crates.push_back(transform.translation.x);
        });
    // One crate at x 1 means that the value of 40 set after the save was undone and that the old
    // mover did not survive next to its replacement.
    EXPECT_EQ(crates, (std::vector<float>{1.0f}));
    EXPECT_EQ(world().resource<quillon_core::time::SimulationTime>().tick, 3u);

    ASSERT_TRUE(quillon_save::delete_slot(*storage, "quick"));
    EXPECT_TRUE(slots().empty());
    auto missing = load_world_from_slot(world(), "quick");
    ASSERT_FALSE(missing);
    // A slot that is not there is reported as a storage error, which keeps it apart from a file
    // that exists but cannot be read as a save.
    EXPECT_TRUE(missing.error().is<quillon_save::SaveError::Io>()) << missing.error().display();
}

TEST_F(SaveSlots, ASaveWrittenBesideItsSlotIsLabelledAsTheSlot) {
    // The second argument is the slot as it should appear in the reply and label, the third is the
    // name under which the file is written. Here "auto" is the label and auto-new.qsav is the
    // file.
    auto saved = save_world_to_slot_file(world(), "auto", "auto-new");
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(*saved, fmt::format("Saved 'auto' at tick 0 ({} bytes)", file("auto-new").size()));
    EXPECT_EQ(slots(), (std::vector<std::string>{"auto-new"}));
    const quillon_save::Bytes bytes = quillon_save::read_slot_bytes(*storage, "auto-new").value();
    const auto header = quillon_save::decode_save_header(quillon_save::ByteView(bytes));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->header.label, "auto: tick 0");
}

TEST_F(SaveSlots, InvalidNamesAreRefusedBeforeAnythingIsTouched) {
    // Taken before any save, while the mover has no id, so an id handed out by a refused save
    // would change the description.
    const std::string before = describe();
    for (const std::string& name :
         {std::string(), std::string(33, 'a'), std::string("a b"), std::string("a.b"), std::string("../quick")}) {
        const std::string expected = fmt::format("invalid slot name '{}'", name);
        auto saved = save_world_to_slot(world(), name);
        ASSERT_FALSE(saved) << name;
        EXPECT_EQ(saved.error().display(), expected);
        // The slot name "quick" is valid here, so the refusal can only come from the file name: it
        // is checked as strictly as the slot.
        auto beside = save_world_to_slot_file(world(), "quick", name);
        ASSERT_FALSE(beside) << name;
        EXPECT_EQ(beside.error().display(), expected);
        auto loaded = load_world_from_slot(world(), name);
        ASSERT_FALSE(loaded) << name;
        EXPECT_EQ(loaded.error().display(), expected);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing written";
    EXPECT_EQ(describe(), before) << "no ids given";
    // The fixture's codec is still queued after all these refusals, which shows that the name is
    // checked before any other work begins.
    EXPECT_FALSE(world().resource<SaveCodecs>().pending().empty()) << "the queue is applied only for a valid name";
    // 32 letters pass where 33 were refused, which fixes the longest allowed name at 32.
    EXPECT_TRUE(save_world_to_slot(world(), std::string(32, 'a')));
}

TEST_F(SaveSlots, WithoutTheServiceNothingSavesOrLoads) {
    World bare;
    // Gives the bare world its simulation time, so that the missing service is what the two
    // functions report.
    bare.insert_resource(quillon_core::time::SimulationTime{});
    // Saving and loading have the same signature, so one loop can check that both give the same
    // message.
    for (auto operation : {&save_world_to_slot, &load_world_from_slot}) {
        auto result = operation(bare, "quick");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), "no save registry in the world (SavePlugin/SaveAppExt not installed?)");
    }
}

TEST_F(SaveSlots, ADamagedSlotFileIsRefusedAndChangesNothing) {
    ASSERT_TRUE(save_world_to_slot(world(), "quick"));
    const std::string good = file("quick");
    // These changes are made after the save and described afterwards. A load that applied part of
    // the file would bring x back from 40, or remove the new entity, and so alter the description.
    const Entity later = world().spawn(FromDef{"base:tree"});
    world().get_mut<Transform2d>(mover)->translation.x = 40.0f;
    const std::string before = describe();

    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    std::string flipped = good;
    // Flips the lowest bit of the last byte. The header stays intact, so the damage has to be
    // found by the checksum.
    flipped.back() = static_cast<char>(flipped.back() ^ 0x01);
    const std::vector<Case> cases = {
        {"a changed body byte", flipped, "save file checksum mismatch"},
        {"a cut file", good.substr(0, good.size() - 5), "save file is truncated"},
        {"another file", "not a save at all", "not a save file"},
    };
    for (const Case& c : cases) {
        // Overwrites the slot's file directly, so the load meets the damaged bytes under a valid
        // slot name.
        dir.write("quick.qsav", c.bytes);
        auto loaded = load_world_from_slot(world(), "quick");
        ASSERT_FALSE(loaded) << c.what;
        EXPECT_EQ(loaded.error().display(), c.error) << c.what;
        EXPECT_EQ(describe(), before) << c.what;
        EXPECT_TRUE(world().contains(later)) << c.what << ": no entity despawned after a failed load";
        // If a failed load left the world without the service, the next case would report a
        // missing registry instead of its own error.
        EXPECT_TRUE(world().contains_resource<Saves>()) << c.what;
    }
}

TEST_F(SaveSlots, StorageAndSchemaAreTheServicesCurrentOnes) {
    // A save made under the game's schema is refused by a service of the engine's.
    configure_saves_defaults(world());
    ASSERT_TRUE(save_world_to_slot(world(), "quick"));
    // The slot was written under the game's schema 3, and the service now supports only 1. A newer
    // file is refused, not read as if it were old.
    set_save_schema(world(), ENGINE_SAVE_SCHEMA);
    auto refused = load_world_from_slot(world(), "quick");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "save schema 3 is newer than supported 1; update the game");

    // After a storage change only the new storage is used.
    quillon_test::TempDir other;
    Saves::set_storage(world(), std::make_shared<quillon_vfs::DiskUserStorage>(other.path()));
    ASSERT_TRUE(save_world_to_slot(world(), "second"));
    EXPECT_TRUE(std::filesystem::exists(other / "second.qsav"));
    // slots() still lists the fixture's first storage, so "second" being absent shows that the
    // save did not go to both places.
    EXPECT_EQ(slots(), (std::vector<std::string>{"quick"}));
    EXPECT_FALSE(load_world_from_slot(world(), "quick")) << "the old storage's slot is out of reach";
}

TEST_F(SaveSlots, TheLoadSummaryNamesWhatDiffers) {
    // Slot files written with mods, and with the counter under a codec name this world
    // knows or under one it does not.
    SaveRegistry known;
    register_first(known);
    SaveRegistry gone;
    // Writes the same component under a name that this world has no codec for, so the difference
    // lies in the name alone.
    quillon_save::codecs::register_typed_component<Counter>(gone, "test:gone", 1, {});
    struct Case {
        std::vector<quillon_save::ModVersion> mods;
        bool unknown;
        std::string summary;
    };
    // The app has no mods loaded, so each mod recorded in a slot counts as missing. The count is
    // followed by "entities" even when it is 1.
    const std::vector<Case> cases = {
        {{}, false, "Loaded 1 entities"},
        {{{"base", "1.0"}}, false, "Loaded 1 entities; missing mods: base"},
        {{{"base", "1.0"}, {"extra", "2"}},
         true,
         "Loaded 1 entities; missing mods: base, extra; 1 unknown component(s) kept"},
        {{}, true, "Loaded 1 entities; 1 unknown component(s) kept"},
    };
    for (const Case& c : cases) {
        World source;
        source.spawn(Counter{1});
        std::optional<quillon_save::TrackedSave> tracked;
        // Saves through the slot function directly, not through the service, so each case can
        // choose its own registry and mod list. The slot "made" is overwritten each time.
        ASSERT_TRUE(
            quillon_save::save_to_slot(*storage, "made", source, c.unknown ? gone : known, {c.mods, "made"}, tracked));
        auto loaded = load_world_from_slot(world(), "made");
        ASSERT_TRUE(loaded) << loaded.error().display();
        // An unknown component does not stop the load: its entity still counts as loaded and the
        // record is kept.
        EXPECT_EQ(*loaded, c.summary);
    }
}

TEST_F(SaveSlots, TheCollisionWorldHoldsTheLoadedCollidersBeforeTheNextStep) {
    // A paused game runs no step after a load: what is drawn of the colliders must
    // already be the loaded entities at their saved places.
    const Entity ball = world().spawn(Transform2d{.translation = {10.0f, 20.0f}},
                                      quillon_collision::Collider{.shape = quillon_collision::shape::Circle{4.0f}});
    app.step(app.config().fixed_step);
    ASSERT_TRUE(save_world_to_slot(world(), "quick"));
    world().get_mut<Transform2d>(ball)->translation.x = 90.0f;
    // Steps again so that the collision world holds the ball at x 90. An entry left over from
    // before the load can then be told from the loaded one, which belongs at 10.
    app.step(app.config().fixed_step);

    ASSERT_TRUE(load_world_from_slot(world(), "quick"));
    const auto& collision = world().resource<quillon_collision::world::CollisionWorld>();
    // No step runs between the load and these checks, so the load itself must have removed the old
    // collider and added the new one. Doing only one of the two would leave zero or two entries,
    // or the wrong entity.
    ASSERT_EQ(collision.entries.size(), 1u);
    const Entity loaded = collision.entries.keys()[0];
    EXPECT_NE(loaded, ball) << "the entity the load replaced has left the collision world";
    ASSERT_TRUE(world().contains(loaded));
    EXPECT_EQ(world().get<Transform2d>(loaded)->translation.x, 10.0f);
    // The value is the saved x of 10, without the radius of 4, so the first point of the circle is
    // its centre in world coordinates.
    EXPECT_EQ(collision.entries.find(loaded)->shape.points[0].x, 10.0f);
    // The global transform is derived from Transform2d, so it must have been brought up to date by
    // the load as well.
    EXPECT_EQ(world().get<quillon_core::transform::GlobalTransform2d>(loaded)->tx, 10.0f);
}

TEST_F(SaveSlots, RenderComponentsLoadAgainstTheLoadedDefinitions) {
    // Makes two definitions in the mod "demo": a sprite, and an effect that uses it. The effect is
    // what the component below refers to by key.
    quillon::testing::install_defs(
        app,
        {{"spark", {{"SpriteDef", R"((texture: "spark.png"))"}}},
         {"fx",
          {{"ParticleEffectDef", R"((emitters: [(max_particles: 3)], lifetime: (1.0, 1.0), sprite: "demo:spark"))"}}}});
    quillon_render::particles::ParticleEffect effect;
    effect.effect = *quillon_defs::DefRef::parse("demo:fx");
    effect.repeat = true;
    // Gives the effect two particles before the save, so that the empty list after the load shows
    // they are not stored.
    effect.particles.resize(2);
    world().insert(counter, effect);
    ASSERT_TRUE(save_world_to_slot(world(), "fx"));

    // Searches the whole world because a load replaces entities, which makes the old handle
    // useless. Returns a copy, or nothing when no entity has an effect.
    const auto loaded_effect = [&]() -> std::optional<quillon_render::particles::ParticleEffect> {
        std::optional<quillon_render::particles::ParticleEffect> found;
        quillon_ecs::QueryState<const quillon_render::particles::ParticleEffect>().for_each(
            world(), [&](const quillon_render::particles::ParticleEffect& e) { found = e; });
        return found;
    };
    auto loaded = load_world_from_slot(world(), "fx");
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(*loaded, "Loaded 2 entities");
    const auto back = loaded_effect();
    ASSERT_TRUE(back);
    // Compares with the entry in the loaded database, so the reference must have been resolved
    // during the load and not merely read back as a key.
    EXPECT_EQ(back->effect.resolved, world().resource<quillon::content::Defs>().database->find("demo:fx"));
    EXPECT_TRUE(back->repeat);
    EXPECT_TRUE(back->particles.empty());

    // Without loaded definitions the reference cannot be checked: the record is kept unapplied.
    world().remove_resource<quillon::content::Defs>();
    // Loads the same file again. Both entities still arrive, but the effect's record cannot be
    // applied and is counted like an unknown component.
    loaded = load_world_from_slot(world(), "fx");
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(*loaded, "Loaded 2 entities; 1 unknown component(s) kept");
    EXPECT_FALSE(loaded_effect());
}

// Installs two scripts of the mod "demo": one on the hook before saving that counts the
// saves in its state, one on the hook after loading that counts the loads in its own.
void install_save_hook_scripts(quillon_core::app::App& app) {
    // Exists only while this function runs, so the definitions and script sources have to be read
    // before it returns.
    quillon_test::TempDir dir;
    // A script without state gets () and stores 1; after that each run adds one. The stored number
    // is therefore the number of runs since the state was last empty.
    constexpr std::string_view COUNT =
        "fn run(args) { let n = state::get(); state::set(if n == () { 1 } else { n + 1 }); }";
    for (const std::string name : {"before", "after"}) {
        const std::string hook = name == "before" ? "BeforeSave" : "AfterLoad";
        dir.write("demo/scripts/" + name + ".rhai", std::string(COUNT));
        dir.write("demo/defs/" + name + ".ron", "(id: \"demo:" + name +
                                                    "\", components: {\"ScriptDef\": (source: \"scripts/" + name +
                                                    ".rhai\", trigger: Hook(" + hook + "))})");
    }
    const auto source = quillon_vfs::DirSource::create(dir.path()).value();
    const std::vector<quillon_defs::database::ModFolder> folders{{"demo", "demo/defs"}};
    auto defs = quillon_defs::database::build_def_database(
        *source, folders, {}, app.world().resource<quillon::plugins::DefComponents>().registry);
    // A failed ASSERT here ends only this function, not the test that called it. That is why the
    // caller checks for the script host before going on.
    ASSERT_TRUE(defs);
    const std::vector<quillon_script::scripts::ScriptMod> mods{{"demo", "demo", {}, std::nullopt}};
    auto loaded = quillon_script::scripts::load_mod_scripts(*defs, *source, mods, quillon_script::scripts::grant_all(),
                                                            quillon_script::ScriptLimits{});
    ASSERT_TRUE(loaded);
    // Game time is configured only if the app has none yet, and this is done before scripting is
    // installed.
    if (!app.world().contains_resource<quillon_core::game_clock::GameTime>()) {
        ASSERT_TRUE(app.configure_game_time({}));
    }
    quillon_script::host::install_scripting(app, std::move(*loaded));
}

// The count each hook script keeps, or -1 when it has no state.
std::int64_t hook_count(const World& world, std::string_view def_id) {
    // States are kept by definition id, so the two hook scripts count separately. Returning -1
    // keeps a script that has no state apart from any count.
    const auto& states = world.resource<quillon_script::host::ScriptData>().states;
    auto it = states.find(def_id);
    return it == states.end() ? -1 : it->second.as_int();
}

TEST_F(SaveSlots, ScriptsRunTheirHooksAroundSavesAndLoads) {
    // This slot is written before scripting exists and so holds no script state. The last check of
    // the test depends on that.
    ASSERT_TRUE(save_world_to_slot(world(), "plain")) << "without scripting the hooks are skipped";
    install_save_hook_scripts(app);
    ASSERT_TRUE(world().contains_resource<quillon_script::host::ScriptHost>());

    ASSERT_TRUE(save_world_to_slot(world(), "quick"));
    EXPECT_EQ(hook_count(world(), "demo:before"), 1) << "the hook ran before the save";
    // The name is checked before the hook runs, so a refused save does not change any script's
    // state.
    ASSERT_FALSE(save_world_to_slot(world(), "bad name"));
    EXPECT_EQ(hook_count(world(), "demo:before"), 1) << "a refused slot name runs no hook";

    // The load replaces the scripts' state by the saved one, then runs the hook after it.
    world().resource_mut<quillon_script::host::ScriptData>().states.clear();
    ASSERT_TRUE(load_world_from_slot(world(), "quick"));
    // The states were cleared just before the load, so this 1 can only have come from the file.
    // The hook must have run before the script state was written.
    EXPECT_EQ(hook_count(world(), "demo:before"), 1) << "the state written by the hook was saved";
    // The file held no state for this script, because no load had happened before that save. Its
    // hook therefore starts from () and stores 1.
    EXPECT_EQ(hook_count(world(), "demo:after"), 1);
    ASSERT_TRUE(world().contains_resource<quillon_script::host::ScriptHost>()) << "the host is back in the world";

    ASSERT_FALSE(load_world_from_slot(world(), "missing"));
    EXPECT_EQ(hook_count(world(), "demo:after"), 1) << "no hook after a failed load";
    ASSERT_TRUE(load_world_from_slot(world(), "plain"));
    // With no script state in the slot the current states stay as they are, so the count goes from
    // 1 to 2. Had the load reset them, the hook would have stored 1 again.
    EXPECT_EQ(hook_count(world(), "demo:after"), 2) << "a save without script state still runs the hook";
}

}  // namespace
}  // namespace quillon::saves
