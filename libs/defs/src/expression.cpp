/*
 * Holds the expression tree's ownership, reading, validation and search for formula references. A
 * tree is read from RON first and validated afterwards, when its limits, constants, names and
 * references are checked; the formula factory runs both steps and builds a component only if both
 * succeed. Validation recurses and is held back by the depth limit, whereas destruction and the
 * reference search work from explicit lists and so do not depend on the tree's depth. A new node
 * kind has to be added to the child walkers and to the variant names and their switch together.
 */
#include "quillon_defs/expression.hpp"

#include "quillon_defs/values/curve.hpp"

#include <quillon_ron/schema.hpp>

#include <fmt/format.h>

#include <cmath>
#include <iterator>

namespace quillon_defs::expression {
namespace {

using quillon_ron::ErrorCode;
using quillon_ron::Reader;

template <typename T>
constexpr bool is_operand_list =
    std::is_same_v<T, Add> || std::is_same_v<T, Multiply> || std::is_same_v<T, Min> || std::is_same_v<T, Max>;
template <typename T>
constexpr bool is_binary = std::is_same_v<T, Subtract> || std::is_same_v<T, Divide>;

// The step from a node's path to one child's: ".left", ".value", "[i]", ".args[i]" ...
struct ChildPath {
    std::string_view pattern;  // ".left", "[", ".args[" ...
    std::size_t index;         // the list index, when `indexed`
    bool indexed;
    std::string under(std::string_view parent) const {
        std::string out(parent);
        append_to(out);
        return out;
    }
    // Appends the step in place, closing the bracket that the pattern opened: pattern ".args["
    // with index 2 turns "expression" into "expression.args[2]".
    void append_to(std::string& path) const {
        path += pattern;
        if (indexed) fmt::format_to(std::back_inserter(path), "{}]", index);
    }
};

// Calls `visit(child, step)` for every child of `node` in walk order.
template <typename NodeT, typename Visit>
void for_each_child(NodeT& node, Visit&& visit) {
    using T = std::remove_const_t<NodeT>;
    // Kinds not named here are silently treated as childless, so validation and the formula search
    // would skip the children of a kind left out.
    if constexpr (is_operand_list<T>) {
        for (std::size_t i = 0; i < node.operands.size(); ++i) visit(node.operands[i], ChildPath{"[", i, true});
    } else if constexpr (is_binary<T>) {
        visit(*node.left, ChildPath{".left", 0, false});
        visit(*node.right, ChildPath{".right", 0, false});
    } else if constexpr (std::is_same_v<T, Clamp>) {
        visit(*node.value, ChildPath{".value", 0, false});
        visit(*node.min, ChildPath{".min", 0, false});
        visit(*node.max, ChildPath{".max", 0, false});
    } else if constexpr (std::is_same_v<T, Curve>) {
        visit(*node.input, ChildPath{".input", 0, false});
    } else if constexpr (std::is_same_v<T, ScriptFn>) {
        for (std::size_t i = 0; i < node.args.size(); ++i) visit(node.args[i], ChildPath{".args[", i, true});
    }
}

// Moves the children of `node` into `out`, leaving it without children.
void take_children(Node& node, std::vector<Expression>& out) {
    std::visit(
        [&](auto& n) {
            using T = std::remove_cvref_t<decltype(n)>;
            auto take_list = [&](std::vector<Expression>& list) {
                for (Expression& e : list) out.push_back(std::move(e));
                list.clear();
            };
            // A child can be null once it has been released or moved from, and `release`
            // dereferences its pointer, hence the test.
            auto take_child = [&](Child& child) {
                if (child) out.push_back(child.release());
            };
            if constexpr (is_operand_list<T>) {
                take_list(n.operands);
            } else if constexpr (is_binary<T>) {
                take_child(n.left);
                take_child(n.right);
            } else if constexpr (std::is_same_v<T, Clamp>) {
                take_child(n.value);
                take_child(n.min);
                take_child(n.max);
            } else if constexpr (std::is_same_v<T, Curve>) {
                take_child(n.input);
            } else if constexpr (std::is_same_v<T, ScriptFn>) {
                take_list(n.args);
            }
        },
        node);
}

// Has to agree with `take_children`: if a kind with children were listed here, the destructor
// would return early and destroy them recursively.
bool is_leaf(const Node& node) {
    return std::holds_alternative<Constant>(node) || std::holds_alternative<Variable>(node) ||
           std::holds_alternative<Formula>(node);
}

// ---- reading -------------------------------------------------------------------------------

constexpr std::string_view VARIANT_NAMES[] = {"Constant", "Variable", "Add",   "Multiply", "Subtract", "Divide",
                                              "Min",      "Max",      "Clamp", "Curve",    "Formula",  "ScriptFn"};
// `read_variant` yields an index into these names, and the switch in `ron_read` uses that index as
// its case number, so both must keep the same order. "Clamp" is index 8, for example.
constexpr quillon_ron::EnumShape EXPRESSION_SHAPE{"Expression", VARIANT_NAMES};

// The body of a record variant: `(name: value, ...)`, every field required.
template <std::size_t N, typename Field>
void read_record_body(Reader& reader, std::string_view variant, const quillon_ron::FieldSpec (&fields)[N],
                      Field&& field) {
    // The variant's name is passed separately because `read_variant` has already consumed it; only
    // the body is left to read.
    const quillon_ron::StructShape shape{variant, fields};
    if (!reader.begin_struct_body(shape)) return;
    int index;
    while ((index = reader.next_field()) >= 0) field(index);
}

void read_list(Reader& reader, std::vector<Expression>& out) { quillon_ron::read_value(reader, out); }

// Reads straight into `*node.left` and `*node.right`, which works because a default-constructed
// Child already owns an Expression. On failure `out` stays as it was and the reader keeps the
// error.
template <typename T>
void read_binary(Reader& reader, std::string_view name, Expression& out) {
    static constexpr quillon_ron::FieldSpec fields[] = {{"left"}, {"right"}};
    T node;
    read_record_body(reader, name, fields, [&](int i) { ron_read(reader, i == 0 ? *node.left : *node.right); });
    if (reader.ok()) out.node = std::move(node);
}

// Accepts an empty list; validation rejects it later, with the node's path in the message.
template <typename T>
void read_operands(Reader& reader, Expression& out) {
    T node;
    reader.read_newtype_body([&] { read_list(reader, node.operands); });
    if (reader.ok()) out.node = std::move(node);
}

// ---- validation ----------------------------------------------------------------------------

quillon::Unexpected<RefError> invalid(std::string_view path, std::string_view message) {
    return quillon::unexpected(RefError::with_message(std::string(path), std::string(message)));
}

}  // namespace

// ---- Child and Expression ------------------------------------------------------------------

Child::Child() : node_(std::make_unique<Expression>()) {}
Child::Child(Expression expression) : node_(std::make_unique<Expression>(std::move(expression))) {}
// Copies the whole subtree, one recursive step per level, and keeps an empty child empty.
Child::Child(const Child& other) : node_(other.node_ ? std::make_unique<Expression>(*other.node_) : nullptr) {}
Child& Child::operator=(const Child& other) {
    // The copy is complete before the old tree is dropped, so assigning from a child inside this
    // one's own subtree works.
    if (this != &other) *this = Child(other);
    return *this;
}
// Defined here, where Expression is a complete type, as destroying the owned pointer requires.
Child::~Child() = default;

// Hands the expression over and leaves this child empty. The child must not be empty already,
// because the pointer is dereferenced unchecked.
Expression Child::release() {
    Expression out = std::move(*node_);
    node_.reset();
    return out;
}

bool operator==(const Child& a, const Child& b) {
    // With at least one side empty, the pointers are equal only when both are; an empty child
    // never equals a present one.
    if (!a.node_ || !b.node_) return a.node_ == b.node_;
    return *a.node_ == *b.node_;
}

Expression::~Expression() {
    // Leaves have no children to move, so they skip the list altogether.
    if (is_leaf(node)) return;
    // Children are moved onto a list of our own before they die, so that no destructor
    // below this one has children left: destruction never recurses.
    std::vector<Expression> pending;
    take_children(node, pending);
    while (!pending.empty()) {
        // Moved out before the pop because `take_children` appends to `pending`, which may
        // reallocate and would leave a reference into it dangling. When `next` dies at the end of
        // the round, its own destructor finds no children left.
        Expression next = std::move(pending.back());
        pending.pop_back();
        take_children(next.node, pending);
    }
}

// ---- reading -------------------------------------------------------------------------------

void ron_read(Reader& reader, Expression& out) {
    // Each case assigns `out.node` only while the reader is ok, so a failed read never stores a
    // half-filled node.
    const int variant = reader.read_variant(EXPRESSION_SHAPE);
    switch (variant) {
        case 0:
            reader.read_newtype_body([&] {
                const double value = reader.read_f64();
                if (reader.ok()) out.node = Constant{value};
            });
            break;
        case 1:
            reader.read_newtype_body([&] {
                std::string name = reader.read_string();
                if (reader.ok()) out.node = Variable{std::move(name)};
            });
            break;
        case 2: read_operands<Add>(reader, out); break;
        case 3: read_operands<Multiply>(reader, out); break;
        case 4: read_binary<Subtract>(reader, "Subtract", out); break;
        case 5: read_binary<Divide>(reader, "Divide", out); break;
        case 6: read_operands<Min>(reader, out); break;
        case 7: read_operands<Max>(reader, out); break;
        case 8: {
            // The callback's index follows this order: 0 is value, 1 is min and the rest is max.
            static constexpr quillon_ron::FieldSpec fields[] = {{"value"}, {"min"}, {"max"}};
            Clamp node;
            read_record_body(reader, "Clamp", fields, [&](int i) {
                ron_read(reader, i == 0 ? *node.value : i == 1 ? *node.min : *node.max);
            });
            if (reader.ok()) out.node = std::move(node);
            break;
        }
        case 9: {
            static constexpr quillon_ron::FieldSpec fields[] = {{"curve"}, {"input"}};
            Curve node;
            read_record_body(reader, "Curve", fields, [&](int i) {
                if (i == 0)
                    quillon_defs::ron_read(reader, node.curve);
                else
                    ron_read(reader, *node.input);
            });
            if (reader.ok()) out.node = std::move(node);
            break;
        }
        case 10: {
            Formula node;
            reader.read_newtype_body([&] { quillon_defs::ron_read(reader, node.formula); });
            if (reader.ok()) out.node = std::move(node);
            break;
        }
        case 11: {
            static constexpr quillon_ron::FieldSpec fields[] = {{"script"}, {"args"}};
            ScriptFn node;
            read_record_body(reader, "ScriptFn", fields, [&](int i) {
                if (i == 0)
                    node.script = reader.read_string();
                else
                    read_list(reader, node.args);
            });
            if (reader.ok()) out.node = std::move(node);
            break;
        }
        default: break;  // the reader holds the error
    }
}

void ron_read(Reader& reader, FormulaDef& out) {
    // There is a single field, so the loop below need not look at the index it gets.
    static constexpr quillon_ron::FieldSpec fields[] = {{"expression"}};
    static constexpr quillon_ron::StructShape shape{"FormulaDef", fields};
    if (!reader.begin_struct(shape)) return;
    while (reader.next_field() >= 0) ron_read(reader, out.expression);
}

// ---- validation ----------------------------------------------------------------------------

quillon::Expected<void, RefError> validate_expression(Expression& node, const RefContext& context,
                                                      std::string_view path, std::uint32_t depth,
                                                      std::uint32_t& nodes) {
    // The caller starts `nodes` at 0 and the whole tree shares it. Checking the limits before
    // visiting the node also bounds this function's own recursion.
    ++nodes;
    if (depth >= MAX_EXPRESSION_DEPTH || nodes > MAX_EXPRESSION_NODES) {
        return invalid(path, "expression exceeds depth or node limit");
    }
    return std::visit(
        [&](auto& n) -> quillon::Expected<void, RefError> {
            using T = std::remove_cvref_t<decltype(n)>;
            if constexpr (std::is_same_v<T, Constant>) {
                if (!std::isfinite(n.value)) return invalid(path, "constant must be finite");
                return {};
            } else if constexpr (std::is_same_v<T, Variable>) {
                if (n.name.empty()) return invalid(path, "variable name is empty");
                return {};
            } else if constexpr (std::is_same_v<T, Formula>) {
                // The referenced formula's expression is not entered here, so its nodes do not
                // count. Evaluation does follow the reference and can therefore reach the limits
                // even when each formula passed on its own.
                return read_def_ref<FormulaDef>(n.formula, context, path);
            } else {
                if constexpr (is_operand_list<T>) {
                    if (n.operands.empty()) return invalid(path, "expression operand list is empty");
                } else if constexpr (std::is_same_v<T, Curve>) {
                    // The curve reference is checked before the input below it, so its error comes
                    // first, at a path such as "expression.curve".
                    if (auto curve = read_def_ref<values::CurveDef>(n.curve, context, fmt::format("{}.curve", path));
                        !curve) {
                        return curve;
                    }
                } else if constexpr (std::is_same_v<T, ScriptFn>) {
                    if (n.script.empty()) return invalid(path, "script name is empty");
                }
                quillon::Expected<void, RefError> result;
                for_each_child(n, [&](Expression& child, const ChildPath& step) {
                    // The walk over the children cannot be broken off, so after the first failure
                    // the remaining ones are passed over and that first error is kept.
                    if (!result) return;
                    result = validate_expression(child, context, step.under(path), depth + 1, nodes);
                });
                return result;
            }
        },
        node.node);
}

// ---- the "formulas" graph ------------------------------------------------------------------

std::vector<registry::GraphEdge> collect_formula_refs(const Expression& root, std::string_view root_path) {
    // Pre-order visits a node's subtree right after the node, so when a node comes off the
    // stack its parent's path is still a prefix of `path`: one string serves the whole walk.
    struct Pending {
        const Expression* node;
        // Length of `path` when the parent was visited. Cutting the string back to it removes
        // whatever earlier siblings and their subtrees appended.
        std::size_t parent_length;
        ChildPath step;
    };
    std::vector<registry::GraphEdge> edges;
    std::string path(root_path);
    std::vector<Pending> stack;
    // Scratch space reused for every node; it is cleared before each use and only serves to
    // reverse the order.
    std::vector<Pending> children;
    auto visit = [&](const Expression& node) {
        std::visit(
            [&](const auto& n) {
                using T = std::remove_cvref_t<decltype(n)>;
                if constexpr (std::is_same_v<T, Formula>) {
                    // `path` is copied as it stands now. A formula referenced at two places gives
                    // two edges, each with its own path.
                    edges.push_back({n.formula.id, path});
                } else {
                    children.clear();
                    for_each_child(n, [&](const Expression& child, const ChildPath& step) {
                        children.push_back({&child, path.size(), step});
                    });
                    // Reversed onto the stack, so that the first child is visited first.
                    stack.insert(stack.end(), children.rbegin(), children.rend());
                }
            },
            node.node);
    };
    visit(root);
    while (!stack.empty()) {
        // Taken as a copy, since visiting the node pushes onto the stack and may move its storage.
        const Pending current = stack.back();
        stack.pop_back();
        // Take Add of Formula a and Multiply of Formula b under "expression", length 10. The first
        // child gives "expression[0]"; cutting to 10 and appending gives "expression[1]", whose
        // child records length 13 and ends up as "expression[1][0]".
        path.resize(current.parent_length);
        current.step.append_to(path);
        visit(*current.node);
    }
    return edges;
}

// Starts from the same root path that the factory gives to validation, so edges and validation
// errors name a node alike.
std::vector<registry::GraphEdge> formula_graph_edges(const FormulaDef& formula) {
    return collect_formula_refs(formula.expression, "expression");
}

}  // namespace quillon_defs::expression

namespace quillon_defs::registry {

// Reading errors are passed on as they are, while validation errors know only a path inside the
// component and go through `report_ref_error` together with the entry.
FactoryResult DefFactory<expression::FormulaDef>::build(const ComponentEntry& entry, const RefContext& context) {
    auto formula = read_component_text<expression::FormulaDef>(entry);
    if (!formula) return quillon::unexpected(std::move(formula).error());
    // Every formula is validated with a count of its own, starting at 0.
    std::uint32_t nodes = 0;
    if (auto valid = expression::validate_expression(formula->expression, context, "expression", 0, nodes); !valid) {
        return quillon::unexpected(report_ref_error(entry, valid.error()));
    }
    return BuiltComponent(std::move(formula).value());
}

}  // namespace quillon_defs::registry
