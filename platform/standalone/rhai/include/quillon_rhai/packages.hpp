#pragma once
// The library packages an engine can register. An engine starts with none: the language's
// operators on numbers, strings, characters and booleans work without them, everything
// else (string, array and map functions, ranges, conversions) comes from these.

#include "quillon_rhai/module.hpp"

#include <memory>

namespace quillon_rhai {
class Engine;
}

namespace quillon_rhai::packages {

/// Core: to_string, to_debug, parse_int, parse_float, abs, sign, min, max, is_zero, is_odd,
/// is_even, range and range properties, function pointer properties, exit, string len.
std::shared_ptr<const Module> core();
/// Logic: the comparison operators as functions.
std::shared_ptr<const Module> logic();
/// Arrays: push, insert, pop, sort, map, filter, reduce, ... and `==`, `!=`, `+`, `in`.
std::shared_ptr<const Module> array();
/// Object maps: keys, values, get, set, remove, mixin, to_json, ... and `==`, `!=`, `+`, `in`.
std::shared_ptr<const Module> map();
/// Extended strings: sub_string, index_of, split, replace, trim, pad, to_upper, ...
std::shared_ptr<const Module> more_string();

/// Registers the five packages above, in that order, as global modules of `engine`.
void register_standard(Engine& engine);

}  // namespace quillon_rhai::packages
