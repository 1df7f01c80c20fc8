// The demo's marker and link components as definition files write them.
#include "quillon_demo/markers.hpp"

#include "defs_fixture.hpp"

#include <quillon_ecs/world.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using quillon_demo::testing::build_defs;
using ::testing::HasSubstr;

// White space and both kinds of comment may surround the value. The text follows the component's
// key in a whole definition, so parsing, building and spawning are all covered.
TEST(Markers, AcceptTheirBareNameOrTheUnitValue) {
    for (const char* text : {"()", "TweensCoin", "  TweensCoin  ", "\n// a coin\n()\n", "/* c */ TweensCoin"}) {
        auto built = build_defs({{"coin", std::string("\"TweensCoin\": ") + text}});
        ASSERT_TRUE(built.database) << text << ": " << built.errors;
        quillon_ecs::World world;
        auto entity = built.database->spawn_root(*built.database->find("core:coin"), world);
        ASSERT_TRUE(entity);
        // A marker has no value to compare, so finding the component on the spawned entity is the
        // whole check.
        EXPECT_NE(world.get<quillon_demo::tweens::TweensCoin>(*entity), nullptr);
    }
}

TEST(Markers, RefuseAnyOtherFormAtTheComponentsOwnPath) {
    using quillon_demo::testing::factory_error;
    using quillon_demo::tweens::TweensCoin;
    // The name and the unit value are each accepted alone, but not joined as in the first text.
    // The others are a different name, nothing at all, only a comment, two values in a row, and a
    // field.
    for (const char* text : {"TweensCoin()", "TweensScene", "", " // nothing\n", "() ()", "(x: 1)"}) {
        const auto error = factory_error<TweensCoin>("TweensCoin", text);
        ASSERT_TRUE(error) << text;
        EXPECT_THAT(*error, HasSubstr("[mod core] core/defs/x.ron:")) << text;
        EXPECT_THAT(*error, HasSubstr(" (components.TweensCoin): ")) << text;
    }
    // factory_error returns nothing when the text is accepted, so false means success here and
    // true a refusal.
    EXPECT_FALSE(factory_error<TweensCoin>("TweensCoin", "TweensCoin"));
    // Each marker accepts its own name only.
    EXPECT_FALSE(factory_error<quillon_demo::camera::CameraPlayer>("CameraPlayer", " CameraPlayer "));
    EXPECT_TRUE(factory_error<quillon_demo::camera::CameraScene>("CameraScene", "CameraPlayer"));
    // The same refusal must also come out of a full build, with the component's path in the
    // collected errors.
    EXPECT_TRUE(build_defs({{"p", "\"CameraScene\": CameraPlayer"}}).errors.find("(components.CameraScene)") !=
                std::string::npos);
}

TEST(Markers, CollisionMoverReadsAPairOfNumbers) {
    // The type's name in front of the brackets is optional.
    for (const char* text : {"(velocity: (3.0, -4.5))", "CollisionMover(velocity: (3.0, -4.5))"}) {
        auto built = build_defs({{"m", std::string("\"CollisionMover\": ") + text}});
        ASSERT_TRUE(built.database) << built.errors;
        auto mover = quillon_defs::database::resolve_def_component<quillon_demo::collision::CollisionMover>(
            *built.database, *built.database->find("core:m"), "CollisionMover");
        // The outer check is that resolving went well, the inner one that the definition carries
        // the component at all.
        ASSERT_TRUE(mover && mover->has_value());
        EXPECT_EQ((*mover)->velocity, (std::array<float, 2>{3.0f, -4.5f}));
    }
    struct Case {
        const char* text;
        const char* path;
    };
    // The first two paths are left without their closing bracket, so the error may point at the
    // pair or at something inside it. A missing field is reported at the field's own path, and an
    // unknown one under the name it was given.
    const Case refused[] = {
        {"(velocity: (1.0))", "(components.CollisionMover.velocity"},
        {"(velocity: (1.0, 2.0, 3.0))", "(components.CollisionMover.velocity"},
        {"()", "(components.CollisionMover.velocity)"},
        {"(velocity: (1.0, 1.0), speed: 2.0)", "(components.CollisionMover.speed)"},
    };
    for (const Case& c : refused) {
        auto built = build_defs({{"m", std::string("\"CollisionMover\": ") + c.text}});
        ASSERT_FALSE(built.database) << c.text;
        EXPECT_THAT(built.errors, HasSubstr(c.path)) << c.text;
    }
}

TEST(Markers, PrototypeLinkResolvesAgainstAnyDefinition) {
    // The rover has no components, which is enough for a link to point at it.
    auto built = build_defs({{"rover", ""}, {"link", "\"PrototypeLink\": (target: \"core:rover\")"}});
    ASSERT_TRUE(built.database) << built.errors;
    auto link = quillon_defs::database::resolve_def_component<quillon_demo::PrototypeLink>(
        *built.database, *built.database->find("core:link"), "PrototypeLink");
    ASSERT_TRUE(link && link->has_value());
    // The link holds the database's own entry for the rover, the same one that find returns.
    EXPECT_EQ((*link)->target.resolved, built.database->find("core:rover"));

    struct Case {
        const char* text;
        const char* error;
    };
    // The first target is well formed but names nothing in the database; the second has no mod in
    // front and is refused for its form.
    const Case refused[] = {
        {"(target: \"core:nowhere\")", "(components.PrototypeLink.target): unknown def 'core:nowhere'"},
        {"(target: \"rover\")", "(components.PrototypeLink.target): expected a def reference in 'mod:name' form"},
    };
    for (const Case& c : refused) {
        auto failed = build_defs({{"link", std::string("\"PrototypeLink\": ") + c.text}});
        ASSERT_FALSE(failed.database);
        EXPECT_THAT(failed.errors, HasSubstr(c.error));
    }
}

}  // namespace
