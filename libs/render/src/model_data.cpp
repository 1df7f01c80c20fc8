/*
 * Shared helpers for turning model files into ModelData: bounded file reads, image decoding,
 * budget checks, normal generation, the root matrix and error texts. The limits come in from the
 * caller, through ModelImportOptions or as a byte count, and sizes are compared with them before
 * the costly work starts. The functions hold no state of their own; the running pixel total is
 * owned by the caller. Failures come back as values, while the two warning helpers only log.
 */
#include "quillon_render/model_data.hpp"

#include "quillon_render/texture_files.hpp"
#include "vec3_ops.hpp"

#include <quillon_base/log.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon_render::mesh3d::model {
namespace {

using quillon_render::mesh3d::detail::EPSILON;

}  // namespace

// Returns the part before the last '/', without the slash: "a/b/c.obj" gives "a/b", and "c.obj"
// gives an empty string. A backslash does not count as a separator.
std::string base_directory(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

RenderError LoaderState::part_error(std::string_view part, const RenderError& error) const {
    return model_part_error(path, part, error);
}

// Adds the part's name to an error without repeating the model prefix. For path "a.glb" and part
// "mesh 0", both "bad index" and "model 'a.glb': bad index" become "model 'a.glb': mesh 0: bad
// index".
RenderError model_part_error(std::string_view path, std::string_view part, const RenderError& error) {
    std::string message = error.to_string();
    const std::string framed = fmt::format("model '{}': ", path);
    if (message.starts_with(framed)) {
        message.erase(0, framed.size());
    } else if (message.starts_with(framed.substr(0, framed.size() - 2))) {
        return error;  // a message about the whole model ("model '{}' needs more than {} nodes")
    }
    return RenderError::message(fmt::format("{}{}: {}", framed, part, message));
}

// Replaces all normals with smooth ones. Each triangle adds its cross product, whose length grows
// with the area, scaled by the angle at the corner, so large faces and wide corners weigh more.
// Validation comes first because the loop indexes the vertices unchecked.
quillon::Expected<MeshData, RenderError> generate_smooth_normals(MeshData mesh) {
    using namespace detail;
    if (auto valid = validate_mesh(mesh.vertices, mesh.indices); !valid) {
        return quillon::unexpected(std::move(valid).error());
    }
    std::vector<Vertex3d>& v = mesh.vertices;
    // The normals serve as sums below and must start at zero, which discards those the file
    // supplied.
    for (Vertex3d& vertex : v) vertex.normal = {0.0f, 0.0f, 0.0f};
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t corner[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
        const Vec3& p0 = v[corner[0]].position;
        const Vec3& p1 = v[corner[1]].position;
        const Vec3& p2 = v[corner[2]].position;
        const Vec3 n = cross(sub(p1, p0), sub(p2, p0));
        // A triangle with almost no area has no usable direction and adds nothing.
        if (dot(n, n) <= EPSILON) continue;
        // Entry `c` holds the two edges leaving corner `c`, so the angle between them is the
        // interior angle there.
        const Vec3 edges[3][2] = {{sub(p2, p0), sub(p1, p0)}, {sub(p0, p1), sub(p2, p1)}, {sub(p1, p2), sub(p0, p2)}};
        for (int c = 0; c < 3; ++c) {
            const float lengths = length(edges[c][0]) * length(edges[c][1]);
            // For a right isosceles triangle the weights are about 1.571, 0.785 and 0.785. The
            // clamp matters because rounding can push the quotient just past 1, where acos returns
            // NaN.
            const float angle =
                lengths > EPSILON ? std::acos(std::clamp(dot(edges[c][0], edges[c][1]) / lengths, -1.0f, 1.0f)) : 0.0f;
            Vec3& normal = v[corner[c]].normal;
            normal = add(normal, scale(n, angle));
        }
    }
    for (Vertex3d& vertex : v) {
        const float f = 1.0f / length(vertex.normal);
        // A vertex that gathered nothing, such as one no triangle uses, has length 0 and an
        // infinite `f`; it gets the up direction.
        vertex.normal = std::isfinite(f) && f > 0.0f ? scale(vertex.normal, f) : Vec3{0.0f, 1.0f, 0.0f};
    }
    return mesh;
}

// Decodes one PNG after checking its size against the side limit and the pixel budget.
// `pixel_total` adds up over all images that share it, so the caller passes the same variable each
// time. It is raised before the check and stays raised on failure.
quillon::Expected<atlas::RgbaImage, RenderError> decode_model_image(std::span<const std::uint8_t> bytes,
                                                                    std::string_view name,
                                                                    const ModelImportOptions& options,
                                                                    std::uint64_t& pixel_total) {
    auto size = atlas::png_size_within(bytes, options.max_texture_side);
    if (!size) return render_failure(fmt::format("image '{}': {}", name, size.error()));
    // One factor is widened first so that the product is computed in 64 bits.
    const std::uint64_t pixels = std::uint64_t(size->first) * size->second;
    pixel_total += pixels;
    if (pixel_total > options.max_texture_pixels) {
        return render_failure(fmt::format("model textures exceed the {} pixel budget", options.max_texture_pixels));
    }
    // The header passed the budget: decode exactly that much.
    auto image = atlas::decode_png_rgba8(
        bytes, {.max_side = options.max_texture_side, .max_bytes = static_cast<std::size_t>(pixels * 4)});
    if (!image) return render_failure(fmt::format("image '{}': {}", name, image.error()));
    atlas::warn_if_animated_png(bytes, name);
    return std::move(image).value();
}

void warn_skipped_images(std::string_view target, std::string_view path, std::string_view noun,
                         const std::vector<std::string>& items, std::string_view reason) {
    if (items.empty()) return;
    quillon::log::warn(target, "model '{}': skipping {}{} {}, which {}", path, noun, items.size() == 1 ? "" : "s",
                       fmt::join(items, ", "), reason);
}

// Warns unless at least one node places a part that has indices. Parts no node lists do not count,
// and part numbers out of range are passed over, not reported.
void warn_if_nothing_to_draw(std::string_view target, std::string_view path, const ModelData& model) {
    for (const ModelNode& node : model.nodes) {
        for (const std::uint32_t part : node.parts) {
            if (part < model.parts.size() && !model.parts[part].mesh.indices.empty()) return;
        }
    }
    quillon::log::warn(target, "model '{}' has nothing to draw", path);
}

// Totals equal to the budget pass. They are 64-bit, so sums of many 32-bit counts can be compared
// without wrapping.
quillon::Expected<void, RenderError> check_mesh_budget(std::uint64_t vertex_total, std::uint64_t index_total,
                                                       const ModelImportOptions& options) {
    if (vertex_total > options.max_vertices) {
        return render_failure(
            fmt::format("model needs {} vertices, over the {} budget", vertex_total, options.max_vertices));
    }
    if (index_total > options.max_indices) {
        return render_failure(
            fmt::format("model needs {} indices, over the {} budget", index_total, options.max_indices));
    }
    return {};
}

// Builds the matrix placed above all root nodes: a uniform scale, then for any up axis other than
// Y a turn that takes +Z to +Y. With scale 2, the point (0, 0, 1) ends at (0, 2, 0).
Mat4 model_root_matrix(defs::UpAxis up, float scale) {
    const Mat4 s{scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1};
    if (up == defs::UpAxis::Y) return mat4_mul(MAT4_IDENTITY, s);
    // The quaternion of −90° about X, (−sin 45°, 0, 0, cos 45°), as f32.
    const math::Transform3d rotation{.rotation = {-0.70710677f, 0.0f, 0.0f, 0.70710677f}};
    return mat4_mul(rotation.matrix(), s);
}

// Reads a whole file of at most `max_bytes`. The size is asked first so that a large file is
// refused unread, and checked again afterwards because the file may change in between.
quillon::Expected<quillon::Bytes, ReadFailure> read_bounded(const quillon_vfs::AssetSource& source,
                                                            std::string_view path, std::uint64_t max_bytes) {
    using Failure = ReadFailure;
    auto size = source.file_size(path);
    if (!size) return quillon::unexpected(Failure(std::move(size).error()));
    if (*size > max_bytes) return quillon::unexpected(Failure(FileTooLarge{*size}));
    // A file that grew since is cut one byte past the limit, which still tells it apart.
    const std::uint64_t bound = std::min<std::uint64_t>(max_bytes, std::numeric_limits<std::size_t>::max() - 1) + 1;
    auto bytes = source.read_at_most(path, static_cast<std::size_t>(bound));
    if (!bytes) return quillon::unexpected(Failure(std::move(bytes).error()));
    if (bytes->size() > max_bytes) return quillon::unexpected(Failure(FileTooLarge{bytes->size()}));
    return std::move(bytes).value();
}

// `max_bytes` should be the limit given to read_bounded, since the text quotes it. For a file that
// grew during the read, the size shown is that of the cut read.
std::string read_failure_message(std::string_view what, std::string_view path, const ReadFailure& failure,
                                 std::uint64_t max_bytes) {
    if (const auto* large = std::get_if<FileTooLarge>(&failure)) {
        return fmt::format("{} '{}' is {} bytes, over the {} budget", what, path, large->size, max_bytes);
    }
    return fmt::format("{} '{}': {}", what, path, std::get<quillon_vfs::VfsError>(failure).to_string());
}

}  // namespace quillon_render::mesh3d::model
