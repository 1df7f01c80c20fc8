// The physics definition components: forms, defaults, refusals, the joint's reference
// and the joint resolution after spawning.
#include "quillon_physics/defs.hpp"

#include <quillon_base/log.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quillon_physics;
using quillon_defs::DefId;
using quillon_defs::RefContext;
using quillon_defs::database::ComponentEntry;
using quillon_defs::diagnostic::SourceLocation;
using quillon_defs::registry::DefFactory;
using quillon_ecs::Entity;
using quillon_ecs::World;

// The path "components." plus the name is the prefix that diagnostics extend: the joint tests
// expect "components.Joint.kind" for a missing kind field. Changing it changes those expected
// paths.
ComponentEntry entry(std::string text, std::string_view name) {
    ComponentEntry e;
    e.text = std::move(text);
    e.location = SourceLocation{"demo", "defs/cart.ron", "components." + std::string(name), 7, 3};
    return e;
}

// Builds the table that def references are looked up in. A key left out of it is how a test
// provokes the unknown def diagnostic, and of two equal keys emplace keeps the first.
RefContext context_with(std::initializer_list<std::pair<std::string, std::uint64_t>> ids) {
    RefContext context;
    for (const auto& [key, index] : ids) context.ids.emplace(key, DefId{index});
    return context;
}

// Builds `text` under `name` as a T: the value, or the diagnostic's message.
template <typename T>
quillon::Expected<T, std::string> build(std::string text, std::string_view name, const RefContext& context = {}) {
    // Only the message survives a failure here. Tests that also check the diagnostic's path have
    // to call the factory themselves.
    auto built = DefFactory<T>::build(entry(std::move(text), name), context);
    if (!built) return quillon::unexpected(built.error().message);
    // The factory hands back a type-erased component, so the value has to be taken out as T. A
    // component of another type becomes an error with its own text instead of passing as a value.
    auto value = std::move(*built).into_any().template take<T>();
    if (!value) return quillon::unexpected(std::string("built another type"));
    return std::move(*value);
}

// "()" omits every field, so each comparison pins the defaults a definition gets when its author
// writes nothing.
TEST(PhysicsDefinitions, EmptyRecordsGiveTheDefaults) {
    EXPECT_EQ(build<RigidBody>("()", "RigidBody").value(), RigidBody{});
    EXPECT_EQ(build<PhysicsMaterial>("()", "PhysicsMaterial").value(), (PhysicsMaterial{0.5f, 0}));
    EXPECT_EQ(build<Mass>("()", "Mass").value(), (Mass{1, std::nullopt}));
    EXPECT_EQ(build<Velocity>("()", "Velocity").value(), Velocity{});
    EXPECT_EQ(build<AppliedForce>("()", "AppliedForce").value(), AppliedForce{});
    EXPECT_EQ(build<Damping>("()", "Damping").value(), Damping{});
    EXPECT_EQ(build<AppliedImpulse>("()", "AppliedImpulse").value(), AppliedImpulse{});
}

// The name before the parentheses is optional, but when written it must be the record's own, which
// can differ from the component's: Velocity and AppliedForce both read VelocityView, and
// AppliedImpulse reads ImpulseView.
TEST(PhysicsDefinitions, ReadsEveryRecordWithItsOwnNameOnly) {
    EXPECT_EQ(build<RigidBody>("RigidBody(kind: Kinematic)", "RigidBody").value().kind, BodyKind::Kinematic);
    EXPECT_EQ(build<RigidBody>("(kind: Static)", "RigidBody").value().kind, BodyKind::Static);
    EXPECT_EQ(build<Velocity>("VelocityView(linear: (1, 2.5), angular: -3)", "Velocity").value(),
              (Velocity{{1, 2.5f}, -3}));
    EXPECT_EQ(build<AppliedForce>("VelocityView(linear: (0, -9))", "AppliedForce").value(), (AppliedForce{{0, -9}, 0}));
    // An optional field needs an explicit Some(...) by default. The next case turns on
    // implicit_some, and the bare pair (2, 3) is then accepted for the same field.
    EXPECT_EQ(build<AppliedImpulse>("ImpulseView(linear: (1, 0), at: Some((0, 1)))", "AppliedImpulse").value(),
              (AppliedImpulse{{1, 0}, 0, Vec2{0, 1}}));
    EXPECT_EQ(build<AppliedImpulse>("#![enable(implicit_some)]\n(at: (2, 3))", "AppliedImpulse").value().at,
              (std::optional<Vec2>{Vec2{2, 3}}));
    EXPECT_EQ(build<Mass>("Mass(inertia: Some(0.5))", "Mass").value(), (Mass{1, 0.5f}));
    EXPECT_EQ(build<Mass>("(mass: 3, inertia: None)", "Mass").value(), (Mass{3, std::nullopt}));
    // The text names restitution first while the struct holds friction first, so this also shows
    // that fields are matched by name and not by position.
    EXPECT_EQ(build<PhysicsMaterial>("PhysicsMaterial(restitution: 2, friction: -1)", "PhysicsMaterial").value(),
              (PhysicsMaterial{-1, 2}))
        << "numbers are taken as written";
    EXPECT_EQ(build<Damping>("Damping(linear: 0.5, angular: 1)", "Damping").value(), (Damping{0.5f, 1}));
    EXPECT_EQ(build<GravityScale>("GravityScale(0.5)", "GravityScale").value().value, 0.5f);
    EXPECT_EQ(build<GravityScale>("(2)", "GravityScale").value().value, 2.0f);
    // With unwrap_newtypes the number may stand without parentheses. Without the extension a bare
    // number is refused, as the 1.5 row of the refusal table shows.
    EXPECT_EQ(build<GravityScale>("#![enable(unwrap_newtypes)]\n-1", "GravityScale").value().value, -1.0f);
}

TEST(PhysicsDefinitions, RefusalsCarryTheReaderMessage) {
    struct Case {
        std::string message;
        std::string expected;
    };
    // Each row pairs a refused text with its full message. Too few and too many elements fail
    // differently: (1) is reported as a wrong array length, while (1, 2, 3) fails at the closing
    // parenthesis expected after the second number.
    const Case cases[] = {
        {build<Velocity>("Velocity(angular: 1)", "Velocity").error(),
         "Expected struct `VelocityView` but found `Velocity`"},
        {build<AppliedForce>("AppliedForce()", "AppliedForce").error(),
         "Expected struct `VelocityView` but found `AppliedForce`"},
        {build<AppliedImpulse>("Impulse()", "AppliedImpulse").error(),
         "Expected struct `ImpulseView` but found `Impulse`"},
        {build<GravityScale>("()", "GravityScale").error(),
         "Expected tuple struct with 1 element but found zero elements instead"},
        {build<GravityScale>("1.5", "GravityScale").error(), "Expected opening `(` for struct `GravityScale`"},
        {build<AppliedImpulse>("(at: (2, 3))", "AppliedImpulse").error(), "Expected option"},
        {build<Velocity>("(linear: [1, 2])", "Velocity").error(), "Expected opening `(`"},
        {build<Velocity>("(linear: (1))", "Velocity").error(),
         "Expected an array of length 2 but found one element instead"},
        {build<Velocity>("(linear: (1, 2, 3))", "Velocity").error(), "Expected closing `)`"},
        {build<Damping>("(linear: (1, 2))", "Damping").error(), "Expected float"},
        {build<Damping>("(linaer: 1)", "Damping").error(),
         "Unexpected field named `linaer` in `Damping`, expected either `linear` or `angular` instead"},
        {build<RigidBody>("(kind: Floating)", "RigidBody").error(),
         "Unexpected variant named `Floating` in enum `BodyKind`, expected one of `Dynamic`, `Kinematic`, or `Static` "
         "instead"},
        {build<Mass>("(mass: 1, mass: 2)", "Mass").error(), "Unexpected duplicate field named `mass` in `Mass`"},
        {build<Mass>("(mass: 1) (mass: 2)", "Mass").error(), "Non-whitespace trailing characters"},
    };
    // EXPECT rather than ASSERT lets one run report every row that differs.
    for (const Case& c : cases) EXPECT_EQ(c.message, c.expected);
}

TEST(JointDefinition, ReadsKindsAndResolvesTheOtherDefinition) {
    const RefContext context = context_with({{"demo:wheel", 4}});
    const auto spring = build<defs::JointDef>(
        "JointDef(other: \"demo:wheel\", kind: Spring(stiffness: 40, damping: 2, rest: 1.5), "
        "anchor_a: (0, -1))",
        "Joint", context);
    // The lines below dereference the result, so a failed build has to end the test here, with the
    // reader's message printed.
    ASSERT_TRUE(spring.has_value()) << spring.error();
    EXPECT_EQ(spring->other.id, "demo:wheel");
    // The id comes from the context table, where demo:wheel maps to 4. The text itself holds only
    // the key.
    EXPECT_EQ(spring->other.resolved, std::optional<DefId>(DefId{4}));
    EXPECT_EQ(spring->kind, JointKind(Spring{40, 2, 1.5f}));
    EXPECT_EQ(spring->anchor_a, (Vec2{0, -1}));
    // anchor_b was not written, so it falls back to the body's origin.
    EXPECT_EQ(spring->anchor_b, (Vec2{0, 0}));
    EXPECT_EQ(build<defs::JointDef>("(other: \"demo:wheel\", kind: Revolute)", "Joint", context)->kind,
              JointKind(Revolute{}));

    // Keeps the whole diagnostic, path included. If a build succeeds against expectation, the
    // failure is recorded and an empty diagnostic returned, so the comparisons that follow fail
    // normally instead of reading an absent error.
    auto diagnostic = [&](std::string text) {
        auto built = DefFactory<defs::JointDef>::build(entry(std::move(text), "Joint"), context);
        EXPECT_FALSE(built.has_value());
        return built ? quillon_defs::diagnostic::Diagnostic{} : built.error();
    };
    const auto missing_kind = diagnostic("(other: \"demo:wheel\")");
    EXPECT_EQ(missing_kind.message, "Unexpected missing field named `kind` in `JointDef`");
    EXPECT_EQ(missing_kind.path, "components.Joint.kind");
    const auto missing_rest = diagnostic("(other: \"demo:wheel\", kind: Spring(stiffness: 1, damping: 1))");
    EXPECT_EQ(missing_rest.message, "Unexpected missing field named `rest` in `Spring`");
    // Only the last four characters are compared, which leaves open how the path names the levels
    // between the component and the field.
    EXPECT_EQ(missing_rest.path.substr(missing_rest.path.size() - 4), "rest");
    // The key is well formed but has no entry in the context, so it is the lookup that fails. The
    // wheel case below has no mod part and is refused for its form instead.
    const auto unknown = diagnostic("(other: \"demo:cart\", kind: Fixed)");
    EXPECT_EQ(unknown.message, "unknown def 'demo:cart'");
    EXPECT_EQ(unknown.path, "components.Joint.other");
    const auto bad_key = diagnostic("(other: \"wheel\", kind: Fixed)");
    EXPECT_EQ(bad_key.message, "expected a def reference in 'mod:name' form");
    EXPECT_EQ(bad_key.path, "components.Joint.other");
    // The component is registered as Joint, yet its record is named JointDef, so the component's
    // name is refused here.
    EXPECT_EQ(diagnostic("Joint(other: \"demo:wheel\", kind: Fixed)").message,
              "Expected struct `JointDef` but found `Joint`");
}

// Collects log records as "target: message" lines for comparison. It accepts every record itself,
// which leaves the global maximum level as the filter.
class Warnings : public quillon::log::Sink {
public:
    bool enabled(const quillon::log::Metadata&) const override { return true; }
    void log(const quillon::log::Record& record) override {
        lines.push_back(std::string(record.target) + ": " + std::string(record.message));
    }
    void flush() override {}
    std::vector<std::string> lines;
};

TEST(JointResolution, ReplacesJointDefsByJointsOrWarns) {
    auto warnings = std::make_shared<Warnings>();
    quillon::log::set_sink(warnings);
    // The level is global and has to let warnings through, or the stray joint's line would not
    // reach the sink.
    quillon::log::set_max_level(quillon::log::LevelFilter::Warn);
    World world;
    const Entity wheel = world.spawn();
    const Entity other_wheel = world.spawn();
    defs::JointDef def;
    def.other = *quillon_defs::DefRef::parse("demo:wheel");
    // Resolution after spawning matches on the id, so the test sets by hand what building a
    // definition would take from its context.
    def.other.resolved = DefId{4};
    def.kind = Spring{1, 2, 3};
    def.anchor_a = {1, 0};
    const Entity cart = world.spawn(def);
    // A copy that differs only in its target: id 9 has no entry in the spawned list, so this joint
    // cannot be resolved.
    defs::JointDef stray = def;
    stray.other = *quillon_defs::DefRef::parse("demo:cart");
    stray.other.resolved = DefId{9};
    const Entity lost = world.spawn(stray);
    // Id 4 is listed twice on purpose. The joint is expected to point at wheel, the first of the
    // two, and not at other_wheel.
    const std::vector<defs::SpawnedDef> spawned{{DefId{2}, other_wheel}, {DefId{4}, wheel}, {DefId{4}, other_wheel}};
    defs::resolve_joint_defs(world, spawned);
    // The sink and level are process-wide, so they are reset before the checks, where a failing
    // ASSERT could leave the test early. The local shared pointer keeps the collected lines
    // readable.
    quillon::log::set_sink(nullptr);
    quillon::log::set_max_level(quillon::log::LevelFilter::Off);

    EXPECT_FALSE(world.has<defs::JointDef>(cart));
    ASSERT_TRUE(world.has<Joint>(cart));
    // Kind and anchors carry over unchanged, and the rest angle stays empty until a physics step
    // captures it.
    EXPECT_EQ(*world.get<Joint>(cart), (Joint{wheel, Spring{1, 2, 3}, {1, 0}, {0, 0}, std::nullopt}));
    // An unresolved definition is removed as well, so the entity ends up with neither component.
    EXPECT_FALSE(world.has<defs::JointDef>(lost));
    EXPECT_FALSE(world.has<Joint>(lost));
    // Comparing the whole list proves that the resolved joint logged nothing.
    EXPECT_EQ(warnings->lines,
              (std::vector<std::string>{fmt::format(
                  "quillon_physics::defs: joint on {}: def 'demo:cart' was not in the spawned map", lost)}));
}

}  // namespace
