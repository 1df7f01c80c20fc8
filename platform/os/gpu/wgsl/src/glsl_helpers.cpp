// The GLSL ES 3.00 texts of the helpers that stand in for missing built-ins.

#include "glsl_helpers.hpp"

#include <fmt/format.h>

#include <array>

namespace quillon_wgsl::detail {

namespace {

// Builds the GLSL source of helper functions named "q_" plus the built-in's name and records which
// of them a shader needs. A caller asks covers() whether a name has a helper, then calls use() at
// each place of use, which returns the name to call and notes the pieces required. text() then
// joins those pieces in dependency order: table entries first, int forms of the bit functions
// next, vector forms last. GLSL ES wants a function declared before it is called, so that order
// matters, and text() reflects only the use() calls made before it.
struct Fixed {
    // Both the lookup key and the value kept in fixed_. Except for "bits", the text must define
    // "q_" plus this name, because that is what use() returns.
    std::string_view name;
    // Followed one level only: use() adds this helper but not what that helper needs in turn. An
    // entry whose dependency has its own dependency would lack a definition.
    std::string_view needs;  // a helper this one calls, or empty
    // Must end with a newline, since text() joins the entries without a separator.
    std::string_view text;
};

// In the order they are written: each after the one it needs.
constexpr std::array<Fixed, 16> kFixed = {{
    {"frem", "",
     "float q_frem(float a, float b) { return a - b * trunc(a / b); }\n"
     "vec2 q_frem(vec2 a, vec2 b) { return a - b * trunc(a / b); }\n"
     "vec3 q_frem(vec3 a, vec3 b) { return a - b * trunc(a / b); }\n"
     "vec4 q_frem(vec4 a, vec4 b) { return a - b * trunc(a / b); }\n"},
    {"unpack4x8unorm", "",
     "vec4 q_unpack4x8unorm(uint v) { return vec4(uvec4(v, v >> 8u, v >> 16u, v >> 24u) & uvec4(255u)) / 255.0; }\n"},
    {"pack4x8unorm", "",
     "uint q_pack4x8unorm(vec4 c) { uvec4 u = uvec4(floor(0.5 + 255.0 * clamp(c, 0.0, 1.0)));"
     " return u.x | (u.y << 8u) | (u.z << 16u) | (u.w << 24u); }\n"},
    {"unpack4x8snorm", "",
     "vec4 q_unpack4x8snorm(uint v) { vec4 b = vec4(uvec4(v, v >> 8u, v >> 16u, v >> 24u) & uvec4(255u));"
     " return max((b - 256.0 * step(128.0, b)) / 127.0, -1.0); }\n"},
    {"pack4x8snorm", "",
     "uint q_pack4x8snorm(vec4 c) { vec4 s = floor(0.5 + 127.0 * clamp(c, -1.0, 1.0));"
     " uvec4 u = uvec4(s + 256.0 * vec4(lessThan(s, vec4(0.0))));"
     " return u.x | (u.y << 8u) | (u.z << 16u) | (u.w << 24u); }\n"},
    {"pack4xI8", "",
     "uint q_pack4xI8(ivec4 e) { uvec4 u = uvec4(e) & uvec4(255u);"
     " return u.x | (u.y << 8u) | (u.z << 16u) | (u.w << 24u); }\n"},
    {"pack4xI8Clamp", "pack4xI8", "uint q_pack4xI8Clamp(ivec4 e) { return q_pack4xI8(clamp(e, -128, 127)); }\n"},
    {"pack4xU8", "",
     "uint q_pack4xU8(uvec4 e) { uvec4 u = e & uvec4(255u);"
     " return u.x | (u.y << 8u) | (u.z << 16u) | (u.w << 24u); }\n"},
    {"pack4xU8Clamp", "pack4xU8", "uint q_pack4xU8Clamp(uvec4 e) { return q_pack4xU8(min(e, uvec4(255u))); }\n"},
    {"unpack4xI8", "", "ivec4 q_unpack4xI8(uint v) { return ivec4(uvec4(v << 24u, v << 16u, v << 8u, v)) >> 24; }\n"},
    {"unpack4xU8", "", "uvec4 q_unpack4xU8(uint v) { return uvec4(v, v >> 8u, v >> 16u, v >> 24u) & uvec4(255u); }\n"},
    {"dot4I8Packed", "unpack4xI8",
     "int q_dot4I8Packed(uint a, uint b) { ivec4 x = q_unpack4xI8(a); ivec4 y = q_unpack4xI8(b);"
     " return x.x * y.x + x.y * y.y + x.z * y.z + x.w * y.w; }\n"},
    {"dot4U8Packed", "unpack4xU8",
     "uint q_dot4U8Packed(uint a, uint b) { uvec4 x = q_unpack4xU8(a); uvec4 y = q_unpack4xU8(b);"
     " return x.x * y.x + x.y * y.y + x.z * y.z + x.w * y.w; }\n"},
    {"bits", "",
     "uint q_countOneBits(uint v) { v = v - ((v >> 1u) & 0x55555555u);"
     " v = (v & 0x33333333u) + ((v >> 2u) & 0x33333333u);"
     " return (((v + (v >> 4u)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24u; }\n"
     "uint q_smear(uint v) { v |= v >> 1u; v |= v >> 2u; v |= v >> 4u; v |= v >> 8u; v |= v >> 16u; return v; }\n"
     "uint q_countLeadingZeros(uint v) { return 32u - q_countOneBits(q_smear(v)); }\n"
     "uint q_countTrailingZeros(uint v) { return q_countOneBits((v & (0u - v)) - 1u); }\n"
     "uint q_firstLeadingBit(uint v) { return q_countOneBits(q_smear(v)) - 1u; }\n"
     "uint q_firstTrailingBit(uint v) { return v == 0u ? 0xFFFFFFFFu : q_countTrailingZeros(v); }\n"
     "uint q_reverseBits(uint v) { v = ((v >> 1u) & 0x55555555u) | ((v & 0x55555555u) << 1u);"
     " v = ((v >> 2u) & 0x33333333u) | ((v & 0x33333333u) << 2u);"
     " v = ((v >> 4u) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4u);"
     " v = ((v >> 8u) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8u); return (v >> 16u) | (v << 16u); }\n"
     "uint q_extractBits(uint e, uint offset, uint count) { uint o = min(offset, 32u); uint c = min(count, 32u - o);"
     " if (c == 0u) return 0u; return (e >> o) & (0xFFFFFFFFu >> (32u - c)); }\n"
     "uint q_insertBits(uint e, uint newbits, uint offset, uint count) { uint o = min(offset, 32u);"
     " uint c = min(count, 32u - o); if (c == 0u) return e; uint mask = (0xFFFFFFFFu >> (32u - c)) << o;"
     " return (e & ~mask) | ((newbits << o) & mask); }\n"},
    {"ldexp", "",
     // On the exponent bits, not by multiplying: a driver folds and joins constant factors
     // (2^64 * 2^64 becomes an infinite 2^128). Results below the normal range flush to zero.
     "float q_ldexp(float x, int e) { uint b = floatBitsToUint(x); uint s = b & 0x80000000u;"
     " int n = int((b >> 23u) & 255u); if (n == 255) return x; if (n == 0) return uintBitsToFloat(s);"
     " n += clamp(e, -300, 300); return uintBitsToFloat(n <= 0 ? s : n >= 255 ? (s | 0x7F800000u)"
     " : ((b & 0x807FFFFFu) | (uint(n) << 23u))); }\n"
     "vec2 q_ldexp(vec2 x, ivec2 e) { return vec2(q_ldexp(x.x, e.x), q_ldexp(x.y, e.y)); }\n"
     "vec3 q_ldexp(vec3 x, ivec3 e) { return vec3(q_ldexp(x.x, e.x), q_ldexp(x.y, e.y), q_ldexp(x.z, e.z)); }\n"
     "vec4 q_ldexp(vec4 x, ivec4 e) {"
     " return vec4(q_ldexp(x.x, e.x), q_ldexp(x.y, e.y), q_ldexp(x.z, e.z), q_ldexp(x.w, e.w)); }\n"},
    {"quantizeToF16", "", "float q_quantizeToF16(float v) { return unpackHalf2x16(packHalf2x16(vec2(v))).x; }\n"},
}};

/// The bit functions: one helper on uint, one on int, and component-wise vector forms.
constexpr std::array<std::string_view, 8> kBitFunctions = {
    "countOneBits",     "countLeadingZeros", "countTrailingZeros", "firstLeadingBit",
    "firstTrailingBit", "reverseBits",       "extractBits",        "insertBits",
};

// These names share the single "bits" table entry, so they are matched here and not by a table
// name.
bool is_bit_function(std::string_view name) {
    for (std::string_view f : kBitFunctions)
        if (f == name) return true;
    return false;
}

// Each int form is an overload that calls the uint one, so it only works after the "bits" text.
// The argument is the WGSL name without the "q_" prefix.
std::string signed_form(std::string_view f) {
    // For -8, ~v is 7 and the uint helper returns 2, the highest 0 bit. For 0 and -1 it receives
    // 0, whose count of 0 minus 1 wraps to 0xFFFFFFFF, giving -1.
    if (f == "firstLeadingBit")  // of a negative value: its highest 0 bit
        return "int q_firstLeadingBit(int v) { return int(q_firstLeadingBit(uint(v < 0 ? ~v : v))); }\n";
    // With e = 0xF0, offset 4 and count 4, the left shift by 24 gives 0xF0000000 and the
    // arithmetic right shift by 28 gives -1. The early return for c == 0 avoids a shift by 32,
    // which GLSL leaves undefined.
    if (f == "extractBits")  // sign-extended from the highest extracted bit
        return "int q_extractBits(int e, uint offset, uint count) { uint o = min(offset, 32u);"
               " uint c = min(count, 32u - o); if (c == 0u) return 0;"
               " return int(uint(e) << (32u - o - c)) >> (32u - c); }\n";
    if (f == "insertBits")
        return "int q_insertBits(int e, int newbits, uint offset, uint count) {"
               " return int(q_insertBits(uint(e), uint(newbits), offset, count)); }\n";
    // For the remaining functions only the bit pattern counts, so converting to uint and back is
    // enough; firstTrailingBit(0) comes back as -1.
    return fmt::format("int q_{0}(int v) {{ return int(q_{0}(uint(v))); }}\n", f);
}

// Calls the scalar overload once per component. For "insertBits" and "uvec2" the body is
// uvec2(q_insertBits(e.x, n.x, o, c), q_insertBits(e.y, n.y, o, c)): offset and count stay scalar
// and are shared by the components.
std::string vector_form(const std::string& f, const std::string& type) {
    // The size is the last character of the type name, so "ivec3" gives 3. It must be 2 to 4, as
    // "xyzw" has no further letters.
    const int n = type.back() - '0';
    std::string parts;
    for (int i = 0; i < n; ++i) {
        const char c = "xyzw"[i];
        if (i > 0) parts += ", ";
        if (f == "extractBits")
            parts += fmt::format("q_{}(e.{}, o, c)", f, c);
        else if (f == "insertBits")
            parts += fmt::format("q_{0}(e.{1}, n.{1}, o, c)", f, c);
        else
            parts += fmt::format("q_{}(e.{})", f, c);
    }
    std::string params = fmt::format("{} e", type);
    if (f == "extractBits") params += ", uint o, uint c";
    if (f == "insertBits") params += fmt::format(", {} n, uint o, uint c", type);
    return fmt::format("{0} q_{1}({2}) {{ return {0}({3}); }}\n", type, f, params, parts);
}

// Needs a vector type, since it reads the element kind and size. Any element kind other than I32
// or U32 gets the plain "vec" name.
std::string glsl_vector(TypeRef t) {
    const TypeKind k = t->elem->kind;
    const char* prefix = k == TypeKind::I32 ? "i" : k == TypeKind::U32 ? "u" : "";
    return fmt::format("{}vec{}", prefix, t->n);
}

}  // namespace

bool GlslHelpers::covers(std::string_view builtin) {
    if (is_bit_function(builtin)) return true;
    // "bits" is the key of a group, not a built-in, so it must not be reported as covered.
    for (const Fixed& f : kFixed)
        if (f.name == builtin && f.name != "bits") return true;
    return false;
}

// Repeated calls are harmless to the table entries. A name that covers() rejects still gets a "q_"
// name back but records nothing, so check first. The type is read only for the bit functions and
// quantizeToF16.
std::string GlslHelpers::use(std::string_view builtin, TypeRef type) {
    const std::string name(builtin);
    if (is_bit_function(builtin)) {
        // The group goes in whole because its members call each other: firstTrailingBit(8) calls
        // countTrailingZeros, which counts the ones in (8 & -8) - 1 = 7 and gets 3.
        fixed_.insert("bits");
        // Also needed when the type is an int vector: its vector form passes int components, and
        // GLSL ES would not convert them to uint implicitly.
        if (scalar_of(type)->kind == TypeKind::I32) signed_bits_.insert(name);
    } else {
        for (const Fixed& f : kFixed) {
            if (f.name != builtin) continue;
            fixed_.insert(name);
            if (!f.needs.empty()) fixed_.insert(std::string(f.needs));
        }
    }
    // Other helpers either have their vector overloads in the table text, as frem and ldexp do, or
    // take one fixed signature.
    if ((is_bit_function(builtin) || builtin == "quantizeToF16") && type->kind == TypeKind::Vector)
        vectors_.emplace(name, glsl_vector(type));
    return "q_" + name;
}

std::string GlslHelpers::text() const {
    std::string out;
    // Walks the table and not the recorded names, so pack4xI8 comes out before pack4xI8Clamp
    // whatever the order of use.
    for (const Fixed& f : kFixed)
        if (fixed_.contains(std::string(f.name))) out += f.text;
    for (const std::string& f : signed_bits_) out += signed_form(f);
    // Last, because these call the scalar uint, int and float overloads written above.
    for (const auto& [f, type] : vectors_) out += vector_form(f, type);
    return out;
}

}  // namespace quillon_wgsl::detail
