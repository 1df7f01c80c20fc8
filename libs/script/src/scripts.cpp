/*
 * Turns the script definitions of a set of mods into compiled, ordered scripts, or into a list of
 * the errors found. A definition passes checks of its mod, permissions, path and text and is
 * compiled; then libraries are evaluated, and last come entry functions, triggers and budgets. A
 * single error makes the whole load fail, while notices travel with a successful result. The scan
 * for module names feeds the permission check, which needs the names sorted. A loader serves one
 * load, since finishing moves its state out.
 */
#include "quillon_script/scripts.hpp"

#include "quillon_script/api.hpp"
#include "quillon_script/world_api.hpp"

#include <quillon_base/utf8.hpp>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

namespace quillon_script::scripts {

namespace {

using quillon_defs::database::DefDatabase;
using quillon_defs::database::DefRecord;

// ---- module-name scan ----------------------------------------------------------------------

bool is_name_start(char32_t c) {
    // ASCII is decided here without ICU; '_' has to be named because it is not alphabetic.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_name_char(char32_t c) {
    if (c < 0x80) return is_name_start(c) || (c >= '0' && c <= '9');
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0) return true;
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    // Outside ASCII, numerals of these three categories may continue a name but not start one.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// ---- checks of one script -------------------------------------------------------------------

// The major number of a `script_api` text: before the first '.', trimmed, one optional '+'.
std::optional<std::uint32_t> script_api_major(std::string_view text) {
    // Without a '.', find gives npos and the whole text is taken. " +1.2" is cut to " +1", trimmed
    // to "+1" and read as 1.
    std::string_view major = text.substr(0, text.find('.'));
    constexpr std::string_view SPACE = " \t\n\r\f\v";
    const std::size_t first = major.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return std::nullopt;
    major = major.substr(first, major.find_last_not_of(SPACE) - first + 1);
    if (!major.empty() && major.front() == '+') major.remove_prefix(1);
    // from_chars takes no '+', so the sign is removed first; this test then rejects a second sign
    // or an empty rest, as in "+" or "+-1".
    if (major.empty() || major.front() < '0' || major.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(major.data(), major.data() + major.size(), value);
    // A number too large for 32 bits sets the error, and leftover text such as in "1x" leaves end
    // short of the last character. Both give no version.
    if (error != std::errc() || end != major.data() + major.size()) return std::nullopt;
    return value;
}

// The permission set of `names`, or the first unknown name.
quillon::Expected<PermissionSet, std::string> parse_permissions(const std::vector<std::string>& names) {
    PermissionSet set;
    for (const std::string& name : names) {
        const std::optional<Permission> permission = parse_permission(name);
        if (!permission) return quillon::unexpected(name);
        set.insert(*permission);
    }
    return set;
}

// The permission a module prefix needs, when it needs one: (permission, alternative).
struct ModuleNeed {
    std::string_view module;
    Permission permission;
    std::optional<Permission> alternative;
};
// A module absent from this table needs no permission. For "world" either permission is enough,
// but the error text names the first one.
constexpr ModuleNeed MODULE_NEEDS[] = {
    {"ui", Permission::Ui, std::nullopt},
    {"text", Permission::Localization, std::nullopt},
    {"world", Permission::WorldRead, Permission::WorldWrite},
    {"audio", Permission::Audio, std::nullopt},
    {"events", Permission::EventsEmit, std::nullopt},
};
// These are refused to a formula whatever permissions it declares. "rng" and "state" have no entry
// in the table above, so only formulas are stopped from using them.
constexpr std::string_view FORMULA_FORBIDDEN[] = {"rng", "state", "events", "world", "ui"};

// The errors of the module scan of one source (none when it passes).
std::vector<std::string> module_errors(std::string_view source, PermissionSet permissions, bool formula) {
    const std::vector<std::string> names = scan_module_names(source);
    std::vector<std::string> errors;
    for (const std::string& name : names) {
        for (const ModuleNeed& need : MODULE_NEEDS) {
            // The comparison takes the whole name, so "ui" does not match a module called
            // "ui_kit".
            if (need.module != name) continue;
            const bool met =
                permissions.contains(need.permission) || (need.alternative && permissions.contains(*need.alternative));
            if (!met) {
                errors.push_back(
                    fmt::format("uses '{}::' without the permission '{}'", name, permission_name(need.permission)));
            }
        }
    }
    if (formula) {
        for (const std::string_view module : FORMULA_FORBIDDEN) {
            // The binary search works only because scan_module_names returns its names in sorted
            // order without duplicates. A formula that uses "ui" without the permission gets two
            // errors, one from each check.
            if (std::binary_search(names.begin(), names.end(), module)) {
                errors.push_back(fmt::format("a formula script cannot use '{}::'", module));
            }
        }
    }
    return errors;
}

bool is_formula(const defs::ScriptDef& def) { return std::holds_alternative<defs::Formula>(def.trigger); }
bool is_library(const defs::ScriptDef& def) { return std::holds_alternative<defs::Library>(def.trigger); }

// A script that passed the checks of step 4, in definition order.
struct Kept {
    defs::ScriptDef def;
    std::string def_id;
    std::string mod_id;
    // Index of the mod in the list given to the loader; it breaks ties between equal priorities in
    // finish().
    std::size_t mod_position = 0;
    quillon_rhai::Ast program;
    PermissionSet permissions;
};

class Loader {
public:
    Loader(const DefDatabase& defs, const quillon_vfs::AssetSource& read, std::span<const ScriptMod> mods,
           const GrantPolicy& grant, const ScriptLimits& limits)
        : defs_(defs), read_(read), mods_(mods), grant_(grant), limits_(limits) {
        // emplace keeps the first entry, so if an id occurs twice the earlier mod is the one used.
        for (std::size_t i = 0; i < mods.size(); ++i) mod_positions_.emplace(mods[i].id, i);
    }

    // The order of the steps matters. The engine is built around the shared context, scripts need
    // the engine to compile, libraries can run only once they are all compiled, and the trigger
    // check looks up the gathered event definitions. Errors do not stop the later steps, so one
    // load reports problems from all of them.
    quillon::Expected<LoadedScripts, std::vector<ScriptError>> load() {
        context_ = std::make_shared<SharedCallContext>();
        engine_ = std::make_unique<quillon_rhai::Engine>(api::register_script_api(limits_, context_));
        gather_event_defs();
        for (const DefRecord& record : defs_.defs) {
            if (record.abstract || !record.components.contains("ScriptDef")) continue;
            load_script(record);
        }
        load_libraries();
        check_entries_and_triggers();
        if (!errors_.empty()) {
            // Sorting by script and then message makes the report independent of the step that
            // found each error.
            std::stable_sort(errors_.begin(), errors_.end(), [](const ScriptError& a, const ScriptError& b) {
                if (a.script != b.script) return a.script < b.script;
                return a.message < b.message;
            });
            // Only the errors are returned here; notices collected so far are dropped with the
            // loader.
            return quillon::unexpected(std::move(errors_));
        }
        return finish();
    }

private:
    void error(std::string script, std::string message) {
        errors_.push_back(ScriptError::plain(std::move(script), std::move(message)));
    }

    // Collects the concrete EventDef records by id. A record that fails to resolve adds an error
    // and is left out, and the others are still gathered. The finished table is kept for the
    // trigger check and also published in the context, under its lock.
    void gather_event_defs() {
        events::EventDefTable table;
        for (const DefRecord& record : defs_.defs) {
            if (record.abstract || !record.components.contains("EventDef")) continue;
            auto def =
                quillon_defs::database::resolve_def_component<events::EventDef>(defs_, record.def_id, "EventDef");
            if (!def) {
                error(record.id, def.error().to_string());
            } else if (def->has_value()) {
                table.insert_or_assign(record.id, std::move(**def));
            }
        }
        event_defs_ = std::make_shared<const events::EventDefTable>(std::move(table));
        const std::lock_guard<std::mutex> lock(context_->event_defs_lock);
        context_->event_defs = event_defs_;
    }

    // Runs the checks of one definition and stops at the first kind that fails, so a script
    // normally gets one error; only the module scan can add several. A script that gets through is
    // appended to kept_, which the later steps work on.
    void load_script(const DefRecord& record) {
        const std::string& id = record.id;
        auto resolved =
            quillon_defs::database::resolve_def_component<defs::ScriptDef>(defs_, record.def_id, "ScriptDef");
        if (!resolved) return error(id, resolved.error().to_string());
        if (!resolved->has_value()) return;
        defs::ScriptDef def = std::move(**resolved);

        // The mod id is the part before the first ':', so "core:door" belongs to "core". An id
        // without ':' is taken whole.
        const std::string mod_id = id.substr(0, id.find(':'));
        auto position = mod_positions_.find(mod_id);
        if (position == mod_positions_.end()) return error(id, fmt::format("mod '{}' is not enabled", mod_id));
        const ScriptMod& mod = mods_[position->second];
        // An unreadable version gives nullopt, which differs from every number, so it is refused
        // like a wrong major version.
        if (mod.script_api && script_api_major(*mod.script_api) != SCRIPT_API_VERSION) {
            return error(id, fmt::format("mod needs script API '{}', this engine implements {}", *mod.script_api,
                                         SCRIPT_API_VERSION));
        }
        // Loaded all the same, but said: a later engine cannot tell what the script expects.
        if (!mod.script_api) {
            notices_.push_back(ScriptError::plain(
                id, fmt::format("mod.toml of '{}' declares no script_api; the script is loaded for script API {}",
                                mod.id, SCRIPT_API_VERSION)));
        }
        auto requested = parse_permissions(mod.requested);
        if (!requested) {
            return error(id, fmt::format("mod.toml requests the unknown permission '{}'", requested.error()));
        }
        auto permissions = parse_permissions(def.permissions);
        if (!permissions) return error(id, fmt::format("unknown permission '{}'", permissions.error()));
        std::optional<Permission> missing;
        // Each permission of the script must also be requested by its mod. Only the first one
        // missing is kept for the message.
        permissions->for_each([&](Permission p) {
            if (!missing && !requested->contains(p)) missing = p;
        });
        if (missing) {
            return error(id, fmt::format("permission '{}' is not requested in mod.toml of '{}'",
                                         permission_name(*missing), mod.id));
        }
        // The path must be checked before it is joined to the mod root below, because a part such
        // as ".." could otherwise lead out of that root.
        if (!is_valid_script_path(def.source)) return error(id, fmt::format("invalid script path '{}'", def.source));

        const std::string path = mod.root + "/" + def.source;
        // One byte above the limit is asked for so that an oversized file shows up as too large
        // without being read in full. A file of exactly the limit still passes.
        auto bytes = read_.read_at_most(path, MAX_SCRIPT_SOURCE_BYTES + 1);
        if (!bytes) return error(id, bytes.error().to_string());
        if (bytes->size() > MAX_SCRIPT_SOURCE_BYTES) {
            return error(id, fmt::format("{} is larger than {} bytes", path, MAX_SCRIPT_SOURCE_BYTES));
        }
        const std::string source(bytes->begin(), bytes->end());
        // The module scan below decodes the source as UTF-8, so this check has to come first.
        if (!quillon::is_valid_utf8(source)) return error(id, fmt::format("{} is not valid UTF-8", path));

        PermissionSet refused;
        // The policy is asked about every permission of the script, so the notice can list all the
        // refused ones together.
        permissions->for_each([&](Permission p) {
            if (!grant_(mod.id, p)) refused.insert(p);
        });
        // A refusal is a notice and not an error: this script is left out and the rest of the load
        // goes on. It comes before the scan and the compilation, so a refused script reports no
        // problems from those.
        if (!refused.empty()) {
            notices_.push_back(
                ScriptError::plain(id, fmt::format("not loaded: permission not granted ({})", refused.names())));
            return;
        }

        // The scan is given the permissions of the script itself, not the wider set its mod
        // requests.
        const std::vector<std::string> module_problems = module_errors(source, *permissions, is_formula(def));
        if (!module_problems.empty()) {
            for (const std::string& problem : module_problems) error(id, problem);
            return;
        }

        // Compiled under the definition id. A failure keeps its position in the source, which the
        // plain errors above do not have.
        auto program = engine_->compile(source, id);
        if (!program) {
            const quillon_rhai::ParseError& parse = program.error();
            errors_.push_back(ScriptError::at(id, fmt::format("{}: {}", path, parse.message), parse.position));
            return;
        }
        kept_.push_back(Kept{std::move(def), id, mod_id, position->second, std::move(*program), *permissions});
    }

    // Evaluates the libraries in passes, because one may import another that stands later in the
    // list. Suppose A imports B and A comes first: in the first pass A fails and B loads, and in
    // the second A finds B. The passes end when none are waiting or a whole pass loads nothing, as
    // with two libraries that import each other.
    void load_libraries() {
        // Evaluating a library runs its top-level code, so the budget and the counters are set
        // before the first run. They are set once here, not again for each library.
        context_->budget.store(limits_.default_operations_per_call, std::memory_order_relaxed);
        context_->operations.store(0, std::memory_order_relaxed);
        context_->charged.store(0, std::memory_order_relaxed);
        // These pointers lead into kept_, so nothing may be added to it or reordered while they
        // are in use.
        std::vector<const Kept*> waiting;
        for (const Kept& script : kept_) {
            if (is_library(script.def)) waiting.push_back(&script);
        }
        quillon_rhai::StaticModuleResolver table;
        const auto run = [&](const Kept& library) {
            // Each run gets a copy of the table as it stands, so a library sees those loaded
            // before it, including earlier ones of the same pass.
            engine_->set_module_resolver(std::make_shared<quillon_rhai::StaticModuleResolver>(table));
            return engine_->eval_as_module(library.program);
        };
        bool progress = true;
        while (!waiting.empty() && progress) {
            progress = false;
            std::vector<const Kept*> still;
            for (const Kept* library : waiting) {
                auto module = run(*library);
                if (!module) {
                    // The reason is not kept, since a failure here may only mean that an import is
                    // still to come. A library can therefore be evaluated more than once.
                    still.push_back(library);
                    continue;
                }
                (*module)->set_id(library->def_id);
                // The key is the definition id, which is the name an import has to use.
                table.insert(library->def_id, std::move(*module));
                progress = true;
            }
            waiting = std::move(still);
        }
        for (const Kept* library : waiting) {
            // What is left cannot be resolved by another pass, so it is run once more just to
            // obtain the error and its position.
            auto module = run(*library);
            if (!module) {
                const quillon_rhai::EvalError& failure = module.error();
                errors_.push_back(
                    ScriptError::at(library->def_id, interpreter_error_message(failure), failure.position));
            } else {
                error(library->def_id, "library could not be loaded");
            }
        }
        // The engine ends up with the complete table, so that imports in the remaining scripts can
        // find every library that loaded.
        engine_->set_module_resolver(std::make_shared<quillon_rhai::StaticModuleResolver>(std::move(table)));
    }

    void check_entries_and_triggers() {
        for (const Kept& script : kept_) {
            if (!is_library(script.def)) {
                const std::string_view entry = is_formula(script.def) ? "value" : "run";
                bool found = false;
                for (const quillon_rhai::ScriptFunctionInfo& fn : script.program.functions()) {
                    // A private function or one with another number of parameters does not count,
                    // even if its name is right. Libraries are exempt, as they are imported and
                    // not called through an entry.
                    if (fn.name == entry && fn.params.size() == 1 && !fn.is_private) found = true;
                }
                if (!found)
                    error(script.def_id, fmt::format("the script has no function '{}' with one parameter", entry));
            }
            if (const auto* event = std::get_if<defs::Event>(&script.def.trigger)) {
                if (events::find_event_def(*event_defs_, event->key) == nullptr) {
                    error(script.def_id, fmt::format("the event '{}' has no EventDef", event->key));
                }
            }
            if (const auto* tick = std::get_if<defs::Tick>(&script.def.trigger)) {
                const auto* every = std::get_if<defs::Every>(&tick->cadence);
                if (every != nullptr && every->ticks == 0) error(script.def_id, "Every needs ticks above 0");
            }
            if (script.def.budget && script.def.budget->operations == 0) {
                error(script.def_id, "budget operations must be above 0");
            }
            // A budget above the limit is only noted here; finish() does the lowering.
            if (script.def.budget && script.def.budget->operations > limits_.max_operations_per_call) {
                notices_.push_back(ScriptError::plain(
                    script.def_id, fmt::format("budget of {} operations is above the limit of {}; the limit is used",
                                               script.def.budget->operations, limits_.max_operations_per_call)));
            }
        }
    }

    // Called only when there are no errors. It fixes the run order, gives every script its index
    // in that order and moves the loader's state into the result, so the loader must not be used
    // afterwards.
    LoadedScripts finish() {
        // Lower priorities come first, then earlier mods, then ids in text order. A script of
        // priority 0 in the second mod thus runs ahead of one of priority 10 in the first.
        std::stable_sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) {
            if (a.def.priority != b.def.priority) return a.def.priority < b.def.priority;
            if (a.mod_position != b.mod_position) return a.mod_position < b.mod_position;
            return a.def_id < b.def_id;
        });
        LoadedScripts loaded;
        loaded.scripts.reserve(kept_.size());
        for (Kept& script : kept_) {
            LoadedScript entry;
            // This must choose the same name that check_entries_and_triggers() looked for. It
            // reads the definition, so it has to stand before the move below.
            entry.entry = is_formula(script.def) ? "value" : "run";
            const std::uint64_t declared =
                script.def.budget ? script.def.budget->operations : limits_.default_operations_per_call;
            // The default is capped as well as a declared budget. With a limit of 2000, a declared
            // 5000 becomes 2000 and a declared 500 stays.
            entry.operations = std::min(declared, limits_.max_operations_per_call);
            entry.index = loaded.scripts.size();
            entry.def = std::move(script.def);
            entry.def_id = std::move(script.def_id);
            entry.mod_id = std::move(script.mod_id);
            entry.program = std::move(script.program);
            entry.permissions = script.permissions;
            // The id is read before the entry is moved into the list on the next line; the other
            // way round the key would come from a moved-from string.
            loaded.index.emplace(entry.def_id, entry.index);
            loaded.scripts.push_back(std::move(entry));
        }
        loaded.engine = std::move(engine_);
        loaded.notices = std::move(notices_);
        loaded.context = std::move(context_);
        loaded.event_defs = std::move(event_defs_);
        loaded.bridges = std::make_shared<const world_api::ScriptBridges>();
        loaded.limits = limits_;
        return loaded;
    }

    // The definitions, the source, the mods and the policy are not owned. They have to outlive
    // load(), which holds as load_mod_scripts builds the loader and runs it in one expression.
    const DefDatabase& defs_;
    const quillon_vfs::AssetSource& read_;
    std::span<const ScriptMod> mods_;
    const GrantPolicy& grant_;
    ScriptLimits limits_;
    std::map<std::string, std::size_t, std::less<>> mod_positions_;
    std::shared_ptr<SharedCallContext> context_;
    std::unique_ptr<quillon_rhai::Engine> engine_;
    std::shared_ptr<const events::EventDefTable> event_defs_;
    std::vector<Kept> kept_;
    std::vector<ScriptError> errors_;
    std::vector<ScriptError> notices_;
};

}  // namespace

// Keeps the order of the mod set, which later decides between scripts of equal priority.
std::vector<ScriptMod> script_mods(const quillon_mods::ordering::ModSet& mods) {
    std::vector<ScriptMod> out;
    out.reserve(mods.mods.size());
    for (const quillon_mods::ordering::LoadedMod& mod : mods.mods) {
        out.push_back(ScriptMod{mod.manifest.id, mod.root, mod.manifest.permissions.request, mod.manifest.script_api});
    }
    return out;
}

GrantPolicy grant_all() {
    return [](std::string_view, Permission) { return true; };
}

// Gives nullptr for an unknown id. The pointer leads into the scripts list and is valid only while
// that list is unchanged.
const LoadedScript* LoadedScripts::find(std::string_view def_id) const {
    auto it = index.find(def_id);
    return it == index.end() ? nullptr : &scripts[it->second];
}

quillon::Expected<LoadedScripts, std::vector<ScriptError>> load_mod_scripts(const DefDatabase& defs,
                                                                            const quillon_vfs::AssetSource& read,
                                                                            std::span<const ScriptMod> mods,
                                                                            const GrantPolicy& grant,
                                                                            const ScriptLimits& limits) {
    return Loader(defs, read, mods, grant, limits).load();
}

// Walks the source once and collects each name directly followed by "::", passing over comments
// and quoted text. For "a::b::c" it returns "a" and "b", as nothing follows "c". The set removes
// duplicates and sorts the names, which module_errors depends on.
std::vector<std::string> scan_module_names(std::string_view source) {
    std::set<std::string, std::less<>> names;
    std::size_t i = 0;
    const auto next = [&](std::size_t at, std::size_t* after) {
        std::size_t offset = at;
        const char32_t c = quillon::next_utf8(source, &offset);
        *after = offset;
        return c;
    };
    while (i < source.size()) {
        const std::string_view rest = source.substr(i);
        if (rest.starts_with("//")) {
            const std::size_t end = source.find('\n', i);
            i = end == std::string_view::npos ? source.size() : end + 1;
            continue;
        }
        if (rest.starts_with("/*")) {
            std::size_t depth = 0;
            while (i < source.size()) {
                if (source.substr(i).starts_with("/*")) {
                    ++depth;
                    i += 2;
                } else if (source.substr(i).starts_with("*/")) {
                    i += 2;
                    if (--depth == 0) break;
                } else {
                    ++i;
                }
            }
            continue;
        }
        const char c = source[i];
        if (c == '"' || c == '`') {
            ++i;
            while (i < source.size() && source[i] != c) i += source[i] == '\\' ? 2 : 1;
            // Steps over the closing quote. If the text is left open, i ends beyond the source,
            // which the outer loop condition catches before i is used again.
            ++i;
            continue;
        }
        if (c == '\'') {
            std::size_t after = i + 1;
            if (after < source.size()) {
                const bool escaped = source[after] == '\\';
                // Counts characters after the opening quote: two for 'a' (the letter and the
                // closing quote), three when a backslash comes first. They are decoded as UTF-8,
                // so a letter of several bytes is one step.
                for (int skip = escaped ? 3 : 2; skip > 0 && after < source.size(); --skip) next(after, &after);
            }
            i = after;
            continue;
        }
        std::size_t after = 0;
        const char32_t ch = next(i, &after);
        if (!is_name_start(ch)) {
            i = after;
            continue;
        }
        const std::size_t start = i;
        i = after;
        while (i < source.size()) {
            const char32_t more = next(i, &after);
            if (!is_name_char(more)) break;
            i = after;
        }
        // i stands just behind the name here, and at the end of the source substr gives an empty
        // view, so a final name is not recorded.
        if (source.substr(i).starts_with("::")) names.emplace(source.substr(start, i - start));
    }
    return {names.begin(), names.end()};
}

// Accepts only relative paths with '/' between the parts and no empty, "." or ".." part. "a//b"
// and "a/" both fail on an empty part; in "a/" it is the one after the last slash, where start
// equals the length and substr is still valid.
bool is_valid_script_path(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace quillon_script::scripts
