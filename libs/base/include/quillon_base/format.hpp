#pragma once
// fmt, as every quillon header includes it.
//
// fmt 9 compiles its formatting engine for char into the fmt library, but its header does
// not say so, so every translation unit that formats into an output iterator (a custom
// formatter's `format_to(ctx.out(), …)`, `format_to(std::back_inserter(s), …)`) compiled
// the whole engine again: about three seconds of -O3 and 90 KiB of code per unit. The
// declaration below makes such units use the library's copy. fmt 10 declares it itself.
// Only GCC: the engine's signature names a dependent type, which clang mangles otherwise
// than GCC, the compiler Debian builds the fmt library with, so clang's units would ask for
// a symbol the library does not have.

#include <fmt/format.h>

#if FMT_VERSION >= 90000 && FMT_VERSION < 100000 && !defined(FMT_HEADER_ONLY) && defined(__GNUC__) && \
    !defined(__clang__)
namespace fmt {
inline namespace v9 {
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char>& buf, basic_string_view<char> fmt,
                                              basic_format_args<FMT_BUFFER_CONTEXT(char)> args, locale_ref loc);
}  // namespace detail
}  // namespace v9
}  // namespace fmt
#endif
