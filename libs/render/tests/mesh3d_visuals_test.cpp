/*
 * Checks how the two visual components are read from RON text, how their def references are
 * resolved, and which error is reported when either step goes wrong. The context function supplies
 * three defs with known component types, so that a reference can succeed, name a def of the wrong
 * type, or name no def. The field tests look at the defaults and resolved ids, while the fault
 * table pins the message together with its position and field path.
 */
#include "quillon_render/mesh3d_visuals.hpp"

#include "quillon_render/material3d.hpp"
#include "quillon_render/mesh3d_defs.hpp"
#include "quillon_render/registration.hpp"
#include "render_fixture.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

namespace quillon_render::mesh3d::ecs {
namespace {

using testing::build_component;
using testing::build_error;

// "demo:crate" carries a Mesh3dDef and a ModelDef, "demo:wood" a Material3d and a Mesh3dDef,
// "demo:plain" nothing of those.
quillon_defs::RefContext context() {
    // The registry is needed for its type names: with them an unmet reference can be reported as
    // 'ModelDef' or 'Material3d' instead of by a bare type id.
    quillon_defs::registry::ComponentRegistry registry;
    EXPECT_TRUE(register_render_def_kinds(registry));
    // Ids follow the order of this list: crate is 0, plain is 1, wood is 2. The def_types entries
    // below and the ids expected by the tests depend on it, so a new name belongs at the end.
    quillon_defs::RefContext context = testing::ref_context({"demo:crate", "demo:plain", "demo:wood"});
    context.type_names = registry.type_names();
    context.def_types[quillon_defs::DefId{0}] = {quillon_ecs::type_id<defs::Mesh3dDef>(),
                                                 quillon_ecs::type_id<defs::ModelDef>()};
    // The empty entry keeps demo:plain a known def without components, which leads to the
    // "requires component" errors; a name outside the list gives "unknown def" instead.
    context.def_types[quillon_defs::DefId{1}] = {};
    context.def_types[quillon_defs::DefId{2}] = {quillon_ecs::type_id<Material3d>(),
                                                 quillon_ecs::type_id<defs::Mesh3dDef>()};
    return context;
}

TEST(ModelVisualTest, ReadsTheRecordAndResolvesItsReferences) {
    const ModelVisual visual =
        build_component<ModelVisual>("ModelVisual", "(model: \"demo:crate\")", context()).value();
    EXPECT_EQ(visual.model.resolved, quillon_defs::DefId{0});
    EXPECT_EQ(visual.material, std::nullopt);
    // The tint defaults to opaque white and the three flags to true, so a record needs to name
    // just its model.
    EXPECT_EQ(visual.tint, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_TRUE(visual.visible && visual.cast_shadow && visual.receive_shadow);
    // The type name before the parenthesis is optional, fields may come in a different order than
    // the error text lists them, and tint values above 1 are kept as written.
    const ModelVisual full = build_component<ModelVisual>("ModelVisual",
                                                          "ModelVisual(model: \"demo:crate\", material: "
                                                          "Some(\"demo:wood\"), tint: (2, 2, 2, 1), cast_shadow: "
                                                          "false, visible: false)",
                                                          context())
                                 .value();
    EXPECT_EQ(full.material->resolved, quillon_defs::DefId{2});
    EXPECT_EQ(full.tint, (std::array<float, 4>{2, 2, 2, 1}));
    EXPECT_FALSE(full.cast_shadow);
    EXPECT_FALSE(full.visible);
    // An explicit None has the same result as leaving the field out.
    EXPECT_EQ(
        build_component<ModelVisual>("ModelVisual", "(model: \"demo:crate\", material: None)", context())->material,
        std::nullopt);
}

TEST(Mesh3dVisualTest, ReadsTheRecordAndResolvesItsReferences) {
    // demo:wood has both a Mesh3dDef and a Material3d, so one name can serve in both fields; which
    // component is required depends on the field, not on the def.
    const Mesh3dVisual visual =
        build_component<Mesh3dVisual>("Mesh3dVisual", "(mesh: \"demo:wood\", material: Some(\"demo:wood\"))", context())
            .value();
    EXPECT_EQ(visual.mesh.resolved, quillon_defs::DefId{2});
    EXPECT_EQ(visual.material->resolved, quillon_defs::DefId{2});
    // Inserting it adds nothing else.
    quillon_ecs::World world;
    const auto entity = world.spawn(visual);
    EXPECT_EQ(world.entity_components(entity).size(), 1u);
}

TEST(MeshAndModelVisualTest, ReportTheFirstFaultAtItsFieldPath) {
    struct Case {
        bool model;
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {true, "()",
         "[mod demo] defs/a.ron:2:6 (components.ModelVisual.model): Unexpected missing field named `model` "
         "in `ModelVisual`"},
        {false, "()",
         "[mod demo] defs/a.ron:2:6 (components.Mesh3dVisual.mesh): Unexpected missing field named `mesh` in "
         "`Mesh3dVisual`"},
        {false, "(model: \"demo:crate\")",
         "[mod demo] defs/a.ron:2:6 (components.Mesh3dVisual.model): Unexpected field named `model` in "
         "`Mesh3dVisual`, expected one of `mesh`, `material`, `tint`, `visible`, `cast_shadow`, or `receive_shadow` "
         "instead"},
        {true, "(model: \"demo:crate\", visible: true, visible: true)",
         "[mod demo] defs/a.ron:2:42 (components.ModelVisual): Unexpected duplicate field named `visible` in "
         "`ModelVisual`"},
        {true, "(model: \"demo:crate\", material: \"demo:wood\")",
         "[mod demo] defs/a.ron:2:37 (components.ModelVisual.material): Expected option"},
        {true, "(model: \"demo:crate\", tint: (1, 1, 1))",
         "[mod demo] defs/a.ron:2:41 (components.ModelVisual.tint): Expected an array of length 4 but found 3 "
         "elements instead"},
        {true, "(model: \"demo:crate\", tint: [1, 1, 1, 1])",
         "[mod demo] defs/a.ron:2:33 (components.ModelVisual.tint): Expected opening `(`"},
        {true, "(model: \"crate\")",
         "[mod demo] defs/a.ron:2:13 (components.ModelVisual.model): expected a def reference in 'mod:name' form"},
        {true, "(model: \"demo:plain\")",
         "[mod demo] defs/a.ron:2:5 (components.ModelVisual.model): def 'demo:plain' requires component 'ModelDef'"},
        {true, "(model: \"demo:gone\", material: Some(\"demo:plain\"))",
         "[mod demo] defs/a.ron:2:5 (components.ModelVisual.model): unknown def 'demo:gone'"},
        {true, "(model: \"demo:crate\", material: Some(\"demo:plain\"))",
         "[mod demo] defs/a.ron:2:5 (components.ModelVisual.material): def 'demo:plain' requires component "
         "'Material3d'"},
        {false, "(mesh: \"demo:plain\")",
         "[mod demo] defs/a.ron:2:5 (components.Mesh3dVisual.mesh): def 'demo:plain' requires component 'Mesh3dDef'"},
    };
    for (const Case& c : cases) {
        // The flag picks the C++ type and the component name together, since both have to agree
        // for the path in the message to be right.
        const std::string error = c.model ? build_error<ModelVisual>("ModelVisual", c.text, context())
                                          : build_error<Mesh3dVisual>("Mesh3dVisual", c.text, context());
        EXPECT_EQ(error, c.expected) << c.text;
    }
}

}  // namespace
}  // namespace quillon_render::mesh3d::ecs
