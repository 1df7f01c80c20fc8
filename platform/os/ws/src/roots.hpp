#pragma once
// The compiled-in root certificates, one PEM text each (generated: cmake/compiled_roots.cmake).

#include <span>
#include <string_view>

namespace quillon_ws::detail {

std::span<const std::string_view> compiled_roots();

}  // namespace quillon_ws::detail
