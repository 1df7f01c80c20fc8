#pragma once
// Shared by the renderer's tests: renderers on the recording backend (exact logs of what
// the renderer asks for) and on llvmpipe through EGL's surfaceless platform (pixels),
// scenes with solid-colour textures, and readback of what a scene draws.

#include "quillon_render/capture.hpp"
#include "quillon_render/renderer.hpp"
#include "quillon_render/scene.hpp"
#include "quillon_render/scene_renderer.hpp"

#include "render_fixture.hpp"

#include <quillon_gpu/gpu.hpp>
#include <quillon_gpu/recording.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quillon_render::testing {

/// A device of the recording backend with the WebGL2-class limits the engine asks for.
inline gpu::RenderDevice recording_device(quillon_gpu::recording::RecordingOptions options = {}) {
    options.limits = quillon_gpu::Limits::downlevel_webgl2();
    quillon_gpu::Instance instance = quillon_gpu::recording::create_instance(options);
    quillon_gpu::Adapter adapter = instance.request_adapter().value();
    quillon_gpu::Device device = adapter.request_device({"quillon 2D", options.limits}).value();
    return {adapter, device, device.queue()};
}

/// A device on llvmpipe, or why there is none.
inline quillon::Expected<gpu::RenderDevice, std::string> gles_device() {
    quillon_gpu::Instance instance = quillon_gpu::create_instance();
    auto adapter = instance.request_adapter({.power_preference = quillon_gpu::PowerPreference::HighPerformance});
    if (!adapter) return quillon::unexpected(adapter.error().message);
    quillon_gpu::Limits limits = quillon_gpu::Limits::downlevel_webgl2();
    limits.max_texture_dimension_2d = adapter->limits().max_texture_dimension_2d;
    auto device = adapter->request_device({"quillon 2D", limits});
    if (!device) return quillon::unexpected(device.error().message);
    return gpu::RenderDevice{*adapter, *device, device->queue()};
}

/// The fixture of pixel tests: a renderer on llvmpipe drawing into linear RGBA8, so that
/// texel and colour values reach the readback unchanged; skipped without an EGL device.
class PixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto device = gles_device();
        if (!device) GTEST_SKIP() << "no EGL device: " << device.error();
        device_ = *device;
        renderer_.emplace(gpu::create_renderer(device_, quillon_gpu::TextureFormat::Rgba8Unorm, false));
    }

    gpu::Renderer& renderer() { return *renderer_; }

    /// What `scene` looks like at `width` × `height`.
    CaptureImage draw(RenderScene& scene, const RenderSettings& settings, std::uint32_t width, std::uint32_t height) {
        auto image = gpu::capture_frame(*renderer_, width, height, scene, settings);
        EXPECT_TRUE(image) << (image ? "" : image.error().to_string());
        return image ? std::move(*image) : CaptureImage{};
    }

    gpu::RenderDevice device_;
    std::optional<gpu::Renderer> renderer_;
};

/// The RGBA bytes of one pixel.
inline std::array<std::uint8_t, 4> pixel(const CaptureImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t(y) * image.width + x) * 4;
    if (at + 4 > image.pixels.size()) return {0, 0, 0, 0};
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

using Rgba = std::array<std::uint8_t, 4>;
inline constexpr Rgba RED{255, 0, 0, 255};
inline constexpr Rgba GREEN{0, 255, 0, 255};
inline constexpr Rgba BLUE{0, 0, 255, 255};
inline constexpr Rgba BLACK{0, 0, 0, 255};
inline constexpr Rgba WHITE{255, 255, 255, 255};

/// Settings that clear to opaque black at one sample.
inline RenderSettings black_settings() {
    RenderSettings settings;
    settings.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};
    return settings;
}

/// A solid texture of `width` × `height` registered in the scene's atlas.
inline atlas::TextureHandle solid_texture(RenderScene& scene, std::string_view name, std::uint32_t width,
                                          std::uint32_t height, Rgba color) {
    return scene.assets.atlas
        .register_texture(name, width, height, solid_pixels(width, height, color[0], color[1], color[2], color[3]))
        .value();
}

/// A camera with one world unit per pixel and the world origin at the top-left corner of
/// a `width` × `height` view.
inline batch::Camera2d pixel_camera(std::uint32_t width, std::uint32_t height) {
    return {{static_cast<float>(width) / 2.0f, static_cast<float>(height) / 2.0f}, 1.0f, 0.0f};
}

/// An axis-aligned quad with its corner at (x, y).
inline batch::SpriteDraw quad(atlas::TextureHandle texture, float x, float y, float width, float height,
                              std::int32_t layer = 0) {
    batch::SpriteDraw d;
    d.texture = texture;
    d.position = {x, y};
    d.size = {width, height};
    d.layer = layer;
    return d;
}

}  // namespace quillon_render::testing
