#pragma once

// The log target of the text library's sources.

#include <string_view>

namespace quillon_text {

inline constexpr std::string_view TEXT_LOG = "quillon_text";

}  // namespace quillon_text
