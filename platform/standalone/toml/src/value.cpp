#include "quillon_toml/value.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace quillon_toml {

namespace {

/// True for an array or table that still holds values.
bool holds_values(const Value& value) {
    if (const Array* array = value.array()) return !array->items.empty();
    if (const Table* table = value.table()) return !table->entries.empty();
    return false;
}

/// Moves the arrays and tables that hold values out of `array` or `table` onto `pending`.
void move_nested(Array& array, std::vector<Value>& pending) {
    for (Value& item : array.items)
        if (holds_values(item)) pending.push_back(std::move(item));
}
void move_nested(Table& table, std::vector<Value>& pending) {
    for (auto& entry : table.entries)
        if (holds_values(entry.second)) pending.push_back(std::move(entry.second));
}

/// Destroys `pending` without recursion: a value's nested containers are moved onto the
/// work list before the value is destroyed, so every destructor meets only empty ones.
void release(std::vector<Value>& pending) {
    while (!pending.empty()) {
        Value value = std::move(pending.back());
        pending.pop_back();
        if (Array* array = std::get_if<Array>(&value.data)) {
            move_nested(*array, pending);
        } else if (Table* table = std::get_if<Table>(&value.data)) {
            move_nested(*table, pending);
        }
    }
}

}  // namespace

Array::~Array() {
    std::vector<Value> pending;
    move_nested(*this, pending);
    release(pending);
}

Table::~Table() {
    std::vector<Value> pending;
    move_nested(*this, pending);
    release(pending);
}

bool Integer::fits_i64() const {
    constexpr auto largest = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    return negative ? magnitude <= largest + 1 : magnitude <= largest;
}

bool Integer::fits_u64() const { return !negative && magnitude <= std::numeric_limits<std::uint64_t>::max(); }

std::string Integer::to_string() const {
    std::string digits;
    unsigned __int128 rest = magnitude;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(rest % 10)));
        rest /= 10;
    } while (rest != 0);
    if (negative && magnitude != 0) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

bool operator==(const Array& a, const Array& b) { return a.of_tables == b.of_tables && a.items == b.items; }

bool operator==(const Table& a, const Table& b) { return a.kind == b.kind && a.entries == b.entries; }

const Value* Table::find(std::string_view key) const {
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

}  // namespace quillon_toml
