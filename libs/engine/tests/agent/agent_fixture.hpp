#pragma once
// An application built with the engine plugins whose agent writes into memory, for the
// agent's tests: frames are run one at a time and the lines written since the last look
// are read back.

#include "quillon/agent/resources.hpp"
#include "quillon/plugins/engine_plugins.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::agent::fixture {

/// Game clock settings under which one game tick passes per frame of one fixed step.
inline quillon_core::game_clock::GameClockConfig tick_per_frame_clock() {
    quillon_core::game_clock::GameClockConfig config;
    config.tick_game_seconds = 6;
    return config;
}

class AgentApp {
public:
    /// The engine plugins built; the agent in standard-input mode (unless `stdin_mode` is
    /// false) writing into memory; with `clock`, a game clock and game time.
    explicit AgentApp(bool stdin_mode = true, bool clock = false)
        : app_(quillon_core::app::App::create(quillon_core::time::SimulationConfig{}).value()) {
        EXPECT_TRUE(app_.add_plugins(quillon::plugins::engine_plugins()).has_value());
        if (clock) {
            EXPECT_TRUE(app_.configure_game_time(tick_per_frame_clock()).has_value());
        }
        out_ = ::open_memstream(&buffer_, &size_);
        AgentBridge& bridge = app_.world().resource_mut<AgentBridge>();
        bridge.out = out_;
        bridge.stdin_mode = stdin_mode;
    }
    AgentApp(const AgentApp&) = delete;
    AgentApp& operator=(const AgentApp&) = delete;
    ~AgentApp() {
        std::fclose(out_);
        std::free(buffer_);
    }

    quillon_core::app::App& app() { return app_; }
    quillon_ecs::World& world() { return app_.world(); }
    AgentBridge& bridge() { return world().resource_mut<AgentBridge>(); }
    AgentJobs& jobs() { return world().resource_mut<AgentJobs>(); }

    /// One frame of one fixed step, as the headless run makes it.
    void frame() {
        app_.step(app_.config().fixed_step);
        app_.render_frame();
    }

    /// The lines written since the last call, without their line feeds.
    std::vector<std::string> take_lines() {
        std::fflush(out_);
        std::vector<std::string> lines;
        const std::string_view written(buffer_ == nullptr ? "" : buffer_, size_);
        std::size_t at = read_;
        while (at < written.size()) {
            const std::size_t feed = written.find('\n', at);
            EXPECT_NE(feed, std::string_view::npos) << "a line without its line feed";
            if (feed == std::string_view::npos) break;
            lines.emplace_back(written.substr(at, feed - at));
            at = feed + 1;
        }
        read_ = at;
        return lines;
    }

private:
    quillon_core::app::App app_;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t read_ = 0;
    std::FILE* out_ = nullptr;
};

}  // namespace quillon::agent::fixture
