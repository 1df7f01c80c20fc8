#pragma once
// The demo's window and simulation settings, derived from its command line.

#include "quillon/runtime.hpp"
#include "quillon_demo/options.hpp"

namespace quillon_demo {

/// The window's title until the first frame gives it the clock line in the current locale.
inline constexpr std::string_view DEMO_TITLE = "quillon demo";

/// The engine's default window configuration with the demo's title, seed, clock-scaled
/// fixed steps, clear colour, multisample count (1 when `--msaa` was not given), sun
/// shadows on, and with `--benchmark` a 1 ns frame interval and vsync off. Pure.
quillon::runtime::WindowConfig demo_window_settings(const DemoOptions& options);

}  // namespace quillon_demo
