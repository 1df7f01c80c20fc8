// A window laid out again on its kept layout (only what changed built and computed again)
// equals the same window laid out afresh, through every kind of change, one after another.
#include "quillon_ui/system/layout/cache.hpp"

#include "layout_fixture.hpp"
#include "system/layout/retained.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using def::NodeDef;
using def::TextSource;
using model::model_set;
using model::UiValue;
using system::layout::WindowLayoutCache;

// A window of nested panels with a bound label, a label and a panel shown by bindings, a
// button whose enabled flag and a panel whose style state come from the model, repeated
// items, tabs, a scroll and a splitter, each holding panels of their own.
def::UiWindowDef window_under_test() {
    const auto bound = [](std::string path) { return NodeDef(def::Label{.text = TextSource::bind(std::move(path))}); };
    def::NodeList row{
        bound("title"),
        NodeDef(def::Button{.enabled = "buy.enabled", .text = TextSource::literal("Buy"), .action = "buy"}),
        NodeDef(def::Label{.visible = "hint.shown", .text = TextSource::literal("a hint")}),
        NodeDef(def::ProgressBar{.value = "level"}),
    };
    def::NodeList extra{label("one"), label("two")};
    def::NodeList columns{
        NodeDef(def::Panel{.direction = def::Direction::Row, .children = std::move(row)}),
        NodeDef(def::Panel{.visible = "extra.shown", .children = std::move(extra)}),
        NodeDef(def::Panel{.style = "card", .state = "card.state", .children = {bound("card.text"), label("x")}}),
        NodeDef(def::ForEach{.items = "items",
                             .template_node = NodeDef(def::Panel{.children = {bound("@.name"), label("-")}})}),
        NodeDef(def::Tabs{.value = "tab",
                          .tabs = {{.id = "a",
                                    .title = TextSource::literal("A"),
                                    .content = NodeDef(def::Panel{.children = {bound("tab.a"), label("a")}})},
                                   {.id = "b",
                                    .title = TextSource::literal("B"),
                                    .content = NodeDef(def::Panel{.children = {bound("tab.b")}})}}}),
        NodeDef(def::Scroll{.height = 40.0f,
                            .child = NodeDef(def::Panel{.children = {bound("scrolled"), label("s1"), label("s2")}})}),
        NodeDef(def::Splitter{.value = "split",
                              .direction = def::Direction::Row,
                              .first = NodeDef(def::Panel{.children = {bound("left")}}),
                              .second = NodeDef(def::Panel{.children = {label("right")}})}),
        bound("later"),
    };
    def::UiWindowDef window;
    window.root = NodeDef(def::Panel{.children = std::move(columns)});
    return window;
}

// Whether two nodes' own styles are equal, or both have none.
bool same_style(const LayoutNode& a, const LayoutNode& b) {
    const system::ComputedStyle* sa = a.widget.style();
    const system::ComputedStyle* sb = b.widget.style();
    return sa == nullptr ? sb == nullptr : sb != nullptr && *sa == *sb;
}

// Gives `a` the style object of `b`, so that the nodes compare equal when all else is.
void share_style(LayoutNode& a, const LayoutNode& b) {
    std::visit(
        [&](auto& widget) {
            using W = std::decay_t<decltype(widget)>;
            if constexpr (requires { widget.style = system::StyleRef{}; }) {
                widget.style = std::get<W>(b.widget.data).style;
            }
        },
        a.widget.data);
}

struct KeptFixture : LayoutFixture {
    WindowLayoutCache cache;
    def::UiWindowDef window = window_under_test();
    system::WindowGeometry geometry{};
    std::array<float, 2> origin{0.0f, 0.0f};

    KeptFixture() {
        styles["card"] = {.padding = 2.0f};
        styles["card:warm"] = {.padding = 9.0f};
        model_set(model, "title", UiValue::text("Hello"));
        model_set(model, "buy.enabled", UiValue::boolean(true));
        model_set(model, "hint.shown", UiValue::boolean(true));
        model_set(model, "level", UiValue::number(0.5));
        model_set(model, "extra.shown", UiValue::boolean(true));
        model_set(model, "card.text", UiValue::text("card"));
        model_set(model, "items", UiValue::list({"p", "q"}));
        model_set(model, "items.0.name", UiValue::text("first"));
        model_set(model, "items.1.name", UiValue::text("second"));
        model_set(model, "tab", UiValue::text("a"));
        model_set(model, "tab.a", UiValue::text("in a"));
        model_set(model, "tab.b", UiValue::text("in b"));
        model_set(model, "scrolled", UiValue::text("down"));
        model_set(model, "split", UiValue::number(30));
        model_set(model, "left", UiValue::text("l"));
    }

    // The kept layout and a fresh one with what each reported, which must be equal.
    void check(const std::string& what) {
        missing.clear();
        diagnostics.clear();
        auto kept = cache.layout(window, geometry, context(), origin, 0);
        ASSERT_TRUE(kept.has_value()) << what << ": " << kept.error();
        const system::TextSet kept_missing = missing;
        const system::TextSet kept_diagnostics = diagnostics;
        missing.clear();
        diagnostics.clear();
        auto fresh = system::layout::layout_pass(window, geometry, context(), origin);
        ASSERT_TRUE(fresh.has_value()) << what << ": " << fresh.error();
        ASSERT_EQ((*kept)->nodes.size(), fresh->nodes.size()) << what;
        for (std::size_t i = 0; i < fresh->nodes.size(); ++i) {
            // Styles are compared by value: the kept layout shares the styles of the last.
            LayoutNode a = (*kept)->nodes[i];
            LayoutNode b = fresh->nodes[i];
            EXPECT_TRUE(same_style(a, b)) << what << " " << b.key;
            share_style(a, b);
            EXPECT_EQ(a, b) << what << " node " << i << " " << b.key;
        }
        EXPECT_EQ((*kept)->rect(), fresh->rect()) << what;
        EXPECT_EQ(kept_missing, missing) << what;
        EXPECT_EQ(kept_diagnostics, diagnostics) << what;
    }
};

struct Change {
    const char* what;
    std::function<void(KeptFixture&)> apply;
    /// Whether a kept layout is built on across the change (the cache starts afresh after
    /// the others).
    bool built_on = true;
};

std::vector<Change> changes() {
    const auto set = [](const char* path, UiValue value) {
        return [path, value](KeptFixture& f) { model_set(f.model, path, value); };
    };
    return {
        {"text of the same size", set("title", UiValue::text("Jello"))},
        {"text of a new size", set("title", UiValue::text("Hello there, world"))},
        {"text back", set("title", UiValue::text("Hello"))},
        {"button disabled", set("buy.enabled", UiValue::boolean(false))},
        {"button enabled", set("buy.enabled", UiValue::boolean(true))},
        {"label hidden", set("hint.shown", UiValue::boolean(false))},
        {"label shown", set("hint.shown", UiValue::boolean(true))},
        {"progress", set("level", UiValue::number(0.9))},
        {"panel hidden", set("extra.shown", UiValue::boolean(false))},
        {"panel shown", set("extra.shown", UiValue::boolean(true))},
        {"style state", set("card.state", UiValue::text("warm"))},
        {"style state gone", set("card.state", UiValue::text("cold"))},
        {"styled text", set("card.text", UiValue::text("a card of more words"))},
        {"item added", set("items", UiValue::list({"p", "q", "r"}))},
        {"item named", set("items.2.name", UiValue::text("third, long"))},
        {"items reordered",
         [](KeptFixture& f) {
             model_set(f.model, "items.0.name", UiValue::text("second"));
             model_set(f.model, "items.1.name", UiValue::text("first"));
         }},
        {"item removed", set("items", UiValue::list({"p"}))},
        {"tab switched", set("tab", UiValue::text("b"))},
        {"text in the shown tab", set("tab.b", UiValue::text("more in b"))},
        {"tab back", set("tab", UiValue::text("a"))},
        {"text in a scroll", set("scrolled", UiValue::text("further down the list"))},
        {"splitter moved", set("split", UiValue::number(55))},
        {"text in a splitter pane", set("left", UiValue::text("left pane"))},
        {"missing path found", set("later", UiValue::text("now here"))},
        {"window sized",
         [](KeptFixture& f) {
             f.geometry.size = std::array<float, 2>{300.0f, 400.0f};
         }},
        {"window moved", [](KeptFixture& f) { f.geometry.dx = 13.0f; }},
        {"window sized by its content", [](KeptFixture& f) { f.geometry.size.reset(); }},
        {"origin",
         [](KeptFixture& f) {
             f.origin = {4.5f, -2.0f};
         }},
        {"scale", [](KeptFixture& f) { f.scale = 2.0f; }, false},
        {"viewport", [](KeptFixture& f) { f.viewport_width = 500.0f; }, false},
        {"nothing", [](KeptFixture&) {}},
    };
}

TEST(KeptLayout, EqualsAFreshLayoutThroughEveryKindOfChange) {
    KeptFixture f;
    f.check("first");
    for (const Change& change : changes()) {
        change.apply(f);
        f.check(change.what);
    }
}

// Changes in a long run, in an order of no pattern (a fixed seed), each step checked.
TEST(KeptLayout, EqualsAFreshLayoutOverManyChangesInTurn) {
    KeptFixture f;
    const std::vector<Change> all = changes();
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    f.check("first");
    for (int step = 0; step < 400; ++step) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const Change& change = all[(state >> 33) % all.size()];
        change.apply(f);
        f.check(std::string(change.what) + " #" + std::to_string(step));
        if (::testing::Test::HasFailure()) return;
    }
}

// A label whose new text measures alike is built again alone: the text service measures
// one text, and only that label's record changes.
TEST(KeptLayout, ALabelOfTheSameSizeChangesOnlyItsRecord) {
    KeptFixture f;
    f.check("first");
    const WindowLayout before = **f.cache.layout(f.window, f.geometry, f.context(), f.origin, 0);
    const std::uint64_t calls = f.shaper.calls;
    model_set(f.model, "title", UiValue::text("Jello"));
    const WindowLayout after = **f.cache.layout(f.window, f.geometry, f.context(), f.origin, 0);
    EXPECT_EQ(f.shaper.calls, calls + 1);
    ASSERT_EQ(after.nodes.size(), before.nodes.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < after.nodes.size(); ++i) {
        if (!(after.nodes[i] == before.nodes[i])) changed.push_back(after.nodes[i].key);
    }
    EXPECT_EQ(changed, (std::vector<std::string>{"0.0.0"}));
}

// Laid out again thousands of times, the kept engine tree holds as many nodes as a fresh
// build of the same state makes: the nodes of what was built again are not left behind.
TEST(KeptLayout, KeepsNoEngineNodesBehindOverThousandsOfChanges) {
    KeptFixture f;
    std::vector<Change> all = changes();
    std::erase_if(all, [](const Change& change) { return !change.built_on; });
    system::layout::RetainedLayout kept;
    system::StyleCache styles;
    std::uint64_t state = 7;
    for (int step = 0; step < 3000; ++step) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        all[(state >> 33) % all.size()].apply(f);
        system::layout::LayoutContext context = f.context();
        context.style_cache = &styles;
        context.retained = &kept;
        ASSERT_TRUE(system::layout::layout_pass_kept(f.window, f.geometry, context, f.origin, kept).has_value());
    }
    system::layout::RetainedLayout fresh;
    system::layout::LayoutContext context = f.context();
    context.style_cache = &styles;
    context.retained = &fresh;
    ASSERT_TRUE(system::layout::layout_pass_kept(f.window, f.geometry, context, f.origin, fresh).has_value());
    EXPECT_EQ(kept.tree().size(), fresh.tree().size());
    EXPECT_EQ(*kept.layout(), *fresh.layout());
}

// Only the units whose reads changed are built again: a bound label and the panel holding
// it, a repeated item and its repetition, whatever its new size (the engine computes again only the boxes of that chain and
// what they move), and nothing for a change the window did not read.
TEST(KeptLayout, BuildsAgainOnlyTheUnitsOnTheChainOfAChange) {
    struct Case {
        const char* what;
        const char* path;
        UiValue value;
        std::size_t built;
    };
    const Case cases[] = {
        {"text of the same size", "title", UiValue::text("Jello"), 2},
        {"text of a new size", "title", UiValue::text("Hello there, world"), 2},
        {"button disabled", "buy.enabled", UiValue::boolean(false), 2},
        {"text in a splitter pane", "left", UiValue::text("left pane"), 2},
        {"a panel hidden", "extra.shown", UiValue::boolean(false), 1},
        {"a repeated item renamed", "items.1.name", UiValue::text("renamed"), 2},
        {"an item added", "items", UiValue::list({"p", "q", "r"}), 2},
        {"a path the window does not read", "elsewhere", UiValue::text("x"), 0},
    };
    for (const Case& c : cases) {
        KeptFixture f;
        system::layout::RetainedLayout kept;
        system::StyleCache styles;
        const auto lay_out = [&] {
            system::layout::LayoutContext context = f.context();
            context.style_cache = &styles;
            context.retained = &kept;
            return system::layout::layout_pass_kept(f.window, f.geometry, context, f.origin, kept).has_value();
        };
        ASSERT_TRUE(lay_out()) << c.what;
        model_set(f.model, c.path, c.value);
        ASSERT_TRUE(lay_out()) << c.what;
        EXPECT_EQ(kept.units_built(), c.built) << c.what;
    }
}

}  // namespace
