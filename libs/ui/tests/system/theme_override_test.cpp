// The theme override: one theme laid over every window's own styles and breakpoints,
// cleared again, refused for an unknown theme, and carried over a reload.
#include "quillon_ui/system/theme_override.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;
using quillon_ui::def::StyleDef;
using quillon_ui::theme::ResolvedTheme;

// A property left as nullopt is unset: when this style is laid over another, the value underneath
// shows through.
StyleDef style(std::optional<float> radius, std::optional<float> font_size) {
    StyleDef s;
    s.radius = radius;
    s.font_size = font_size;
    return s;
}

// Two windows in a dark look and a loaded light theme.
UiSystem dark_ui_with_light_theme() {
    UiSystem ui;
    UiWindowEntry entry;
    // The base fields hold the window's own look, and styles and breakpoints hold what is in
    // effect. They start out equal, as they are when no override is set.
    entry.base_styles = {{"button", style(2.0f, 10.0f)}, {"panel", style(4.0f, std::nullopt)}};
    entry.base_breakpoints = {{"narrow", 480.0f}, {"wide", 1280.0f}};
    entry.styles = entry.base_styles;
    entry.breakpoints = entry.base_breakpoints;
    // Each emplace copies the entry, so the two windows look alike but share no state, and an
    // override has to reach both.
    ui.window_defs.emplace("demo:a", entry);
    ui.window_defs.emplace("demo:b", entry);
    ResolvedTheme light;
    // The theme covers each merging case: "button" overlaps in radius only, "label" is new to the
    // windows, and "panel" is not mentioned.
    light.styles = {{"button", style(6.0f, std::nullopt)}, {"label", style(std::nullopt, 14.0f)}};
    light.breakpoints = {{"wide", 1024.0f}};
    ui.themes.emplace("demo:light", light);
    return ui;
}

TEST(ThemeOverride, LaysTheThemeOverEveryWindowAndClearsBack) {
    UiSystem ui = dark_ui_with_light_theme();
    const auto revision = ui.definitions_revision;
    ASSERT_TRUE(set_theme_override(ui, "demo:light"));
    EXPECT_EQ(ui.theme_override, "demo:light");
    EXPECT_GT(ui.definitions_revision, revision);
    // The button's own radius 2 and font size 10 under the theme's radius 6 give {6, 10}.
    // Breakpoints merge by name in the same way: "narrow" stays at 480, and "wide" goes from 1280
    // to 1024.
    for (const auto& [name, entry] : ui.window_defs) {
        // A property the override sets wins; the others stay; a style it adds appears.
        EXPECT_EQ(entry.styles.at("button"), style(6.0f, 10.0f)) << name;
        EXPECT_EQ(entry.styles.at("panel"), style(4.0f, std::nullopt)) << name;
        EXPECT_EQ(entry.styles.at("label"), style(std::nullopt, 14.0f)) << name;
        EXPECT_EQ(entry.breakpoints, (quillon_ui::def::BreakpointMap{{"narrow", 480.0f}, {"wide", 1024.0f}})) << name;
    }
    // Setting it twice lays it over the window's own styles again, not over the last result.
    ASSERT_TRUE(set_theme_override(ui, "demo:light"));
    EXPECT_EQ(ui.window_defs.at("demo:a").styles.at("button"), style(6.0f, 10.0f));

    // Passing nullopt clears the override. The effective values can return to the window's own
    // only because setting a theme leaves the base fields untouched.
    ASSERT_TRUE(set_theme_override(ui, std::nullopt));
    EXPECT_FALSE(ui.theme_override.has_value());
    for (const auto& [name, entry] : ui.window_defs) {
        EXPECT_EQ(entry.styles, entry.base_styles) << name;
        EXPECT_EQ(entry.breakpoints, entry.base_breakpoints) << name;
    }
}

TEST(ThemeOverride, AnUnknownThemeChangesNothing) {
    UiSystem ui = dark_ui_with_light_theme();
    // A valid override is set first, so the test shows that a refused name keeps the current
    // override rather than clearing it.
    ASSERT_TRUE(set_theme_override(ui, "demo:light"));
    const auto styles = ui.window_defs.at("demo:a").styles;
    const auto revision = ui.definitions_revision;
    auto refused = set_theme_override(ui, "demo:sepia");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "unknown theme 'demo:sepia'");
    EXPECT_EQ(ui.theme_override, "demo:light");
    EXPECT_EQ(ui.window_defs.at("demo:a").styles, styles);
    // definitions_revision must not move on a refusal, since nothing that depends on the
    // definitions has changed.
    EXPECT_EQ(ui.definitions_revision, revision);
}

TEST(ThemeOverride, AReloadKeepsTheOverrideWhileTheThemeExists) {
    UiSystem old = dark_ui_with_light_theme();
    ASSERT_TRUE(set_theme_override(old, "demo:light"));

    UiSystem fresh = dark_ui_with_light_theme();
    // The first argument is the new system and the second the one it replaces. The new system
    // starts without an override, so the name has to be carried over and the theme laid over its
    // windows again: its button becomes {6, 10}.
    migrate_ui_state(fresh, old);
    EXPECT_EQ(fresh.theme_override, "demo:light");
    EXPECT_EQ(fresh.window_defs.at("demo:b").styles.at("button"), style(6.0f, 10.0f));

    UiSystem without = dark_ui_with_light_theme();
    without.themes.clear();
    // The old override names a theme this system no longer has. It is dropped, and the windows
    // keep their own styles.
    migrate_ui_state(without, old);
    EXPECT_FALSE(without.theme_override.has_value());
    EXPECT_EQ(without.window_defs.at("demo:b").styles, without.window_defs.at("demo:b").base_styles);
}

}  // namespace
