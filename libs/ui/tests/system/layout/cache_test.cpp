// Kept window layouts: handed out again while nothing they depend on changes, rebuilt when
// something does, with their reports repeated and failures never kept.
#include "quillon_ui/system/layout/cache.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using def::NodeDef;
using model::model_set;
using model::UiValue;
using system::layout::WindowLayoutCache;

struct CacheFixture : LayoutFixture {
    WindowLayoutCache cache;
    def::UiWindowDef window;
    std::uint64_t revision = 0;

    CacheFixture() {
        window.root = NodeDef(
            def::Panel{.children = {NodeDef(def::Label{.text = def::TextSource::bind("title")}), label("static")}});
    }
    std::shared_ptr<const WindowLayout> get() {
        auto laid = cache.layout(window, {}, context(), {0, 0}, revision);
        EXPECT_TRUE(laid.has_value());
        return laid ? *laid : nullptr;
    }
};

TEST(WindowLayoutCache, UnchangedInputsReuseTheLayout) {
    CacheFixture f;
    const auto first = f.get();
    const std::uint64_t calls = f.shaper.calls;
    EXPECT_EQ(f.get(), first);
    EXPECT_EQ(f.shaper.calls, calls);
    EXPECT_EQ(f.cache.size(), 1u);
    // The missing binding is reported again by the kept layout.
    f.missing.clear();
    EXPECT_EQ(f.get(), first);
    EXPECT_TRUE(f.missing.contains("title"));
    // Another window's scroll state is not this window's.
    f.offsets["other/0"] = 30.0f;
    EXPECT_EQ(f.get(), first);
    // Nor are model paths the window never read.
    model_set(f.model, "elsewhere", UiValue::number(1));
    EXPECT_EQ(f.get(), first);
    EXPECT_EQ(f.shaper.calls, calls);
}

TEST(WindowLayoutCache, ChangedInputsLayOutAgain) {
    const std::vector<std::function<void(CacheFixture&)>> changes = {
        [](CacheFixture& f) { model_set(f.model, "title", UiValue::text("Hi")); },
        [](CacheFixture& f) { f.revision += 1; },
        [](CacheFixture& f) { f.localizer.revision_value += 1; },
        // Other translations at the same revision (a resource replaced by another).
        [](CacheFixture& f) { f.localizer.identity_value += 1; },
        [](CacheFixture& f) { f.viewport_width = 640.0f; },
        [](CacheFixture& f) { f.scale = 2.0f; },
        [](CacheFixture& f) { f.breakpoints = {"compact"}; },
        [](CacheFixture& f) { f.offsets["win/0.body"] = 24.0f; },
        [](CacheFixture& f) {
            f.areas["win/0.body"].virtual_rows = system::VirtualRows{10, 0, 1, 30, 0};
        },
        [](CacheFixture& f) { f.shaper.generation_value += 1; },
        [](CacheFixture& f) {
            f.add_texture("new", 2, 2);
            EXPECT_TRUE(f.assets.atlas.rebuild().has_value());
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        CacheFixture f;
        const auto first = f.get();
        changes[i](f);
        const auto second = f.get();
        EXPECT_NE(second, first) << "change " << i;
        EXPECT_EQ(f.get(), second) << "change " << i;
    }
}

// A node laid out again for a changed value holds the style object it held, so that what
// was painted from it is known unchanged; a changed theme gives styles made anew.
TEST(WindowLayoutCache, LayoutsMadeAgainShareTheStylesOfTheLastUntilTheThemeChanges) {
    CacheFixture f;
    const auto first = f.get();
    ASSERT_EQ(first->nodes.size(), 3u);
    model_set(f.model, "title", UiValue::text("Hi"));
    const auto second = f.get();
    ASSERT_NE(second, first);
    for (std::size_t i = 0; i < first->nodes.size(); ++i) {
        EXPECT_EQ(second->nodes[i].widget.style(), first->nodes[i].widget.style()) << "node " << i;
    }
    ASSERT_NE(second->nodes[0].widget.style(), nullptr);
    f.revision += 1;
    const auto third = f.get();
    EXPECT_NE(third->nodes[0].widget.style(), second->nodes[0].widget.style());
}

TEST(WindowLayoutCache, FailuresAreNotKept) {
    CacheFixture f;
    f.window.root = NodeDef(def::Image{.texture = "later", .size = {4, 4}});
    auto failed = f.cache.layout(f.window, {}, f.context(), {0, 0}, 0);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "image texture 'later' is not loaded");
    EXPECT_EQ(f.cache.size(), 0u);
    f.add_texture("later", 4, 4);
    auto laid = f.cache.layout(f.window, {}, f.context(), {0, 0}, 0);
    ASSERT_TRUE(laid.has_value());
    EXPECT_EQ((*laid)->nodes.size(), 1u);
    f.cache.forget("win");
    EXPECT_EQ(f.cache.size(), 0u);
}

}  // namespace
