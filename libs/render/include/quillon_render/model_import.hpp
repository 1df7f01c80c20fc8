#pragma once
// The model import of a content load: every `ModelDef`, and every `Mesh3dDef` whose source
// is `Import`, gets a resumable loader for its file; the loaders are stepped until all are
// done; the render asset build then takes each loaded model by definition and origin.
//
//     auto imports = load_model_defs(database);            // nothing read yet
//     while (!import_models(*imports, vfs).value()) {}      // or spread over frames
//     build_render_assets(assets, database, vfs, false, *imports);
//
// `open_model_import` chooses the loader by the path's ending, compared in ASCII lower
// case: ".glb" and ".gltf" glTF, ".obj" OBJ; anything else is "unsupported model format '{}'
// (want .glb, .gltf or .obj)" with the path as written. Options with a zero limit or a scale
// that is not finite and positive are "invalid model import options". A `Mesh3dDef` import
// draws no texture, so its loader reads no image (`ModelImportOptions::draw_textures`). A failure to open is
// reported as a diagnostic of the definition: at "Mesh3dDef", field "source", or at
// "ModelDef", field "path".

#include "quillon_render/error.hpp"
#include "quillon_render/gltf_loader.hpp"
#include "quillon_render/model_data.hpp"
#include "quillon_render/obj_loader.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_vfs/source.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_defs::database {
class DefDatabase;
}

namespace quillon_render::mesh3d::model {

/// The loader of one model file.
using ModelLoader = std::variant<obj::ObjLoader, gltf::GltfLoader>;

/// What an import was made for.
enum class ImportOrigin : std::uint8_t {
    /// A `Mesh3dDef` whose source is `Import`.
    Mesh = 0,
    /// A `ModelDef`.
    Model = 1,
};

struct ModelImport {
    quillon_defs::DefId def{};
    ImportOrigin origin = ImportOrigin::Model;
    ModelLoader loader;
};

/// The imports of one content load, in definition order (a definition with both kinds has
/// its mesh entry first), and the first entry whose loader has not finished.
struct ModelImports {
    std::vector<ModelImport> entries{};
    std::size_t cursor = 0;

    /// The loaded model of `def` for `origin`, taken out of its loader (once); none when
    /// there is no such entry, it has not finished, or it was taken.
    std::optional<ModelData> take(quillon_defs::DefId def, ImportOrigin origin);
};

/// The options of an import: the fixed limits with `scale` and `up` of the definition,
/// the atlas's image side as the texture limit, and textures drawn only for a `ModelDef`.
ModelImportOptions import_options(float scale, defs::UpAxis up, const atlas::AtlasConfig& atlas = {},
                                  ImportOrigin origin = ImportOrigin::Model);

/// A new loader of `path`'s format with a copy of `options`; nothing is read.
quillon::Expected<ModelLoader, RenderError> open_model_import(std::string_view path, const ModelImportOptions& options);

/// One step of `loader` (see obj_loader.hpp, gltf_loader.hpp): true when it has finished.
quillon::Expected<bool, RenderError> load_model_file(ModelLoader& loader, const quillon_vfs::AssetSource& source);

/// The loaded model of a finished loader, once.
std::optional<ModelData> take_model_data(ModelLoader& loader);

/// The loader's counted steps.
const LoadProgress& load_progress(const ModelLoader& loader);

/// An import for every definition that is not abstract and carries a `ModelDef`, or a
/// `Mesh3dDef` with an `Import` source, in database order; cursor 0. Textures are limited
/// to what `atlas` takes (the atlas the render asset build registers them in). A
/// resolution diagnostic, or the diagnostic of a failed `open_model_import`, is the error;
/// nothing is kept then.
quillon::Expected<ModelImports, RenderError> load_model_defs(const quillon_defs::database::DefDatabase& database,
                                                             const atlas::AtlasConfig& atlas = {});

/// Steps the loaders from the cursor on: true when every entry is done (at once for no
/// entries), false when the current one needs another step (the next call resumes it), or
/// the first loader error (the cursor stays on the failing entry).
quillon::Expected<bool, RenderError> import_models(ModelImports& imports, const quillon_vfs::AssetSource& source);

}  // namespace quillon_render::mesh3d::model
