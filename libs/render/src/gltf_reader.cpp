/*
 * Turns glTF 2.0 input, bare JSON or a GLB container, into a Document with checked section indices
 * and byte ranges, and decodes its accessors into vectors. read_gltf splits a container and passes
 * the JSON text to read_gltf_json, which parses it and has read_document fill the sections in
 * dependency order. Broken rules travel as a thrown Refusal up to read_gltf_json and leave it as
 * error text. The read_accessor functions run later, on buffers the caller has loaded, and share
 * locate for finding the bytes. transform_uv and decompose_matrix are independent arithmetic.
 */
#include "quillon_render/gltf_reader.hpp"

#include <quillon_base/math.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>

namespace quillon_render::mesh3d::model::gltf {
namespace {

using Json = nlohmann::json;

// The first broken rule of a document; thrown inside this file only and returned as the
// reader's error text.
struct Refusal {
    std::string text;
};

// Being noreturn lets functions such as as_uint and element_type end in a call to it without a
// return value. Call it only from code that runs under read_gltf_json, whose catch turns the
// Refusal into an error; locate and the read_accessor functions run outside that catch and return
// quillon::unexpected instead.
[[noreturn]] void refuse(std::string text) { throw Refusal{std::move(text)}; }

// Chunk types as le32 yields them: in file order the bytes spell J, S, O, N here, and B, I, N,
// zero below.
constexpr std::uint32_t CHUNK_JSON = 0x4E4F534A;
constexpr std::uint32_t CHUNK_BIN = 0x004E4942;

// Reads four bytes, lowest first, by shifting, so neither the host's byte order nor the alignment
// of p matters. The caller must have checked that four bytes are there. Each byte is widened to 32
// unsigned bits before the shift, because a promoted int could overflow when the top byte moves up
// by 24.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::size_t component_count(ElementType type) {
    // Indexed by the enumerator's value, so the order must stay that of ElementType: scalar,
    // vectors, then matrices, where a MAT3 has 3 x 3 = 9 components.
    constexpr std::size_t COUNTS[] = {1, 2, 3, 4, 4, 9, 16};
    return COUNTS[static_cast<std::size_t>(type)];
}

std::size_t component_size(ComponentType type) {
    switch (type) {
        case ComponentType::Byte:
        case ComponentType::UnsignedByte: return 1;
        case ComponentType::Short:
        case ComponentType::UnsignedShort: return 2;
        case ComponentType::UnsignedInt:
        case ComponentType::Float: return 4;
    }
    // Reached only by a value that is none of the enumerators; component_type lets no such value
    // into a Document.
    return 4;
}

std::string_view type_name(ElementType type) {
    // Same order as COUNTS in component_count. element_type also searches this table backwards,
    // from name to enumerator, so a changed order would alter what is parsed as well as what is
    // printed.
    constexpr std::string_view NAMES[] = {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"};
    return NAMES[static_cast<std::size_t>(type)];
}

// Where in the document a value is: "section[index].field" (or less).
std::string at(std::string_view section, std::size_t index, std::string_view field = {}) {
    // With a field the result reads like nodes[3].mesh, without one like nodes[3].
    if (field.empty()) return fmt::format("{}[{}]", section, index);
    return fmt::format("{}[{}].{}", section, index, field);
}

// Null stands for an absent key, which lets callers keep a field's default. A key that is present
// with a JSON null still gives a pointer, so the typed readers below refuse it rather than treat
// it as absent.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Accepts only numbers written as integers: 3 passes, while 3.0 is a floating-point value to the
// parser and is refused, as is -1.
std::uint64_t as_uint(const Json& value, const std::string& where) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // The parser stores plain non-negative integers as unsigned, so this is for values held as
    // signed, such as -0. The sign test must come before the conversion, which would wrap a
    // negative number to a huge one.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    refuse(where + ": expected a non-negative integer");
}

// Reads a reference into a section of count entries. With count 3 the indices 0 to 2 pass and 3 is
// refused; with an empty section no index passes. The comparison is done on the full 64 bits,
// before narrowing, so that 4294967296 cannot turn into index 0.
std::uint32_t as_index(const Json& value, std::size_t count, std::string_view what, const std::string& where) {
    const std::uint64_t index = as_uint(value, where);
    if (index >= count) refuse(fmt::format("{}: index {} is out of range ({} {})", where, index, count, what));
    return static_cast<std::uint32_t>(index);
}

float as_float(const Json& value, const std::string& where) {
    if (!value.is_number()) refuse(where + ": expected a number");
    const double d = value.get<double>();
    // A double beyond the float range has no defined conversion to float, so 1e39 becomes infinity
    // explicitly, and -1e39 negative infinity on the next line.
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

bool as_bool(const Json& value, const std::string& where) {
    if (!value.is_boolean()) refuse(where + ": expected true or false");
    return value.get<bool>();
}

// The string, moved out of the document (data: URIs can be large).
std::string take_string(Json& value, const std::string& where) {
    // The value in the JSON tree is left moved-from, so each string can be taken only once and
    // must not be read from the tree afterwards. This is why the callers hold a mutable Json.
    if (!value.is_string()) refuse(where + ": expected a string");
    return std::move(value.get_ref<std::string&>());
}

// Reads an array of exactly N numbers; a shorter or longer one is refused, not padded or cut. An
// element that is not a number is reported with the path of the whole array, without its position.
template <std::size_t N>
std::array<float, N> as_floats(const Json& value, const std::string& where) {
    if (!value.is_array() || value.size() != N) refuse(fmt::format("{}: expected an array of {} numbers", where, N));
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = as_float(value[i], where);
    return out;
}

// Separates an absent reference, which gives nullopt, from a broken one, which is refused by
// as_index.
std::optional<std::uint32_t> optional_index(const Json& object, const char* key, std::size_t count,
                                            std::string_view what, std::string_view section, std::size_t index) {
    const Json* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    return as_index(*value, count, what, at(section, index, key));
}

// The array `key` of the root, each element an object; empty when absent.
Json* section(Json& root, const char* key) {
    // Casting const away is allowed here because root itself is a mutable object; member merely
    // takes it as const. Mutable access is needed so that take_string can move strings out.
    Json* value = const_cast<Json*>(member(root, key));
    if (value == nullptr) return nullptr;
    if (!value->is_array()) refuse(fmt::format("{}: expected an array", key));
    // Checking the element kinds once here lets the loops of read_document call member on an
    // element without testing it again.
    for (std::size_t i = 0; i < value->size(); ++i) {
        if (!(*value)[i].is_object()) refuse(fmt::format("{}: expected an object", at(key, i)));
    }
    return value;
}

// Lets an absent section be looped over as if it were an empty array.
std::size_t size_of(const Json* array) { return array == nullptr ? 0 : array->size(); }

ElementType element_type(const Json& value, const std::string& where) {
    if (value.is_string()) {
        const std::string& name = value.get_ref<const std::string&>();
        // The bound 7 is the length of the table in type_name. Names must match exactly, including
        // case; a string that matches none falls through to the same refusal as a value that is
        // not a string.
        for (std::size_t t = 0; t < 7; ++t) {
            if (name == type_name(static_cast<ElementType>(t))) return static_cast<ElementType>(t);
        }
    }
    refuse(where + ": expected SCALAR, VEC2, VEC3, VEC4, MAT2, MAT3 or MAT4");
}

ComponentType component_type(const Json& value, const std::string& where) {
    // Anything but an integer becomes 0, which is no valid code and so lands in the default branch
    // with the message about component types. A negative integer is refused earlier, by as_uint.
    const std::uint64_t code = value.is_number_integer() ? as_uint(value, where) : 0;
    switch (code) {
        case 5120:
        case 5121:
        case 5122:
        case 5123:
        case 5125:
        // The code is cast straight to the enumeration, so ComponentType must keep the glTF codes
        // as its enumerator values.
        case 5126: return static_cast<ComponentType>(code);
        default: refuse(where + ": expected a component type of 5120, 5121, 5122, 5123, 5125 or 5126");
    }
}

// Here object is the JSON object that holds texCoord, while where already includes the key's name.
// Without the key the set is 0.
std::uint32_t read_tex_coord(const Json& object, const std::string& where) {
    const Json* set = member(object, "texCoord");
    if (set == nullptr) return 0;
    // Clamping keeps a huge set number huge. Plain narrowing would turn 4294967296 into 0 and
    // quietly select the first set.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(as_uint(*set, where), UINT32_MAX));
}

TextureTransform read_texture_transform(const Json& object, const std::string& where) {
    if (!object.is_object()) refuse(where + ": expected an object");
    TextureTransform transform;
    if (const Json* offset = member(object, "offset")) transform.offset = as_floats<2>(*offset, where + ".offset");
    if (const Json* rotation = member(object, "rotation"))
        transform.rotation = as_float(*rotation, where + ".rotation");
    if (const Json* scale = member(object, "scale")) transform.scale = as_floats<2>(*scale, where + ".scale");
    // The presence test matters because read_tex_coord returns 0 for an absent key. Assigning that
    // would make a transform without texCoord look as if it asked for set 0.
    if (member(object, "texCoord") != nullptr) transform.tex_coord = read_tex_coord(object, where + ".texCoord");
    return transform;
}

// Each key is optional, and an absent one leaves the Material's own default in place.
// texture_count must be the final number of textures, so the textures section has to be read
// first.
Material read_material(const Json& object, std::size_t i, std::size_t texture_count) {
    Material material;
    if (const Json* pbr = member(object, "pbrMetallicRoughness")) {
        if (!pbr->is_object()) refuse(at("materials", i, "pbrMetallicRoughness") + ": expected an object");
        if (const Json* factor = member(*pbr, "baseColorFactor")) {
            material.base_color_factor = as_floats<4>(*factor, at("materials", i, "baseColorFactor"));
        }
        if (const Json* texture = member(*pbr, "baseColorTexture")) {
            const std::string where = at("materials", i, "baseColorTexture");
            if (!texture->is_object()) refuse(where + ": expected an object");
            // Unlike the other keys of a material, index is required once baseColorTexture is
            // there, since a texture reference without a target has no meaning.
            const Json* index = member(*texture, "index");
            if (index == nullptr) refuse(where + ": missing index");
            TextureRef ref{.index = as_index(*index, texture_count, "textures", where + ".index")};
            ref.tex_coord = read_tex_coord(*texture, where + ".texCoord");
            // An extensions value that is not an object is passed over as if absent, but a
            // KHR_texture_transform found inside it must be well formed.
            const Json* extensions = member(*texture, "extensions");
            if (const Json* transform = extensions != nullptr && extensions->is_object()
                                            ? member(*extensions, "KHR_texture_transform")
                                            : nullptr) {
                ref.transform = read_texture_transform(*transform, where + ".extensions.KHR_texture_transform");
            }
            material.base_color_texture = ref;
        }
        if (const Json* roughness = member(*pbr, "roughnessFactor")) {
            material.roughness_factor = as_float(*roughness, at("materials", i, "roughnessFactor"));
        }
    }
    if (const Json* emissive = member(object, "emissiveFactor")) {
        material.emissive_factor = as_floats<3>(*emissive, at("materials", i, "emissiveFactor"));
    }
    if (const Json* mode = member(object, "alphaMode")) {
        const std::string where = at("materials", i, "alphaMode");
        // A value that is not a string matches none of the three names and is refused by the last
        // branch, with the same message as an unknown name.
        const std::string name = mode->is_string() ? mode->get<std::string>() : std::string();
        if (name == "OPAQUE") {
            material.alpha_mode = AlphaMode::Opaque;
        } else if (name == "MASK") {
            material.alpha_mode = AlphaMode::Mask;
        } else if (name == "BLEND") {
            material.alpha_mode = AlphaMode::Blend;
        } else {
            refuse(where + ": expected OPAQUE, MASK or BLEND");
        }
    }
    if (const Json* cutoff = member(object, "alphaCutoff")) {
        material.alpha_cutoff = as_float(*cutoff, at("materials", i, "alphaCutoff"));
    }
    if (const Json* sided = member(object, "doubleSided")) {
        material.double_sided = as_bool(*sided, at("materials", i, "doubleSided"));
    }
    if (const Json* extensions = member(object, "extensions"); extensions != nullptr && extensions->is_object()) {
        // The presence of the key is the whole signal; its value is not looked at.
        material.unlit = member(*extensions, "KHR_materials_unlit") != nullptr;
        if (const Json* strength = member(*extensions, "KHR_materials_emissive_strength")) {
            // An extension without emissiveStrength, or one that is not an object, leaves the
            // default strength unchanged.
            if (const Json* value = strength->is_object() ? member(*strength, "emissiveStrength") : nullptr) {
                material.emissive_strength = as_float(*value, at("materials", i, "emissiveStrength"));
            }
        }
    }
    return material;
}

// Resolves one primitive to accessor and material indices, so both of those sections must be
// complete beforehand. Only the ranges of the indices are checked here; whether an accessor has
// the right type is decided later, when a read_accessor function decodes it.
Primitive read_primitive(const Json& object, const std::string& where, std::size_t accessor_count,
                         std::size_t material_count) {
    Primitive primitive;
    const Json* attributes = member(object, "attributes");
    if (attributes == nullptr || !attributes->is_object()) refuse(where + ".attributes: expected an object");
    // An attributes object is required, but no particular attribute is. The index is checked
    // before the name is looked at, so an unknown attribute with a bad index refuses the document
    // too.
    for (const auto& [name, value] : attributes->items()) {
        const std::uint32_t accessor = as_index(value, accessor_count, "accessors", where + ".attributes." + name);
        if (name == "POSITION") {
            primitive.position = accessor;
        } else if (name == "NORMAL") {
            primitive.normal = accessor;
        } else if (name == "TEXCOORD_0") {
            primitive.texcoord0 = accessor;
        } else if (name == "COLOR_0") {
            primitive.color0 = accessor;
        } else {
            // Kept without their names. The JSON library iterates an object in sorted key order,
            // so the entries follow the alphabetical order of the attribute names, not the order
            // in the file.
            primitive.other_attributes.push_back(accessor);
        }
    }
    if (const Json* indices = member(object, "indices")) {
        primitive.indices = as_index(*indices, accessor_count, "accessors", where + ".indices");
    }
    if (const Json* material = member(object, "material")) {
        primitive.material = as_index(*material, material_count, "materials", where + ".material");
    }
    if (const Json* mode = member(object, "mode")) {
        const std::uint64_t value = as_uint(*mode, where + ".mode");
        // Tested on the 64-bit value, so a number such as 4294967300 is refused instead of
        // narrowing to 4.
        if (value > 6) refuse(where + ".mode: expected 0 to 6");
        primitive.mode = static_cast<std::uint32_t>(value);
    }
    if (const Json* targets = member(object, "targets")) {
        if (!targets->is_array()) refuse(where + ".targets: expected an array");
        for (std::size_t t = 0; t < targets->size(); ++t) {
            const std::string target_at = fmt::format("{}.targets[{}]", where, t);
            const Json& target = (*targets)[t];
            if (!target.is_object()) refuse(target_at + ": expected an object");
            // One entry is added per target, even for an empty object, so that the number of
            // targets can be compared with the number of weights in read_document.
            MorphTarget& out = primitive.targets.emplace_back();
            for (const auto& [name, value] : target.items()) {
                const std::uint32_t accessor = as_index(value, accessor_count, "accessors", target_at + "." + name);
                // Other attributes of a target are dropped, though their index has already been
                // checked.
                if (name == "POSITION") out.position = accessor;
                if (name == "NORMAL") out.normal = accessor;
            }
        }
    }
    return primitive;
}

// Any length is accepted, including an empty array. Matching the length to morph targets is left
// to read_document, which does so for the weights of a mesh.
std::vector<float> read_weights(const Json& value, const std::string& where) {
    if (!value.is_array()) refuse(where + ": expected an array of numbers");
    std::vector<float> weights;
    weights.reserve(value.size());
    for (const Json& weight : value) weights.push_back(as_float(weight, where));
    return weights;
}

// EXT_mesh_gpu_instancing of node i: its attribute accessors, of one element count.
Instancing read_instancing(const Json& extension, std::size_t i, const Document& document) {
    const std::string where = at("nodes", i, "extensions.EXT_mesh_gpu_instancing");
    const Json* attributes = extension.is_object() ? member(extension, "attributes") : nullptr;
    if (attributes == nullptr || !attributes->is_object()) refuse(where + ".attributes: expected an object");
    Instancing instancing;
    // Name of the first attribute accepted. It marks that instancing.count has been set, and it is
    // quoted when a later attribute disagrees.
    std::optional<std::string> first;
    for (const auto& [name, value] : attributes->items()) {
        std::optional<std::uint32_t>* slot = name == "TRANSLATION" ? &instancing.translation
                                             : name == "ROTATION"  ? &instancing.rotation
                                             : name == "SCALE"     ? &instancing.scale
                                                                   : nullptr;
        // Other attributes (an instance id, a colour) carry data the renderer does not draw.
        if (slot == nullptr) continue;
        const std::uint32_t accessor =
            as_index(value, document.accessors.size(), "accessors", where + ".attributes." + name);
        const std::uint64_t count = document.accessors[accessor].count;
        // The first accepted attribute fixes the count and the others must equal it. Keys come in
        // sorted order, so with ROTATION of 10 elements and TRANSLATION of 12 in node 4 the text
        // is: nodes[4]: instance attribute ROTATION has 10 elements, TRANSLATION has 12.
        if (first && count != instancing.count) {
            refuse(fmt::format("{}: instance attribute {} has {} elements, {} has {}", at("nodes", i), *first,
                               instancing.count, name, count));
        }
        if (!first) first = name;
        instancing.count = count;
        *slot = accessor;
    }
    // An extension whose attributes are all unknown would leave no instance count, so it is
    // refused instead of giving zero instances.
    if (!first) refuse(where + ".attributes: expected TRANSLATION, ROTATION or SCALE");
    return instancing;
}

// Reads one node against a Document whose accessors and meshes are already complete. A matrix and
// separate translation, rotation and scale are stored independently; nothing here chooses between
// them or combines them.
Node read_node(Json& object, std::size_t i, std::size_t node_count, const Document& document) {
    const std::size_t mesh_count = document.meshes.size();
    Node node;
    if (Json* name = const_cast<Json*>(member(object, "name"))) node.name = take_string(*name, at("nodes", i, "name"));
    if (const Json* children = member(object, "children")) {
        if (!children->is_array()) refuse(at("nodes", i, "children") + ": expected an array");
        node.children.reserve(children->size());
        // Children may point forward to nodes that have not been read yet, so they are checked
        // against the size of the JSON array, node_count, and not against document.nodes, which is
        // still growing.
        for (std::size_t c = 0; c < children->size(); ++c) {
            node.children.push_back(
                as_index((*children)[c], node_count, "nodes", fmt::format("{}[{}]", at("nodes", i, "children"), c)));
        }
    }
    node.mesh = optional_index(object, "mesh", mesh_count, "meshes", "nodes", i);
    if (const Json* matrix = member(object, "matrix")) node.matrix = as_floats<16>(*matrix, at("nodes", i, "matrix"));
    if (const Json* t = member(object, "translation"))
        node.translation = as_floats<3>(*t, at("nodes", i, "translation"));
    if (const Json* r = member(object, "rotation")) node.rotation = as_floats<4>(*r, at("nodes", i, "rotation"));
    if (const Json* s = member(object, "scale")) node.scale = as_floats<3>(*s, at("nodes", i, "scale"));
    if (const Json* weights = member(object, "weights"))
        node.weights = read_weights(*weights, at("nodes", i, "weights"));
    const Json* extensions = member(object, "extensions");
    // Instancing is read only for a node with a mesh. On any other node the extension is ignored,
    // even when it is malformed, so node.mesh must be set before this point.
    if (const Json* instancing =
            extensions != nullptr && extensions->is_object() ? member(*extensions, "EXT_mesh_gpu_instancing") : nullptr;
        instancing != nullptr && node.mesh) {
        node.instancing = read_instancing(*instancing, i, document);
    }
    return node;
}

// Nodes form trees: one parent at most, every node reachable from a node without parent,
// scene roots without parent and listed once.
void check_node_trees(const Document& document) {
    const std::size_t n = document.nodes.size();
    // -1 means no parent. The elements are signed 64-bit so that every 32-bit node index fits
    // beside that marker.
    std::vector<std::int64_t> parent(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        for (const std::uint32_t child : document.nodes[i].children) {
            // A child listed twice by the same node is refused here as well, because its entry is
            // already set the second time. Indexing by child relies on the range check in
            // read_node.
            if (parent[child] >= 0) refuse(fmt::format("nodes[{}]: node has more than one parent", child));
            parent[child] = static_cast<std::int64_t>(i);
        }
    }
    // Walks down from each node without a parent, using an explicit stack so that a very deep tree
    // does not use up the call stack. Each node has at most one parent by now, so none is pushed
    // twice and the walk ends without testing reached.
    std::vector<bool> reached(n, false);
    std::vector<std::uint32_t> stack;
    for (std::size_t i = 0; i < n; ++i) {
        if (parent[i] >= 0) continue;
        stack.push_back(static_cast<std::uint32_t>(i));
        while (!stack.empty()) {
            const std::uint32_t node = stack.back();
            stack.pop_back();
            reached[node] = true;
            for (const std::uint32_t child : document.nodes[node].children) stack.push_back(child);
        }
    }
    // A node not reached has only ancestors with parents, so going upwards ends in a loop. For 0
    // -> 1 -> 0 both nodes have a parent, no walk starts, and node 0 is reported. A node that
    // merely hangs below a loop is reported with the same words.
    for (std::size_t i = 0; i < n; ++i) {
        if (!reached[i]) refuse(fmt::format("nodes[{}]: node is part of a cycle", i));
    }
    for (std::size_t s = 0; s < document.scenes.size(); ++s) {
        std::set<std::uint32_t> listed;
        for (const std::uint32_t root : document.scenes[s].nodes) {
            if (parent[root] >= 0) refuse(fmt::format("scenes[{}]: root node {} has a parent", s, root));
            if (!listed.insert(root).second) refuse(fmt::format("scenes[{}]: node {} is listed twice", s, root));
        }
    }
}

// Reads the sections in the order of their references: buffers, views, accessors, images,
// samplers, textures, materials, meshes, nodes, scenes. Each step checks indices against the
// vectors filled before it, so moving a loop up would make valid indices fail. The first broken
// rule ends the reading through refuse.
Document read_document(Json& root) {
    if (!root.is_object()) refuse("the document is not a JSON object");
    // The version is checked before any section, because an older document would otherwise fail in
    // section with a message about arrays that hides the real cause.
    const Json* asset = member(root, "asset");
    const Json* version = asset != nullptr && asset->is_object() ? member(*asset, "version") : nullptr;
    if (version == nullptr || !version->is_string()) {
        // glTF 1.0 and older name the entries of their sections by id.
        for (const char* key : {"meshes", "nodes", "scenes", "accessors", "bufferViews", "buffers", "materials"}) {
            if (const Json* older = member(root, key); older != nullptr && older->is_object()) {
                refuse(
                    fmt::format("asset.version: missing; the document is glTF 1.0 or older (its `{}` is an object "
                                "of named entries), and only glTF 2.0 is read",
                                key));
            }
        }
        refuse("asset.version: missing");
    }
    // The dot is part of the test: 2.0 and 2.1 pass, while a bare 2 and 20.0 do not.
    if (!version->get_ref<const std::string&>().starts_with("2.")) {
        refuse(fmt::format("asset.version: version {} is not 2.x", version->get<std::string>()));
    }
    if (const Json* required = member(root, "extensionsRequired")) {
        if (!required->is_array()) refuse("extensionsRequired: expected an array");
        for (const Json& name : *required) {
            // An entry that is not a string is dumped as JSON text, so the message can show it;
            // such text matches none of the supported names.
            const std::string text = name.is_string() ? name.get<std::string>() : name.dump();
            if (text != "KHR_materials_unlit" && text != "KHR_materials_emissive_strength" &&
                text != "EXT_mesh_gpu_instancing" && text != "KHR_texture_transform") {
                refuse(fmt::format("extensionsRequired: extension {} is not supported", text));
            }
        }
    }
    // All sections have their outer shape checked before any is read. The pointers stay valid
    // through the loops below, since those only move strings out of root and add or remove
    // nothing.
    Json* buffers = section(root, "buffers");
    Json* views = section(root, "bufferViews");
    Json* accessors = section(root, "accessors");
    Json* images = section(root, "images");
    Json* samplers = section(root, "samplers");
    Json* textures = section(root, "textures");
    Json* materials = section(root, "materials");
    Json* meshes = section(root, "meshes");
    Json* nodes = section(root, "nodes");
    Json* scenes = section(root, "scenes");

    Document document;
    for (std::size_t i = 0; i < size_of(buffers); ++i) {
        Json& object = (*buffers)[i];
        Buffer& buffer = document.buffers.emplace_back();
        const Json* length = member(object, "byteLength");
        if (length == nullptr) refuse(at("buffers", i, "byteLength") + ": missing");
        // This is the declared length. The bytes are not loaded yet, so the views are checked
        // against this number, and locate checks again against the real size.
        buffer.byte_length = as_uint(*length, at("buffers", i, "byteLength"));
        if (Json* uri = const_cast<Json*>(member(object, "uri")))
            buffer.uri = take_string(*uri, at("buffers", i, "uri"));
    }
    for (std::size_t i = 0; i < size_of(views); ++i) {
        const Json& object = (*views)[i];
        BufferView& view = document.buffer_views.emplace_back();
        const Json* buffer = member(object, "buffer");
        const Json* length = member(object, "byteLength");
        if (buffer == nullptr) refuse(at("bufferViews", i, "buffer") + ": missing");
        if (length == nullptr) refuse(at("bufferViews", i, "byteLength") + ": missing");
        view.buffer = as_index(*buffer, document.buffers.size(), "buffers", at("bufferViews", i, "buffer"));
        view.byte_length = as_uint(*length, at("bufferViews", i, "byteLength"));
        if (const Json* offset = member(object, "byteOffset")) {
            view.byte_offset = as_uint(*offset, at("bufferViews", i, "byteOffset"));
        }
        if (const Json* stride = member(object, "byteStride")) {
            const std::uint64_t value = as_uint(*stride, at("bufferViews", i, "byteStride"));
            // Applies only to an explicit stride: 12 passes, 0, 6 and 256 do not. When the key is
            // absent, byte_stride stays unset and elements are taken as tightly packed.
            if (value < 4 || value > 252 || value % 4 != 0) {
                refuse(at("bufferViews", i, "byteStride") + ": expected a multiple of 4 from 4 to 252");
            }
            view.byte_stride = static_cast<std::uint32_t>(value);
        }
        // Summed in 128 bits because two 64-bit values can wrap: offset 18446744073709551615 plus
        // length 2 would give 1 and pass the test. An end equal to the buffer's length is allowed.
        const unsigned __int128 end = (unsigned __int128)view.byte_offset + view.byte_length;
        if (end > document.buffers[view.buffer].byte_length) {
            refuse(fmt::format("{}: the view ends past the {} bytes of buffer {}", at("bufferViews", i),
                               document.buffers[view.buffer].byte_length, view.buffer));
        }
    }
    for (std::size_t i = 0; i < size_of(accessors); ++i) {
        const Json& object = (*accessors)[i];
        Accessor& accessor = document.accessors.emplace_back();
        const Json* components = member(object, "componentType");
        const Json* count = member(object, "count");
        const Json* type = member(object, "type");
        if (components == nullptr) refuse(at("accessors", i, "componentType") + ": missing");
        if (count == nullptr) refuse(at("accessors", i, "count") + ": missing");
        if (type == nullptr) refuse(at("accessors", i, "type") + ": missing");
        accessor.component_type = component_type(*components, at("accessors", i, "componentType"));
        accessor.count = as_uint(*count, at("accessors", i, "count"));
        accessor.type = element_type(*type, at("accessors", i, "type"));
        // An accessor without a view is valid. It still has a count, and the read_accessor
        // functions return that many zero-filled elements.
        accessor.buffer_view =
            optional_index(object, "bufferView", document.buffer_views.size(), "buffer views", "accessors", i);
        if (const Json* offset = member(object, "byteOffset")) {
            accessor.byte_offset = as_uint(*offset, at("accessors", i, "byteOffset"));
        }
        if (const Json* normalized = member(object, "normalized")) {
            accessor.normalized = as_bool(*normalized, at("accessors", i, "normalized"));
        }
        // Only the presence of the key is recorded; the substituted values themselves are not
        // read.
        accessor.sparse = member(object, "sparse") != nullptr;
        // With no elements there is nothing to bound, and count - 1 below would wrap around to a
        // huge number.
        if (accessor.buffer_view && accessor.count > 0) {
            const BufferView& view = document.buffer_views[*accessor.buffer_view];
            const std::size_t element = component_count(accessor.type) * component_size(accessor.component_type);
            const std::uint64_t stride = view.byte_stride.value_or(element);
            // The last element needs only its own size, not a whole stride. Three VEC3 floats take
            // 12 bytes each: packed they end at 12 * 2 + 12 = 36, with a stride of 32 at 32 * 2 +
            // 12 = 76. The product is formed in 128 bits because count can be any 64-bit value.
            const unsigned __int128 end =
                (unsigned __int128)accessor.byte_offset + (unsigned __int128)stride * (accessor.count - 1) + element;
            if (end > view.byte_length) {
                refuse(fmt::format("{}: its elements end past the {} bytes of buffer view {}", at("accessors", i),
                                   view.byte_length, *accessor.buffer_view));
            }
        }
    }
    for (std::size_t i = 0; i < size_of(images); ++i) {
        Json& object = (*images)[i];
        Image& image = document.images.emplace_back();
        if (Json* uri = const_cast<Json*>(member(object, "uri"))) image.uri = take_string(*uri, at("images", i, "uri"));
        image.buffer_view =
            optional_index(object, "bufferView", document.buffer_views.size(), "buffer views", "images", i);
        // At least one source is required; when both are given, both are kept.
        if (!image.uri && !image.buffer_view) refuse(at("images", i) + ": needs a uri or a bufferView");
    }
    for (std::size_t i = 0; i < size_of(samplers); ++i) {
        Sampler& sampler = document.samplers.emplace_back();
        if (const Json* wrap = member((*samplers)[i], "wrapS")) {
            // Clamped for the same reason as in read_tex_coord: narrowing could turn an absurd
            // number into a valid wrap mode.
            sampler.wrap_s = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(as_uint(*wrap, at("samplers", i, "wrapS")), UINT32_MAX));
        }
    }
    for (std::size_t i = 0; i < size_of(textures); ++i) {
        const Json& object = (*textures)[i];
        // The braces fill the texture by position, so the sampler must come before the source.
        // Either may be absent.
        document.textures.push_back(
            {optional_index(object, "sampler", document.samplers.size(), "samplers", "textures", i),
             optional_index(object, "source", document.images.size(), "images", "textures", i)});
    }
    for (std::size_t i = 0; i < size_of(materials); ++i) {
        document.materials.push_back(read_material((*materials)[i], i, document.textures.size()));
    }
    for (std::size_t i = 0; i < size_of(meshes); ++i) {
        const Json* primitives = member((*meshes)[i], "primitives");
        // An empty primitives array is refused, so a mesh in the Document has at least one
        // primitive.
        if (primitives == nullptr || !primitives->is_array() || primitives->empty()) {
            refuse(at("meshes", i, "primitives") + ": expected a non-empty array");
        }
        Mesh& mesh = document.meshes.emplace_back();
        if (Json* name = const_cast<Json*>(member((*meshes)[i], "name"))) {
            mesh.name = take_string(*name, at("meshes", i, "name"));
        }
        mesh.primitives.reserve(primitives->size());
        for (std::size_t p = 0; p < primitives->size(); ++p) {
            const std::string where = fmt::format("{}[{}]", at("meshes", i, "primitives"), p);
            if (!(*primitives)[p].is_object()) refuse(where + ": expected an object");
            mesh.primitives.push_back(
                read_primitive((*primitives)[p], where, document.accessors.size(), document.materials.size()));
        }
        if (const Json* weights = member((*meshes)[i], "weights")) {
            mesh.weights = read_weights(*weights, at("meshes", i, "weights"));
            // Weights apply to the mesh as a whole, so each of its primitives must have exactly
            // that many targets. Two weights on a primitive with one target give:
            // meshes[0].weights: 2 weights for 1 morph targets. A mesh without the weights key
            // skips this comparison.
            for (const Primitive& primitive : mesh.primitives) {
                if (primitive.targets.size() != mesh.weights.size()) {
                    refuse(fmt::format("{}: {} weights for {} morph targets", at("meshes", i, "weights"),
                                       mesh.weights.size(), primitive.targets.size()));
                }
            }
        }
    }
    for (std::size_t i = 0; i < size_of(nodes); ++i) {
        // The document is passed while its nodes are still being added; read_node uses only its
        // accessors and meshes, which are final.
        document.nodes.push_back(read_node((*nodes)[i], i, size_of(nodes), document));
    }
    for (std::size_t i = 0; i < size_of(scenes); ++i) {
        Scene& scene = document.scenes.emplace_back();
        if (const Json* roots = member((*scenes)[i], "nodes")) {
            if (!roots->is_array()) refuse(at("scenes", i, "nodes") + ": expected an array");
            for (std::size_t r = 0; r < roots->size(); ++r) {
                // Nodes are complete now, so their real number serves as the limit. That a root
                // has no parent and appears once is checked afterwards in check_node_trees.
                scene.nodes.push_back(as_index((*roots)[r], document.nodes.size(), "nodes",
                                               fmt::format("{}[{}]", at("scenes", i, "nodes"), r)));
            }
        }
    }
    // An absent key leaves the document without a chosen scene; a present one must name an
    // existing scene.
    if (const Json* scene = member(root, "scene")) {
        document.scene = as_index(*scene, document.scenes.size(), "scenes", "scene");
    }
    // Runs after both nodes and scenes have been range-checked, because it uses their indices
    // directly as positions in its vectors.
    check_node_trees(document);
    for (const auto& [key, count] :
         {std::pair{"skins", &document.skin_count}, std::pair{"animations", &document.animation_count}}) {
        // Skins and animations are only counted. A value that is not an array leaves the count as
        // it was instead of refusing the document.
        if (const Json* items = member(root, key); items != nullptr && items->is_array()) *count = items->size();
    }
    return document;
}

// Where an accessor's elements lie in the loaded bytes; no bytes for an accessor without view.
struct Elements {
    // Points into the caller's buffers and owns nothing, so it is valid only as long as those
    // bytes are.
    const std::uint8_t* data = nullptr;
    // Bytes from the start of one element to the start of the next; stays 0 when there is no data.
    std::size_t stride = 0;
    // Taken from the accessor and set even when data is null, so null does not imply a count of 0.
    std::uint64_t count = 0;
};

// Finds the bytes of accessor index and checks them against the buffers as loaded, where
// buffers[k] must hold the bytes of the document's buffer k. The argument what only names the
// accessor's role in the error text.
quillon::Expected<Elements, std::string> locate(const Document& document, std::span<const quillon::Bytes> buffers,
                                                std::uint32_t index, std::string_view what) {
    if (index >= document.accessors.size()) return quillon::unexpected(fmt::format("accessor {} is missing", index));
    const Accessor& accessor = document.accessors[index];
    Elements elements{nullptr, 0, accessor.count};
    // Succeeds with null data, which the callers turn into zeros or an empty result. The test also
    // keeps count - 1 below from wrapping.
    if (!accessor.buffer_view || accessor.count == 0) return elements;
    const BufferView& view = document.buffer_views[*accessor.buffer_view];
    const std::size_t element = component_count(accessor.type) * component_size(accessor.component_type);
    elements.stride = view.byte_stride.value_or(element);
    const unsigned __int128 start = (unsigned __int128)view.byte_offset + accessor.byte_offset;
    // For a view at 100, an accessor offset of 12 and two packed VEC3 floats, start is 112 and end
    // is 112 + 12 + 12 = 136.
    const unsigned __int128 end = start + (unsigned __int128)elements.stride * (accessor.count - 1) + element;
    // Three limits apply: the buffer was supplied, the range lies within the bytes actually
    // loaded, which may be fewer than the declared byteLength, and it lies within the view. The
    // pointer below is formed only once all of them hold.
    if (view.buffer >= buffers.size() || end > buffers[view.buffer].size() ||
        end > (unsigned __int128)view.byte_offset + view.byte_length) {
        return quillon::unexpected(fmt::format("accessor {} ({}) lies outside its buffer", index, what));
    }
    elements.data = buffers[view.buffer].data() + static_cast<std::size_t>(start);
    return elements;
}

// Component c of element i as f32 (normalized integers mapped to 0..1).
float component(const Elements& elements, ComponentType type, std::uint64_t i, std::size_t c) {
    // Gives the zeros of an accessor without a view, so callers can loop over count without
    // testing for data.
    if (elements.data == nullptr) return 0.0f;
    const std::uint8_t* p = elements.data + i * elements.stride + c * component_size(type);
    switch (type) {
        // The full byte range maps onto 0 to 1: 0 gives 0, 51 gives 0.2 and 255 gives 1.
        case ComponentType::UnsignedByte: return static_cast<float>(*p) / 255.0f;
        case ComponentType::UnsignedShort: {
            std::uint16_t v;
            // Copied instead of read through a cast pointer, since an offset or stride may place
            // the value at an address not aligned for its type.
            std::memcpy(&v, p, 2);
            return static_cast<float>(v) / 65535.0f;
        }
        // Takes the four bytes as a float, whatever the type says. Callers must therefore first
        // let only the types accepted by float_or_normalized through.
        default: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// States which accessors component can decode. An unsigned byte or short without the normalized
// flag fails, because component divides by the maximum regardless of the flag.
bool float_or_normalized(const Accessor& accessor) {
    return accessor.component_type == ComponentType::Float ||
           (accessor.normalized && (accessor.component_type == ComponentType::UnsignedByte ||
                                    accessor.component_type == ComponentType::UnsignedShort));
}

}  // namespace

// The boundary where thrown errors become returned ones: a Refusal from read_document and the JSON
// library's own exceptions both end as error text. Other exceptions, such as std::bad_alloc, pass
// through to the caller.
quillon::Expected<Document, std::string> read_gltf_json(std::string_view json) {
    // Tested before parsing, because the parsed tree is built in memory as a whole. A text of
    // exactly the limit is still read.
    if (json.size() > MAX_GLTF_JSON_BYTES) {
        return quillon::unexpected(
            fmt::format("JSON of {} bytes is larger than the limit of {} bytes", json.size(), MAX_GLTF_JSON_BYTES));
    }
    try {
        // Not const, since read_document moves the strings out of this tree. The tree is gone when
        // the function returns, so the Document must keep nothing that points into it.
        Json root = Json::parse(json.begin(), json.end());
        return read_document(root);
    } catch (const Refusal& refusal) {
        return quillon::unexpected(refusal.text);
    } catch (const Json::exception& error) {
        // "[json.exception.parse_error.101] parse error at line 1, ..." without its tag.
        std::string_view text = error.what();
        // Only a message that starts with the library's tag is cut, and only up to the first
        // closing bracket and space; a message of another form is passed on whole.
        if (const std::size_t tag = text.find("] "); text.starts_with("[json.") && tag != std::string_view::npos) {
            text.remove_prefix(tag + 2);
        }
        return quillon::unexpected(std::string(text));
    }
}

// Tells the two forms apart by content, not by file name: input that starts with the bytes glTF is
// a container, and everything else, including empty input, goes to the JSON parser and fails there
// if it is not JSON. Only a container can yield a binary part.
quillon::Expected<GltfFile, std::string> read_gltf(std::span<const std::uint8_t> bytes) {
    const bool glb = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    if (!glb) {
        auto document = read_gltf_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!document) return quillon::unexpected(std::move(document).error());
        return GltfFile{std::move(document).value(), std::nullopt};
    }
    // The header is three 4-byte fields: the magic already compared, the version at 4 and the
    // total length at 8. This check must precede both le32 calls.
    if (bytes.size() < 12) return quillon::unexpected(std::string("GLB header is cut short"));
    const std::uint32_t version = le32(bytes.data() + 4);
    if (version != 2) return quillon::unexpected(fmt::format("unsupported GLB version {}", version));
    const std::uint32_t length = le32(bytes.data() + 8);
    // A length shorter than the input is accepted. From here on length is the limit and not
    // bytes.size(), so bytes after the container are ignored.
    if (length > bytes.size()) {
        return quillon::unexpected(fmt::format("GLB length {} exceeds the file's {} bytes", length, bytes.size()));
    }
    std::size_t offset = 12;
    // Reads the chunk at offset, stores its type in the argument and moves the shared offset past
    // it, so successive calls walk the container. With a JSON chunk of 20 bytes, offset goes from
    // 12 to 12 + 8 + 20 = 40. On an error offset stays where it was.
    const auto chunk = [&](std::uint32_t& type) -> quillon::Expected<std::span<const std::uint8_t>, std::string> {
        // Must come first: it guarantees offset + 8 <= length, so the subtraction in the size
        // check below cannot wrap. It also catches a length smaller than the header itself.
        if (offset + 8 > length) return quillon::unexpected(std::string("GLB chunk header is cut short"));
        const std::uint32_t size = le32(bytes.data() + offset);
        type = le32(bytes.data() + offset + 4);
        if (size > length - offset - 8) return quillon::unexpected(std::string("GLB chunk ends past the container"));
        const std::span<const std::uint8_t> data = bytes.subspan(offset + 8, size);
        offset += 8 + std::size_t(size);
        return data;
    };
    std::uint32_t type = 0;
    auto json = chunk(type);
    if (!json) return quillon::unexpected(std::move(json).error());
    if (type != CHUNK_JSON) return quillon::unexpected(std::string("the first GLB chunk is not JSON"));
    GltfFile file;
    // Stops when fewer than 8 bytes remain, too few for a chunk header, and leaves such a tail
    // unread without an error.
    while (offset + 8 <= length) {
        auto next = chunk(type);
        if (!next) return quillon::unexpected(std::move(next).error());
        // Only the first binary chunk is kept. Later ones and chunks of other types are stepped
        // over, though their sizes are still checked by chunk.
        if (type == CHUNK_BIN && !file.binary) file.binary = quillon::Bytes(next->begin(), next->end());
    }
    // A JSON chunk is padded to a multiple of 4 bytes. Spaces would do no harm, but a zero byte
    // after the document is a syntax error to the parser, so the padding is trimmed first.
    std::string_view text(reinterpret_cast<const char*>(json->data()), json->size());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    auto document = read_gltf_json(text);
    if (!document) return quillon::unexpected(std::move(document).error());
    file.document = std::move(document).value();
    return file;
}

// Applies scale, then rotation, then offset; another order gives other coordinates. With scale 1,
// no offset and a rotation of a quarter turn, (1, 0) becomes (0, -1), because the angle enters
// with +s in the first row and -s in the second.
Vec2 transform_uv(const TextureTransform& transform, Vec2 uv) {
    const float u = uv[0] * transform.scale[0];
    const float v = uv[1] * transform.scale[1];
    const float c = quillon::math::cos(transform.rotation);
    const float s = quillon::math::sin(transform.rotation);
    return {transform.offset[0] + c * u + s * v, transform.offset[1] - s * u + c * v};
}

// Splits an affine matrix, stored column by column, into translation, unit quaternion (x, y, z, w)
// and scale. The bottom row is ignored, and shear cannot be expressed in the result. Each of the
// three axis columns must have a non-zero length, because it is divided by that length.
Decomposed decompose_matrix(const Mat4& m) {
    const auto column = [&](int c) { return Vec3{m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; };
    const auto len = [](const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    const Vec3 c0 = column(0), c1 = column(1), c2 = column(2);
    const float det = c0[0] * (c1[1] * c2[2] - c2[1] * c1[2]) - c1[0] * (c0[1] * c2[2] - c2[1] * c0[2]) +
                      c2[0] * (c0[1] * c1[2] - c1[1] * c0[2]);
    // A negative determinant means the matrix mirrors, which no quaternion can express, so the
    // mirroring is put into the z scale. For the diagonal (-1, 1, 1) the scale becomes (1, 1, -1)
    // and the rest is the diagonal (-1, 1, -1), a half turn about y.
    const Vec3 scale{len(c0), len(c1), det < 0.0f ? -len(c2) : len(c2)};
    // r[row][column] of the rotation: each column divided by its scale.
    float r[3][3];
    for (int c = 0; c < 3; ++c) {
        const Vec3 col = column(c);
        for (int row = 0; row < 3; ++row) r[row][c] = col[row] / scale[c];
    }
    std::array<float, 4> q{};
    const float trace = r[0][0] + r[1][1] + r[2][2];
    // In each branch s is four times one quaternion component, and the others are found by
    // dividing by s. The branches choose a component that is not small: a positive trace makes s
    // greater than 2, and otherwise the largest diagonal entry marks the largest of x, y and z.
    // The half turn about y has trace -1 and takes the third branch, with s = 4 and q = (0, 1, 0,
    // 0).
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, 0.25f * s};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const float s = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2.0f;
        q = {0.25f * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        const float s = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2.0f;
        q = {(r[0][1] + r[1][0]) / s, 0.25f * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
    } else {
        const float s = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2.0f;
        q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25f * s, (r[1][0] - r[0][1]) / s};
    }
    // Rounding, or columns that are not quite perpendicular, leave q slightly off unit length;
    // dividing by the norm restores it.
    const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    q = {q[0] / norm, q[1] / norm, q[2] / norm, q[3] / norm};
    return {{m[12], m[13], m[14]}, q, scale};
}

// Accepts only VEC3 floats and returns one entry per element of the accessor, all zero when it has
// no buffer view.
quillon::Expected<std::vector<Vec3>, std::string> read_accessor_vec3(const Document& document,
                                                                     std::span<const quillon::Bytes> buffers,
                                                                     std::uint32_t index, std::string_view what) {
    auto elements = locate(document, buffers, index, what);
    if (!elements) return quillon::unexpected(std::move(elements).error());
    // Follows locate on purpose: locate has refused an index past the end, so indexing the vector
    // here is within range. The other read_accessor functions depend on the same order.
    const Accessor& accessor = document.accessors[index];
    if (accessor.type != ElementType::Vec3 || accessor.component_type != ComponentType::Float) {
        return quillon::unexpected(fmt::format("accessor {} ({}) must hold VEC3 floats", index, what));
    }
    std::vector<Vec3> out(accessor.count, Vec3{0.0f, 0.0f, 0.0f});
    if (elements->data == nullptr) return out;
    // Packed elements have the memory layout of the output and are copied in one go. Interleaved
    // ones, say with a stride of 32, are copied one at a time, 12 bytes of floats from each step.
    if (elements->stride == sizeof(Vec3)) {
        std::memcpy(out.data(), elements->data, out.size() * sizeof(Vec3));
    } else {
        for (std::uint64_t i = 0; i < accessor.count; ++i) {
            std::memcpy(&out[i], elements->data + i * elements->stride, sizeof(Vec3));
        }
    }
    return out;
}

// Decodes quaternions stored as floats or as signed normalized bytes or shorts; the unsigned types
// accepted elsewhere are refused, since components can be negative. The values are returned as
// stored, without bringing them to unit length.
quillon::Expected<std::vector<std::array<float, 4>>, std::string> read_accessor_rotations(
    const Document& document, std::span<const quillon::Bytes> buffers, std::uint32_t index, std::string_view what) {
    auto elements = locate(document, buffers, index, what);
    if (!elements) return quillon::unexpected(std::move(elements).error());
    const Accessor& accessor = document.accessors[index];
    const ComponentType type = accessor.component_type;
    const bool signed_normalized = accessor.normalized && (type == ComponentType::Byte || type == ComponentType::Short);
    if (accessor.type != ElementType::Vec4 || !(type == ComponentType::Float || signed_normalized)) {
        return quillon::unexpected(
            fmt::format("accessor {} ({}) must hold VEC4 floats or normalized bytes or shorts", index, what));
    }
    // Without a buffer view the result stays all zero, which is not the identity rotation (0, 0,
    // 0, 1).
    std::vector<std::array<float, 4>> out(accessor.count, std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f});
    if (elements->data == nullptr) return out;
    for (std::uint64_t i = 0; i < accessor.count; ++i) {
        for (std::size_t c = 0; c < 4; ++c) {
            const std::uint8_t* p = elements->data + i * elements->stride + c * component_size(type);
            if (type == ComponentType::Byte) {
                // Signed types have one more negative value than positive: 127 gives 1, but -128 /
                // 127 is about -1.008 and is raised to -1. The cast to int8 comes first, or the
                // byte 0x80 would count as 128. Shorts are treated alike with 32767.
                out[i][c] = std::max(static_cast<float>(static_cast<std::int8_t>(*p)) / 127.0f, -1.0f);
            } else if (type == ComponentType::Short) {
                std::int16_t v;
                std::memcpy(&v, p, 2);
                out[i][c] = std::max(static_cast<float>(v) / 32767.0f, -1.0f);
            } else {
                std::memcpy(&out[i][c], p, 4);
            }
        }
    }
    return out;
}

// Accepts VEC2 as floats or normalized unsigned bytes or shorts. Floats are passed on unchanged
// and may lie outside 0 to 1; the integer forms cannot.
quillon::Expected<std::vector<Vec2>, std::string> read_accessor_texcoords(const Document& document,
                                                                          std::span<const quillon::Bytes> buffers,
                                                                          std::uint32_t index, std::string_view what) {
    auto elements = locate(document, buffers, index, what);
    if (!elements) return quillon::unexpected(std::move(elements).error());
    const Accessor& accessor = document.accessors[index];
    if (accessor.type != ElementType::Vec2 || !float_or_normalized(accessor)) {
        return quillon::unexpected(
            fmt::format("accessor {} ({}) must hold VEC2 floats or normalized unsigned bytes or shorts", index, what));
    }
    std::vector<Vec2> out(accessor.count);
    for (std::uint64_t i = 0; i < accessor.count; ++i) {
        // No test for null data is needed, because component answers 0 for it.
        out[i] = {component(*elements, accessor.component_type, i, 0),
                  component(*elements, accessor.component_type, i, 1)};
    }
    return out;
}

quillon::Expected<std::vector<Rgba>, std::string> read_accessor_colors(const Document& document,
                                                                       std::span<const quillon::Bytes> buffers,
                                                                       std::uint32_t index, std::string_view what) {
    auto elements = locate(document, buffers, index, what);
    if (!elements) return quillon::unexpected(std::move(elements).error());
    const Accessor& accessor = document.accessors[index];
    // Chooses between the two accepted layouts. Component 3 is read only when this holds; for a
    // VEC3 it would lie in the next element or past the end of the range that locate checked.
    const bool rgba = accessor.type == ElementType::Vec4;
    if (!(rgba || accessor.type == ElementType::Vec3) || !float_or_normalized(accessor)) {
        return quillon::unexpected(fmt::format(
            "accessor {} ({}) must hold VEC3 or VEC4 floats or normalized unsigned bytes or shorts", index, what));
    }
    std::vector<Rgba> out(accessor.count);
    for (std::uint64_t i = 0; i < accessor.count; ++i) {
        const ComponentType type = accessor.component_type;
        // A VEC3 colour is made opaque with alpha 1. This also holds without a buffer view, where
        // a VEC3 accessor gives (0, 0, 0, 1) and a VEC4 one gives (0, 0, 0, 0).
        out[i] = {component(*elements, type, i, 0), component(*elements, type, i, 1), component(*elements, type, i, 2),
                  rgba ? component(*elements, type, i, 3) : 1.0f};
    }
    return out;
}

// Widens indices of 1, 2 or 4 bytes to 32 bits. The values are returned as stored and are not
// compared with a vertex count.
quillon::Expected<std::vector<std::uint32_t>, std::string> read_accessor_indices(
    const Document& document, std::span<const quillon::Bytes> buffers, std::uint32_t index) {
    auto elements = locate(document, buffers, index, "indices");
    if (!elements) return quillon::unexpected(std::move(elements).error());
    const Accessor& accessor = document.accessors[index];
    const ComponentType type = accessor.component_type;
    // Signed integers and floats are refused, so the last branch of the loop below can only meet a
    // 4-byte unsigned int.
    if (accessor.type != ElementType::Scalar ||
        !(type == ComponentType::UnsignedByte || type == ComponentType::UnsignedShort ||
          type == ComponentType::UnsignedInt)) {
        return quillon::unexpected(
            fmt::format("accessor {} (indices) must hold unsigned bytes, shorts or ints", index));
    }
    std::vector<std::uint32_t> out(accessor.count, 0);
    if (elements->data == nullptr) return out;
    for (std::uint64_t i = 0; i < accessor.count; ++i) {
        // The stride comes from locate, so indices in a view with an explicit stride are stepped
        // over correctly; in a packed view it equals the component size of 1, 2 or 4.
        const std::uint8_t* p = elements->data + i * elements->stride;
        if (type == ComponentType::UnsignedByte) {
            out[i] = *p;
        } else if (type == ComponentType::UnsignedShort) {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            out[i] = v;
        } else {
            std::memcpy(&out[i], p, 4);
        }
    }
    return out;
}

}  // namespace quillon_render::mesh3d::model::gltf
