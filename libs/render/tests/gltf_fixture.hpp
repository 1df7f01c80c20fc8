#pragma once
// glTF files made in the tests: a document built with nlohmann-json over one binary buffer
// that the builder fills, written as JSON (the buffer as a data: URI, a file, or left to a
// GLB container) or as GLB.

#include <quillon_base/bytes.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quillon_render::testing {

/// Standard base64 with padding.
inline std::string base64(const quillon::Bytes& bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = std::uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out.push_back(ALPHABET[n >> 18 & 63]);
        out.push_back(ALPHABET[n >> 12 & 63]);
        out.push_back(i + 1 < bytes.size() ? ALPHABET[n >> 6 & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? ALPHABET[n & 63] : '=');
    }
    return out;
}

class GltfBuilder {
public:
    nlohmann::json doc = {{"asset", {{"version", "2.0"}}}};
    /// The bytes of buffer 0.
    quillon::Bytes bin;

    /// Appends `size` bytes (4-aligned) as a buffer view of buffer 0; its index.
    std::uint32_t view(const void* data, std::size_t size, int stride = 0) {
        while (bin.size() % 4 != 0) bin.push_back(0);
        const std::size_t offset = bin.size();
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        bin.insert(bin.end(), bytes, bytes + size);
        nlohmann::json v = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}};
        if (stride != 0) v["byteStride"] = stride;
        return add("bufferViews", std::move(v));
    }
    /// An accessor over `view`; its index.
    std::uint32_t accessor(std::uint32_t view, int component_type, std::size_t count, const char* type,
                           bool normalized = false) {
        nlohmann::json a = {{"bufferView", view}, {"componentType", component_type}, {"count", count}, {"type", type}};
        if (normalized) a["normalized"] = true;
        return add("accessors", std::move(a));
    }
    template <std::size_t N>
    std::uint32_t floats(const std::vector<std::array<float, N>>& values) {
        static constexpr const char* TYPES[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
        return accessor(view(values.data(), values.size() * N * 4), 5126, values.size(), TYPES[N]);
    }
    std::uint32_t indices(const std::vector<std::uint16_t>& values) {
        return accessor(view(values.data(), values.size() * 2), 5123, values.size(), "SCALAR");
    }
    /// A mesh of one primitive with these attributes (and extra primitive members); its index.
    std::uint32_t mesh(nlohmann::json attributes, nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json primitive = {{"attributes", std::move(attributes)}};
        primitive.update(extra);
        return add("meshes", {{"primitives", nlohmann::json::array({primitive})}});
    }
    /// The triangle (0,0,0), (1,0,0), (0,0,-1) with positions only; its mesh index.
    std::uint32_t triangle() { return mesh({{"POSITION", floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}})}}); }
    std::uint32_t node(nlohmann::json node) { return add("nodes", std::move(node)); }
    void scene(std::vector<std::uint32_t> roots) { add("scenes", {{"nodes", roots}}); }

    /// Appends to the array `key`; the new element's index.
    std::uint32_t add(const char* key, nlohmann::json value) {
        nlohmann::json& array = doc[key];
        if (array.is_null()) array = nlohmann::json::array();
        array.push_back(std::move(value));
        return static_cast<std::uint32_t>(array.size() - 1);
    }

    /// The document as JSON with buffer 0 given by `uri` (none: left to a GLB binary chunk).
    std::string json(const std::optional<std::string>& uri) const {
        nlohmann::json out = doc;
        if (!bin.empty()) {
            nlohmann::json buffer = {{"byteLength", bin.size()}};
            if (uri) buffer["uri"] = *uri;
            out["buffers"] = nlohmann::json::array({buffer});
        }
        return out.dump();
    }
    /// The document as JSON with buffer 0 inline as a base64 data: URI.
    std::string json_inline() const { return json("data:application/octet-stream;base64," + base64(bin)); }
    quillon::Bytes json_bytes() const {
        const std::string text = json_inline();
        return quillon::Bytes(text.begin(), text.end());
    }
    /// The document in a GLB container with buffer 0 as its binary chunk.
    quillon::Bytes glb() const {
        std::string text = json(std::nullopt);
        while (text.size() % 4 != 0) text.push_back(' ');
        quillon::Bytes data = bin;
        while (data.size() % 4 != 0) data.push_back(0);
        quillon::Bytes out;
        const auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        const std::size_t total = 12 + 8 + text.size() + (data.empty() ? 0 : 8 + data.size());
        out.insert(out.end(), {'g', 'l', 'T', 'F'});
        u32(2);
        u32(static_cast<std::uint32_t>(total));
        u32(static_cast<std::uint32_t>(text.size()));
        u32(0x4E4F534A);
        out.insert(out.end(), text.begin(), text.end());
        if (!data.empty()) {
            u32(static_cast<std::uint32_t>(data.size()));
            u32(0x004E4942);
            out.insert(out.end(), data.begin(), data.end());
        }
        return out;
    }
};

}  // namespace quillon_render::testing
