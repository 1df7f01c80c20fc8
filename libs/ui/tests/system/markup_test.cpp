// Inline markup: runs and their styles, nesting, links and icons, what stays visible as
// written with its message, and the link targets that are accepted.
#include "system/markup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_ui::system::markup;

MarkupRun text(std::string t, MarkupStyle style = {}) { return {MarkupRunKind::Text, std::move(style), std::move(t)}; }
// An icon run carries the icon's name in the field that holds the words of a text run.
MarkupRun icon(std::string name, MarkupStyle style = {}) {
    return {MarkupRunKind::Icon, std::move(style), std::move(name)};
}
MarkupStyle bold() { return {.bold = true}; }
MarkupStyle colored(std::string c) { return {.color = std::move(c)}; }
// The index numbers the links of one source from 0. Runs of the same link share it, so a link
// split by a bold part is still one link, while two links in a row get 0 and 1.
MarkupStyle linked(std::string target, std::uint32_t index, MarkupStyle style = {}) {
    style.link = std::move(target);
    style.link_index = index;
    return style;
}

// A doubled opening bracket stands for one, and a lone bracket without a closing one is plain
// text; neither gives a message. Unknown and unmatched tags stay visible and are reported. An
// unclosed tag turns everything from it to the end into text, later tags included, with one
// message for the outermost: "x[b]y[i]z" gives "x" and "[b]y[i]z". Tags may close out of order,
// and closing an inner colour brings back the outer one.
TEST(ParseMarkup, RunsAndMessages) {
    struct Case {
        std::string source;
        std::vector<MarkupRun> runs;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"", {}, {}},
        {"plain", {text("plain")}, {}},
        {"[[b]]", {text("[b]]")}, {}},
        {"a [ b", {text("a [ b")}, {}},
        {"[B]x", {text("[B]x")}, {"unknown markup tag '[B]'"}},
        {"[]x", {text("[]x")}, {"unknown markup tag '[]'"}},
        {"x[/b]", {text("x[/b]")}, {"unmatched markup tag '[/b]'"}},
        {"x[b]y[i]z", {text("x"), text("[b]y[i]z")}, {"unclosed markup tag '[b]'"}},
        {"a[b]b[[c", {text("a"), text("[b]b[c")}, {"unclosed markup tag '[b]'"}},
        {"[b]bold[/b] [i]it[/i][u]u[/u]",
         {text("bold", bold()), text(" "), text("it", {.italic = true}), text("u", {.underline = true})},
         {}},
        {"[b][i]x[/b]y[/i]", {text("x", {.bold = true, .italic = true}), text("y", {.italic = true})}, {}},
        {"[c=red]a[c=blue]b[/c]c[/c]",
         {text("a", colored("red")), text("b", colored("blue")), text("c", colored("red"))},
         {}},
        {"[c=]x", {text("[c=]x")}, {"unknown markup tag '[c=]'"}},
        {"[size=big]x[/size][size=]", {text("x", {.size = "big"}), text("[size=]")}, {"unknown markup tag '[size=]'"}},
        {"[link=]go[/link]", {text("go", linked("", 0))}, {"markup link target is empty"}},
        {"[link=a]1[/link][link=b]2[/link]", {text("1", linked("a", 0)), text("2", linked("b", 1))}, {}},
        {"[link=a]x[b]y[/b][/link]", {text("x", linked("a", 0)), text("y", linked("a", 0, bold()))}, {}},
        {"[b][/b]", {}, {}},
        {"[b]x [icon=coin] y[/b]", {text("x ", bold()), icon("coin", bold()), text(" y", bold())}, {}},
        {"[icon=]", {text("[icon=]")}, {"unknown markup tag '[icon=]'"}},
        {"[c=gold]a[/c][/c]", {text("a", colored("gold")), text("[/c]")}, {"unmatched markup tag '[/c]'"}},
        {"[link=x]a[i]b", {text("[link=x]a[i]b")}, {"unclosed markup tag '[link=x]'"}},
        {"[c=a]b]c[/c]", {text("b]c", colored("a"))}, {}},
        {"[c=[x]y[/c]", {text("y", colored("[x"))}, {}},
    };
    for (const Case& c : cases) {
        // Parsing does not fail as a whole: runs and messages come back together, so both are
        // compared for the same source. An empty link target even gives a link run and a message.
        const ParsedMarkup parsed = parse_markup(c.source);
        EXPECT_EQ(parsed.runs, c.runs) << c.source;
        EXPECT_EQ(parsed.errors, c.errors) << c.source;
    }
    // Plain text joins the words of the text runs and leaves icon names out, so "i" does not
    // appear.
    EXPECT_EQ(markup_plain_text(parse_markup("[b]x[/b][icon=i]y")), "xy");
}

// No value means the target is accepted. Targets outside the "ui:" group pass without a look at
// the windows. Within it the command must match in full, so "ui:closed" is not taken for
// "ui:close", and the window must be non-empty and known, with upper and lower case told apart.
TEST(CheckMarkupLink, Targets) {
    // The transparent comparator lets the set be searched with a string view without building a
    // string.
    const std::set<std::string, std::less<>> windows{"inventory"};
    struct Case {
        const char* target;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"ui:close", std::nullopt},
        {"ui:toggle:inventory", std::nullopt},
        {"ui:open:inventory", std::nullopt},
        {"shop:buy", std::nullopt},
        {"", "markup link target is empty"},
        {"ui:open:", "markup link 'ui:open:' has an empty window"},
        {"ui:toggle:", "markup link 'ui:toggle:' has an empty window"},
        {"ui:toggle:Inventory", "markup link 'ui:toggle:Inventory' names an unknown window"},
        {"ui:quit", "unknown built-in markup link 'ui:quit'"},
        {"ui:closed", "unknown built-in markup link 'ui:closed'"},
    };
    for (const Case& c : cases) EXPECT_EQ(check_markup_link(c.target, windows), c.refusal) << c.target;
}

}  // namespace
