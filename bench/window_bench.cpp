// An empty windowed frame, vsync off, in a 960x540 window (run under Xvfb:
// `xvfb-run -a -s "-screen 0 1280x720x24" build/ci/bench/bench_window`).
//
// BM_WindowLayerFrame: the window layer and the GPU context alone: one round of the event
// loop (pump, redraw, about to wait) with the surface texture acquired, cleared and
// presented. BM_WindowRunnerFrame: the engine's windowed runner over an `App` with the
// engine plugins and nothing to draw: pacing, the application's step and render stage,
// pointer capture, the live settings and the same clear and present. Both report frames
// per second.

#include "quillon/runtime.hpp"
#include "quillon/window_resources.hpp"
#include "quillon/window_runner.hpp"

#include <quillon_render/scene.hpp>
#include <quillon_window/event_loop.hpp>
#include <quillon_window/gpu_context.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

namespace w = quillon_window;
using quillon_core::app::App;

w::EventLoop& bench_loop() {
    static std::optional<w::EventLoop> loop = [] {
        auto made = w::EventLoop::create();
        if (!made) throw std::runtime_error("no event loop (run under xvfb-run): " + made.error());
        return std::optional(std::move(*made));
    }();
    return *loop;
}

/// Draws a cleared frame at every redraw and asks for the next one at once.
class ClearFrames final : public w::ApplicationHandler {
public:
    explicit ClearFrames(benchmark::State& state) : state_(state) {}

    void handle(w::ActiveEventLoop& loop, w::AppEvent event) override {
        if (std::holds_alternative<w::Resumed>(event) && !window_) {
            window_ = loop.create_window({.title = "bench", .width = 960, .height = 540}).value();
            auto gpu = w::init_gpu_context(window_, {.vsync = false});
            if (!gpu) {
                state_.SkipWithError(gpu.error().c_str());
                loop.exit();
                return;
            }
            gpu_ = std::move(*gpu);
            window_->request_redraw();
        }
        const auto* message = std::get_if<w::WindowMessage>(&event);
        if (message == nullptr || !std::holds_alternative<w::RedrawRequested>(message->event)) return;
        if (!state_.KeepRunning()) {
            loop.exit();
            return;
        }
        auto frame = w::acquire_frame(*gpu_, window_);
        if (frame && *frame) {
            quillon_gpu::CommandEncoder encoder = gpu_->device.create_command_encoder({"frame"});
            encoder.begin_render_pass({"clear", {{(*frame)->texture.create_view(), {}, {0.01, 0.02, 0.05, 1.0}}}, {}})
                .end();
            gpu_->queue.submit(encoder.finish());
            w::present_frame(*gpu_, *window_, **frame);
        }
        window_->request_redraw();
    }

private:
    benchmark::State& state_;
    std::shared_ptr<w::Window> window_;
    std::optional<w::GpuContext> gpu_;
};

void BM_WindowLayerFrame(benchmark::State& state) {
    ClearFrames frames(state);
    if (auto ran = bench_loop().run(frames); !ran) state.SkipWithError(ran.error().c_str());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowLayerFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

/// Forwards to the runner and counts its presented frames as the benchmark's iterations.
class CountedRunner final : public w::ApplicationHandler {
public:
    CountedRunner(benchmark::State& state, quillon::runtime::WindowRunner& runner) : state_(state), runner_(runner) {}

    void handle(w::ActiveEventLoop& loop, w::AppEvent event) override {
        runner_.handle(loop, std::move(event));
        if (runner_.failure) {
            state_.SkipWithError(runner_.failure->display().c_str());
            loop.exit();
            return;
        }
        const std::uint64_t presented = runner_.app.world().resource<quillon_render::RenderDiagnostics>().frame_count;
        while (counted_ < presented) {
            ++counted_;
            if (!state_.KeepRunning()) {
                loop.exit();
                return;
            }
        }
    }

private:
    benchmark::State& state_;
    quillon::runtime::WindowRunner& runner_;
    std::uint64_t counted_ = 0;
};

void BM_WindowRunnerFrame(benchmark::State& state) {
    quillon::runtime::WindowConfig config;
    config.title = "bench";
    config.frame_interval = quillon_core::Duration::from_nanos(1);
    config.render.vsync = false;
    auto app = App::create(config.simulation).value();
    if (auto added = app.add_plugins(quillon::plugins::engine_plugins()); !added) {
        state.SkipWithError(added.error()->display().c_str());
        return;
    }
    quillon::runtime::insert_window_resources(app, config);
    quillon::runtime::WindowRunner runner(std::move(app), config);
    CountedRunner counted(state, runner);
    if (auto ran = bench_loop().run(counted); !ran) state.SkipWithError(ran.error().c_str());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowRunnerFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
