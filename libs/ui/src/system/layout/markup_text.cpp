/*
 * Turns a label's text into a leaf of known size, either as one measured block or as separately
 * placed words and icons. For markup, a builder cuts the parsed runs into pieces, breaks the
 * pieces into lines by running width, then places the lines from the top down. The passes share
 * the piece list, and the lines hold indices into it, so pieces must not be added, removed or
 * reordered once breaking has begun. A failed measurement stops the layout and is passed up, while
 * unusable colours, sizes, icons and link messages only add a warning.
 */
#include "system/layout/markup_text.hpp"

#include "system/markup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_ui::system::layout {

namespace {

// One piece of a markup text: a word (keeping its trailing space), a line break or an icon.
struct Piece {
    enum class Kind : std::uint8_t { Word, Break, Icon };
    Kind kind = Kind::Word;
    std::string text{};
    bool bold = false;
    bool italic = false;
    bool underline = false;
    float size = 0.0f;
    std::optional<Rgba> color{};
    // Set only for a link with a non-empty target. Pieces of one link share the index, which is
    // how their boxes end up in the same area.
    std::optional<std::uint64_t> link{};
    std::optional<TextureHandle> texture{};
    /// Icons: their size.
    float icon_width = 0.0f;
    float icon_height = 0.0f;
    /// Placed: left edge within the line, and width.
    float x = 0.0f;
    float width = 0.0f;
};

// Good for one `build`: runs are appended to the pieces and the links are moved into the result.
// The style and context are held by reference, so both must outlive the builder.
class MarkupBuilder {
public:
    MarkupBuilder(const ComputedStyle& style, const LayoutContext& context)
        : style_(style),
          context_(context),
          text_style_(make_text_style(style, context.default_font_family, context.text, context.diagnostics)) {}

    quillon::Expected<MarkupLayout, std::string> build(std::string_view text, std::optional<float> max_width) {
        markup::ParsedMarkup parsed = markup::parse_markup(text);
        for (std::string& error : parsed.errors) warn(context_, std::move(error));
        for (const markup::MarkupRun& run : parsed.runs) add_run(run);
        if (auto broken = break_lines(max_width); !broken) return quillon::unexpected(std::move(broken).error());
        return place(max_width);
    }

private:
    // Measures one word by itself, without wrapping. The label's line height is cleared from the
    // copied style because `place` applies it per line, as a minimum.
    quillon::Expected<SharedText, std::string> measure_word(std::string_view word, float size, bool bold, bool italic) {
        TextStyle word_style = text_style_;
        word_style.line_height.reset();
        word_style.font_size = size;
        return measure_text(context_.text, context_.text_cache, word_style, word, std::nullopt, context_.scale, 0, bold,
                            italic);
    }

    // The width of a piece; a word starting a line first loses its leading white space.
    quillon::Expected<float, std::string> measure_piece(Piece& piece, bool line_start) {
        if (piece.kind == Piece::Kind::Icon) return piece.icon_width;
        // The spaces are erased from the piece itself, so `place` later measures the same
        // shortened text. A word of spaces only becomes empty with no width, which leaves the next
        // piece still at the line start.
        if (line_start) {
            const std::size_t first = piece.text.find_first_not_of(" \t");
            piece.text.erase(0, first == std::string::npos ? piece.text.size() : first);
        }
        if (piece.text.empty()) return 0.0f;
        auto measured = measure_word(piece.text, piece.size, piece.bold, piece.italic);
        if (!measured) return quillon::unexpected(std::move(measured).error());
        return (*measured)->width;
    }

    // Resolves the run's style once into a base piece that its words, breaks or icon copy. Colour
    // and size are names of theme styles; a name without a usable value leaves the label's font
    // size, or no colour, in place.
    void add_run(const markup::MarkupRun& run) {
        Piece base;
        base.bold = run.style.bold || style_.font_bold;
        base.italic = run.style.italic;
        base.underline = run.style.underline;
        base.size = style_.font_size;
        if (run.style.color) {
            const def::StyleDef* coloured = find_theme_style(context_.styles, *run.style.color);
            if (coloured && coloured->color) {
                base.color = *coloured->color;
            } else {
                warn(context_, fmt::format("markup colour '{}' is not a coloured style", *run.style.color));
            }
        }
        if (run.style.size) {
            const def::StyleDef* sized = find_theme_style(context_.styles, *run.style.size);
            if (sized && sized->font_size && std::isfinite(*sized->font_size) && *sized->font_size > 0.0f) {
                base.size = *sized->font_size;
            } else {
                warn(context_, fmt::format("markup size '{}' is not a sized style", *run.style.size));
            }
        }
        if (run.style.link) {
            if (auto message = markup::check_markup_link(*run.style.link, context_.window_names)) {
                warn(context_, std::move(*message));
            }
            // A message from the link check does not drop the link. Only an empty target does, and
            // its words are then laid out as ordinary text.
            if (!run.style.link->empty()) {
                base.link = run.style.link_index;
                // A link can span several runs, so its area is added only for the first run with
                // that index. A second entry would receive the same boxes again, since `add_box`
                // fills each match.
                const bool known = std::any_of(links_.begin(), links_.end(), [&](const MarkupLinkArea& area) {
                    return area.link_index == run.style.link_index;
                });
                if (!known) links_.push_back({*run.style.link, {}, run.style.link_index});
            }
        }

        if (run.kind == markup::MarkupRunKind::Icon) {
            Piece icon = base;
            icon.kind = Piece::Kind::Icon;
            // At size 16 the icon is ceil(16 × 1.25) = 20 high, as much as a word of that size
            // asks of its line. A 64 × 32 texture makes it 20 × 64 / 32 = 40 wide; without a known
            // texture size it stays square.
            icon.icon_height = std::ceil(icon.size * 1.25f);
            icon.icon_width = icon.icon_height;
            icon.texture = find_texture(context_, run.text);
            if (icon.texture) {
                if (auto size = context_.textures.texture_size(*icon.texture)) {
                    // Both sides are raised to at least 1, so a texture reporting zero height
                    // causes no division by zero.
                    icon.icon_width = icon.icon_height * static_cast<float>(std::max(size->first, 1u)) /
                                      static_cast<float>(std::max(size->second, 1u));
                }
            } else {
                warn(context_, fmt::format("markup icon '{}' is not a loaded texture", run.text));
            }
            pieces_.push_back(std::move(icon));
            return;
        }

        std::string_view rest = run.text;
        bool first_line = true;
        while (true) {
            const std::size_t feed = rest.find('\n');
            const std::string_view line = rest.substr(0, feed);
            // A break goes before each segment but the first, so "a\n\nb" gives word, break,
            // break, word, and a trailing line feed still opens an empty last line.
            if (!first_line) {
                Piece line_break = base;
                line_break.kind = Piece::Kind::Break;
                pieces_.push_back(std::move(line_break));
            }
            first_line = false;
            std::size_t at = 0;
            while (at < line.size()) {
                const std::size_t space = line.find(' ', at);
                // The end lies past the space, so "a  b" becomes "a ", " " and "b", and no
                // character is lost in the split.
                const std::size_t end = space == std::string_view::npos ? line.size() : space + 1;
                Piece word = base;
                word.text = std::string(line.substr(at, end - at));
                pieces_.push_back(std::move(word));
                at = end;
            }
            if (feed == std::string_view::npos) break;
            rest = rest.substr(feed + 1);
        }
    }

    // Fills lines greedily, `s` being the width used so far on the current one. With a limit of
    // 100, a piece of 30 after 80 moves down because 110 exceeds it, while one of 20 still fits.
    quillon::Expected<void, std::string> break_lines(std::optional<float> max_width) {
        lines_.assign(1, {});
        float s = 0.0f;
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            Piece& piece = pieces_[i];
            if (piece.kind == Piece::Kind::Break) {
                lines_.emplace_back().push_back(i);
                s = 0.0f;
                continue;
            }
            auto width = measure_piece(piece, s == 0.0f);
            if (!width) return quillon::unexpected(std::move(width).error());
            // Requiring `s > 0` keeps a piece wider than the limit on the line it starts, rather
            // than leaving an empty line above it.
            if (s > 0.0f && max_width && s + *width > *max_width) {
                lines_.emplace_back();
                s = 0.0f;
                // Measured again because the piece now starts a line and may lose leading white
                // space, which changes its width.
                width = measure_piece(piece, true);
                if (!width) return quillon::unexpected(std::move(width).error());
            }
            piece.x = s;
            piece.width = *width;
            s += *width;
            lines_.back().push_back(i);
        }
        return {};
    }

    // The (x + width) of a line's last placed piece; 0 for an empty line.
    float line_width(const std::vector<std::size_t>& line) const {
        for (auto it = line.rbegin(); it != line.rend(); ++it) {
            const Piece& piece = pieces_[*it];
            if (piece.kind != Piece::Kind::Break) return piece.x + piece.width;
        }
        return 0.0f;
    }

    quillon::Expected<MarkupLayout, std::string> place(std::optional<float> max_width) {
        float content = 0.0f;
        for (const auto& line : lines_) content = std::max(content, line_width(line));
        // A limit fixes the layout width even when the lines are shorter, which gives centred and
        // right-aligned text its room. Without one the widest line decides.
        float layout_width = max_width ? *max_width : content;
        layout_width = std::max(layout_width, 1.0f);

        const float base_line =
            text_style_.line_height ? *text_style_.line_height : std::ceil(style_.font_size * 1.25f);
        const std::uint8_t alignment = text_alignment(style_);
        MarkupLayout out;
        out.links = std::move(links_);
        float top = 0.0f;
        for (const auto& line : lines_) {
            float height = base_line;
            for (const std::size_t i : line) {
                const Piece& piece = pieces_[i];
                if (piece.kind == Piece::Kind::Icon) height = std::max(height, piece.icon_height);
                if (piece.kind == Piece::Kind::Word) height = std::max(height, std::ceil(piece.size * 1.25f));
            }
            float baseline = 0.8f * height;
            for (const std::size_t i : line) {
                const Piece& piece = pieces_[i];
                if (piece.kind != Piece::Kind::Word) continue;
                if (piece.text.find_first_not_of(" \t\n") == std::string::npos) continue;
                auto measured = measure_word(piece.text, piece.size, piece.bold, piece.italic);
                if (!measured) return quillon::unexpected(std::move(measured).error());
                baseline = std::max(baseline, (*measured)->baseline);
            }
            const float free = std::max(layout_width - line_width(line), 0.0f);
            // With 50 free, alignment 1 shifts the line by 25 and alignment 2 by 50. A line wider
            // than the layout has nothing free and stays at the left edge.
            const float offset = alignment == 1 ? free * 0.5f : alignment == 2 ? free : 0.0f;
            for (const std::size_t i : line) {
                const Piece& piece = pieces_[i];
                if (piece.kind == Piece::Kind::Word && !piece.text.empty()) {
                    auto measured = measure_word(piece.text, piece.size, piece.bold, piece.italic);
                    if (!measured) return quillon::unexpected(std::move(measured).error());
                    MarkupTextRun run;
                    run.link = piece.link;
                    run.x = piece.x + offset;
                    // Lowers the word by the gap between the baselines: with the line's at 20 and
                    // the word's at 14, the word starts 6 below the line's top.
                    run.y = top + baseline - (*measured)->baseline;
                    run.color = piece.color;
                    run.font_size = piece.size;
                    // The underline lies 8% of the font size below the baseline, but at least 1: 2
                    // at size 25, 1 at size 10.
                    run.underline_y = top + baseline + std::max(piece.size * 0.08f, 1.0f);
                    run.underline = piece.underline;
                    run.text = std::move(*measured);
                    // A word's box spans the full line height, whatever the word's size, while a
                    // linked icon gets just its own rectangle.
                    if (piece.link) add_box(out, *piece.link, {run.x, top, piece.width, height});
                    out.runs.push_back(std::move(run));
                } else if (piece.kind == Piece::Kind::Icon) {
                    MarkupIcon icon{piece.texture,    piece.link,
                                    piece.x + offset, top + std::max(height - piece.icon_height, 0.0f) * 0.5f,
                                    piece.icon_width, piece.icon_height,
                                    piece.color};
                    if (piece.link) add_box(out, *piece.link, {icon.x, icon.y, icon.width, icon.height});
                    out.icons.push_back(icon);
                }
            }
            top += height;
        }
        out.link_color = style_color("link");
        out.hover_color = style_color("link:hover");
        out.visited_color = style_color("link:visited");
        // An overflowing word widens the result: a limit of 100 with a word of 130 gives 130.
        out.width = std::isnan(content) ? layout_width : std::max(layout_width, content);
        out.height = top;
        return out;
    }

    static void add_box(MarkupLayout& layout, std::uint64_t link, Rect box) {
        for (MarkupLinkArea& area : layout.links) {
            if (area.link_index == link) area.boxes.push_back(box);
        }
    }

    std::optional<Rgba> style_color(std::string_view name) const {
        const def::StyleDef* style = find_theme_style(context_.styles, name);
        return style ? style->color : std::nullopt;
    }

    const ComputedStyle& style_;
    const LayoutContext& context_;
    TextStyle text_style_;
    std::vector<Piece> pieces_{};
    std::vector<MarkupLinkArea> links_{};
    /// Per line, the indices of its pieces.
    std::vector<std::vector<std::size_t>> lines_{};
};

}  // namespace

Built layout_markup_text(const def::TextSource& text, std::optional<float> max_width, bool markup,
                         std::optional<std::uint8_t> heading, const ComputedStyle& style,
                         const LayoutContext& context) {
    std::string resolved = resolve(context, text, markup);
    LayoutWidget::Text widget;
    widget.alignment = text_alignment(style);
    widget.heading = heading;
    widget.opacity = style.opacity;
    widget.color = style.color;

    DispatchResult result;
    // Empty markup has no pieces to place, so it is measured as plain text. Caps apply only when
    // `markup` is off, and the stored label then has them too.
    if (!markup || resolved.empty()) {
        resolved = apply_caps(std::move(resolved), style.caps && !markup);
        const TextStyle text_style =
            make_text_style(style, context.default_font_family, context.text, context.diagnostics);
        auto measured = measure_text(context.text, context.text_cache, text_style, resolved, max_width, context.scale,
                                     widget.alignment, style.font_bold, false);
        if (!measured) return quillon::unexpected(std::move(measured).error());
        // The width is rounded up so that the leaf is not narrower than its text.
        result.style = leaf_style(style.stretch, std::ceil((*measured)->width), (*measured)->height);
        widget.content = std::move(*measured);
        result.label = std::move(resolved);
    } else {
        auto laid = MarkupBuilder(style, context).build(resolved, max_width);
        if (!laid) return quillon::unexpected(std::move(laid).error());
        result.style = leaf_style(style.stretch, std::ceil(laid->width), laid->height);
        widget.content = std::move(*laid);
        // The builder keeps its parse to itself, so the text is parsed again for the label. Parser
        // errors were already reported by `build` and are ignored here.
        result.label = markup::markup_plain_text(markup::parse_markup(resolved));
    }
    result.widget.data = std::move(widget);
    return result;
}

}  // namespace quillon_ui::system::layout
