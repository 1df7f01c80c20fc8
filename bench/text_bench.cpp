// The text system: shaping and laying out labels of 30 characters (glyph images cached, as
// they are after the first frame), the same with wrapping and with mixed-direction text,
// the engine's layout alone and of a 64 KiB paragraph, rasterising a glyph, and a steady frame of 2,000 labels whose
// layouts a label cache holds (no shaping, no allocation: the "allocs/frame" counter).

#include "quillon_render/text.hpp"

#include "alloc_counter.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace quillon_render;
using namespace quillon_render::text;

class FontFile final : public quillon_vfs::AssetSource {
public:
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view path) const override {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/" + std::string(path), std::ios::binary);
        if (!in)
            return quillon::unexpected(
                quillon_vfs::VfsError::with_message(path, quillon_vfs::IoErrorKind::NotFound, "no such font"));
        return quillon::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view) const override {
        return std::vector<std::string>{};
    }
};

TextSystem loaded_text_system() {
    TextSystem text;
    FontFile fonts;
    if (!load_font_file(text, fonts, FontDef{"DejaVu Sans", "DejaVuSans.ttf"})) std::abort();
    return text;
}

/// `count` different labels of exactly 30 characters.
std::vector<std::string> labels(std::size_t count, std::string_view words) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string label = fmt::format("#{:04} ", i);
        std::size_t at = (i * 7) % words.size();
        while (label.size() < 30) {
            label += words[at];
            at = (at + 1) % words.size();
        }
        out.push_back(label);
    }
    return out;
}

constexpr std::string_view WORDS = "the quick brown fox jumps over the lazy dog. Sphinx of black quartz! ";

void lay_out_all(benchmark::State& state, const std::vector<std::string>& texts, std::optional<float> width) {
    TextSystem text = loaded_text_system();
    auto atlas = atlas::TextureAtlas::with_defaults();
    auto request_for = [&](const std::string& label) {
        return TextRequest{.width = width, .text = label, .family = "DejaVu Sans", .size = 16, .line_height = 20};
    };
    for (const std::string& label : texts) (void)layout_text(text, atlas, request_for(label));  // glyphs cached
    std::size_t quads = 0;
    for (auto _ : state) {
        for (const std::string& label : texts) {
            auto laid = layout_text(text, atlas, request_for(label));
            quads += laid->glyphs.size();
            benchmark::DoNotOptimize(laid);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
    state.counters["quads/label"] = static_cast<double>(quads) / static_cast<double>(state.iterations() * texts.size());
    state.counters["glyph textures"] = static_cast<double>(text.next_glyph());
}

void BM_LayOut1000Labels(benchmark::State& state) { lay_out_all(state, labels(1000, WORDS), std::nullopt); }
BENCHMARK(BM_LayOut1000Labels)->Unit(benchmark::kMillisecond);

void BM_LayOut1000LabelsWrapped(benchmark::State& state) { lay_out_all(state, labels(1000, WORDS), 80.0f); }
BENCHMARK(BM_LayOut1000LabelsWrapped)->Unit(benchmark::kMillisecond);

void BM_LayOut1000MixedDirectionLabels(benchmark::State& state) {
    // Latin with Hebrew and Arabic words: bidirectional analysis and reordering on every label.
    lay_out_all(state, labels(1000, "shalom \u05E9\u05DC\u05D5\u05DD marhaba \u0645\u0631\u062D\u0628\u0627 "),
                std::nullopt);
}
BENCHMARK(BM_LayOut1000MixedDirectionLabels)->Unit(benchmark::kMillisecond);

void BM_EngineLayoutOnly(benchmark::State& state) {
    // The engine's shaping and line layout of one 30-character label, without glyph lookups.
    TextSystem text = loaded_text_system();
    const std::vector<std::string> texts = labels(64, WORDS);
    quillon_text::LaidOutText out;
    const quillon_text::TextStyle style{.family = "DejaVu Sans", .font_size = 16, .line_height = 20};
    std::size_t i = 0;
    for (auto _ : state) {
        text.fonts().layout(texts[i++ % texts.size()], style, out);
        benchmark::DoNotOptimize(out.glyphs.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineLayoutOnly);

void BM_EngineLayoutLongText(benchmark::State& state) {
    // The longest text a request may hold (64 KiB), wrapped at 400 units: one paragraph of
    // some 2,000 lines, with the Hebrew words of every tenth sentence reordered.
    TextSystem text = loaded_text_system();
    std::string long_text;
    for (int i = 0; long_text.size() < 65536 - 64; ++i) {
        long_text += i % 10 == 9 ? "and \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD then " : std::string(WORDS);
    }
    quillon_text::LaidOutText out;
    const quillon_text::TextStyle style{.family = "DejaVu Sans", .font_size = 16, .line_height = 20, .width = 400.0f};
    for (auto _ : state) {
        text.fonts().layout(long_text, style, out);
        benchmark::DoNotOptimize(out.glyphs.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * long_text.size()));
    state.counters["lines"] = static_cast<double>(out.lines.size());
}
BENCHMARK(BM_EngineLayoutLongText)->Unit(benchmark::kMillisecond);

void BM_RasterizeGlyph(benchmark::State& state) {
    // A glyph rendered and converted on a cache miss, at 16 pixels, in a new subpixel bin.
    TextSystem text = loaded_text_system();
    quillon_text::GlyphRasterizer rasterizer;
    quillon_text::LaidOutText out;
    text.fonts().layout("g", {.family = "DejaVu Sans", .font_size = 16, .line_height = 20}, out);
    quillon_text::GlyphKey key = quillon_text::raster_position(out.glyphs.at(0), 15, 1).key;
    std::uint8_t bin = 0;
    for (auto _ : state) {
        key.x_bin = bin++ % quillon_text::SUBPIXEL_BINS;
        auto image = rasterizer.rasterize(text.fonts(), key);
        benchmark::DoNotOptimize(image);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RasterizeGlyph);

void BM_SteadyFrame2000CachedLabels(benchmark::State& state) {
    // A label cache (as the map markers keep one) holds 2,000 laid-out labels; each frame
    // starts the text system's frame, finds every label and appends its quads to a draw
    // list that keeps its capacity.
    TextSystem text = loaded_text_system();
    auto atlas = atlas::TextureAtlas::with_defaults();
    const std::vector<std::string> texts = labels(2000, WORDS);
    std::unordered_map<std::string, TextLayout> cache;
    cache.reserve(texts.size());
    std::size_t total_quads = 0;
    for (const std::string& label : texts) {
        TextLayout laid =
            layout_text(text, atlas, {.text = label, .family = "DejaVu Sans", .size = 16, .line_height = 20}).value();
        total_quads += laid.glyphs.size();
        cache.emplace(label, std::move(laid));
    }
    std::vector<GlyphQuad> draw_list;
    draw_list.reserve(total_quads);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = quillon_bench::allocations();
        text.begin_frame(atlas);
        draw_list.clear();
        for (const std::string& label : texts) {
            const TextLayout& laid = cache.find(label)->second;
            draw_list.insert(draw_list.end(), laid.glyphs.begin(), laid.glyphs.end());
        }
        benchmark::DoNotOptimize(draw_list.data());
        allocations += quillon_bench::allocations() - before;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
    state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["quads/frame"] = static_cast<double>(draw_list.size());
}
BENCHMARK(BM_SteadyFrame2000CachedLabels)->Unit(benchmark::kMicrosecond);

}  // namespace
