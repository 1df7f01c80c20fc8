// Template expansion: substitution, slots, instance ids, and every refusal with its message,
// including the nesting and node limits.
#include "templates.hpp"

#include "def/readers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_ui::templates;
using namespace quillon_ui::def;

// Reads node trees and templates from RON text, expands the templates in place and compares the
// result with a second tree read from the expected text. Problems do not stop an expansion: they
// are collected as messages, and the refused node becomes an empty Panel, so tests check both tree
// and messages. The last tests call the underlying steps directly: ordering parameter names,
// substituting, collecting slots, counting nodes and limiting growth. The reading helpers report
// unreadable text as a test failure and go on with a default value, so a typing mistake shows up
// first as a read error.
NodeDef node_of(const std::string& text) {
    auto node = quillon_ron::read<NodeDef>(text);
    EXPECT_TRUE(node.has_value()) << text << ": " << (node ? "" : node.error().to_string());
    return node ? node.value() : NodeDef{};
}

// Text that cannot be read fails the test but still yields an empty template, so the caller can
// put it in its table without a check.
UiTemplateDef template_of(const std::string& text) {
    auto t = quillon_ron::read<UiTemplateDef>(text);
    EXPECT_TRUE(t.has_value()) << text << ": " << (t ? "" : t.error().to_string());
    return t ? t.value() : UiTemplateDef{};
}

// The tree after expansion together with the messages in the order they were raised; a test needs
// both, since a refusal also changes the tree.
struct Expanded {
    NodeDef node;
    std::vector<std::string> messages;
};

// The stack holds the chain of templates being expanded, as printed in cycle and depth messages.
// It must come back empty after refusals too, because a leftover name would belong to a template
// that is no longer open.
Expanded expand(const TemplateTable& table, const std::string& text) {
    Expanded out{node_of(text), {}};
    std::vector<std::string> stack;
    // Works in place: the node read from the text is both the input and the result.
    expand_templates(out.node, table, stack, out.messages);
    EXPECT_TRUE(stack.empty());
    return out;
}

// Longer parameter names win, so "$title_text" gives "TT", while "$titlebar" matches "title" and
// gives "Tbar". A doubled dollar gives one dollar and stops substitution, and a lone dollar stays.
// Ids gain the prefix "menu.", except the empty id. Content given for a slot is prefixed as well,
// but its "$title" is left alone because it belongs to the caller. The unfilled "footer" slot
// becomes an empty Panel.
TEST(ExpandTemplates, SubstitutesFillsAndPrefixes) {
    TemplateTable table;
    table.emplace(
        "m:card",
        template_of("(params: [\"title\", \"title_text\", \"action\"], slots: [\"body\", \"footer\"], "
                    "root: Panel(id: Some(\"list\"), style: Some(\"$title\"), children: [Label(id: Some(\"save\"), "
                    "text: Format(\"$title.key\", [(\"$title\", \"$action.path\")])), Button(text: "
                    "Literal(\"$title_text $titlebar "
                    "$$title $ $\"), action: \"$action\"), Slot(\"body\"), Slot(\"footer\"), Label(id: Some(\"\"), "
                    "text: Key(\"k\"))]))"));
    const Expanded out =
        expand(table,
               "Panel(children: [Use(template: \"m:card\", id: Some(\"menu\"), args: {\"title\": \"T\", "
               "\"title_text\": \"TT\", "
               "\"action\": \"go\"}, slots: {\"body\": Label(id: Some(\"ok\"), text: Literal(\"$title stays\"))})])");
    // Fatal, with the first message shown on failure; the index is evaluated only when the list is
    // not empty.
    ASSERT_TRUE(out.messages.empty()) << out.messages[0];
    const NodeDef expected = node_of(
        "Panel(children: [Panel(id: Some(\"menu.list\"), style: Some(\"T\"), children: [Label(id: Some(\"menu.save\"), "
        "text: Format(\"T.key\", [(\"T\", \"go.path\")])), Button(text: Literal(\"TT Tbar $title $ $\"), action: "
        "\"go\"), "
        "Label(id: Some(\"menu.ok\"), text: Literal(\"$title stays\")), Panel(), Label(id: Some(\"\"), text: "
        "Key(\"k\"))])])");
    EXPECT_EQ(out.node, expected);
}

// Prefixes are joined from the outside in: "page", then "card", then "title" gives
// "page.card.title". The Use of "m:box" has no id and adds no part, so its Panel is "page.box".
TEST(ExpandTemplates, NestedInstancesComposeIds) {
    TemplateTable table;
    table.emplace("m:title", template_of("(params: [\"t\"], root: Label(id: Some(\"title\"), text: Literal(\"$t\")))"));
    // The slot "extra" is itself handed on as the content of "inner". The label put there passes
    // through two templates but is prefixed once, giving "page.x".
    table.emplace("m:card", template_of("(params: [\"name\"], slots: [\"extra\"], root: Panel(children: [Use(template: "
                                        "\"m:title\", id: Some(\"card\"), args: {\"t\": \"$name\"}), Use(template: "
                                        "\"m:box\", slots: {\"inner\": Slot(\"extra\")})]))"));
    table.emplace("m:box",
                  template_of("(slots: [\"inner\"], root: Panel(id: Some(\"box\"), children: [Slot(\"inner\")]))"));
    const Expanded out = expand(table,
                                "Use(template: \"m:card\", id: Some(\"page\"), args: {\"name\": \"N\"}, "
                                "slots: {\"extra\": Label(id: Some(\"x\"), text: Key(\"k\"))})");
    ASSERT_TRUE(out.messages.empty()) << out.messages[0];
    EXPECT_EQ(out.node,
              node_of("Panel(children: [Label(id: Some(\"page.card.title\"), text: Literal(\"N\")), "
                      "Panel(id: Some(\"page.box\"), children: [Label(id: Some(\"page.x\"), text: Key(\"k\"))])])"));
}

// A refused Use is replaced by an empty Panel, while nodes around it stay. Argument problems of
// one Use are listed together, the missing one before the extra one. An undeclared slot inside a
// template refuses that whole template: "m:stray" leaves one Panel(), not a Panel with children.
TEST(ExpandTemplates, Refusals) {
    TemplateTable table;
    table.emplace("m:card", template_of("(params: [\"a\"], slots: [\"footer\"], root: Label(text: Literal(\"$a\")))"));
    table.emplace("m:self", template_of("(root: Panel(children: [Use(template: \"m:self\")]))"));
    table.emplace("m:a", template_of("(root: Use(template: \"m:b\"))"));
    table.emplace("m:b", template_of("(root: Use(template: \"m:a\"))"));
    table.emplace("m:stray", template_of("(slots: [\"s\"], root: Panel(children: [Slot(\"other\"), Slot(\"s\")]))"));
    // A chain in which t1 uses t2 and so on down to the label in t9. Starting at t1 opens nine
    // templates, one more than the limit of 8; starting at t2 opens exactly eight and succeeds.
    for (int i = 1; i <= 9; ++i) {
        table.emplace(fmt::format("t{}", i), template_of(i < 9 ? fmt::format("(root: Use(template: \"t{}\"))", i + 1)
                                                               : std::string("(root: Label(text: Key(\"deep\")))")));
    }
    // The messages are the complete expected list in order, so an empty list means the text must
    // expand without complaint.
    struct Case {
        std::string text;
        std::vector<std::string> messages;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"Slot(\"body\")", {"slot 'body' is outside a template"}, "Panel()"},
        {"Use(template: \"m:none\")", {"unknown template 'm:none'"}, "Panel()"},
        {"Use(template: \"m:self\")", {"template cycle: m:self -> m:self"}, "Panel(children: [Panel()])"},
        {"Panel(children: [Use(template: \"m:a\")])",
         {"template cycle: m:a -> m:b -> m:a"},
         "Panel(children: [Panel()])"},
        {"Use(template: \"m:card\", args: {\"b\": \"x\"})",
         {"template 'm:card' is missing argument 'a'", "template 'm:card' has extra argument 'b'"},
         "Panel()"},
        {"Use(template: \"m:card\", args: {\"a\": \"x\"}, slots: {\"header\": Panel()})",
         {"template 'm:card' has unknown slot 'header'"},
         "Panel()"},
        {"Use(template: \"m:card\", args: {\"a\": \"x\"})", {}, "Label(text: Literal(\"x\"))"},
        {"Use(template: \"m:stray\")", {"template 'm:stray' uses unknown slot 'other'"}, "Panel()"},
        {"Use(template: \"t1\")",
         {"template nesting depth exceeds 8: t1 -> t2 -> t3 -> t4 -> t5 -> t6 -> t7 -> t8 -> t9"},
         "Panel()"},
        {"Use(template: \"t2\")", {}, "Label(text: Key(\"deep\"))"},
        {"Panel(children: [Slot(\"a\"), Use(template: \"m:none\"), Label(text: Key(\"kept\"))])",
         {"slot 'a' is outside a template", "unknown template 'm:none'"},
         "Panel(children: [Panel(), Panel(), Label(text: Key(\"kept\"))])"},
    };
    // Non-fatal checks let the remaining cases run, and the printed text tells which one failed.
    for (const Case& c : cases) {
        const Expanded out = expand(table, c.text);
        EXPECT_EQ(out.messages, c.messages) << c.text;
        EXPECT_EQ(out.node, node_of(c.result)) << c.text;
    }
}

// The filler comes from the outermost text, where no template encloses it, so nothing can fill
// "mine". The Panel of "m:wrap" stays and the slot in it becomes an empty Panel.
TEST(ExpandTemplates, ASlotNodeProvidedToAUseIsAStraySlotUnlessATemplateFillsIt) {
    TemplateTable table;
    table.emplace("m:wrap", template_of("(slots: [\"inner\"], root: Panel(children: [Slot(\"inner\")]))"));
    const Expanded out = expand(table, "Use(template: \"m:wrap\", slots: {\"inner\": Slot(\"mine\")})");
    EXPECT_EQ(out.messages, std::vector<std::string>{"slot 'mine' is outside a template"});
    EXPECT_EQ(out.node, node_of("Panel(children: [Panel()])"));
}

TEST(ExpandTemplates, TheNodeBudgetStopsExponentialTemplates) {
    // Each level uses the next one ten times: 10^6 leaves if nothing stopped it.
    TemplateTable table;
    // Builds x0 to x5, whose Panels hold ten Uses of the next level; x6 is the leaf that ends the
    // chain.
    for (int level = 0; level < 6; ++level) {
        std::string children;
        for (int i = 0; i < 10; ++i) children += fmt::format("{}Use(template: \"x{}\")", i ? ", " : "", level + 1);
        table.emplace(fmt::format("x{}", level), template_of(fmt::format("(root: Panel(children: [{}]))", children)));
    }
    table.emplace("x6", template_of("(root: Label(text: Key(\"leaf\")))"));
    const Expanded out = expand(table, "Use(template: \"x0\")");
    // Running out is reported once, although many Uses are still waiting at that point.
    ASSERT_EQ(out.messages.size(), 1u);
    // Compares only the beginning, leaving open how deep below x4 the expansion was when the limit
    // was reached.
    EXPECT_TRUE(out.messages[0].starts_with("template expansion exceeds 65536 nodes: x0 -> x1 -> x2 -> x3 -> x4"))
        << out.messages[0];
    // The finished tree may exceed the limit by one node.
    EXPECT_LE(count_nodes(out.node), MAX_EXPANDED_NODES + 1);

    // A smaller budget, shared by one expansion.
    ExpansionBudget budget{.limit = 20};
    NodeDef node = node_of("Panel(children: [Use(template: \"x5\")])");
    std::vector<std::string> stack, messages;
    // The Panel of x5 with its ten Uses fits within 20; the limit is passed while the leaves are
    // expanded, so the chain in the message ends in x6.
    expand_templates(node, table, stack, messages, budget);
    EXPECT_EQ(messages, std::vector<std::string>{"template expansion exceeds 20 nodes: x5 -> x6"});
}

TEST(TemplateParts, ParameterOrderSlotNamesAndCounts) {
    // Longest first, then alphabetical within one length, with the empty name dropped.
    // Substitution depends on this order: with "a" ahead of "ab", "$ab" would be taken as "$a"
    // followed by "b".
    EXPECT_EQ(prepare_parameter_names({"a", "", "ab", "b", "abc", "ba"}),
              (std::vector<std::string_view>{"abc", "ab", "ba", "a", "b"}));
    NodeDef node = node_of("Label(text: Literal(\"$abc $$a $a$ $\"))");
    const std::map<std::string, std::string, std::less<>> args{{"a", "1"}, {"ab", "2"}};
    substitute_template_params(node, prepare_parameter_names({"a", "ab"}), args);
    // "$abc" matches "ab" and keeps the "c", giving "2c"; "$$a" gives "$a"; "$a$" gives "1$"; the
    // last dollar has no name after it and stays.
    EXPECT_EQ(node.as<Label>()->text, TextSource::literal("2c $a 1$ $"));

    const NodeDef tree =
        node_of("Panel(children: [Slot(\"b\"), Use(template: \"t\", slots: {\"x\": Slot(\"a\")}), Slot(\"b\")])");
    EXPECT_EQ(collect_slot_names(tree), (std::set<std::string, std::less<>>{"a", "b"}));
    // Panel, Slot, Use, the Slot inside that Use and the last Slot: content handed to a Use counts
    // as well, and its slot names are collected too.
    EXPECT_EQ(count_nodes(tree), 5u);

    // Responsive case names are not substituted; the id of a nested Use and its argument values are.
    NodeDef mixed = node_of("Panel(children: [Use(template: \"$t\", id: Some(\"$t\"), args: {\"$t\": \"$t\"})])");
    substitute_template_params(mixed, prepare_parameter_names({"t"}), {{"t", "X"}});
    const Use& use = *mixed.as<Panel>()->children[0].as<Use>();
    EXPECT_EQ(use.template_name, "X");
    EXPECT_EQ(use.id, "X");
    // The key stays "$t" while the value changes, because the key names a parameter of the other
    // template.
    EXPECT_EQ(use.args, (std::map<std::string, std::string, std::less<>>{{"$t", "X"}}));
    NodeDef responsive = Responsive{.cases = {{"$t", NodeDef(Label{.text = TextSource::literal("$t")})}}};
    substitute_template_params(responsive, prepare_parameter_names({"t"}), {{"t", "X"}});
    EXPECT_EQ(responsive.as<Responsive>()->cases[0].when, "$t");
    EXPECT_EQ(responsive.as<Responsive>()->cases[0].node->as<Label>()->text, TextSource::literal("X"));
}

}  // namespace
