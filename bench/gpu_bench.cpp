// 100,000 instanced quads per frame with the sprite shader and the sprite vertex layout,
// drawn through the GPU layer and through direct OpenGL ES calls in the same process.
// One frame: upload the 6.4 MB instance array, clear a 960x540 sRGB target, draw the
// quads in instanced draws, and wait until the GPU has finished.

#include "quillon_gpu/gpu.hpp"
#include "quillon_wgsl/glsl.hpp"

#include "../platform/os/gpu/tests/test_support.hpp"

#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
// gl2ext.h needs the core GL types declared first.
#include <GLES3/gl32.h>

#include <GLES2/gl2ext.h>

#include <array>
#include <random>

namespace {

using namespace quillon_gpu;

// Runs the same scene through two implementations, so the difference between their times shows the
// cost of the layer. Both take their instances, atlas bytes and camera values from the helpers
// here, and both use the shader that sprite_source reads or its equivalent in the test setup. Each
// benchmark creates its device or context and its resources first, then repeats upload, clear,
// draw and wait in the timed loop. The benchmark argument splits the fixed number of quads into
// equal draws, and a change to the state or the frame steps on one side has to be mirrored on the
// other to keep the figures comparable.
constexpr std::uint32_t QUADS = 100000;
// The target size also bounds the random quad positions and sets the camera values, so all three
// follow a change made here.
constexpr std::uint32_t WIDTH = 960;
constexpr std::uint32_t HEIGHT = 540;

using testing::SpriteInstance;

std::string sprite_source() { return testing::read_shader("sprite.wgsl"); }

// The fixed seed gives both benchmarks the same quads within one program. One angle is drawn per
// quad and stored as its cosine and sine, so the pair has unit length.
std::vector<SpriteInstance> make_instances() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(0, WIDTH), y(0, HEIGHT), angle(0, 6.28318f);
    std::vector<SpriteInstance> v(QUADS);
    for (auto& s : v) {
        float a = angle(rng);
        s = {{x(rng), y(rng)}, {4, 4}, {std::cos(a), std::sin(a), 0.5f, 0.5f}, {0, 0, 1, 1}, {1, 1, 1, 0.8f}};
    }
    return v;
}

// Fills 64x64 pixels of four bytes with a repeating pattern: byte 7 is 259 modulo 256, which is 3.
// The pattern repeats after 256 bytes, exactly one row, so all rows are alike.
std::vector<std::uint8_t> atlas_pixels() {
    std::vector<std::uint8_t> p(64 * 64 * 4);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 37);
    return p;
}

// Half the target size, then 2 divided by the size with y negated. Subtracting the first pair and
// multiplying by the second maps pixels to clip space: x = 960 gives 480 * 2 / 960 = 1, and y = 0
// gives -270 * -2 / 540 = 1.
const std::array<float, 8> kCamera = {WIDTH * 0.5f, HEIGHT * 0.5f, 2.0f / WIDTH, -2.0f / HEIGHT, 1, 0, 0, 0};

void through_layer(benchmark::State& state) {
    const auto draws = static_cast<std::uint32_t>(state.range(0));
    Instance instance = create_instance();
    auto adapter = instance.request_adapter();
    // A machine without a usable adapter reports the benchmark as skipped with the layer's message
    // instead of ending the whole run.
    if (!adapter) {
        state.SkipWithError(adapter.error().message.c_str());
        return;
    }
    Device device = adapter->request_device({"bench", Limits::downlevel_webgl2()}).value();
    Queue queue = device.queue();
    testing::SpriteSetup setup(device);
    RenderPipeline pipeline =
        setup.pipeline(device, TextureFormat::Rgba8UnormSrgb, 1, BlendState::alpha_blending()).value();
    Texture atlas = device.create_texture({.label = "sprite atlas page",
                                           .size = {64, 64, 1},
                                           .format = TextureFormat::Rgba8UnormSrgb,
                                           .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    auto pixels = atlas_pixels();
    // The layout is offset 0, 256 bytes per row (64 pixels of 4 bytes) and 64 rows, matching what
    // atlas_pixels returns.
    queue.write_texture({atlas}, std::as_bytes(std::span(pixels)), {0, 256, 64}, {64, 64, 1});
    Buffer camera = device.create_buffer_init({"camera", std::as_bytes(std::span(kCamera)), BufferUsage::Uniform});
    BindGroup camera_group =
        device.create_bind_group({"camera group", setup.camera_layout, {{0, BufferBinding{camera}}}});
    BindGroup atlas_group =
        device.create_bind_group({"atlas group",
                                  setup.texture_layout,
                                  {{0, atlas.create_view()}, {1, device.create_sampler({.label = "sprite sampler"})}}});
    auto instances = make_instances();
    // Created without contents; each frame writes the full array into it, which is why it needs
    // CopyDst besides Vertex.
    Buffer instance_buffer = device.create_buffer(
        {"sprite instances", instances.size() * sizeof(SpriteInstance), BufferUsage::Vertex | BufferUsage::CopyDst});
    Texture target = device.create_texture({.label = "target",
                                            .size = {WIDTH, HEIGHT, 1},
                                            .format = TextureFormat::Rgba8UnormSrgb,
                                            .usage = TextureUsage::RenderAttachment});
    TextureView view = target.create_view();
    for (auto _ : state) {
        queue.write_buffer(instance_buffer, 0, std::as_bytes(std::span(instances)));
        CommandEncoder encoder = device.create_command_encoder({"frame"});
        {
            // The enclosing braces destroy the pass before encoder.finish() is called below.
            RenderPassEncoder pass = encoder.begin_render_pass({"sprites", {{view, {}, Color{0.1, 0.1, 0.1, 1}}}, {}});
            // Integer division, so the draw count must divide 100,000 to draw every quad: 1000
            // draws give 100 quads each, while 3 would give 33,333 each and leave one out.
            const std::uint32_t per_draw = QUADS / draws;
            // Batch i starts at instance i * per_draw; with 1000 draws the last one covers 99,900
            // to 99,999.
            for (std::uint32_t i = 0; i < draws; ++i)
                testing::draw_sprites(pass, pipeline, camera_group, atlas_group, instance_buffer, per_draw,
                                      i * per_draw);
        }
        // The blocking poll after the submit puts the GPU's work inside the iteration, as the
        // fence does in direct_gl.
        queue.submit(encoder.finish());
        (void)device.poll({.wait = true});
    }
    state.counters["quads"] = QUADS;
}

// The null length tells GL that the text is null-terminated. GL copies the source during
// glShaderSource, so the pointer need not outlive the call.
GLuint compile(GLenum stage, const std::string& source) {
    GLuint s = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

void direct_gl(benchmark::State& state) {
    const auto draws = static_cast<std::uint32_t>(state.range(0));
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display =
        get_display ? get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    // A null display function has already been turned into EGL_NO_DISPLAY, so this one test covers
    // a missing entry point, a missing display and a failed initialisation.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        state.SkipWithError("no surfaceless EGL display");
        return;
    }
    // Must come before eglCreateContext, which creates a context for the API currently bound.
    eglBindAPI(EGL_OPENGL_ES_API);
    // Version 3.1 is the first with the separate vertex format and binding calls used below.
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    // No surface is needed, because all drawing goes to a framebuffer object. The GL calls that
    // follow depend on this context being current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    auto clip_control = reinterpret_cast<PFNGLCLIPCONTROLEXTPROC>(eglGetProcAddress("glClipControlEXT"));
    auto draw_base_instance = reinterpret_cast<PFNGLDRAWARRAYSINSTANCEDBASEINSTANCEEXTPROC>(
        eglGetProcAddress("glDrawArraysInstancedBaseInstanceEXT"));
    // Only split draws start at an instance other than 0; a single draw uses the core call and
    // runs without the extension.
    if (draws > 1 && !draw_base_instance) {
        state.SkipWithError("no GL_EXT_base_instance");
        return;
    }
    // Puts the clip-space origin at the upper left and the depth range at 0 to 1, the convention
    // of WebGPU, in place of GL's lower left and -1 to 1.
    if (clip_control) clip_control(GL_UPPER_LEFT_EXT, GL_ZERO_TO_ONE_EXT);

    // The same program the layer builds: the sprite shader's GLSL translation.
    auto module = quillon_wgsl::Module::parse(sprite_source()).value();
    auto glsl = quillon_wgsl::translate_to_glsl(module, "vs_main", std::string_view("fs_main")).value();
    GLuint program = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, glsl.vertex_source), fs = compile(GL_FRAGMENT_SHADER, glsl.fragment_source);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glUseProgram(program);
    // Connects the camera block to uniform binding point 0, the index that glBindBufferRange uses
    // in the loop.
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "qb_0_0"), 0);
    // Points the shader's sampler at texture unit 0, where the loop binds the atlas and the
    // sampler object. glUniform1i writes to the program in use, so glUseProgram has to come first.
    glUniform1i(glGetUniformLocation(program, glsl.samplers.at(0).name.c_str()), 0);

    GLuint camera = 0, instance_buffer = 0, vao = 0, atlas = 0, sampler = 0, target = 0, fbo = 0;
    glGenBuffers(1, &camera);
    glBindBuffer(GL_UNIFORM_BUFFER, camera);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(kCamera), kCamera.data(), GL_DYNAMIC_DRAW);
    auto instances = make_instances();
    glGenBuffers(1, &instance_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, instance_buffer);
    // Reserves the storage without filling it, so the loop can overwrite it with glBufferSubData
    // and never reallocates.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(SpriteInstance)), nullptr,
                 GL_DYNAMIC_DRAW);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    const GLint sizes[] = {2, 2, 4, 4, 4};
    // Byte offsets that follow from the component counts above at 4 bytes per float: 2 floats end
    // at 8, 4 at 16, 8 at 32, 12 at 48 and all 16 at 64. They must match the field order of
    // SpriteInstance.
    const GLuint offsets[] = {0, 8, 16, 32, 48};
    for (GLuint i = 0; i < 5; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribFormat(i, sizes[i], GL_FLOAT, GL_FALSE, offsets[i]);
        glVertexAttribBinding(i, 0);
    }
    // Advances binding 0 once per instance instead of once per vertex, so the six vertices of a
    // quad read the same record.
    glVertexBindingDivisor(0, 1);
    // The stride of 64 has to equal sizeof(SpriteInstance), or each quad after the first would
    // read shifted data.
    glBindVertexBuffer(0, instance_buffer, 0, 64);
    auto pixels = atlas_pixels();
    glGenTextures(1, &atlas);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, 64, 64);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, WIDTH, HEIGHT);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glEnable(GL_BLEND);
    // Colour is weighted by source alpha, while alpha itself is added with weight 1. With source
    // alpha 0.8, colour becomes 0.8 source + 0.2 target, and a target alpha of 1 stays 0.8 + 0.2 =
    // 1.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (auto _ : state) {
        glBindBuffer(GL_ARRAY_BUFFER, instance_buffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(instances.size() * sizeof(SpriteInstance)),
                        instances.data());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        const GLfloat clear[] = {0.1f, 0.1f, 0.1f, 1.0f};
        // Clears the first colour attachment of the bound draw framebuffer, so the bind above must
        // precede it.
        glClearBufferfv(GL_COLOR, 0, clear);
        glViewport(0, 0, WIDTH, HEIGHT);
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindBufferRange(GL_UNIFORM_BUFFER, 0, camera, 0, sizeof(kCamera));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas);
        glBindSampler(0, sampler);
        const GLsizei per_draw = static_cast<GLsizei>(QUADS / draws);
        if (draws == 1) {
            glDrawArraysInstanced(GL_TRIANGLES, 0, 6, per_draw);
        } else {
            // Equal batches as in through_layer; the base instance shifts where the per-instance
            // attributes are read, so the buffer binding stays unchanged between draws.
            for (std::uint32_t i = 0; i < draws; ++i)
                draw_base_instance(GL_TRIANGLES, 0, 6, per_draw, i * static_cast<GLuint>(per_draw));
        }
        // The fence follows the frame's draws in the command stream, so it is signalled only once
        // they are complete.
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // The flush bit sends the queued commands to the GPU; without it the wait could be for a
        // fence that was never submitted.
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(fence);
    }
    state.counters["quads"] = QUADS;
    // Deleting GL objects needs the context to be current, so this comes before it is released.
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &atlas);
    glDeleteSamplers(1, &sampler);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &instance_buffer);
    glDeleteBuffers(1, &camera);
    glDeleteProgram(program);
    // Releasing the context first lets eglDestroyContext free it at once; a context that is still
    // current is only marked for deletion.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}

}  // namespace

// The argument is the number of draws the quads are split into: 1, or 1000 batches of 100
// as a renderer with many atlas pages and layers would issue them.
BENCHMARK(through_layer)->Name("gpu/100k_quads/layer")->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is used because the thread spends part of each frame blocked on the GPU, which
// CPU time would leave out.
BENCHMARK(direct_gl)->Name("gpu/100k_quads/direct_gl")->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
