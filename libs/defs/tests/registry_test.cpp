// Registering definition component types, declaring graphs, and building components.
#include "quillon_defs/registry.hpp"

#include "def_fixture.hpp"
#include "quillon_defs/expression.hpp"
#include "quillon_defs/values/curve.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

namespace test_types {

// Reads its text as one integer.
struct Alpha {
    // Messages name the requested type by this string, as in "component 'Beta' is not registered
    // as 'test_types::Alpha'".
    static constexpr std::string_view type_path = "test_types::Alpha";
    int value = 0;
};
struct Beta {
    static constexpr std::string_view type_path = "test_types::Beta";
};
// Its factory builds an Alpha instead.
struct Liar {
    static constexpr std::string_view type_path = "test_types::Liar";
};

}  // namespace test_types

using quillon_defs::registry::BuiltComponent;
using quillon_defs::registry::ComponentEntry;
using quillon_defs::registry::FactoryResult;

// The factories stand at file scope because a specialization must be declared in a namespace that
// encloses its template, which the unnamed namespace below does not. They also have to come before
// the first use that would instantiate them.
template <>
struct quillon_defs::registry::DefFactory<test_types::Alpha> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext&) {
        auto value = quillon_ron::read<int>(entry.text);
        if (!value) return quillon::unexpected(report_ron_error(entry, value.error()));
        return BuiltComponent(test_types::Alpha{*value});
    }
};
template <>
struct quillon_defs::registry::DefFactory<test_types::Beta> {
    // The text is ignored, so a Beta entry builds whatever it contains.
    static FactoryResult build(const ComponentEntry&, const RefContext&) { return BuiltComponent(test_types::Beta{}); }
};
template <>
struct quillon_defs::registry::DefFactory<test_types::Liar> {
    // FactoryResult does not name the component type, so this compiles. The mismatch can only be
    // noticed at run time, when the built value is taken out as a Liar.
    static FactoryResult build(const ComponentEntry&, const RefContext&) {
        return BuiltComponent(test_types::Alpha{1});
    }
};

namespace {

using namespace test_types;
using quillon_defs::DefId;
using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::SourceLocation;
using quillon_defs::expression::FormulaDef;
using quillon_defs::registry::ComponentRegistry;
using quillon_defs::registry::declare_graph;
using quillon_defs::registry::GraphEdge;
using quillon_defs::registry::register_def_type;
using quillon_defs::testing::TestDefs;
using quillon_defs::values::CurveDef;

std::vector<GraphEdge> no_edges(const FormulaDef&) { return {}; }

// Turns success into an empty string, so that a whole sequence of outcomes can be compared as
// plain text.
std::string error_of(const quillon::Expected<void, std::string>& result) { return result ? "" : result.error(); }

TEST(ComponentRegistry, RegistrationErrorsInOrder) {
    // One registry is shared by all the steps, and each step relies on what the earlier ones left
    // in it. The elements of a braced list are evaluated from left to right, so the calls run as
    // written. Moving a step changes the expected errors: the first declare_graph fails only
    // because FormulaDef is not registered yet, and the same call succeeds later.
    ComponentRegistry registry;
    // Each step's error, in the order the registrations happen ("" for success).
    const std::pair<std::string, std::string> steps[] = {
        {error_of(declare_graph<FormulaDef>(registry, "formulas", no_edges)),
         "register 'quillon_defs::expression::FormulaDef' before declaring its graph"},
        {error_of(register_def_type<CurveDef>(registry, "CurveDef")), ""},
        {error_of(register_def_type<Alpha>(registry, "CurveDef")),
         "component name 'CurveDef' is empty or already registered"},
        {error_of(register_def_type<CurveDef>(registry, "Curve2")),
         "component type 'quillon_defs::values::CurveDef' is already registered"},
        {error_of(register_def_type<Alpha>(registry, "")), "component name '' is empty or already registered"},
        {error_of(register_def_type<FormulaDef>(registry, "FormulaDef")), ""},
        {error_of(declare_graph<FormulaDef>(registry, "formulas", no_edges)), ""},
        {error_of(declare_graph<FormulaDef>(registry, "formulas", no_edges)),
         "graph 'formulas' is empty or already registered for this component"},
        {error_of(declare_graph<FormulaDef>(registry, "", no_edges)),
         "graph '' is empty or already registered for this component"},
    };
    for (const auto& [got, expected] : steps) EXPECT_EQ(got, expected);

    // Failed registrations left nothing behind.
    ASSERT_EQ(registry.size(), 2u);
    // Names and types must both be unique. Alpha was refused the taken name "CurveDef", and
    // CurveDef was refused a second name, "Curve2". The remaining two entries are CurveDef and
    // FormulaDef.
    EXPECT_NE(registry.find("CurveDef"), nullptr);
    EXPECT_EQ(registry.find("Curve2"), nullptr);
    // The refused attempt to register Alpha under this name must not have replaced the type stored
    // for it.
    EXPECT_EQ(registry.find("CurveDef")->type_id, quillon_ecs::type_id<CurveDef>());
    // Three declarations followed the registration of FormulaDef, but the repeated name and the
    // empty name were refused, which leaves one graph.
    EXPECT_EQ(registry.graphs_of("FormulaDef").size(), 1u);
    // A registered component without graphs gives an empty result. An unregistered name panics
    // instead, as the GraphsOfAnUnregisteredName test shows.
    EXPECT_TRUE(registry.graphs_of("CurveDef").empty());
}

TEST(RegistryError, DisplayAndDebugForms) {
    const quillon_defs::registry::RegistryError error("component name 'X' is empty or already registered");
    EXPECT_EQ(error.display(), "component name 'X' is empty or already registered");
    // The debug form wraps the message in the type name and double quotes and leaves the inner
    // single quotes unescaped.
    EXPECT_EQ(error.debug(), "RegistryError(\"component name 'X' is empty or already registered\")");
}

TEST(ComponentRegistry, GraphsOfAnUnregisteredNameIsABrokenInvariant) {
    ComponentRegistry registry;
    // Asking for the graphs of an unknown name counts as a programming error, so it throws a Panic
    // and returns no error value that a caller could handle. The cast to void marks the result as
    // deliberately unused.
    EXPECT_THROW((void)registry.graphs_of("Nope"), quillon::Panic);
}

TEST(ComponentRegistry, ExtractorOfTheWrongTypeStops) {
    ComponentRegistry registry;
    ASSERT_TRUE(register_def_type<Alpha>(registry, "Alpha").has_value());
    // The extractor is written against Alpha, but the registry hands it out as a callable on a
    // BoxedComponent. The type is therefore checked on each call and not by the compiler.
    ASSERT_TRUE(declare_graph<Alpha>(registry, "g", [](const Alpha& a) {
                    return std::vector<GraphEdge>{{"core:x", fmt::format("value{}", a.value)}};
                }).has_value());
    const auto& extract = registry.graphs_of("Alpha").at("g");
    quillon_ecs::BoxedComponent alpha(Alpha{7});
    EXPECT_EQ(extract(alpha), (std::vector<GraphEdge>{{"core:x", "value7"}}));
    quillon_ecs::BoxedComponent beta(Beta{});
    // The box holds a Beta while the graph was declared for Alpha. The call must stop with a panic
    // before the lambda reads a.value from an object of another type. FAIL is reached only if
    // nothing was thrown.
    try {
        extract(beta);
        FAIL() << "no panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_STREQ(panic.what(), "registered component type");
    }
}

TEST(LookupRegisteredComponent, BuildsThroughTheFactoryAndInserts) {
    TestDefs defs;
    ASSERT_TRUE(register_def_type<Alpha>(defs.registry, "Alpha").has_value());
    // Stray is part of the definition but is never registered. Adding it and finishing work all
    // the same, and the error appears only when that component is built.
    defs.add("core:a", {{"Alpha", "41"}, {"Stray", "()"}}).finish();

    auto built = defs.build("core:a", "Alpha");
    ASSERT_TRUE(built.has_value());
    quillon_ecs::World world;
    const quillon_ecs::Entity entity = world.spawn();
    // The insertion consumes the built component, which is why built is not const and must not be
    // used after this line.
    std::move(*built).insert(world, entity);
    ASSERT_NE(world.get<Alpha>(entity), nullptr);
    EXPECT_EQ(world.get<Alpha>(entity)->value, 41);

    const auto stray = defs.build("core:a", "Stray");
    ASSERT_FALSE(stray.has_value());
    // The whole diagnostic is compared, so the location must be that of the Stray entry as well as
    // the text being right.
    EXPECT_EQ(stray.error(), Diagnostic(defs.entry("core:a", "Stray").location, "unregistered component 'Stray'"));
}

TEST(ResolveDefComponent, OutcomesByCase) {
    TestDefs defs;
    ASSERT_TRUE(register_def_type<Alpha>(defs.registry, "Alpha").has_value());
    ASSERT_TRUE(register_def_type<Beta>(defs.registry, "Beta").has_value());
    ASSERT_TRUE(register_def_type<Liar>(defs.registry, "Liar").has_value());
    // core:a gets DefId 0 and core:b gets DefId 1, so index 2 used below is the first one out of
    // range.
    defs.add("core:a", {{"Alpha", "5"}, {"Beta", "()"}, {"Liar", "()"}, {"Loose", "1"}})
        .add("core:b", {{"Alpha", "not a number"}})
        .finish();
    // The requested type is fixed to Alpha, so the cases vary only the definition and the
    // component name.
    auto resolve = [&](std::uint64_t index, std::string_view name) {
        return quillon_defs::registry::resolve_def_component<Alpha>(defs.registry, defs.defs(), defs.context(),
                                                                    DefId{index}, name);
    };
    const SourceLocation a_loose = defs.entry("core:a", "Loose").location;

    const auto found = resolve(0, "Alpha");
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->value, 5);

    // The result has two layers: the outer one tells whether an error occurred, the inner one
    // whether the definition has the component. core:b has no Beta, so this is a success without a
    // value. Asking core:a for the same name is an error below, because there the entry exists and
    // its type is not Alpha.
    const auto absent = resolve(1, "Beta");
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());

    struct Case {
        std::uint64_t index;
        const char* name;
        Diagnostic expected;
    };
    // An id out of range has no definition to point at, so its diagnostic carries a synthetic
    // location. The other three point at the entry concerned: one with no registration, one
    // registered as another type, and one whose text the factory refuses.
    const Case failures[] = {
        {2, "Alpha", Diagnostic(SourceLocation::synthetic("<runtime>", "<component>"), "DefId index is out of range")},
        {0, "Loose", Diagnostic(a_loose, "unregistered component 'Loose'")},
        {0, "Beta",
         Diagnostic(defs.entry("core:a", "Beta").location,
                    "component 'Beta' is not registered as 'test_types::Alpha'")},
        {1, "Alpha",
         Diagnostic(SourceLocation{"core", "defs/things.ron", "components.Alpha", 3, 5}, "Expected integer")},
    };
    for (const Case& c : failures) {
        const auto result = resolve(c.index, c.name);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.expected);
    }

    // The factory of Liar builds an Alpha: read as a Liar, the type check refuses it.
    const auto liar = quillon_defs::registry::resolve_def_component<Liar>(defs.registry, defs.defs(), defs.context(),
                                                                          DefId{0}, "Liar");
    // The name and the requested type agree with the registration here, so the lookup passes and
    // only the check on the factory's product can fail.
    ASSERT_FALSE(liar.has_value());
    EXPECT_EQ(liar.error().message, "component factory returned a mismatched type");
}

}  // namespace
