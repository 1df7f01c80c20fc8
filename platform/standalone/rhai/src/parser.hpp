#pragma once
// Parses a script into a Program: tokens to nodes, names to frame slots, calls to the
// script's own functions linked, every nesting bounded by the expression-depth limits
// and by the native stack budget.

#include "nodes.hpp"

#include "quillon_rhai/engine.hpp"

#include "quillon_base/expected.hpp"

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace quillon_rhai::detail {

struct ParseSettings {
    Limits limits;
    const std::set<std::string, std::less<>>* disabled = nullptr;
    /// Compile function bodies to instructions; when off, everything runs as a tree (kept so
    /// that tests can compare the two).
    bool compile = true;
};

quillon::Expected<std::shared_ptr<Program>, ParseError> parse_program(std::string_view source, std::string source_name,
                                                                      const ParseSettings& settings);

}  // namespace quillon_rhai::detail
