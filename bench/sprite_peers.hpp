#pragma once
// The three renderers that draw bench_render's sprite workload (sprite_workload.hpp) on
// llvmpipe, each behind one interface so that bench_render times them and
// bench_sprite_frames draws a given number of frames with one of them or compares their
// pictures: the renderer itself, a minimal hand-written instanced OpenGL ES 3 program (into
// sRGB textures as the renderer, or into plain 8-bit ones; or drawing plain vertices, four
// per quad, instead of instances), and SDL2's own renderer
// (SDL_RenderGeometry with its OpenGL ES 2 driver, or its software renderer where no GL
// renderer can be made).

#include "bench_renderer.hpp"
#include "sprite_workload.hpp"

#include "quillon_render/capture.hpp"
#include "quillon_render/scene.hpp"
#include "quillon_render/scene_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sprite_bench {

/// Tightly packed RGBA8 rows of a frame, top row first, as the target holds them.
using Pixels = std::vector<std::uint8_t>;

/// A renderer opened for the workload's quads.
class SpriteDrawer {
public:
    virtual ~SpriteDrawer() = default;
    /// One frame: the quads turned into GPU data, uploaded, the target cleared, the quads
    /// drawn, and the GPU waited for.
    virtual void frame() = 0;
    /// The target's pixels after the last frame.
    virtual Pixels pixels() = 0;
    /// Draw calls of the last frame.
    virtual std::uint32_t draw_calls() const { return 2; }
    /// What draws, where the peer says it.
    virtual std::string label() const { return {}; }
};

// ---- the renderer -------------------------------------------------------------------------

class QuillonDrawer final : public SpriteDrawer {
public:
    /// The renderer drawing into a `format` target (bench_renderer.hpp); null with `error`
    /// without an adapter.
    static std::unique_ptr<QuillonDrawer> open(std::size_t count, quillon_gpu::TextureFormat format,
                                               std::string& error) {
        std::optional<quillon_bench::BenchRenderer> bench =
            quillon_bench::open_bench_renderer("quillon 2D", error, format);
        if (!bench) return nullptr;
        return std::unique_ptr<QuillonDrawer>(new QuillonDrawer(std::move(*bench), count, format));
    }

    void frame() override {
        using namespace quillon_render;
        draw_calls_ = gpu::render_scenes(bench_.renderer, view_, WIDTH, HEIGHT, scene_, settings_).value().draw_calls;
        bench_.device.poll({.wait = true, .submission = std::nullopt, .timeout = std::nullopt}).value();
    }

    /// Drawn once more into a capture texture of the same size and format, and read back.
    Pixels pixels() override {
        return quillon_render::gpu::capture_frame(bench_.renderer, WIDTH, HEIGHT, scene_, settings_).value().pixels;
    }

    std::uint32_t draw_calls() const override { return draw_calls_; }

private:
    QuillonDrawer(quillon_bench::BenchRenderer bench, std::size_t count, quillon_gpu::TextureFormat format)
        : bench_(std::move(bench)),
          target_(quillon_bench::bench_target(bench_.device, WIDTH, HEIGHT, format)),
          view_(target_.create_view()),
          scene_(sprite_scene(count)) {
        settings_.clear_color = {0.1f, 0.1f, 0.1f, 1.0f};
    }

    quillon_bench::BenchRenderer bench_;
    quillon_gpu::Texture target_;
    quillon_gpu::TextureView view_;
    quillon_render::RenderScene scene_;
    quillon_render::RenderSettings settings_;
    std::uint32_t draw_calls_ = 0;
};

// ---- a minimal instanced OpenGL ES 3 program ----------------------------------------------

class MinimalGles3Drawer final : public SpriteDrawer {
public:
    /// How the program draws.
    struct Options {
        /// Pages and target in sRGB, as the renderer has them, or plain 8-bit, as SDL2's
        /// renderer has them.
        bool srgb = true;
        /// One instance per quad, as the renderer draws; or, without, the same numbers in
        /// each of a quad's four vertices with its corner, drawn through a fixed index
        /// buffer, as SDL2's renderer draws plain vertices.
        bool instanced = true;
    };

    /// A context on EGL's surfaceless platform. Null with `error` without a display.
    static std::unique_ptr<MinimalGles3Drawer> open(std::size_t count, Options options, std::string& error) {
        auto get_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDisplay display =
            get_display ? get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
            error = "no surfaceless EGL display";
            return nullptr;
        }
        return std::unique_ptr<MinimalGles3Drawer>(new MinimalGles3Drawer(display, count, options));
    }

    ~MinimalGles3Drawer() override {
        glDeleteVertexArrays(1, &vao_);
        glDeleteBuffers(1, &buffer_);
        glDeleteBuffers(1, &indices_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &target_);
        glDeleteTextures(2, pages_);
        glDeleteProgram(program_);
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }

    void frame() override {
        const float texel = 1.0f / PAGE;
        // Quads into instances grouped by page (counting sort), as any batching renderer does.
        std::size_t on_first = 0;
        for (const Quad& q : quads_) on_first += q.image == 0;
        std::size_t next[2] = {0, on_first};
        const std::size_t per_quad = instanced_ ? 1 : 4;
        for (const Quad& q : quads_) {
            Instance* const m = &instances_[next[q.image]++ * per_quad];
            m[0] = {{q.x, q.y, q.w, q.h},
                    {std::cos(q.angle), std::sin(q.angle)},
                    {0.5f * texel, 0.5f * texel, (REGION - 0.5f) * texel, (REGION - 0.5f) * texel},
                    {q.tint[0], q.tint[1], q.tint[2], q.tint[3]},
                    {0.0f, 0.0f}};
            for (std::size_t k = 1; k < per_quad; ++k) {
                m[k] = m[0];
                m[k].corner[0] = k == 1 || k == 2 ? 1.0f : 0.0f;
                m[k].corner[1] = k >= 2 ? 1.0f : 0.0f;
            }
        }
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(instances_.size() * sizeof(Instance)),
                        instances_.data());
        const GLfloat clear[] = {0.1f, 0.1f, 0.1f, 1.0f};
        glClearBufferfv(GL_COLOR, 0, clear);
        const std::size_t ranges[2][2] = {{0, on_first}, {on_first, quads_.size()}};
        for (int page = 0; page < 2; ++page) {
            glBindTexture(GL_TEXTURE_2D, pages_[page]);
            const auto quads = static_cast<GLsizei>(ranges[page][1] - ranges[page][0]);
            bind_instances(ranges[page][0] * per_quad);
            if (instanced_) {
                glDrawArraysInstanced(GL_TRIANGLES, 0, 6, quads);
            } else {
                glDrawElements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_INT, nullptr);
            }
        }
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(fence);
    }

    Pixels pixels() override {
        Pixels bottom_up(std::size_t(WIDTH) * HEIGHT * 4);
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        Pixels rows(bottom_up.size());
        const std::size_t row = std::size_t(WIDTH) * 4;
        for (std::size_t y = 0; y < HEIGHT; ++y) {
            std::memcpy(rows.data() + y * row, bottom_up.data() + (HEIGHT - 1 - y) * row, row);
        }
        return rows;
    }

private:
    /// An instance, or a vertex with its corner when drawing without instances.
    struct Instance {
        float placement[4];
        float turn[2];
        float region[4];
        float tint[4];
        float corner[2];
    };

    // The vertex shader's first lines, which say where a vertex's corner comes from, then
    // the rest.
    static constexpr const char* INSTANCED = R"(#version 300 es
const vec2 CORNERS[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
#define CORNER CORNERS[gl_VertexID]
)";
    static constexpr const char* PER_VERTEX = R"(#version 300 es
layout(location = 4) in vec2 corner_of_quad;
#define CORNER corner_of_quad
)";
    static constexpr const char* VERTEX = R"(
layout(location = 0) in vec4 placement;  // centre x, y; width, height
layout(location = 1) in vec2 turn;       // cos, sin
layout(location = 2) in vec4 region;     // u0, v0, u1, v1
layout(location = 3) in vec4 tint;
uniform vec2 to_clip;
out vec2 uv;
out vec4 color;
void main() {
    vec2 corner = CORNER;
    vec2 local = (corner - 0.5) * placement.zw;
    vec2 p = placement.xy + vec2(turn.x * local.x - turn.y * local.y, turn.y * local.x + turn.x * local.y);
    gl_Position = vec4(p.x * to_clip.x - 1.0, 1.0 - p.y * to_clip.y, 0.0, 1.0);
    uv = mix(region.xy, region.zw, corner);
    color = tint;
}
)";

    static constexpr const char* FRAGMENT = R"(#version 300 es
precision highp float;
uniform sampler2D page;
in vec2 uv;
in vec4 color;
out vec4 fragment;
void main() { fragment = texture(page, uv) * color; }
)";

    static GLuint compile(GLenum stage, const char* first, const char* rest = "") {
        GLuint s = glCreateShader(stage);
        const char* sources[] = {first, rest};
        glShaderSource(s, 2, sources, nullptr);
        glCompileShader(s);
        return s;
    }

    MinimalGles3Drawer(EGLDisplay display, std::size_t count, Options options)
        : display_(display), instanced_(options.instanced) {
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        context_ = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);

        program_ = glCreateProgram();
        glAttachShader(program_, compile(GL_VERTEX_SHADER, instanced_ ? INSTANCED : PER_VERTEX, VERTEX));
        glAttachShader(program_, compile(GL_FRAGMENT_SHADER, FRAGMENT));
        glLinkProgram(program_);
        glUseProgram(program_);
        glUniform2f(glGetUniformLocation(program_, "to_clip"), 2.0f / WIDTH, 2.0f / HEIGHT);
        glUniform1i(glGetUniformLocation(program_, "page"), 0);

        const GLenum format = options.srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
        glGenTextures(2, pages_);
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, pages_[i]);
            glTexStorage2D(GL_TEXTURE_2D, 1, format, PAGE, PAGE);
            const auto pixels = image_pixels(i);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, IMAGE, IMAGE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        glTexStorage2D(GL_TEXTURE_2D, 1, format, WIDTH, HEIGHT);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);

        quads_ = make_quads(count);
        instances_.resize(quads_.size() * (instanced_ ? 1 : 4));
        glGenBuffers(1, &buffer_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances_.size() * sizeof(Instance)), nullptr,
                     GL_DYNAMIC_DRAW);
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        for (GLuint i = 0; i < (instanced_ ? 4 : 5); ++i) {
            glEnableVertexAttribArray(i);
            glVertexAttribDivisor(i, instanced_ ? 1 : 0);
        }
        if (!instanced_) {
            // Two triangles over each quad's four vertices, as SDL2's renderer has them.
            std::vector<GLuint> indices;
            indices.reserve(quads_.size() * 6);
            for (GLuint b = 0; b < quads_.size() * 4; b += 4) {
                indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
            }
            glGenBuffers(1, &indices_);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)),
                         indices.data(), GL_STATIC_DRAW);
        }
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glViewport(0, 0, WIDTH, HEIGHT);
    }

    void bind_instances(std::size_t first) {
        const GLint sizes[] = {4, 2, 4, 4, 2};
        const GLsizei offsets[] = {0, 16, 24, 40, 56};
        for (GLuint i = 0; i < (instanced_ ? 4 : 5); ++i) {
            glVertexAttribPointer(i, sizes[i], GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<const void*>(first * sizeof(Instance) + std::size_t(offsets[i])));
        }
    }

    EGLDisplay display_;
    EGLContext context_ = EGL_NO_CONTEXT;
    GLuint program_ = 0;
    GLuint pages_[2] = {0, 0};
    GLuint target_ = 0;
    GLuint framebuffer_ = 0;
    GLuint buffer_ = 0;
    GLuint indices_ = 0;
    GLuint vao_ = 0;
    bool instanced_;
    std::vector<Quad> quads_;
    std::vector<Instance> instances_;
};

// ---- SDL2's renderer ----------------------------------------------------------------------

class Sdl2Drawer final : public SpriteDrawer {
public:
    /// Without a display: the offscreen video driver and its OpenGL ES 2 renderer drawing
    /// into a target texture, or SDL's software renderer drawing into a surface when no GL
    /// renderer can be made. Null with `error` when neither opens.
    static std::unique_ptr<Sdl2Drawer> open(std::size_t count, std::string& error) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return nullptr;
        }
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
        SDL_Window* window = SDL_CreateWindow("bench", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        SDL_Renderer* sdl =
            window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE) : nullptr;
        SDL_Surface* surface = nullptr;
        if (!sdl) {
            surface = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 32, SDL_PIXELFORMAT_RGBA32);
            sdl = SDL_CreateSoftwareRenderer(surface);
        }
        if (!sdl) {
            error = SDL_GetError();
            if (surface) SDL_FreeSurface(surface);
            if (window) SDL_DestroyWindow(window);
            SDL_Quit();
            return nullptr;
        }
        return std::unique_ptr<Sdl2Drawer>(new Sdl2Drawer(window, sdl, surface, count));
    }

    ~Sdl2Drawer() override {
        SDL_DestroyTexture(pages_[0]);
        SDL_DestroyTexture(pages_[1]);
        if (target_) SDL_DestroyTexture(target_);
        SDL_DestroyRenderer(sdl_);
        if (surface_) SDL_FreeSurface(surface_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    void frame() override {
        const float texel = 1.0f / PAGE;
        const float u0 = 0.5f * texel, u1 = (REGION - 0.5f) * texel;
        vertices_[0].clear();
        vertices_[1].clear();
        for (const Quad& q : quads_) {
            const float c = std::cos(q.angle), s = std::sin(q.angle);
            const SDL_Color tint{static_cast<Uint8>(q.tint[0] * 255), static_cast<Uint8>(q.tint[1] * 255),
                                 static_cast<Uint8>(q.tint[2] * 255), static_cast<Uint8>(q.tint[3] * 255)};
            const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
            const float uvs[4][2] = {{u0, u0}, {u1, u0}, {u1, u1}, {u0, u1}};
            for (int k = 0; k < 4; ++k) {
                const float lx = corners[k][0] * q.w, ly = corners[k][1] * q.h;
                vertices_[q.image].push_back(
                    {{q.x + c * lx - s * ly, q.y + s * lx + c * ly}, tint, {uvs[k][0], uvs[k][1]}});
            }
        }
        SDL_SetRenderDrawColor(sdl_, 26, 26, 26, 255);
        SDL_RenderClear(sdl_);
        for (int page = 0; page < 2; ++page) {
            const int n = static_cast<int>(vertices_[page].size());
            SDL_RenderGeometry(sdl_, pages_[page], vertices_[page].data(), n, indices_.data(), n / 4 * 6);
        }
        // Reading one pixel back waits until the frame is drawn.
        Uint32 probe = 0;
        const SDL_Rect one{0, 0, 1, 1};
        SDL_RenderReadPixels(sdl_, &one, SDL_PIXELFORMAT_ABGR8888, &probe, 4);
    }

    Pixels pixels() override {
        Pixels rows(std::size_t(WIDTH) * HEIGHT * 4);
        SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_ABGR8888, rows.data(), WIDTH * 4);
        return rows;
    }

    std::string label() const override {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(sdl_, &info);
        return info.name;
    }

private:
    Sdl2Drawer(SDL_Window* window, SDL_Renderer* sdl, SDL_Surface* surface, std::size_t count)
        : window_(window), sdl_(sdl), surface_(surface), quads_(make_quads(count)) {
        target_ = surface ? nullptr
                          : SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, WIDTH, HEIGHT);
        if (target_) SDL_SetRenderTarget(sdl, target_);
        for (int i = 0; i < 2; ++i) {
            pages_[i] = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, PAGE, PAGE);
            const auto pixels = image_pixels(i);
            const SDL_Rect region{0, 0, IMAGE, IMAGE};
            SDL_UpdateTexture(pages_[i], &region, pixels.data(), IMAGE * 4);
            SDL_SetTextureBlendMode(pages_[i], SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(pages_[i], SDL_ScaleModeNearest);
        }
        for (std::size_t i = 0; i < quads_.size(); ++i) {
            const int b = static_cast<int>(i) * 4;
            indices_.insert(indices_.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
        }
    }

    SDL_Window* window_;
    SDL_Renderer* sdl_;
    SDL_Surface* surface_;
    SDL_Texture* target_ = nullptr;
    SDL_Texture* pages_[2] = {nullptr, nullptr};
    std::vector<Quad> quads_;
    std::vector<SDL_Vertex> vertices_[2];
    std::vector<int> indices_;
};

}  // namespace sprite_bench
