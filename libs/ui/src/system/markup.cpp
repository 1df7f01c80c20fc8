/*
 * Splits bracketed text into styled runs in one pass from left to right, and checks link targets.
 * The parser gathers literal text in pending_ and keeps the open tags on a stack; a run takes its
 * style from that stack at the moment it is made. Pending text must therefore be flushed before
 * the stack changes. Text that cannot be read as a tag goes back into pending_ with an error, and
 * finish deals with tags left open. A Parser serves for one run, as its result is moved out.
 */
#include "system/markup.hpp"

#include <fmt/format.h>

namespace quillon_ui::system::markup {
namespace {

enum class TagKind : std::uint8_t { Color, Bold, Italic, Underline, Size, Link };

// A tag on the parser's stack: its whole text, kind and value, where its "[" stands and
// how many runs were made before it opened.
struct OpenTag {
    // The views point into the parsed text, so an entry is valid only as long as that text.
    std::string_view text;
    TagKind kind;
    std::string_view value;
    std::size_t offset;
    // Taken after the pending text was flushed, so it is also the index of the first run made
    // inside the tag. finish cuts the runs back to it.
    std::size_t runs_before;
    std::uint32_t link_number;
};

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    ParsedMarkup run() {
        std::size_t at = 0;
        while (at < text_.size()) {
            const std::size_t open = text_.find('[', at);
            if (open == std::string_view::npos) {
                pending_.append(text_.substr(at));
                break;
            }
            pending_.append(text_.substr(at, open - at));
            // Both brackets are consumed and one is kept: "a[[b" gives "a[b".
            if (open + 1 < text_.size() && text_[open + 1] == '[') {
                pending_.push_back('[');
                at = open + 2;
                continue;
            }
            // The nearest "]" ends the tag even if another "[" stands before it, so "[x [b]" is
            // one unknown tag and opens no bold span.
            const std::size_t close = text_.find(']', open + 1);
            // With no "]" left in the text the bracket is literal, and scanning resumes right
            // after it.
            if (close == std::string_view::npos) {
                pending_.push_back('[');
                at = open + 1;
                continue;
            }
            tag(open, text_.substr(open, close - open + 1), text_.substr(open + 1, close - open - 1));
            at = close + 1;
        }
        finish();
        return std::move(out_);
    }

private:
    // Tags must match exactly, including case and spaces. "c=", "size=" and "icon=" need a value,
    // and without one they are reported as unknown and stay visible.
    void tag(std::size_t offset, std::string_view whole, std::string_view inside) {
        if (inside == "b") return open_tag(offset, whole, TagKind::Bold, {});
        if (inside == "i") return open_tag(offset, whole, TagKind::Italic, {});
        if (inside == "u") return open_tag(offset, whole, TagKind::Underline, {});
        if (inside == "/b") return close_tag(whole, TagKind::Bold);
        if (inside == "/i") return close_tag(whole, TagKind::Italic);
        if (inside == "/u") return close_tag(whole, TagKind::Underline);
        if (inside == "/c") return close_tag(whole, TagKind::Color);
        if (inside == "/size") return close_tag(whole, TagKind::Size);
        if (inside == "/link") return close_tag(whole, TagKind::Link);
        if (inside.size() > 2 && inside.starts_with("c="))
            return open_tag(offset, whole, TagKind::Color, inside.substr(2));
        if (inside.size() >= 5) {
            if (inside.size() > 5 && inside.starts_with("size=")) {
                return open_tag(offset, whole, TagKind::Size, inside.substr(5));
            }
            if (inside.starts_with("link=")) {
                // A link without a target is reported but still opened, so that its "[/link]"
                // finds a partner and the text keeps its link number.
                if (inside.size() == 5) out_.errors.emplace_back("markup link target is empty");
                return open_tag(offset, whole, TagKind::Link, inside.substr(5));
            }
            if (inside.size() > 5 && inside.starts_with("icon=")) {
                // Flushed first so that the icon lands after the text written before it. The icon
                // itself takes the style of the open tags.
                make_run();
                out_.runs.push_back({MarkupRunKind::Icon, current_style(), std::string(inside.substr(5))});
                return;
            }
        }
        pending_.append(whole);
        out_.errors.push_back(fmt::format("unknown markup tag '{}'", whole));
    }

    void open_tag(std::size_t offset, std::string_view whole, TagKind kind, std::string_view value) {
        // The text so far belongs to the outer style, and the run count stored below must include
        // it.
        make_run();
        const std::uint32_t link_number = kind == TagKind::Link ? next_link_++ : 0;
        stack_.push_back({whole, kind, value, offset, out_.runs.size(), link_number});
    }

    void close_tag(std::string_view whole, TagKind kind) {
        // Searches from the innermost tag outwards and removes just the match, so spans may
        // overlap. In "[b][i]x[/b]y[/i]" x is bold and italic, and y is italic only.
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].kind != kind) continue;
            make_run();
            stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
        pending_.append(whole);
        out_.errors.push_back(fmt::format("unmatched markup tag '{}'", whole));
    }

    MarkupStyle current_style() const {
        MarkupStyle style;
        // Goes from the outermost tag to the innermost, so an inner value replaces an outer one.
        // When the inner tag is closed, the next run takes the outer value again.
        for (const OpenTag& open : stack_) {
            switch (open.kind) {
                case TagKind::Bold: style.bold = true; break;
                case TagKind::Italic: style.italic = true; break;
                case TagKind::Underline: style.underline = true; break;
                case TagKind::Color: style.color = std::string(open.value); break;
                case TagKind::Size: style.size = std::string(open.value); break;
                case TagKind::Link:
                    style.link = std::string(open.value);
                    style.link_index = open.link_number;
                    break;
            }
        }
        return style;
    }

    void make_run() {
        if (pending_.empty()) return;
        out_.runs.push_back({MarkupRunKind::Text, current_style(), std::move(pending_)});
        // A moved-from string has no guaranteed content, so it is emptied before more text is
        // collected.
        pending_.clear();
    }

    // The earliest tag still open decides: what it opened is shown as written.
    void finish() {
        make_run();
        if (stack_.empty()) return;
        // Removing closed tags keeps the rest in opening order, so the front is the earliest one.
        // In "a [b]bold [i]x[/i]" it is "[b]" with one run before it: "a " stays, and everything
        // after it becomes one unstyled run, including the tags that were closed properly.
        const OpenTag& first = stack_.front();
        out_.runs.resize(first.runs_before);
        std::string raw;
        const std::string_view rest = text_.substr(first.offset);
        for (std::size_t i = 0; i < rest.size(); ++i) {
            raw.push_back(rest[i]);
            // Doubled brackets are reduced here as in run, so the raw text shows a single "[" too.
            if (rest[i] == '[' && i + 1 < rest.size() && rest[i + 1] == '[') ++i;
        }
        out_.runs.push_back({MarkupRunKind::Text, MarkupStyle{}, std::move(raw)});
        out_.errors.push_back(fmt::format("unclosed markup tag '{}'", first.text));
    }

    std::string_view text_;
    ParsedMarkup out_;
    std::string pending_;
    std::vector<OpenTag> stack_;
    std::uint32_t next_link_ = 0;
};

}  // namespace

ParsedMarkup parse_markup(std::string_view text) { return Parser(text).run(); }

std::string markup_plain_text(const ParsedMarkup& markup) {
    std::string plain;
    for (const MarkupRun& run : markup.runs) {
        if (run.kind == MarkupRunKind::Text) plain.append(run.text);
    }
    return plain;
}

std::optional<std::string> check_markup_link(std::string_view target,
                                             const std::set<std::string, std::less<>>& window_names) {
    if (target.empty()) return std::string("markup link target is empty");
    if (target == "ui:close") return std::nullopt;
    for (const std::string_view prefix : {std::string_view("ui:open:"), std::string_view("ui:toggle:")}) {
        if (!target.starts_with(prefix)) continue;
        // Everything after the prefix is the window name, colons included: "ui:open:m:shop" asks
        // for "m:shop".
        const std::string_view window = target.substr(prefix.size());
        if (window.empty()) return fmt::format("markup link '{}' has an empty window", target);
        if (!window_names.contains(window)) return fmt::format("markup link '{}' names an unknown window", target);
        return std::nullopt;
    }
    // Reached by the remaining targets with this prefix, so "ui:closed" is refused while
    // "shop:buy" passes.
    if (target.starts_with("ui:")) return fmt::format("unknown built-in markup link '{}'", target);
    return std::nullopt;
}

}  // namespace quillon_ui::system::markup
