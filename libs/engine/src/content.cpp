/*
 * Loads a game's content into memory, from mods to finished assets. `stage_content` runs the steps
 * in order of need: mods, component registry, definitions, then what is built from them, namely
 * render assets, fonts, localization, input map and, if wanted, UI and audio. The first failing
 * step returns its error and the partly filled result is dropped, so a caller gets complete
 * content or none. `load_content` does the same and then moves the parts into the final record.
 */
#include "quillon/content.hpp"
#include "quillon/content_load.hpp"
#include "quillon/engine_registry.hpp"
#include "staged_parts.hpp"

#include <quillon_audio/library.hpp>
#include <quillon_base/log.hpp>
#include <quillon_defs/diagnostic.hpp>
#include <quillon_input/error.hpp>
#include <quillon_input/overrides.hpp>
#include <quillon_localization/loading.hpp>
#include <quillon_mods/mount.hpp>
#include <quillon_render/asset_build.hpp>
#include <quillon_render/model_import.hpp>
#include <quillon_ui/error.hpp>
#include <quillon_ui/theme/load.hpp>
#include <quillon_vfs/dir_source.hpp>
#include <quillon_vfs/file_io.hpp>

#include <fmt/format.h>

#include <system_error>

namespace quillon::content {

using quillon::BoxedError;
using quillon::make_error;
using quillon_defs::database::DefDatabase;
using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::DiagnosticError;
using quillon_defs::diagnostic::SourceLocation;
using quillon_mods::ordering::ModSet;

namespace {

BoxedError diagnostic_error(Diagnostic diagnostic) { return make_error<DiagnosticError>(std::move(diagnostic)); }

// True when some definition carries one of `names`.
bool has_component(const DefDatabase& defs, std::initializer_list<std::string_view> names) {
    for (const auto& record : defs.defs) {
        for (const std::string_view name : names) {
            if (record.components.find(name) != record.components.end()) return true;
        }
    }
    return false;
}

// `Always` loads even without matching definitions, `WhenContent` only if at least one exists, and
// any other value skips the part.
bool wanted(Include include, const DefDatabase& defs, std::initializer_list<std::string_view> names) {
    return include == Include::Always || (include == Include::WhenContent && has_component(defs, names));
}

// Reads the whole file under a size limit and puts the path into the error message, since the
// underlying error is reported only by its message.
quillon::Expected<std::string, BoxedError> read_overrides_file(const std::filesystem::path& path) {
    auto bytes = quillon_vfs::read_path_limited(path, quillon_input::overrides::MAX_OVERRIDES_FILE_BYTES);
    if (!bytes) {
        return quillon::unexpected(make_error<quillon_input::InputError>(
            fmt::format("input overrides: cannot read {}: {}", path.string(), bytes.error().message)));
    }
    return std::string(bytes->begin(), bytes->end());
}

// The font files: the asset layers over the extra font folders.
std::shared_ptr<const quillon_vfs::Vfs> font_files(const std::shared_ptr<quillon_vfs::Vfs>& assets,
                                                   const std::vector<std::filesystem::path>& font_dirs) {
    // Without extra folders the asset layers are shared as they are and no new file system is
    // built.
    if (font_dirs.empty()) return assets;
    std::vector<quillon_vfs::SharedSource> layers;
    for (const auto& dir : font_dirs) {
        // A folder that cannot be opened is skipped without an error, so a missing font folder
        // does not stop the load.
        if (auto source = quillon_vfs::DirSource::create(dir)) layers.push_back(std::move(*source));
    }
    // The order carries the priority: font folders first, asset layers last and therefore on top.
    for (const auto& layer : assets->layers()) layers.push_back(layer);
    return std::make_shared<quillon_vfs::Vfs>(std::move(layers));
}

}  // namespace

std::string mod_version_text(const quillon_mods::ordering::LoadedMod& mod) { return mod.manifest.version.to_string(); }

// Entries keep the order of the mod set, each pairing a mod's identifier with its version as text.
std::vector<LoadedModEntry> loaded_mod_entries(const ModSet& set) {
    std::vector<LoadedModEntry> entries;
    entries.reserve(set.mods.size());
    for (const auto& mod : set.mods) entries.push_back({mod.manifest.id, mod_version_text(mod)});
    return entries;
}

// Names the second mod first because its value is the one that wins, for example "sword damage:
// mod 'b' (b.file:4) overrides mod 'a' (a.file:9)".
std::string patch_conflict_text(const quillon_defs::database::PatchConflict& conflict) {
    return fmt::format("{} {}: mod '{}' ({}:{}) overrides mod '{}' ({}:{})", conflict.target, conflict.path,
                       conflict.second.mod, conflict.second.file, conflict.second.line, conflict.first.mod,
                       conflict.first.file, conflict.first.line);
}

// A given mod list decides which mods are loaded; without one they are discovered in the source.
quillon::Expected<ModSet, BoxedError> load_mods(const ContentSettings& settings) {
    auto mods = settings.mod_list ? quillon_mods::ordering::order_mods(settings.source, *settings.mod_list)
                                  : quillon_mods::ordering::discover_mods(settings.source);
    if (!mods) return quillon::unexpected(diagnostic_error(std::move(mods).error()));
    return std::move(*mods);
}

// Starts from the engine's registry, either the one passed in, which is moved from, or a freshly
// collected one. The registrars then add to it in their given order, so they can build on the
// engine's types, and the first failure stops the rest.
quillon::Expected<quillon_defs::registry::ComponentRegistry, BoxedError> content_registry(
    const std::vector<Registrar>& registrars, std::optional<quillon_defs::registry::ComponentRegistry> engine) {
    auto registry = engine
                        ? quillon::Expected<quillon_defs::registry::ComponentRegistry, BoxedError>(std::move(*engine))
                        : collect_engine_registry();
    if (!registry) return registry;
    for (const Registrar& registrar : registrars) {
        if (auto added = registrar(*registry); !added) {
            return quillon::unexpected(make_error<quillon_defs::registry::RegistryError>(std::move(added).error()));
        }
    }
    return registry;
}

// Only the first diagnostic can be returned as the error, so the others are logged here or they
// would be lost.
quillon::Expected<DefDatabase, BoxedError> load_defs(const ModSet& mods,
                                                     quillon_defs::registry::ComponentRegistry registry,
                                                     const DiagnosticLog& log) {
    auto built = quillon_mods::load_mod_defs(mods, std::move(registry));
    if (built) return std::move(*built);
    std::vector<Diagnostic> diagnostics = std::move(built).error();
    // The code below takes the front of the list, which must not be empty, so an empty failure
    // gets a made-up diagnostic of its own.
    if (diagnostics.empty()) {
        return quillon::unexpected(diagnostic_error(
            Diagnostic{SourceLocation::synthetic("<load>", "<defs>"), "def loading failed without diagnostics"}));
    }
    // With `log.first` false the first diagnostic is left to whoever handles the returned error,
    // which avoids reporting it twice. Of three diagnostics, the second and third are logged and
    // the first is returned.
    for (std::size_t i = log.first ? 0 : 1; i < diagnostics.size(); ++i) {
        quillon::log::error(log.target, "{}", diagnostics[i].to_string());
    }
    return quillon::unexpected(diagnostic_error(std::move(diagnostics.front())));
}

// Gathers one locale folder per mod, in mod order, and labels it with the mod's identifier. The
// files come from the given source through each mod's root path.
quillon::Expected<quillon_localization::Localization, BoxedError> load_localization(
    const quillon_vfs::AssetSource& source, const ModSet& mods, std::string_view locale, std::string_view fallback) {
    std::vector<quillon_localization::LocaleDir> roots;
    roots.reserve(mods.mods.size());
    for (const auto& mod : mods.mods) roots.push_back({mod.manifest.id, mod.root + "/locales"});
    auto loaded = quillon_localization::load_fluent_resources(source, roots, locale, fallback);
    if (!loaded) return quillon::unexpected(diagnostic_error(std::move(loaded).error()));
    return std::move(*loaded);
}

// Compiles the bindings from the definitions, applies the player's overrides on top, then checks
// the result for conflicts. Unusable overrides fail the load; lesser problems are only logged.
quillon::Expected<quillon_input::mapping::ActionMap, BoxedError> load_input_map(const DefDatabase& defs,
                                                                                const ContentSettings& settings,
                                                                                std::string_view log_target) {
    auto map = quillon_input::mapping::compile_input_map(defs);
    if (!map) return quillon::unexpected(make_error<quillon_input::InputError>(std::move(map).error()));
    // Override text passed directly takes precedence, and the bindings file is then not looked at.
    // `file` is kept only to name the origin in an error message.
    std::optional<std::string> overrides = settings.bindings_text;
    std::string file = settings.bindings_name;
    std::error_code missing;
    // A file that does not exist simply means no overrides, while one that exists but cannot be
    // read is an error. Passing the error code keeps `exists` from throwing.
    if (!overrides && settings.bindings && std::filesystem::exists(*settings.bindings, missing)) {
        auto text = read_overrides_file(*settings.bindings);
        if (!text) return quillon::unexpected(std::move(text).error());
        overrides = std::move(*text);
        file = settings.bindings->string();
    }
    if (overrides) {
        auto warnings = quillon_input::overrides::apply_input_overrides(*map, *overrides);
        if (!warnings) {
            std::string message = std::move(warnings).error();
            if (!file.empty()) message = fmt::format("{}: {}", file, message);
            return quillon::unexpected(make_error<quillon_input::InputError>(std::move(message)));
        }
        for (const std::string& warning : *warnings) quillon::log::warn(log_target, "Input override: {}", warning);
    }
    // Checked after the overrides, since a rebound key can clash with a binding that was fine
    // before. Conflicts are reported but both bindings stay in the returned map.
    for (const auto& conflict : quillon_input::mapping::revalidate_bindings(*map)) {
        quillon::log::warn(log_target, "Input binding conflict in '{}': {} / {}", conflict.context, conflict.first,
                           conflict.second);
    }
    return std::move(*map);
}

// Loads every font definition into one text system and picks the UI font family. An explicit
// family wins, then the family of the first font definition; without either the name is empty.
quillon::Expected<std::pair<quillon_render::text::TextSystem, std::string>, BoxedError> load_fonts(
    const DefDatabase& defs, const quillon_vfs::AssetSource& assets, std::string_view font_family) {
    using quillon_render::text::FontDef;
    quillon_render::text::TextSystem text;
    std::optional<std::string> first_family;
    for (const auto& record : defs.defs) {
        auto font = quillon_defs::database::resolve_def_component<FontDef>(defs, record.def_id, "FontDef");
        if (!font) return quillon::unexpected(diagnostic_error(std::move(font).error()));
        // Most definitions need not carry a font, so an absent component is skipped; only one that
        // fails to resolve is an error.
        if (!*font) continue;
        if (auto loaded = quillon_render::text::load_font_file(text, assets, **font); !loaded) {
            // The failure is tied to the definition's own source location, so the message points
            // at the font entry and not just at the file it names.
            return quillon::unexpected(diagnostic_error(record.diagnostic_at("FontDef", "", loaded.error().display())));
        }
        // Set only after a successful load and only once, so definition order decides: with fonts
        // A and then B, the fallback is A.
        if (!first_family) first_family = (*font)->family;
    }
    std::string family = !font_family.empty() ? std::string(font_family) : first_family.value_or(std::string{});
    return std::pair{std::move(text), std::move(family)};
}

// Takes `options` by value because the engine registry and the base atlas are moved out of it;
// each call needs its own.
quillon::Expected<StagedContent, BoxedError> stage_content(const ContentSettings& settings,
                                                           const std::vector<Registrar>& registrars,
                                                           StageOptions options) {
    StagedContent staged;
    auto mods = load_mods(settings);
    if (!mods) return quillon::unexpected(std::move(mods).error());
    staged.mods = std::move(*mods);

    auto registry = content_registry(registrars, std::move(options.engine_registry));
    if (!registry) return quillon::unexpected(std::move(registry).error());
    auto defs = load_defs(staged.mods, std::move(*registry),
                          {.target = options.content_log_target, .first = options.log_first_diagnostic});
    if (!defs) return quillon::unexpected(std::move(defs).error());
    // A conflict is not an error: the later patch stands, and the warning tells mod authors which
    // one was overridden.
    for (const auto& conflict : defs->conflicts) {
        quillon::log::warn(options.log_target, "Patch conflict: {}", patch_conflict_text(conflict));
    }
    // From here on the definitions are shared and read-only. The local handle and the one in
    // `staged` are the only ones made here, and the local one ends with this function.
    auto database = std::make_shared<const DefDatabase>(std::move(*defs));
    staged.defs = database;
    staged.assets = quillon_mods::mount_mod_assets(staged.mods);

    // A supplied atlas is moved in and built upon; otherwise the render assets start empty. This
    // must come before the model definitions are loaded, as they read the atlas configuration.
    staged.render_assets = options.base_atlas ? quillon_render::assets::RenderAssets(std::move(*options.base_atlas))
                                              : quillon_render::assets::RenderAssets();
    // The models: their definitions resolved, then every file imported to the end.
    auto imports = quillon_render::mesh3d::model::load_model_defs(*database, staged.render_assets.atlas.config());
    if (!imports) return quillon::unexpected(make_error<quillon_render::RenderError>(std::move(imports).error()));
    // `import_models` works in steps and reports whether it is finished, so it is called until it
    // says so. The asset build below needs the completed imports.
    for (;;) {
        auto done = quillon_render::mesh3d::model::import_models(*imports, *staged.assets);
        if (!done) return quillon::unexpected(make_error<quillon_render::RenderError>(std::move(done).error()));
        if (*done) break;
    }
    if (auto built = quillon_render::assets::build_render_assets(staged.render_assets, *database, *staged.assets,
                                                                 options.reload_textures, *imports);
        !built) {
        return quillon::unexpected(make_error<quillon_render::RenderError>(std::move(built).error()));
    }

    // Fonts are looked up through their own layered view, which adds the extra font folders
    // without changing the assets used elsewhere.
    auto fonts = load_fonts(*database, *font_files(staged.assets, settings.font_dirs), settings.font_family);
    if (!fonts) return quillon::unexpected(std::move(fonts).error());
    staged.text = std::move(fonts->first);
    staged.ui_font_family = std::move(fonts->second);

    // Reads from the original source and the mods' roots, not from the mounted assets.
    auto localization = load_localization(*settings.source, staged.mods, settings.locale, settings.fallback_locale);
    if (!localization) return quillon::unexpected(std::move(localization).error());
    staged.localization = std::move(*localization);
    // Formatting such a message fails in its locale and shows the key in brackets.
    for (const auto& reference : staged.localization.report.unknown_references) {
        quillon::log::warn(options.content_log_target, "{}", reference.to_string());
    }

    auto input_map = load_input_map(*database, settings, options.content_log_target);
    if (!input_map) return quillon::unexpected(std::move(input_map).error());
    staged.input_map = std::move(*input_map);

    // Must follow the render assets and the fonts, because the UI definitions are loaded against
    // both.
    if (wanted(options.ui, *database, {"UiWindowDef", "UiThemeDef", "UiTemplateDef", "UiScreenDef"})) {
        auto ui = quillon_ui::theme::load_ui_defs(*database, staged.ui_font_family, staged.render_assets);
        if (!ui) return quillon::unexpected(make_error<quillon_ui::UiError>(std::move(ui).error()));
        staged.ui = std::move(*ui);
    }
    // When audio is not wanted, `staged.audio` keeps its initial value, and sound definitions are
    // not turned into a library.
    if (wanted(options.audio, *database, {"AudioBusDef", "SoundDef"})) {
        auto library = quillon_audio::library::install_sound_library(*database, *staged.assets);
        if (!library)
            return quillon::unexpected(make_error<quillon_audio::system::AudioError>(std::move(library).error()));
        staged.audio = std::move(*library);
    }

    // The report copies what it needs, so it stays valid after the staged parts have been moved
    // elsewhere.
    for (const auto& mod : staged.mods.mods) staged.report.mods.push_back(mod.manifest.id);
    staged.report.asset_overrides = staged.mods.asset_overrides;
    staged.report.patch_conflicts = database->conflicts;
    staged.report.translations = staged.localization.report;
    staged.report.def_count = database->defs.size();
    return staged;
}

// Owns `setup` so that it can be kept in the result for a later reload.
quillon::Expected<LoadedContent, BoxedError> load_content(ReloadSetup setup, StageOptions options) {
    auto staged = stage_content(setup.settings, setup.registrars, std::move(options));
    if (!staged) return quillon::unexpected(std::move(staged).error());
    LoadedContent content;
    // Moved only after staging, which still reads the settings and registrars by reference.
    content.reload = std::move(setup);
    // The only handle: the record takes the database itself.
    content.defs = std::move(*std::const_pointer_cast<DefDatabase>(staged->defs));
    take_staged_parts(*staged, content);
    return content;
}

}  // namespace quillon::content
