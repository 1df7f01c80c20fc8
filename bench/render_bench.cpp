// Sprites per frame, side by side: the renderer against SDL2's own renderer and against a
// minimal hand-written instanced OpenGL ES 3 renderer, all on llvmpipe in one process.
//
// The workload is the same for all three (sprite_workload.hpp): N rotated, tinted quads of
// 4 to 12 pixels, each sampling a 16 x 16 region of one of two 1000 x 1000 images that sit
// on two atlas pages, in random page order, drawn into a 960 x 540 sRGB target with alpha
// blending. A frame turns the quad list into GPU data, uploads it, clears, draws and waits
// for the GPU.
//
// Run: cmake --preset ci && cmake --build build/ci -j3 --target bench_render && build/ci/bench/bench_render

#include "alloc_counter.hpp"
#include "bench_renderer.hpp"
#include "quillon_render/renderer.hpp"
#include "quillon_render/scene.hpp"
#include "quillon_render/scene_renderer.hpp"
#include "sprite_workload.hpp"

#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/// The shortest repetition: the figure least disturbed by other work on a shared machine.
double shortest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

using namespace sprite_bench;

void renderer(benchmark::State& state) {
    using namespace quillon_render;
    auto bench = quillon_bench::open_bench_renderer(state, "quillon 2D");
    if (!bench) return;
    quillon_gpu::Device& device = bench->device;
    gpu::Renderer& r = bench->renderer;
    quillon_gpu::Texture target = quillon_bench::bench_target(device, WIDTH, HEIGHT);
    const quillon_gpu::TextureView view = target.create_view();

    RenderScene scene = sprite_scene(static_cast<std::size_t>(state.range(0)));
    RenderSettings settings;
    settings.clear_color = {0.1f, 0.1f, 0.1f, 1.0f};
    // The first frame uploads the pages and grows the instance buffer.
    gpu::render_scenes(r, view, WIDTH, HEIGHT, scene, settings).value();
    std::uint32_t draw_calls = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = quillon_bench::allocations();
        draw_calls = gpu::render_scenes(r, view, WIDTH, HEIGHT, scene, settings).value().draw_calls;
        allocations = quillon_bench::allocations() - before;
        device.poll({.wait = true, .submission = std::nullopt, .timeout = std::nullopt}).value();
    }
    state.counters["draw_calls"] = draw_calls;
    state.counters["allocations"] = static_cast<double>(allocations);
}

// ---- batching on the CPU, side by side ------------------------------------------------

/// The renderer's CPU share of a frame: the sprite list, with one rectangle per texture
/// (`sheet:0`) or a sprite sheet's frame per sprite (`sheet:1`), turned into sorted
/// instances and batches by `build_sprite_batch` (`minimal:0`), or the same instance bytes
/// filled by the minimal loop (`minimal:1`). Both are checked to give equal bytes before
/// anything is timed.
void batching(benchmark::State& state) {
    using namespace quillon_render;
    const RenderScene scene = sprite_scene(static_cast<std::size_t>(state.range(0)),
                                           state.range(1) == 0 ? Rects::OnePerTexture : Rects::PerSprite);
    const batch::SpriteDrawList& list = scene.sprites;
    const atlas::TextureAtlas& atlas = scene.assets.atlas;
    batch::SpriteBatch batch;
    batch::build_sprite_batch(list, atlas, batch).value();
    std::vector<batch::SpriteInstance> minimal;
    fill_minimal(list, atlas, minimal);
    if (minimal.size() != batch.instances.size() ||
        std::memcmp(minimal.data(), batch.instances.data(), minimal.size() * sizeof(batch::SpriteInstance)) != 0) {
        state.SkipWithError("the minimal loop and the batcher wrote different instances");
        return;
    }
    const bool quillon = state.range(2) == 0;
    for (auto _ : state) {
        if (quillon) {
            batch::build_sprite_batch(list, atlas, batch).value();
            benchmark::DoNotOptimize(batch.instances.data());
        } else {
            fill_minimal(list, atlas, minimal);
            benchmark::DoNotOptimize(minimal.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["batches"] = static_cast<double>(batch.batches.size());
}

/// The workload's list as other frames have it (arg 1): 0 as it is (two pages in random
/// order), 1 sorted by page (already in draw order), 2 on four layers in turn, 3 without
/// rotation, 4 spread over twice the width (about half culled), 5 in paint order over eight
/// layers (a batch at nearly every record).
void batching_lists(benchmark::State& state) {
    using namespace quillon_render;
    RenderScene scene = sprite_scene(static_cast<std::size_t>(state.range(0)));
    std::vector<batch::SpriteDraw>& sprites = scene.sprites.sprites;
    const std::size_t count = sprites.size();
    switch (state.range(1)) {
        case 1:
            std::stable_sort(sprites.begin(), sprites.end(),
                             [](const batch::SpriteDraw& a, const batch::SpriteDraw& b) {
                                 return a.texture.index < b.texture.index;
                             });
            break;
        case 2:
            for (std::size_t i = 0; i < count; ++i) sprites[i].layer = static_cast<std::int32_t>(i % 4);
            break;
        case 3:
            for (batch::SpriteDraw& d : sprites) d.rotation = 0.0f;
            break;
        case 4:
            for (batch::SpriteDraw& d : sprites) d.position[0] = d.position[0] * 2.0f - WIDTH / 2.0f;
            break;
        case 5:
            scene.sprites.keep_order = true;
            for (std::size_t i = 0; i < count; ++i) sprites[i].layer = static_cast<std::int32_t>(i * 8 / count);
            break;
        default: break;
    }
    batch::SpriteBatch batch;
    batch::build_sprite_batch(scene.sprites, scene.assets.atlas, batch).value();
    for (auto _ : state) {
        batch::build_sprite_batch(scene.sprites, scene.assets.atlas, batch).value();
        benchmark::DoNotOptimize(batch.instances.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["batches"] = static_cast<double>(batch.batches.size());
    state.counters["culled"] = static_cast<double>(batch.culled);
}

// ---- a minimal instanced OpenGL ES 3 renderer -------------------------------------------

const char* MINIMAL_VERTEX = R"(#version 300 es
layout(location = 0) in vec4 placement;  // centre x, y; width, height
layout(location = 1) in vec2 turn;       // cos, sin
layout(location = 2) in vec4 region;     // u0, v0, u1, v1
layout(location = 3) in vec4 tint;
uniform vec2 to_clip;
out vec2 uv;
out vec4 color;
const vec2 CORNERS[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
void main() {
    vec2 corner = CORNERS[gl_VertexID];
    vec2 local = (corner - 0.5) * placement.zw;
    vec2 p = placement.xy + vec2(turn.x * local.x - turn.y * local.y, turn.y * local.x + turn.x * local.y);
    gl_Position = vec4(p.x * to_clip.x - 1.0, 1.0 - p.y * to_clip.y, 0.0, 1.0);
    uv = mix(region.xy, region.zw, corner);
    color = tint;
}
)";

const char* MINIMAL_FRAGMENT = R"(#version 300 es
precision mediump float;
uniform sampler2D page;
in vec2 uv;
in vec4 color;
out vec4 fragment;
void main() { fragment = texture(page, uv) * color; }
)";

struct MinimalInstance {
    float placement[4];
    float turn[2];
    float region[4];
    float tint[4];
};

GLuint compile(GLenum stage, const char* source) {
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

void minimal_gles3(benchmark::State& state) {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display =
        get_display ? get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        state.SkipWithError("no surfaceless EGL display");
        return;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);

    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, MINIMAL_VERTEX));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, MINIMAL_FRAGMENT));
    glLinkProgram(program);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "to_clip"), 2.0f / WIDTH, 2.0f / HEIGHT);
    glUniform1i(glGetUniformLocation(program, "page"), 0);

    GLuint pages[2];
    glGenTextures(2, pages);
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, pages[i]);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, PAGE, PAGE);
        const auto pixels = image_pixels(i);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, IMAGE, IMAGE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    GLuint target = 0, framebuffer = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, WIDTH, HEIGHT);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);

    const std::vector<Quad> quads = make_quads(static_cast<std::size_t>(state.range(0)));
    std::vector<MinimalInstance> instances(quads.size());
    GLuint buffer = 0, vao = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(MinimalInstance)), nullptr,
                 GL_DYNAMIC_DRAW);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    const GLint sizes[] = {4, 2, 4, 4};
    const GLsizei offsets[] = {0, 16, 24, 40};
    const auto bind_instances = [&](std::size_t first) {
        for (GLuint i = 0; i < 4; ++i) {
            glVertexAttribPointer(
                i, sizes[i], GL_FLOAT, GL_FALSE, sizeof(MinimalInstance),
                reinterpret_cast<const void*>(first * sizeof(MinimalInstance) + std::size_t(offsets[i])));
        }
    };
    for (GLuint i = 0; i < 4; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribDivisor(i, 1);
    }
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, WIDTH, HEIGHT);

    const float texel = 1.0f / PAGE;
    for (auto _ : state) {
        // Quads into instances grouped by page (counting sort), as any batching renderer does.
        std::size_t on_first = 0;
        for (const Quad& q : quads) on_first += q.image == 0;
        std::size_t next[2] = {0, on_first};
        for (const Quad& q : quads) {
            MinimalInstance& m = instances[next[q.image]++];
            m = {{q.x, q.y, q.w, q.h},
                 {std::cos(q.angle), std::sin(q.angle)},
                 {0.5f * texel, 0.5f * texel, (REGION - 0.5f) * texel, (REGION - 0.5f) * texel},
                 {q.tint[0], q.tint[1], q.tint[2], q.tint[3]}};
        }
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(instances.size() * sizeof(MinimalInstance)),
                        instances.data());
        const GLfloat clear[] = {0.1f, 0.1f, 0.1f, 1.0f};
        glClearBufferfv(GL_COLOR, 0, clear);
        const std::size_t ranges[2][2] = {{0, on_first}, {on_first, quads.size()}};
        for (int page = 0; page < 2; ++page) {
            glBindTexture(GL_TEXTURE_2D, pages[page]);
            bind_instances(ranges[page][0]);
            glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(ranges[page][1] - ranges[page][0]));
        }
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(fence);
    }
    state.counters["draw_calls"] = 2;
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &buffer);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    glDeleteTextures(2, pages);
    glDeleteProgram(program);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}

// ---- SDL2's renderer ----------------------------------------------------------------------

void sdl2_geometry(benchmark::State& state) {
    // Without a display: the offscreen video driver and its OpenGL ES 2 renderer, or SDL's
    // software renderer drawing into a surface when no GL renderer can be made.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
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
        state.SkipWithError(SDL_GetError());
        SDL_Quit();
        return;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(sdl, &info);
    state.SetLabel(info.name);
    SDL_Texture* target =
        surface ? nullptr : SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, WIDTH, HEIGHT);
    if (target) SDL_SetRenderTarget(sdl, target);
    SDL_Texture* pages[2];
    for (int i = 0; i < 2; ++i) {
        pages[i] = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, PAGE, PAGE);
        const auto pixels = image_pixels(i);
        const SDL_Rect region{0, 0, IMAGE, IMAGE};
        SDL_UpdateTexture(pages[i], &region, pixels.data(), IMAGE * 4);
        SDL_SetTextureBlendMode(pages[i], SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(pages[i], SDL_ScaleModeNearest);
    }
    const std::vector<Quad> quads = make_quads(static_cast<std::size_t>(state.range(0)));
    std::vector<SDL_Vertex> vertices[2];
    std::vector<int> indices;
    for (std::size_t i = 0; i < quads.size(); ++i) {
        const int b = static_cast<int>(i) * 4;
        indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    const float texel = 1.0f / PAGE;
    const float u0 = 0.5f * texel, u1 = (REGION - 0.5f) * texel;
    for (auto _ : state) {
        vertices[0].clear();
        vertices[1].clear();
        for (const Quad& q : quads) {
            const float c = std::cos(q.angle), s = std::sin(q.angle);
            const SDL_Color tint{static_cast<Uint8>(q.tint[0] * 255), static_cast<Uint8>(q.tint[1] * 255),
                                 static_cast<Uint8>(q.tint[2] * 255), static_cast<Uint8>(q.tint[3] * 255)};
            const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
            const float uvs[4][2] = {{u0, u0}, {u1, u0}, {u1, u1}, {u0, u1}};
            for (int k = 0; k < 4; ++k) {
                const float lx = corners[k][0] * q.w, ly = corners[k][1] * q.h;
                vertices[q.image].push_back(
                    {{q.x + c * lx - s * ly, q.y + s * lx + c * ly}, tint, {uvs[k][0], uvs[k][1]}});
            }
        }
        SDL_SetRenderDrawColor(sdl, 26, 26, 26, 255);
        SDL_RenderClear(sdl);
        for (int page = 0; page < 2; ++page) {
            const int n = static_cast<int>(vertices[page].size());
            SDL_RenderGeometry(sdl, pages[page], vertices[page].data(), n, indices.data(), n / 4 * 6);
        }
        // Reading one pixel back waits until the frame is drawn.
        Uint32 probe = 0;
        const SDL_Rect one{0, 0, 1, 1};
        SDL_RenderReadPixels(sdl, &one, SDL_PIXELFORMAT_ABGR8888, &probe, 4);
        benchmark::DoNotOptimize(probe);
    }
    state.counters["draw_calls"] = 2;
    SDL_DestroyTexture(pages[0]);
    SDL_DestroyTexture(pages[1]);
    if (target) SDL_DestroyTexture(target);
    SDL_DestroyRenderer(sdl);
    if (surface) SDL_FreeSurface(surface);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace

BENCHMARK(renderer)
    ->Name("sprites/quillon")
    ->ComputeStatistics("min", shortest)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(batching)
    ->Name("sprites/batching")
    ->ArgNames({"sprites", "sheet", "minimal"})
    ->ArgsProduct({{10000, 100000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(batching_lists)
    ->Name("sprites/batching_lists")
    ->ArgNames({"sprites", "list"})
    ->ArgsProduct({{10000, 100000}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(minimal_gles3)
    ->Name("sprites/minimal_gles3")
    ->ComputeStatistics("min", shortest)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(sdl2_geometry)
    ->Name("sprites/sdl2_geometry")
    ->ComputeStatistics("min", shortest)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
