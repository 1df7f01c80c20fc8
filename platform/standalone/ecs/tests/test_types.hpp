#pragma once
// Component and resource types shared by the framework's tests.

#include "quillon_ecs/ecs.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ecs::test {

struct Position {
    static constexpr std::string_view type_path = "test::Position";
    float x = 0, y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct Velocity {
    static constexpr std::string_view type_path = "test::Velocity";
    float x = 0, y = 0;
    friend bool operator==(const Velocity&, const Velocity&) = default;
};

struct Health {
    static constexpr std::string_view type_path = "test::Health";
    int value = 0;
    friend bool operator==(const Health&, const Health&) = default;
};

struct Frozen {
    static constexpr std::string_view type_path = "test::Frozen";
};

// A component that cannot be copied.
struct Owned {
    static constexpr std::string_view type_path = "test::Owned";
    std::unique_ptr<int> value;
};

// Counts live instances, to prove values are destroyed exactly once.
struct Tracked {
    static constexpr std::string_view type_path = "test::Tracked";
    static inline int live = 0;
    int value = 0;
    explicit Tracked(int v = 0) : value(v) { ++live; }
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    Tracked(Tracked&& o) noexcept : value(o.value) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { --live; }
};

struct Score {
    static constexpr std::string_view type_path = "test::Score";
    int points = 0;
};

struct Log {
    static constexpr std::string_view type_path = "test::Log";
    std::vector<std::string> lines;
};

// A component stored as `S` says, so that one test can run on both storage kinds.
template <ComponentStorage S>
struct Stored {
    static constexpr ComponentStorage storage = S;
    static constexpr std::string_view type_path =
        S == ComponentStorage::Table ? "test::TableStored" : "test::SparseStored";
    int value = 0;
    friend bool operator==(const Stored&, const Stored&) = default;
};

// Counts live instances like Tracked, stored as `S` says.
template <ComponentStorage S>
struct StoredTracked {
    static constexpr ComponentStorage storage = S;
    static constexpr std::string_view type_path =
        S == ComponentStorage::Table ? "test::TableStoredTracked" : "test::SparseStoredTracked";
    static inline int live = 0;
    std::string value;  // not trivially copyable: moves go through the type's own move
    explicit StoredTracked(std::string v = {}) : value(std::move(v)) { ++live; }
    StoredTracked(const StoredTracked& o) : value(o.value) { ++live; }
    StoredTracked(StoredTracked&& o) noexcept : value(std::move(o.value)) { ++live; }
    StoredTracked& operator=(const StoredTracked&) = default;
    StoredTracked& operator=(StoredTracked&&) = default;
    ~StoredTracked() { --live; }
};

// The storage kind of a typed test, as a type.
template <ComponentStorage S>
struct StorageKind {
    static constexpr ComponentStorage value = S;
};
using StorageKinds = ::testing::Types<StorageKind<ComponentStorage::Table>, StorageKind<ComponentStorage::SparseSet>>;

}  // namespace quillon_ecs::test
