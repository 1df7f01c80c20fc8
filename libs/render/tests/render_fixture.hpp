#pragma once
// Shared by the render tests: PNG files made in memory, an in-memory file source, the
// component factories' inputs, and the shared log capture.

#include <quillon_base/bytes.hpp>
#include <quillon_defs/database_records.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_test/log_capture.hpp>
#include <quillon_vfs/source.hpp>

#include <gtest/gtest.h>
#include <spng.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillon_render::testing {

/// `width` × `height` RGBA8 pixels of one colour.
inline quillon::Bytes solid_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b, std::uint8_t a = 255) {
    quillon::Bytes pixels;
    pixels.reserve(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        pixels.insert(pixels.end(), {r, g, b, a});
    }
    return pixels;
}

/// The PNG file of an RGBA8 image.
inline quillon::Bytes encode_png(std::uint32_t width, std::uint32_t height, const quillon::Bytes& rgba) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &header);
    const int r = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    EXPECT_EQ(r, 0) << spng_strerror(r);
    std::size_t size = 0;
    int error = 0;
    auto* data = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    quillon::Bytes out(data, data + size);
    std::free(data);
    spng_ctx_free(ctx);
    return out;
}

/// A PNG of one colour.
inline quillon::Bytes solid_png(std::uint32_t width, std::uint32_t height, std::uint8_t r = 255, std::uint8_t g = 0,
                                std::uint8_t b = 0, std::uint8_t a = 255) {
    return encode_png(width, height, solid_pixels(width, height, r, g, b, a));
}

/// A DejaVu font of the fonts-dejavu-core package.
inline quillon::Bytes dejavu(std::string_view file) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/" + std::string(file), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing " << file << " (package fonts-dejavu-core)";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Files held in memory; a missing file is "not found".
class MemorySource final : public quillon_vfs::AssetSource {
public:
    MemorySource& add(std::string path, quillon::Bytes bytes) {
        files_[std::move(path)] = std::move(bytes);
        return *this;
    }
    MemorySource& add_text(std::string path, std::string_view text) {
        return add(std::move(path), quillon::Bytes(text.begin(), text.end()));
    }
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view path) const override {
        ++reads[std::string(path)];
        auto found = files_.find(std::string(path));
        if (found == files_.end()) {
            return quillon::unexpected(
                quillon_vfs::VfsError::with_message(path, quillon_vfs::IoErrorKind::NotFound, "file not found"));
        }
        return found->second;
    }
    /// The size of a file, not counted as a read.
    quillon::Expected<std::uint64_t, quillon_vfs::VfsError> file_size(std::string_view path) const override {
        auto found = files_.find(std::string(path));
        if (found == files_.end()) {
            return quillon::unexpected(
                quillon_vfs::VfsError::with_message(path, quillon_vfs::IoErrorKind::NotFound, "file not found"));
        }
        return static_cast<std::uint64_t>(found->second.size());
    }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view prefix) const override {
        std::vector<std::string> out;
        const std::string dir = prefix.empty() ? std::string() : std::string(prefix) + "/";
        for (const auto& [path, bytes] : files_) {
            if (path.starts_with(dir)) out.push_back(path);
        }
        return out;
    }

    /// How often each path was read.
    mutable std::map<std::string, int> reads;

private:
    std::map<std::string, quillon::Bytes> files_;
};

/// The entry of component `name` with `text`, written at line 2, column 5 of
/// "defs/a.ron" of the mod "demo".
inline quillon_defs::database::ComponentEntry component_entry(std::string_view name, std::string_view text) {
    quillon_defs::database::ComponentEntry entry;
    entry.text = std::string(text);
    entry.location = {"demo", "defs/a.ron", "components." + std::string(name), 2, 5};
    return entry;
}

/// A reference context knowing `keys`, numbered in the given order.
inline quillon_defs::RefContext ref_context(std::initializer_list<std::string_view> keys) {
    quillon_defs::RefContext context;
    std::uint64_t next = 0;
    for (const std::string_view key : keys) context.ids.emplace(std::string(key), quillon_defs::DefId{next++});
    return context;
}

/// Runs T's factory on `text` as component `name`: the value, or the diagnostic's text.
template <typename T>
quillon::Expected<T, std::string> build_component(std::string_view name, std::string_view text,
                                                  const quillon_defs::RefContext& context = {}) {
    auto built = quillon_defs::registry::DefFactory<T>::build(component_entry(name, text), context);
    if (!built) return quillon::unexpected(built.error().to_string());
    auto boxed = std::move(built).value().into_any();
    const T* value = boxed.template get<T>();
    if (value == nullptr) return quillon::unexpected(std::string("factory returned another type"));
    return *value;
}

/// The diagnostic text of a failed build, or "ok".
template <typename T>
std::string build_error(std::string_view name, std::string_view text, const quillon_defs::RefContext& context = {}) {
    auto built = build_component<T>(name, text, context);
    return built ? std::string("ok") : built.error();
}

using quillon_test::LogCapture;

}  // namespace quillon_render::testing
