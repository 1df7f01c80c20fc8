#pragma once
// Test support: records which systems ran, in order.

#include <quillon_ecs/schedule.hpp>

#include <string>
#include <vector>

namespace quillon_core::test {

struct Trace {
    std::vector<std::string> runs;

    /// A system body that appends `name`.
    quillon_ecs::SystemFn record(std::string name) {
        return [this, name](quillon_ecs::World&) { runs.push_back(name); };
    }
    /// A named system that appends its name.
    quillon_ecs::SystemConfigs system(std::string name) {
        return quillon_ecs::system(name, record(name));
    }
    /// How often `name` ran.
    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        for (const std::string& run : runs) n += run == name ? 1 : 0;
        return n;
    }
};

}  // namespace quillon_core::test
