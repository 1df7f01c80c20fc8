// The text system: shaping and laying out labels of 30 characters (glyph images cached, as
// they are after the first frame), the same with wrapping and with mixed-direction text,
// the engine's layout alone and of a 64 KiB paragraph, rasterising a glyph, and a steady frame of 2,000 labels whose
// layouts a label cache holds (no shaping, no allocation: the "allocs/frame" counter).
// The engine's layout of 1,000 labels and of the 64 KiB paragraph runs side by side with a
// plain HarfBuzz and ICU layout of the same texts (BM_Engine… against BM_Peer…).

#include "quillon_render/text.hpp"

#include "alloc_counter.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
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

// ---- The peer: HarfBuzz and ICU used directly -------------------------------------------
//
// PlainLayout lays out one paragraph with the two libraries the way a program without the
// engine would, and produces what the engine's layout produces for these texts: the glyphs
// with their pen positions, line by line. Both sides shape with the same font file (DejaVu
// Sans), size, language and buffer flags; with a width both break lines at ICU's
// opportunities, fill them greedily and let spaces hang at line ends; with right-to-left
// text both run ICU's bidirectional algorithm and reorder each line by its visual runs.
// The peer leaves out what these texts do not need: line ends and control characters,
// font matching and fallback to other faces (one face has every character here), script
// runs inside a direction run (HarfBuzz guesses each run's script), words wider than a
// line, letter spacing, alignment, baselines and synthetic styles; it skips the
// bidirectional algorithm for ASCII text, and shapes unwrapped ASCII text straight from
// UTF-8. The engine does all of that, checking every character for it, and keeps byte
// offsets and per-glyph faces, sizes and flags in its output.
struct PeerGlyph {
    std::uint32_t glyph_id = 0;
    float x = 0;
};

struct PeerOutput {
    std::vector<PeerGlyph> glyphs;
    std::vector<std::uint32_t> line_starts;  // first glyph of each line
};

class PlainLayout {
public:
    explicit PlainLayout(const char* font_path) {
        hb_blob_t* blob = hb_blob_create_from_file(font_path);
        hb_face_t* face = hb_face_create(blob, 0);
        units_per_em_ = static_cast<float>(hb_face_get_upem(face));
        font_ = hb_font_create(face);
        hb_font_set_scale(font_, static_cast<int>(units_per_em_), static_cast<int>(units_per_em_));
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        buffer_ = hb_buffer_create();
        language_ = hb_language_from_string("en-US", -1);
        paragraph_ = ubidi_open();
        line_ = ubidi_open();
        UErrorCode status = U_ZERO_ERROR;
        breaker_ = ubrk_open(UBRK_LINE, "en-US", nullptr, 0, &status);
        if (U_FAILURE(status) || hb_face_get_glyph_count(hb_font_get_face(font_)) == 0) std::abort();
    }
    ~PlainLayout() {
        ubrk_close(breaker_);
        ubidi_close(line_);
        ubidi_close(paragraph_);
        hb_buffer_destroy(buffer_);
        hb_font_destroy(font_);
    }
    PlainLayout(const PlainLayout&) = delete;
    PlainLayout& operator=(const PlainLayout&) = delete;

    void layout(std::string_view text, float size, std::optional<float> width, PeerOutput& out) {
        out.glyphs.clear();
        out.line_starts.clear();
        scale_ = size / units_per_em_;
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
        if (ascii && !width) {
            hb_buffer_clear_contents(buffer_);
            hb_buffer_add_utf8(buffer_, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
            set_properties(HB_DIRECTION_LTR, true, true);
            hb_shape(font_, buffer_, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, &count);
            out.line_starts.push_back(0);
            float pen = 0;
            for (unsigned g = 0; g < count; ++g) {
                out.glyphs.push_back({infos[g].codepoint, pen});
                pen += static_cast<float>(positions[g].x_advance) * scale_;
            }
            return;
        }

        utf16_.resize(text.size() + 1);
        std::int32_t units = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(utf16_.data(), static_cast<std::int32_t>(utf16_.size()), &units, text.data(),
                      static_cast<std::int32_t>(text.size()), &status);
        const bool bidi = !ascii;
        if (bidi) ubidi_setPara(paragraph_, utf16_.data(), units, UBIDI_DEFAULT_LTR, nullptr, &status);
        if (U_FAILURE(status)) std::abort();

        // Shape each direction run.
        runs_.clear();
        glyphs_.clear();
        for (std::int32_t start = 0; start < units;) {
            std::int32_t limit = units;
            UBiDiLevel level = 0;
            if (bidi) ubidi_getLogicalRun(paragraph_, start, &limit, &level);
            shape_run(start, limit, level, units);
            start = limit;
        }
        // Clusters in logical order, line breaks, greedy filling.
        clusters_.clear();
        for (const Run& run : runs_) {
            const std::size_t first = clusters_.size();
            for (std::uint32_t k = 0; k < run.glyph_count; ++k) {
                const Glyph& glyph = glyphs_[run.first_glyph + (run.rtl ? run.glyph_count - 1 - k : k)];
                if (clusters_.size() > first && clusters_.back().start == glyph.cluster) {
                    clusters_.back().advance += glyph.advance;
                    continue;
                }
                if (clusters_.size() > first) clusters_.back().end = glyph.cluster;
                clusters_.push_back({glyph.cluster, run.end, glyph.advance, false});
            }
        }
        for (Cluster& cluster : clusters_) {
            cluster.whitespace = true;
            for (std::uint32_t u = cluster.start; u < cluster.end; ++u) {
                const UChar c = utf16_[u];
                if (u_charType(c) != U_SPACE_SEPARATOR || c == 0xA0 || c == 0x2007 || c == 0x202F)
                    cluster.whitespace = false;
            }
        }
        break_lines(units, width);
        for (const auto& [first, visible] : lines_) {
            out.line_starts.push_back(static_cast<std::uint32_t>(out.glyphs.size()));
            if (first == visible) continue;
            const std::uint32_t from = clusters_[first].start;
            const std::uint32_t to = clusters_[visible - 1].end;
            pen_ = 0;
            if (!bidi) {
                place(from, to, false, out);
                continue;
            }
            ubidi_setLine(paragraph_, static_cast<std::int32_t>(from), static_cast<std::int32_t>(to), line_, &status);
            const std::int32_t visual_runs = ubidi_countRuns(line_, &status);
            for (std::int32_t i = 0; i < visual_runs; ++i) {
                std::int32_t start = 0;
                std::int32_t length = 0;
                const bool rtl = ubidi_getVisualRun(line_, i, &start, &length) == UBIDI_RTL;
                place(from + static_cast<std::uint32_t>(start), from + static_cast<std::uint32_t>(start + length), rtl,
                      out);
            }
        }
    }

private:
    struct Glyph {
        std::uint32_t glyph_id;
        std::uint32_t cluster;  // UTF-16 unit
        float advance;
    };
    struct Run {
        std::uint32_t start, end, first_glyph, glyph_count;
        bool rtl;
    };
    struct Cluster {
        std::uint32_t start, end;
        float advance;
        bool whitespace;
    };

    void set_properties(hb_direction_t direction, bool begins, bool ends) {
        hb_buffer_set_direction(buffer_, direction);
        hb_buffer_set_language(buffer_, language_);
        hb_buffer_guess_segment_properties(buffer_);
        unsigned flags = HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES;
        if (begins) flags |= HB_BUFFER_FLAG_BOT;
        if (ends) flags |= HB_BUFFER_FLAG_EOT;
        hb_buffer_set_flags(buffer_, static_cast<hb_buffer_flags_t>(flags));
    }

    void shape_run(std::int32_t start, std::int32_t limit, UBiDiLevel level, std::int32_t units) {
        hb_buffer_clear_contents(buffer_);
        hb_buffer_add_utf16(buffer_, reinterpret_cast<const std::uint16_t*>(utf16_.data()), units,
                            static_cast<unsigned>(start), limit - start);
        const bool rtl = (level & 1) != 0;
        set_properties(rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR, start == 0, limit == units);
        hb_shape(font_, buffer_, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, &count);
        runs_.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(limit),
                         static_cast<std::uint32_t>(glyphs_.size()), count, rtl});
        for (unsigned g = 0; g < count; ++g)
            glyphs_.push_back(
                {infos[g].codepoint, infos[g].cluster, static_cast<float>(positions[g].x_advance) * scale_});
    }

    void break_lines(std::int32_t units, std::optional<float> width) {
        lines_.clear();
        const auto total = static_cast<std::uint32_t>(clusters_.size());
        const auto close_line = [&](std::uint32_t first, std::uint32_t end) {
            while (end > first && clusters_[end - 1].whitespace) --end;
            lines_.push_back({first, end});
        };
        if (!width) {
            lines_.push_back({0, total});
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(breaker_, utf16_.data(), units, &status);
        std::uint32_t line_start = 0;
        std::uint32_t next = 0;
        float line_width = 0;
        for (std::int32_t at = ubrk_following(breaker_, 0); at != UBRK_DONE; at = ubrk_following(breaker_, at)) {
            std::uint32_t end = next;
            while (end < total && clusters_[end].start < static_cast<std::uint32_t>(at)) ++end;
            if (end == next) continue;
            std::uint32_t visible_end = end;
            while (visible_end > next && clusters_[visible_end - 1].whitespace) --visible_end;
            float fitted = line_width;
            for (std::uint32_t c = next; c < visible_end; ++c) fitted += clusters_[c].advance;
            if (line_start < next && fitted > *width) {
                close_line(line_start, next);
                line_start = next;
                line_width = 0;
            }
            for (std::uint32_t c = next; c < end; ++c) line_width += clusters_[c].advance;
            next = end;
        }
        close_line(line_start, total);
    }

    // Appends the glyphs of the units [from, to), the runs in logical order or reversed;
    // the runs and, within a run, the glyphs of the range are found by bisection.
    void place(std::uint32_t from, std::uint32_t to, bool reverse, PeerOutput& out) {
        const auto runs_begin =
            std::partition_point(runs_.begin(), runs_.end(), [&](const Run& r) { return r.end <= from; });
        const auto runs_end = std::partition_point(runs_begin, runs_.end(), [&](const Run& r) { return r.start < to; });
        const auto count = runs_end - runs_begin;
        for (std::ptrdiff_t k = 0; k < count; ++k) {
            const Run& run = reverse ? *(runs_end - 1 - k) : *(runs_begin + k);
            const auto first = glyphs_.begin() + run.first_glyph;
            const auto last = first + run.glyph_count;
            auto it = run.rtl ? std::partition_point(first, last, [&](const Glyph& g) { return g.cluster >= to; })
                              : std::partition_point(first, last, [&](const Glyph& g) { return g.cluster < from; });
            for (; it != last && it->cluster >= from && it->cluster < to; ++it) {
                out.glyphs.push_back({it->glyph_id, pen_});
                pen_ += it->advance;
            }
        }
    }

    hb_font_t* font_ = nullptr;
    hb_buffer_t* buffer_ = nullptr;
    hb_language_t language_ = nullptr;
    UBiDi* paragraph_ = nullptr;
    UBiDi* line_ = nullptr;
    UBreakIterator* breaker_ = nullptr;
    float units_per_em_ = 1000;
    float scale_ = 1;
    float pen_ = 0;
    std::vector<UChar> utf16_;
    std::vector<Run> runs_;
    std::vector<Glyph> glyphs_;
    std::vector<Cluster> clusters_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines_;  // first cluster, end of the visible ones
};

constexpr const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// Whether the peer laid `text` out as the engine does: the same glyphs at the same pen
/// positions on the same lines.
bool same_as_engine(const quillon_text::LaidOutText& engine, const PeerOutput& peer) {
    if (engine.lines.size() != peer.line_starts.size() || engine.glyphs.size() != peer.glyphs.size()) return false;
    for (std::size_t l = 0; l < engine.lines.size(); ++l)
        if (engine.lines[l].first_glyph != peer.line_starts[l]) return false;
    for (std::size_t g = 0; g < engine.glyphs.size(); ++g) {
        if (engine.glyphs[g].glyph_id != peer.glyphs[g].glyph_id) return false;
        if (std::fabs(engine.glyphs[g].x - peer.glyphs[g].x) > 1e-3f) return false;
    }
    return true;
}

std::string long_paragraph() {
    std::string text;
    for (int i = 0; text.size() < 65536 - 64; ++i) {
        text += i % 10 == 9 ? "and \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD then " : std::string(WORDS);
    }
    return text;
}

/// The engine's layout of `texts` (side one) or the peer's (side two), each text laid out
/// once per pass; both are checked to agree before the clock starts.
void engine_or_peer(benchmark::State& state, bool peer_side, const std::vector<std::string>& texts,
                    std::optional<float> width) {
    TextSystem text = loaded_text_system();
    PlainLayout peer(DEJAVU_SANS);
    const quillon_text::TextStyle style{.family = "DejaVu Sans", .font_size = 16, .line_height = 20, .width = width};
    quillon_text::LaidOutText engine_out;
    PeerOutput peer_out;
    for (const std::string& t : texts) {
        text.fonts().layout(t, style, engine_out);
        peer.layout(t, 16, width, peer_out);
        if (!same_as_engine(engine_out, peer_out)) {
            state.SkipWithError("the peer's layout differs from the engine's");
            return;
        }
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& t : texts) {
            if (peer_side) {
                peer.layout(t, 16, width, peer_out);
                benchmark::DoNotOptimize(peer_out.glyphs.data());
            } else {
                text.fonts().layout(t, style, engine_out);
                benchmark::DoNotOptimize(engine_out.glyphs.data());
            }
            bytes += t.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
    state.counters["lines"] = static_cast<double>(peer_out.line_starts.size());
}

void BM_EngineLayout1000Labels(benchmark::State& state) {
    engine_or_peer(state, false, labels(1000, WORDS), std::nullopt);
}
BENCHMARK(BM_EngineLayout1000Labels)->Unit(benchmark::kMillisecond);
void BM_PeerLayout1000Labels(benchmark::State& state) {
    engine_or_peer(state, true, labels(1000, WORDS), std::nullopt);
}
BENCHMARK(BM_PeerLayout1000Labels)->Unit(benchmark::kMillisecond);

void BM_EngineLayoutLongText(benchmark::State& state) {
    // The longest text a request may hold (64 KiB), wrapped at 400 units: one paragraph of
    // some 1,400 lines, with the Hebrew words of every tenth sentence reordered.
    engine_or_peer(state, false, {long_paragraph()}, 400.0f);
}
BENCHMARK(BM_EngineLayoutLongText)->Unit(benchmark::kMillisecond);
void BM_PeerLayoutLongText(benchmark::State& state) { engine_or_peer(state, true, {long_paragraph()}, 400.0f); }
BENCHMARK(BM_PeerLayoutLongText)->Unit(benchmark::kMillisecond);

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
