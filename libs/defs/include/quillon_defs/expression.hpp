#pragma once
// Expressions and formulas. A definition with a "FormulaDef" component holds one
// expression tree over numbers, named variables, arithmetic, minimum, maximum, clamping,
// curve lookups, references to other formulas and calls of scripted functions:
//
//     FormulaDef(expression: Clamp(value: Add([Variable("base"), Formula("core:bonus")]),
//                                  min: Constant(0), max: Constant(100)))
//
// Every expression is written as its variant name with parentheses; list variants hold a
// list, record variants named fields (all required). Validation bounds a walk by depth 64
// (the root is depth 0) and 4096 nodes, checks the nodes and resolves every reference;
// the formula's references to other formulas are the edges of the graph "formulas".

#include "quillon_defs/refs.hpp"
#include "quillon_defs/registry.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ron/reader.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quillon_defs::expression {

/// Deepest node a walk over a tree accepts is at depth `max_expression_depth - 1`.
inline constexpr std::uint32_t MAX_EXPRESSION_DEPTH = 64;
/// Most nodes one walk visits (the failing node is the 4097th).
inline constexpr std::uint32_t MAX_EXPRESSION_NODES = 4096;

struct Expression;

/// An owned child expression with value semantics (copies copy the subtree).
class Child {
public:
    Child();
    Child(Expression expression);
    Child(const Child& other);
    Child(Child&&) noexcept = default;
    Child& operator=(const Child& other);
    Child& operator=(Child&&) noexcept = default;
    ~Child();

    Expression& operator*() const { return *node_; }
    Expression* operator->() const { return node_.get(); }
    /// False only for a moved-from child.
    explicit operator bool() const { return node_ != nullptr; }
    /// Takes the expression out, leaving the child empty.
    Expression release();

    friend bool operator==(const Child& a, const Child& b);

private:
    std::unique_ptr<Expression> node_;
};

/// A number.
struct Constant {
    double value = 0.0;
    friend bool operator==(const Constant&, const Constant&) = default;
};
/// A named variable of the evaluation.
struct Variable {
    std::string name;
    friend bool operator==(const Variable&, const Variable&) = default;
};
/// Operand lists: the sum, product, minimum and maximum of their operands.
template <int Tag>
struct OperandList {
    std::vector<Expression> operands;
    friend bool operator==(const OperandList&, const OperandList&) = default;
};
using Add = OperandList<2>;
using Multiply = OperandList<3>;
using Min = OperandList<6>;
using Max = OperandList<7>;
/// `left` minus `right`, `left` divided by `right`.
template <int Tag>
struct Binary {
    Child left;
    Child right;
    friend bool operator==(const Binary&, const Binary&) = default;
};
using Subtract = Binary<4>;
using Divide = Binary<5>;
/// `value` held between `min` and `max`.
struct Clamp {
    Child value;
    Child min;
    Child max;
    friend bool operator==(const Clamp&, const Clamp&) = default;
};
/// The curve definition `curve` sampled at `input`.
struct Curve {
    DefRef curve;
    Child input;
    friend bool operator==(const Curve&, const Curve&) = default;
};
/// The value of another formula definition.
struct Formula {
    DefRef formula;
    friend bool operator==(const Formula&, const Formula&) = default;
};
/// A call of the scripted function `script` with `args`.
struct ScriptFn {
    std::string script;
    std::vector<Expression> args;
    friend bool operator==(const ScriptFn&, const ScriptFn&) = default;
};

/// One node of an expression tree; the alternatives in their declared (variant) order.
using Node =
    std::variant<Constant, Variable, Add, Multiply, Subtract, Divide, Min, Max, Clamp, Curve, Formula, ScriptFn>;

/// An expression tree, owned from the top. Destroying a tree never recurses, however deep.
struct Expression {
    Node node;

    /// The constant 0.
    Expression() = default;
    Expression(Constant n) : node(std::move(n)) {}
    Expression(Variable n) : node(std::move(n)) {}
    Expression(Add n) : node(std::move(n)) {}
    Expression(Multiply n) : node(std::move(n)) {}
    Expression(Subtract n) : node(std::move(n)) {}
    Expression(Divide n) : node(std::move(n)) {}
    Expression(Min n) : node(std::move(n)) {}
    Expression(Max n) : node(std::move(n)) {}
    Expression(Clamp n) : node(std::move(n)) {}
    Expression(Curve n) : node(std::move(n)) {}
    Expression(Formula n) : node(std::move(n)) {}
    Expression(ScriptFn n) : node(std::move(n)) {}
    Expression(const Expression&) = default;
    Expression(Expression&&) noexcept = default;
    Expression& operator=(const Expression&) = default;
    Expression& operator=(Expression&&) noexcept = default;
    ~Expression();

    friend bool operator==(const Expression&, const Expression&) = default;
};

/// The component: one expression, the root of the tree.
struct FormulaDef {
    static constexpr std::string_view type_path = "quillon_defs::expression::FormulaDef";
    Expression expression;
    friend bool operator==(const FormulaDef&, const FormulaDef&) = default;
};

/// Reads an expression in its text form (the variant name, then its body).
void ron_read(quillon_ron::Reader& reader, Expression& out);
/// Reads `FormulaDef(expression: ...)`, the name optional.
void ron_read(quillon_ron::Reader& reader, FormulaDef& out);

/// Validates the tree at `node` (path `path`, depth `depth`) and resolves its references
/// in place, counting every visited node in `nodes`. The first failure ends the walk:
/// "expression exceeds depth or node limit", "constant must be finite", "variable name is
/// empty", "expression operand list is empty", "script name is empty", or a reference
/// failure (unknown def, or a target without `CurveDef` / `FormulaDef`), at the node's path.
quillon::Expected<void, RefError> validate_expression(Expression& node, const RefContext& context,
                                                      std::string_view path, std::uint32_t depth, std::uint32_t& nodes);

/// The `Formula` references of a tree in pre-order, first child first: each edge holds the
/// written id and the node's path under `root` (child paths as in validation). Walks with a
/// stack of its own.
std::vector<registry::GraphEdge> collect_formula_refs(const Expression& root, std::string_view root_path);

/// The edges of the graph "formulas" of one formula (its references under "expression").
std::vector<registry::GraphEdge> formula_graph_edges(const FormulaDef& formula);

}  // namespace quillon_defs::expression

/// The factory of "FormulaDef": reads the text, validates the tree from "expression" at
/// depth 0 and resolves its references; the built formula has every reference resolved.
template <>
struct quillon_defs::registry::DefFactory<quillon_defs::expression::FormulaDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
