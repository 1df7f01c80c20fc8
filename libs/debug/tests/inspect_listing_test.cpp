// The inspector's listings: resources, entities and show, as the agent prints them.
#include "quillon_debug/inspect_listing.hpp"

#include "quillon_debug/inspect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_debug::inspect;
using quillon_debug::console::CommandReply;
using quillon_debug::console::LineLevel;
using quillon_ecs::Entity;
using quillon_ecs::World;

struct Health {
    static constexpr std::string_view type_path = "game::Health";
    int hp = 10;
};
struct Name {
    static constexpr std::string_view type_path = "game::Name";
    std::string text;
};
struct Plain {
    static constexpr std::string_view type_path = "game::Plain";
};
struct Weather {
    static constexpr std::string_view type_path = "game::Weather";
    int rain = 3;
};

// Keeps only the text of each line, in order. The `ok` flag and the line levels are lost here, so
// a test that cares about them checks the reply itself.
std::vector<std::string> texts(const CommandReply& reply) {
    std::vector<std::string> out;
    for (const auto& line : reply.lines) out.push_back(line.text);
    return out;
}

// Registers entries without inserting any of the resources they describe, so each test decides
// which ones the world holds. Inserting the registry replaces one that is already there. `Plain`
// is registered as a resource only, so an entity that carries nothing else has no inspectable
// component.
void fill_registry(World& world) {
    InspectRegistry registry;
    registry.register_component<Health>(
        "Health",
        [](const Health& h) {
            return std::vector<InspectField>{{"hp", std::to_string(h.hp), FieldKind::Int}};
        },
        [](Health&, std::string_view, std::string_view) -> WriteResult { return {}; });
    registry.register_component<Name>("Name", [](const Name& n) {
        return std::vector<InspectField>{{"text", n.text, FieldKind::ReadOnly}};
    });
    registry.register_resource<Weather>("Weather", [](const Weather& w) {
        return std::vector<InspectField>{{"rain", std::to_string(w.rain), FieldKind::Int},
                                         {"season", "spring", FieldKind::ReadOnly}};
    });
    // The entry name is free and need not match the type: `Plain` is listed as "Absent". It is
    // registered after "Weather" but sorts before it, which lets the listing test tell sorted
    // order from registration order.
    registry.register_resource<Plain>("Absent", [](const Plain&) { return std::vector<InspectField>{}; });
    world.insert_resource(std::move(registry));
}

TEST(InspectListing, ResourcesAreTheSortedNamesShowAccepts) {
    World world;
    EXPECT_EQ(texts(resources_reply(world)), (std::vector<std::string>{"no inspector registry in this world"}));
    EXPECT_FALSE(resources_reply(world).ok);
    // An empty registry is not an error text: the reply still has exactly one line, the empty one.
    world.insert_resource(InspectRegistry{});
    EXPECT_EQ(texts(resources_reply(world)), (std::vector<std::string>{""}));
    // Only entries whose resource the world holds: the ones `show` accepts.
    fill_registry(world);
    EXPECT_EQ(texts(resources_reply(world)), (std::vector<std::string>{""}));
    world.insert_resource(Weather{});
    EXPECT_EQ(texts(resources_reply(world)), (std::vector<std::string>{"Weather"}));
    // From here both entries have their resource, so both names appear, and the last check
    // confirms that `show` accepts a name this listing gave.
    world.insert_resource(Plain{});
    const CommandReply reply = resources_reply(world);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(texts(reply), (std::vector<std::string>{"Absent, Weather"}));
    EXPECT_TRUE(show_reply(world, "resource", "Absent").ok);
}

TEST(InspectListing, EntitiesWithTheirInspectableComponents) {
    World world;
    fill_registry(world);
    const Entity both = world.spawn(Health{}, Name{"hero"});
    const Entity healthy = world.spawn(Health{});
    const Entity plain = world.spawn(Plain{});
    // Entities are printed as the decimal form of their full bit value, so the expected lines are
    // built from the handles and do not assume how the world numbers its entities.
    const auto n = [](Entity e) { return std::to_string(e.to_bits()); };
    EXPECT_EQ(texts(entities_reply(world, std::nullopt)),
              (std::vector<std::string>{n(both) + ": Health, Name", n(healthy) + ": Health", n(plain) + ": ",
                                        "3 entities (3 shown)"}));
    // The filter chooses entities, not columns: the entity that has `Name` is still listed with
    // `Health` as well.
    EXPECT_EQ(texts(entities_reply(world, "Name")),
              (std::vector<std::string>{n(both) + ": Health, Name", "1 entities (1 shown)"}));
    // A registered component no entity has matches nothing; a name no entry has is refused.
    world.despawn(both);
    EXPECT_EQ(texts(entities_reply(world, "Name")), (std::vector<std::string>{"0 entities (0 shown)"}));
    EXPECT_TRUE(entities_reply(world, "Name").ok);
    const CommandReply unknown = entities_reply(world, "Nobody");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(texts(unknown), (std::vector<std::string>{"unknown component 'Nobody'; known: Health, Name"}));
    // Without a registry a component name cannot be resolved, so a filtered listing is refused,
    // while the unfiltered one still works. The four lines at the end are the three living
    // entities, `healthy`, `plain` and the new one, plus the closing count.
    world.remove_resource<InspectRegistry>();
    EXPECT_EQ(texts(entities_reply(world, "Health")),
              (std::vector<std::string>{"unknown component 'Health': no inspector registry in this world"}));
    EXPECT_FALSE(entities_reply(world, "Health").ok);
    world.spawn(Health{}, Name{"hero"});
    EXPECT_EQ(entities_reply(world, std::nullopt).lines.size(), 4u);
}

TEST(InspectListing, EntitiesListTheFirst200AndCountTheRest) {
    World world;
    for (int i = 0; i < 250; ++i) world.spawn(Health{i});
    const CommandReply reply = entities_reply(world, std::nullopt);
    // 200 entity lines and the count line make 201. The check is an ASSERT because `back()` on an
    // empty list would be undefined behaviour.
    ASSERT_EQ(reply.lines.size(), 201u);
    EXPECT_EQ(reply.lines.back().text, "250 entities (200 shown)");
}

TEST(InspectListing, ShowRepliesAndFailures) {
    World world;
    // The resource is present before the registry is, so the first reply shows that the missing
    // registry is what is reported.
    world.insert_resource(Weather{});
    const Entity hero = world.spawn(Health{7}, Name{"hero"});
    const Entity plain = world.spawn(Plain{});
    world.despawn(world.spawn(Plain{}));
    EXPECT_EQ(texts(show_reply(world, "resource", "Weather")),
              (std::vector<std::string>{"no inspector registry in this world"}));
    fill_registry(world);
    const std::string h = std::to_string(hero.to_bits());
    const std::string p = std::to_string(plain.to_bits());
    // The table below holds string views, so this text needs a named string that outlives it; a
    // temporary written into the table would be gone before the loop runs.
    const std::string plus_h = "+" + h;
    // An unset `target` or `name` means the argument was not given, which leads to a usage line.
    // An empty string was given and is refused as a malformed target instead.
    struct Case {
        std::optional<std::string_view> target, name;
        std::vector<std::string> lines;
        bool ok;
    };
    // The failures separate text that is no number from a number without an entity. 4294967296 is
    // 2^32, needs more than 32 bits and still parses, so the reply is "no entity"; twenty nines
    // exceed the 64-bit range and are refused as a target. A hint is added only where the target
    // is exactly a registered name, and it depends on the kind: a resource leads to `show
    // resource`, a component to `entities`.
    const Case cases[] = {
        {"resource", "Weather", {"rain = 3 (editable)", "season = spring"}, true},
        {h, std::nullopt, {"Health:", "  hp = 7", "Name:", "  text = hero"}, true},
        {plus_h, "Name", {"Name:", "  text = hero"}, true},
        {std::nullopt, std::nullopt, {"usage: show <entity|resource> [name]"}, false},
        {"resource", std::nullopt, {"usage: show resource <name>"}, false},
        // Known: what this world can show; the entry of an absent resource is not offered.
        {"resource", "Absent", {"no inspectable resource 'Absent'; known: Weather"}, false},
        {"resource", "Rain", {"no inspectable resource 'Rain'; known: Weather"}, false},
        {"Resource", "Weather", {"'Resource' is neither 'resource' nor an entity number"}, false},
        {"Weather",
         std::nullopt,
         {"'Weather' is neither 'resource' nor an entity number; did you mean 'show resource Weather'?"},
         false},
        {"Health",
         std::nullopt,
         {"'Health' is neither 'resource' nor an entity number; did you mean 'entities Health'?"},
         false},
        {"-12", std::nullopt, {"'-12' is neither 'resource' nor an entity number"}, false},
        {"12a", std::nullopt, {"'12a' is neither 'resource' nor an entity number"}, false},
        {"", std::nullopt, {"'' is neither 'resource' nor an entity number"}, false},
        {"99999999999999999999",
         std::nullopt,
         {"'99999999999999999999' is neither 'resource' nor an entity number"},
         false},
        {"0", std::nullopt, {"no entity 0"}, false},
        {"4294967296", std::nullopt, {"no entity 4294967296"}, false},
        {p, std::nullopt, {"entity " + p + " has no inspectable components"}, false},
        {h, "Weather", {"entity " + h + " has no inspectable component 'Weather'"}, false},
    };
    for (const Case& c : cases) {
        const CommandReply reply = show_reply(world, c.target, c.name);
        EXPECT_EQ(texts(reply), c.lines) << c.target.value_or("-");
        EXPECT_EQ(reply.ok, c.ok) << c.target.value_or("-");
        // Each refused case must also carry the error level on its first line, not just a false
        // `ok`.
        if (!c.ok) {
            EXPECT_EQ(reply.lines[0].level, LineLevel::Error);
        }
    }
}

}  // namespace
