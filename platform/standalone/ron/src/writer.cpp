/*
 * Turns values into compact RON text, with no blanks between tokens. Free functions append one
 * scalar or name to a string; Writer adds the structure around them. Its value methods first call
 * before_value, which looks at the innermost frame to decide whether a comma, a colon or nothing
 * goes in front. Containers must be closed in reverse order of opening. A bad name or too deep
 * nesting is remembered while writing goes on, and finish() returns either that first error or the
 * text; unbalanced calls panic instead.
 */
#include "quillon_ron/writer.hpp"

#include "quillon_base/utf8.hpp"
#include "quillon_ron/lexer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <quillon_base/panic.hpp>

namespace quillon_ron {
namespace {

// Characters written as \u{...}: controls, invisible formatting characters, private use,
// non-characters and the combining marks of the common blocks.
bool needs_unicode_escape(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    struct Range {
        char32_t first, last;
    };
    // The loop below stops at the first range that starts above c, so the entries must stay in
    // ascending order without overlap. U+00E9 is past 0x00AD but below 0x0300, so it needs no
    // escape.
    static constexpr Range ranges[] = {
        {0x00AD, 0x00AD},   {0x0300, 0x036F},    {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x0610, 0x061A},
        {0x061C, 0x061C},   {0x064B, 0x065F},    {0x0670, 0x0670},   {0x06D6, 0x06DC},   {0x06DF, 0x06E4},
        {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},    {0x180B, 0x180F},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
        {0x200B, 0x200F},   {0x2028, 0x202E},    {0x2060, 0x206F},   {0x20D0, 0x20FF},   {0x302A, 0x302F},
        {0x3099, 0x309A},   {0xE000, 0xF8FF},    {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},
        {0xFFF0, 0xFFFB},   {0xFFFE, 0xFFFF},    {0x1D165, 0x1D169}, {0x1D16D, 0x1D172}, {0x1D17B, 0x1D182},
        {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
    };
    for (const Range& r : ranges) {
        if (c < r.first) return false;
        if (c <= r.last) return true;
    }
    return false;
}

char32_t next_code_point(std::string_view s, std::size_t& i) { return quillon::next_utf8(s, &i); }

// Lays out shortest digits "d.ddde±x" (from to_chars scientific) in the fixed or
// exponent form.
void layout_float(std::string& out, const char* sci, std::size_t length) {
    std::string_view text(sci, length);
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // The text must contain an exponent, so write_float has to deal with NaN and infinity before
    // calling this.
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over: `e+03` gives 3
    // and `e-05` gives -5.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (negative) out += '-';
    const bool zero = digits == "0";
    // From 1e16 up and below 1e-4 the exponent form is used: 1.5e20 gives `1.5e20`, and 1e-5 gives
    // `1e-5` with no point after a lone digit.
    if (!zero && (exponent >= 16 || exponent < -4)) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += fmt::format("e{}", exponent);
        return;
    }
    if (zero) {
        out += "0.0";
        return;
    }
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return;
    }
    // 1500 has the digits `15` and exponent 3, so four integer digits are needed and two zeros
    // plus `.0` follow. 123.25 has exponent 2, so the point goes after the third digit.
    const auto int_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_digits) {
        out += digits;
        out.append(int_digits - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, int_digits);
        out += '.';
        out.append(digits, int_digits, std::string::npos);
    }
}

// F selects the to_chars overload, so the digits are the shortest for that type: 0.1f gives `0.1`,
// where widening it to double first would give `0.10000000149011612`.
template <typename F>
void write_float(std::string& out, F value) {
    if (std::isnan(value)) {
        out += std::signbit(value) ? "-NaN" : "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
    layout_float(out, buffer, static_cast<std::size_t>(result.ptr - buffer));
}

bool is_plain_identifier(std::string_view name) {
    if (name.empty()) return false;
    const auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!start(name[0])) return false;
    for (const char c : name) {
        if (!start(c) && !(c >= '0' && c <= '9')) return false;
    }
    // These words have the shape of an identifier but would read back as something else, so they
    // need the raw form.
    return !(name == "true" || name == "false" || name == "None" || name == "Some" || is_float_keyword(name));
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t c = next_code_point(s, i);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\'': out += "\\'"; continue;
            case '\\': out += "\\\\"; continue;
            case '\0': out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            default: break;
        }
        if (needs_unicode_escape(c))
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
            quillon::append_utf8(out, c);
    }
    out += '"';
}

std::string string_literal(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    write_string(out, s);
    return out;
}

void write_char(std::string& out, char32_t c) {
    out += '\'';
    if (c == '\'' || c == '\\') out += '\\';
    quillon::append_utf8(out, c);
    out += '\'';
}

void write_byte_string(std::string& out, std::string_view bytes) {
    out += "b\"";
    for (const char ch : bytes) {
        // Where char is signed, bytes from 0x80 up are negative, so the conversion must come
        // before the range test and the hex output: 0xFF gives `\xff`.
        const auto b = static_cast<unsigned char>(ch);
        switch (b) {
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (b >= 0x20 && b < 0x7F)
                    out += static_cast<char>(b);
                else
                    out += fmt::format("\\x{:02x}", b);
        }
    }
    out += '"';
}

void write_f64(std::string& out, double value) { write_float(out, value); }
void write_f32(std::string& out, float value) { write_float(out, value); }
void write_i64(std::string& out, std::int64_t value) { out += fmt::format("{}", value); }
void write_u64(std::string& out, std::uint64_t value) { out += fmt::format("{}", value); }
void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// Names that aren't plain, such as `true` or `a.b`, get the raw prefix. Whether the raw form can
// hold the name is not checked here; Writer::name does that.
void write_identifier(std::string& out, std::string_view name) {
    if (!is_plain_identifier(name)) out += "r#";
    out += name;
}

bool can_write_identifier(std::string_view name) {
    const auto raw = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '+' || c == '-';
    };
    return !name.empty() && std::all_of(name.begin(), name.end(), raw);
}

// ---- Writer --------------------------------------------------------------------------------

void Writer::before_value() {
    if (frames_.empty()) return;
    Frame& frame = frames_.back();
    if (frame.is_map) {
        if (frame.expect_value) {
            out_ += ':';
            frame.expect_value = false;
            return;
        }
        if (!frame.first) out_ += ',';
        frame.first = false;
        frame.expect_value = true;
        return;
    }
    if (frame.field_named) {
        frame.field_named = false;
        return;
    }
    if (!frame.first) out_ += ',';
    frame.first = false;
}

void Writer::fail(Error error) {
    if (failed_) return;  // the first error wins
    failed_ = true;
    error_ = std::move(error);
}

void Writer::name(std::string_view name) {
    // The name is written even after a failure; finish() then returns the error and not the text.
    if (!can_write_identifier(name)) {
        Error error = Error::of(ErrorCode::NotRepresentable);
        error.found = "the identifier " + string_literal(name);
        fail(std::move(error));
    }
    write_identifier(out_, name);
}

void Writer::open(char closer) {
    // With a limit of 2, the third nested open fails. The frame is pushed regardless, so the
    // matching close still finds it.
    if (frames_.size() >= limit_) fail(Error::of(ErrorCode::ExceededRecursionLimit));
    frames_.push_back(Frame{closer});
}

void Writer::close(char closer) {
    if (frames_.empty() || frames_.back().closer != closer) quillon::panic("RON writer: unbalanced `{}`", closer);
    frames_.pop_back();
    out_ += closer;
}

Writer& Writer::unit() {
    before_value();
    out_ += "()";
    return *this;
}
Writer& Writer::boolean(bool value) {
    before_value();
    write_bool(out_, value);
    return *this;
}
Writer& Writer::integer(std::int64_t value) {
    before_value();
    write_i64(out_, value);
    return *this;
}
Writer& Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    write_u64(out_, value);
    return *this;
}
Writer& Writer::f64(double value) {
    before_value();
    write_f64(out_, value);
    return *this;
}
Writer& Writer::f32(float value) {
    before_value();
    write_f32(out_, value);
    return *this;
}
Writer& Writer::string(std::string_view value) {
    before_value();
    write_string(out_, value);
    return *this;
}
Writer& Writer::character(char32_t value) {
    before_value();
    write_char(out_, value);
    return *this;
}
Writer& Writer::bytes(std::string_view value) {
    before_value();
    write_byte_string(out_, value);
    return *this;
}
Writer& Writer::identifier(std::string_view name) {
    before_value();
    this->name(name);
    return *this;
}
// The text is copied unparsed and counts as one value, so it must hold exactly one complete value
// for the commas and colons around it to fit.
Writer& Writer::raw(std::string_view ron_text) {
    before_value();
    out_ += ron_text;
    return *this;
}
Writer& Writer::none() {
    before_value();
    out_ += "None";
    return *this;
}

Writer& Writer::begin_some() {
    before_value();
    out_ += "Some(";
    open(')');
    return *this;
}
Writer& Writer::end_some() {
    close(')');
    return *this;
}
Writer& Writer::begin_list() {
    before_value();
    out_ += '[';
    open(']');
    return *this;
}
Writer& Writer::end_list() {
    close(']');
    return *this;
}
Writer& Writer::begin_map() {
    before_value();
    out_ += '{';
    open('}');
    // open() pushes the frame, so the flag can only be set after it.
    frames_.back().is_map = true;
    return *this;
}
Writer& Writer::end_map() {
    close('}');
    return *this;
}
Writer& Writer::begin_tuple(std::string_view name) {
    before_value();
    if (!name.empty()) this->name(name);
    out_ += '(';
    open(')');
    return *this;
}
Writer& Writer::end_tuple() {
    close(')');
    return *this;
}
Writer& Writer::begin_struct(std::string_view name) { return begin_tuple(name); }
// Writes the comma, name and colon itself, then sets field_named so the value adds no comma.
// begin_struct("P"), field("x"), integer(1), field("y"), integer(2), end_struct() gives
// `P(x:1,y:2)`.
Writer& Writer::field(std::string_view name) {
    if (frames_.empty()) quillon::panic("RON writer: field outside a struct");
    Frame& frame = frames_.back();
    if (!frame.first) out_ += ',';
    frame.first = false;
    this->name(name);
    out_ += ':';
    frame.field_named = true;
    return *this;
}
Writer& Writer::end_struct() {
    close(')');
    return *this;
}

quillon::Expected<std::string, Error> Writer::finish() {
    // Checked before the frames, so a failed writer returns its error even with containers still
    // open. On success the text is moved out, so call this once.
    if (failed_) return quillon::unexpected(error_);
    if (!frames_.empty()) quillon::panic("RON writer: {} container(s) left open", frames_.size());
    return std::move(out_);
}

}  // namespace quillon_ron
