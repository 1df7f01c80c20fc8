// What a frame takes from earlier frames, checked against frames run from scratch: the
// kept quads and texts must give exactly the sprites a fresh frame paints, through every
// change that can make them stale, and nothing is painted or translated again when
// nothing changed.
#include "quillon_ui/system/frame.hpp"

#include "frame_fixture.hpp"

#include "quillon_ui/system/localizer.hpp"
#include "quillon_ui/system/theme_override.hpp"
#include "quillon_ui/system/windows.hpp"

#include <quillon_fluent/parser.hpp>
#include <quillon_localization/localization.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

namespace quillon_ui::testing {
namespace {

using model::model_set;
using model::UiValue;

/// Keys as texts that name the translations and the revision they were translated at,
/// counting the lookups.
class VersionedLocalizer final : public system::UiLocalizer {
public:
    std::string localize(std::string_view key) override { return format(key, {}); }
    std::string format(std::string_view key, std::span<const system::UiFormatArgument>) override {
        ++lookups;
        return fmt::format("{}@{}.{}", key, source, version);
    }
    std::uint64_t revision() const override { return version; }
    std::uint64_t identity() const override { return source; }
    std::uint64_t source = 7;
    std::uint64_t version = 0;
    std::size_t lookups = 0;
};

def::StyleMap reuse_styles() {
    def::StyleMap styles;
    def::StyleDef card = box_style(320.0f, 400.0f, {0.1f, 0.1f, 0.2f, 1.0f});
    card.radius = 6.0f;
    card.border_width = 1.5f;
    card.border_color = Rgba{0.8f, 0.8f, 0.9f, 1.0f};
    card.padding = 8.0f;
    card.gap = 4.0f;
    styles["card"] = card;
    def::StyleDef button;
    button.radius = 4.0f;
    button.background = Rgba{0.2f, 0.3f, 0.5f, 1.0f};
    button.hover_background = Rgba{0.3f, 0.4f, 0.7f, 1.0f};
    button.pressed_background = Rgba{0.1f, 0.2f, 0.4f, 1.0f};
    button.hover_border_color = Rgba{1.0f, 1.0f, 1.0f, 1.0f};
    button.focus_border_color = Rgba{1.0f, 0.8f, 0.2f, 1.0f};
    button.transition = 0.2f;
    button.padding = 4.0f;
    styles["button"] = button;
    def::StyleDef toggle;
    toggle.transition = 0.1f;
    styles["toggle"] = toggle;
    def::StyleDef input;
    input.background = Rgba{0.0f, 0.0f, 0.0f, 1.0f};
    input.radius = 3.0f;
    input.width = 120.0f;
    styles["input"] = input;
    return styles;
}

/// A card of a button, a switch, a text input, a progress bar, a list and, last, a label
/// bound to "title" (so that its width moves nothing else).
def::NodeDef reuse_window() {
    using def::TextSource;
    return sized_panel(
        {
            NodeDef(def::Button{.text = TextSource::key("core:buy"), .action = "buy"}),
            NodeDef(def::Toggle{.value = "opt.on", .text = TextSource::literal("On"), .look = def::ToggleLook::Switch}),
            NodeDef(def::TextInput{.value = "opt.name"}),
            NodeDef(def::ProgressBar{.value = "opt.level"}),
            NodeDef(def::List{.items = "opt.items", .rows = 2}),
            NodeDef(def::Label{.text = TextSource::bind("title")}),
        },
        "card");
}

/// `sprites` with the issuing atlas left out of their textures (each run has its own atlas).
std::vector<quillon_render::batch::SpriteDraw> atlas_free(std::vector<quillon_render::batch::SpriteDraw> sprites) {
    for (quillon_render::batch::SpriteDraw& sprite : sprites) sprite.texture.atlas = 0;
    return sprites;
}

/// One UI run that keeps what it can and one run from scratch, fed alike; every frame's
/// sprites must be equal.
struct ReusePair {
    FrameFixture kept;
    FrameFixture fresh;
    VersionedLocalizer kept_texts;
    VersionedLocalizer fresh_texts;

    ReusePair() {
        for (FrameFixture* f : {&kept, &fresh}) {
            f->add_window("w", reuse_window(), {}, reuse_styles());
            model_set(f->model, "title", UiValue::text("Hello"));
            model_set(f->model, "opt.on", UiValue::boolean(true));
            model_set(f->model, "opt.name", UiValue::text("Ada"));
            model_set(f->model, "opt.level", UiValue::number(0.25));
            model_set(f->model, "opt.items", UiValue::list({"one", "two", "three"}));
        }
    }
    /// Applies `change` to both runs.
    void both(const std::function<void(FrameFixture&, VersionedLocalizer&)>& change) {
        change(kept, kept_texts);
        change(fresh, fresh_texts);
    }
    /// One frame of each; the fresh one forgets everything first.
    system::FrameCounts frame(system::UiPointer pointer = {}, float dt = 0.0f) {
        kept.frame_with(kept_texts, pointer, dt);
        fresh.ui.frame_scratch.reset();
        fresh.frame_with(fresh_texts, pointer, dt);
        EXPECT_TRUE(atlas_free(kept.sprites) == atlas_free(fresh.sprites));
        EXPECT_TRUE(atlas_free(kept.below) == atlas_free(fresh.below));
        return system::last_frame_counts(kept.ui);
    }
};

constexpr std::size_t NODES = 7;

TEST(FrameReuse, ASecondFrameWithNoChangePaintsAndTranslatesNothing) {
    ReusePair pair;
    const system::FrameCounts first = pair.frame();
    EXPECT_EQ(first.nodes_painted, NODES);
    EXPECT_GT(pair.kept_texts.lookups, 0u);
    const std::size_t lookups = pair.kept_texts.lookups;
    const system::FrameCounts second = pair.frame();
    EXPECT_EQ(second, (system::FrameCounts{.nodes_painted = 0, .nodes_reused = NODES, .texts_translated = 0}));
    EXPECT_EQ(pair.kept_texts.lookups, lookups);
}

TEST(FrameReuse, AChangedLabelRepaintsThatNodeOnly) {
    ReusePair pair;
    pair.frame();
    pair.both([](FrameFixture& f, VersionedLocalizer&) { model_set(f.model, "title", UiValue::text("Hello again")); });
    const system::FrameCounts counts = pair.frame();
    EXPECT_EQ(counts.nodes_painted, 1u);
    EXPECT_EQ(counts.nodes_reused, NODES - 1);
    // The window was laid out again, but its translated texts were kept.
    EXPECT_EQ(counts.texts_translated, 0u);
}

// Each change is made after two settled frames; the frames after it must paint what a
// fresh run paints, and at least `repainted` nodes of the first of them anew.
TEST(FrameReuse, EveryChangeThatAltersTheQuadsRepaintsThem) {
    using Change = std::function<void(FrameFixture&, VersionedLocalizer&)>;
    struct Case {
        const char* what;
        Change change;
        system::UiPointer pointer;
        float dt;
        std::size_t repainted;
    };
    const system::UiPointer over_button = pointer_at(20.0f, 14.0f);
    const Case cases[] = {
        {"theme",
         [](FrameFixture& f, VersionedLocalizer&) {
             f.ui.window_defs.at("w").styles.at("button").background = Rgba{0.9f, 0.1f, 0.1f, 1.0f};
             f.ui.definitions_revision += 1;
         },
         {},
         0.0f,
         1},
        {"theme override",
         [](FrameFixture& f, VersionedLocalizer&) {
             theme::ResolvedTheme dark;
             dark.styles["button"].background = Rgba{0.9f, 0.1f, 0.1f, 1.0f};
             f.ui.themes["dark"] = dark;
             ASSERT_TRUE(system::set_theme_override(f.ui, "dark"));
         },
         {},
         0.0f,
         1},
        {"definition replaced",
         [](FrameFixture& f, VersionedLocalizer&) {
             f.ui.window_defs.at("w").def.root.as<def::Panel>()->children.front() =
                 NodeDef(def::Button{.text = def::TextSource::literal("Sell"), .action = "sell"});
             f.ui.definitions_revision += 1;
         },
         {},
         0.0f,
         1},
        {"locale", [](FrameFixture&, VersionedLocalizer& l) { l.version += 1; }, {}, 0.0f, 1},
        {"translations replaced at an equal revision",
         [](FrameFixture&, VersionedLocalizer& l) { l.source += 1; },
         {},
         0.0f,
         1},
        {"another window opened above",
         [](FrameFixture& f, VersionedLocalizer&) {
             f.add_window("v", sized_panel({NodeDef(def::Label{.text = def::TextSource::literal("Over")})}, "card"), {},
                          reuse_styles());
         },
         {},
         0.0f,
         1},
        {"UI scale", [](FrameFixture& f, VersionedLocalizer&) { f.ui_scale = 1.5f; }, {}, 0.0f, NODES},
        {"window size",
         [](FrameFixture& f, VersionedLocalizer&) {
             f.screen = {640.0f, 480.0f};
         },
         {},
         0.0f,
         NODES},
        {"hover, reduced motion", [](FrameFixture& f, VersionedLocalizer&) { f.ui.animations_off = true; }, over_button,
         0.016f, 1},
        {"hover, transition", [](FrameFixture&, VersionedLocalizer&) {}, over_button, 0.05f, 1},
        {"press", [](FrameFixture&, VersionedLocalizer&) {}, pointer_at(20.0f, 14.0f, true), 0.05f, 1},
        {"focus", [](FrameFixture& f, VersionedLocalizer&) { f.ui.focused_node = "w/0.0"; }, {}, 0.0f, 1},
        {"switch turned off",
         [](FrameFixture& f, VersionedLocalizer&) { model_set(f.model, "opt.on", UiValue::boolean(false)); },
         {},
         0.03f,
         1},
        {"typing",
         [](FrameFixture& f, VersionedLocalizer&) {
             f.ui.text_edit = system::TextEditState{.key = "w/0.2", .path = "opt.name", .text = "Ad", .caret = 1};
         },
         {},
         0.0f,
         1},
        {"value read by a painter",
         [](FrameFixture& f, VersionedLocalizer&) { model_set(f.model, "opt.name", UiValue::text("Grace")); },
         {},
         0.0f,
         1},
        {"list scrolled", [](FrameFixture& f, VersionedLocalizer&) { f.ui.list_scroll["w/0.4"] = 1; }, {}, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReusePair pair;
        pair.frame({}, 0.016f);
        pair.frame({}, 0.016f);
        pair.both(c.change);
        const system::FrameCounts counts = pair.frame(c.pointer, c.dt);
        EXPECT_GE(counts.nodes_painted, c.repainted);
        // Transitions run on, then rest; the kept run follows them frame by frame.
        for (int i = 0; i < 12; ++i) pair.frame(c.pointer, c.dt);
        pair.frame(c.pointer, 0.0f);
        pair.frame(c.pointer, c.dt);
        const system::FrameCounts rested = pair.frame(c.pointer, c.dt);
        EXPECT_EQ(rested.nodes_painted, 0u);
    }
}

// A window closed draws nothing; opened again, it draws what a fresh run draws.
TEST(FrameReuse, AWindowClosedAndOpenedAgainDrawsAsAFreshRun) {
    ReusePair pair;
    pair.frame();
    pair.both([](FrameFixture& f, VersionedLocalizer&) { system::close_window(f.ui, "w"); });
    EXPECT_EQ(pair.frame().nodes_painted, 0u);
    EXPECT_TRUE(pair.kept.sprites.empty());
    pair.both([](FrameFixture& f, VersionedLocalizer&) { ASSERT_TRUE(system::open_window(f.ui, "w")); });
    pair.frame();
    ASSERT_FALSE(pair.kept.sprites.empty());
    EXPECT_EQ(pair.frame().nodes_painted, 0u);
}

/// The frame's localiser over real translations, counting what it forwards: every call
/// is one `Localization::format`.
class CountedTranslations final : public system::UiLocalizer {
public:
    explicit CountedTranslations(quillon_localization::Localization& l10n) : inner_(l10n) {}
    std::string localize(std::string_view key) override {
        ++formats;
        return inner_.localize(key);
    }
    std::string format(std::string_view key, std::span<const system::UiFormatArgument> arguments) override {
        ++formats;
        return inner_.format(key, arguments);
    }
    std::uint64_t revision() const override { return inner_.revision(); }
    std::uint64_t identity() const override { return inner_.identity(); }
    std::size_t formats = 0;

private:
    system::TranslationLocalizer inner_;
};

// The test of the issue, over real translations: with nothing changed, a second frame calls
// `Localization::format` zero times and paints nothing new; a change of locale translates
// again.
TEST(FrameReuse, ASecondFrameCallsLocalizationFormatZeroTimes) {
    quillon_localization::Localization l10n("en", "en");
    for (const auto& [locale, ftl] : {std::pair{"en", "buy = Buy\ngreet = Hello, { $name }!\n"},
                                      std::pair{"de", "buy = Kaufen\ngreet = Hallo, { $name }!\n"}}) {
        auto parsed = quillon_fluent::parse_resource(ftl);
        ASSERT_TRUE(parsed.errors.empty());
        l10n.bundle(locale, "core").add_resource(std::move(parsed.resource));
        l10n.loaded_locales.insert(locale);
    }
    CountedTranslations texts(l10n);
    FrameFixture f;
    f.add_window("w",
                 sized_panel(
                     {
                         NodeDef(def::Button{.text = def::TextSource::key("core:buy"), .action = "buy"}),
                         NodeDef(def::Label{.text = def::TextSource::format("core:greet", {{"name", "who"}})}),
                         NodeDef(def::DatePicker{.value = "when"}),
                     },
                     "card"),
                 {}, reuse_styles());
    model_set(f.model, "who", UiValue::text("Ada"));
    model_set(f.model, "when", UiValue::text("2024-03-05"));
    f.frame_with(texts);
    ASSERT_GT(texts.formats, 0u);
    const auto first = f.sprites;
    const std::size_t formats = texts.formats;
    f.frame_with(texts);
    EXPECT_EQ(texts.formats, formats);
    const system::FrameCounts second = system::last_frame_counts(f.ui);
    EXPECT_EQ(second.texts_translated, 0u);
    EXPECT_EQ(second.nodes_painted, 0u);
    EXPECT_GT(second.nodes_reused, 0u);
    EXPECT_TRUE(f.sprites == first);

    ASSERT_TRUE(l10n.set_locale("de"));
    f.frame_with(texts);
    EXPECT_GT(texts.formats, formats);
    EXPECT_GT(system::last_frame_counts(f.ui).nodes_painted, 0u);
    EXPECT_FALSE(f.sprites == first);
}

}  // namespace
}  // namespace quillon_ui::testing
