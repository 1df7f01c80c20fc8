// What the panels compute: filters, entity listings, resource order, hints, and the
// console lines of field edits.
#include "quillon_debug/panels.hpp"

#include "quillon_debug/console/parse.hpp"
#include "quillon_debug/resources.hpp"

#include <quillon_defs/database_records.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quillon_debug::panels;
using quillon_debug::inspect::InspectField;
using quillon_debug::inspect::InspectRegistry;
using quillon_ecs::World;

// The test types carry a `type_path`, and the panels show and search only its last segment, here
// `Transform2d`. The leading segments are there so that tests can prove they are ignored: the
// filter `core` occurs in this path but must find nothing.
struct Transform2d {
    static constexpr std::string_view type_path = "quillon_core::transform::Transform2d";
};
struct Sprite {
    static constexpr std::string_view type_path = "quillon_render::Sprite";
};
struct Clock {
    static constexpr std::string_view type_path = "game::time::Clock";
};
// Ends in the same short name as `Clock` under a different path, which gives the resource sort a
// tie to resolve.
struct OtherClock {
    static constexpr std::string_view type_path = "engine::Clock";
};
struct Atlas {
    static constexpr std::string_view type_path = "render::Atlas";
};

TEST(PanelFilters, CaseInsensitiveSubstringOfTheLowerCaseForms) {
    struct Case {
        std::string_view filter, text;
        bool matches;
    };
    // An empty filter matches any text, but a non-empty one never matches empty text. Spaces in
    // the filter count, so " Transform" fails. Lower-casing must reach beyond ASCII: "ÉTÉ" becomes
    // "été" and "ΔΟ" becomes "δο", which is found inside "οδος". It is not full case folding,
    // because "ß" stays as it is and does not equal "ss".
    for (const Case& c :
         {Case{"", "anything", true}, Case{"transform", "Transform2d", true}, Case{"TRANSFORM2D", "Transform2d", true},
          Case{" Transform", "Transform2d", false}, Case{"core", "Transform2d", false},
          Case{"CORE:", "core:rover", true}, Case{"ÉTÉ", "un été chaud", true}, Case{"straße", "STRASSE", false},
          Case{"ΔΟ", "οδος", true}, Case{"x", "", false}}) {
        EXPECT_EQ(matches_filter(c.filter, c.text), c.matches) << c.filter << " / " << c.text;
    }
}

TEST(PanelFilters, DefinitionsMatchByIdOrComponentName) {
    quillon_defs::database::DefRecord record;
    record.id = "core:rover";
    // Only the map keys matter for this match, so the component values stay empty.
    record.components["Transform2d"] = {};
    record.components["Wheels"] = {};
    EXPECT_TRUE(definition_matches("", record));
    EXPECT_TRUE(definition_matches("ROVER", record));
    // The id "core:rover" has no "wheel" in it, so this match can only come from the component key
    // "Wheels".
    EXPECT_TRUE(definition_matches("wheel", record));
    EXPECT_FALSE(definition_matches("engine", record));
}

TEST(PanelEntities, CountsEveryEntityAndListsTheFirst300) {
    // The two counts lie on either side of the 300-row cap. With 1000 entities, `total` and
    // `matching` must still say 1000 while `rows` stops at 300, so counting has to go on after the
    // list is full.
    for (const std::size_t count : {std::size_t{12}, std::size_t{1000}}) {
        World world;
        for (std::size_t i = 0; i < count; ++i) world.spawn(Transform2d{});
        const EntityListing listing = list_entities(world, "");
        EXPECT_EQ(listing.total, count);
        EXPECT_EQ(listing.matching, count);
        EXPECT_EQ(listing.rows.size(), std::min<std::size_t>(count, 300));
        // The text in parentheses is fixed: 12 entities also give "12 matching of 12 entities
        // (first 300 listed)".
        EXPECT_EQ(listing.summary(), fmt::format("{} matching of {} entities (first 300 listed)", count, count));
    }
}

TEST(PanelEntities, TheFilterTestsShortComponentNames) {
    World world;
    const auto only_transform = world.spawn(Transform2d{});
    world.spawn(Sprite{});
    world.spawn(Transform2d{}, Sprite{});
    struct Case {
        std::string_view filter;
        std::size_t matching;
    };
    // An entity counts once however many of its components match: "r" occurs in both short names,
    // yet the result is 3, not 4. " Transform" finds nothing even on the entity that has both
    // components.
    for (const Case& c : {Case{"transform", 2}, Case{"TRANSFORM2D", 2}, Case{"core", 0}, Case{" Transform", 0},
                          Case{"r", 3}, Case{"sprite", 2}}) {
        const EntityListing listing = list_entities(world, c.filter);
        EXPECT_EQ(listing.matching, c.matching) << c.filter;
        EXPECT_EQ(listing.total, 3u);
    }
    // Rows keep spawn order here, so the entity spawned first leads the list although the third
    // one matches too.
    EXPECT_EQ(list_entities(world, "transform").rows.front().entity, only_transform);
    EXPECT_EQ(entity_label(only_transform), "0v0");
}

TEST(PanelEntities, ComponentsWithoutAnEntryByShortName) {
    World world;
    const auto e = world.spawn(Transform2d{}, Sprite{});
    // A null registry means that no component has an entry, so all names are returned. They come
    // back in alphabetical order, not in the order given to `spawn`.
    EXPECT_EQ(uninspected_components(world, e, nullptr), (std::vector<std::string>{"Sprite", "Transform2d"}));
    InspectRegistry registry;
    // Having an entry is what counts, not what it yields: this one returns no fields and still
    // takes `Transform2d` off the list.
    registry.register_component<Transform2d>("Transform2d",
                                             [](const Transform2d&) { return std::vector<InspectField>{}; });
    EXPECT_EQ(uninspected_components(world, e, &registry), (std::vector<std::string>{"Sprite"}));
}

TEST(PanelResources, SortedByShortNameKeepingTheEcsOrderAmongEqualNames) {
    World world;
    world.insert_resource(Clock{});
    world.insert_resource(Atlas{});
    world.insert_resource(OtherClock{});
    // The short names are Atlas, Clock and Clock. The tie keeps insertion order, so
    // "game::time::Clock" stays ahead of "engine::Clock"; sorting by full path would put the
    // engine one first. The sort has to be stable for this to hold.
    EXPECT_EQ(resources_by_short_name(world),
              (std::vector<std::string_view>{"render::Atlas", "game::time::Clock", "engine::Clock"}));
}

TEST(PanelInspector, HotkeyHintAndFrameTime) {
    World world;
    // Without an `InspectorHotkey` resource the hint falls back to F3.
    EXPECT_EQ(inspector_hint(world), "F3 hides the inspector");
    world.insert_resource(quillon_debug::InspectorHotkey{.key = quillon_window::KeyCode::F10});
    EXPECT_EQ(inspector_hint(world), "F10 hides the inspector");
    // A resource that holds no key differs from a missing resource: it gives no hint at all
    // instead of the F3 fallback.
    world.insert_resource(quillon_debug::InspectorHotkey{.key = std::nullopt});
    EXPECT_EQ(inspector_hint(world), std::nullopt);
    // The argument is in seconds: 0.01666 s is 16.66 ms, rounded to one decimal as 16.7. Zero and
    // negative times give no label.
    EXPECT_EQ(ui_frame_label(0.01666), "UI frame: 16.7 ms");
    EXPECT_EQ(ui_frame_label(0.0), std::nullopt);
    EXPECT_EQ(ui_frame_label(-1.0), std::nullopt);
}

TEST(PanelFieldEdits, SetLinesKeepEveryValueOneArgument) {
    // The value is quoted even when it is a plain number, while the other arguments get quotes
    // only when they need them, as "Demo State" does for its space.
    EXPECT_EQ(set_line("42", "Transform2d", "x", "3.5"), "set 42 Transform2d x \"3.5\"");
    EXPECT_EQ(set_line("resource", "Demo State", "x", "1"), "set resource \"Demo State\" x \"1\"");
    // Whatever is typed comes back as exactly the value argument: no comment, no extra
    // words, no broken line.
    for (std::string_view value : {"a   b", "# not a comment", "say \"hi\"", "back\\slash", "x\"; echo injected",
                                   "line\nbreak", "", " padded "}) {
        // Building the line and then tokenizing it ties the quoting in `set_line` to the rules of
        // the console parser; a change to either one alone shows up here.
        const std::string line = set_line("resource", "T", "f", value);
        auto tokens = quillon_debug::console::tokenize(line);
        ASSERT_TRUE(tokens) << value;
        // The five tokens are `set`, `resource`, `T`, `f` and the value. An empty value must still
        // count as the fifth. The assertion also guards the index 4 below.
        ASSERT_EQ(tokens->size(), 5u) << value;
        EXPECT_EQ((*tokens)[4], value);
    }
}

TEST(PanelFieldEdits, BuffersLiveWhileEditingAndEnterCommitsOnce) {
    struct Case {
        FieldEdit edit;
        bool buffered;
        std::size_t lines;
    };
    // Enter commits only together with the loss of focus, so the last row, Enter alone, queues
    // nothing. Focus or a change keeps the buffer and stores the new text. In the other rows the
    // buffer is dropped, and leaving the field without Enter discards the edit.
    const Case cases[] = {
        {{.lost_focus = true, .enter_pressed = true, .has_focus = false, .changed = false, .text = "7"}, false, 1},
        {{.lost_focus = true, .enter_pressed = false, .has_focus = false, .changed = false, .text = "7"}, false, 0},
        {{.lost_focus = false, .enter_pressed = false, .has_focus = true, .changed = false, .text = "7"}, true, 0},
        {{.lost_focus = false, .enter_pressed = false, .has_focus = false, .changed = true, .text = "7"}, true, 0},
        {{.lost_focus = false, .enter_pressed = true, .has_focus = false, .changed = false, .text = "7"}, false, 0},
    };
    for (const Case& c : cases) {
        PanelState state;
        // The key joins target, component and field with slashes. Starting from "old" shows both
        // outcomes: the entry is either removed or overwritten with "7".
        state.edit_buffers["42/Transform2d/x"] = "old";
        commit_field_edit(state, "42", "Transform2d", "x", c.edit);
        EXPECT_EQ(state.edit_buffers.contains("42/Transform2d/x"), c.buffered);
        // Indexing a map inserts a missing key, so the entry is read only when it is expected to
        // exist.
        if (c.buffered) {
            EXPECT_EQ(state.edit_buffers["42/Transform2d/x"], "7");
        }
        ASSERT_EQ(state.pending_commands.size(), c.lines);
        if (c.lines == 1) {
            EXPECT_EQ(state.pending_commands[0], "set 42 Transform2d x \"7\"");
        }
    }
}

}  // namespace
