// The UI content as mods/core ships it: the themes, templates and windows load, every
// page's texts are translated in every locale (in German the top bar shows no English
// text), every button's action names something the game handles, each page can reach every
// scene, and the statistics key clashes with no other binding.
#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/scenes.hpp"
#include "quillon_demo/ui_frame.hpp"

#include "demo_mods_fixture.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/content.hpp>
#include <quillon_input/mapping/action_map.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_ui/def/node_walk.hpp>
#include <quillon_ui/system/popups.hpp>
#include <quillon_ui/system/windows.hpp>
#include <quillon_ui/theme/load.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace quillon_demo;
using quillon_ui::def::NodeDef;
using quillon_ui::def::TextRole;
using quillon_ui::system::UiSystem;

// The tests that walk whole trees visit just the windows named here, so a new window of the mod
// has its keys and actions checked once it is added to this list.
const std::vector<std::string> WINDOWS = {"core:ui_stagebar", "core:ui_stats", "core:ui_gallery",
                                          "core:ui_audio",    "core:ui_saves", "core:ui_viewport3d",
                                          "core:ui_popup",    "core:ui_toast", "core:ui_stage_hint"};

// The windows a scene opens, each of which must reach every other scene.
const std::vector<std::string> SCENE_WINDOWS = {"core:ui_stagebar", "core:ui_gallery", "core:ui_audio", "core:ui_saves",
                                                "core:ui_viewport3d"};

// One text of a window's expanded tree, with where it stands.
struct TreeText {
    TextRole role;
    std::string text;
    // Points into the definition tree given to tree_texts, not to a copy, so an entry may be used
    // only while that tree is alive and unchanged.
    const NodeDef* node;
};

// Every text of `root` and of every node below it, in walk order.
std::vector<TreeText> tree_texts(const NodeDef& root) {
    std::vector<TreeText> texts;
    // A std::function, because the lambda has to call itself by name to recurse. Capturing by
    // reference is fine here, since the walk ends before the function returns.
    std::function<void(const NodeDef&)> walk = [&](const NodeDef& node) {
        // A node's own texts go in before those of its children, so a parent's texts precede its
        // children's. A node without texts adds no entry but is still descended into.
        quillon_ui::def::for_each_text(node, [&](TextRole role, const std::string& text) {
            texts.push_back({role, text, &node});
        });
        quillon_ui::def::for_each_child(node, [&](const NodeDef& child) { walk(child); });
    };
    walk(root);
    return texts;
}

// The demo over the shipped mods, and the UI loaded from its definitions and textures as
// the game's build loads it.
struct ShippedUi {
    // Declared before `ui`, so it is built first, when the constructor needs its world, and
    // destroyed last.
    quillon_demo::testing::BuiltDemo demo{quillon_demo::testing::few_sprites()};
    // Stays empty when the app was not built or the definitions did not load; SetUp turns that
    // into a failure of the test.
    std::optional<UiSystem> ui;

    ShippedUi() {
        // Without an app there is no world to read, so the constructor stops here and leaves `ui`
        // empty.
        if (!demo.app) return;
        const auto& defs = *demo.world().resource<quillon::content::Defs>().database;
        const auto& assets = demo.world().resource<quillon_render::RenderScene>().assets;
        auto loaded = quillon_ui::theme::load_ui_defs(defs, "DejaVu Sans", assets);
        // A constructor cannot use gtest's ASSERT macros, which return from the function; hence
        // EXPECT here and the separate check before the move. The error is read only when the
        // expectation fails, so a successful load never touches it.
        EXPECT_TRUE(loaded.has_value()) << loaded.error();
        if (loaded) ui.emplace(std::move(*loaded));
    }
    // Needs a loaded `ui`, which SetUp guarantees to the tests of the fixture. The reference
    // points into `ui` and lives as long as it does.
    const NodeDef& root(const std::string& window) const { return ui->window_defs.at(window).def.root; }
};

// Shares one loaded UI among its tests: it is built before the first of them and deleted after the
// last. The tests therefore only read it; one that changed the world or the UI would alter what
// the later ones see.
class UiContent : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shipped = new ShippedUi(); }
    static void TearDownTestSuite() {
        delete shipped;
        shipped = nullptr;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can dereference `ui`
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(shipped->ui.has_value()); }
    static ShippedUi* shipped;
};

// A static member that is not inline needs this definition outside the class; it is null until the
// suite's setup runs.
ShippedUi* UiContent::shipped = nullptr;

TEST_F(UiContent, EveryWindowAndBothThemesLoad) {
    const UiSystem& ui = *shipped->ui;
    // EXPECT rather than ASSERT, so that one run lists each missing window and not just the first.
    for (const std::string& window : WINDOWS) EXPECT_TRUE(ui.window_defs.contains(window)) << window;
    EXPECT_TRUE(ui.themes.contains("core:ui_theme_dark"));
    EXPECT_TRUE(ui.themes.contains("core:ui_theme_light"));
    // Scene entry opens the pages; none opens by itself.
    EXPECT_TRUE(ui.open_windows.empty());
}

TEST_F(UiContent, TheLightThemeRecoloursEveryStyleTheDarkOneHasNoOtherNames) {
    const auto& dark = shipped->ui->themes.at("core:ui_theme_dark").styles;
    const auto& light = shipped->ui->themes.at("core:ui_theme_light").styles;
    // Collecting the names into sorted sets makes the comparison independent of the order in which
    // the themes hold their styles, and a mismatch prints both lists.
    std::set<std::string> dark_names, light_names;
    for (const auto& [name, style] : dark) dark_names.insert(name);
    for (const auto& [name, style] : light) light_names.insert(name);
    EXPECT_EQ(light_names, dark_names);
    // One background and one text colour stand for the recolouring; the other styles are compared
    // by name alone.
    EXPECT_NE(light.at("window").background, dark.at("window").background);
    EXPECT_NE(light.at("label").color, dark.at("label").color);
    // Sizes come from the dark theme.
    EXPECT_EQ(light.at("button").padding, dark.at("button").padding);
}

// What lies over other windows hides them: the popup, toasts, tooltips and the select
// menus have opaque backgrounds in both themes.
TEST_F(UiContent, PopupsAndMenusAreOpaqueInBothThemes) {
    // The light theme is checked on its own as well, because it has colours of its own and could
    // bring in a see-through background the dark one lacks.
    for (const char* theme : {"core:ui_theme_dark", "core:ui_theme_light"}) {
        const auto& styles = shipped->ui->themes.at(theme).styles;
        for (const char* surface : {"popup", "toast", "tooltip", "select"}) {
            const auto& background = styles.at(surface).background;
            // A style may have no background at all. That is a failure here too, and the ASSERT
            // keeps the next line from dereferencing an empty optional.
            ASSERT_TRUE(background.has_value()) << theme << " " << surface;
            // The fourth component is the alpha. The comparison is exact, so even 0.99 counts as
            // see-through.
            EXPECT_EQ((*background)[3], 1.0f) << theme << " " << surface;
        }
    }
}

TEST_F(UiContent, EveryTranslationKeyIsTranslatedInEveryLocale) {
    // These keys are listed by hand and the trees add theirs below. Being a set, it checks a key
    // that several windows share once per locale.
    std::set<std::string> keys = {"core:ui-audio-ready", "core:ui-saves-ready", "core:ui-saves-manual"};
    for (scenes::Scene scene : scenes::USER_ORDER)
        keys.insert(fmt::format("core:ui-hint-{}", scenes::scene_name(scene)));
    // The date picker's month and weekday names.
    for (int month = 1; month <= 12; ++month) keys.insert(fmt::format("core:ui-date-month-{}", month));
    // Day 1, for example, gives "core:ui-date-weekday-1-short"; the months have no such suffix.
    for (int day = 1; day <= 7; ++day) keys.insert(fmt::format("core:ui-date-weekday-{}-short", day));
    for (const std::string& window : WINDOWS) {
        for (const TreeText& text : tree_texts(shipped->root(window))) {
            // Only texts with the role Key are translation keys; ids, actions and the other roles
            // are passed over.
            if (text.role == TextRole::Key) keys.insert(text.text);
        }
    }
    const auto& localization = shipped->demo.world().resource<quillon_localization::Localization>();
    // Pins the exact set before looping over it: with no locale loaded, the loop below would pass
    // without checking a single key. A further locale has to be added here as well.
    ASSERT_EQ(localization.loaded_locales, (std::set<std::string, std::less<>>{"de", "en"}));
    for (const std::string& locale : localization.loaded_locales) {
        const auto& spaces = localization.bundles().at(locale);
        for (const std::string& key : keys) {
            // The part before the colon selects the bundle and the rest names the message:
            // "core:ui-audio-ready" is looked up as "ui-audio-ready" in "core".
            const std::size_t colon = key.find(':');
            ASSERT_NE(colon, std::string::npos) << key;
            const auto space = spaces.find(key.substr(0, colon));
            // A namespace absent from the locale counts as untranslated; testing for it first
            // keeps the lookup from dereferencing the end iterator.
            EXPECT_TRUE(space != spaces.end() && space->second.has_message(key.substr(colon + 1)))
                << key << " is not translated in " << locale;
        }
    }
}

TEST_F(UiContent, EveryActionNamesSomethingTheGameHandles) {
    // The names each prefix's handler knows; "gallery:popup:" and "gallery:cmd:" take any rest.
    const std::map<std::string, std::set<std::string>> known = {
        {"audio:", {"click", "music", "volume", "ping", "stop"}},
        {"save:", {"quick", "auto", "load", "load_selected"}},
        {"camera:", {"reset", "in", "out"}},
        {"vp3d:", {"reset"}},
        {"gallery:", {"noop", "toast", "popup"}},
    };
    // Counts the actions met, so that the test cannot pass merely because the walk found none.
    std::size_t actions = 0;
    for (const std::string& window : WINDOWS) {
        for (const TreeText& text : tree_texts(shipped->root(window))) {
            if (text.role != TextRole::Action) continue;
            ++actions;
            const std::string& action = text.text;
            const std::size_t colon = action.find(':');
            ASSERT_NE(colon, std::string::npos) << window << ": " << action;
            // The prefix keeps its colon to match the keys of `known`: "audio:click" splits into
            // "audio:" and "click".
            const std::string prefix = action.substr(0, colon + 1);
            const std::string rest = action.substr(colon + 1);
            if (prefix == "ui:") continue;  // window commands, checked when the windows load
            // Scene names go through the game's own lookup, so a new scene needs no entry in
            // `known`.
            if (prefix == "scene:") {
                EXPECT_TRUE(scenes::scene_from_name(rest).has_value()) << window << ": " << action;
            } else if (prefix == "gallery:" && (rest.starts_with("popup:") || rest.starts_with("cmd:"))) {
                // Something must follow the second colon. For "popup:" the size is 6 and the
                // colon's index plus one is 6 too, so it fails; "popup:a" has size 7 and passes. A
                // plain "gallery:popup" has no second colon and is looked up in `known` below.
                EXPECT_GT(rest.size(), rest.find(':') + 1) << window << ": " << action;
            } else {
                // Fatal, because at() on the next line needs the prefix to be present.
                ASSERT_TRUE(known.contains(prefix)) << window << ": " << action;
                EXPECT_TRUE(known.at(prefix).contains(rest)) << window << ": " << action;
            }
        }
    }
    EXPECT_GT(actions, 0u);
}

TEST_F(UiContent, EverySceneWindowReachesEveryScene) {
    for (const std::string& window : SCENE_WINDOWS) {
        // Keyed by action, so several buttons for one scene collapse into one entry, which keeps
        // the state of the last one in the walk.
        std::map<std::string, std::string> state_of_action;
        for (const TreeText& text : tree_texts(shipped->root(window))) {
            if (text.role != TextRole::Action || !text.text.starts_with("scene:")) continue;
            // A button without a state is recorded with an empty string, which equals none of the
            // expected states and so shows up in the comparison.
            const auto& state = text.node->state();
            state_of_action[text.text] = state ? *state : "";
        }
        std::map<std::string, std::string> expected;
        for (scenes::Scene scene : scenes::USER_ORDER) {
            const std::string_view name = scenes::scene_name(scene);
            // A scene named "audio" expects the action "scene:audio" with the state
            // "scene.on.audio", which ties each button's highlight to its own scene.
            expected[fmt::format("scene:{}", name)] = fmt::format("scene.on.{}", name);
        }
        // Comparing whole maps catches a missing scene, one outside USER_ORDER and a button with
        // another scene's state, all in one message per window.
        EXPECT_EQ(state_of_action, expected) << window;
    }
}

TEST_F(UiContent, TheViewportNodeIsSizedByTheModel) {
    // The list of texts is gone after the loop, but the node it pointed to belongs to the shared
    // UI, so this pointer stays usable.
    const NodeDef* viewport = nullptr;
    for (const TreeText& text : tree_texts(shipped->root("core:ui_viewport3d"))) {
        if (text.role == TextRole::Id && text.text == "viewport3d") viewport = text.node;
    }
    ASSERT_NE(viewport, nullptr);
    // as() gives null when the node is of another kind, so this also requires the viewport to be a
    // panel.
    const auto* panel = viewport->as<quillon_ui::def::Panel>();
    ASSERT_NE(panel, nullptr);
    // The panel's sizes are compared with model paths rather than lengths: the node takes whatever
    // size the model holds under them.
    EXPECT_EQ(panel->width, "vp3d.width");
    EXPECT_EQ(panel->height, "vp3d.height");
}

TEST_F(UiContent, TheStatisticsActionHasAKeyThatClashesWithNoOtherBinding) {
    const auto& map = shipped->demo.world().resource<quillon_input::state::Input>().map();
    const auto action = map.action_id("core:ui_stats_toggle");
    // The id is needed to search the bindings, so an unregistered action ends the test here.
    ASSERT_TRUE(action.has_value());
    // One binding for the action is enough; it does not matter which key it uses.
    EXPECT_TRUE(std::any_of(map.bindings.begin(), map.bindings.end(),
                            [&](const auto& binding) { return binding.action == *action; }));
    // This revalidates the whole map, so a clash between two other bindings fails the test as
    // well.
    EXPECT_THAT(quillon_input::mapping::revalidate_bindings(map), ::testing::IsEmpty());
}

// The warnings and errors of a log, without the ones a headless run always gives.
std::vector<std::string> problems(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        // Tested before the level, so the message is dropped whichever level it was logged at.
        if (line.find("No audio device") != std::string::npos) continue;
        // Captured lines begin with their level, as in "WARN quillon_demo::saves ...", so a prefix
        // test is enough and INFO lines fall away.
        if (line.starts_with("WARN") || line.starts_with("ERROR")) found.push_back(line);
    }
    return found;
}

// One scene to enter, the window that has to be open afterwards, and the keys to look for in it.
struct PageCase {
    scenes::Scene scene;
    std::string window;
    // Nodes the page must have laid out.
    std::vector<std::string> nodes;
};

// Holds no state of its own; it only gives TEST_P a type that carries the parameter.
class ScenePage : public ::testing::TestWithParam<PageCase> {};

TEST_P(ScenePage, OpensWithEveryBindingInTheModelAndLaysOut) {
    const PageCase& page = GetParam();
    // Created before the demo, so that warnings from building it and from entering the scene are
    // captured too.
    quillon_test::LogCapture log;
    quillon_demo::testing::PresentedDemo presented(page.scene);
    ASSERT_TRUE(presented.demo.app);
    presented.frames(3);
    // A failed frame disables the UI, so this is checked before the window and its elements are
    // looked at.
    EXPECT_FALSE(presented.game_ui().disabled);
    EXPECT_TRUE(quillon_ui::system::is_window_open(presented.game_ui().ui.open_windows, page.window));
    const std::set<std::string> keys = presented.element_keys(page.window);
    // The listed nodes are a minimum; the page may lay out more without failing.
    for (const std::string& node : page.nodes) EXPECT_TRUE(keys.contains(node)) << page.window << " lacks " << node;
    // Problems can surface in two places, the log and the UI's own diagnostics, so both must be
    // empty.
    EXPECT_THAT(problems(log.lines), ::testing::IsEmpty());
    EXPECT_THAT(presented.game_ui().ui.ui_diagnostics, ::testing::IsEmpty());
}

// The last argument names each case after its scene. gtest requires these names to be unique and
// made of letters, digits and underscores, so a second case for the same scene would need another
// naming scheme.
INSTANTIATE_TEST_SUITE_P(
    Pages, ScenePage,
    ::testing::Values(
        PageCase{scenes::Scene::Sprites, "core:ui_stagebar", {"bar.fps", "bar.scenes.scene_ui", "bar.camera_in"}},
        PageCase{scenes::Scene::Ui, "core:ui_gallery", {"noop", "status", "tabs", "check", "commands"}},
        PageCase{scenes::Scene::Audio, "core:ui_audio", {"click", "master", "status"}},
        PageCase{scenes::Scene::Saves, "core:ui_saves", {"quick", "slots", "pick", "load_picked", "keep", "manual"}},
        PageCase{scenes::Scene::Mesh3d, "core:ui_viewport3d", {"viewport3d", "bar.wireframe", "bar.reset"}}),
    [](const auto& info) { return std::string(scenes::scene_name(info.param.scene)); });

TEST(GalleryPage, EveryTabLaysOutItsWidgetsOverTheModel) {
    // The tabs are visited in this order within one running demo, so each one is laid out over the
    // state the earlier ones left.
    const std::vector<std::pair<std::string, std::vector<std::string>>> tabs = {
        {"controls", {"controls_enabled", "switch", "slider", "input", "count", "radio", "commands"}},
        {"choosers", {"select", "select_items", "date", "moment", "color", "theme", "scale", "lang"}},
        {"data", {"people", "tree", "items"}},
        {"layout", {"split", "expander", "accordion"}},
        {"media", {"image", "progress", "ring", "busy_bar", "spinner", "busy", "stick", "stick_text"}},
    };
    quillon_test::LogCapture log;
    quillon_demo::testing::PresentedDemo presented(scenes::Scene::Ui);
    ASSERT_TRUE(presented.demo.app);
    presented.frames(1);
    for (const auto& [tab, nodes] : tabs) {
        // Writing the model key switches the tab directly, without a click or a queued event.
        quillon_ui::model::model_set_text(presented.game_ui().model, "gallery.tab", tab);
        presented.frames(2);
        // Fatal, and labelled with the tab, so that the report points at the tab on which the UI
        // was disabled.
        ASSERT_FALSE(presented.game_ui().disabled) << tab;
        const std::set<std::string> keys = presented.element_keys("core:ui_gallery");
        for (const std::string& node : nodes) EXPECT_TRUE(keys.contains(node)) << tab << " lacks " << node;
    }
    // The statistics window, the popup and a toast over the gallery.
    auto& ui = presented.game_ui().ui;
    quillon_ui::system::open_window(ui, "core:ui_stats");
    EXPECT_TRUE(quillon_ui::system::open_popup(ui, 200.0f, 200.0f));
    // The toast's texts are in the model before it is pushed, so the first frame that lays it out
    // already finds them. push_toast receives just the path "toast.1" that they share.
    quillon_ui::model::model_set_text(presented.game_ui().model, "toast.1.title", "Toast #1");
    quillon_ui::model::model_set_text(presented.game_ui().model, "toast.1.detail", "Pushed by the gallery");
    EXPECT_TRUE(quillon_ui::system::push_toast(ui, "toast.1"));
    presented.frames(2);
    EXPECT_FALSE(presented.game_ui().disabled);
    EXPECT_TRUE(presented.element_keys("core:ui_stats").contains("entities"));
    EXPECT_TRUE(presented.element_keys("core:ui_popup").contains("copy"));
    // The log was opened before the demo was built, so this covers the five tabs and the windows
    // laid over them.
    EXPECT_THAT(problems(log.lines), ::testing::IsEmpty());
    EXPECT_THAT(presented.game_ui().ui.ui_diagnostics, ::testing::IsEmpty());
}

// The texts of `window`'s laid-out nodes in the last frame, by node key.
std::map<std::string, std::string> element_texts(quillon_demo::testing::PresentedDemo& presented,
                                                 std::string_view window) {
    std::map<std::string, std::string> texts;
    const auto& elements = presented.game_ui().ui.ui_elements;
    // A window with no laid-out elements gives an empty map rather than an error, so callers have
    // to check that they got something.
    if (const auto found = elements.find(window); found != elements.end()) {
        for (const auto& element : found->second) {
            // Elements without a label are left out, so a key missing from the result may still
            // have been laid out.
            if (element.label) texts[element.key] = *element.label;
        }
    }
    return texts;
}

bool has_letters(std::string_view text) {
    // Counts ASCII letters only, so "100%" and "03" have none. Comparing ranges also avoids
    // std::isalpha, which is undefined for the negative char values that UTF-8 bytes can have.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Switches the translations to `locale` and presents a few frames.
void speak(quillon_demo::testing::PresentedDemo& presented, std::string_view locale) {
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but
    // carries on.
    ASSERT_TRUE(presented.demo.world().resource_mut<quillon_localization::Localization>().set_locale(locale));
    presented.frames(2);
}

TEST(TopBar, InGermanEveryTextButTheNamesDiffersFromTheEnglishOne) {
    // Names that German keeps: three scene names, the 3D label, the frame-rate unit.
    const std::set<std::string> names = {"Sprites", "Tweens", "Audio", "3D"};
    const auto is_name = [&](const std::string& text) { return names.contains(text) || text.ends_with(" fps"); };
    for (const scenes::Scene scene : {scenes::Scene::Physics, scenes::Scene::Ui}) {
        const std::string window(scenes::scene_window(scene));
        quillon_demo::testing::PresentedDemo presented(scene);
        ASSERT_TRUE(presented.demo.app);
        presented.frames(3);
        // Has to be filled before the locale changes, because element_texts reads just the latest
        // frame.
        std::map<std::string, std::string> english;
        for (const auto& [key, text] : element_texts(presented, window)) {
            // Keeps the nodes of the top bar; the rest of the page may hold sample texts that do
            // not change with the language.
            if (key.starts_with("bar.")) english[key] = text;
        }
        speak(presented, "de");
        const std::map<std::string, std::string> german = element_texts(presented, window);
        // Guards against an empty comparison: at least 16 texts must have been found in the bar
        // before the loop means anything.
        ASSERT_GT(english.size(), 15u) << window;
        for (const auto& [key, text] : english) {
            // The same node has to exist after the switch; at() below relies on it.
            ASSERT_TRUE(german.contains(key)) << key;
            // Numbers and symbols look the same in both languages, and the listed names are meant
            // to, so neither can show a missing translation.
            if (!has_letters(text) || is_name(text)) continue;
            EXPECT_NE(german.at(key), text) << key << " stays English in " << window;
        }
        // The loop only proves that a text changed; this pins one exact translation per scene,
        // number included.
        EXPECT_EQ(german.at("bar.scene_label"), scene == scenes::Scene::Ui ? "10 · Galerie" : "03 · Physik");
    }
}

TEST(GalleryPage, TheThemeNameTheCommandsAndTheTreeAreTranslated) {
    quillon_demo::testing::PresentedDemo presented(scenes::Scene::Ui);
    ASSERT_TRUE(presented.demo.app);
    presented.frames(2);
    speak(presented, "de");
    std::vector<std::string> shown;
    // The keys are dropped here, since the checks below ask only whether a text is shown somewhere
    // on the page.
    for (const auto& [key, text] : element_texts(presented, "core:ui_gallery")) shown.push_back(text);
    for (const char* text : {"Thema: Dunkel", "Erkunden", "Bauen", "Forschen", "Verteidigen", "Rückzug"}) {
        EXPECT_THAT(shown, ::testing::Contains(text));
    }
    // The tree's rows (on the data tab).
    quillon_ui::model::model_set_text(presented.game_ui().model, "gallery.tab", "data");
    presented.frames(2);
    std::map<std::string, std::string> rows;
    for (const auto& [key, text] : element_texts(presented, "core:ui_gallery")) {
        // Keeps the first cell of each row: "tree.body.3.0" is row 3, column 0, while a key ending
        // in ".1" is left out.
        if (key.starts_with("tree.body.") && key.ends_with(".0")) rows[key] = text;
    }
    // The whole map is compared, so a missing, extra or reordered row fails as well as a wrong
    // text.
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{"tree.body.0.0", "quillon"},
                                                        {"tree.body.1.0", "Darstellung"},
                                                        {"tree.body.2.0", "Sprites & Atlas"},
                                                        {"tree.body.3.0", "Vektorkarte"},
                                                        {"tree.body.4.0", "Oberfläche"},
                                                        {"tree.body.5.0", "ECS & Simulation"},
                                                        {"tree.body.6.0", "Plattform"}}));
    // The model holds the English name and the page shows "Hell", so the translation happens on
    // display and the stored value stays independent of the locale.
    quillon_ui::model::model_set_text(presented.game_ui().model, "ui.theme_name", "Light");
    presented.frames(1);
    // Without this, texts from the earlier frames would still be in the list and could satisfy the
    // match.
    shown.clear();
    for (const auto& [key, text] : element_texts(presented, "core:ui_gallery")) shown.push_back(text);
    EXPECT_THAT(shown, ::testing::Contains("Thema: Hell"));
}

}  // namespace
