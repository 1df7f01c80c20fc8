/*
 * Finds the model files that definitions ask for and loads them step by step. load_model_defs
 * creates one loader per import without reading anything, import_models then advances the loaders
 * until all are done, and ModelImports::take hands out each result. A loader is a variant over the
 * file formats, and the free functions taking one visit whichever type it holds. The cursor in
 * ModelImports carries the progress from one call to the next.
 */
#include "quillon_render/model_import.hpp"

#include "quillon_render/mesh3d_defs.hpp"

#include <quillon_defs/database.hpp>

#include <fmt/format.h>

#include <cmath>

namespace quillon_render::mesh3d::model {
namespace {

// Lowers A to Z only, independent of the locale; other bytes, including those of UTF-8 text, pass
// through unchanged.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

quillon::Unexpected<RenderError> fail_at(const quillon_defs::database::DefRecord& record, std::string_view component,
                                         std::string_view field, const RenderError& error) {
    return quillon::unexpected(
        RenderError::message(record.diagnostic_at(component, field, error.to_string()).to_string()));
}

}  // namespace

// Takes the result of the first entry matching both definition and origin. Both are needed because
// a definition can own a mesh import and a model import. An empty return means no such entry, or a
// loader with no result to give.
std::optional<ModelData> ModelImports::take(quillon_defs::DefId def, ImportOrigin origin) {
    for (ModelImport& entry : entries) {
        if (entry.def == def && entry.origin == origin) return take_model_data(entry.loader);
    }
    return std::nullopt;
}

// Textures are wanted only for a model; a mesh import is merged into one mesh that keeps base
// colours but no textures. The atlas sets the largest image side, since model textures end up in
// it.
ModelImportOptions import_options(float scale, defs::UpAxis up, const atlas::AtlasConfig& atlas, ImportOrigin origin) {
    ModelImportOptions options;
    options.max_texture_side = atlas.max_image_side();
    options.draw_textures = origin == ImportOrigin::Model;
    options.scale = scale;
    options.up = up;
    return options;
}

// Picks the loader by file extension, ignoring case, so "Ship.GLB" works. The loader still gets
// the path as written, because asset names may be case-sensitive. A limit of zero is an error, not
// a way of saying unlimited.
quillon::Expected<ModelLoader, RenderError> open_model_import(std::string_view path,
                                                              const ModelImportOptions& options) {
    const bool limits = options.max_file_bytes != 0 && options.max_nodes != 0 && options.max_vertices != 0 &&
                        options.max_indices != 0 && options.max_texture_pixels != 0 && options.max_texture_side != 0;
    // The negated form also catches a NaN scale, along with zero, negative and infinite ones.
    if (!limits || !(std::isfinite(options.scale) && options.scale > 0.0f)) {
        return quillon::unexpected(RenderError::message("invalid model import options"));
    }
    const std::string lower = lower_ascii(path);
    if (lower.ends_with(".glb") || lower.ends_with(".gltf")) {
        return ModelLoader(std::in_place_type<gltf::GltfLoader>, std::string(path), options);
    }
    if (lower.ends_with(".obj")) return ModelLoader(std::in_place_type<obj::ObjLoader>, std::string(path), options);
    return quillon::unexpected(
        RenderError::message(fmt::format("unsupported model format '{}' (want .glb, .gltf or .obj)", path)));
}

// Advances the loader by one step; true means it has finished, false that it wants another call.
// Each format in the variant must offer `step`, `take_result` and `state` for these visitors to
// compile.
quillon::Expected<bool, RenderError> load_model_file(ModelLoader& loader, const quillon_vfs::AssetSource& source) {
    return std::visit([&](auto& typed) { return typed.step(source); }, loader);
}

std::optional<ModelData> take_model_data(ModelLoader& loader) {
    return std::visit([](auto& typed) { return typed.take_result(); }, loader);
}

// The result refers to the loader's own progress, so it must not be kept longer than the loader.
const LoadProgress& load_progress(const ModelLoader& loader) {
    return std::visit([](const auto& typed) -> const LoadProgress& { return typed.state().progress; }, loader);
}

// Collects the imports in database order, skipping abstract definitions. A definition with both an
// imported mesh and a model gets two entries, the mesh first. A bad path or scale is reported
// here, at its component, before any file is read.
quillon::Expected<ModelImports, RenderError> load_model_defs(const quillon_defs::database::DefDatabase& database,
                                                             const atlas::AtlasConfig& atlas) {
    using quillon_defs::database::resolve_def_component;
    ModelImports imports;
    for (const quillon_defs::database::DefRecord& record : database.defs) {
        if (record.abstract) continue;
        auto mesh = resolve_def_component<defs::Mesh3dDef>(database, record.def_id, "Mesh3dDef");
        if (!mesh) return quillon::unexpected(RenderError::message(mesh.error().to_string()));
        if (*mesh) {
            // Other mesh sources are primitives built without a file, so they get no entry.
            if (const auto* source = std::get_if<defs::primitive::Import>(&(*mesh)->source)) {
                auto loader = open_model_import(source->path,
                                                import_options(source->scale, source->up, atlas, ImportOrigin::Mesh));
                if (!loader) return fail_at(record, "Mesh3dDef", "source", loader.error());
                imports.entries.push_back({record.def_id, ImportOrigin::Mesh, std::move(loader).value()});
            }
        }
        auto model = resolve_def_component<defs::ModelDef>(database, record.def_id, "ModelDef");
        if (!model) return quillon::unexpected(RenderError::message(model.error().to_string()));
        if (*model) {
            auto loader = open_model_import((*model)->path,
                                            import_options((*model)->scale, (*model)->up, atlas, ImportOrigin::Model));
            if (!loader) return fail_at(record, "ModelDef", "path", loader.error());
            imports.entries.push_back({record.def_id, ImportOrigin::Model, std::move(loader).value()});
        }
    }
    return imports;
}

// Continues at the cursor and returns true once every entry is loaded, at once if there are none.
// False means the current loader needs more steps, so the caller calls again with the same
// `imports`. After an error the cursor still points at the failed entry.
quillon::Expected<bool, RenderError> import_models(ModelImports& imports, const quillon_vfs::AssetSource& source) {
    while (imports.cursor < imports.entries.size()) {
        auto done = load_model_file(imports.entries[imports.cursor].loader, source);
        if (!done) return quillon::unexpected(std::move(done).error());
        // Returning here rather than looping hands control back between the steps of a file, while
        // a file that finishes lets the next one start in the same call.
        if (!*done) return false;
        ++imports.cursor;
    }
    return true;
}

}  // namespace quillon_render::mesh3d::model
