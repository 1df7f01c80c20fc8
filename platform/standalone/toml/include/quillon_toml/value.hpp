#pragma once
// The value tree of a TOML document: strings, integers of up to 128 bits, floats,
// booleans, date-times, arrays and tables, each with the byte offset where it was
// written. Tables keep their keys in ascending byte order. Destroying a tree never
// recurses, however deep it is.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_toml {

/// An integer as written, of up to 128 bits: negative values down to -2^127, positive
/// ones up to 2^128 - 1.
struct Integer {
    bool negative = false;
    unsigned __int128 magnitude = 0;

    /// Whether the value fits a signed 64-bit integer.
    bool fits_i64() const;
    /// Whether the value fits an unsigned 64-bit integer.
    bool fits_u64() const;
    /// Decimal digits with a leading "-" when negative (never "-0").
    std::string to_string() const;

    friend bool operator==(const Integer&, const Integer&) = default;
};

/// An offset date-time, local date-time, local date or local time, kept as written.
struct DateTime {
    enum class Kind { OffsetDateTime, LocalDateTime, LocalDate, LocalTime };
    Kind kind = Kind::LocalDate;
    std::string text;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

struct Value;

/// An array: written as a value (`[1, 2]`), or made of `[[name]]` table headers.
struct Array {
    std::vector<Value> items;
    /// True for an array of tables made by `[[name]]` headers.
    bool of_tables = false;

    Array() = default;
    Array(const Array&) = default;
    Array(Array&&) = default;
    Array& operator=(const Array&) = default;
    Array& operator=(Array&&) = default;
    /// Frees nested arrays and tables one by one, without recursion.
    ~Array();

    friend bool operator==(const Array&, const Array&);
};

/// How a table came to be; it decides what later lines may still add to it.
enum class TableKind {
    Root,           ///< the document's top-level table
    Header,         ///< defined by a `[name]` Header
    Implicit,       ///< created as the parent of a Header's table, not defined itself
    Dotted,         ///< created by a Dotted key (`a.b = 1` creates `a`)
    InlineTable,    ///< written inline (`{ ... }`), closed for good
    array_element,  ///< one element of a `[[name]]` array of tables
};

/// A table: keys in ascending byte order.
struct Table {
    std::map<std::string, Value, std::less<>> entries;
    TableKind kind = TableKind::Root;

    Table() = default;
    Table(const Table&) = default;
    Table(Table&&) = default;
    Table& operator=(const Table&) = default;
    Table& operator=(Table&&) = default;
    /// Frees nested arrays and tables one by one, without recursion.
    ~Table();

    /// The value under `key`, or nullptr.
    const Value* find(std::string_view key) const;

    friend bool operator==(const Table&, const Table&);
};

/// One value with where it stands in the text.
struct Value {
    std::variant<std::string, Integer, double, bool, DateTime, Array, Table> data;
    /// Byte offset where the value is written. A table or array that has no text of its
    /// own (made by a header or a dotted key) takes the offset of its first key.
    std::size_t offset = 0;
    /// Byte offset of the key this value is stored under (its offset for array items and
    /// the root).
    std::size_t key_offset = 0;

    const std::string* string() const { return std::get_if<std::string>(&data); }
    const Integer* integer() const { return std::get_if<Integer>(&data); }
    const double* floating() const { return std::get_if<double>(&data); }
    const bool* boolean() const { return std::get_if<bool>(&data); }
    const DateTime* date_time() const { return std::get_if<DateTime>(&data); }
    const Array* array() const { return std::get_if<Array>(&data); }
    const Table* table() const { return std::get_if<Table>(&data); }

    /// Equal values; offsets are not compared.
    friend bool operator==(const Value& a, const Value& b) { return a.data == b.data; }
};

}  // namespace quillon_toml
