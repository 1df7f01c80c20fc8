// Node addresses, the interactive and focusable kinds, node hits with clips and link boxes,
// the modal input range and window hit testing through decorative windows and toasts.
#include "quillon_ui/system/input/hit.hpp"

#include "input_fixture.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <variant>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::input;
using layout::LayoutNode;
using layout::LayoutWidget;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;

using quillon_ui::system::input::testing::make_node;

// Builds a laid-out window without any definition; decorative and modal come from the `WindowMap`,
// whereas being a toast is a flag of the window itself.
OpenWindow window(std::string name, Rect rect, std::vector<LayoutNode> nodes, bool toast = false) {
    OpenWindow w;
    w.name = std::move(name);
    w.layout.x = rect.x;
    w.layout.y = rect.y;
    w.layout.width = rect.width;
    w.layout.height = rect.height;
    w.layout.nodes = std::move(nodes);
    w.toast = toast;
    return w;
}

// `visible` is a model path bound to the root panel, not a value; without one the window has no
// visibility binding.
UiWindowEntry entry(bool modal, bool decorative, std::optional<std::string> visible = std::nullopt) {
    UiWindowEntry e;
    e.def.modal = modal;
    e.def.decorative = decorative;
    quillon_ui::def::Panel root;
    root.visible = std::move(visible);
    e.def.root = quillon_ui::def::NodeDef(std::move(root));
    return e;
}

TEST(Hit, NodeAddressesSplitAtTheFirstSlash) {
    EXPECT_EQ(node_address("hud", "0.2"), "hud/0.2");
    const auto parts = split_address("hud/list/3");
    ASSERT_TRUE(parts);
    // Only the first slash separates, so a node key may contain further ones and comes back whole
    // as "list/3".
    EXPECT_EQ(parts->window, "hud");
    EXPECT_EQ(parts->key, "list/3");
    EXPECT_FALSE(split_address("no-slash"));
    // A leading slash still makes a valid address, with an empty window name; only a text without
    // a slash gives nothing.
    EXPECT_EQ(split_address("/k")->window, "");
}

TEST(Hit, InteractiveAndFocusableKinds) {
    const Rect r{0, 0, 10, 10};
    // Starts at y = 100, while the clip below ends at 50, so nothing of a node placed here is
    // visible.
    const Rect away{0, 100, 10, 10};
    const Rect clip{0, 0, 50, 50};
    struct Case {
        const char* name;
        LayoutNode node;
        bool interactive;
        bool focusable;
    };
    // The two answers differ in two ways. Scroll areas, lists, sticks and text inputs take the
    // pointer but not key focus. A node clipped away stays interactive by kind but loses the
    // focus, except for rows with a `container`: those are virtual, and keys must be able to walk
    // to rows out of view.
    const Case cases[] = {
        {"scroll", make_node("a", LayoutWidget::Scroll{}, r), true, false},
        {"panel", make_node("a", LayoutWidget::Container{}, r), false, false},
        {"link", make_node("a", LayoutWidget::Link{}, r), true, true},
        {"button", make_node("a", LayoutWidget::Button{}, r), true, true},
        {"disabled button", make_node("a", LayoutWidget::Button{.enabled = false}, r), false, false},
        {"clipped button", make_node("a", LayoutWidget::Button{}, away, clip), true, false},
        {"list", make_node("a", LayoutWidget::List{}, r), true, false},
        {"toggle", make_node("a", LayoutWidget::Toggle{}, r), true, true},
        {"stick", make_node("a", LayoutWidget::VirtualStick{}, r), true, false},
        {"input", make_node("a", LayoutWidget::TextInput{}, r), true, false},
        {"disabled input", make_node("a", LayoutWidget::TextInput{.enabled = false}, r), false, false},
        {"tab bar", make_node("a", LayoutWidget::TabBar{}, r), false, false},
        {"sortable head", make_node("a", LayoutWidget::TableHeaderCell{.sortable = true}, r), true, true},
        {"plain head", make_node("a", LayoutWidget::TableHeaderCell{}, r), false, false},
        {"row", make_node("a", LayoutWidget::TableRow{}, r), true, true},
        {"clipped row", make_node("a", LayoutWidget::TableRow{}, away, clip), true, false},
        {"clipped virtual row", make_node("a", LayoutWidget::TableRow{.container = "body"}, away, clip), true, true},
        {"clipped virtual tree row", make_node("a", LayoutWidget::TreeRow{.container = "b"}, away, clip), true, true},
        {"tree row", make_node("a", LayoutWidget::TreeRow{}, r), true, true},
        {"clipped tree row", make_node("a", LayoutWidget::TreeRow{}, away, clip), true, false},
        {"disabled stick", make_node("a", LayoutWidget::VirtualStick{.enabled = false}, r), false, false},
        {"disabled select", make_node("a", LayoutWidget::SelectField{.enabled = false}, r), false, false},
        {"chevron", make_node("a", LayoutWidget::TreeChevron{}, r), false, false},
        {"select", make_node("a", LayoutWidget::SelectField{}, r), true, true},
        {"date", make_node("a", LayoutWidget::DateField{}, r), true, true},
        {"label", make_node("a", LayoutWidget::Text{}, r), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interactive(c.node), c.interactive) << c.name;
        EXPECT_EQ(focusable(c.node), c.focusable) << c.name;
    }
}

// A node of every kind, as the layout makes it.
template <std::size_t... I>
LayoutWidget widget_of_kind(std::size_t kind, std::index_sequence<I...>) {
    LayoutWidget widget;
    ((kind == I ? (void)widget.data.emplace<I>(std::variant_alternative_t<I, LayoutWidget::Kinds>{}) : void()), ...);
    return widget;
}

// The focus rule over a frame's nodes and the one over the flat records agree on every kind,
// state and clip: the flat record keeps a button's or slider's enabled state in its first
// flag, a toggle's or select field's in its second, and a table head's sorting in its second.
TEST(Hit, FocusAgreesWithTheFlatRecordsRuleOnEveryKind) {
    using K = LaidOutKind;
    const Rect r{0, 0, 10, 10};
    const Rect away{0, 100, 10, 10};
    const Rect clip{0, 0, 50, 50};
    // Every kind in four combinations: state off and on, node clipped away and visible.
    for (std::size_t kind = 0; kind < LAID_OUT_KIND_COUNT; ++kind) {
        for (const bool state : {false, true}) {
            for (const bool shown : {false, true}) {
                LayoutNode node = make_node("a", LayoutWidget::Container{}, shown ? r : away, clip);
                // The widget goes in before the state is set; the other way round, replacing it
                // would lose the enabled flag.
                node.widget = widget_of_kind(kind, std::make_index_sequence<LAID_OUT_KIND_COUNT>{});
                node.widget.set_enabled(state);
                // For a table head the state under test is sorting, which is set here on its own.
                if (auto* head = node.widget.as<LayoutWidget::TableHeaderCell>()) head->sortable = state;
                LaidOutNode flat;
                // The cast relies on `LaidOutKind` listing the kinds in the same order as the
                // alternatives of `LayoutWidget::Kinds`. A kind inserted in only one of them makes
                // the two sides describe different widgets.
                flat.kind = static_cast<K>(kind);
                flat.rect = shown ? r : away;
                flat.clip = clip;
                const K k = flat.kind;
                // A flag is set only for the kinds that read their state from it; for all others
                // both stay false whatever `state` is.
                flat.first_flag = state && (k == K::Button || k == K::Slider);
                flat.second_flag = state && (k == K::Toggle || k == K::Select || k == K::TableHeader);
                EXPECT_EQ(focusable(node), node_is_focusable(flat))
                    << ROLE_NAMES[kind] << " kind " << kind << " state " << state << " shown " << shown;
            }
        }
    }
}

TEST(Hit, NodeHitHonoursClipsAndLinkBoxes) {
    const LayoutNode plain = make_node("b", LayoutWidget::Button{}, {10, 10, 20, 10});
    // Left and top edges belong to the node, right and bottom do not: x runs from 10 up to but not
    // including 30, y from 10 up to 20.
    EXPECT_TRUE(node_hit(plain, 10, 10));
    EXPECT_FALSE(node_hit(plain, 30, 15));  // the right edge is outside
    EXPECT_FALSE(node_hit(plain, 15, 20));
    // The clip ends at x = 20 and cuts the node to 10 up to 20, with the same open right edge:
    // 19.5 hits, 20 does not.
    const LayoutNode clipped = make_node("b", LayoutWidget::Button{}, {10, 10, 20, 10}, Rect{0, 0, 20, 100});
    EXPECT_TRUE(node_hit(clipped, 19.5f, 15));
    EXPECT_FALSE(node_hit(clipped, 20, 15));
    // The clip begins at x = 30, exactly where the node ends. They share no area, so even the
    // point on the common edge misses.
    const LayoutNode gone = make_node("b", LayoutWidget::Button{}, {10, 10, 20, 10}, Rect{30, 0, 20, 100});
    EXPECT_FALSE(node_hit(gone, 30, 15));
    // Boxes are relative to the node's corner: the second one covers 120 to 125 by 110 to 115
    // here, so (121, 111) hits it.
    LayoutNode link = make_node("l", LayoutWidget::Link{.boxes = {{0, 0, 5, 5}, {20, 10, 5, 5}}}, {100, 100, 40, 20});
    EXPECT_TRUE(node_hit(link, 102, 102));
    EXPECT_TRUE(node_hit(link, 121, 111));
    EXPECT_FALSE(node_hit(link, 110, 105));  // inside the node, between its boxes
    // Leaves only the first box visible; the clip applies to link boxes as it does to whole nodes.
    link.clip = Rect{100, 100, 10, 10};
    EXPECT_FALSE(node_hit(link, 121, 111));
}

TEST(Hit, ModalWindowStartsTheInputRange) {
    WindowMap defs;
    defs["base"] = entry(false, false);
    defs["dialog"] = entry(true, false);
    defs["hidden_dialog"] = entry(true, false, "dialog.shown");
    defs["top"] = entry(false, false);
    UiModel model;
    const std::vector<OpenWindow> windows = {
        window("base", {0, 0, 100, 100}, {}), window("dialog", {0, 0, 100, 100}, {}),
        window("hidden_dialog", {0, 0, 100, 100}, {}), window("top", {0, 0, 100, 100}, {})};
    EXPECT_EQ(input_range_start(windows, defs, model), 2u);  // absent binding: shown
    quillon_ui::model::model_set(model, "dialog.shown", UiValue::boolean(false));
    // A hidden modal window does not block. The search goes on to "dialog" at index 1.
    EXPECT_EQ(input_range_start(windows, defs, model), 1u);
    quillon_ui::model::model_set(model, "dialog.shown", UiValue::text("no"));
    // Only a boolean false hides the window; a text, even "no", counts as shown.
    EXPECT_EQ(input_range_start(windows, defs, model), 2u);
    // With "base" alone there is no modal window, so the range starts at 0 and covers everything.
    EXPECT_EQ(input_range_start(std::span(windows).first(1), defs, model), 0u);
}

TEST(Hit, WindowsFromTheTopNodesFromTheLast) {
    WindowMap defs;
    defs["under"] = entry(false, false);
    defs["glass"] = entry(false, true);
    const Rect full{0, 0, 100, 100};
    // Bottom to top. Both upper windows cover the whole area with a button, so a hit on "under"
    // proves that the pointer passed through them.
    std::vector<OpenWindow> windows = {
        window(
            "under", full,
            {make_node("0", LayoutWidget::Container{}, full), make_node("0.0", LayoutWidget::Button{}, {0, 0, 50, 50}),
             make_node("0.1", LayoutWidget::Button{}, {25, 25, 50, 50}),
             make_node("0.2", LayoutWidget::Text{}, {0, 0, 100, 100})}),
        window("glass", full, {make_node("0", LayoutWidget::Button{}, full)}),
        window("toast:1", full, {make_node("0", LayoutWidget::Button{}, full)}, true),
    };
    // The decorative window and the toast let the pointer through; the later of two
    // overlapping buttons wins and the label above them is not interactive.
    PointerHit hit = hit_test(windows, 0, defs, 30, 30);
    EXPECT_EQ(hit.window, 0u);
    // (30, 30) lies in both buttons, at index 1 and index 2; nodes are searched from the last, so
    // index 2 wins.
    EXPECT_EQ(hit.node, 2u);
    hit = hit_test(windows, 0, defs, 10, 10);
    // Only the first button, 0 to 50, contains (10, 10); the second begins at 25.
    EXPECT_EQ(hit.node, 1u);
    // Over the window with no interactive node hit: the window counts, no node.
    hit = hit_test(windows, 0, defs, 90, 10);
    EXPECT_EQ(hit.window, 0u);
    EXPECT_FALSE(hit.node);
    // Outside every window, and below the input range.
    EXPECT_FALSE(hit_test(windows, 0, defs, 150, 10).window);
    // With the range starting at 1 "under" is out of reach, and the two windows left let the
    // pointer through, so there is no target.
    EXPECT_FALSE(hit_test(windows, 1, defs, 30, 30).window);
    // A window without definition is a target like any other.
    windows[1].name = "unknown";
    hit = hit_test(windows, 0, defs, 30, 30);
    // "unknown" has no entry in `defs`, hence nothing marks it as decorative, and its button now
    // stops the pointer before "under".
    EXPECT_EQ(hit.window, 1u);
    EXPECT_EQ(hit.node, 0u);
}

}  // namespace
