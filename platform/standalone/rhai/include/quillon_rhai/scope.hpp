#pragma once
// Variables the host hands to a run. Top-level code reads and writes them by name; after a
// run, the variables the script declared at its top level are added to the scope.

#include "quillon_rhai/value.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quillon_rhai {

class Scope {
public:
    struct Entry {
        std::string name;
        Value value;
        bool is_constant = false;
    };

    /// Adds a variable (a later entry of the same name hides an earlier one).
    void push(std::string name, Value value);
    /// Adds a constant.
    void push_constant(std::string name, Value value);
    /// Sets the variable `name`, adding it when it is missing. Returns false for a constant.
    bool set(std::string_view name, Value value);
    /// The latest variable called `name`, or null.
    const Value* get(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name) != nullptr; }
    std::size_t size() const { return entries_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

    /// The latest entry called `name`, or null.
    Entry* find(std::string_view name);

private:
    std::vector<Entry> entries_;
};

}  // namespace quillon_rhai
