#pragma once
// The renderer the GPU benchmarks draw with: the high-performance adapter (llvmpipe here),
// a device with WebGL 2 limits and the adapter's largest texture size, and a renderer for
// sRGB targets (or another format); and the render target a frame is drawn into.

#include "quillon_render/renderer.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quillon_bench {

struct BenchRenderer {
    quillon_gpu::Instance instance;
    quillon_gpu::Device device;
    quillon_render::gpu::Renderer renderer;
};

/// The benchmark's renderer for `format` targets; without an adapter nothing, with the
/// reason in `error`.
inline std::optional<BenchRenderer> open_bench_renderer(
    const char* label, std::string& error,
    quillon_gpu::TextureFormat format = quillon_gpu::TextureFormat::Rgba8UnormSrgb) {
    quillon_gpu::Instance instance = quillon_gpu::create_instance();
    auto adapter = instance.request_adapter({.power_preference = quillon_gpu::PowerPreference::HighPerformance});
    if (!adapter) {
        error = adapter.error().message;
        return std::nullopt;
    }
    quillon_gpu::Limits limits = quillon_gpu::Limits::downlevel_webgl2();
    limits.max_texture_dimension_2d = adapter->limits().max_texture_dimension_2d;
    quillon_gpu::Device device = adapter->request_device({label, limits}).value();
    quillon_render::gpu::Renderer renderer =
        quillon_render::gpu::create_renderer({*adapter, device, device.queue()}, format, false);
    return BenchRenderer{std::move(instance), std::move(device), std::move(renderer)};
}

/// The benchmark's renderer for sRGB targets; without an adapter the benchmark is skipped
/// and none is given.
inline std::optional<BenchRenderer> open_bench_renderer(benchmark::State& state, const char* label) {
    std::string error;
    std::optional<BenchRenderer> bench = open_bench_renderer(label, error);
    if (!bench) state.SkipWithError(error.c_str());
    return bench;
}

/// A `width` x `height` texture to render into, as a window's surface would be: sRGB
/// unless said otherwise.
inline quillon_gpu::Texture bench_target(
    const quillon_gpu::Device& device, std::uint32_t width, std::uint32_t height,
    quillon_gpu::TextureFormat format = quillon_gpu::TextureFormat::Rgba8UnormSrgb) {
    return device.create_texture({.label = "window",
                                  .size = {width, height, 1},
                                  .format = format,
                                  .usage = quillon_gpu::TextureUsage::RenderAttachment});
}

}  // namespace quillon_bench
