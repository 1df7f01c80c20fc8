/*
 * Imports an OBJ model in steps, so that the caller can spread the work and follow its progress.
 * The first step parses the file and its material libraries into file_, each following step turns
 * one object into a mesh part with its own node, and a last one moves the finished model to
 * state_.result. Materials and textures are converted when an object first needs them, then found
 * again in caches by material index and by resolved path. Vertex and index totals run across all
 * objects, so the mesh budget binds the model as a whole.
 */
#include "quillon_render/obj_loader.hpp"

#include <quillon_base/log.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quillon_render::mesh3d::model::obj {
namespace {

constexpr std::string_view OBJ_LOG = "quillon_render::mesh3d::model::obj";

// The material cache key of objects without a material (OBJ indices are 32-bit).
constexpr std::uint64_t NO_MATERIAL = std::uint64_t(1) << 32;

// The segments of a slash-separated path, "." and empty ones left out.
void push_segments(std::vector<std::string_view>& out, std::string_view path, bool& climbed_out) {
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment != "..") {
            out.push_back(segment);
        } else if (out.empty()) {
            // Nothing is left to remove. The flag tells the caller to discard the list, so the
            // walk can simply go on.
            climbed_out = true;
        } else {
            // This may remove a segment that an earlier call pushed: base "models/cars" and name
            // "../tex/a.png" give "models/tex/a.png".
            out.pop_back();
        }
    }
}

Material3d convert_material(const ObjMaterial& parsed) {
    Material3d material;
    if (parsed.diffuse) {
        // File colours are taken as sRGB and stored linear. The alpha of 1 only fills the fourth
        // component; opacity comes from the dissolve value below.
        const Rgba linear = srgb_to_linear({(*parsed.diffuse)[0], (*parsed.diffuse)[1], (*parsed.diffuse)[2], 1.0f});
        material.base_color = {linear[0], linear[1], linear[2], 1.0f};
    }
    if (parsed.dissolve) material.base_color[3] = std::clamp(*parsed.dissolve, 0.0f, 1.0f);
    // Blending is chosen only for a material that is not fully opaque, so a dissolve of 1 or more
    // leaves the default alpha mode.
    if (material.base_color[3] < 1.0f) material.alpha_mode = AlphaBlend{};
    if (parsed.emissive) {
        const Rgba linear = srgb_to_linear({(*parsed.emissive)[0], (*parsed.emissive)[1], (*parsed.emissive)[2], 1.0f});
        material.emissive = {linear[0], linear[1], linear[2]};
    }
    if (parsed.shininess) {
        // Not-a-number and negative exponents count as 0, which makes the surface fully rough and
        // keeps the square root defined.
        const float ns = std::isnan(*parsed.shininess) ? 0.0f : std::max(*parsed.shininess, 0.0f);
        // A higher exponent means a smoother surface: 0 gives roughness 1, 64 gives 1 - sqrt(0.25)
        // = 0.5, and 256 or more gives 0.
        material.roughness = 1.0f - std::min(1.0f, std::sqrt(ns / 256.0f));
    }
    return material;
}

}  // namespace

ObjFilePath obj_file_path(std::string_view base_directory, std::string_view name) {
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // Without a separator find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is
    // the file. The ':' covers drive names without a slash, such as "C:a.png". The view points
    // into `slashed`, which must not change from here on.
    const std::string_view file = std::string_view(slashed).substr(slashed.find_last_of("/:") + 1);
    if (file.empty() || file == "." || file == "..") {
        // Nothing to read: the joined text, which the file system refuses with its message.
        return {base_directory.empty() ? std::string(name) : fmt::format("{}/{}", base_directory, name), {}};
    }
    // The cast is needed because isalpha is undefined for negative char values.
    const bool drive = slashed.size() >= 2 && std::isalpha(static_cast<unsigned char>(slashed[0])) && slashed[1] == ':';
    const bool absolute = slashed.starts_with('/') || drive;
    std::vector<std::string_view> segments;
    bool climbed_out = false;
    push_segments(segments, base_directory, climbed_out);
    // Copied before the name is walked, since its ".." segments may remove parts of the base.
    const std::vector<std::string_view> base = segments;
    if (!absolute) push_segments(segments, slashed, climbed_out);
    ObjFilePath out;
    // With base "models", "C:\tex\a.png" and "../../a.png" both become "models/a.png" and carry a
    // reason in `changed`. "../a.png" becomes plain "a.png" with no reason, as it never climbs
    // past the root.
    if (absolute || climbed_out) {
        // Only the file name, beside the model.
        segments = base;
        segments.push_back(file);
        out.changed = absolute ? "is an absolute path" : "climbs out of the mod";
    }
    out.path = fmt::format("{}", fmt::join(segments, "/"));
    return out;
}

ObjLoader::ObjLoader(std::string path, const ModelImportOptions& options) {
    // Must come before the move below, which empties `path`.
    state_.base_directory = base_directory(path);
    state_.path = std::move(path);
    state_.options = options;
}

// Returns false while work remains and true once the result is in place; calls after that change
// nothing and return true again.
quillon::Expected<bool, RenderError> ObjLoader::step(const quillon_vfs::AssetSource& source) {
    switch (phase_) {
        case Phase::Read:
            if (auto done = read(source); !done) return quillon::unexpected(std::move(done).error());
            // One step for each object plus this reading step. The number is known only after
            // parsing, so it is set before the first count.
            state_.progress.steps_expected = file_.objects.size() + 1;
            phase_ = Phase::Objects;
            state_.progress.count();
            return false;
        case Phase::Objects:
            if (next_object_ < file_.objects.size()) {
                // Moved out so that the parsed arrays of each object can be released as its mesh
                // is built, instead of staying until the end.
                ObjObject object = std::move(file_.objects[next_object_]);
                // Taken before the object is moved into build_object, because the error path still
                // needs the name.
                const std::string part = object_label(object.name, next_object_);
                if (auto built = build_object(source, std::move(object)); !built) {
                    return quillon::unexpected(state_.part_error(part, built.error()));
                }
                ++next_object_;
                state_.progress.count();
                return false;
            }
            // Reached in a call of its own after the last object, or right after reading when the
            // file holds none.
            finish();
            return true;
        case Phase::Done: return true;
    }
    return true;
}

void ObjLoader::finish() {
    // Reported here because the list of skipped maps is complete only after every object has been
    // built.
    warn_skipped_images(
        OBJ_LOG, state_.path, "texture", skipped_maps_,
        state_.options.draw_textures ? "no material draws as its base colour" : "a mesh import does not draw");
    // Up axis and scale go into the root matrix; the vertices keep the coordinates of the file.
    model_.root = model_root_matrix(state_.options.up, state_.options.scale);
    warn_if_nothing_to_draw(OBJ_LOG, state_.path, model_);
    state_.result = std::move(model_);
    // A moved-from model has unspecified contents; the assignment leaves a properly empty one.
    model_ = {};
    file_ = {};
    phase_ = Phase::Done;
}

std::string ObjLoader::file_path(std::string_view what, std::string_view name) {
    ObjFilePath resolved = obj_file_path(state_.base_directory, name);
    // The insert succeeds only the first time, so a name is warned about once however often it is
    // resolved. Unchanged names are not recorded.
    if (resolved.changed && warned_names_.insert(std::string(name)).second) {
        quillon::log::warn(OBJ_LOG, "model '{}': {} '{}' {}; read as '{}', beside the model", state_.path, what, name,
                           *resolved.changed, resolved.path);
    }
    return std::move(resolved.path);
}

quillon::Expected<void, RenderError> ObjLoader::read(const quillon_vfs::AssetSource& source) {
    const std::uint64_t limit = state_.options.max_file_bytes;
    auto bytes = read_bounded(source, state_.path, limit);
    if (!bytes) return render_failure(read_failure_message("model", state_.path, bytes.error(), limit));
    const MaterialLibraryReader libraries =
        [&](std::string_view name) -> quillon::Expected<MaterialLibrary, std::string> {
        std::string path = file_path("material library", name);
        auto library = read_bounded(source, path, limit);
        if (!library)
            return quillon::unexpected(read_failure_message("material library", path, library.error(), limit));
        std::string storage;
        // obj_text returns a view into `library` or `storage`, which both end with this call, so
        // the text is copied.
        std::string text(obj_text(*library, storage));
        return MaterialLibrary{std::move(path), std::move(text)};
    };
    // Must outlive `text`, which points into it when the file was UTF-16.
    std::string storage;
    const std::string_view text = obj_text(*bytes, storage);
    // The reader holds every face before any budget is met: the faces are counted first.
    if (auto within = check_mesh_budget(0, obj_face_indices(text), state_.options); !within) {
        return render_failure(fmt::format("model '{}': {}", state_.path, within.error().to_string()));
    }
    auto file = read_obj(text, libraries);
    if (!file) return render_failure(fmt::format("model '{}': {}", state_.path, file.error()));
    file_ = std::move(file).value();
    // A library failure does not stop the import: read_obj then leaves the materials empty and the
    // objects without an index, so material_of gives them all the default material.
    if (file_.library_failure) {
        quillon::log::warn(OBJ_LOG, "model '{}': {}; the model is drawn without its materials", state_.path,
                           *file_.library_failure);
    }
    if (!file_.unknown_materials.empty()) {
        quillon::log::warn(OBJ_LOG,
                           "model '{}': usemtl names '{}', which no material library of the model defines; their "
                           "faces are drawn with the default material",
                           state_.path, fmt::join(file_.unknown_materials, "', '"));
    }
    if (file_.degenerate_faces > 0) {
        quillon::log::warn(OBJ_LOG, "model '{}': skipping faces of fewer than 3 vertices: {}", state_.path,
                           file_.degenerate_faces);
    }
    return {};
}

quillon::Expected<void, RenderError> ObjLoader::build_object(const quillon_vfs::AssetSource& source, ObjObject object) {
    if (object.normals.size() % 3 != 0 || object.colors.size() % 3 != 0 || object.texcoords.size() % 2 != 0) {
        return render_failure(fmt::format("model '{}': malformed attribute array", state_.path));
    }
    // The index and the name are taken out here because `object` is emptied before either is used.
    const std::optional<std::uint32_t> material_index = object.material;
    std::string name = std::move(object.name);
    if (object.skipped_lines > 0 || object.skipped_points > 0) {
        quillon::log::warn(OBJ_LOG, "model '{}': {}: skipping non-triangle primitives (lines: {}, points: {})",
                           state_.path, object_label(name, next_object_), object.skipped_lines, object.skipped_points);
    }
    const std::size_t n = object.positions.size() / 3;
    // The reader adds a normal only for vertices that name one, so a partly covered object has a
    // shorter array that no longer lines up with the vertices. Four vertices with three normals
    // give 9 values, not 12; those normals are ignored and smooth ones generated. Colours and
    // texture coordinates are likewise used for all vertices or none.
    const bool file_normals = !object.normals.empty() && object.normals.size() == 3 * n;
    const bool colors = object.colors.size() == 3 * n;
    const bool texcoords = object.texcoords.size() == 2 * n;
    MeshData mesh;
    mesh.vertices.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Vertex3d& v = mesh.vertices.emplace_back();
        v.position = {object.positions[3 * i], object.positions[3 * i + 1], object.positions[3 * i + 2]};
        // The upward normal is a placeholder until generate_smooth_normals runs below.
        v.normal = file_normals ? Vec3{object.normals[3 * i], object.normals[3 * i + 1], object.normals[3 * i + 2]}
                                : Vec3{0.0f, 1.0f, 0.0f};
        v.color = colors ? Rgba{object.colors[3 * i], object.colors[3 * i + 1], object.colors[3 * i + 2], 1.0f}
                         : Rgba{1.0f, 1.0f, 1.0f, 1.0f};
        v.uv = texcoords ? Vec2{object.texcoords[2 * i], object.texcoords[2 * i + 1]} : Vec2{0.0f, 0.0f};
    }
    if (object.indices.empty()) {
        push_sequential_indices(mesh.indices, static_cast<std::uint32_t>(n));
    } else {
        mesh.indices = std::move(object.indices);
    }
    // Drops the source arrays before normals are generated, so that both copies are not held at
    // once.
    object = {};
    if (!file_normals) {
        auto smoothed = generate_smooth_normals(std::move(mesh));
        if (!smoothed) return quillon::unexpected(std::move(smoothed).error());
        mesh = std::move(smoothed).value();
    } else if (auto valid = validate_mesh(mesh.vertices, mesh.indices); !valid) {
        // Checked here, where the object can still be named.
        return valid;
    }
    auto material = material_of(source, material_index);
    if (!material) return quillon::unexpected(std::move(material).error());
    // Counted from the finished mesh and added to the earlier objects, so a small object can still
    // be refused when those before it used up the budget.
    state_.vertex_total += mesh.vertices.size();
    state_.index_total += mesh.indices.size();
    if (auto within = check_mesh_budget(state_.vertex_total, state_.index_total, state_.options); !within) {
        return within;
    }
    // Each object takes one node, so this also limits the objects. Tested before adding: with a
    // limit of 2, the third object fails.
    if (model_.nodes.size() >= state_.options.max_nodes) {
        return render_failure(
            fmt::format("model '{}' needs more than {} nodes", state_.path, state_.options.max_nodes));
    }
    // The size before the push is the index of the new part, which the node refers to.
    const auto part = static_cast<std::uint32_t>(model_.parts.size());
    model_.parts.push_back({std::move(mesh), *material});
    ModelNode& node = model_.nodes.emplace_back();
    node.parts = {part};
    if (!name.empty()) node.name = std::move(name);
    return {};
}

quillon::Expected<std::uint32_t, RenderError> ObjLoader::material_of(const quillon_vfs::AssetSource& source,
                                                                     std::optional<std::uint32_t> index) {
    // The key is 64 bits wide so that "no material" (4294967296) lies just above the largest
    // 32-bit index and cannot clash with one.
    const std::uint64_t key = index ? *index : NO_MATERIAL;
    if (const auto cached = material_cache_.find(key); cached != material_cache_.end()) return cached->second;
    ModelMaterial material;
    if (index) {
        // Must precede the access below, which does not check its index.
        if (*index >= file_.materials.size())
            return render_failure(fmt::format("model '{}': bad usemtl index", state_.path));
        const ObjMaterial& parsed = file_.materials[*index];
        material.material = convert_material(parsed);
        if (parsed.diffuse_map && state_.options.draw_textures) {
            auto texture = texture_of(source, *parsed.diffuse_map);
            if (!texture) return quillon::unexpected(std::move(texture).error());
            material.texture = *texture;
        } else if (parsed.diffuse_map) {
            skip_map(*parsed.diffuse_map);
        }
        for (const std::string& map : parsed.other_maps) skip_map(map);
    }
    const auto added = static_cast<std::uint32_t>(model_.materials.size());
    model_.materials.push_back(std::move(material));
    // Cached only once the texture has loaded too; later objects with this index then share one
    // entry in model_.materials.
    material_cache_.emplace(key, added);
    return added;
}

void ObjLoader::skip_map(const std::string& map) {
    std::string quoted = fmt::format("'{}'", map);
    // A linear search keeps the maps in the order they were met, each listed once.
    if (std::find(skipped_maps_.begin(), skipped_maps_.end(), quoted) == skipped_maps_.end()) {
        skipped_maps_.push_back(std::move(quoted));
    }
}

quillon::Expected<std::uint32_t, RenderError> ObjLoader::texture_of(const quillon_vfs::AssetSource& source,
                                                                    const std::string& map) {
    // The resolved path is the cache key, so "a.png" and "./a.png" share one texture.
    const std::string path = file_path("texture", map);
    if (const auto cached = texture_cache_.find(path); cached != texture_cache_.end()) return cached->second;
    const std::uint64_t limit = state_.options.max_file_bytes;
    auto bytes = read_bounded(source, path, limit);
    // Unlike a material library, a texture that cannot be read fails the import.
    if (!bytes) return render_failure(read_failure_message("model texture", path, bytes.error(), limit));
    auto image = decode_model_image(*bytes, path, state_.options, state_.pixel_total);
    if (!image) return quillon::unexpected(std::move(image).error());
    const auto added = static_cast<std::uint32_t>(model_.textures.size());
    model_.textures.push_back({path, image->width, image->height, std::move(image->pixels)});
    texture_cache_.emplace(path, added);
    return added;
}

}  // namespace quillon_render::mesh3d::model::obj
