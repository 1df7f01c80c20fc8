// The inspector: registration, field parsing, entity numbers and the `set` command.
#include "quillon_debug/inspect.hpp"

#include "quillon_debug/console.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace quillon_debug::inspect;
using quillon_debug::console::CommandReply;
using quillon_debug::console::DevConsole;
using quillon_debug::console::run_console_line;
using quillon_ecs::Entity;
using quillon_ecs::World;

// The path has two namespaces, so a lookup by the registered name "Position" cannot be confused
// with a lookup by path.
struct Position {
    static constexpr std::string_view type_path = "game::physics::Position";
    float x = 0, y = 0;
};
struct Label {
    static constexpr std::string_view type_path = "game::Label";
    std::string text;
};
struct Score {
    static constexpr std::string_view type_path = "game::Score";
    std::int32_t points = 0;
    bool doubled = false;
};
struct Frozen {
    static constexpr std::string_view type_path = "game::Frozen";
    int level = 4;
};

// Finds the member first, so an unknown field is refused before its value is looked at. The member
// is assigned only after parsing has succeeded, which leaves the component as it was on every
// failure.
WriteResult write_position(Position& p, std::string_view field, std::string_view value) {
    float* target = field == "x" ? &p.x : field == "y" ? &p.y : nullptr;
    if (target == nullptr) return quillon::unexpected(fmt::format("no editable field '{}'", field));
    auto number = parse_inspect_value<float>(field, value);
    if (!number) return quillon::unexpected(number.error());
    *target = *number;
    return {};
}

// Handles the bool field and returns early; what remains must be "points". A refused value never
// reaches the resource: 2147483648 is one above the largest 32-bit signed integer, so parsing
// fails and `points` keeps its old value.
WriteResult write_score(Score& s, std::string_view field, std::string_view value) {
    if (field == "doubled") {
        auto flag = parse_inspect_bool(field, value);
        if (!flag) return quillon::unexpected(flag.error());
        s.doubled = *flag;
        return {};
    }
    if (field != "points") return quillon::unexpected(fmt::format("no editable field '{}'", field));
    auto number = parse_inspect_value<std::int32_t>(field, value);
    if (!number) return quillon::unexpected(number.error());
    s.points = *number;
    return {};
}

/// A small world: two entities with positions, one with a label too, a score resource, a
/// read-only resource entry and the console with `set`.
class Inspector : public ::testing::Test {
protected:
    // Entity `a` has only a position and `b` has a label too, which gives the tests one entity
    // with and one without the optional component. `Label` and `Frozen` are registered without a
    // writer, and that alone makes them read-only.
    void SetUp() override {
        InspectRegistry registry;
        registry.register_component<Position>(
            "Position",
            [](const Position& p) {
                return std::vector<InspectField>{{"x", fmt::format("{}", p.x), FieldKind::Float},
                                                 {"y", fmt::format("{}", p.y), FieldKind::Float}};
            },
            write_position);
        registry.register_component<Label>("Label", [](const Label& l) {
            return std::vector<InspectField>{{"text", l.text, FieldKind::ReadOnly}};
        });
        registry.register_resource<Score>(
            "Score",
            [](const Score& s) {
                return std::vector<InspectField>{{"points", std::to_string(s.points), FieldKind::Int},
                                                 {"doubled", s.doubled ? "true" : "false", FieldKind::Bool}};
            },
            write_score);
        registry.register_resource<Frozen>("Frozen", [](const Frozen& f) {
            // The kind is left out here, so the field takes the default kind of `InspectField`.
            return std::vector<InspectField>{{"level", std::to_string(f.level)}};
        });
        world.insert_resource(std::move(registry));
        world.insert_resource(Score{});
        world.insert_resource(Frozen{});
        a = world.spawn(Position{1, 2});
        b = world.spawn(Position{3, 4}, Label{"hero"});
        DevConsole console;
        ASSERT_TRUE(console.register_command(set_command(), inspector_set));
        world.insert_resource(std::move(console));
    }

    // Runs one line at once and returns its reply. The result is dereferenced unchecked, so pass
    // only lines that produce an outcome.
    CommandReply set(std::string_view line) { return run_console_line(world, line)->reply; }

    World world;
    Entity a, b;
};

TEST_F(Inspector, ReadersGiveFieldsOrNothing) {
    const auto& registry = world.resource<InspectRegistry>();
    // `find` is given one of the two lists, components or resources, and returns null when no name
    // matches. The registry stays in the world while these entries are used; only an entity and a
    // resource are removed below.
    const InspectEntry* position = InspectRegistry::find(registry.components, "Position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->type_path, "game::physics::Position");
    EXPECT_EQ(position->read(world, b), (FieldList{{{"x", "3", FieldKind::Float}, {"y", "4", FieldKind::Float}}}));
    const InspectEntry* label = InspectRegistry::find(registry.components, "Label");
    EXPECT_EQ(label->read(world, a), std::nullopt);  // a has no label
    EXPECT_TRUE(label->read_only());
    // A dead entity, a missing component and a missing resource all read as nothing, not as an
    // empty field list. A resource entry is read without an entity.
    world.despawn(b);
    EXPECT_EQ(position->read(world, b), std::nullopt);
    world.remove_resource<Frozen>();
    EXPECT_EQ(InspectRegistry::find(registry.resources, "Frozen")->read(world), std::nullopt);
    // Names are matched with their case.
    EXPECT_EQ(InspectRegistry::find(registry.resources, "frozen"), nullptr);
}

TEST_F(Inspector, SetReplies) {
    const std::string na = std::to_string(a.to_bits());
    // The fixture spawns two entities, so index 77 was never handed out.
    const Entity never = Entity::from_parts(77, 0);
    struct Case {
        std::string line;
        std::string reply;
        bool ok;
    };
    // A success reply repeats the value as it was typed: YES stays "YES" and is not turned into
    // "true". Words after the field are joined by single spaces, so `a   b` is reported as 'a b'.
    // Frozen is refused as read-only whatever the field is called. 18446744073709551616 is 2^64,
    // one more than an entity number can hold, and 1e39 is beyond the range of a 32-bit float, so
    // it is refused and not stored as infinity.
    const Case cases[] = {
        {"set " + na + " Position x 3.5", na + " Position.x = 3.5", true},
        {"set +" + na + " Position y -1", na + " Position.y = -1", true},
        {"set resource Score points 12", "Score.points = 12", true},
        {"set resource Score doubled YES", "Score.doubled = YES", true},
        {"set resource Score points a   b", "field 'points': cannot read 'a b' as i32", false},
        {"set resource Score points 2147483648", "field 'points': cannot read '2147483648' as i32", false},
        {"set resource Score bonus 1", "no editable field 'bonus'", false},
        {"set resource Frozen level 9", "resource 'Frozen' is read-only", false},
        {"set resource Frozen anything at all", "resource 'Frozen' is read-only", false},
        {"set resource Missing f 1", "no inspector registered for resource 'Missing'", false},
        {"set 12abc Position x 1", "'12abc' is neither 'resource' nor an entity number", false},
        {"set -1 Position x 1", "'-1' is neither 'resource' nor an entity number", false},
        {"set + Position x 1", "'+' is neither 'resource' nor an entity number", false},
        {"set Resource Score points 1", "'Resource' is neither 'resource' nor an entity number", false},
        {"set 18446744073709551616 Position x 1", "'18446744073709551616' is neither 'resource' nor an entity number",
         false},
        {"set 0 Position x 1", "no entity 0", false},
        // A dead or never-used number is reported before the type is looked up.
        {"set " + std::to_string(never.to_bits()) + " Nothing x 1", "no entity " + std::to_string(never.to_bits()),
         false},
        {"set " + na + " Nothing x 1", "no inspector registered for component 'Nothing'", false},
        {"set " + na + " Label text x", "component 'Label' is read-only", false},
        {"set " + na + " Position x nan", "field 'x': cannot read 'nan' as f32", false},
        {"set " + na + " Position x 1e39", "field 'x': cannot read '1e39' as f32", false},
    };
    // The cases share one world and run in order, so the checks after the loop see what all of
    // them left behind.
    for (const Case& c : cases) {
        const CommandReply reply = set(c.line);
        ASSERT_EQ(reply.lines.size(), 1u) << c.line;
        EXPECT_EQ(reply.lines[0].text, c.reply) << c.line;
        EXPECT_EQ(reply.ok, c.ok) << c.line;
    }
    // These values come from the accepted lines. The later refusals of nan, 1e39 and 2147483648
    // must not have touched them.
    EXPECT_EQ(world.get<Position>(a)->x, 3.5f);
    EXPECT_EQ(world.get<Position>(a)->y, -1.0f);
    EXPECT_EQ(world.resource<Score>().points, 12);
    EXPECT_TRUE(world.resource<Score>().doubled);
    EXPECT_TRUE(world.contains_resource<InspectRegistry>());  // put back after every outcome
}

TEST_F(Inspector, AWriteMarksTheComponentChanged) {
    const auto before = world.component_ticks<Position>(a);
    // The tick has to advance between spawning and writing, otherwise the write could carry the
    // same tick as the spawn and the comparison would prove nothing.
    world.increment_change_tick();
    ASSERT_TRUE(set("set " + std::to_string(a.to_bits()) + " Position x 9").ok);
    EXPECT_NE(world.component_ticks<Position>(a)->changed, before->changed);
}

// Takes the pieces away one at a time. The entity is still alive after its component goes, so the
// reply names the component and not the entity. The registry is removed last because the two
// earlier replies depend on its entries.
TEST_F(Inspector, WritersReportMissingValues) {
    const std::string na = std::to_string(a.to_bits());
    world.remove<Position>(a);
    EXPECT_EQ(set("set " + na + " Position x 1").lines[0].text, "entity has no Position");
    world.remove_resource<Score>();
    EXPECT_EQ(set("set resource Score points 1").lines[0].text, "no resource Score");
    world.remove_resource<InspectRegistry>();
    EXPECT_EQ(set("set resource Score points 1").lines[0].text, "no inspector registry in this world");
}

TEST_F(Inspector, TheHandlerChecksItsArgumentsWithoutTheConsole) {
    // Calls the handler directly with an empty argument list, so it has to answer with the usage
    // line itself before it reads any argument.
    const CommandReply reply = inspector_set(world, {});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.lines[0].text, "usage: set <entity number|resource> <type> <field> <value>");
}

// The name is the key, not the type: `Score` is held under two names at first. After B, A and C
// are registered, the second "B" drops the old entry and is appended, which gives A, C, B with the
// type path of `Frozen`. `sorted_names` orders the names on its own and so does not depend on this
// order.
TEST(InspectRegistry, ReRegisteringReplacesAndMovesToTheEnd) {
    InspectRegistry registry;
    const auto fields = [](const Score&) { return std::vector<InspectField>{}; };
    registry.register_resource<Score>("B", fields);
    registry.register_resource<Score>("A", fields);
    registry.register_resource<Frozen>("C", [](const Frozen&) { return std::vector<InspectField>{}; });
    registry.register_resource<Frozen>("B", [](const Frozen&) { return std::vector<InspectField>{}; });
    ASSERT_EQ(registry.resources.size(), 3u);
    EXPECT_EQ(registry.resources[0].name, "A");
    EXPECT_EQ(registry.resources[2].name, "B");
    EXPECT_EQ(registry.resources[2].type_path, "game::Frozen");
    EXPECT_EQ(InspectRegistry::sorted_names(registry.resources), (std::vector<std::string_view>{"A", "B", "C"}));
}

TEST(InspectParsing, BoolsAndNumbers) {
    // Blanks and tabs around a bool are ignored and so is its case, but an error quotes the raw
    // text with its blanks.
    EXPECT_EQ(parse_inspect_bool("f", "  YES \t"), true);
    EXPECT_EQ(parse_inspect_bool("f", "off"), false);
    EXPECT_EQ(parse_inspect_bool("f", " 2 ").error(), "field 'f': cannot read ' 2 ' as bool");

    EXPECT_EQ(parse_inspect_value<float>("x", " 3.5 "), 3.5f);
    // One leading plus is accepted, and a fraction may start with the point.
    EXPECT_EQ(parse_inspect_value<double>("x", "+.25"), 0.25);
    EXPECT_EQ(parse_inspect_value<std::uint8_t>("n", "+255"), 255);
    // The smallest 64-bit value has no positive counterpart, so a parser that read the digits
    // first and negated them afterwards would overflow here.
    EXPECT_EQ(parse_inspect_value<std::int64_t>("n", "-9223372036854775808"), INT64_MIN);
    struct Refusal {
        std::string_view text;
        std::string message;
    };
    // For an unsigned type any minus is refused, even in "-0". 256 is one above the largest u8,
    // only a single plus may lead, and text that is blank after trimming is no number.
    for (const Refusal& r :
         {Refusal{"256", "field 'n': cannot read '256' as u8"}, Refusal{"-0", "field 'n': cannot read '-0' as u8"},
          Refusal{"++1", "field 'n': cannot read '++1' as u8"}, Refusal{" ", "field 'n': cannot read ' ' as u8"},
          Refusal{"1.0", "field 'n': cannot read '1.0' as u8"}}) {
        EXPECT_EQ(parse_inspect_value<std::uint8_t>("n", r.text).error(), r.message);
    }
    EXPECT_EQ(parse_inspect_value<double>("x", "inf").error(), "field 'x': cannot read 'inf' as f64");
    // Exponents belong to floating-point values; an integer type refuses them even where the
    // result, 1000, would fit.
    EXPECT_EQ(parse_inspect_value<std::int16_t>("x", "1e3").error(), "field 'x': cannot read '1e3' as i16");
}

TEST(InspectNames, EntityNumbersAndShortTypeNames) {
    EXPECT_EQ(parse_entity_number("+42"), 42u);
    // This is 2^64 - 1, the largest number accepted; one more is in the refused list below.
    EXPECT_EQ(parse_entity_number("18446744073709551615"), UINT64_MAX);
    // Entity numbers are stricter than field values: " 1" is refused because no blanks are
    // trimmed.
    for (std::string_view refused : {"", "+", "-", "-1", "12a", "18446744073709551616", " 1", "++1"}) {
        EXPECT_EQ(parse_entity_number(refused), std::nullopt) << refused;
    }
    EXPECT_EQ(short_type_name("quillon_core::transform::Transform2d"), "Transform2d");
    EXPECT_EQ(short_type_name("Transform2d"), "Transform2d");
    // The cut comes after the last `::` in the whole text, including one inside template
    // arguments, so a generic type leaves the end of its argument and the closing bracket.
    EXPECT_EQ(short_type_name("quillon_core::state::State<game::Scene>"), "Scene>");
}

}  // namespace
