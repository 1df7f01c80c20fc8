/*
 * Checks the way from glTF bytes to usable geometry: a container or bare JSON is read into a
 * validated document, and accessors of that document are then decoded into vertex and index data.
 * Inputs are mostly assembled in memory by GltfBuilder, so the expected indices follow the order
 * of its calls. Malformed JSON documents go through read_gltf_json as text, while damaged
 * containers go through read_gltf as bytes. The accessor readers take the document and the buffer
 * bytes as separate arguments. Most failures are compared by full message, so rewording an error
 * in the reader also means changing the text here.
 */
#include "quillon_render/gltf_reader.hpp"

#include "gltf_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_render::mesh3d::model::gltf {
namespace {

using testing::GltfBuilder;

// Folds success and failure into one string, so a table row can expect either "ok" or an exact
// message. The parsed document is dropped.
std::string error_of(std::string_view json) {
    auto document = read_gltf_json(json);
    return document ? "ok" : document.error();
}

quillon::Bytes bytes_of(std::string_view text) { return quillon::Bytes(text.begin(), text.end()); }

TEST(ReadGltfTest, ReadsTheDocumentAndTheBinaryChunk) {
    GltfBuilder gltf;
    const std::uint32_t mesh = gltf.triangle();
    gltf.add("materials", {{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.5, 1}}}},
                           {"alphaMode", "MASK"},
                           {"extensions", {{"KHR_materials_unlit", nlohmann::json::object()}}}});
    gltf.node({{"name", "hull"}, {"mesh", mesh}, {"translation", {1, 2, 3}}});
    gltf.scene({0});
    const auto read = read_gltf(gltf.glb());
    // The test has to stop here on failure, because the lines below dereference the result.
    ASSERT_TRUE(read) << read.error();
    const GltfFile& file = *read;
    ASSERT_TRUE(file.binary);
    EXPECT_EQ(*file.binary, gltf.bin);
    const Document& document = file.document;
    EXPECT_EQ(document.buffers.size(), 1u);
    // In a GLB, a first buffer without a uri takes its bytes from the binary chunk, so the missing
    // uri must survive as nullopt and not become an empty string.
    EXPECT_EQ(document.buffers[0].uri, std::nullopt);
    EXPECT_EQ(document.accessors[0].count, 3u);
    EXPECT_EQ(document.accessors[0].type, ElementType::Vec3);
    // The position attribute is an index into the document's accessors, not vertex data.
    EXPECT_EQ(document.meshes[0].primitives[0].position, 0u);
    EXPECT_EQ(document.meshes[0].primitives[0].mode, MODE_TRIANGLES);
    EXPECT_EQ(document.materials[0].alpha_mode, AlphaMode::Mask);
    // The material is MASK but writes no alphaCutoff, and the reader reports that absence instead
    // of filling in a default.
    EXPECT_EQ(document.materials[0].alpha_cutoff, std::nullopt);
    // The extension object is empty, so its presence alone must set the flag.
    EXPECT_TRUE(document.materials[0].unlit);
    EXPECT_EQ(document.nodes[0].name, "hull");
    EXPECT_EQ(document.nodes[0].translation, (Vec3{1, 2, 3}));
    EXPECT_EQ(document.scenes[0].nodes, (std::vector<std::uint32_t>{0}));
    // The same document as JSON has no binary chunk; what decides is the content.
    const GltfFile json = read_gltf(gltf.json_bytes()).value();
    EXPECT_FALSE(json.binary);
    // The data URI is still text at this stage: reading the document does not replace it with
    // decoded bytes.
    EXPECT_TRUE(json.document.buffers[0].uri->starts_with("data:application/octet-stream;base64,"));
}

TEST(ReadGltfTest, RefusesContainersThatDoNotHold) {
    GltfBuilder gltf;
    gltf.triangle();
    const quillon::Bytes good = gltf.glb();
    // Patches one 32-bit little-endian field in a fresh copy of the good file, leaving the other
    // bytes intact. A GLB keeps its version at byte 4, its total length at 8, the first chunk's
    // length at 12 and that chunk's type at 16; with(8, 12) writes 0C 00 00 00 at byte 8.
    const auto with = [&](std::size_t at, std::uint32_t value) {
        quillon::Bytes bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return bytes;
    };
    // Ten bytes still include the four-byte magic, so the input is taken for a GLB, but they fall
    // short of the 12-byte header.
    quillon::Bytes short_header(good.begin(), good.begin() + 10);
    // The header keeps the old length, so it now claims four bytes more than the file has.
    quillon::Bytes cut(good.begin(), good.end() - 4);
    // A total length of 12 covers the file header alone, which leaves no room for the first
    // chunk's header. The oversized chunk length instead passes that step and fails when the
    // chunk's end is compared with the container's.
    const std::pair<quillon::Bytes, std::string> cases[] = {
        {short_header, "GLB header is cut short"},
        {with(4, 1), "unsupported GLB version 1"},
        {cut,
         "GLB length " + std::to_string(good.size()) + " exceeds the file's " + std::to_string(cut.size()) + " bytes"},
        {with(16, 0x004E4942), "the first GLB chunk is not JSON"},
        {with(12, 0x7FFFFFFF), "GLB chunk ends past the container"},
        {with(8, 12), "GLB chunk header is cut short"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(read_gltf(bytes).error(), expected);
    // Without the GLB magic the bytes are parsed as JSON. The text has 9 characters, so the parser
    // stops at column 10, just past the end; only the start of its message is compared.
    EXPECT_TRUE(read_gltf(bytes_of("{\"asset\":")).error().starts_with("parse error at line 1, column 10"));
}

TEST(ReadGltfTest, RefusesDocumentsThatBreakTheRules) {
    // The asset and buffer fragments carry no leading comma, while texture, accessor and morph do,
    // so a row adds "," by hand before buffer only.
    const std::string asset = R"("asset": {"version": "2.0"})";
    // Twelve bytes are the limit for the range rows: a view at offset 8 with length 8 would end at
    // 16, and two VEC2 floats from offset 8 would end at 24.
    const std::string buffer = R"("buffers": [{"byteLength": 12}])";
    const std::string texture = R"(, "images": [{"uri": "a.png"}], "textures": [{"source": 0}])";
    // Having no bufferView, this accessor is valid without any buffer, which keeps the mesh rows
    // short.
    const std::string accessor = R"(, "accessors": [{"componentType": 5126, "count": 3, "type": "VEC3"}])";
    // A mesh of one primitive with two morph targets, its object left open.
    const std::string morph =
        accessor +
        R"(, "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "targets": [{"POSITION": 0}, {"NORMAL": 0}]}])";
    struct Case {
        std::string json;
        std::string expected;
    };
    // A refused row is meant to break one rule, so its message shows which check answered. Older
    // documents are recognised by a section that is an object instead of an array: an empty
    // `meshes` array gives the plain "missing" message. When `nodes` and `scenes` are both
    // objects, `nodes` is the one named. In the cycle row both nodes have exactly one parent, so
    // counting parents would not catch it. The weights [0.5, "1"] match the two targets in number
    // and so reach the type check.
    const Case cases[] = {
        {"[]", "the document is not a JSON object"},
        {"{}", "asset.version: missing"},
        {R"({"asset": {"generator": "old"}, "meshes": []})", "asset.version: missing"},
        // Sections of entries named by id, as glTF 1.0 and 0.8 write them.
        {R"({"asset": {"generator": "collada2gltf"}, "meshes": {"box": {"primitives": []}}})",
         "asset.version: missing; the document is glTF 1.0 or older (its `meshes` is an object of named entries), "
         "and only glTF 2.0 is read"},
        {R"({"scene": "default", "nodes": {"root": {}}, "scenes": {"default": {"nodes": ["root"]}}})",
         "asset.version: missing; the document is glTF 1.0 or older (its `nodes` is an object of named entries), "
         "and only glTF 2.0 is read"},
        {R"({"asset": {"version": "1.0"}})", "asset.version: version 1.0 is not 2.x"},
        {"{" + asset + R"(, "extensionsRequired": ["KHR_draco_mesh_compression"]})",
         "extensionsRequired: extension KHR_draco_mesh_compression is not supported"},
        {"{" + asset + R"(, "extensionsRequired": ["KHR_materials_unlit"]})", "ok"},
        {"{" + asset + R"(, "extensionsRequired": ["KHR_texture_transform"]})", "ok"},
        {"{" + asset + texture +
             R"(, "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"offset": [1]}}}}}]})",
         "materials[0].baseColorTexture.extensions.KHR_texture_transform.offset: expected an array of 2 numbers"},
        {"{" + asset + texture +
             R"(, "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"rotation": "1"}}}}}]})",
         "materials[0].baseColorTexture.extensions.KHR_texture_transform.rotation: expected a number"},
        {"{" + asset + texture +
             R"(, "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"texCoord": -1}}}}}]})",
         "materials[0].baseColorTexture.extensions.KHR_texture_transform.texCoord: expected a non-negative integer"},
        {"{" + asset + R"(, "buffers": {}})", "buffers: expected an array"},
        {"{" + asset + R"(, "buffers": [{}]})", "buffers[0].byteLength: missing"},
        {"{" + asset + R"(, "buffers": [{"byteLength": -1}]})",
         "buffers[0].byteLength: expected a non-negative integer"},
        {"{" + asset + "," + buffer + R"(, "bufferViews": [{"buffer": 1, "byteLength": 4}]})",
         "bufferViews[0].buffer: index 1 is out of range (1 buffers)"},
        {"{" + asset + "," + buffer + R"(, "bufferViews": [{"buffer": 0, "byteOffset": 8, "byteLength": 8}]})",
         "bufferViews[0]: the view ends past the 12 bytes of buffer 0"},
        {"{" + asset + "," + buffer + R"(, "bufferViews": [{"buffer": 0, "byteLength": 8, "byteStride": 6}]})",
         "bufferViews[0].byteStride: expected a multiple of 4 from 4 to 252"},
        {"{" + asset + "," + buffer +
             R"(, "bufferViews": [{"buffer": 0, "byteLength": 12}], "accessors": [{"bufferView": 0, "componentType": 5126, "count": 2, "type": "VEC2", "byteOffset": 8}]})",
         "accessors[0]: its elements end past the 12 bytes of buffer view 0"},
        {"{" + asset + R"(, "accessors": [{"componentType": 5127, "count": 1, "type": "VEC2"}]})",
         "accessors[0].componentType: expected a component type of 5120, 5121, 5122, 5123, 5125 or 5126"},
        {"{" + asset + R"(, "accessors": [{"componentType": 5126, "count": 1, "type": "VEC5"}]})",
         "accessors[0].type: expected SCALAR, VEC2, VEC3, VEC4, MAT2, MAT3 or MAT4"},
        {"{" + asset + R"(, "images": [{"mimeType": "image/png"}]})", "images[0]: needs a uri or a bufferView"},
        {"{" + asset + R"(, "textures": [{"source": 0}]})", "textures[0].source: index 0 is out of range (0 images)"},
        {"{" + asset + R"(, "meshes": [{"primitives": []}]})", "meshes[0].primitives: expected a non-empty array"},
        {"{" + asset + R"(, "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})",
         "meshes[0].primitives[0].attributes.POSITION: index 0 is out of range (0 accessors)"},
        {"{" + asset + R"(, "nodes": [{"children": [1]}, {"children": [0]}]})", "nodes[0]: node is part of a cycle"},
        {"{" + asset + R"(, "nodes": [{"children": [2]}, {"children": [2]}, {}]})",
         "nodes[2]: node has more than one parent"},
        {"{" + asset + R"(, "nodes": [{"children": [1]}, {}], "scenes": [{"nodes": [1]}]})",
         "scenes[0]: root node 1 has a parent"},
        {"{" + asset + R"(, "nodes": [{}], "scenes": [{"nodes": [0, 0]}]})", "scenes[0]: node 0 is listed twice"},
        {"{" + asset + R"(, "scenes": [{}], "scene": 1})", "scene: index 1 is out of range (1 scenes)"},
        {"{" + asset + R"(, "nodes": [{"matrix": [1, 0, 0]}]})", "nodes[0].matrix: expected an array of 16 numbers"},
        {"{" + asset + morph + R"(, "weights": [0.5]}]})", "meshes[0].weights: 1 weights for 2 morph targets"},
        {"{" + asset + morph + R"(, "weights": [0.5, "1"]}]})", "meshes[0].weights: expected a number"},
        {"{" + asset + morph + R"(, "weights": [0, 1]}]})", "ok"},
        {"{" + asset + morph + R"(}], "nodes": [{"mesh": 0, "weights": 1}]})",
         "nodes[0].weights: expected an array of numbers"},
        {"{" + asset + accessor + R"(, "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "targets": {}}]}]})",
         "meshes[0].primitives[0].targets: expected an array"},
        {"{" + asset + accessor +
             R"(, "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "targets": [{"POSITION": 1}]}]}]})",
         "meshes[0].primitives[0].targets[0].POSITION: index 1 is out of range (1 accessors)"},
    };
    // The JSON is printed on a mismatch because the rows have no names, and EXPECT lets the
    // remaining rows run.
    for (const Case& c : cases) EXPECT_EQ(error_of(c.json), c.expected) << c.json;
}

// The quaternion is in x, y, z, w order and turns 45 degrees about y: sin 22.5° is 0.38268343 and
// cos 22.5° is 0.92387953. Three different scales would expose swapped axes.
TEST(DecomposeMatrixTest, RecoversTranslationRotationAndAMirroringScale) {
    const math::Transform3d written{
        .translation = {1, 2, 3}, .rotation = {0.0f, 0.38268343f, 0.0f, 0.92387953f}, .scale = {2, 3, 4}};
    const Decomposed trs = decompose_matrix(written.matrix());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(trs.translation[i], written.translation[i]);
        EXPECT_NEAR(trs.scale[i], written.scale[i], 1e-5f);
    }
    // A quaternion and its negation describe the same turn, so comparing components also pins the
    // sign that decompose_matrix returns.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(trs.rotation[i], written.rotation[i], 1e-6f);
    // A mirror along one axis shows as a negative z scale.
    const Decomposed mirrored = decompose_matrix({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // The matrix mirrors x, yet the sign lands on z. The rotation makes up for it with a half turn
    // about y: diag(-1, 1, -1) times diag(1, 1, -1) gives diag(-1, 1, 1).
    EXPECT_EQ(mirrored.scale[2], -1.0f);
    EXPECT_EQ(mirrored.scale[0], 1.0f);
    // Rebuilding the matrix accepts either sign of the half-turn quaternion, since both give the
    // same product.
    const Mat4 back = math::Transform3d{mirrored.translation, mirrored.rotation, mirrored.scale}.matrix();
    // Indices 0, 5, 10 and 15 form the diagonal, hence i % 5; entry 0 holds the mirror.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], (i == 0 ? -1.0f : (i % 5 == 0 ? 1.0f : 0.0f)), 1e-6f) << i;
}

// Accessor numbers follow the order of the accessor calls, from uv as 0 to plain_bytes as 5, and
// the expected messages quote them. Inserting one earlier shifts those numbers.
TEST(AccessorReadTest, ReadsNormalizedIntegersStridesAndIndexWidths) {
    GltfBuilder gltf;
    // Normalized bytes divide by 255, so these four become the pairs (1, 0) and (0, 1).
    const std::uint8_t uv_bytes[] = {255, 0, 0, 255};
    const std::uint32_t uv = gltf.accessor(gltf.view(uv_bytes, 4), 5121, 2, "VEC2", true);
    const std::uint16_t rgb[] = {65535, 0, 32768};
    const std::uint32_t color = gltf.accessor(gltf.view(rgb, 6), 5123, 1, "VEC3", true);
    // Two VEC3 floats in a view of stride 16.
    const float strided[] = {1, 2, 3, 99, 4, 5, 6, 99};
    // An element takes 12 bytes but the next starts 16 on, so the 99s are gaps that must not
    // appear in the result.
    const std::uint32_t points = gltf.accessor(gltf.view(strided, sizeof strided, 16), 5126, 2, "VEC3");
    const std::uint8_t small[] = {0, 1, 2};
    const std::uint32_t bytes = gltf.accessor(gltf.view(small, 3), 5121, 3, "SCALAR");
    // 70000 does not fit in 16 bits; a reader that narrowed it would return 4464.
    const std::uint32_t ints[] = {7, 70000, 1};
    const std::uint32_t wide = gltf.accessor(gltf.view(ints, 12), 5125, 3, "SCALAR");
    // Same bytes as uv but without the normalized flag, which is enough for the texcoord reader to
    // refuse them.
    const std::uint32_t plain_bytes = gltf.accessor(gltf.view(uv_bytes, 4), 5121, 2, "VEC2");
    const GltfFile file = read_gltf(gltf.glb()).value();
    const std::vector<quillon::Bytes> buffers{*file.binary};
    EXPECT_EQ(read_accessor_texcoords(file.document, buffers, uv, "TEXCOORD_0").value(),
              (std::vector<Vec2>{{1, 0}, {0, 1}}));
    // The source is VEC3, so the reader supplies an alpha of 1.
    EXPECT_EQ(read_accessor_colors(file.document, buffers, color, "COLOR_0").value(),
              (std::vector<Rgba>{{1, 0, 32768.0f / 65535.0f, 1}}));
    EXPECT_EQ(read_accessor_vec3(file.document, buffers, points, "POSITION").value(),
              (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(read_accessor_indices(file.document, buffers, bytes).value(), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(read_accessor_indices(file.document, buffers, wide).value(), (std::vector<std::uint32_t>{7, 70000, 1}));
    EXPECT_EQ(read_accessor_texcoords(file.document, buffers, plain_bytes, "TEXCOORD_0").error(),
              "accessor 5 (TEXCOORD_0) must hold VEC2 floats or normalized unsigned bytes or shorts");
    EXPECT_EQ(read_accessor_vec3(file.document, buffers, uv, "NORMAL").error(),
              "accessor 0 (NORMAL) must hold VEC3 floats");
    // No label is passed here: the reader puts "indices" into the message itself.
    EXPECT_EQ(read_accessor_indices(file.document, buffers, points).error(),
              "accessor 2 (indices) must hold unsigned bytes, shorts or ints");
    // Bytes shorter than the document says: refused, never read past.
    const std::vector<quillon::Bytes> short_buffers{quillon::Bytes(buffers[0].begin(), buffers[0].begin() + 20)};
    // The document passed its range checks against the declared buffer length, so the reader has
    // to check the supplied bytes again. The two points span 16 + 12 = 28 bytes, more than the 20
    // given, wherever their view starts.
    EXPECT_EQ(read_accessor_vec3(file.document, short_buffers, points, "POSITION").error(),
              "accessor 2 (POSITION) lies outside its buffer");
}

}  // namespace
}  // namespace quillon_render::mesh3d::model::gltf
