/*
 * Turns builtin values into display text and compares them strictly by type. Floats are rebuilt
 * from their shortest round-trip digits and decimal exponent, and quoted strings are escaped one
 * code point at a time. The comparison recurses through arrays and maps by handing itself to
 * containers_equal as the element test. The functions share no state, so callers may use them in
 * any order.
 */
#include "value_ops.hpp"
#include "quillon_base/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quillon_rhai::detail {

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Negative zero also compares equal to 0, so it prints without a sign.
    if (value == 0) return "0.0";
    // Shortest digits that read back exactly, as "d.ddde±x".
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string exp_form(buffer, written.ptr);
    const std::size_t e = exp_form.find('e');
    std::string mantissa = exp_form.substr(0, e);
    const int exponent = std::atoi(exp_form.c_str() + e + 1);
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const double magnitude = std::fabs(value);
    std::string out = negative ? "-" : "";
    // Both bounds are exclusive, so 1e13 itself is still written out in full. Beyond them, 1.5e20
    // has digits "15" and exponent 20 and gives "1.5e20".
    if (magnitude > 1e13 || magnitude < 1e-13) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += fmt::format("e{}", exponent);
        return out;
    }
    const int point = exponent + 1;  // digits before the decimal point
    // For 0.0025 the digits are "25" and the exponent is -3, so point is -2 and two zeros go
    // between "0." and the digits.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // For 1200 the digits are "12" and point is 4: two zeros pad the integer part, and ".0"
        // keeps the text recognizable as a float.
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern matches without advancing, so the loop below would never end.
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t found = text.find(from, at);
        if (found == std::string_view::npos) break;
        out.append(text.substr(at, found - at));
        out.append(to);
        // The search resumes after the match, so inserted text is not scanned again: "aa" to "b"
        // turns "aaa" into "ba".
        at = found + from.size();
    }
    out.append(text.substr(at));
    return out;
}

void append_quoted(std::string& out, std::string_view text, char quote) {
    out.push_back(quote);
    std::size_t offset = 0;
    while (offset < text.size()) {
        const char32_t c = quillon::next_utf8(text, &offset);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            case '\0': out += "\\0"; break;
            default:
                // Only the enclosing quote character needs a backslash; the other kind passes
                // through unchanged.
                if (c == static_cast<char32_t>(quote)) {
                    out.push_back('\\');
                    out.push_back(quote);
                } else if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                } else {
                    quillon::append_utf8(out, c);
                }
        }
    }
    out.push_back(quote);
}

bool values_identical(const Value& a_in, const Value& b_in) {
    const Value& a = a_in.flatten_ref();
    const Value& b = b_in.flatten_ref();
    // No numeric conversion happens, so 1 and 1.0 differ. The accessors below rely on both sides
    // having this type.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Type::Unit: return true;
        case Type::Boolean: return a.as_bool() == b.as_bool();
        case Type::Integer: return a.as_int() == b.as_int();
        // NaN is not identical even to itself.
        case Type::Floating: return a.as_float() == b.as_float();
        case Type::Character: return a.as_char() == b.as_char();
        case Type::String: return a.as_string() == b.as_string();
        case Type::Array:
        case Type::Map:
            return containers_equal(a, b, [](const Value& x, const Value& y) { return values_identical(x, y); });
        case Type::Range:
        case Type::RangeInclusive:
        case Type::StepRange:
            // Bounds are compared, not contents: the empty ranges 0..0 and 5..5 differ.
            return a.range_start() == b.range_start() && a.range_end() == b.range_end() &&
                   a.range_step() == b.range_step();
        case Type::FnPtr:
            // Pointers carrying curried arguments never match, whatever those arguments are.
            return a.as_fn_ptr().name() == b.as_fn_ptr().name() && a.as_fn_ptr().curry().empty() &&
                   b.as_fn_ptr().curry().empty();
        case Type::Custom: return a.custom_pointer() == b.custom_pointer();
        case Type::Shared: return false;
    }
    return false;
}

}  // namespace quillon_rhai::detail
