#pragma once
// Loading the UI definitions: the one constructor of `UiSystem`. From the definition
// database it collects the theme, template and window components of every definition that
// is not abstract, resolves the themes, expands each window's templates, checks each
// window's size fields and tree, and returns either a complete `UiSystem` or one error
// text listing every problem found, one per line, in the order found. Nothing of a failed
// load survives.
//
//     auto ui = load_ui_defs(database, "DejaVu Sans", textures);
//     if (!ui) return fail(ui.error());     // "window m:hud: unknown style 'big'\n..."

#include "quillon_ui/system.hpp"
#include "quillon_ui/theme/validate.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/database.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quillon_render::assets {
struct RenderAssets;
}

namespace quillon_ui::theme {

/// Builds the UI runtime from `database`. `default_font_family` is copied into the result
/// (empty is accepted); `textures` answers the icon checks. On success the windows whose
/// definitions set `open` are open in name order (the last on top), and the last of them
/// that names a `focus` node makes the focus request "{window}/{node}".
quillon::Expected<system::UiSystem, std::string> load_ui_defs(const quillon_defs::database::DefDatabase& database,
                                                              std::string_view default_font_family,
                                                              const TextureLookup& textures);

/// `load_ui_defs` with the icon checks answered by a render asset set: a name is loaded
/// when the set has a live texture or render target of that name.
quillon::Expected<system::UiSystem, std::string> load_ui_defs(const quillon_defs::database::DefDatabase& database,
                                                              std::string_view default_font_family,
                                                              const quillon_render::assets::RenderAssets& assets);

/// The textures of a render asset set, as validation asks about them.
class RenderAssetTextures final : public TextureLookup {
public:
    explicit RenderAssetTextures(const quillon_render::assets::RenderAssets& assets) : assets_(assets) {}
    bool has_texture(std::string_view name) const override;

private:
    const quillon_render::assets::RenderAssets& assets_;
};

/// The size checks of one window definition: "width and extent.width cannot be combined",
/// "{} needs a non-negative finite size", "{} fraction must be in 0.0..=1.0" (for
/// "extent.width", "extent.height", "min_extent.width", ... in that order), without the
/// "window {}: " prefix.
std::vector<std::string> check_window_size(const def::UiWindowDef& window);

}  // namespace quillon_ui::theme
