#pragma once
// A stand-in for the definition database in tests: definition records holding component
// texts, a registry, and the `RefContext` filled from both the way the database fills it
// (ids in key order, the types of every definition's registered components, the registered
// names). Not a database: no files, patches or inheritance.

#include "quillon_defs/database_records.hpp"
#include "quillon_defs/registry.hpp"

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Readable failures of comparisons.
namespace quillon_defs::diagnostic {
inline void PrintTo(const Diagnostic& d, std::ostream* os) { *os << d.to_string(); }
}  // namespace quillon_defs::diagnostic
namespace quillon_defs {
inline void PrintTo(const FieldError& e, std::ostream* os) {
    *os << "FieldError{" << e.path << ", " << e.message << "}";
}
inline void PrintTo(const RefError& e, std::ostream* os) {
    *os << "RefError{" << e.path << ", " << e.to_string() << "}";
}
}  // namespace quillon_defs

namespace quillon_defs::testing {

inline constexpr double INF = std::numeric_limits<double>::infinity();

using database::ComponentEntry;
using database::DefRecord;
using diagnostic::SourceLocation;

/// The location every component of the stand-in starts at: line 3, column 5 of its file.
inline SourceLocation component_location(std::string_view mod, std::string_view name) {
    return SourceLocation{std::string(mod), "defs/things.ron", fmt::format("components.{}", name), 3, 5};
}

/// A diagnostic in the stand-in's file, at `path`, line and column.
inline diagnostic::Diagnostic located(std::string path, std::uint64_t line, std::uint64_t column, std::string message) {
    return diagnostic::Diagnostic(SourceLocation{"test", "defs/things.ron", std::move(path), line, column},
                                  std::move(message));
}

/// A component entry of `name` with `text` at `component_location`.
inline ComponentEntry entry_of(std::string_view name, std::string text, std::string_view mod = "test") {
    return ComponentEntry{std::move(text), component_location(mod, name), std::nullopt, {}};
}

class TestDefs {
public:
    registry::ComponentRegistry registry;

    /// Adds the definition `key` with components (name, text). Call `finish` after the last.
    TestDefs& add(std::string key, std::vector<std::pair<std::string, std::string>> components) {
        DefRecord record;
        const std::string mod = key.substr(0, key.find(':'));
        record.location = SourceLocation{mod, "defs/things.ron", "id", 1, 1};
        for (auto& [name, text] : components) record.components.emplace(name, entry_of(name, std::move(text), mod));
        record.id = std::move(key);
        defs_.push_back(std::move(record));
        return *this;
    }

    /// Numbers the definitions in key order and fills the reference context.
    void finish() {
        std::sort(defs_.begin(), defs_.end(), [](const DefRecord& a, const DefRecord& b) { return a.id < b.id; });
        context_ = RefContext{};
        context_.type_names = registry.type_names();
        for (std::size_t i = 0; i < defs_.size(); ++i) {
            const DefId id{i};
            context_.ids.emplace(defs_[i].id, id);
            auto& types = context_.def_types[id];
            for (const auto& [name, entry] : defs_[i].components) {
                if (const registry::RegisteredComponent* registered = registry.find(name))
                    types.insert(registered->type_id);
            }
        }
    }

    const std::vector<DefRecord>& defs() const { return defs_; }
    const RefContext& context() const { return context_; }
    DefId id(std::string_view key) const { return context_.ids.at(std::string(key)); }
    const ComponentEntry& entry(std::string_view key, std::string_view component) const {
        return defs_[id(key).index].components.find(component)->second;
    }

    /// Builds the component `name` of `key` through the registry.
    registry::FactoryResult build(std::string_view key, std::string_view name) const {
        return registry::lookup_registered_component(registry, name, entry(key, name), context_);
    }

private:
    std::vector<DefRecord> defs_;
    RefContext context_;
};

}  // namespace quillon_defs::testing
