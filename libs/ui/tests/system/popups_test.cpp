// Popups at a screen point, toasts and their cap and path prefix, dismissal of the topmost
// dismissable window behind modal windows, decorative and hidden windows.
#include "quillon_ui/system/popups.hpp"

#include "quillon_ui/system/windows.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::system;
using model::model_set;
using model::UiModel;
using model::UiValue;

// Popups, toasts and windows share one UiSystem, where a definition must be loaded under its name
// before anything can open. Opening appends to open_windows, whose last entry is the topmost, and
// dismissal walks that list from the end. Toasts are kept in their own list, each with its own
// copy of the definition, so prefixing its paths cannot alter the loaded one. Visibility is read
// from the model at the time of the dismissal.
def::NodeDef toast_root() {
    def::Panel panel;
    panel.visible = "shown";
    panel.children.push_back(def::NodeDef(def::Label{.text = def::TextSource::bind("message")}));
    panel.children.push_back(def::NodeDef(def::Label{.text = def::TextSource::bind("@.message")}));
    return def::NodeDef(std::move(panel));
}

// Works only for a Panel root whose given child is a Label with bound text; std::get throws for
// other kinds of text. The result refers into `def`, so it must not outlive it.
const std::string& label_path(const def::UiWindowDef& def, std::size_t child) {
    const auto& label = *def.root.as<def::Panel>()->children[child].as<def::Label>();
    return std::get<def::TextSource::Bind>(label.text.value).path;
}

struct Popups : ::testing::Test {
    UiSystem ui;
    UiModel model;

    // Registers the definition and its name together, without opening the window.
    void load(const std::string& name, def::UiWindowDef def = {}) {
        ui.window_defs[name].def = std::move(def);
        ui.window_names.insert(name);
    }
};

TEST_F(Popups, PopupStoresItsPointInUnitsAndIsReplacedWhenRaised) {
    // Without a loaded popup definition the call fails and leaves no position behind.
    EXPECT_FALSE(open_popup(ui, 10, 10));
    EXPECT_TRUE(ui.popup_positions.empty());
    load("core:ui_popup");
    load("menu");
    ui.pixels_per_unit = 1.5f;
    // Pixels are divided by pixels_per_unit: 300 / 1.5 = 200 and 150 / 1.5 = 100.
    ASSERT_TRUE(open_popup(ui, 300, 150));
    EXPECT_EQ(ui.popup_positions.at("core:ui_popup"), (std::array<float, 2>{200, 100}));
    ASSERT_TRUE(open_window(ui, "menu"));
    // Opening the popup again moves its single entry above "menu" and overwrites the point with
    // (20, 10).
    ASSERT_TRUE(open_popup(ui, 30, 15));
    EXPECT_EQ(ui.open_windows, (std::vector<std::string>{"menu", "core:ui_popup"}));
    EXPECT_EQ(ui.popup_positions.at("core:ui_popup"), (std::array<float, 2>{20, 10}));
}

TEST_F(Popups, ToastsAreCappedAtFiveOldestFirst) {
    // A failed push uses up no number, so the first real toast is #0.
    EXPECT_FALSE(push_toast(ui, ""));
    EXPECT_EQ(ui.toast_counter, 0u);
    load("core:ui_toast");
    // Six pushes make #0 to #5; the sixth drops #0 to keep five.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(push_toast(ui, ""));
    ASSERT_EQ(ui.toasts.size(), 5u);
    EXPECT_EQ(ui.toasts.front().instance, "core:ui_toast#1");
    EXPECT_EQ(ui.toasts.back().instance, "core:ui_toast#5");
    ASSERT_TRUE(push_toast(ui, ""));
    EXPECT_EQ(ui.toasts.front().instance, "core:ui_toast#2");
    // Numbers run on after old toasts are dropped, so an instance name does not come back.
    EXPECT_EQ(ui.toasts.back().sequence, 6u);
    EXPECT_EQ(ui.toasts.back().lifetime, 6.0f);
    EXPECT_FALSE(ui.toasts.back().last_rect);
}

TEST_F(Popups, ToastPathsReadUnderThePrefix) {
    def::UiWindowDef def;
    def.root = toast_root();
    load("core:ui_toast", def);
    ASSERT_TRUE(push_toast(ui, "toasts.3"));
    ASSERT_TRUE(push_toast(ui, ""));
    const def::UiWindowDef& prefixed = ui.toasts[0].def;
    // The prefix goes in front of plain paths, the panel's visibility path included, while paths
    // starting with "@." stay as they are.
    EXPECT_EQ(label_path(prefixed, 0), "toasts.3.message");
    EXPECT_EQ(label_path(prefixed, 1), "@.message");
    EXPECT_EQ(*prefixed.root.visible(), "toasts.3.shown");
    EXPECT_EQ(ui.toasts[1].def, def);
    // The loaded definition is untouched.
    EXPECT_EQ(label_path(ui.window_defs.at("core:ui_toast").def, 0), "message");
}

TEST_F(Popups, EscapeClosesThePopupThenTheWindowBelow) {
    load("core:ui_popup");
    load("settings", {.close_on_escape = true});
    load("hud");
    ASSERT_TRUE(open_window(ui, "hud"));
    ASSERT_TRUE(open_window(ui, "settings"));
    ASSERT_TRUE(open_popup(ui, 5, 5));
    // The popup has the same default definition as "hud", which is not dismissed, so it closes
    // without close_on_escape; its stored point goes with it.
    EXPECT_EQ(dismiss_top_window(ui, model), "core:ui_popup");
    EXPECT_TRUE(ui.popup_positions.empty());
    EXPECT_EQ(dismiss_top_window(ui, model), "settings");
    EXPECT_EQ(dismiss_top_window(ui, model), std::nullopt);
    EXPECT_EQ(ui.open_windows, (std::vector<std::string>{"hud"}));
}

TEST_F(Popups, ModalBlocksAndDecorativeOrHiddenAreSkipped) {
    def::UiWindowDef hidden{.close_on_escape = true};
    hidden.root = toast_root();  // visible bound to "shown"
    load("below", {.close_on_escape = true});
    load("dialog", {.modal = true});
    load("overlay", {.close_on_escape = true, .decorative = true});
    load("hidden", hidden);
    // The opening order is the stacking order, with "hidden" on top.
    for (const char* name : {"below", "dialog", "overlay", "hidden"}) ASSERT_TRUE(open_window(ui, name));
    model_set(model, "shown", UiValue::boolean(false));
    // From the top, "hidden" is invisible and "overlay" decorative, so both are passed over;
    // "dialog" does not close on escape but ends the search.
    EXPECT_EQ(dismiss_top_window(ui, model), std::nullopt);  // the modal dialog shields "below"
    model_set(model, "shown", UiValue::boolean(true));
    // Once visible, the topmost window is an ordinary candidate and closes before the modal one is
    // reached.
    EXPECT_EQ(dismiss_top_window(ui, model), "hidden");
    EXPECT_TRUE(window_root_visible(ui.window_defs, "dialog", model));
    EXPECT_EQ(node_visible_path(hidden.root), "shown");
    // A node without a visibility binding gives no path.
    EXPECT_EQ(node_visible_path(def::NodeDef(def::Slot{})), std::nullopt);
}

}  // namespace
