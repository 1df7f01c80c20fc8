/*
 * Builds the demo's content from a mod root in one pass. prepare_content finds and orders the
 * mods, mounts their assets and loads the defs, then moves these into a PreparedContent that the
 * later steps read from and add to: render assets, tile sets, fonts, translations and the input
 * map. The order matters, since the defs feed the models, the models feed the asset build, and the
 * tile sets use the built assets. The first failing step ends the run with a BoxedError, while
 * overrides and conflicts are just logged.
 */
#include "quillon_demo/content.hpp"

#include "quillon_demo/def_components.hpp"
#include "quillon_demo/errors.hpp"

#include <quillon_base/log.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_input/overrides.hpp>
#include <quillon_localization/loading.hpp>
#include <quillon_mods/mount.hpp>
#include <quillon_render/asset_build.hpp>
#include <quillon_render/model_import.hpp>
#include <quillon_tilemap/set_build.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <fmt/format.h>

namespace quillon_demo {

using quillon::BoxedError;
using quillon::make_error;
using quillon::MessageError;
using quillon::unexpected;
using quillon_defs::diagnostic::DiagnosticError;

namespace {

constexpr std::string_view LOG_TARGET = "quillon_demo";

BoxedError message(std::string text) { return make_error<MessageError>(std::move(text)); }
BoxedError diagnostic(quillon_defs::diagnostic::Diagnostic d) { return make_error<DiagnosticError>(std::move(d)); }
BoxedError vfs(quillon_vfs::VfsError error) { return make_error<VfsFailure>(std::move(error)); }

// "[mod {}] {}:{}:{}" with the location's mod, file, line and column.
std::string location_text(const quillon_defs::diagnostic::SourceLocation& at) {
    return fmt::format("[mod {}] {}:{}:{}", at.mod, at.file, at.line, at.column);
}

// Returns a view into the given text, so that text must outlive the result. For "  hi\n" the first
// kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2 and the result is "hi".
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view SPACE = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(SPACE);
    // Text that is empty or all whitespace has no first character to keep; without this return,
    // substr would be called with npos and throw.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// The font files: the mods' asset layers over the system font folder. A missing system
// folder is no error here: a font that needs it fails to load, naming its path.
std::shared_ptr<quillon_vfs::Vfs> font_files(const quillon_vfs::Vfs& assets, const std::filesystem::path& fonts) {
    // The system folder goes in first and the asset layers follow in their own order, which keeps
    // the mods' precedence among themselves unchanged.
    std::vector<quillon_vfs::SharedSource> layers;
    if (auto dir = quillon_vfs::DirSource::create(fonts)) layers.push_back(std::move(*dir));
    for (const auto& layer : assets.layers()) layers.push_back(layer);
    return std::make_shared<quillon_vfs::Vfs>(std::move(layers));
}

// Needs content.assets and content.database to be filled already, and loads the fonts into
// content.text. It stops at the first font that fails, so fonts loaded before it stay in
// content.text.
quillon::Expected<void, BoxedError> load_fonts(PreparedContent& content, const std::filesystem::path& system_fonts) {
    const auto files = font_files(*content.assets, system_fonts);
    const auto& database = *content.database;
    bool any = false;
    for (const auto& def : database.defs) {
        if (!def.components.contains("FontDef")) continue;
        // Set as soon as the component is present, before it is resolved, so a def skipped below
        // for having no value still counts as a FontDef.
        any = true;
        auto font = quillon_defs::database::resolve_def_component<quillon_render::text::FontDef>(database, def.def_id,
                                                                                                 "FontDef");
        if (!font) return unexpected(diagnostic(std::move(font).error()));
        if (!font->has_value()) continue;
        if (auto loaded = quillon_render::text::load_font_file(content.text, *files, **font); !loaded) {
            // Load errors are reported at the def that names the font, which leads the reader to
            // the mod entry to change.
            return unexpected(diagnostic(def.diagnostic_at("FontDef", "", loaded.error().to_string())));
        }
    }
    if (!any) return unexpected(io_error(quillon_vfs::IoErrorKind::Other, "demo requires a FontDef"));
    return {};
}

}  // namespace

quillon::Expected<PreparedContent, BoxedError> prepare_content(ContentSources sources) {
    auto mods = quillon_mods::ordering::discover_mods(sources.root);
    if (!mods) return unexpected(diagnostic(std::move(mods).error()));
    quillon::log::info(LOG_TARGET, "Mod order: {}", quillon_mods::ordering::mod_order_text(*mods));
    for (const auto& o : mods->asset_overrides) {
        quillon::log::info(LOG_TARGET, "Asset override {}: {} -> {}", o.path, o.previous, o.current);
    }
    auto assets = quillon_mods::mount_mod_assets(*mods);
    if (quillon::log::would_log(quillon::log::Level::Info)) {
        auto text = assets->read_to_string("demo.txt");
        if (!text) return unexpected(vfs(std::move(text).error()));
        quillon::log::info(LOG_TARGET, "demo.txt: {}", trimmed(*text));
    }

    // The demo's component types must be registered before the defs are loaded, because the
    // registry is moved into load_mod_defs just below.
    if (auto added = register_demo_def_components(sources.registry); !added) {
        return unexpected(make_error<quillon_defs::registry::RegistryError>(std::move(added).error()));
    }
    auto database = quillon_mods::load_mod_defs(*mods, std::move(sources.registry));
    // The log gets the complete list of diagnostics, but the returned error can carry one, so it
    // takes the first.
    if (!database) {
        for (const auto& d : database.error()) quillon::log::error(LOG_TARGET, "{}", d.to_string());
        return unexpected(diagnostic(database.error().front()));
    }
    // Two patches touching the same path do not stop the load; the warning gives both locations in
    // the order first, then second.
    for (const auto& c : database->conflicts) {
        quillon::log::warn(LOG_TARGET, "Patch conflict: {} {}: {} then {}", c.target, c.path, location_text(c.first),
                           location_text(c.second));
    }

    auto atlas = quillon_render::atlas::TextureAtlas::create(
        quillon_render::atlas::AtlasConfig{.page_size = 1024, .padding = 1, .max_pages = 16});
    if (!atlas) return unexpected(message(atlas.error().to_string()));
    // From here on mods, assets, database and atlas are moved from, so later steps must go through
    // content instead of the locals.
    PreparedContent content;
    content.mods = std::move(*mods);
    content.assets = std::move(assets);
    content.database = std::make_shared<const quillon_defs::database::DefDatabase>(std::move(*database));
    content.render_assets = quillon_render::assets::RenderAssets(std::move(*atlas));
    // Models are imported completely before the asset build, which takes their meshes.
    auto models = quillon_render::mesh3d::model::load_model_defs(*content.database);
    if (!models) return unexpected(message(models.error().to_string()));
    // One call to import_models may leave work undone: a false result means call again, true ends
    // the loop, and an error ends the preparation.
    for (;;) {
        auto done = quillon_render::mesh3d::model::import_models(*models, *content.assets);
        if (!done) return unexpected(message(done.error().to_string()));
        if (*done) break;
    }
    if (auto built = quillon_render::assets::build_render_assets(content.render_assets, *content.database,
                                                                 *content.assets, false, *models);
        !built) {
        return unexpected(message(built.error().to_string()));
    }
    // Takes content.render_assets after build_render_assets has filled it, so this step cannot
    // move above the asset build.
    auto tile_sets = quillon_tilemap::set::build_tile_set(*content.database, content.render_assets, *content.assets);
    if (!tile_sets) return unexpected(message(std::move(tile_sets).error()));
    content.tile_sets = std::move(*tile_sets);

    if (auto fonts = load_fonts(content, sources.system_fonts); !fonts) return unexpected(std::move(fonts).error());

    auto localization = quillon_localization::load_fluent_resources(
        *content.mods.source, quillon_localization::locale_dirs(content.mods), "en", "en");
    if (!localization) return unexpected(diagnostic(std::move(localization).error()));
    content.localization = std::move(*localization);
    for (const auto& o : content.localization.report.overrides) {
        quillon::log::info("quillon_demo::text", "Translation override {} [{}]: {} -> {}", o.key, o.locale,
                           location_text(o.previous), location_text(o.current));
    }

    auto map = quillon_input::mapping::compile_input_map(*content.database);
    if (!map) return unexpected(message(std::move(map).error()));
    // Empty bindings text means there are no overrides, and the map compiled from the defs stays
    // as it is. Otherwise the text changes the map in place; a hard failure ends the preparation,
    // while warnings are logged.
    if (!sources.bindings_text.empty()) {
        auto warnings = quillon_input::overrides::apply_input_overrides(*map, sources.bindings_text);
        if (!warnings) return unexpected(message(std::move(warnings).error()));
        for (const auto& warning : *warnings) quillon::log::warn(LOG_TARGET, "Input override: {}", warning);
    }
    // Runs after the overrides so that conflicts caused by them are found too. A conflict is
    // logged and the map is still used.
    for (const auto& c : quillon_input::mapping::revalidate_bindings(*map)) {
        quillon::log::warn(LOG_TARGET, "Input binding conflict in '{}': {} / {}", c.context, c.first, c.second);
    }
    content.action_map = std::move(*map);
    return content;
}

}  // namespace quillon_demo
