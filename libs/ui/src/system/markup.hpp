#pragma once
// Inline markup of labels and rich texts: bold, italic and underline spans, colour and
// size spans, links and inline icons, written in brackets.
//
//     [b]bold[/b] [i]italic[/i] [u]underlined[/u] [c=gold]coloured[/c] [size=big]large[/size]
//     [link=ui:open:m:shop]a link[/link] [icon=coin]   and "[[" for a literal "["
//
// `parse_markup` never fails: what it cannot read stays visible as written and is
// described in `errors` ("unknown markup tag '{}'", "unmatched markup tag '{}'",
// "unclosed markup tag '{}'", "markup link target is empty"). `check_markup_link` decides
// whether a link target is acceptable: "ui:close", "ui:open:" or "ui:toggle:" and a known
// window, or any target that does not begin with "ui:" (a game link).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ui::system::markup {

/// The style of a run: the innermost open colour, size and link values as written, that
/// link's number, and whether a bold, italic or underline span is open.
struct MarkupStyle {
    std::optional<std::string> color{};
    std::optional<std::string> size{};
    std::optional<std::string> link{};
    /// The link's number: 0 for the first link tag of the text, counting every link tag.
    std::uint32_t link_index = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const MarkupStyle&, const MarkupStyle&) = default;
};

enum class MarkupRunKind : std::uint8_t { Text, Icon };

/// One run: a piece of text (never empty), or an icon by name.
struct MarkupRun {
    MarkupRunKind kind = MarkupRunKind::Text;
    MarkupStyle style{};
    std::string text{};
    friend bool operator==(const MarkupRun&, const MarkupRun&) = default;
};

struct ParsedMarkup {
    /// The runs in text order.
    std::vector<MarkupRun> runs{};
    /// The messages in the order found.
    std::vector<std::string> errors{};
};

/// Parses one marked-up text.
ParsedMarkup parse_markup(std::string_view text);

/// The plain text of parsed markup: its text runs joined.
std::string markup_plain_text(const ParsedMarkup& markup);

/// Nothing when `target` is acceptable, else the refusal: "markup link target is empty",
/// "markup link '{}' has an empty window", "markup link '{}' names an unknown window",
/// "unknown built-in markup link '{}'".
std::optional<std::string> check_markup_link(std::string_view target,
                                             const std::set<std::string, std::less<>>& window_names);

}  // namespace quillon_ui::system::markup
