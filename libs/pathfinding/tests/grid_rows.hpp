#pragma once
// A grid graph written as rows of digits, each digit the cost of its cell.

#include "quillon_pathfinding/graph.hpp"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace quillon_pathfinding::testing {

/// The grid whose rows are `rows`, all of the same length.
inline graph::GridGraph grid(std::initializer_list<const char*> rows, graph::Connectivity connectivity) {
    std::vector<std::uint16_t> costs;
    std::uint32_t width = 0;
    for (const char* row : rows) {
        width = 0;
        for (const char* c = row; *c != '\0'; ++c, ++width) costs.push_back(static_cast<std::uint16_t>(*c - '0'));
    }
    return graph::GridGraph::create({width, static_cast<std::uint32_t>(rows.size())}, std::move(costs), connectivity);
}

}  // namespace quillon_pathfinding::testing
