/*
 * Turns a glTF or GLB file into a model of parts, materials, textures and nodes, one piece of work
 * per call. Reading parses the document and lists the work. Buffers come next because images and
 * accessors read from them, then images, then mesh primitives, and last the scene. Triangle
 * primitives become parts, and each mesh remembers the parts it gave so that the scene walk can
 * hang them on nodes. The model is handed to the shared state only when that walk succeeds, and
 * the document and buffers are then dropped.
 */
#include "quillon_render/gltf_loader.hpp"

#include "model_uri.hpp"

#include "vec3_ops.hpp"

#include <quillon_base/log.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace quillon_render::mesh3d::model::gltf {
namespace {

constexpr std::string_view GLTF_LOG = "quillon_render::mesh3d::model::gltf";

// The number of indices a primitive of `mode` with `count` vertex indices draws as a list.
std::uint64_t list_index_count(std::uint32_t mode, std::uint64_t count) {
    if (mode == MODE_TRIANGLES) return count;
    // The test for fewer than 3 comes first because the subtraction is unsigned and would wrap. A
    // strip or fan of 5 indices gives 3 * (5 - 2) = 9 list indices; one of 2 gives none.
    return count < 3 ? 0 : 3 * (count - 2);
}

// A strip's or fan's indices as a triangle list, each triangle wound as glTF orders it: strip
// triangle i is (i, i + 1, i + 2) for even i and (i, i + 2, i + 1) for odd i; fan triangle i
// is (i + 1, i + 2, 0).
std::vector<std::uint32_t> as_triangle_list(std::uint32_t mode, const std::vector<std::uint32_t>& indices) {
    std::vector<std::uint32_t> list;
    if (indices.size() < 3) return list;
    list.reserve(3 * (indices.size() - 2));
    // Makes one triangle per index after the second, which matches list_index_count, so the budget
    // checked from counts holds for the real list. A strip 7, 8, 9, 10 becomes 7, 8, 9 and then 8,
    // 10, 9: the swap in odd triangles keeps both facing the same way.
    for (std::size_t i = 0; i + 2 < indices.size(); ++i) {
        if (mode == MODE_TRIANGLE_FAN) {
            list.insert(list.end(), {indices[i + 1], indices[i + 2], indices[0]});
        } else if (i % 2 == 0) {
            list.insert(list.end(), {indices[i], indices[i + 1], indices[i + 2]});
        } else {
            list.insert(list.end(), {indices[i], indices[i + 2], indices[i + 1]});
        }
    }
    return list;
}

// "noun 3" or "nouns 3, 4": the indices listed after their noun.
std::string numbered(std::string_view one, std::string_view many, const std::vector<std::size_t>& items) {
    return fmt::format("{} {}", items.size() == 1 ? one : many, fmt::join(items, ", "));
}

// What the model holds that moves it, which is not imported: each kind named once.
void warn_motion_skipped(std::string_view path, const Document& document) {
    if (document.skin_count > 0) {
        quillon::log::warn(GLTF_LOG, "model '{}': skipping {} skin{}: skinned meshes are drawn without their joints",
                           path, document.skin_count, document.skin_count == 1 ? "" : "s");
    }
    if (document.animation_count > 0) {
        quillon::log::warn(GLTF_LOG, "model '{}': skipping {} animation{}: the model is drawn still", path,
                           document.animation_count, document.animation_count == 1 ? "" : "s");
    }
    std::vector<std::size_t> morphed;
    for (std::size_t m = 0; m < document.meshes.size(); ++m) {
        const auto& primitives = document.meshes[m].primitives;
        if (std::any_of(primitives.begin(), primitives.end(), [](const Primitive& p) { return !p.targets.empty(); })) {
            morphed.push_back(m);
        }
    }
    if (!morphed.empty()) {
        quillon::log::warn(GLTF_LOG,
                           "model '{}': skipping the morph targets of {}: each mesh is drawn at its default weights",
                           path, numbered("mesh", "meshes", morphed));
    }
    // A node's own weights, where they differ from its mesh's (absent weights are zero).
    std::vector<std::size_t> weighted;
    for (std::size_t n = 0; n < document.nodes.size(); ++n) {
        const Node& node = document.nodes[n];
        if (!node.weights || !node.mesh) continue;
        const std::vector<float>& defaults = document.meshes[*node.mesh].weights;
        // Runs to the longer of the two lists, with missing entries read as zero. A node with
        // weights 0.5, 0 over a mesh with only 0.5 is therefore no difference, while 0.5, 0.2 is
        // one. The first difference is enough to list the node.
        for (std::size_t w = 0; w < std::max(node.weights->size(), defaults.size()); ++w) {
            const float own = w < node.weights->size() ? (*node.weights)[w] : 0.0f;
            if (own != (w < defaults.size() ? defaults[w] : 0.0f)) {
                weighted.push_back(n);
                break;
            }
        }
    }
    if (!weighted.empty()) {
        quillon::log::warn(GLTF_LOG,
                           "model '{}': skipping the morph weights of {}: each node's mesh is drawn at the mesh's "
                           "default weights",
                           path, numbered("node", "nodes", weighted));
    }
}

}  // namespace

GltfLoader::GltfLoader(std::string path, const ModelImportOptions& options) {
    // Must come before the next line, which moves the path away.
    state_.base_directory = base_directory(path);
    state_.path = std::move(path);
    state_.options = options;
}

// Does one unit of work per call and returns false while more remains, true once the model is
// complete. A phase with nothing left passes straight to the next within the same call, so a file
// without buffers or images costs no empty steps. On failure neither the phase nor the position
// advances.
quillon::Expected<bool, RenderError> GltfLoader::step(const quillon_vfs::AssetSource& source) {
    while (true) {
        // The phases between Read and Done use the parsed document. Done is exempt because the
        // scene walk has released it by then.
        if (phase_ != Phase::Read && phase_ != Phase::Done && !file_) {
            return render_failure("gltf machine used before the file step");
        }
        switch (phase_) {
            case Phase::Read:
                if (auto done = read(source); !done) return quillon::unexpected(std::move(done).error());
                phase_ = Phase::Buffers;
                next_ = 0;
                state_.progress.count();
                return false;
            case Phase::Buffers:
                if (next_ < buffers_.size()) {
                    if (auto done = load_buffer(source, next_); !done)
                        return quillon::unexpected(std::move(done).error());
                    ++next_;
                    state_.progress.count();
                    return false;
                }
                phase_ = Phase::Images;
                next_ = 0;
                continue;
            case Phase::Images:
                if (next_ < file_->document.images.size()) {
                    if (auto done = load_image(source, next_); !done)
                        return quillon::unexpected(std::move(done).error());
                    ++next_;
                    state_.progress.count();
                    return false;
                }
                phase_ = Phase::Primitives;
                next_ = 0;
                continue;
            case Phase::Primitives:
                if (next_ < work_.size()) {
                    // Each entry is a mesh index and a primitive index, listed by read() in file
                    // order, which is also the order in which parts are numbered.
                    const auto [mesh, primitive] = work_[next_];
                    if (auto done = build_primitive(mesh, primitive); !done) {
                        return quillon::unexpected(std::move(done).error());
                    }
                    ++next_;
                    state_.progress.count();
                    return false;
                }
                phase_ = Phase::Scene;
                continue;
            case Phase::Scene:
                if (auto done = walk_scene(); !done) return quillon::unexpected(std::move(done).error());
                phase_ = Phase::Done;
                state_.progress.count();
                return true;
            // Further calls after completion report true again without touching the result.
            case Phase::Done: return true;
        }
    }
}

// Reads and parses the main file, then sizes the per-buffer, per-mesh and per-image tables that
// the later phases index by the file's own numbers. It also decides which images are needed and
// logs what will be left out, before any of the larger work starts.
quillon::Expected<void, RenderError> GltfLoader::read(const quillon_vfs::AssetSource& source) {
    const std::uint64_t limit = state_.options.max_file_bytes;
    auto bytes = read_bounded(source, state_.path, limit);
    if (!bytes) return render_failure(read_failure_message("model", state_.path, bytes.error(), limit));
    auto file = read_gltf(*bytes);
    if (!file) return render_failure(fmt::format("model '{}': {}", state_.path, file.error()));
    file_ = std::move(file).value();
    const Document& document = file_->document;
    buffers_.assign(document.buffers.size(), {});
    // Buffers without a URI take their bytes from the binary chunk. load_buffer counts this number
    // down to learn which of them is the last user.
    binary_users_ = std::count_if(document.buffers.begin(), document.buffers.end(),
                                  [](const Buffer& buffer) { return !buffer.uri; });
    // Stays empty for a mesh whose primitives all draw no triangles; its nodes are then kept but
    // draw nothing.
    mesh_parts_.assign(document.meshes.size(), {});
    // An image is drawn when it is the base colour of a material that a triangle primitive
    // uses; no other image is read, so that a normal or occlusion map cannot fail the model.
    drawn_images_.assign(document.images.size(), false);
    if (state_.options.draw_textures) {
        for (const Mesh& mesh : document.meshes) {
            for (const Primitive& primitive : mesh.primitives) {
                if (!draws_triangles(primitive.mode) || !primitive.material) continue;
                const Material& material = document.materials[*primitive.material];
                if (!material.base_color_texture) continue;
                // A texture may name no source image, in which case it marks nothing.
                if (const auto image = document.textures[material.base_color_texture->index].source) {
                    drawn_images_[*image] = true;
                }
            }
        }
    }
    std::vector<std::string> skipped;
    for (std::size_t i = 0; i < drawn_images_.size(); ++i) {
        if (!drawn_images_[i]) skipped.push_back(std::to_string(i));
    }
    warn_skipped_images(
        GLTF_LOG, state_.path, "image", skipped,
        state_.options.draw_textures ? "no material draws as its base colour" : "a mesh import does not draw");
    warn_motion_skipped(state_.path, document);
    work_.clear();
    for (std::uint32_t m = 0; m < document.meshes.size(); ++m) {
        for (std::uint32_t p = 0; p < document.meshes[m].primitives.size(); ++p) work_.emplace_back(m, p);
    }
    // The 2 stands for this read and the scene walk. With 1 buffer, 2 images and 3 primitives, 8
    // steps are expected. Images that are not drawn and primitives that are skipped still count,
    // since step() spends a call on each.
    state_.progress.steps_expected = buffers_.size() + document.images.size() + work_.size() + 2;
    return {};
}

quillon::Expected<void, RenderError> GltfLoader::load_buffer(const quillon_vfs::AssetSource& source, std::size_t i) {
    const Buffer& buffer = file_->document.buffers[i];
    quillon::Bytes bytes;
    if (buffer.uri) {
        auto resolved = resolve_model_uri(source, state_.base_directory, *buffer.uri, state_.options.max_file_bytes);
        if (!resolved) return quillon::unexpected(state_.part_error(fmt::format("buffer {}", i), resolved.error()));
        bytes = std::move(resolved).value();
    } else {
        if (!file_->binary) return render_failure("glb has no BIN chunk for buffer 0");
        // The last buffer that takes the binary chunk takes it over; the others copy it.
        bytes = --binary_users_ == 0 ? std::move(*file_->binary) : *file_->binary;
    }
    // Only too few bytes are an error. Longer data is kept as it is, since a GLB binary chunk may
    // be padded past the length the buffer declares.
    if (bytes.size() < buffer.byte_length) {
        return render_failure(
            fmt::format("buffer {} of '{}' is {} bytes, needs {}", i, state_.path, bytes.size(), buffer.byte_length));
    }
    buffers_[i] = std::move(bytes);
    return {};
}

// Appends exactly one texture for each image on success, in file order, drawn or not. Materials
// refer to textures by image number, so leaving one out would shift every later reference.
quillon::Expected<void, RenderError> GltfLoader::load_image(const quillon_vfs::AssetSource& source, std::size_t i) {
    const Document& document = file_->document;
    const Image& image = document.images[i];
    const std::string name = fmt::format("{}#{}", state_.path, i);
    if (!drawn_images_[i]) {
        // Kept without pixels, so that texture i stays image i; the render asset build
        // registers no such texture.
        model_.textures.push_back({name, 0, 0, {}});
        return {};
    }
    // Owns the bytes of an image read by URI. It is declared outside the branch because the span
    // below points into it until decoding is done; an image in a buffer view is read in place and
    // leaves it empty.
    quillon::Bytes fetched;
    std::span<const std::uint8_t> bytes;
    if (image.buffer_view) {
        const BufferView& view = document.buffer_views[*image.buffer_view];
        const quillon::Bytes& data = buffers_[view.buffer];
        // Compares the length with what remains after the offset, since adding offset and length
        // could wrap. In a buffer of 100 bytes, offset 90 leaves 10, so a length of 20 fails. The
        // first test keeps the subtraction from going below zero.
        if (view.byte_offset > data.size() || view.byte_length > data.size() - view.byte_offset) {
            return quillon::unexpected(
                state_.part_error(fmt::format("image {}", i), RenderError::message("image buffer view out of bounds")));
        }
        bytes = std::span(data).subspan(static_cast<std::size_t>(view.byte_offset),
                                        static_cast<std::size_t>(view.byte_length));
    } else {
        auto resolved = resolve_model_uri(source, state_.base_directory, *image.uri, state_.options.max_file_bytes);
        if (!resolved) return quillon::unexpected(state_.part_error(fmt::format("image {}", i), resolved.error()));
        fetched = std::move(resolved).value();
        bytes = fetched;
    }
    auto decoded = decode_model_image(bytes, name, state_.options, state_.pixel_total);
    if (!decoded) {
        // The codec's message names the model and the image already; the budget's does not.
        if (state_.pixel_total > state_.options.max_texture_pixels) {
            return quillon::unexpected(state_.part_error(fmt::format("image {}", i), decoded.error()));
        }
        return quillon::unexpected(std::move(decoded).error());
    }
    model_.textures.push_back({name, decoded->width, decoded->height, std::move(decoded->pixels)});
    return {};
}

// Converts a glTF material on first use and returns its index in the model. Later primitives with
// the same material get the cached index, so materials are added in order of first use, unused
// ones not at all, and the warning about texture sets appears once per material.
std::uint32_t GltfLoader::material_of(std::optional<std::uint32_t> index) {
    // The flag keeps a primitive without a material apart from one that uses material 0: their
    // keys are (false, 0) and (true, 0).
    const std::pair<bool, std::uint32_t> key{index.has_value(), index.value_or(0)};
    if (const auto cached = material_cache_.find(key); cached != material_cache_.end()) return cached->second;
    const Document& document = file_->document;
    // Without an index, a default-constructed Material goes through the same conversion as one
    // from the file.
    const Material source = index ? document.materials[*index] : Material{};
    ModelMaterial converted;
    Material3d& material = converted.material;
    switch (source.alpha_mode) {
        case AlphaMode::Opaque: material.alpha_mode = AlphaOpaque{}; break;
        case AlphaMode::Mask: material.alpha_mode = AlphaMask{source.alpha_cutoff.value_or(0.5f)}; break;
        case AlphaMode::Blend: material.alpha_mode = AlphaBlend{}; break;
    }
    material.base_color = source.base_color_factor;
    // The strength is multiplied into the colour: a factor of 0.5 with strength 4 gives 2, and
    // values above 1 are not clamped here.
    material.emissive = {source.emissive_factor[0] * source.emissive_strength,
                         source.emissive_factor[1] * source.emissive_strength,
                         source.emissive_factor[2] * source.emissive_strength};
    material.roughness = std::clamp(source.roughness_factor, 0.0f, 1.0f);
    material.shading = source.unlit ? Shading3d::Unlit : Shading3d::Lambert;
    material.double_sided = source.double_sided;
    material.cull = source.double_sided ? Cull3d::None : Cull3d::Back;
    material.wrap = Wrap3d::Clamp;
    material.fog = true;
    if (source.base_color_texture) {
        const Texture& texture = document.textures[source.base_color_texture->index];
        // One wrap mode serves the whole material, and it follows the sampler's S direction alone.
        // Only clamp-to-edge clamps; other modes, or a texture without a sampler, repeat.
        const bool clamp = texture.sampler && document.samplers[*texture.sampler].wrap_s == WRAP_CLAMP_TO_EDGE;
        material.wrap = clamp ? Wrap3d::Clamp : Wrap3d::Repeat;
        // This is an image number, valid as an index into the model's textures because load_image
        // adds one for each image.
        converted.texture = texture.source;
        if (const std::uint32_t set = source.base_color_texture->set(); set != 0) {
            quillon::log::warn(GLTF_LOG, "model '{}': texture uses TEXCOORD_{}; only set 0 is imported", state_.path,
                               set);
        }
    }
    // Taken before the push, so it is the index the new material is about to get.
    const auto added = static_cast<std::uint32_t>(model_.materials.size());
    model_.materials.push_back(std::move(converted));
    material_cache_.emplace(key, added);
    return added;
}

quillon::Expected<void, RenderError> GltfLoader::build_primitive(std::uint32_t mesh_index,
                                                                 std::uint32_t primitive_index) {
    const Document& document = file_->document;
    if (mesh_index >= document.meshes.size()) return render_failure("mesh index out of bounds");
    if (primitive_index >= document.meshes[mesh_index].primitives.size())
        return render_failure("primitive index out of bounds");
    auto built = build_part(mesh_index, primitive_index);
    // Failures inside build_part are wrapped here with the name of the mesh and primitive, so
    // build_part itself needs to name only the model.
    if (!built) return quillon::unexpected(state_.part_error(part_name(mesh_index, primitive_index), built.error()));
    return {};
}

std::string GltfLoader::part_name(std::uint32_t mesh_index, std::uint32_t primitive_index) const {
    const std::optional<std::string>& mesh_name = file_->document.meshes[mesh_index].name;
    return mesh_name ? fmt::format("mesh '{}' primitive {}", *mesh_name, primitive_index)
                     : fmt::format("mesh {} primitive {}", mesh_index, primitive_index);
}

// Builds one primitive into a part of the model. Support, counts and budgets are checked first
// from the accessor descriptions, and only then is data read. The vertices start with defaults and
// are overwritten attribute by attribute, and the part is recorded only when the finished mesh has
// passed its checks.
quillon::Expected<void, RenderError> GltfLoader::build_part(std::uint32_t mesh_index, std::uint32_t primitive_index) {
    const Document& document = file_->document;
    const Primitive& primitive = document.meshes[mesh_index].primitives[primitive_index];
    // Points and lines succeed without adding a part, so a mesh can have fewer parts than
    // primitives and a part's number need not match its primitive's.
    if (!draws_triangles(primitive.mode)) {
        quillon::log::warn(GLTF_LOG, "model '{}': skipping non-triangle primitive", state_.path);
        return {};
    }
    const std::uint32_t material = material_of(primitive.material);
    const auto sparse = [&](std::optional<std::uint32_t> accessor) {
        return accessor && document.accessors[*accessor].sparse;
    };
    bool any_sparse = sparse(primitive.position) || sparse(primitive.normal) || sparse(primitive.texcoord0) ||
                      sparse(primitive.color0) || sparse(primitive.indices);
    // Attributes that are not imported are tested too, so a sparse accessor on one of them also
    // fails the primitive.
    for (const std::uint32_t other : primitive.other_attributes) any_sparse = any_sparse || sparse(other);
    if (any_sparse) return render_failure(fmt::format("model '{}': sparse accessors are not supported", state_.path));
    if (!primitive.position) return render_failure(fmt::format("model '{}': primitive lacks POSITION", state_.path));
    const std::uint64_t n = document.accessors[*primitive.position].count;
    if (n == 0) return render_failure(fmt::format("model '{}': primitive has no vertices", state_.path));
    // The budget is checked from the counts, before anything of the size of them is made.
    const std::uint64_t index_count =
        list_index_count(primitive.mode, primitive.indices ? document.accessors[*primitive.indices].count : n);
    // These totals run over the whole model. Two primitives of 40,000 vertices are checked as
    // 40,000 and then 80,000, so many small parts cannot slip past a limit that each alone would
    // meet.
    state_.vertex_total += n;
    state_.index_total += index_count;
    if (auto within = check_mesh_budget(state_.vertex_total, state_.index_total, state_.options); !within) {
        return within;
    }
    // Every part is drawn as one mesh, whose own budget is smaller.
    if (auto within = check_mesh_counts(n, index_count); !within) return within;
    const std::pair<std::string_view, std::optional<std::uint32_t>> optional_attributes[] = {
        {"NORMAL", primitive.normal}, {"TEXCOORD_0", primitive.texcoord0}, {"COLOR_0", primitive.color0}};
    // Equal counts are what allow the loops below to run each attribute up to n.
    for (const auto& [name, accessor] : optional_attributes) {
        if (accessor && document.accessors[*accessor].count != n) {
            return render_failure(fmt::format("model '{}': {} has {} items for {} positions", state_.path, name,
                                              document.accessors[*accessor].count, n));
        }
    }
    const auto reader_error = [&](const std::string& text) {
        return render_failure(fmt::format("model '{}': {}", state_.path, text));
    };
    auto positions = read_accessor_vec3(document, buffers_, *primitive.position, "POSITION");
    if (!positions) return reader_error(positions.error());
    MeshData mesh;
    mesh.vertices.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // White and uv (0, 0) remain when the file gives no colours or coordinates. The upward
        // normal is a placeholder, replaced by the file's normals or by generated ones.
        mesh.vertices[i] = {(*positions)[i], {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f}};
    }
    // The positions are in the vertices by now; the separate copy is dropped before the next
    // attributes are read.
    positions = {};
    if (primitive.normal) {
        auto normals = read_accessor_vec3(document, buffers_, *primitive.normal, "NORMAL");
        if (!normals) return reader_error(normals.error());
        for (std::size_t i = 0; i < n; ++i) mesh.vertices[i].normal = (*normals)[i];
    }
    // The place of this call matters. The file's normals must already be in the vertices, because
    // targets add to them, and missing normals must not be generated yet, so that they follow the
    // morphed shape.
    if (auto morphed = apply_default_weights(mesh_index, primitive_index, mesh); !morphed) return morphed;
    if (primitive.texcoord0) {
        auto uvs = read_accessor_texcoords(document, buffers_, *primitive.texcoord0, "TEXCOORD_0");
        if (!uvs) return reader_error(uvs.error());
        for (std::size_t i = 0; i < n; ++i) mesh.vertices[i].uv = (*uvs)[i];
    }
    // The base colour's texture transform moves the coordinates it samples, so that the
    // texture is drawn where the file places it.
    if (primitive.material) {
        const std::optional<TextureRef>& texture = document.materials[*primitive.material].base_color_texture;
        if (texture && texture->transform) {
            for (Vertex3d& vertex : mesh.vertices) vertex.uv = transform_uv(*texture->transform, vertex.uv);
        }
    }
    if (primitive.color0) {
        auto colors = read_accessor_colors(document, buffers_, *primitive.color0, "COLOR_0");
        if (!colors) return reader_error(colors.error());
        for (std::size_t i = 0; i < n; ++i) mesh.vertices[i].color = (*colors)[i];
    }
    if (primitive.indices) {
        auto indices = read_accessor_indices(document, buffers_, *primitive.indices);
        if (!indices) return reader_error(indices.error());
        mesh.indices = std::move(indices).value();
    } else {
        push_sequential_indices(mesh.indices, static_cast<std::uint32_t>(n));
    }
    // Covers indexed and unindexed strips and fans alike, and comes before the normals and the
    // mesh checks, which work on a triangle list.
    if (primitive.mode != MODE_TRIANGLES) mesh.indices = as_triangle_list(primitive.mode, mesh.indices);
    if (!primitive.normal) {
        auto smoothed = generate_smooth_normals(std::move(mesh));
        if (!smoothed) return quillon::unexpected(std::move(smoothed).error());
        mesh = std::move(smoothed).value();
    } else if (auto valid = validate_mesh(mesh.vertices, mesh.indices); !valid) {
        // Checked here, where the part can still be named.
        return valid;
    }
    // Parts are numbered across the whole model. Recording the number under its mesh lets several
    // nodes draw the same part without copying its vertices.
    const auto part = static_cast<std::uint32_t>(model_.parts.size());
    model_.parts.push_back({std::move(mesh), material});
    mesh_parts_[mesh_index].push_back(part);
    return {};
}

// Moves the vertices to the shape given by the mesh's default weights, in two passes: the first
// only checks the targets, the second applies them. Targets without a weight, and weights without
// a target, are ignored. It returns success without a change when a weighted target is sparse.
quillon::Expected<void, RenderError> GltfLoader::apply_default_weights(std::uint32_t mesh_index,
                                                                       std::uint32_t primitive_index, MeshData& mesh) {
    const Document& document = file_->document;
    const Primitive& primitive = document.meshes[mesh_index].primitives[primitive_index];
    const std::vector<float>& weights = document.meshes[mesh_index].weights;
    const std::size_t n = mesh.vertices.size();
    bool moved = false;
    for (std::size_t t = 0; t < primitive.targets.size() && t < weights.size(); ++t) {
        // A target with zero weight has no effect, so its accessors are not checked either and
        // cannot fail the primitive.
        if (weights[t] == 0.0f) continue;
        const MorphTarget& target = primitive.targets[t];
        const std::pair<std::string_view, std::optional<std::uint32_t>> attributes[] = {{"POSITION", target.position},
                                                                                        {"NORMAL", target.normal}};
        for (const auto& [name, accessor] : attributes) {
            if (!accessor) continue;
            if (document.accessors[*accessor].sparse) {
                // Drawn whole in its base shape rather than with some of its targets.
                quillon::log::warn(GLTF_LOG,
                                   "model '{}': {}: drawn in its base shape, since its morph targets hold sparse "
                                   "accessors, which are not supported",
                                   state_.path, part_name(mesh_index, primitive_index));
                // Success, not failure: the primitive is still built, from the positions and
                // normals already in the mesh.
                return {};
            }
            if (document.accessors[*accessor].count != n) {
                return render_failure(fmt::format("model '{}': morph target {} {} has {} items for {} positions",
                                                  state_.path, t, name, document.accessors[*accessor].count, n));
            }
        }
    }
    // Checked whole above, so that a sparse target leaves every vertex as the file has it.
    for (std::size_t t = 0; t < primitive.targets.size() && t < weights.size(); ++t) {
        const float weight = weights[t];
        if (weight == 0.0f) continue;
        const MorphTarget& target = primitive.targets[t];
        if (target.position) {
            auto offsets = read_accessor_vec3(document, buffers_, *target.position, "morph target POSITION");
            if (!offsets) return render_failure(fmt::format("model '{}': {}", state_.path, offsets.error()));
            for (std::size_t i = 0; i < n; ++i) {
                // Offsets add up over the targets, each scaled by its weight. A coordinate of 1
                // with offset 2 at weight 0.5 becomes 2, and a second target then adds to that 2.
                mesh.vertices[i].position =
                    detail::add(mesh.vertices[i].position, detail::scale((*offsets)[i], weight));
            }
        }
        // Normal offsets mean something only on top of the file's own normals. Without those the
        // vertices still hold the placeholder, and build_part generates normals afterwards from
        // the moved positions.
        if (target.normal && primitive.normal) {
            auto offsets = read_accessor_vec3(document, buffers_, *target.normal, "morph target NORMAL");
            if (!offsets) return render_failure(fmt::format("model '{}': {}", state_.path, offsets.error()));
            for (std::size_t i = 0; i < n; ++i) {
                mesh.vertices[i].normal = detail::add(mesh.vertices[i].normal, detail::scale((*offsets)[i], weight));
            }
            moved = true;
        }
    }
    if (moved) {
        for (Vertex3d& vertex : mesh.vertices) {
            // Weighted sums no longer have length 1, so they are normalised once after all
            // targets. A normal that has nearly cancelled out has no direction to restore and is
            // left as it is.
            if (detail::length(vertex.normal) > detail::EPSILON) vertex.normal = detail::normalize(vertex.normal);
        }
    }
    return {};
}

// Adds one node per instance under the node that carries the instancing. The instances share the
// mesh's parts by number, have no name of their own, and take their place from whichever of the
// three accessors exist.
quillon::Expected<void, RenderError> GltfLoader::add_instances(const Instancing& instancing,
                                                               const std::vector<std::uint32_t>& parts,
                                                               std::uint32_t parent) {
    const Document& document = file_->document;
    // Counted against the node budget before any accessor of that size is read.
    if (instancing.count >
        state_.options.max_nodes - std::min<std::uint64_t>(model_.nodes.size(), state_.options.max_nodes)) {
        // With a limit of 100 and 98 nodes present, 2 instances fit and 3 fail. The minimum in the
        // test keeps the unsigned subtraction from wrapping should the model already hold more
        // than the limit.
        return render_failure(
            fmt::format("model '{}' needs more than {} nodes", state_.path, state_.options.max_nodes));
    }
    for (const auto accessor : {instancing.translation, instancing.rotation, instancing.scale}) {
        if (accessor && document.accessors[*accessor].sparse) {
            return render_failure(fmt::format("model '{}': sparse accessors are not supported", state_.path));
        }
    }
    const auto reader_error = [&](const std::string& text) {
        return render_failure(fmt::format("model '{}': {}", state_.path, text));
    };
    // A list left empty means that the attribute is absent, and the instance then keeps the
    // default of a new node for it.
    std::vector<Vec3> translations;
    std::vector<std::array<float, 4>> rotations;
    std::vector<Vec3> scales;
    if (instancing.translation) {
        auto read = read_accessor_vec3(document, buffers_, *instancing.translation, "TRANSLATION");
        if (!read) return reader_error(read.error());
        translations = std::move(read).value();
    }
    if (instancing.rotation) {
        auto read = read_accessor_rotations(document, buffers_, *instancing.rotation, "ROTATION");
        if (!read) return reader_error(read.error());
        rotations = std::move(read).value();
    }
    if (instancing.scale) {
        auto read = read_accessor_vec3(document, buffers_, *instancing.scale, "SCALE");
        if (!read) return reader_error(read.error());
        scales = std::move(read).value();
    }
    // Each instance is a child of the node that draws the mesh; the node's own transform
    // applies over the instance's, as the extension places them.
    for (std::size_t i = 0; i < instancing.count; ++i) {
        // The reference is used only within this turn, since the next emplace_back may move the
        // nodes. The parts list belongs to the loader, not to a node, so growth here does not
        // disturb it.
        ModelNode& instance = model_.nodes.emplace_back();
        instance.parent = parent;
        instance.parts = parts;
        if (!translations.empty()) instance.transform.translation = translations[i];
        if (!rotations.empty()) instance.transform.rotation = rotations[i];
        if (!scales.empty()) instance.transform.scale = scales[i];
    }
    return {};
}

// Walks the chosen scene depth first with its own stack, so a deep hierarchy does not use up the
// call stack. A parent is written before its children, which means that a node's parent index is
// smaller than its own.
quillon::Expected<void, RenderError> GltfLoader::walk_scene() {
    const Document& document = file_->document;
    if (document.scenes.empty()) return render_failure(fmt::format("model '{}' has no scene", state_.path));
    // Scene 0 is used when the file names no default; nodes reached only from other scenes are not
    // imported.
    const Scene& scene = document.scenes[document.scene.value_or(0)];
    std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> stack;
    // Pushed in reverse because the stack hands back the last entry first: roots 4 and 7 are
    // pushed as 7, 4 and visited as 4, 7. Children below are handled the same way.
    for (auto root = scene.nodes.rbegin(); root != scene.nodes.rend(); ++root) stack.emplace_back(*root, std::nullopt);
    while (!stack.empty()) {
        const auto [index, parent] = stack.back();
        stack.pop_back();
        if (index >= document.nodes.size()) return render_failure("scene node out of bounds");
        // This also ends a walk over nodes that form a cycle: each visit adds a node, so the limit
        // is reached and the import fails instead of looping on.
        if (model_.nodes.size() >= state_.options.max_nodes) {
            return render_failure(
                fmt::format("model '{}' needs more than {} nodes", state_.path, state_.options.max_nodes));
        }
        const Node& node = document.nodes[index];
        ModelNode& out = model_.nodes.emplace_back();
        out.name = node.name;
        out.parent = parent;
        // A node with instancing draws nothing itself. Its instances carry the parts, and giving
        // them to the node as well would draw the mesh once more.
        if (node.mesh && !node.instancing) out.parts = mesh_parts_[*node.mesh];
        if (node.matrix) {
            // A matrix, when present, takes the place of the separate translation, rotation and
            // scale, and is split into those three because model nodes store them.
            const Decomposed trs = decompose_matrix(*node.matrix);
            out.transform = {trs.translation, trs.rotation, trs.scale};
        } else {
            out.transform = {node.translation, node.rotation, node.scale};
        }
        // Taken before instances are added, while the node is still the last one. From
        // add_instances on, the reference to it may no longer hold, as the list can be
        // reallocated, so only the index is used.
        const auto self = static_cast<std::uint32_t>(model_.nodes.size() - 1);
        if (node.instancing) {
            if (auto added = add_instances(*node.instancing, mesh_parts_[*node.mesh], self); !added) return added;
        }
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
            // Children get the parent's index in the model, not its number in the file. The two
            // differ once nodes are visited out of file order or instances have been added in
            // between.
            stack.emplace_back(*child, self);
        }
    }
    model_.root = model_root_matrix(state_.options.up, state_.options.scale);
    warn_if_nothing_to_draw(GLTF_LOG, state_.path, model_);
    // Reached only when the whole scene was walked, so a failed import leaves no partial model in
    // the result. The document and buffers are released after this because the parts and textures
    // hold their own data.
    state_.result = std::move(model_);
    model_ = {};
    file_.reset();
    buffers_.clear();
    return {};
}

}  // namespace quillon_render::mesh3d::model::gltf
