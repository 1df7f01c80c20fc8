// The widget gallery: the tree's visible rows and its row toggles, the toasts, the popup,
// the people sort, the stick text, the language, theme and scale keys and the refresh.
#include "quillon_demo/gallery.hpp"

#include "quillon_demo/game_ui.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon_localization/localization.hpp>
#include <quillon_ui/scale.hpp>
#include <quillon_ui/system/popups.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::gallery;
using quillon_ui::model::UiValue;
using ::testing::Contains;
using ::testing::ElementsAre;

// A world with the game UI (the popup, toast and both theme windows loaded when asked for),
// the gallery state, a localisation and the UI scale.
struct GalleryWorld {
    quillon_ecs::World world;

    // Passing false leaves the window and theme tables empty, which is how a test reaches the
    // warnings for unknown windows. The entries are default-made, since the tests check which
    // names are opened or chosen and not what the windows draw.
    explicit GalleryWorld(bool with_windows = true) {
        ui::GameUi game_ui;
        if (with_windows) {
            game_ui.ui.window_defs.emplace(quillon_ui::system::POPUP_WINDOW, quillon_ui::system::UiWindowEntry{});
            game_ui.ui.window_defs.emplace(quillon_ui::system::TOAST_WINDOW, quillon_ui::system::UiWindowEntry{});
            game_ui.ui.themes.emplace("core:ui_theme_light", quillon_ui::theme::ResolvedTheme{});
            game_ui.ui.themes.emplace("core:ui_theme_dark", quillon_ui::theme::ResolvedTheme{});
        }
        world.insert_resource(std::move(game_ui));
        world.insert_resource(GalleryState{});
        world.insert_resource(quillon_localization::Localization("en-US", "en-US"));
        world.insert_resource(quillon_ui::scale::UiScale{});
    }
    ui::GameUi& game_ui() { return world.resource_mut<ui::GameUi>(); }
    GalleryState& gallery() { return world.resource_mut<GalleryState>(); }
    // Gives null for a key that is not in the model, which tests use to prove that nothing was
    // written.
    const UiValue* key(std::string_view path) { return quillon_ui::model::model_get(game_ui().model, path); }
    std::string text(std::string_view path) {
        const UiValue* value = key(path);
        return value != nullptr && value->as<UiValue::Text>() ? value->as<UiValue::Text>()->text : "<none>";
    }
};

// Drops the depths, so tests that use it check only which nodes are listed and in what order.
std::vector<std::uint64_t> nodes_of(const std::vector<VisibleTreeRow>& rows) {
    std::vector<std::uint64_t> nodes;
    for (const auto& row : rows) nodes.push_back(row.node);
    return nodes;
}

TEST(Gallery, VisibleRowsFollowTheExpandedSet) {
    // Rows come depth first, a parent before its children. Node 0 is the root, and the inner nodes
    // 1, 4, 6 and 8 hold 2 and 3, 5, 7, and 9 and 10. With 0 and 1 expanded, nodes 5, 7, 9 and 10
    // stay hidden, which leaves seven rows.
    EXPECT_THAT(gallery_visible_rows({0, 1}),
                ElementsAre(VisibleTreeRow{0, 0}, VisibleTreeRow{1, 1}, VisibleTreeRow{2, 2}, VisibleTreeRow{3, 2},
                            VisibleTreeRow{4, 1}, VisibleTreeRow{6, 1}, VisibleTreeRow{8, 1}));
    struct Case {
        std::set<std::uint64_t> expanded;
        std::vector<std::uint64_t> nodes;
    };
    for (const Case& c : std::vector<Case>{
             {{}, {0}},
             {{1, 6}, {0}},  // a node under a collapsed root is not listed, expanded or not
             {{0}, {0, 1, 4, 6, 8}},
             {{0, 2, 6}, {0, 1, 4, 6, 7, 8}},  // a leaf in the set changes nothing
             {{0, 1, 4, 6, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
         }) {
        EXPECT_EQ(nodes_of(gallery_visible_rows(c.expanded)), c.nodes) << ::testing::PrintToString(c.expanded);
    }
    // The table above compares nodes alone, so the depth of the last row is checked here.
    EXPECT_EQ(gallery_visible_rows({0, 1, 4, 6, 8}).back(), (VisibleTreeRow{10, 2}));
}

TEST(Gallery, TreeKeysDescribeEveryListedRow) {
    quillon_ui::model::UiModel model;
    // The listed nodes are 0, 1, 2, 3, 4, 6 and 8. The key "gallery.tree" holds their count, and
    // the number inside the other keys is the row's position, which differs from the node number
    // once a collapsed node hides its children.
    write_gallery_tree(model, {0, 1});
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.tree"), UiValue::number(7));
    // Row 5 lists node 6.
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.tree.5.title"), UiValue::text("ecs & simulation"));
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.tree.5.node"), UiValue::number(6));
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.tree.5.depth"), UiValue::number(1));
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.tree.5.has_children"), UiValue::boolean(true));
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.tree.5.expanded"), UiValue::boolean(false));
    // Row 2 is node 2, a leaf, and row 1 below is node 1, which is in the expanded set.
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.tree.2.has_children"), UiValue::boolean(false));
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.tree.1.expanded"), UiValue::boolean(true));
}

TEST(Gallery, TreeToggleRowNumbers) {
    struct Case {
        std::string_view path;
        std::optional<std::uint64_t> row;
    };
    // The text between prefix and suffix must be a whole unsigned decimal number. One leading plus
    // and leading zeros are accepted; a minus, a space or an empty number is not. The largest
    // 64-bit value still parses, and one more gives no row instead of wrapping round to 0.
    for (const Case& c : std::vector<Case>{
             {"gallery.tree.2.expanded", 2},
             {"gallery.tree.+2.expanded", 2},
             {"gallery.tree.007.expanded", 7},
             {"gallery.tree.18446744073709551615.expanded", 18446744073709551615ull},
             {"gallery.tree.18446744073709551616.expanded", std::nullopt},
             {"gallery.tree.-2.expanded", std::nullopt},
             {"gallery.tree.++2.expanded", std::nullopt},
             {"gallery.tree.x.expanded", std::nullopt},
             {"gallery.tree. 2.expanded", std::nullopt},
             {"gallery.tree..expanded", std::nullopt},
             {"gallery.tree.+.expanded", std::nullopt},
             {"gallery.tree.expanded", std::nullopt},  // prefix and suffix would overlap
             {"gallery.tree.2.title", std::nullopt},
             {"gallery.trees.2.expanded", std::nullopt},
         }) {
        EXPECT_EQ(tree_toggle_row(c.path), c.row) << c.path;
    }
}

TEST(Gallery, TogglesNameListedRowsNotNodes) {
    struct Case {
        std::string_view path;
        bool value;
        std::set<std::uint64_t> expanded;
        std::vector<std::uint64_t> listed;
    };
    // The rows listed for the starting set {0, 1}, expected again wherever a toggle changes
    // nothing visible.
    const std::vector<std::uint64_t> initial = {0, 1, 2, 3, 4, 6, 8};
    for (const Case& c : std::vector<Case>{
             {"gallery.tree.1.expanded", false, {0}, {0, 1, 4, 6, 8}},
             {"gallery.tree.5.expanded", true, {0, 1, 6}, {0, 1, 2, 3, 4, 6, 7, 8}},
             {"gallery.tree.+2.expanded", true, {0, 1, 2}, initial},
             {"gallery.tree.-2.expanded", true, {0, 1}, initial},
             {"gallery.tree.x.expanded", false, {0, 1}, initial},
             {"gallery.tree.7.expanded", true, {0, 1}, initial},  // past the seven rows
         }) {
        // A new world for each case, so every toggle starts from the set {0, 1} and its row
        // numbers refer to the seven initial rows.
        GalleryWorld w;
        on_gallery_toggle(w.world, c.path, c.value);
        EXPECT_EQ(w.gallery().expanded, c.expanded) << c.path;
        // The resulting set tells whether the toggle was accepted. Expanding row 2 adds the leaf
        // node 2 to the set, so the tree is written although the same seven rows stay listed. A
        // rejected path leaves the set at {0, 1} and must not write the tree at all.
        if (c.expanded != std::set<std::uint64_t>{0, 1}) {
            EXPECT_EQ(*w.key("gallery.tree"), UiValue::number(static_cast<double>(c.listed.size()))) << c.path;
        } else {
            EXPECT_EQ(w.key("gallery.tree"), nullptr) << c.path << ": nothing written";
        }
        EXPECT_EQ(nodes_of(gallery_visible_rows(w.gallery().expanded)), c.listed) << c.path;
    }
    GalleryWorld w;
    // Row 5 is node 6. Expanding it puts its child, node 7, at row 6 and moves node 8 down to row
    // 7, so a row number is valid only until the next toggle.
    on_gallery_toggle(w.world, "gallery.tree.5.expanded", true);
    EXPECT_EQ(w.text("gallery.tree.6.title"), "deterministic rng");
    EXPECT_EQ(*w.key("gallery.tree.5.expanded"), UiValue::boolean(true));
}

TEST(Gallery, ThreeToastsWriteTheirKeysAndTheLastStatus) {
    GalleryWorld w;
    // The counter is raised before the texts are written, so the first toast has number 1 and the
    // status names the last one.
    for (int i = 0; i < 3; ++i) gallery_action(w.world, "toast");
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(w.text(fmt::format("toast.{}.title", n)), fmt::format("Toast #{}", n));
        EXPECT_EQ(w.text(fmt::format("toast.{}.detail", n)), "Pushed by the gallery");
    }
    EXPECT_EQ(w.text("gallery.status"), "Toast #3 pushed");
    EXPECT_EQ(w.gallery().toast_counter, 3u);
    EXPECT_EQ(w.game_ui().ui.toasts.size(), 3u);
}

// A toast's texts go from the model once the toast is gone (dropped by the cap of five or
// expired), at the next push: thousands of toasts leave the model as a few left it.
TEST(Gallery, TheTextsOfToastsThatAreGoneLeaveTheModel) {
    GalleryWorld w;
    // A reference to the model's live values, so sizes read later include the pushes made in
    // between.
    const auto& values = w.game_ui().model.values();
    // The paths are returned in the order the model holds them and are compared below with a
    // sorted list, so the test also relies on the values being ordered by path.
    const auto toast_paths = [&] {
        std::vector<std::string> paths;
        for (const auto& [path, value] : values) {
            if (path.starts_with("toast.")) paths.push_back(path);
        }
        return paths;
    };
    // Ten pushes go past the cap of five, so the size taken next is already the steady one that
    // further pushes must not exceed.
    for (int i = 0; i < 10; ++i) gallery_action(w.world, "toast");
    const std::size_t after_ten = values.size();
    for (int i = 0; i < 12'000; ++i) gallery_action(w.world, "toast");
    EXPECT_EQ(values.size(), after_ten);
    EXPECT_EQ(w.game_ui().ui.toasts.size(), 5u);
    EXPECT_EQ(w.gallery().toast_keys.size(), 5u);
    // The five toasts shown keep their texts.
    std::vector<std::string> expected;
    // 10 + 12,000 pushes make 12,010 the last number, and the cap keeps the five from 12,006 on.
    for (int n = 12'006; n <= 12'010; ++n) {
        expected.push_back(fmt::format("toast.{}.detail", n));
        expected.push_back(fmt::format("toast.{}.title", n));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(toast_paths(), expected);
    // Expired toasts (the frame drops them from the list) are released by the next push.
    w.game_ui().ui.toasts.clear();
    // With the list emptied, this push releases the texts of all five old toasts and adds only its
    // own two. The counter goes on to 12,011, as numbers are not used again.
    gallery_action(w.world, "toast");
    EXPECT_EQ(toast_paths(), (std::vector<std::string>{"toast.12011.detail", "toast.12011.title"}));
    EXPECT_EQ(w.text("toast.12011.title"), "Toast #12011");
}

TEST(Gallery, WithoutTheWindowsToastsAndPopupsWarn) {
    GalleryWorld w(false);
    // Created after the world, so it collects only the lines logged by the actions that follow.
    quillon_test::LogCapture log;
    gallery_action(w.world, "toast");
    gallery_action(w.world, "popup");
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "WARN quillon_demo::gallery toast window 'core:ui_toast' is unknown",
                             "WARN quillon_demo::gallery popup window 'core:ui_popup' is unknown",
                         }));
    // The counter still advances and the keys are still written.
    EXPECT_EQ(w.gallery().toast_counter, 1u);
    EXPECT_EQ(w.text("toast.1.title"), "Toast #1");
    EXPECT_EQ(w.text("gallery.status"), "Toast #1 pushed");
    // No toast shows them: they go at the next push.
    log.lines.clear();
    // Toast 1 was counted and its texts written, but it never entered the list of shown toasts.
    // The second push therefore treats it as gone and removes its texts.
    gallery_action(w.world, "toast");
    EXPECT_EQ(w.key("toast.1.title"), nullptr);
    EXPECT_EQ(w.text("toast.2.title"), "Toast #2");
}

TEST(Gallery, PopupOpensAtThePointerOrAtTheDefaultPoint) {
    GalleryWorld w;
    // No pointer position has been recorded yet, so the popup falls back to the point (200, 200).
    gallery_action(w.world, "popup");
    EXPECT_THAT(w.game_ui().ui.open_windows, ElementsAre("core:ui_popup"));
    EXPECT_EQ(w.game_ui().ui.popup_positions.at("core:ui_popup"), (std::array<float, 2>{200.0f, 200.0f}));
    w.game_ui().pointer_snapshot = std::array<float, 2>{30.0f, 40.0f};
    // The window is already open here. The second action replaces its stored position, as
    // positions are kept by window name.
    gallery_action(w.world, "popup");
    EXPECT_EQ(w.game_ui().ui.popup_positions.at("core:ui_popup"), (std::array<float, 2>{30.0f, 40.0f}));
}

TEST(Gallery, ActionsSetTheStatus) {
    struct Case {
        std::string_view rest;
        std::string status;
    };
    // With a colon, "popup:" and "cmd:" only report the text after it in the status, even when
    // that text is empty. The bare "popup" is a different action, the one that opens the window.
    for (const Case& c : std::vector<Case>{
             {"noop", "Button clicked"},
             {"popup:Ready?", "Popup 'Ready?'"},
             {"popup:", "Popup ''"},
             {"cmd:Build", "Command Build"},
             {"cmd:", "Command "},
         }) {
        GalleryWorld w;
        gallery_action(w.world, c.rest);
        EXPECT_EQ(w.text("gallery.status"), c.status) << c.rest;
        EXPECT_TRUE(w.game_ui().ui.open_windows.empty()) << c.rest;
    }
    GalleryWorld w;
    quillon_test::LogCapture log;
    // Action names are case-sensitive, so "Noop" is unknown: it logs a warning and leaves the
    // status key absent.
    gallery_action(w.world, "Noop");
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_demo::gallery unknown gallery action 'Noop'"});
    EXPECT_EQ(w.key("gallery.status"), nullptr);
}

// The six starting people have different scores, so the scores alone show the order of the rows.
std::vector<std::int64_t> scores(const std::vector<PersonRow>& people) {
    std::vector<std::int64_t> out;
    for (const auto& p : people) out.push_back(p.score);
    return out;
}

TEST(Gallery, PeopleSortBothWaysAndStable) {
    struct Case {
        std::string_view column;
        bool ascending;
        std::vector<std::int64_t> scores;
    };
    for (const Case& c : std::vector<Case>{
             {"score", true, {8, 17, 30, 42, 63, 91}},
             {"score", false, {91, 63, 42, 30, 17, 8}},
             {"name", true, {91, 30, 17, 63, 42, 8}},   // Ada, Bruno, Jonas, Lena, Mira, Teo
             {"name", false, {8, 42, 63, 17, 30, 91}},  // and back
             {"rank", true, {42, 17, 91, 8, 63, 30}},
         }) {
        GalleryWorld w;
        // Each case sorts a fresh copy of the starting rows. The column "rank" is not a field of
        // the rows, so they keep their starting order, and the keys are written all the same.
        on_gallery_sort(w.world, "gallery.people", c.column, c.ascending);
        EXPECT_EQ(scores(w.gallery().people), c.scores) << c.column << " " << c.ascending;
        // The people keys are written from the rows in every case.
        EXPECT_EQ(*w.key("gallery.people.0.score"), UiValue::number(static_cast<double>(c.scores[0])));
        EXPECT_EQ(*w.key("gallery.people"), UiValue::number(6));
    }
    // Other tables leave the people alone.
    GalleryWorld w;
    // The table path is checked before the column, so a valid column name under another path sorts
    // nothing.
    on_gallery_sort(w.world, "other.table", "score", true);
    EXPECT_EQ(w.gallery().people, initial_people());

    // Equal keys keep their order; a prefix sorts first; bytes compare unsigned.
    std::vector<PersonRow> people = {{"b", 1}, {"a", 2}, {"\xc3\xa9", 1}, {"ab", 1}, {"A", 2}};
    // Descending order is not the ascending result reversed. The two rows with score 2 come first,
    // still "a" before "A", and then those with score 1 in their old order "b", "\xc3\xa9", "ab".
    // A reversal would turn both groups round.
    sort_people(people, "score", false);
    EXPECT_EQ(people, (std::vector<PersonRow>{{"a", 2}, {"A", 2}, {"b", 1}, {"\xc3\xa9", 1}, {"ab", 1}}));
    // By byte value "A" is 0x41, "a" 0x61, "b" 0x62 and the last name starts with 0xC3. Compared
    // as signed chars, 0xC3 would be negative and that name would come first.
    sort_people(people, "name", true);
    EXPECT_EQ(people, (std::vector<PersonRow>{{"A", 2}, {"a", 2}, {"ab", 1}, {"b", 1}, {"\xc3\xa9", 1}}));
}

TEST(Gallery, StickText) {
    EXPECT_EQ(stick_text(0.0f, 0.0f), "x 0.00, y 0.00");
    EXPECT_EQ(stick_text(0.5f, -1.0f), "x 0.50, y -1.00");
    GalleryWorld w;
    on_gallery_pair(w.world, "gallery.stick", 0.25f, 1.0f);
    // A pair under another path must not touch the text, which keeps the values of the stick call
    // before it.
    on_gallery_pair(w.world, "gallery.other", 0.5f, 0.5f);
    EXPECT_EQ(w.text("gallery.stick_text"), "x 0.25, y 1.00");
}

TEST(Gallery, ScaleTakesOnlyParsableFloats) {
    struct Case {
        std::string_view text;
        float scale;
    };
    // The whole text has to be a number: an empty text, a leading space or trailing letters leave
    // the default scale of 1. A leading plus and an exponent are accepted. The accepted values are
    // exact as floats, so plain equality works below.
    for (const Case& c : std::vector<Case>{
             {"abc", 1.0f},
             {"", 1.0f},
             {"1.5x", 1.0f},
             {" 2", 1.0f},
             {"1.5", 1.5f},
             {"+2", 2.0f},
             {"1e1", 10.0f},
             {"-3", -3.0f},  // no range check: the frame clamps what it uses
         }) {
        GalleryWorld w;
        on_gallery_text(w.world, "gallery.scale", c.text);
        EXPECT_EQ(w.world.resource<quillon_ui::scale::UiScale>().value, c.scale) << c.text;
    }
}

TEST(Gallery, ThemeChoiceSetsTheOverrideAndTheThemeName) {
    GalleryWorld w;
    on_gallery_text(w.world, "gallery.theme", "core:ui_theme_light");
    EXPECT_EQ(w.game_ui().ui.theme_override, "core:ui_theme_light");
    EXPECT_EQ(w.text("ui.theme_name"), "Light");
    on_gallery_text(w.world, "gallery.theme", "core:ui_theme_dark");
    EXPECT_EQ(w.game_ui().ui.theme_override, "core:ui_theme_dark");
    EXPECT_EQ(w.text("ui.theme_name"), "Dark");
    // Sets an override first, so that "default" has something to clear. Without an override the
    // theme name reads "Dark".
    on_gallery_text(w.world, "gallery.theme", "core:ui_theme_light");
    on_gallery_text(w.world, "gallery.theme", "default");
    EXPECT_FALSE(w.game_ui().ui.theme_override.has_value());
    EXPECT_EQ(w.text("ui.theme_name"), "Dark");

    on_gallery_text(w.world, "gallery.theme", "core:ui_theme_light");
    quillon_test::LogCapture log;
    // An unknown theme is rejected with a warning, and the light override set just before stays in
    // place instead of being cleared.
    on_gallery_text(w.world, "gallery.theme", "core:ui_theme_sepia");
    EXPECT_EQ(log.lines, std::vector<std::string>{
                             "WARN quillon_demo::gallery theme override: unknown theme 'core:ui_theme_sepia'"});
    EXPECT_EQ(w.game_ui().ui.theme_override, "core:ui_theme_light");
    EXPECT_EQ(w.text("ui.theme_name"), "Dark");
}

TEST(Gallery, LanguageChoiceSwitchesTheLocale) {
    GalleryWorld w;
    on_gallery_text(w.world, "gallery.lang", "de");
    EXPECT_EQ(w.world.resource<quillon_localization::Localization>().locale(), "de");
    quillon_test::LogCapture log;
    // A tag that cannot be parsed is reported in the log, and the locale chosen before it stays.
    on_gallery_text(w.world, "gallery.lang", "not a tag");
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_demo::gallery locale 'not a tag': invalid locale 'not "
                                                  "a tag': Parser error: The given language subtag is invalid"});
    EXPECT_EQ(w.world.resource<quillon_localization::Localization>().locale(), "de");
}

TEST(Gallery, RefreshWritesProgressPeopleTreeAndCommands) {
    struct Case {
        std::uint64_t tick;
        double progress;
    };
    // Progress is the tick modulo 250, divided by 250: 249 gives 0.996 and 250 starts again at 0.
    // The last tick exceeds 32 bits and leaves 125, so it gives 0.5; taking the remainder on the
    // integer keeps large ticks exact.
    for (const Case& c : std::vector<Case>{{0, 0.0}, {125, 0.5}, {249, 0.996}, {250, 0.0}, {1000000000375, 0.5}}) {
        quillon_ui::model::UiModel model;
        refresh_gallery_model(model, GalleryState{}, c.tick);
        const auto* progress = quillon_ui::model::model_get(model, "gallery.progress")->as<UiValue::Number>();
        EXPECT_DOUBLE_EQ(progress->value, c.progress) << c.tick;
    }
    quillon_ui::model::UiModel model;
    GalleryState state;
    // The first refresh fills the empty model; the revision count below depends on this having
    // happened.
    refresh_gallery_model(model, state, 1);
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.commands"), UiValue::number(5));
    // Rows count from 0, so row 4 is the last of the five commands.
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.commands.4.name"), UiValue::text("Retreat"));
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.people.2.score"), UiValue::number(91));
    EXPECT_EQ(*quillon_ui::model::model_get(model, "gallery.tree"), UiValue::number(7));
    // An unchanged state writes nothing but the progress.
    const auto revision = model.revision();
    // The tick has to differ from the first call. Progress goes from 0.004 to 0.008, the one
    // changed value, so the revision rises by exactly one.
    refresh_gallery_model(model, state, 2);
    EXPECT_EQ(model.revision(), revision + 1);
}

}  // namespace
