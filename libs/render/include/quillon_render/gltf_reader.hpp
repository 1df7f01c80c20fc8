#pragma once
// The glTF 2.0 reader behind the glTF loader: the GLB container and the JSON document
// (through nlohmann-json, kept out of this header) read into plain records of the parts the
// 3D renderer draws, every index and range checked once, and the typed reading of accessors
// over loaded buffer bytes.
//
//     auto file = read_gltf(bytes);                          // GLB when it starts with "glTF", else JSON
//     auto positions = read_accessor_vec3(file->document, buffers, accessor, "POSITION");
//
// Document checks (the first failure is the error, "{where}: {what}"): `asset.version` 2.x;
// no required extension other than KHR_materials_unlit, KHR_materials_emissive_strength,
// EXT_mesh_gpu_instancing and KHR_texture_transform; every index below the size of the array it names; a buffer view inside its buffer's
// `byteLength`, its stride 4..252 and a multiple of 4; an accessor's elements inside its
// view; an image with a `uri` or a `bufferView`; nodes forming trees (one parent at most, no
// cycle), scene roots without parent and listed once; the instance attributes of a node
// (TRANSLATION, ROTATION, SCALE) of one element count ("nodes[{}]: instance attribute {} has
// {} elements, {} has {}"); a mesh's default `weights` one per morph target of each of its
// primitives ("meshes[{}].weights: {} weights for {} morph targets"). Unknown properties are
// ignored. A document without `asset.version` is "asset.version: missing", and one laid out
// as glTF 1.0 and older are (a section of entries named by id, an object where 2.0 has an
// array) says so: "asset.version: missing; the document is glTF 1.0 or older (its `meshes`
// is an object of named entries), and only glTF 2.0 is read".

#include "quillon_render/mesh3d.hpp"
#include "quillon_render/mesh3d_math.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_render::mesh3d::model::gltf {

enum class ComponentType : std::uint32_t {
    Byte = 5120,
    UnsignedByte = 5121,
    Short = 5122,
    UnsignedShort = 5123,
    UnsignedInt = 5125,
    Float = 5126,
};
/// SCALAR, VEC2, VEC3, VEC4, MAT2, MAT3, MAT4.
enum class ElementType : std::uint8_t { Scalar, Vec2, Vec3, Vec4, Mat2, Mat3, Mat4 };

/// The sampler wrap mode CLAMP_TO_EDGE; REPEAT (10497) is the default.
inline constexpr std::uint32_t WRAP_CLAMP_TO_EDGE = 33071;
/// The primitive mode TRIANGLES, the default.
inline constexpr std::uint32_t MODE_TRIANGLES = 4;
/// The primitive modes TRIANGLE_STRIP and TRIANGLE_FAN, drawn as triangle lists.
inline constexpr std::uint32_t MODE_TRIANGLE_STRIP = 5;
inline constexpr std::uint32_t MODE_TRIANGLE_FAN = 6;
/// Whether a primitive of this mode draws triangles (a list, a strip or a fan).
constexpr bool draws_triangles(std::uint32_t mode) {
    return mode == MODE_TRIANGLES || mode == MODE_TRIANGLE_STRIP || mode == MODE_TRIANGLE_FAN;
}

struct Buffer {
    std::optional<std::string> uri{};
    std::uint64_t byte_length = 0;
};
struct BufferView {
    std::uint32_t buffer = 0;
    std::uint64_t byte_offset = 0;
    std::uint64_t byte_length = 0;
    std::optional<std::uint32_t> byte_stride{};
};
struct Accessor {
    /// None: every element is zero.
    std::optional<std::uint32_t> buffer_view{};
    std::uint64_t byte_offset = 0;
    ComponentType component_type = ComponentType::Float;
    bool normalized = false;
    std::uint64_t count = 0;
    ElementType type = ElementType::Scalar;
    /// The accessor has a `sparse` part.
    bool sparse = false;
};
struct Image {
    std::optional<std::string> uri{};
    std::optional<std::uint32_t> buffer_view{};
};
struct Sampler {
    std::uint32_t wrap_s = 10497;
};
struct Texture {
    std::optional<std::uint32_t> sampler{};
    std::optional<std::uint32_t> source{};
};
enum class AlphaMode : std::uint8_t { Opaque, Mask, Blend };
/// KHR_texture_transform of a texture reference: texture coordinates are scaled, then
/// rotated (radians, counter-clockwise in the texture), then offset; `tex_coord`, when
/// given, replaces the reference's set.
struct TextureTransform {
    Vec2 offset{0.0f, 0.0f};
    float rotation = 0.0f;
    Vec2 scale{1.0f, 1.0f};
    std::optional<std::uint32_t> tex_coord{};
};
struct TextureRef {
    std::uint32_t index = 0;
    std::uint32_t tex_coord = 0;
    std::optional<TextureTransform> transform{};
    /// The coordinate set the texture samples: the transform's `tex_coord` when it has one.
    std::uint32_t set() const { return transform && transform->tex_coord ? *transform->tex_coord : tex_coord; }
};

/// `uv` through a texture transform: offset + R(rotation) · (scale ∘ uv), with
/// R = [cos sin; −sin cos] as the extension defines it.
Vec2 transform_uv(const TextureTransform& transform, Vec2 uv);
struct Material {
    std::array<float, 4> base_color_factor{1.0f, 1.0f, 1.0f, 1.0f};
    std::optional<TextureRef> base_color_texture{};
    float roughness_factor = 1.0f;
    Vec3 emissive_factor{0.0f, 0.0f, 0.0f};
    /// KHR_materials_emissive_strength; 1 without it.
    float emissive_strength = 1.0f;
    AlphaMode alpha_mode = AlphaMode::Opaque;
    std::optional<float> alpha_cutoff{};
    bool double_sided = false;
    /// KHR_materials_unlit.
    bool unlit = false;
};
/// One morph target of a primitive: displacements added, times the target's weight, to the
/// primitive's positions and normals.
struct MorphTarget {
    std::optional<std::uint32_t> position{};
    std::optional<std::uint32_t> normal{};
    friend bool operator==(const MorphTarget&, const MorphTarget&) = default;
};
struct Primitive {
    std::optional<std::uint32_t> position{};
    std::optional<std::uint32_t> normal{};
    std::optional<std::uint32_t> texcoord0{};
    std::optional<std::uint32_t> color0{};
    /// The accessors of every other attribute (only their sparse flag is looked at).
    std::vector<std::uint32_t> other_attributes{};
    std::optional<std::uint32_t> indices{};
    std::optional<std::uint32_t> material{};
    std::uint32_t mode = MODE_TRIANGLES;
    std::vector<MorphTarget> targets{};
};
struct Mesh {
    std::optional<std::string> name{};
    std::vector<Primitive> primitives{};
    /// The default weight of each morph target; empty when the mesh gives none (all zero).
    std::vector<float> weights{};
};
/// The per-instance attribute accessors of EXT_mesh_gpu_instancing, all of one count: each
/// instance draws the node's mesh with its own translation, rotation and scale under the
/// node's transform.
struct Instancing {
    std::optional<std::uint32_t> translation{};
    std::optional<std::uint32_t> rotation{};
    std::optional<std::uint32_t> scale{};
    /// The instance count: the attributes' element count.
    std::uint64_t count = 0;
};
struct Node {
    std::optional<std::string> name{};
    std::vector<std::uint32_t> children{};
    std::optional<std::uint32_t> mesh{};
    /// A column-major matrix, when the node gives one instead of TRS.
    std::optional<Mat4> matrix{};
    Vec3 translation{0.0f, 0.0f, 0.0f};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 scale{1.0f, 1.0f, 1.0f};
    /// EXT_mesh_gpu_instancing, read on a node that has a mesh.
    std::optional<Instancing> instancing{};
    /// Morph weights of the node's own, in place of its mesh's.
    std::optional<std::vector<float>> weights{};
};
struct Scene {
    std::vector<std::uint32_t> nodes{};
};

/// A checked glTF document.
struct Document {
    std::vector<Buffer> buffers{};
    std::vector<BufferView> buffer_views{};
    std::vector<Accessor> accessors{};
    std::vector<Image> images{};
    std::vector<Sampler> samplers{};
    std::vector<Texture> textures{};
    std::vector<Material> materials{};
    std::vector<Mesh> meshes{};
    std::vector<Node> nodes{};
    std::vector<Scene> scenes{};
    std::optional<std::uint32_t> scene{};
    /// How many skins and animations the document holds; neither is read further.
    std::size_t skin_count = 0;
    std::size_t animation_count = 0;
};

/// A document with the binary chunk of its GLB container.
struct GltfFile {
    Document document{};
    std::optional<quillon::Bytes> binary{};
};

/// The largest JSON document read (16 MiB), the whole file of a .gltf or the JSON chunk of
/// a GLB: held as a tree, a document takes some 30 to 40 times its size in memory. Larger
/// data belongs in a GLB's binary chunk or a separate buffer file, which are read as they
/// are.
inline constexpr std::uint64_t MAX_GLTF_JSON_BYTES = std::uint64_t{16} << 20;

/// Reads a model file: GLB (12-byte header "glTF", version 2, total length; a JSON chunk;
/// an optional BIN chunk) when it begins with "glTF", JSON otherwise.
quillon::Expected<GltfFile, std::string> read_gltf(std::span<const std::uint8_t> bytes);

/// Reads and checks a JSON document; one over `MAX_GLTF_JSON_BYTES` is refused before it is
/// parsed, with "JSON of {size} bytes is larger than the limit of {limit} bytes".
quillon::Expected<Document, std::string> read_gltf_json(std::string_view json);

/// The translation, rotation (a unit quaternion) and scale of a node matrix: the fourth
/// column; the column lengths, the third negated when the 3 × 3 block mirrors; the rotation
/// of the columns divided by their scales.
struct Decomposed {
    Vec3 translation{};
    std::array<float, 4> rotation{};
    Vec3 scale{};
};
Decomposed decompose_matrix(const Mat4& m);

/// The elements of an accessor read over the loaded buffers (indexed like the document's
/// buffers): each value checked against its view and its buffer's bytes. `what` names the
/// attribute in errors ("accessor {} ({}): ...").
/// VEC3 floats (POSITION, NORMAL).
quillon::Expected<std::vector<Vec3>, std::string> read_accessor_vec3(const Document& document,
                                                                     std::span<const quillon::Bytes> buffers,
                                                                     std::uint32_t accessor, std::string_view what);
/// VEC4 of floats, or of normalized signed bytes or shorts mapped to -1..1 (an instance's
/// ROTATION quaternion, x, y, z, w).
quillon::Expected<std::vector<std::array<float, 4>>, std::string> read_accessor_rotations(
    const Document& document, std::span<const quillon::Bytes> buffers, std::uint32_t accessor, std::string_view what);
/// VEC2 of floats, or of normalized unsigned bytes or shorts mapped to 0..1 (TEXCOORD_0).
quillon::Expected<std::vector<Vec2>, std::string> read_accessor_texcoords(const Document& document,
                                                                          std::span<const quillon::Bytes> buffers,
                                                                          std::uint32_t accessor,
                                                                          std::string_view what);
/// VEC3 or VEC4 of floats or of normalized unsigned bytes or shorts; RGB gets alpha 1 (COLOR_0).
quillon::Expected<std::vector<Rgba>, std::string> read_accessor_colors(const Document& document,
                                                                       std::span<const quillon::Bytes> buffers,
                                                                       std::uint32_t accessor, std::string_view what);
/// SCALAR unsigned bytes, shorts or ints widened to u32.
quillon::Expected<std::vector<std::uint32_t>, std::string> read_accessor_indices(
    const Document& document, std::span<const quillon::Bytes> buffers, std::uint32_t accessor);

}  // namespace quillon_render::mesh3d::model::gltf
