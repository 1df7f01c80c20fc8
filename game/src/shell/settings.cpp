/*
 * Turns the demo's options into the window configuration, with frame pacing loosened for
 * benchmarks.
 */
#include "quillon_demo/settings.hpp"

namespace quillon_demo {

quillon::runtime::WindowConfig demo_window_settings(const DemoOptions& options) {
    quillon::runtime::WindowConfig config;
    config.title = std::string(DEMO_TITLE);
    // Together with vsync off below, this keeps pacing from hiding the real frame cost.
    if (options.benchmark) config.frame_interval = quillon_core::Duration::from_nanos(1);
    config.simulation.seed = options.seed;
    config.simulation.scale_steps_by_clock = true;
    config.render.clear_color = {0.0052f, 0.0091f, 0.0143f, 1.0f};
    // Zero becomes one sample; 4 stays 4.
    config.render.msaa = options.msaa == 0 ? 1 : options.msaa;
    config.render.vsync = !options.benchmark;
    config.render.shadow_resolution = 1;
    return config;
}

}  // namespace quillon_demo
