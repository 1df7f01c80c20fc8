/*
 * A placeable owns its expression through a heap pointer; moving one hands that pointer over and
 * leaves the moved-from placeable holding none.
 */
#include "quillon_fluent/ast.hpp"

namespace quillon_fluent::ast {

Placeable::Placeable() : expression_(std::make_unique<Expression>()) {}
Placeable::Placeable(Expression expression) : expression_(std::make_unique<Expression>(std::move(expression))) {}
Placeable::Placeable(Placeable&&) noexcept = default;
Placeable& Placeable::operator=(Placeable&&) noexcept = default;
Placeable::~Placeable() = default;

}  // namespace quillon_fluent::ast
