#include "quillon_toml/reader.hpp"

#include "quillon_base/utf8.hpp"

#include <locale.h>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace quillon_toml {

namespace {

using quillon::Expected;
using quillon::unexpected;

constexpr std::string_view DUPLICATE_KEY = "duplicate key";
constexpr std::string_view TOO_DEEP = "tables and arrays nested too deeply";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-';
}

/// Characters a number, boolean-free literal (inf, nan, 0x1F, 1e+5) may consist of.
bool is_number_char(char c) { return is_bare_key_char(c) || c == '+' || c == '.'; }

/// Control characters that no string or comment may hold (tab is allowed).
bool is_forbidden_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

/// Removes the underscores of a digit run of `base`, each of which must stand between
/// two digits; false when the run is empty, holds another character or breaks that rule.
bool strip_underscores(std::string_view run, int base, std::string& digits) {
    digits.clear();
    bool after_digit = false;
    for (const char c : run) {
        if (c == '_') {
            if (!after_digit) return false;
            after_digit = false;
            continue;
        }
        if (digit_value(c) >= base) return false;
        digits.push_back(c);
        after_digit = true;
    }
    return after_digit;
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

/// A double from a clean decimal text ("-12.5e3"), read in the "C" locale whatever the
/// program's locale is.
double read_double(const std::string& text) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text.c_str(), nullptr, c_locale);
}

struct KeyPart {
    std::string name;
    std::size_t offset = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Expected<Table, ParseError> run() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        root_.kind = TableKind::Root;
        current_ = &root_;
        current_level_ = 0;
        while (read_line()) {}
        // Bytes that are not UTF-8 are an error wherever they stand, comments included;
        // a syntax error before them comes first.
        if (const auto bad = quillon::find_utf8_error(text_); bad && (!error_ || bad->valid_up_to <= error_->offset)) {
            return unexpected(ParseError{bad->valid_up_to, bad->description()});
        }
        if (error_) return unexpected(std::move(*error_));
        return std::move(root_);
    }

private:
    // ---- the error and the cursor ----

    bool fail(std::size_t at, std::string_view message) {
        if (!error_) error_ = ParseError{at, std::string(message)};
        return false;
    }

    bool at_end() const { return pos_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    bool looking_at(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }
    bool at_newline() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }

    void skip_newline() { pos_ += peek() == '\r' ? 2 : 1; }

    void skip_ws() {
        while (peek() == ' ' || peek() == '\t') ++pos_;
    }

    /// At "#": passes over the comment up to (not including) its line end.
    bool skip_comment() {
        ++pos_;
        while (!at_end() && peek() != '\n') {
            if (peek() == '\r' && peek(1) == '\n') break;
            if (is_forbidden_control(peek())) return fail(pos_, "control character in a comment");
            ++pos_;
        }
        return true;
    }

    /// Blanks, comments and line ends, as arrays and inline tables allow between items.
    bool skip_blank() {
        while (true) {
            skip_ws();
            if (peek() == '#') {
                if (!skip_comment()) return false;
            } else if (at_newline()) {
                skip_newline();
            } else {
                return true;
            }
        }
    }

    /// After a key-value pair or a header: blanks, an optional comment, then a line end
    /// or the end of the text.
    bool expect_line_end() {
        skip_ws();
        if (peek() == '#' && !skip_comment()) return false;
        if (at_end()) return true;
        if (at_newline()) {
            skip_newline();
            return true;
        }
        return fail(pos_, "expected a line end");
    }

    // ---- lines ----

    /// Reads one line (an expression); false at the end of the text or on an error.
    bool read_line() {
        skip_ws();
        if (at_end()) return false;
        if (at_newline()) {
            skip_newline();
            return true;
        }
        if (peek() == '#') return expect_line_end();
        if (peek() == '[') return read_header() && expect_line_end();
        return read_key_value(*current_, current_level_) && expect_line_end();
    }

    /// A key-value pair stored into `into`, a table `level` tables and arrays below the
    /// root. Each part of a dotted key but the last is one more table level.
    bool read_key_value(Table& into, std::size_t level) {
        std::vector<KeyPart> key;
        if (!read_key(key)) return false;
        if (level + key.size() - 1 > MAX_NESTING) return fail(key[MAX_NESTING - level].offset, TOO_DEEP);
        if (peek() != '=') return fail(pos_, "expected '=' after a key");
        ++pos_;
        skip_ws();
        Value value;
        if (!read_value(value, level + key.size() - 1)) return false;
        return insert_dotted(into, key, std::move(value));
    }

    /// A key of one or more parts separated by ".", with the blanks after it.
    bool read_key(std::vector<KeyPart>& key) {
        while (true) {
            KeyPart part;
            part.offset = pos_;
            if (peek() == '"' || peek() == '\'') {
                if (looking_at("\"\"\"") || looking_at("'''")) {
                    return fail(pos_, "a key cannot be a multi-line string");
                }
                if (!read_single_line(peek(), part.name)) return false;
            } else if (is_bare_key_char(peek())) {
                while (is_bare_key_char(peek())) part.name.push_back(text_[pos_++]);
            } else {
                return fail(pos_, "expected a key");
            }
            key.push_back(std::move(part));
            skip_ws();
            if (peek() != '.') return true;
            ++pos_;
            skip_ws();
        }
    }

    bool read_header() {
        const bool array_of_tables = peek(1) == '[';
        pos_ += array_of_tables ? 2 : 1;
        skip_ws();
        std::vector<KeyPart> key;
        if (!read_key(key)) return false;
        if (array_of_tables ? !looking_at("]]") : peek() != ']') {
            return fail(pos_, array_of_tables ? "expected ']]' to close a table array header"
                                              : "expected ']' to close a table header");
        }
        pos_ += array_of_tables ? 2 : 1;

        // Levels below the root: one per table on the path, two for an array of tables
        // (the array and its element).
        Table* table = &root_;
        std::size_t level = 0;
        for (std::size_t i = 0; i + 1 < key.size(); ++i) {
            table = descend_for_header(*table, key[i], level);
            if (table == nullptr) return false;
            if (level > MAX_NESTING) return fail(key[i].offset, TOO_DEEP);
        }
        const KeyPart& last = key.back();
        level += array_of_tables ? 2 : 1;
        if (level > MAX_NESTING) return fail(last.offset, TOO_DEEP);
        current_level_ = level;
        const auto found = table->entries.find(last.name);
        if (!array_of_tables) {
            if (found == table->entries.end()) {
                current_ = &emplace_table(*table, last, TableKind::Header);
                return true;
            }
            Table* existing = std::get_if<Table>(&found->second.data);
            if (existing == nullptr || existing->kind != TableKind::Implicit) return fail(last.offset, DUPLICATE_KEY);
            existing->kind = TableKind::Header;
            current_ = existing;
            return true;
        }
        if (found == table->entries.end()) {
            Array& array = emplace_value<Array>(*table, last);
            array.of_tables = true;
            current_ = &push_array_element(array, last.offset);
            return true;
        }
        Array* existing = std::get_if<Array>(&found->second.data);
        if (existing == nullptr || !existing->of_tables) return fail(last.offset, DUPLICATE_KEY);
        current_ = &push_array_element(*existing, last.offset);
        return true;
    }

    /// Appends a new table to an array of tables. Its address stays valid until the
    /// next header, the only thing that appends to the array again.
    static Table& push_array_element(Array& array, std::size_t offset) {
        Value& item = array.items.emplace_back();
        item.offset = offset;
        item.key_offset = offset;
        Table& element = item.data.emplace<Table>();
        element.kind = TableKind::array_element;
        return element;
    }

    /// A new empty table or array under `part`, written where the key is. Values are
    /// built in place: moving variants of this size trips g++'s uninitialised-use check.
    template <typename T>
    static T& emplace_value(Table& parent, const KeyPart& part) {
        Value& stored = parent.entries.try_emplace(part.name).first->second;
        stored.offset = part.offset;
        stored.key_offset = part.offset;
        return stored.data.emplace<T>();
    }

    static Table& emplace_table(Table& parent, const KeyPart& part, TableKind kind) {
        Table& table = emplace_value<Table>(parent, part);
        table.kind = kind;
        return table;
    }

    /// One step of a header's path: an existing table (not an inline one), the last
    /// table of an array of tables, or a new implicit table; `level` grows by the levels
    /// the step goes down.
    Table* descend_for_header(Table& table, const KeyPart& part, std::size_t& level) {
        const auto found = table.entries.find(part.name);
        ++level;
        if (found == table.entries.end()) return &emplace_table(table, part, TableKind::Implicit);
        Value& value = found->second;
        if (Table* sub = std::get_if<Table>(&value.data)) {
            if (sub->kind != TableKind::InlineTable) return sub;
            fail(part.offset, DUPLICATE_KEY);
            return nullptr;
        }
        if (Array* array = std::get_if<Array>(&value.data); array != nullptr && array->of_tables) {
            ++level;
            return &std::get<Table>(array->items.back().data);
        }
        fail(part.offset, DUPLICATE_KEY);
        return nullptr;
    }

    /// Stores `value` under a dotted key: every part but the last names a table that the
    /// dotted keys themselves made (or a header's parent not yet defined).
    bool insert_dotted(Table& into, const std::vector<KeyPart>& key, Value value) {
        Table* table = &into;
        for (std::size_t i = 0; i + 1 < key.size(); ++i) {
            const KeyPart& part = key[i];
            const auto found = table->entries.find(part.name);
            if (found == table->entries.end()) {
                table = &emplace_table(*table, part, TableKind::Dotted);
                continue;
            }
            Table* sub = std::get_if<Table>(&found->second.data);
            if (sub == nullptr || (sub->kind != TableKind::Dotted && sub->kind != TableKind::Implicit)) {
                return fail(part.offset, DUPLICATE_KEY);
            }
            sub->kind = TableKind::Dotted;
            table = sub;
        }
        const KeyPart& last = key.back();
        if (table->entries.contains(last.name)) return fail(last.offset, DUPLICATE_KEY);
        value.key_offset = last.offset;
        table->entries.emplace(last.name, std::move(value));
        return true;
    }

    // ---- values ----

    /// A value held by a table or array `level` levels below the root; an array or
    /// inline table it starts is one level further down.
    bool read_value(Value& out, std::size_t level) {
        out.offset = pos_;
        out.key_offset = pos_;
        const char c = peek();
        if (c == '"' || c == '\'') {
            std::string text;
            const bool multi_line = looking_at(c == '"' ? "\"\"\"" : "'''");
            const bool ok = multi_line ? read_multi_line(c, text) : read_single_line(c, text);
            out.data = std::move(text);
            return ok;
        }
        if (looking_at("true") && !is_bare_key_char(peek(4))) {
            pos_ += 4;
            out.data = true;
            return true;
        }
        if (looking_at("false") && !is_bare_key_char(peek(5))) {
            pos_ += 5;
            out.data = false;
            return true;
        }
        if (c == '[') return read_array(out, level + 1);
        if (c == '{') return read_inline_table(out, level + 1);
        if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') return read_number_or_date(out);
        return fail(pos_, "expected a value");
    }

    /// An array `level` levels below the root.
    bool read_array(Value& out, std::size_t level) {
        if (level > MAX_NESTING) return fail(pos_, TOO_DEEP);
        ++pos_;
        Array array;
        while (true) {
            if (!skip_blank()) return false;
            if (peek() == ']') break;
            Value item;
            if (!read_value(item, level)) return false;
            array.items.push_back(std::move(item));
            if (!skip_blank()) return false;
            if (peek() == ']') break;
            if (peek() != ',') return fail(pos_, "expected ',' or ']' in an array");
            ++pos_;
        }
        ++pos_;
        out.data = std::move(array);
        return true;
    }

    /// An inline table `level` levels below the root.
    bool read_inline_table(Value& out, std::size_t level) {
        if (level > MAX_NESTING) return fail(pos_, TOO_DEEP);
        ++pos_;
        Table table;
        table.kind = TableKind::InlineTable;
        while (true) {
            if (!skip_blank()) return false;
            if (peek() == '}') break;
            if (!read_key_value(table, level)) return false;
            if (!skip_blank()) return false;
            if (peek() == '}') break;
            if (peek() != ',') return fail(pos_, "expected ',' or '}' in an inline table");
            ++pos_;
        }
        ++pos_;
        close_inline(table);
        out.data = std::move(table);
        return true;
    }

    /// Marks a finished inline table and the tables its dotted keys made as closed.
    static void close_inline(Table& table) {
        table.kind = TableKind::InlineTable;
        for (auto& [name, value] : table.entries) {
            if (Table* sub = std::get_if<Table>(&value.data)) close_inline(*sub);
        }
    }

    // ---- strings ----

    /// A one-line string between `quote`s; only basic strings ('"') have escapes.
    bool read_single_line(char quote, std::string& out) {
        ++pos_;
        while (true) {
            if (at_end() || peek() == '\n' || peek() == '\r') return fail(pos_, "unterminated string");
            const char c = peek();
            if (c == quote) {
                ++pos_;
                return true;
            }
            if (quote == '"' && c == '\\') {
                if (!read_escape(out, false)) return false;
                continue;
            }
            if (is_forbidden_control(c)) return fail(pos_, "control character in a string");
            out.push_back(c);
            ++pos_;
        }
    }

    /// At a run of `quote`s inside a multi-line string: true when it closes the string
    /// (three quotes, up to two more belonging to the content).
    bool closes_multi_line(char quote, std::string& out, bool& closed) {
        std::size_t run = 0;
        while (peek(run) == quote) ++run;
        if (run < 3) {
            out.append(run, quote);
            pos_ += run;
            closed = false;
            return true;
        }
        if (run > 5) return fail(pos_ + 5, "too many quotes at the end of a multi-line string");
        out.append(run - 3, quote);
        pos_ += run;
        closed = true;
        return true;
    }

    /// A line end inside a multi-line string, written into it as "\n".
    bool take_content_newline(std::string& out) {
        if (peek() == '\r' && peek(1) != '\n') return fail(pos_, "control character in a string");
        skip_newline();
        out.push_back('\n');
        return true;
    }

    /// A string between triple `quote`s; a line end right after the opening is dropped and
    /// only basic strings ('"') have escapes.
    bool read_multi_line(char quote, std::string& out) {
        const std::size_t start = pos_;
        pos_ += 3;
        if (at_newline()) skip_newline();
        while (true) {
            if (at_end()) return fail(start, "unterminated string");
            const char c = peek();
            if (c == quote) {
                bool closed = false;
                if (!closes_multi_line(quote, out, closed)) return false;
                if (closed) return true;
            } else if (quote == '"' && c == '\\') {
                if (!read_escape(out, true)) return false;
            } else if (c == '\n' || c == '\r') {
                if (!take_content_newline(out)) return false;
            } else if (is_forbidden_control(c)) {
                return fail(pos_, "control character in a string");
            } else {
                out.push_back(c);
                ++pos_;
            }
        }
    }

    /// At "\": one escape sequence, or in a multi-line string a line-ending backslash
    /// that swallows the line end and the blanks and line ends after it.
    bool read_escape(std::string& out, bool multi_line) {
        const std::size_t start = pos_;
        ++pos_;
        if (multi_line) {
            std::size_t ahead = 0;
            while (peek(ahead) == ' ' || peek(ahead) == '\t') ++ahead;
            if (peek(ahead) == '\n' || (peek(ahead) == '\r' && peek(ahead + 1) == '\n')) {
                while (peek() == ' ' || peek() == '\t' || at_newline()) {
                    if (at_newline()) {
                        skip_newline();
                    } else {
                        ++pos_;
                    }
                }
                return true;
            }
        }
        const char c = peek();
        ++pos_;
        switch (c) {
            case 'b': out.push_back('\b'); return true;
            case 't': out.push_back('\t'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'r': out.push_back('\r'); return true;
            case 'e': out.push_back('\x1B'); return true;
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case 'x': return read_code_point(2, start, out);
            case 'u': return read_code_point(4, start, out);
            case 'U': return read_code_point(8, start, out);
            default: return fail(start, "invalid escape sequence");
        }
    }

    bool read_code_point(std::size_t digits, std::size_t start, std::string& out) {
        char32_t code = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const int value = digit_value(peek());
            if (value >= 16) return fail(start, "invalid unicode escape");
            code = code * 16 + static_cast<char32_t>(value);
            ++pos_;
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return fail(start, "escape is not a Unicode scalar value");
        }
        quillon::append_utf8(out, code);
        return true;
    }

    // ---- numbers and date-times ----

    bool digits_at(std::size_t ahead, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) {
            if (!is_digit(peek(ahead + i))) return false;
        }
        return true;
    }

    int number_at(std::size_t ahead, std::size_t count) const {
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value * 10 + (peek(ahead + i) - '0');
        return value;
    }

    bool read_number_or_date(Value& out) {
        if (digits_at(0, 4) && peek(4) == '-') return read_date_time(out);
        if (digits_at(0, 2) && peek(2) == ':') return read_date_time(out);
        const std::size_t start = pos_;
        while (is_number_char(peek())) ++pos_;
        std::string_view token = text_.substr(start, pos_ - start);
        bool negative = false;
        const bool signed_token = token[0] == '+' || token[0] == '-';
        if (signed_token) {
            negative = token[0] == '-';
            token.remove_prefix(1);
        }
        if (token == "inf" || token == "nan") {
            const double value =
                token == "inf" ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
            out.data = negative ? -value : value;
            return true;
        }
        int base = 10;
        if (token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'o' || token[1] == 'b')) {
            if (signed_token) return fail(start, "a sign is not allowed before a prefixed integer");
            base = token[1] == 'x' ? 16 : token[1] == 'o' ? 8 : 2;
            token.remove_prefix(2);
        } else if (token.find_first_of(".eE") != std::string_view::npos) {
            return read_float(out, start, negative, token);
        }
        std::string digits;
        if (!strip_underscores(token, base, digits)) return fail(start, "invalid number");
        if (base == 10 && digits.size() > 1 && digits[0] == '0') return fail(start, "leading zeros are not allowed");
        Integer integer;
        integer.negative = negative;
        constexpr unsigned __int128 largest = ~static_cast<unsigned __int128>(0);
        for (const char c : digits) {
            const auto digit = static_cast<unsigned __int128>(digit_value(c));
            if (integer.magnitude > (largest - digit) / static_cast<unsigned __int128>(base)) {
                return fail(start, "integer number overflowed");
            }
            integer.magnitude = integer.magnitude * static_cast<unsigned __int128>(base) + digit;
        }
        if (negative && integer.magnitude > (largest >> 1) + 1) return fail(start, "integer number overflowed");
        out.data = integer;
        return true;
    }

    bool read_float(Value& out, std::size_t start, bool negative, std::string_view token) {
        const std::size_t exponent_at = token.find_first_of("eE");
        const std::string_view mantissa = token.substr(0, exponent_at);
        const std::size_t point = mantissa.find('.');
        std::string integral;
        std::string clean = negative ? "-" : "";
        if (!strip_underscores(mantissa.substr(0, point), 10, integral)) return fail(start, "invalid number");
        if (integral.size() > 1 && integral[0] == '0') return fail(start, "leading zeros are not allowed");
        clean += integral;
        std::string part;
        if (point != std::string_view::npos) {
            if (!strip_underscores(mantissa.substr(point + 1), 10, part)) return fail(start, "invalid number");
            clean += "." + part;
        }
        if (exponent_at != std::string_view::npos) {
            std::string_view exponent = token.substr(exponent_at + 1);
            clean += "e";
            if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
                clean.push_back(exponent[0]);
                exponent.remove_prefix(1);
            }
            if (!strip_underscores(exponent, 10, part)) return fail(start, "invalid number");
            clean += part;
        }
        const double value = read_double(clean);
        if (std::isinf(value)) return fail(start, "floating-point number overflowed");
        out.data = value;
        return true;
    }

    /// A local date, local date-time, offset date-time or local time; seconds may be
    /// left out.
    bool read_date_time(Value& out) {
        const std::size_t start = pos_;
        DateTime date_time;
        bool has_date = false;
        if (digits_at(0, 4) && peek(4) == '-') {
            if (!digits_at(5, 2) || peek(7) != '-' || !digits_at(8, 2)) return fail(start, "invalid date");
            const int year = number_at(0, 4);
            const int month = number_at(5, 2);
            const int day = number_at(8, 2);
            if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
                return fail(start, "invalid date");
            }
            pos_ += 10;
            has_date = true;
            const char separator = peek();
            const bool time_follows =
                separator == 'T' || separator == 't' || (separator == ' ' && digits_at(1, 2) && peek(3) == ':');
            if (!time_follows) {
                date_time.kind = DateTime::Kind::LocalDate;
                date_time.text = std::string(text_.substr(start, pos_ - start));
                out.data = std::move(date_time);
                return true;
            }
            ++pos_;
        }
        if (!read_time(start)) return false;
        if (!has_date) {
            date_time.kind = DateTime::Kind::LocalTime;
        } else if (peek() == 'Z' || peek() == 'z') {
            ++pos_;
            date_time.kind = DateTime::Kind::OffsetDateTime;
        } else if (peek() == '+' || peek() == '-') {
            if (!digits_at(1, 2) || peek(3) != ':' || !digits_at(4, 2) || number_at(1, 2) > 23 ||
                number_at(4, 2) > 59) {
                return fail(pos_, "invalid time offset");
            }
            pos_ += 6;
            date_time.kind = DateTime::Kind::OffsetDateTime;
        } else {
            date_time.kind = DateTime::Kind::LocalDateTime;
        }
        date_time.text = std::string(text_.substr(start, pos_ - start));
        out.data = std::move(date_time);
        return true;
    }

    /// HH:MM, optionally :SS and a fraction.
    bool read_time(std::size_t start) {
        if (!digits_at(0, 2) || peek(2) != ':' || !digits_at(3, 2)) return fail(start, "invalid time");
        if (number_at(0, 2) > 23 || number_at(3, 2) > 59) return fail(start, "invalid time");
        pos_ += 5;
        if (peek() != ':') return true;
        if (!digits_at(1, 2) || number_at(1, 2) > 60) return fail(start, "invalid time");
        pos_ += 3;
        if (peek() == '.') {
            if (!is_digit(peek(1))) return fail(start, "invalid time");
            ++pos_;
            while (is_digit(peek())) ++pos_;
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::optional<ParseError> error_;
    Table root_;
    Table* current_ = nullptr;
    /// Levels below the root of `current_`.
    std::size_t current_level_ = 0;
};

}  // namespace

Expected<Table, ParseError> parse(std::string_view text) { return Reader(text).run(); }

}  // namespace quillon_toml
