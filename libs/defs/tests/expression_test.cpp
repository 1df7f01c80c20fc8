// Expressions: their text form, validation within the depth and node limits, reference
// resolution, the "FormulaDef" factory and the edges of the "formulas" graph.
#include "quillon_defs/expression.hpp"

#include "value_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_defs::testing;
using quillon_defs::DefId;
using quillon_defs::DefRef;
using quillon_defs::RefError;
using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::expression::collect_formula_refs;
using quillon_defs::expression::Expression;
using quillon_defs::expression::FormulaDef;
using quillon_defs::expression::validate_expression;
using quillon_defs::registry::GraphEdge;

// The definitions every test resolves against.
TestDefs make_defs() {
    // t:curve and t:formula carry one component each and t:plain none, so a test can name a
    // definition that exists but lacks the required type, as opposed to `t:missing`, which is not
    // defined at all.
    TestDefs defs;
    register_value_types(defs.registry);
    defs.add("t:curve", {{"CurveDef", "(points: [(x: 0, y: 0), (x: 1, y: 1)])"}})
        .add("t:formula", {{"FormulaDef", "(expression: Constant(1))"}})
        .add("t:plain", {})
        .finish();
    return defs;
}

quillon_defs::registry::FactoryResult build_formula(const TestDefs& defs, std::string text) {
    // Calls the factory directly, so the text need not belong to any definition: `defs` only
    // supplies the context against which its references are checked.
    return quillon_defs::registry::DefFactory<FormulaDef>::build(entry_of("FormulaDef", std::move(text)),
                                                                 defs.context());
}

TEST(ExpressionText, ReadsEveryVariant) {
    struct Case {
        const char* text;
        Expression expected;
    };
    // Read without a context, so references keep their text and get no id, and nothing judges the
    // meaning yet: a division by a constant 0, an infinite constant and an empty argument list all
    // read. The table also covers trailing commas, named fields in any order, and comments and
    // spaces between tokens.
    const Case cases[] = {
        {"(expression: Constant(1.5))", constant(1.5)},
        {"FormulaDef(expression: Constant(-2))", constant(-2)},
        {"(expression: Constant(inf))", constant(INF)},  // refused by validation, not by the reader
        {"(expression: Variable(\"level\"))", variable("level")},
        {"(expression: Add([Constant(1), Variable(\"x\"),]))", add({constant(1), variable("x")})},
        {"(expression: Multiply([Constant(2)]))", multiply({constant(2)})},
        {"(expression: Min([Constant(1), Max([Constant(2)])]))", min_of({constant(1), max_of({constant(2)})})},
        {"(expression: Subtract(right: Constant(2), left: Constant(1)))", subtract(constant(1), constant(2))},
        {"(expression: Divide(left: Constant(1), right: Constant(0),))", divide(constant(1), constant(0))},
        {"(expression: Clamp(value: Variable(\"v\"), min: Constant(0), max: Constant(9)))",
         clamp(variable("v"), constant(0), constant(9))},
        {"(expression: Curve(curve: \"t:curve\", input: Variable(\"x\")))", curve(ref("t:curve"), variable("x"))},
        {"(expression: Formula(\"t:formula\"))", formula(ref("t:formula"))},
        {"(expression: ScriptFn(script: \"bonus\", args: []))", script("bonus", {})},
        {"/* lead */ ( expression : Formula ( \"t:formula\" , ) ) // trail", formula(ref("t:formula"))},
    };
    for (const Case& c : cases) {
        const auto read = quillon_ron::read<FormulaDef>(c.text);
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
        EXPECT_TRUE(read->expression == c.expected) << c.text;
    }
}

TEST(ExpressionText, ReadErrorsAndTheirPlaces) {
    const TestDefs defs = make_defs();
    // The component text starts at column 5 of line 3.
    struct Case {
        const char* text;
        Diagnostic expected;
    };
    // Columns count from 5: `(expression: ` takes 13 characters, so the value starts at column 18
    // and the text after `Constant` at column 26. A missing field is noticed only at the closing
    // parenthesis, column 44 in the Subtract case, though its path already ends in `.right`. A
    // duplicate field, in contrast, is reported at the path of its node.
    const Case cases[] = {
        {"(expression: 1)", located("components.FormulaDef.expression", 3, 18, "Expected identifier")},
        {"(expression: Sum([]))",
         located("components.FormulaDef.expression", 3, 18,
                 "Unexpected variant named `Sum` in enum `Expression`, expected one of `Constant`, `Variable`, `Add`, "
                 "`Multiply`, `Subtract`, `Divide`, `Min`, `Max`, `Clamp`, `Curve`, `Formula`, or `ScriptFn` instead")},
        {"(expression: Constant)", located("components.FormulaDef.expression", 3, 26, "Expected opening `(`")},
        {"(expression: Add(1))", located("components.FormulaDef.expression", 3, 22, "Expected opening `[`")},
        {"(expression: Subtract(left: Constant(1)))", located("components.FormulaDef.expression.right", 3, 44,
                                                              "Unexpected missing field named `right` in `Subtract`")},
        {"(expression: Add([Constant(1), Variable(2)]))",
         located("components.FormulaDef.expression[1]", 3, 45, "Expected string")},
        {"(expression: Formula(\"nope\"))",
         located("components.FormulaDef.expression", 3, 26, "expected a def reference in 'mod:name' form")},
        {"(expression: Curve(curve: \"t:curve\", input: Constant(1), scale: Constant(2)))",
         located("components.FormulaDef.expression.scale", 3, 62,
                 "Unexpected field named `scale` in `Curve`, expected either `curve` or `input` instead")},
        {"(expression: Divide(left: Constant(1), right: Constant(2), left: Constant(3)))",
         located("components.FormulaDef.expression", 3, 64, "Unexpected duplicate field named `left` in `Divide`")},
        {"(expression: Constant(1), extra: 2)",
         located("components.FormulaDef.extra", 3, 31,
                 "Unexpected field named `extra` in `FormulaDef`, expected `expression` instead")},
        {"(expression: Constant(1)) x", located("components.FormulaDef", 3, 31, "Non-whitespace trailing characters")},
        {"Formula(expression: Constant(1))",
         located("components.FormulaDef", 3, 5, "Expected struct `FormulaDef` but found `Formula`")},
        {"(expression: Constant(1 2))", located("components.FormulaDef.expression", 3, 29, "Expected closing `)`")},
    };
    for (const Case& c : cases) {
        // Built through the factory and not just read, because the expected place is one in the
        // definition file, not one within the component text.
        const auto built = build_formula(defs, c.text);
        ASSERT_FALSE(built.has_value()) << c.text;
        EXPECT_EQ(built.error(), c.expected) << c.text;
    }
}

TEST(FormulaDefFactory, ValidationFailuresAtTheNodePath) {
    const TestDefs defs = make_defs();
    struct Case {
        const char* expression;
        const char* path;  // below components.FormulaDef
        const char* message;
    };
    // An operand of a list adds its index straight after the parent's path, a named child adds its
    // field name, and a script argument adds `.args[i]`. The empty name inside Clamp inside Divide
    // is thus at `expression.left.value`. A bad curve reference adds `.curve`, but a bad formula
    // reference stays at the path of its node.
    const Case cases[] = {
        {"Add([])", "expression", "expression operand list is empty"},
        {"Min([Constant(1), Max([])])", "expression[1]", "expression operand list is empty"},
        {"Constant(inf)", "expression", "constant must be finite"},
        {"Multiply([Constant(1), Constant(NaN)])", "expression[1]", "constant must be finite"},
        {"Variable(\"\")", "expression", "variable name is empty"},
        {"ScriptFn(script: \"\", args: [])", "expression", "script name is empty"},
        {"ScriptFn(script: \"f\", args: [Constant(1), Variable(\"\")])", "expression.args[1]",
         "variable name is empty"},
        {"Divide(left: Clamp(value: Variable(\"\"), min: Constant(0), max: Constant(1)), right: Constant(1))",
         "expression.left.value", "variable name is empty"},
        {"Subtract(left: Constant(1), right: Formula(\"t:missing\"))", "expression.right", "unknown def 't:missing'"},
        // The curve reference is resolved before its input is looked at.
        {"Curve(curve: \"t:missing\", input: Add([]))", "expression.curve", "unknown def 't:missing'"},
        {"Curve(curve: \"t:formula\", input: Constant(1))", "expression.curve",
         "def 't:formula' requires component 'CurveDef'"},
        {"Curve(curve: \"t:curve\", input: Add([]))", "expression.input", "expression operand list is empty"},
        {"Formula(\"t:curve\")", "expression", "def 't:curve' requires component 'FormulaDef'"},
        {"Formula(\"t:plain\")", "expression", "def 't:plain' requires component 'FormulaDef'"},
    };
    for (const Case& c : cases) {
        const std::string text = fmt::format("(expression: {})", c.expression);
        const auto built = build_formula(defs, text);
        ASSERT_FALSE(built.has_value()) << text;
        // The place is 3:5, the start of the component text, whichever node is at fault; the path
        // alone tells which one it is.
        EXPECT_EQ(built.error(), located(fmt::format("components.FormulaDef.{}", c.path), 3, 5, c.message)) << text;
    }
}

TEST(FormulaDefFactory, ValidNodesAndResolvedReferences) {
    TestDefs defs;
    register_value_types(defs.registry);
    // t:a uses t:b and t:b uses t:a, so neither build may depend on the other having been built
    // before. The variable named by a single blank is accepted, as only an empty name is refused.
    defs.add("t:curve", {{"CurveDef", "(points: [(x: 0, y: 0), (x: 1, y: 1)])"}})
        .add("t:a", {{"FormulaDef", "(expression: Formula(\"t:b\"))"}})
        .add("t:b", {{"FormulaDef",
                      "(expression: Add([Formula(\"t:a\"), Curve(curve: \"t:curve\", input: "
                      "ScriptFn(script: \"f\", args: [])), Variable(\" \")]))"}})
        .finish();
    // Formulas that use each other both build: cycles are the database's to find.
    auto a = defs.build("t:a", "FormulaDef");
    auto b = defs.build("t:b", "FormulaDef");
    ASSERT_TRUE(a.has_value()) << a.error().to_string();
    ASSERT_TRUE(b.has_value()) << b.error().to_string();
    // This moves the component out of `b`, so the check that `b` holds a value has to come first
    // and `b` is spent afterwards.
    const FormulaDef built = std::move(*b).into_any().take<FormulaDef>().value();
    // The expected references carry the ids given by `defs.id`, unlike those of the reading test,
    // since building resolves them.
    const Expression expected = add({formula(ref("t:a", defs.id("t:a"))),
                                     curve(ref("t:curve", defs.id("t:curve")), script("f", {})), variable(" ")});
    EXPECT_TRUE(built.expression == expected);
}

// A chain of Subtract nodes whose deepest node (a Variable named "leaf") has `depth`.
Expression subtract_chain(std::size_t depth) {
    Expression node = variable("leaf");
    // Each pass pushes the tree one level down on the left and adds a constant on the right, so a
    // chain of depth d holds 2d + 1 nodes: for d = 2 it is (leaf - 1) - 1 with five nodes. The
    // move matters for long chains, since copying the growing tree on every pass would take
    // quadratic time.
    for (std::size_t i = 0; i < depth; ++i) node = subtract(std::move(node), constant(1));
    return node;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(ValidateExpression, DepthLimitAtItsBoundary) {
    const TestDefs defs = make_defs();
    // Depth counts from 0 at the root, so a deepest node at 63 means 64 levels, the most that
    // validation accepts.
    for (const std::size_t depth : {63u, 64u}) {
        Expression tree = subtract_chain(depth);
        std::uint32_t nodes = 0;
        const auto valid = validate_expression(tree, defs.context(), "expression", 0, nodes);
        if (depth == 63) {
            EXPECT_TRUE(valid.has_value()) << valid.error().path;
            // 63 Subtract nodes, 63 constants and the leaf make 127, far below the node limit, so
            // depth alone decides this test.
            EXPECT_EQ(nodes, 127u);
        } else {
            ASSERT_FALSE(valid.has_value());
            // The error names the node that went too deep, the leaf reached by 64 `.left` steps,
            // and not the root.
            EXPECT_EQ(valid.error(), RefError::with_message("expression" + repeated(".left", 64),
                                                            "expression exceeds depth or node limit"));
        }
    }
}

TEST(ValidateExpression, NodeLimitAtItsBoundary) {
    const TestDefs defs = make_defs();
    // 4096 is the largest count accepted. The flat tree goes no deeper than 1, so the depth limit
    // cannot interfere.
    for (const std::size_t count : {4096u, 4097u}) {
        // An Add of count - 1 constants: `count` nodes in all.
        Expression tree = add(std::vector<Expression>(count - 1, constant(1)));
        std::uint32_t nodes = 0;
        const auto valid = validate_expression(tree, defs.context(), "expression", 0, nodes);
        if (count == 4096) {
            EXPECT_TRUE(valid.has_value());
        } else {
            ASSERT_FALSE(valid.has_value());
            // The Add is node 1 and its 4096 constants are nodes 2 to 4097, so the one over the
            // limit is the last, at index 4095.
            EXPECT_EQ(valid.error(),
                      RefError::with_message("expression[4095]", "expression exceeds depth or node limit"));
        }
    }
}

TEST(ValidateExpression, TheCounterIsSharedFromTheCaller) {
    const TestDefs defs = make_defs();
    Expression tree = add({constant(1), constant(2)});
    // The walk adds to the count it is given: the Add makes 4095, the first constant 4096 and the
    // second 4097, which fails. A caller that passes one counter to several validations makes them
    // share a single allowance.
    std::uint32_t nodes = 4094;
    const auto valid = validate_expression(tree, defs.context(), "expression", 0, nodes);
    ASSERT_FALSE(valid.has_value());
    EXPECT_EQ(valid.error().path, "expression[1]");
}

TEST(FormulaDefFactory, DeepTextMeetsTheReaderLimitFirst) {
    const TestDefs defs = make_defs();
    // 63 nested Subtract nodes around a Constant: the constant would sit at depth 63.
    const std::string text =
        "(expression: " + repeated("Subtract(right: Constant(0), left: ", 63) + "Constant(1)" + repeated(")", 63) + ")";
    // Validation would accept depth 63, but the reader has a recursion limit of its own, which
    // this text exceeds first. The depth boundary is therefore out of reach for such nested text
    // and takes a tree built in code.
    const auto built = build_formula(defs, text);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().message, "Exceeded recursion limit");
}

TEST(Expression, DeepTreesAreDestroyedWithoutRecursion) {
    // Far deeper than any call stack could follow node by node.
    Expression tree = subtract_chain(200'000);
    // Seven nodes in each of 10,000 chains plus the Add make 70,001 nodes, a broad tree for the
    // copy and the comparison below.
    Expression wide = add(std::vector<Expression>(10'000, subtract_chain(3)));
    const TestDefs defs = make_defs();
    std::uint32_t nodes = 0;
    const auto valid = validate_expression(tree, defs.context(), "expression", 0, nodes);
    ASSERT_FALSE(valid.has_value());
    // One node is counted at each depth from 0 to 64, the last one before it is refused. The
    // constants on the right are not reached, because the failure on the left ends the walk.
    EXPECT_EQ(nodes, 65u);  // the walk stops at the depth limit
    tree = constant(0);     // the old tree is released here
    Expression copy = wide;
    EXPECT_TRUE(copy == wide);
}

TEST(FormulaGraph, EdgesInWalkOrder) {
    // Add([Formula a:x, Clamp(value: Formula a:y, min: Constant, max: Formula a:z)])
    const Expression tree = add({formula(ref("a:x")), clamp(formula(ref("a:y")), constant(0), formula(ref("a:z")))});
    // Operands come in list order and the children of Clamp as value, min, max. Comparing vectors
    // makes this order part of the test.
    EXPECT_EQ(collect_formula_refs(tree, "expression"),
              (std::vector<GraphEdge>{
                  {"a:x", "expression[0]"}, {"a:y", "expression[1].value"}, {"a:z", "expression[1].max"}}));

    // A curve reference is never an edge; its input is walked.
    const Expression curves =
        divide(curve(ref("a:c"), formula(ref("a:in"))), script("f", {constant(1), formula(ref("a:arg"))}));
    // Here the caller passes no path: `formula_graph_edges` starts at `expression` by itself, so
    // its paths have the same form as those of validation errors.
    EXPECT_EQ(quillon_defs::expression::formula_graph_edges(FormulaDef{curves}),
              (std::vector<GraphEdge>{{"a:in", "expression.left.input"}, {"a:arg", "expression.right.args[1]"}}));
    EXPECT_TRUE(collect_formula_refs(curve(ref("a:c"), constant(1)), "expression").empty());
}

TEST(FormulaGraph, TheRegisteredExtractorReadsTheBuiltValue) {
    TestDefs defs;
    register_value_types(defs.registry);
    defs.add("t:a", {{"FormulaDef", "(expression: Formula(\"t:b\"))"}})
        .add("t:b", {{"FormulaDef", "(expression: Constant(1))"}})
        .finish();
    auto built = defs.build("t:a", "FormulaDef");
    ASSERT_TRUE(built.has_value());
    // Graph functions in the registry take a boxed component, not a FormulaDef, so the built value
    // is boxed before the call.
    quillon_ecs::BoxedComponent value = std::move(*built).into_any();
    // The function is looked up by component name and graph name, so this also covers the
    // declaration made through `register_value_types`.
    EXPECT_EQ(defs.registry.graphs_of("FormulaDef").at("formulas")(value),
              (std::vector<GraphEdge>{{"t:b", "expression"}}));
}

}  // namespace
