#pragma once

// The log targets of the engine library's sources.

#include <string_view>

namespace quillon {

inline constexpr std::string_view RELOAD_LOG = "quillon::reload";
inline constexpr std::string_view WINDOW_LOG = "quillon::window";

}  // namespace quillon
