#pragma once
// Loading the game's content from the mounted mods: the mods in load order, the definition
// database, the render assets, fonts, translations, the compiled input map, the UI system
// and the audio definitions, all in one `LoadedContent` that `install_content`
// (content_install.hpp) moves into the world. Start-up and hot reload load through the same
// steps (`stage_content`), so a reload builds exactly what start-up built.
//
//     ReloadSetup setup{.settings = {.source = mods_root}, .registrars = {register_game_types}};
//     auto content = quillon::content::load_content(setup);
//     if (!content) return fail(std::move(content).error());     // the failing service's error
//     quillon::content::install_content(app, std::move(*content));
//
// Every failure is one boxed error into which the failing service's error is moved
// unchanged: `DiagnosticError` for mods and definitions, `RenderError`, `UiError`,
// `InputError`, `AudioError`, or a `MessageError` text.

#include "quillon/content.hpp"

#include <quillon_audio/system.hpp>
#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_input/mapping/action_map.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_mods/ordering.hpp>
#include <quillon_render/assets.hpp>
#include <quillon_render/text.hpp>
#include <quillon_ui/system.hpp>
#include <quillon_vfs/vfs.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::content {

/// Where content is loaded from and how; hot reload keeps these between frames.
struct ContentSettings {
    /// The current locale tag.
    std::string locale = "en";
    /// The fallback locale tag.
    std::string fallback_locale = "en";
    /// Overrides the family of the first `FontDef` handed to UI loading; empty: no override.
    std::string font_family{};
    /// Exactly these mods in load order instead of every mod found below `source`.
    std::optional<std::vector<std::string>> mod_list{};
    /// The user's binding overrides file; a file that does not exist yet is no override.
    std::optional<std::filesystem::path> bindings{};
    /// The user's binding overrides as text the game read once; when present it is applied
    /// and `bindings` is not read.
    std::optional<std::string> bindings_text{};
    /// The file `bindings_text` was read from, which its errors name (a `bindings` file read
    /// here is named by its path).
    std::string bindings_name{};
    /// Folders below the mods' asset layers that font files are also read from (the
    /// system's fonts), the first lowest; a mod's file of the same path wins and a folder
    /// that cannot be opened is left out.
    std::vector<std::filesystem::path> font_dirs{};
    /// The mods root.
    quillon_vfs::SharedSource source{};
};

/// The part of a content load that hot reload keeps.
struct ReloadSetup {
    ContentSettings settings{};
    /// The game's definition component types, registered after the engine's.
    std::vector<Registrar> registrars{};
    /// The directory to watch for hot reload; none: no watch.
    std::optional<std::filesystem::path> watch_root{};
};

/// Everything a content load produced, consumed whole by `install_content`.
struct LoadedContent {
    /// The content's fonts, loaded.
    quillon_render::text::TextSystem text{};
    ReloadSetup reload{};
    /// The enabled mods in load order.
    quillon_mods::ordering::ModSet mods{};
    quillon_defs::database::DefDatabase defs{};
    ContentReport report{};
    quillon_render::assets::RenderAssets render_assets{};
    quillon_input::mapping::ActionMap input_map{};
    quillon_localization::Localization localization{"en", "en"};
    /// The font family handed to UI loading.
    std::string ui_font_family{};
    /// Absent when no definition carries UI content.
    std::optional<quillon_ui::system::UiSystem> ui{};
    /// Absent when no definition carries audio content.
    std::optional<quillon_audio::system::SoundLibrary> audio{};
};

/// When `stage_content` loads an optional part of the content (the UI, the audio).
enum class Include : std::uint8_t {
    /// Only when some definition carries content of that part.
    WhenContent,
    /// Always.
    Always,
    /// Never (nothing would take it).
    Never,
};

/// How `stage_content` differs between start-up and a reload.
struct StageOptions {
    /// The atlas the render assets are built over (a copy of the running one on reload, so
    /// every handle live sprites and labels hold stays valid); none: a fresh atlas.
    std::optional<quillon_render::atlas::TextureAtlas> base_atlas{};
    /// When the UI system is loaded.
    Include ui = Include::WhenContent;
    /// When the sound library is built.
    Include audio = Include::WhenContent;
    /// Read every sprite texture file again.
    bool reload_textures = false;
    /// The log target of the patch conflict warnings.
    std::string_view log_target = "quillon::content";
    /// The log target of the definition diagnostics and of the input override and binding
    /// conflict warnings.
    std::string_view content_log_target = "quillon::content";
    /// Log the first definition diagnostic too, not only the further ones (it is also the
    /// load's error); a game's start-up report lists them all.
    bool log_first_diagnostic = false;
    /// The engine plugins' registry when the caller has it already (the start-up app's
    /// `DefComponents`), saving the throwaway app of `collect_engine_registry`; the game's
    /// registrars run on it all the same.
    std::optional<quillon_defs::registry::ComponentRegistry> engine_registry{};
};

/// Content built beside the running one: `LoadedContent` without the reload setup, the
/// database shared, the asset layers kept.
struct StagedContent {
    quillon_mods::ordering::ModSet mods{};
    std::shared_ptr<quillon_vfs::Vfs> assets{};
    std::shared_ptr<const quillon_defs::database::DefDatabase> defs{};
    ContentReport report{};
    quillon_render::assets::RenderAssets render_assets{};
    quillon_render::text::TextSystem text{};
    /// The font family handed to UI loading.
    std::string ui_font_family{};
    quillon_localization::Localization localization{"en", "en"};
    quillon_input::mapping::ActionMap input_map{};
    std::optional<quillon_ui::system::UiSystem> ui{};
    std::optional<quillon_audio::system::SoundLibrary> audio{};
};

/// The mods of `settings`: exactly `mod_list` in load order when given, else every mod found
/// below `source`; the ordering's diagnostic as a `DiagnosticError`.
quillon::Expected<quillon_mods::ordering::ModSet, quillon::BoxedError> load_mods(const ContentSettings& settings);

/// `engine` (or, without it, the engine's registry from `collect_engine_registry`) with
/// every registrar run on it in order; the first refusal as a `RegistryError`.
quillon::Expected<quillon_defs::registry::ComponentRegistry, quillon::BoxedError> content_registry(
    const std::vector<Registrar>& registrars, std::optional<quillon_defs::registry::ComponentRegistry> engine = {});

/// Where `load_defs` logs the diagnostics of a failed load.
struct DiagnosticLog {
    std::string_view target = "quillon::content";
    /// The first (returned) diagnostic is logged too.
    bool first = false;
};

/// The definitions of every mod of `mods` built with `registry`: the first diagnostic as a
/// `DiagnosticError` (each further one logged at error level under `log`'s target);
/// "def loading failed without diagnostics" at "<load>", "<defs>" for an empty list.
quillon::Expected<quillon_defs::database::DefDatabase, quillon::BoxedError> load_defs(
    const quillon_mods::ordering::ModSet& mods, quillon_defs::registry::ComponentRegistry registry,
    const DiagnosticLog& log = {});

/// A `Localization` of the `.ftl` files below "<root>/locales" of every mod in load order,
/// for `locale` with `fallback`; the loader's diagnostic as a `DiagnosticError`. The
/// loader's report is the result's `report`.
quillon::Expected<quillon_localization::Localization, quillon::BoxedError> load_localization(
    const quillon_vfs::AssetSource& source, const quillon_mods::ordering::ModSet& mods, std::string_view locale,
    std::string_view fallback);

/// The input map compiled from `defs`, with the user's overrides applied when the settings
/// give them (`bindings_text`, else the `bindings` file; each warning logged as "Input
/// override: {}"), then every binding conflict logged as "Input binding conflict in '{}':
/// {} / {}" (warnings under `log_target`). A compile or override failure is an `InputError`
/// with its message; an override failure starts with the overrides file's name and ": ".
quillon::Expected<quillon_input::mapping::ActionMap, quillon::BoxedError> load_input_map(
    const quillon_defs::database::DefDatabase& defs, const ContentSettings& settings,
    std::string_view log_target = "quillon::content");

/// The fonts of every definition's `FontDef` loaded into a fresh text system through
/// `assets`, and the UI font family: `font_family` when not empty, else the first
/// `FontDef`'s family, else empty. A font that fails is a `DiagnosticError` at that
/// definition's "FontDef" component with the render error's text.
quillon::Expected<std::pair<quillon_render::text::TextSystem, std::string>, quillon::BoxedError> load_fonts(
    const quillon_defs::database::DefDatabase& defs, const quillon_vfs::AssetSource& assets,
    std::string_view font_family);

/// Loads everything from the mods, in this order: mods, registry, definitions (patch
/// conflicts logged at warning level as "Patch conflict: {}" under the options' target),
/// asset layers, render assets, fonts (from the asset layers over `font_dirs`), translations, input map, UI, audio, report. The
/// first failure ends the load; nothing outside the result is changed.
quillon::Expected<StagedContent, quillon::BoxedError> stage_content(const ContentSettings& settings,
                                                                    const std::vector<Registrar>& registrars,
                                                                    StageOptions options);

/// `stage_content` for start-up, as the record `install_content` takes.
quillon::Expected<LoadedContent, quillon::BoxedError> load_content(ReloadSetup setup, StageOptions options = {});

/// "{} {}: mod '{}' ({}:{}) overrides mod '{}' ({}:{})": target, path, then mod, file and
/// line of the overridden and of the overriding operation.
std::string patch_conflict_text(const quillon_defs::database::PatchConflict& conflict);

}  // namespace quillon::content
