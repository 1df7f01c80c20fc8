#pragma once
// Test support: an application with given settings, and a record of which systems ran.

#include "quillon_core/app.hpp"

#include <quillon_ecs/schedule.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillon_core::test {

/// A new application; throws when the settings are refused.
inline app::App make_app(time::SimulationConfig config = {}) {
    auto app = app::App::create(config);
    if (!app) throw std::runtime_error(std::string(app.error()));
    return std::move(app).value();
}

struct Trace {
    std::vector<std::string> runs;

    /// A system body that appends `name`.
    quillon_ecs::SystemFn record(std::string name) {
        return [this, name](quillon_ecs::World&) { runs.push_back(name); };
    }
    /// A named system that appends its name.
    quillon_ecs::SystemConfigs system(std::string name) { return quillon_ecs::system(name, record(name)); }
    /// How often `name` ran.
    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        for (const std::string& run : runs) n += run == name ? 1 : 0;
        return n;
    }
};

}  // namespace quillon_core::test
