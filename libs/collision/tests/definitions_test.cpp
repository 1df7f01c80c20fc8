// The definition forms of Collider, CollisionLayers and Sensor: what is read, what is
// refused and with which message and path.
#include "quillon_collision/definitions.hpp"

#include <quillon_ecs/world.hpp>
#include <quillon_ron/schema.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quillon_collision;
using quillon_defs::database::ComponentEntry;
using quillon_defs::diagnostic::SourceLocation;
using shape::Capsule;
using shape::Circle;
using shape::Rect;

// Wraps a definition text as the entry that the readers and factories take. `name` only shapes the
// path, so the default gives "components.Collider", the prefix of each path the refusal cases
// expect.
ComponentEntry entry(std::string text, std::string name = "Collider") {
    ComponentEntry e;
    e.text = std::move(text);
    e.location = SourceLocation{"demo", "defs/crate.ron", "components." + name, 3, 5};
    return e;
}

// Each text must give a collider equal to one built directly in C++. Fields a case leaves out of
// its initializer keep the defaults of `Collider`, which is how the defaults for offset and
// rotation are tested.
TEST(ColliderDefinition, ReadsEveryShapeWithDefaultsForOffsetAndRotation) {
    struct Case {
        const char* text;
        Collider collider;
    };
    // Counter-clockwise, and exactly the clockwise list of the Polygon case read backwards: (0,0),
    // (0,1), (1,1), (1,0) becomes (1,0), (1,1), (0,1), (0,0).
    const auto square = shape::ConvexPolygon::create(std::vector<Vec2>{{1, 0}, {1, 1}, {0, 1}, {0, 0}}).value();
    // The struct name may be left out or written as `ColliderView`. `Capsule{0, 1}` takes the half
    // height first, while the text gives the radius first, because RON fields are matched by name.
    const Case cases[] = {
        {"(shape: Circle(radius: 2))", {.shape = Circle{2}}},
        {"ColliderView(shape: Rect(half_extents: (1, 2.5)), offset: (3, -4), rotation: 0.5)",
         {.shape = Rect{{1, 2.5f}}, .offset = {3, -4}, .rotation = 0.5f}},
        {"(rotation: 1e-1, shape: Capsule(radius: 1, half_height: 0), /* any order */)",
         {.shape = Capsule{0, 1}, .rotation = 0.1f}},
        {"(shape: Polygon([(0, 0), (0, 1), (1, 1), (1, 0)]))  // clockwise: stored reversed", {.shape = square}},
    };
    for (const Case& c : cases) {
        const auto read = read_collider(entry(c.text));
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
        EXPECT_EQ(*read, c.collider) << c.text;
    }
    // Checked apart from the table because NaN never equals itself, so a whole-collider comparison
    // would fail even on a correct read.
    const auto nan_offset = read_collider(entry("(shape: Circle(radius: 1), offset: (NaN, inf))"));
    ASSERT_TRUE(nan_offset.has_value()) << "the reader does not test the offset";
    EXPECT_TRUE(std::isnan(nan_offset->offset.x));
    EXPECT_TRUE(std::isinf(nan_offset->offset.y));
}

TEST(ColliderDefinition, RefusesFaultsWithTheReaderOrShapeMessageAtTheFieldReached) {
    struct Case {
        const char* text;
        const char* message;
        const char* path;
    };
    // The path shows when a fault is found. A polygon is checked while `shape` is being read, so
    // two vertices are reported at `shape` before the bad `rotation: "x"` is reached. A circle's
    // radius is checked only once the whole record is read: with radius 0 and a second `rotation`,
    // the duplicate is what gets reported, and a radius fault alone carries the path of the
    // component.
    const Case cases[] = {
        {"Collider(shape: Circle(radius: 1))", "Expected struct `ColliderView` but found `Collider`",
         "components.Collider"},
        {"(offset: (1, 2))", "Unexpected missing field named `shape` in `ColliderView`", "components.Collider.shape"},
        {"(shape: Circle(radius: 1), offset: [1, 2])", "Expected opening `(`", "components.Collider.offset"},
        {"(shape: Circle(radius: 1), offset: (1, 2, 3))", "Expected closing `)`", "components.Collider.offset"},
        {"(shape: Circle(radius: 1), scale: 2)",
         "Unexpected field named `scale` in `ColliderView`, expected one of `shape`, `offset`, or `rotation` instead",
         "components.Collider.scale"},
        {"(shape: Square(side: 1))",
         "Unexpected variant named `Square` in enum `ShapeView`, expected one of `Circle`, `Rect`, `Capsule`, or "
         "`Polygon` instead",
         "components.Collider.shape"},
        {"(shape: Capsule(half_height: 1))", "Unexpected missing field named `radius` in `Capsule`",
         "components.Collider.shape.radius"},
        {"(shape: Circle(radius: 0))", "radius/half size must be positive", "components.Collider"},
        {"(shape: Rect(half_extents: (NaN, 1)))", "shape value is not finite", "components.Collider"},
        {"(shape: Polygon([(0, 0), (1, 0)]), rotation: \"x\")", "polygon needs 3..=16 vertices",
         "components.Collider.shape"},
        {"(shape: Polygon([(0, 0), (1, 1), (2, 2)]))", "polygon is not convex (or has zero area / repeated points)",
         "components.Collider.shape"},
        {"(shape: Circle(radius: 0), rotation: 1, rotation: 2)",
         "Unexpected duplicate field named `rotation` in `ColliderView`", "components.Collider"},
        {"(shape: Circle(radius: 1)) (shape: Circle(radius: 1))", "Non-whitespace trailing characters",
         "components.Collider"},
    };
    for (const Case& c : cases) {
        const auto read = read_collider(entry(c.text));
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error().message, c.message) << c.text;
        EXPECT_EQ(read.error().path, c.path) << c.text;
        EXPECT_EQ(read.error().mod, "demo");
        // The texts are single lines, so a fault in them lies on the line where the entry itself
        // starts.
        EXPECT_EQ(read.error().line, 3u) << c.text;
    }
}

// A case with `layers` set must be read to that value; one with `nullopt` must be refused with
// `message`.
TEST(CollisionLayersDefinition, ReadsIntegersInAnyFormAndRefusesOthers) {
    struct Case {
        const char* text;
        std::optional<CollisionLayers> layers;
        const char* message;
    };
    // A field left out keeps its default, layer 1 or a mask of all 32 bits. In the third case
    // 0b101 gives mask 5 and 0o10 gives layers 8. 4294967296 is 2^32, one more than 32 bits hold,
    // and it and -1 are refused instead of wrapping round.
    const Case cases[] = {
        {"()", CollisionLayers{1, 0xFFFFFFFF}, ""},
        {"CollisionLayers(layers: 0x80000000)", CollisionLayers{0x80000000, 0xFFFFFFFF}, ""},
        {"(mask: 0b101, layers: 0o10)", CollisionLayers{8, 5}, ""},
        {"(layers: 4294967296)", std::nullopt, "Integer is out of bounds"},
        {"(mask: -1)", std::nullopt, "Integer is out of bounds"},
        {"Layers(layers: 1)", std::nullopt, "Expected struct `CollisionLayers` but found `Layers`"},
        {"(layers: 1, layers: 2)", std::nullopt, "Unexpected duplicate field named `layers` in `CollisionLayers`"},
        {"(bits: 1)", std::nullopt,
         "Unexpected field named `bits` in `CollisionLayers`, expected either `layers` or `mask` instead"},
        {"() ()", std::nullopt, "Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) {
        const auto read = read_collision_layers(entry(c.text, "CollisionLayers"));
        if (c.layers) {
            ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
            EXPECT_EQ(*read, *c.layers) << c.text;
        } else {
            ASSERT_FALSE(read.has_value()) << c.text;
            EXPECT_EQ(read.error().message, c.message) << c.text;
        }
    }
    // Inside another record (a tile map layer's `collision_layers`), through read_value.
    const auto list = quillon_ron::read<std::vector<CollisionLayers>>("[(layers: 2), CollisionLayers(mask: 3)]");
    ASSERT_TRUE(list.has_value());
    // Defaults are filled in per element: the first keeps the full mask, the second keeps layer 1.
    EXPECT_EQ(*list, (std::vector<CollisionLayers>{{2, 0xFFFFFFFF}, {1, 3}}));
}

// A sensor carries no data, so only the form of the text matters; blanks and a comment around the
// name are allowed.
TEST(SensorDefinition, AcceptsTheUnitOrTheBareNameOnly) {
    for (const char* text : {"()", "Sensor", "  Sensor // a sensor\n"}) {
        EXPECT_TRUE(read_sensor(entry(text, "Sensor")).has_value()) << text;
    }
    for (const char* text : {"Sensor()", "Trigger", "1", "(x: 1)"}) {
        EXPECT_FALSE(read_sensor(entry(text, "Sensor")).has_value()) << text;
    }
    // The bare name is already a complete value, which leaves the `()` after it as trailing
    // characters.
    EXPECT_EQ(read_sensor(entry("Sensor()", "Sensor")).error().message, "Non-whitespace trailing characters");
}

// Building only reads the text into a result that may be an error; the world is changed by the
// later `insert`.
TEST(CollisionFactories, BuildComponentsThatInsertThemselves) {
    using quillon_defs::registry::DefFactory;
    const quillon_defs::RefContext context;
    quillon_ecs::World world;
    const auto entity = world.spawn();
    auto collider = DefFactory<Collider>::build(entry("(shape: Circle(radius: 3))"), context);
    auto layers = DefFactory<CollisionLayers>::build(entry("(layers: 4)", "CollisionLayers"), context);
    auto sensor = DefFactory<Sensor>::build(entry("Sensor", "Sensor"), context);
    // All three must hold a value before they are dereferenced below.
    ASSERT_TRUE(collider && layers && sensor);
    // `insert` is called on an rvalue, so treat each built component as used up afterwards.
    std::move(*collider).insert(world, entity);
    std::move(*layers).insert(world, entity);
    std::move(*sensor).insert(world, entity);
    EXPECT_EQ(*world.get<Collider>(entity), (Collider{.shape = Circle{3}}));
    EXPECT_EQ(world.get<CollisionLayers>(entity)->layers, 4u);
    EXPECT_TRUE(world.has<Sensor>(entity));
    // A shape fault already shows at `build`, so there is nothing to insert.
    EXPECT_FALSE(DefFactory<Collider>::build(entry("(shape: Circle(radius: -1))"), context).has_value());
}

}  // namespace
