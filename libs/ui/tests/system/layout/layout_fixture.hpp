#pragma once
// What the layout and paint tests share: a text service with simple exact metrics, so that
// laid-out positions are whole numbers a test can state, and a fixture that holds a
// window's model, theme, textures and sets and lays windows out.
//
// Metrics of `GridShaper`: every character is size / 2 wide (size × 0.6 in bold), plus the
// letter spacing; a line is the line height high; the baseline is at 0.8 × size; a wrap
// width breaks lines after spaces. Each visible character is one glyph quad.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system/layout/context.hpp"
#include "quillon_ui/system/layout/pass.hpp"
#include "quillon_ui/system/text.hpp"
#include "quillon_ui/system/text_measure.hpp"

#include <quillon_base/utf8.hpp>
#include <quillon_render/assets.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ui::testing {

using system::layout::LayoutNode;
using system::layout::LayoutWidget;
using system::layout::WindowLayout;

class GridShaper final : public system::TextShaper {
public:
    quillon::Expected<quillon_render::text::TextLayout, std::string> layout(
        const quillon_render::text::TextRequest& request) override {
        calls += 1;
        if (!(request.size > 0.0f) || request.size > 512.0f || !(request.line_height > 0.0f)) {
            return quillon::unexpected(
                std::string("text size, line height, width, letter spacing or raster scale is invalid"));
        }
        if (request.text.size() > 65536) return quillon::unexpected(std::string("text exceeds 64 KiB"));
        if (!has_family(request.family)) {
            return quillon::unexpected(fmt::format("font family '{}' is not loaded", request.family));
        }
        last_request = std::string(request.text);
        last_align = request.align;
        last_width = request.width;
        const float advance = request.size * (request.bold ? 0.6f : 0.5f) + request.letter_spacing;
        quillon_render::text::TextLayout out;
        float x = 0.0f;
        float line = 0.0f;
        std::size_t offset = 0;
        std::string_view text = request.text;
        while (offset < text.size()) {
            // The next word, with its trailing space.
            std::size_t end = text.find(' ', offset);
            end = end == std::string_view::npos ? text.size() : end + 1;
            const std::string_view word = text.substr(offset, end - offset);
            const float word_width = static_cast<float>(quillon::utf8_length(word)) * advance;
            if (request.width && x > 0.0f && x + word_width > *request.width) {
                x = 0.0f;
                line += 1.0f;
            }
            std::size_t at = 0;
            while (at < word.size()) {
                const char32_t c = quillon::next_utf8(word, &at);
                if (c == U'\n') {
                    x = 0.0f;
                    line += 1.0f;
                    continue;
                }
                if (c != U' ') {
                    out.glyphs.push_back({quillon_render::atlas::TextureHandle{7, static_cast<std::uint32_t>(c), 1},
                                          x + bearing, line * request.line_height, advance, request.size});
                }
                x += advance;
                out.width = std::max(out.width, x);
            }
            offset = end;
        }
        out.height = text.empty() ? 0.0f : (line + 1.0f) * request.line_height;
        out.baseline = text.empty() ? 0.0f : 0.8f * request.size;
        return out;
    }
    bool has_family(std::string_view name) const override { return name == "Sans" || name == "Serif"; }
    std::uint64_t generation() const override { return generation_value; }

    std::uint64_t calls = 0;
    std::uint64_t generation_value = 0;
    /// Where each glyph's quad starts from its pen position: below 0 it overhangs to the
    /// left, as a real font's T or J does.
    float bearing = 0.0f;
    std::string last_request{};
    std::uint8_t last_align = 0;
    std::optional<float> last_width{};
};

class EchoLocalizer final : public system::UiLocalizer {
public:
    std::string localize(std::string_view key) override { return fmt::format("<{}>", key); }
    std::string format(std::string_view key, std::span<const system::UiFormatArgument>) override {
        return fmt::format("<{}>", key);
    }
    std::uint64_t revision() const override { return revision_value; }
    std::uint64_t identity() const override { return identity_value; }
    std::uint64_t revision_value = 0;
    std::uint64_t identity_value = 0;
};

/// A window's world: model, theme styles, textures, text service and the sets layout adds to.
struct LayoutFixture {
    model::UiModel model;
    EchoLocalizer localizer;
    GridShaper shaper;
    quillon_render::assets::RenderAssets assets;
    system::TextCache cache;
    def::StyleMap styles;
    system::TextSet missing;
    system::TextSet diagnostics;
    system::TextSet window_names{"shop"};
    system::layout::ScrollOffsets offsets;
    system::layout::ScrollAreas areas;
    std::vector<std::string_view> breakpoints;
    float viewport_width = 800.0f;
    float viewport_height = 600.0f;
    float scale = 1.0f;

    /// Loads a `width` × `height` texture under `name`.
    void add_texture(std::string_view name, std::uint32_t width, std::uint32_t height) {
        auto handle = assets.atlas.register_texture(name, width, height, quillon::Bytes(width * height * 4, 0xFF));
        ASSERT_TRUE(handle.has_value());
    }

    system::layout::LayoutContext context() {
        return system::layout::LayoutContext{
            .active_breakpoints = breakpoints,
            .window_name = "win",
            .model = model,
            .localizer = localizer,
            .text = shaper,
            .textures = assets.atlas,
            .text_cache = cache,
            .default_font_family = "Sans",
            .styles = styles,
            .missing_bindings = missing,
            .diagnostics = diagnostics,
            .window_names = window_names,
            .viewport_width = viewport_width,
            .viewport_height = viewport_height,
            .scale = scale,
            .scroll_offsets = offsets,
            .scroll_areas = areas,
        };
    }

    /// Lays out a top-left window holding `root`.
    quillon::Expected<WindowLayout, std::string> try_layout(def::NodeDef root, def::UiWindowDef window = {},
                                                            system::WindowGeometry geometry = {}) {
        window.root = std::move(root);
        return system::layout::layout_pass(window, geometry, context(), {0.0f, 0.0f});
    }

    WindowLayout layout(def::NodeDef root, def::UiWindowDef window = {}, system::WindowGeometry geometry = {}) {
        auto laid = try_layout(std::move(root), std::move(window), geometry);
        if (!laid) ADD_FAILURE() << "layout failed: " << laid.error();
        return laid ? std::move(laid).value() : WindowLayout{};
    }
};

/// The node of `layout` with `key`; fails the test when there is none.
/// A laid-out node's width and height.
inline std::array<float, 2> size_of(const LayoutNode& node) { return {node.width, node.height}; }

inline const LayoutNode& find(const WindowLayout& layout, std::string_view key) {
    for (const LayoutNode& node : layout.nodes) {
        if (node.key == key) return node;
    }
    ADD_FAILURE() << "no node '" << key << "'";
    static const LayoutNode none{};
    return none;
}

/// True when `layout` has a node with `key`.
inline bool has(const WindowLayout& layout, std::string_view key) {
    for (const LayoutNode& node : layout.nodes) {
        if (node.key == key) return true;
    }
    return false;
}

/// The keys of `layout` in list order.
inline std::vector<std::string> keys(const WindowLayout& layout) {
    std::vector<std::string> out;
    for (const LayoutNode& node : layout.nodes) out.push_back(node.key);
    return out;
}

/// A node's rect as {x, y, width, height}.
inline std::array<float, 4> box(const LayoutNode& node) { return {node.x, node.y, node.width, node.height}; }

/// A literal text source.
inline def::TextSource lit(std::string text) { return def::TextSource::literal(std::move(text)); }

/// A plain label of `text`.
inline def::NodeDef label(std::string text, std::optional<std::string> id = std::nullopt) {
    return def::NodeDef(def::Label{.id = std::move(id), .text = lit(std::move(text))});
}

}  // namespace quillon_ui::testing
