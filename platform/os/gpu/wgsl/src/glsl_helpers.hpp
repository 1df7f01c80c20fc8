#pragma once
// The GLSL ES 3.00 helper functions that stand in for WGSL built-ins GLSL ES 3.00 lacks
// (float remainders, the 4x8 and 4xI8 packing family, the bit functions, ldexp,
// quantizeToF16). A translated shader collects the helpers it calls and writes their
// text before its own functions, each after the helpers it calls itself. The helpers
// keep WGSL's results at the edges: 32 leading zeros in 0, extractBits' clamped offset
// and count, packing rounded half up.

#include "ast.hpp"

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace quillon_wgsl::detail {

class GlslHelpers {
public:
    /// Whether `builtin` is translated into a call of a helper.
    static bool covers(std::string_view builtin);
    /// Notes a call of `builtin` whose result (the bit functions, quantizeToF16) or first
    /// argument has type `type`, and returns the helper's name ("q_countOneBits").
    std::string use(std::string_view builtin, TypeRef type);
    /// The text of every helper noted so far.
    std::string text() const;

private:
    std::set<std::string> fixed_;                            // helpers of one fixed text
    std::set<std::string> signed_bits_;                      // bit functions on int
    std::set<std::pair<std::string, std::string>> vectors_;  // (function, GLSL vector type)
};

}  // namespace quillon_wgsl::detail
