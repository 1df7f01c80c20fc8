#pragma once
// A small game for the script tests: mods with definition files and script sources held
// in memory, loaded with the real loader and installed into an application with a game
// clock and a seeded simulation generator; bridges for two test components.

#include "quillon_script/defs.hpp"
#include "quillon_script/events.hpp"
#include "quillon_script/host.hpp"
#include "quillon_script/scripts.hpp"
#include "quillon_script/status.hpp"
#include "quillon_script/world_api.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/rng.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_rhai/value.hpp>
#include "quillon_test/log_capture.hpp"
#include "quillon_test/memory_source.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_script::testing {

/// One captured log record taken apart ("LEVEL target message").
struct LogEntry {
    std::string level;
    std::string target;
    std::string message;
};

/// The records of `log` taken apart.
inline std::vector<LogEntry> log_entries(const quillon_test::LogCapture& log) {
    std::vector<LogEntry> entries;
    for (const std::string& line : log.lines) {
        const std::size_t level_end = line.find(' ');
        const std::size_t target_end = line.find(' ', level_end + 1);
        entries.push_back(LogEntry{line.substr(0, level_end), line.substr(level_end + 1, target_end - level_end - 1),
                                   line.substr(target_end + 1)});
    }
    return entries;
}

/// The messages of the records of `target`, in order.
inline std::vector<std::string> log_messages(const quillon_test::LogCapture& log, std::string_view target) {
    std::vector<std::string> messages;
    for (LogEntry& entry : log_entries(log)) {
        if (entry.target == target) messages.push_back(std::move(entry.message));
    }
    return messages;
}

/// Every permission name, for mods that request everything.
inline std::vector<std::string> all_permissions() {
    return {"world.read",         "world.write", "events.emit", "events.listen",
            "state.foreign_read", "ui",          "audio",       "localization"};
}

/// Mods, definitions and sources; `load` runs the loader over them.
class ScriptGame {
public:
    /// Adds a mod (in load order) whose folder is its id; it declares script API 1 unless
    /// told otherwise.
    ScriptGame& mod(std::string id, std::vector<std::string> requested = all_permissions(),
                    std::optional<std::string> script_api = std::string("1")) {
        mods_.push_back(scripts::ScriptMod{id, id, std::move(requested), std::move(script_api)});
        return *this;
    }
    /// A mod whose definitions are in the database but which is not enabled for scripts.
    ScriptGame& disabled_mod(std::string id) {
        disabled_.push_back(std::move(id));
        return *this;
    }
    /// A definition `id` ("mod:name") with a "ScriptDef" of `fields` (besides `source`) and
    /// the source text at "scripts/{name}.rhai".
    ScriptGame& script(std::string_view id, std::string_view fields, std::string_view source) {
        const auto [mod, name] = split(id);
        const std::string path = "scripts/" + name + ".rhai";
        files_.add_text(mod + "/" + path, std::string(source));
        return def(id, "\"ScriptDef\": (source: \"" + path + "\", " + std::string(fields) + ")");
    }
    /// A definition `id` with an "EventDef" whose payload map is `payload`.
    ScriptGame& event(std::string_view id, std::string_view payload = "{}") {
        return def(id, "\"EventDef\": (payload: " + std::string(payload) + ")");
    }
    /// A definition `id` with the components map entries `components`.
    ScriptGame& def(std::string_view id, std::string_view components) {
        const auto [mod, name] = split(id);
        files_.add_text(mod + "/defs/" + name + ".ron",
                        "(id: \"" + std::string(id) + "\", components: {" + std::string(components) + "})");
        return *this;
    }
    /// Any file below the mods directory.
    ScriptGame& file(std::string path, std::string text) {
        files_.add_text(std::move(path), std::move(text));
        return *this;
    }

    quillon::Expected<scripts::LoadedScripts, std::vector<ScriptError>> load(
        const ScriptLimits& limits = {}, const scripts::GrantPolicy& grant = scripts::grant_all()) const {
        quillon_defs::registry::ComponentRegistry registry;
        EXPECT_TRUE(quillon_defs::registry::register_def_type<defs::ScriptDef>(registry, "ScriptDef"));
        EXPECT_TRUE(quillon_defs::registry::register_def_type<events::EventDef>(registry, "EventDef"));
        std::vector<quillon_defs::database::ModFolder> folders;
        for (const scripts::ScriptMod& mod : mods_) folders.push_back({mod.id, mod.root + "/defs"});
        for (const std::string& id : disabled_) folders.push_back({id, id + "/defs"});
        std::vector<quillon_defs::database::ModFolder> present;
        for (const auto& folder : folders) {
            if (!files_.list(folder.folder)->empty()) present.push_back(folder);
        }
        auto db = quillon_defs::database::build_def_database(files_, present, {}, std::move(registry));
        if (!db) {
            std::string text;
            for (const auto& d : db.error()) text += d.to_string() + "\n";
            ADD_FAILURE() << "definitions do not build:\n" << text;
            return quillon::unexpected(std::vector<ScriptError>{});
        }
        return scripts::load_mod_scripts(*db, files_, mods_, grant, limits);
    }

    /// The texts of the load's errors (empty when it succeeded).
    std::vector<std::string> load_errors(const ScriptLimits& limits = {}) const {
        auto loaded = load(limits);
        std::vector<std::string> texts;
        if (!loaded) {
            for (const ScriptError& error : loaded.error()) texts.push_back(error.to_string());
        }
        return texts;
    }

    /// The loaded set; a failed load fails the test.
    scripts::LoadedScripts load_ok(const ScriptLimits& limits = {}) const {
        auto loaded = load(limits);
        if (!loaded) {
            std::string text;
            for (const ScriptError& error : loaded.error()) text += error.to_string() + "\n";
            ADD_FAILURE() << "scripts do not load:\n" << text;
            return {};
        }
        return std::move(*loaded);
    }

private:
    static std::pair<std::string, std::string> split(std::string_view id) {
        const std::size_t colon = id.find(':');
        return {std::string(id.substr(0, colon)), std::string(id.substr(colon + 1))};
    }

    std::vector<scripts::ScriptMod> mods_;
    std::vector<std::string> disabled_;
    quillon_test::MemorySource files_;
};

// ---- components and bridges -------------------------------------------------------------------

/// A test component with two numeric fields.
struct Position {
    static constexpr std::string_view type_path = "quillon_script::testing::Position";
    float x = 0;
    float y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

/// A test component that scripts may only read.
struct Label {
    static constexpr std::string_view type_path = "quillon_script::testing::Label";
    std::string text;
};

inline quillon::Expected<float, std::string> number_field(const quillon_rhai::Map& map, std::string_view name) {
    const quillon_rhai::Value* value = map.find(name);
    if (value == nullptr) return quillon::unexpected("missing field '" + std::string(name) + "'");
    if (value->is_float()) return static_cast<float>(value->as_float());
    if (value->is_int()) return static_cast<float>(value->as_int());
    return quillon::unexpected("'" + std::string(name) + "' must be a number");
}

/// "Position" (writable, columns x and y) and "Label" (read-only, no columns).
inline std::shared_ptr<const world_api::ScriptBridges> test_bridges() {
    using quillon_rhai::Map;
    using quillon_rhai::Value;
    auto bridges = std::make_shared<world_api::ScriptBridges>();
    world_api::Conversions<Position> position;
    position.to_value = [](const Position& p) -> quillon::Expected<Value, std::string> {
        Map map;
        map.set("x", Value(static_cast<double>(p.x)));
        map.set("y", Value(static_cast<double>(p.y)));
        return Value(std::move(map));
    };
    position.from_value = [](const Value& value) -> quillon::Expected<Position, std::string> {
        if (!value.is_map()) return quillon::unexpected(std::string("expected a map"));
        auto x = number_field(value.as_map(), "x");
        if (!x) return quillon::unexpected(x.error());
        auto y = number_field(value.as_map(), "y");
        if (!y) return quillon::unexpected(y.error());
        return Position{*x, *y};
    };
    world_api::ComponentBridge bridge = world_api::make_component_bridge<Position>(std::move(position), true);
    bridge.columns.emplace("x", world_api::numeric_column(&Position::x, true));
    bridge.columns.emplace("y", world_api::numeric_column(&Position::y, true));
    bridges->bridges.emplace("Position", std::move(bridge));

    world_api::Conversions<Label> label;
    label.to_value = [](const Label& l) -> quillon::Expected<Value, std::string> {
        if (l.text.empty()) return quillon::unexpected(std::string("empty label"));
        Map map;
        map.set("text", Value(std::string_view(l.text)));
        return Value(std::move(map));
    };
    label.from_value = [](const Value& value) -> quillon::Expected<Label, std::string> {
        if (!value.is_map() || !value.as_map().contains("text")) return quillon::unexpected(std::string("no text"));
        return Label{std::string(value.as_map().find("text")->as_string())};
    };
    bridges->bridges.emplace("Label", world_api::make_component_bridge<Label>(std::move(label), false));
    return bridges;
}

// ---- the installed game --------------------------------------------------------------------------

/// An application with a game clock, the generator of seed 42 and the loaded scripts
/// installed (with the test bridges).
class Installed {
public:
    explicit Installed(scripts::LoadedScripts loaded,
                       std::shared_ptr<const world_api::ScriptBridges> bridges = test_bridges())
        : app_(quillon_core::app::App::create(quillon_core::time::SimulationConfig{}).value()) {
        EXPECT_TRUE(app_.configure_game_time({}));
        world().insert_resource(quillon_core::rng::SimulationRng::seed_from_u64(42));
        loaded.bridges = std::move(bridges);
        host::install_scripting(app_, std::move(loaded));
    }

    quillon_core::app::App& app() { return app_; }
    quillon_ecs::World& world() { return app_.world(); }

    /// Sets the game time that the next runs see.
    void set_time(std::uint64_t tick, std::uint64_t seconds, std::uint32_t last_step = 0) {
        world().resource_mut<quillon_core::game_clock::GameTime>() = {seconds, tick, last_step};
    }
    /// Runs the hook `SceneLoaded` (the trigger most tests give their scripts).
    void scene_loaded() { host::run_hook(world(), defs::HookTrigger::SceneLoaded); }

    /// The status of `id`, or null before its first call ended.
    const status::ScriptStatusEntry* status(std::string_view id) {
        const auto& scripts = world().resource<status::ScriptStatus>().scripts;
        auto it = scripts.find(id);
        return it == scripts.end() ? nullptr : &it->second;
    }
    /// The last error of `id`, or "" when it has none.
    std::string last_error(std::string_view id) {
        const status::ScriptStatusEntry* entry = status(id);
        return entry != nullptr && entry->last_error ? *entry->last_error : std::string();
    }
    /// The saved state of `id`, or nothing.
    std::optional<quillon_rhai::Value> state(std::string_view id) {
        const auto& states = world().resource<host::ScriptData>().states;
        auto it = states.find(id);
        if (it == states.end()) return std::nullopt;
        return it->second;
    }
    /// Spawns an entity with a save id and components.
    template <typename... C>
    quillon_ecs::Entity spawn(std::uint64_t save_id, C... components) {
        return world().spawn(quillon_save::SaveId{save_id}, std::move(components)...);
    }

private:
    quillon_core::app::App app_;
};

/// One script "base:test" whose entry function is `fn run(args) { body }`, hooked to
/// `SceneLoaded`, with the given permissions, installed with the test bridges.
class OneScript : public Installed {
public:
    explicit OneScript(std::string_view body, std::string_view permissions = "", const ScriptLimits& limits = {},
                       std::string_view extra_source = "")
        : Installed(game(body, permissions, extra_source).load_ok(limits)) {}

    static ScriptGame game(std::string_view body, std::string_view permissions, std::string_view extra_source) {
        ScriptGame g;
        g.mod("base").event("base:ping", R"({"n": Int})");
        g.script("base:test", "trigger: Hook(SceneLoaded), permissions: [" + std::string(permissions) + "]",
                 std::string(extra_source) + "\nfn run(args) {\n" + std::string(body) + "\n}\n");
        return g;
    }

    /// One run of the script without applying its outcome: the entry function's value as
    /// its debug text, or the error's text.
    std::string run() {
        std::string text;
        world().resource_scope<host::ScriptHost>([&](quillon_ecs::World& w, host::ScriptHost& host) {
            host::RunInput input;
            input.rng = w.resource<quillon_core::rng::SimulationRng>();
            const auto& time = w.resource<quillon_core::game_clock::GameTime>();
            input.tick = time.tick;
            input.seconds = time.seconds;
            auto outcome = host::run_script(host, w, 0, std::move(input));
            text = outcome ? host.scripts.engine->to_debug(outcome->value) : "error: " + outcome.error().to_string();
        });
        return text;
    }
    /// One call through `call_script`, applying the outcome; the operations it added.
    std::uint64_t call() {
        std::uint64_t operations = 0;
        world().resource_scope<host::ScriptHost>(
            [&](quillon_ecs::World& w, host::ScriptHost& host) { host::call_script(host, w, 0, {}, 0, operations); });
        return operations;
    }
};

}  // namespace quillon_script::testing
