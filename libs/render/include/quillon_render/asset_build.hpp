#pragma once
// The render asset build: the loaded definitions turned into the render asset set, phase by
// phase, each a complete pass over the definitions in database order that skips abstract
// ones:
//
//     1. procedural textures: painted and registered under the definition's id
//     2. taken names: the procedural texture names and every sprite's texture
//     3. icons of every UiIconSetDef, loaded as named textures
//     4. the atlas is rebuilt
//     5. sprites (the atlas is rebuilt after each sprite's texture is obtained)
//     6. shapes, content-deduplicated
//     7. models: meshes, model assets and materials (model_assets.hpp) from the imports
//        made beforehand (model_import.hpp)
//     8. animations
//     9. curves
//    10. particle effects (particle_assets.hpp)
//    11. visual checks (SpriteVisual, ShapeVisual)
//
// The first failure ends the build; its text is the
// diagnostic of the failing definition's component and field ("[mod {}] {}:{}:{} ({}): {}").
// The build only adds to the set; callers hand it a fresh set over their atlas and drop the
// set when the build fails.

#include "quillon_render/assets.hpp"
#include "quillon_render/error.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_vfs/source.hpp>

#include <set>
#include <string>
#include <string_view>

namespace quillon_defs::database {
class DefDatabase;
}
namespace quillon_render::mesh3d::model {
struct ModelImports;
}

namespace quillon_render::assets {

/// Names of textures a build has handed out or that sprites use, checked by the icon phase.
using TakenNames = std::set<std::string, std::less<>>;

/// Builds `assets` from `database`, reading images through `vfs`. With `reload_textures`
/// (hot reload) every sprite texture file is read again (once per build, however many
/// sprites share it); without it a texture already registered under its path is used as it
/// is. The model phase takes the loaded models out of `imports` (finished by
/// `import_models`), so every build needs fresh imports.
quillon::Expected<void, RenderError> build_render_assets(RenderAssets& assets,
                                                         const quillon_defs::database::DefDatabase& database,
                                                         const quillon_vfs::AssetSource& vfs, bool reload_textures,
                                                         mesh3d::model::ModelImports& imports);

/// The icon phase for one set's icons (phase 3); a failure is the icon's message:
/// "icon needs a non-empty path and name", "icon name '{}' is reserved for render targets",
/// "icon name '{}' is already used by another texture", "icon size only applies to .svg
/// paths", "icon '{}': expected a .png or .svg file", or a decoding error. An SVG icon loads
/// its PNG sibling, or is skipped with a warning when there is none.
quillon::Expected<void, RenderError> load_icon_set(RenderAssets& assets, const UiIconSetDef& set,
                                                   const quillon_vfs::AssetSource& vfs, TakenNames& taken);

}  // namespace quillon_render::assets
