/*
 * Loads the demo's content through the engine's shared loader and adds the demo's own demands and
 * log lines. demo_content_setup turns a DemoGame into the loader's settings, and load_demo_content
 * passes that setup on, logs the mod order and overrides, and refuses content that has no FontDef.
 * The checks run on the loaded result, which is handed back unchanged when they pass.
 */
#include "quillon_demo/content.hpp"

#include "log_targets.hpp"

#include "quillon_demo/def_components.hpp"
#include "quillon_demo/errors.hpp"

#include <quillon_base/log.hpp>
#include <quillon_mods/mount.hpp>
#include <quillon_render/text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace quillon_demo {

using quillon::BoxedError;
using quillon::unexpected;

namespace {

// "[mod {}] {}:{}:{}" with the location's mod, file, line and column.
std::string location_text(const quillon_defs::diagnostic::SourceLocation& at) {
    return fmt::format("[mod {}] {}:{}:{}", at.mod, at.file, at.line, at.column);
}

// The result points into the argument, so the argument must stay alive while it is used;
// whitespace-only text gives an empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view SPACE = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// Looks for the component's presence without resolving it, and stops at the first record that has
// it.
bool has_font_def(const quillon_defs::database::DefDatabase& defs) {
    return std::any_of(defs.defs.begin(), defs.defs.end(),
                       [](const auto& record) { return record.components.contains("FontDef"); });
}

}  // namespace

quillon::content::ReloadSetup demo_content_setup(const DemoGame& game) {
    quillon::content::ReloadSetup setup;
    setup.settings.source = game.assets;
    // Assigned just for non-empty text, so with no bindings the setting keeps its default value.
    if (!game.bindings_text.empty()) setup.settings.bindings_text = game.bindings_text;
    setup.settings.bindings_name = game.bindings_name;
    setup.settings.font_dirs = {std::filesystem::path(SYSTEM_FONT_DIR)};
    // The loader gets the registration function itself, so the demo's def types are registered as
    // part of the load.
    setup.registrars = {register_demo_def_components};
    setup.watch_root = game.watch_root;
    return setup;
}

// The engine registry is taken by value and moved into the loader, so a caller that wants to keep
// its own must pass a copy.
quillon::Expected<quillon::content::LoadedContent, BoxedError> load_demo_content(
    const DemoGame& game, quillon_defs::registry::ComponentRegistry engine_registry) {
    auto loaded =
        quillon::content::load_content(demo_content_setup(game), {.log_target = DEMO_LOG,
                                                                  .content_log_target = DEMO_LOG,
                                                                  .log_first_diagnostic = true,
                                                                  .engine_registry = std::move(engine_registry)});
    if (!loaded) return unexpected(std::move(loaded).error());
    // A reference into loaded, not a second copy; loaded must stay untouched until the return at
    // the end.
    const quillon::content::LoadedContent& content = *loaded;

    quillon::log::info(DEMO_LOG, "Mod order: {}", quillon_mods::ordering::mod_order_text(content.mods));
    for (const auto& o : content.report.asset_overrides) {
        quillon::log::info(DEMO_LOG, "Asset override {}: {} -> {}", o.path, o.previous, o.current);
    }
    // The file is read when Info lines would be written, and the read is capped at
    // MAX_DEMO_TEXT_BYTES. A read error fails the load.
    if (quillon::log::would_log(quillon::log::Level::Info)) {
        auto text =
            quillon_mods::mount_mod_assets(content.mods)->read_to_string_limited("demo.txt", MAX_DEMO_TEXT_BYTES);
        if (!text) return unexpected(quillon::make_error<VfsFailure>(std::move(text).error()));
        quillon::log::info(DEMO_LOG, "demo.txt: {}", trimmed(*text));
    }
    if (!has_font_def(content.defs)) {
        return unexpected(io_error(quillon_vfs::IoErrorKind::Other, "demo requires a FontDef"));
    }
    for (const auto& o : content.localization.report.overrides) {
        quillon::log::info("quillon_demo::text", "Translation override {} [{}]: {} -> {}", o.key, o.locale,
                           location_text(o.previous), location_text(o.current));
    }
    return loaded;
}

}  // namespace quillon_demo
