#pragma once
// The overlay's GPU renderer over the GPU layer: one pipeline for one colour format, one
// sample and no depth; coverage textures (the font atlas) by id; vertex, index and
// screen-size buffers that grow as needed and are reused from frame to frame.

#include "quillon_debug/overlay.hpp"

#include <quillon_gpu/gpu.hpp>

#include <cstdint>
#include <map>

namespace quillon_debug::overlay {

class GuiRenderer {
public:
    /// Builds the shader, pipeline, layouts and sampler for targets of `format`.
    GuiRenderer(const quillon_gpu::Device& device, quillon_gpu::TextureFormat format);

    /// Creates or replaces a texture.
    void update_texture(quillon_gpu::Queue queue, const TextureUpdate& update);
    /// Drops a texture; draws that name it are skipped.
    void free_texture(std::uint64_t id);
    /// True when the texture exists.
    bool has_texture(std::uint64_t id) const { return textures_.contains(id); }

    /// Uploads the meshes and the screen size (`width` by `height` pixels at the output's
    /// pixels per point) before the pass.
    void prepare(quillon_gpu::Queue queue, std::uint32_t width, std::uint32_t height, const DebugUiOutput& output);
    /// Records the draws into an open pass over a `width` by `height` target.
    void draw(quillon_gpu::RenderPassEncoder& pass, std::uint32_t width, std::uint32_t height,
              const DebugUiOutput& output) const;

    quillon_gpu::TextureFormat format() const { return format_; }

private:
    struct Texture {
        quillon_gpu::Texture texture;
        quillon_gpu::BindGroup group;
    };

    /// Makes `buffer` hold at least `bytes`, growing to a power of two.
    void reserve(quillon_gpu::Buffer& buffer, std::uint64_t bytes, quillon_gpu::BufferUsage usage, const char* label);

    quillon_gpu::Device device_;
    quillon_gpu::TextureFormat format_;
    quillon_gpu::BindGroupLayout screen_layout_;
    quillon_gpu::BindGroupLayout texture_layout_;
    quillon_gpu::RenderPipeline pipeline_;
    quillon_gpu::Sampler sampler_;
    quillon_gpu::Buffer screen_;
    quillon_gpu::BindGroup screen_group_;
    quillon_gpu::Buffer vertices_;
    quillon_gpu::Buffer indices_;
    std::map<std::uint64_t, Texture> textures_;
};

}  // namespace quillon_debug::overlay
