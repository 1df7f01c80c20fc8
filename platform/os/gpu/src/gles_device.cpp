// The OpenGL ES 3 device: resources, programs and the execution of recorded passes.
//
// WebGPU's conventions are kept by the state set here: clip control gives a top-left
// origin and a 0..1 depth range, so texture row 0 is the top row everywhere; instance
// ranges use base-instance draws (or offset instance buffers); multisampled colour lives
// in renderbuffers and is resolved by a blit; readback goes through a pixel-pack buffer
// and a fence.

#include "gles_internal.hpp"

#include "quillon_wgsl/glsl.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>

#include <algorithm>
#include <cstring>

namespace quillon_gpu::gles {

using namespace detail;
using quillon::panic;

namespace {

// Turns neutral GPU objects and recorded commands into OpenGL ES calls. The create methods hang a
// native object holding GL names on the neutral object, and later work finds the names through it.
// A submission is replayed record by record: a pass finds or builds its framebuffer, clears,
// gathers bindings in a DrawState that is flushed at the next draw, then resolves and discards. A
// fence per submission, keyed by serial, tells when the work is done, while framebuffers are
// cached by object id until a texture or view is released. Overriding methods that call GL make
// the context current first, and the private helpers rely on that.
struct GlBuffer final : NativeObject {
    std::shared_ptr<Context> ctx;
    GLuint name = 0;
    ~GlBuffer() override {
        ctx->make_current();
        glDeleteBuffers(1, &name);
    }
};

// Just one of the two names is set: create_texture fills renderbuffer for sample counts above 1
// and texture otherwise. attach and create_texture_view test the names to tell the cases apart, so
// filling both would send attachments to the renderbuffer. The shared context is held so that the
// names can still be deleted after the device is gone.
struct GlTexture final : NativeObject {
    std::shared_ptr<Context> ctx;
    GLuint texture = 0;
    GLuint renderbuffer = 0;
    GlFormat format;
    ~GlTexture() override {
        ctx->make_current();
        if (texture) glDeleteTextures(1, &texture);
        if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
    }
};

// Made only for a view whose format differs from its texture's. A view of the same format keeps a
// null native pointer, and view_texture then falls back to the texture's own name.
struct GlView final : NativeObject {
    std::shared_ptr<Context> ctx;
    GLuint own_texture = 0;  ///< a texture view of another format
    ~GlView() override {
        if (own_texture) {
            ctx->make_current();
            glDeleteTextures(1, &own_texture);
        }
    }
};

struct GlSampler final : NativeObject {
    std::shared_ptr<Context> ctx;
    GLuint name = 0;
    ~GlSampler() override {
        ctx->make_current();
        glDeleteSamplers(1, &name);
    }
};

// Maps a WGSL group and binding pair to GL's single flat range of uniform buffer slots. Filled
// when the program is linked and read by prepare_draw to know what to bind where.
struct UniformSlot {
    std::uint32_t group, binding;
    GLuint slot;
};
// WGSL binds textures and samplers apart, but a GLSL sampler uniform reads both through one
// texture unit, so each entry stores the pair that meets in a unit. A sampler_group of 0xFFFFFFFF
// means the texture is read without a sampler object.
struct SamplerUnit {
    std::uint32_t texture_group, texture_binding, sampler_group, sampler_binding;
    GLint unit;
};

// The linked program, its vertex layout and the tables that lead from WGSL bindings to GL slots. A
// creation that fails half-way also ends in this destructor: vao may still be 0 then, which
// glDeleteVertexArrays ignores.
struct GlPipeline final : NativeObject {
    std::shared_ptr<Context> ctx;
    GLuint program = 0;
    GLuint vao = 0;
    std::vector<UniformSlot> uniforms;
    std::vector<SamplerUnit> samplers;
    // Stays -1 unless the shader uses the uniform; prepare_draw uploads the first instance only
    // for a value of 0 or more.
    GLint base_instance_location = -1;
    ~GlPipeline() override {
        ctx->make_current();
        glDeleteProgram(program);
        glDeleteVertexArrays(1, &vao);
    }
};

// The downcast is unchecked, so b must have been given its storage by create_buffer of this
// backend. A buffer without storage ends in a panic here rather than in a bind of name 0, which
// would silently unbind.
GLuint buffer_name(const BufferObject& b) {
    if (!b.native) panic("buffer '{}' has no GL storage", b.label);
    return static_cast<const GlBuffer&>(*b.native).name;
}
const GlTexture& gl_texture(const TextureObject& t) {
    if (!t.native) panic("texture '{}' has no GL storage", t.label);
    return static_cast<const GlTexture&>(*t.native);
}
// Picks the view's own name if the format was changed, else the name of the texture behind it. For
// a multisampled texture the result is 0, because its storage is a renderbuffer; attach therefore
// tests for that case before calling here.
GLuint view_texture(const TextureViewObject& v) {
    if (v.native && static_cast<const GlView&>(*v.native).own_texture)
        return static_cast<const GlView&>(*v.native).own_texture;
    return gl_texture(*v.texture).texture;
}

// Always and Undefined both end in the default branch and give GL_ALWAYS. Callers that must tell
// Undefined apart, such as create_sampler, check for it before the call.
GLenum compare_func(CompareFunction f) {
    switch (f) {
        case CompareFunction::Never: return GL_NEVER;
        case CompareFunction::Less: return GL_LESS;
        case CompareFunction::Equal: return GL_EQUAL;
        case CompareFunction::LessEqual: return GL_LEQUAL;
        case CompareFunction::Greater: return GL_GREATER;
        case CompareFunction::NotEqual: return GL_NOTEQUAL;
        case CompareFunction::GreaterEqual: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

// The switch has no default branch, so a compiler can warn when an enumerator is added without a
// case. The return after it serves values outside the listed ones.
GLenum blend_factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::Src: return GL_SRC_COLOR;
        case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::Dst: return GL_DST_COLOR;
        case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::DstAlpha: return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

GLenum blend_op(BlendOperation o) {
    switch (o) {
        case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
        case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOperation::Min: return GL_MIN;
        case BlendOperation::Max: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

GLenum address(AddressMode m) {
    switch (m) {
        case AddressMode::Repeat: return GL_REPEAT;
        case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
        default: return GL_CLAMP_TO_EDGE;
    }
}

// How one vertex attribute is described to GL. With normalized set, integers are scaled to floats,
// so an unsigned byte of 255 reads as 1.0; with integer set, they reach the shader as integers and
// need the separate glVertexAttribIFormat call.
struct AttribFormat {
    GLint size;
    GLenum type;
    bool normalized;
    bool integer;
};
AttribFormat attrib_format(VertexFormat f) {
    switch (f) {
        case VertexFormat::Float32: return {1, GL_FLOAT, false, false};
        case VertexFormat::Float32x2: return {2, GL_FLOAT, false, false};
        case VertexFormat::Float32x3: return {3, GL_FLOAT, false, false};
        case VertexFormat::Float32x4: return {4, GL_FLOAT, false, false};
        case VertexFormat::Uint32: return {1, GL_UNSIGNED_INT, false, true};
        case VertexFormat::Uint32x2: return {2, GL_UNSIGNED_INT, false, true};
        case VertexFormat::Uint32x3: return {3, GL_UNSIGNED_INT, false, true};
        case VertexFormat::Uint32x4: return {4, GL_UNSIGNED_INT, false, true};
        case VertexFormat::Sint32: return {1, GL_INT, false, true};
        case VertexFormat::Sint32x2: return {2, GL_INT, false, true};
        case VertexFormat::Sint32x3: return {3, GL_INT, false, true};
        case VertexFormat::Sint32x4: return {4, GL_INT, false, true};
        case VertexFormat::Unorm8x4: return {4, GL_UNSIGNED_BYTE, true, false};
        case VertexFormat::Snorm8x4: return {4, GL_BYTE, true, false};
        case VertexFormat::Uint8x4: return {4, GL_UNSIGNED_BYTE, false, true};
    }
    return {4, GL_FLOAT, false, false};
}

// Reads the log of a shader, or of a program when the flag is set, since GL has separate queries
// for the two. The reported length counts the closing null and is 0 when there is no log, so at
// least one character is allocated and trailing nulls and newlines are trimmed. An empty log comes
// back as an empty string.
std::string shader_log(GLuint shader, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(shader, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
    if (program)
        glGetProgramInfoLog(shader, length, nullptr, text.data());
    else
        glGetShaderInfoLog(shader, length, nullptr, text.data());
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    return text;
}

// On success the caller owns the shader name and must delete it. On failure the log is read before
// the shader is deleted, as it goes away with the shader.
quillon::Expected<GLuint, std::string> compile(GLenum stage, const std::string& source) {
    GLuint s = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::string log = shader_log(s, false);
        glDeleteShader(s);
        return quillon::unexpected(log);
    }
    return s;
}

/// Everything a pass tracks between draws, applied lazily at the next draw.
struct DrawState {
    // The pointers in this struct refer to objects held by the pass's recorded commands. They stay
    // valid because run_pass does not change the command list while it walks it.
    RenderPipelineObject* pipeline = nullptr;
    GlPipeline* gl = nullptr;
    bool pipeline_dirty = false;
    // Indexed by group number and null until set. prepare_draw follows the entries its pipeline
    // needs without a null check, so the recorded pass must have set those groups before the draw.
    std::array<Commands::SetBindGroup*, 4> groups{};
    bool groups_dirty = false;
    std::array<Commands::SetVertexBuffer*, 16> vertex{};
    bool vertex_dirty = false;
    // The first instance already added to the bound vertex buffer offsets. It matters only when
    // base-instance draws are emulated: a draw with another first instance must then bind the
    // instance buffers again, even if no buffer was changed.
    std::uint32_t bound_first_instance = 0;
    Commands::SetIndexBuffer* index = nullptr;
    bool index_dirty = false;
};

class GlDevice final : public DeviceBackend {
public:
    // These settings are made once and counted on from then on. The alignments of 1 matter for
    // narrow formats: with GL's default of 4, an R8 row 3 texels wide would be taken as 4 bytes
    // long, and tightly packed uploads would slant from the second row on.
    explicit GlDevice(std::shared_ptr<Context> ctx) : ctx_(std::move(ctx)) {
        ctx_->make_current();
        ctx_->ext.clip_control(GL_UPPER_LEFT_EXT, GL_ZERO_TO_ONE_EXT);
        // GL dithers colour writes by default; WebGPU's results are never dithered.
        glDisable(GL_DITHER);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }

    // Frees the framebuffers and fences that the device itself owns. Buffers, textures and
    // pipelines are freed by their own native objects, which share the context and may outlive the
    // device.
    ~GlDevice() override {
        ctx_->make_current();
        for (auto& [key, fbo] : fbos_) glDeleteFramebuffers(1, &fbo);
        for (auto& [serial, sync] : fences_) glDeleteSync(sync);
    }

    std::shared_ptr<Context> context() const { return ctx_; }

    // Does nothing without the debug label extension or with an empty text. The length is passed
    // explicitly, so the text is not scanned for a null.
    void label(GLenum kind, GLuint name, const std::string& text) {
        if (ctx_->ext.object_label && !text.empty())
            ctx_->ext.object_label(kind, name, static_cast<GLsizei>(text.size()), text.c_str());
    }

    // ---- resources ------------------------------------------------------------------

    void create_buffer(BufferObject& b, std::span<const std::byte> initial) override {
        // The buffer is bound to GL_COPY_WRITE_BUFFER because that target is not part of any
        // vertex array or draw state; binding to GL_ELEMENT_ARRAY_BUFFER would alter the bound
        // vertex array. With no initial bytes the storage is allocated with undefined contents.
        ctx_->make_current();
        auto n = std::make_unique<GlBuffer>();
        n->ctx = ctx_;
        glGenBuffers(1, &n->name);
        glBindBuffer(GL_COPY_WRITE_BUFFER, n->name);
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(b.size), initial.empty() ? nullptr : initial.data(),
                     has_flags(b.usage, BufferUsage::MapRead) ? GL_STREAM_READ : GL_DYNAMIC_DRAW);
        label(GL_BUFFER_KHR, n->name, b.label);
        b.native = std::move(n);
    }

    void create_texture(TextureObject& t) override {
        ctx_->make_current();
        const auto& d = t.descriptor;
        auto n = std::make_unique<GlTexture>();
        n->ctx = ctx_;
        n->format = gl_format(d.format);
        // gl_format gives an empty entry for formats it has no case for, so an internal format of
        // 0 means unsupported. Stopping here keeps the bad format from turning into a GL error
        // that surfaces much later.
        if (n->format.internal == 0)
            panic("texture '{}': {} is not supported by the GLES backend", t.label, format_name(d.format));
        auto w = static_cast<GLsizei>(d.size.width), h = static_cast<GLsizei>(d.size.height);
        // Multisampled storage can be drawn to and resolved but not sampled, since a renderbuffer
        // has no texture name. The single-sampled branch uses immutable storage with one level,
        // which glTextureView-style calls require of the texture they alias.
        if (d.sample_count > 1) {
            glGenRenderbuffers(1, &n->renderbuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, n->renderbuffer);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(d.sample_count), n->format.internal,
                                             w, h);
            label(GL_RENDERBUFFER, n->renderbuffer, t.label);
        } else {
            glGenTextures(1, &n->texture);
            glBindTexture(GL_TEXTURE_2D, n->texture);
            glTexStorage2D(GL_TEXTURE_2D, 1, n->format.internal, w, h);
            label(GL_TEXTURE, n->texture, t.label);
        }
        t.native = std::move(n);
    }

    void create_texture_view(TextureViewObject& v) override {
        // A view of the same format needs no GL object, so native stays null and view_texture uses
        // the texture's name. The checks below apply only to views that reinterpret the texels,
        // for instance Rgba8Unorm storage read as Rgba8UnormSrgb.
        if (v.format == v.texture->descriptor.format) return;
        const GlTexture& t = gl_texture(*v.texture);
        if (!t.texture) panic("texture '{}': views of another format need a single-sampled texture", v.texture->label);
        if (!ctx_->ext.texture_view)
            panic("texture '{}': views of another format need GL_OES_texture_view or GL_EXT_texture_view",
                  v.texture->label);
        ctx_->make_current();
        auto n = std::make_unique<GlView>();
        n->ctx = ctx_;
        // The name must be fresh and never bound before the view call, because binding it would
        // fix its target and make the call fail. The view spans level 0 and layer 0, one of each,
        // matching what create_texture allocates.
        glGenTextures(1, &n->own_texture);
        ctx_->ext.texture_view(n->own_texture, GL_TEXTURE_2D, t.texture, gl_format(v.format).internal, 0, 1, 0, 1);
        label(GL_TEXTURE, n->own_texture, v.label);
        v.native = std::move(n);
    }

    void create_sampler(SamplerObject& s) override {
        ctx_->make_current();
        const auto& d = s.descriptor;
        auto n = std::make_unique<GlSampler>();
        n->ctx = ctx_;
        glGenSamplers(1, &n->name);
        GLuint name = n->name;
        glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(address(d.address_mode_u)));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(address(d.address_mode_v)));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(address(d.address_mode_w)));
        glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
        // GL packs the minification and mipmap filters into one enum, so the two choices select
        // among four values. A mipmapping filter also works on the one-level textures made here,
        // because immutable storage limits sampling to the levels that exist.
        GLenum min =
            d.min_filter == FilterMode::Linear
                ? (d.mipmap_filter == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                : (d.mipmap_filter == FilterMode::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
        glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
        glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
        // Without a compare function the mode stays at GL's default, and the sampler returns the
        // stored depth rather than a comparison result.
        if (d.compare != CompareFunction::Undefined) {
            glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(compare_func(d.compare)));
        }
        if (d.max_anisotropy > 1) glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT, d.max_anisotropy);
        label(GL_SAMPLER_KHR, name, s.label);
        s.native = std::move(n);
    }

    // Translates the WGSL, compiles and links it, assigns buffer slots and texture units, and
    // records the vertex layout in a vertex array. p.native is set only at the end, so a failed
    // creation leaves the pipeline without a native object. Failures come back as shader errors
    // carrying the pipeline's label instead of a panic.
    quillon::Expected<void, Error> create_render_pipeline(RenderPipelineObject& p) override {
        const auto& d = p.descriptor;
        const quillon_wgsl::Module& module = *d.vertex.module.object()->module;
        std::optional<std::string_view> fs;
        if (d.fragment) fs = d.fragment->entry_point;
        auto program = quillon_wgsl::translate_to_glsl(module, d.vertex.entry_point, fs);
        auto fail = [&](std::string m) {
            return quillon::unexpected(Error{ErrorKind::Shader, fmt::format("render pipeline '{}': {}", p.label, m)});
        };
        if (!program) return fail(program.error().to_string());
        ctx_->make_current();
        auto vs = compile(GL_VERTEX_SHADER, program->vertex_source);
        if (!vs) return fail("the GL compiler refused the translated vertex shader: " + vs.error());
        // A GLES program needs both stages, so the fragment source is compiled even when the
        // descriptor names no fragment entry point. When it fails, the vertex shader is not
        // attached to anything yet and must be deleted by hand.
        auto fsh = compile(GL_FRAGMENT_SHADER, program->fragment_source);
        if (!fsh) {
            glDeleteShader(*vs);
            return fail("the GL compiler refused the translated fragment shader: " + fsh.error());
        }
        auto n = std::make_unique<GlPipeline>();
        n->ctx = ctx_;
        n->program = glCreateProgram();
        glAttachShader(n->program, *vs);
        glAttachShader(n->program, *fsh);
        glLinkProgram(n->program);
        // Deleting attached shaders only marks them; GL frees them once the program is deleted.
        // Dropping them before the link check means the failure path has nothing but the program
        // to clean up, which the native object does.
        glDeleteShader(*vs);
        glDeleteShader(*fsh);
        GLint linked = 0;
        glGetProgramiv(n->program, GL_LINK_STATUS, &linked);
        if (!linked) return fail("the GL linker refused the translated program: " + shader_log(n->program, true));
        label(GL_PROGRAM_KHR, n->program, p.label);
        // glUniform1i below writes to the program in use, so the program must be bound before the
        // sampler units are assigned.
        glUseProgram(n->program);
        GLuint slot = 0;
        for (const auto& b : program->uniform_blocks) {
            GLuint index = glGetUniformBlockIndex(n->program, b.block_name.c_str());
            // GL drops blocks that the linked program does not use and reports no index for them.
            // They are skipped without using up a slot, so slots stay gapless across groups and
            // prepare_draw does not look for bindings the shader ignores.
            if (index == GL_INVALID_INDEX) continue;
            GLint size = 0;
            glGetActiveUniformBlockiv(n->program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
            // GL may round a block up to a multiple of 16 bytes, so the WGSL size is rounded
            // likewise before comparing. A WGSL size of 20 gives (20 + 15) / 16 * 16 = 32: a GL
            // size of 32 passes, while 48 shows that members lie at different offsets. A WGSL size
            // of 0 turns the check off.
            if (b.size != 0 && static_cast<std::uint64_t>(size) > ((b.size + 15) / 16) * 16)
                return fail(
                    fmt::format("uniform block @group({}) @binding({}) is laid out in {} bytes by GL but {} by WGSL",
                                b.group, b.binding, size, b.size));
            glUniformBlockBinding(n->program, index, slot);
            n->uniforms.push_back({b.group, b.binding, slot});
            ++slot;
        }
        GLint unit = 0;
        for (const auto& s : program->samplers) {
            GLint location = glGetUniformLocation(n->program, s.name.c_str());
            // An unused sampler has no location and takes no unit. The unit is stored in the
            // program now and again in the table, and both must agree, since prepare_draw binds
            // textures by the table's value.
            if (location < 0) continue;
            glUniform1i(location, unit);
            n->samplers.push_back({s.texture_group, s.texture_binding, s.sampler_group, s.sampler_binding, unit});
            ++unit;
        }
        if (program->uses_base_instance)
            n->base_instance_location = glGetUniformLocation(n->program, "q_base_instance");
        glUseProgram(0);
        // Keeps the cached value in step with the glUseProgram(0) before it. GL can hand a deleted
        // program's name to a new one, so a stale value here could make apply_pipeline_state skip
        // a bind that is needed.
        current_program_ = 0;
        glGenVertexArrays(1, &n->vao);
        // The vertex array stores formats, slots and divisors but no buffers yet. Keeping layout
        // and buffers apart lets prepare_draw swap buffers with glBindVertexBuffer alone, without
        // describing the attributes again.
        glBindVertexArray(n->vao);
        for (std::size_t slot_index = 0; slot_index < d.vertex.buffers.size(); ++slot_index) {
            const auto& vb = d.vertex.buffers[slot_index];
            for (const auto& a : vb.attributes) {
                AttribFormat f = attrib_format(a.format);
                glEnableVertexAttribArray(a.shader_location);
                if (f.integer)
                    glVertexAttribIFormat(a.shader_location, f.size, f.type, static_cast<GLuint>(a.offset));
                else
                    glVertexAttribFormat(a.shader_location, f.size, f.type, f.normalized,
                                         static_cast<GLuint>(a.offset));
                glVertexAttribBinding(a.shader_location, static_cast<GLuint>(slot_index));
            }
            // A divisor of 1 advances the slot once per instance and 0 once per vertex. It belongs
            // to the slot, not to the attribute, so all attributes fed from one buffer layout step
            // together.
            glVertexBindingDivisor(static_cast<GLuint>(slot_index), vb.step_mode == VertexStepMode::Instance ? 1 : 0);
        }
        glBindVertexArray(0);
        p.native = std::move(n);
        return {};
    }

    // Writes at once, not as part of a recorded command list, so it takes effect before command
    // buffers that are submitted later. GL orders it after work already issued. The range must lie
    // inside the buffer, because glBufferSubData rejects the whole write otherwise.
    void write_buffer(BufferObject& b, std::uint64_t offset, std::span<const std::byte> data) override {
        ctx_->make_current();
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_name(b));
        glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()),
                        data.data());
    }

    // Uploads one rectangle into level 0. The source starts at layout.offset, and its row distance
    // is handed to GL in texels where it divides evenly; with 4 bytes per texel, 256 bytes per row
    // become a row length of 64. A distance of 0 gives row length 0, which GL reads as tightly
    // packed.
    void write_texture(TextureObject& t, const TexelCopyTextureInfo& dst, std::span<const std::byte> data,
                       const TexelCopyBufferLayout& layout, Extent3d size) override {
        ctx_->make_current();
        const GlTexture& gt = gl_texture(t);
        std::uint32_t bpp = bytes_per_texel(t.descriptor.format);
        const std::byte* src = data.data() + layout.offset;
        std::vector<std::byte> packed;
        if (layout.bytes_per_row % bpp != 0) {
            // GL takes row lengths in texels; repack rows that are not whole texels apart.
            std::size_t row = std::size_t{size.width} * bpp;
            // Only the used part of each row is copied. With 3 texels of 4 bytes and rows 14 bytes
            // apart, 14 % 4 is 2, so rows of 12 bytes are taken from offsets 0, 14, 28 and so on.
            // The vector is declared outside the branch because src points into it until the
            // upload.
            packed.resize(row * size.height);
            for (std::uint32_t y = 0; y < size.height; ++y)
                std::memcpy(packed.data() + row * y, src + std::size_t{layout.bytes_per_row} * y, row);
            src = packed.data();
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        } else {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(layout.bytes_per_row / bpp));
        }
        // With a pixel-unpack buffer bound, GL would read src as an offset into that buffer
        // instead of as a memory address.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, gt.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(dst.origin.x), static_cast<GLint>(dst.origin.y),
                        static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height), gt.format.format,
                        gt.format.type, src);
        // The row length is global GL state, so it is put back to 0 for later uploads that expect
        // tight rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    // ---- submissions ----------------------------------------------------------------

    void submit(const std::vector<CommandBufferObject*>& buffers, std::uint64_t serial) override {
        ctx_->make_current();
        for (CommandBufferObject* cb : buffers) {
            for (auto& c : cb->commands) {
                if (auto* pass = std::get_if<RenderPassRecord>(&c))
                    run_pass(*pass);
                else if (auto* copy = std::get_if<CopyTextureToBufferRecord>(&c))
                    run_copy(*copy);
                else
                    run_copy(std::get<CopyBufferToBufferRecord>(c));
            }
        }
        // The fence comes after the last command, so it signals only when the whole submission is
        // done. The flush sends it to the GPU; release_finished polls without flushing and might
        // otherwise never see it signal.
        fences_[serial] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        // Nothing may ever poll (a windowed frame loop does not): fences of finished work go
        // now, and past the limit the oldest submission is waited for.
        release_finished();
        while (fences_.size() > MAX_SUBMISSIONS_IN_FLIGHT) {
            wait_for(fences_.begin()->second, std::chrono::steady_clock::time_point::max());
            glDeleteSync(fences_.begin()->second);
            fences_.erase(fences_.begin());
        }
    }

    // Waits for the fences up to and including serial, oldest first, under one shared deadline;
    // without a timeout the deadline is the far end of the clock. On false, the fences that did
    // finish are already gone and the rest stay tracked, so the call can be repeated. With no such
    // fence left it returns true at once.
    bool wait(std::uint64_t serial, std::optional<std::chrono::milliseconds> timeout) override {
        ctx_->make_current();
        auto deadline =
            timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
        for (auto it = fences_.begin(); it != fences_.end() && it->first <= serial;) {
            if (!wait_for(it->second, deadline)) return false;
            glDeleteSync(it->second);
            it = fences_.erase(it);
        }
        return true;
    }

    // Finished work has no fence any more, so the answer lies in the oldest one left. With fences
    // 5, 6 and 7 and only 5 signalled, release_finished leaves 6 in front: serial 5 is finished
    // since 6 > 5, and serial 6 is not.
    bool finished(std::uint64_t serial) override {
        ctx_->make_current();
        release_finished();
        return fences_.empty() || fences_.begin()->first > serial;
    }

    std::size_t tracked_submissions() const override { return fences_.size(); }

    // Maps the range for reading and copies it out. Since the mapping is not asked to be
    // unsynchronized, GL waits for pending writes to the buffer, so the call can block if the
    // submission was not waited for. A size of 0 returns early because GL refuses to map an empty
    // range.
    void read_buffer(BufferObject& b, std::uint64_t offset, std::uint64_t size, std::byte* out) override {
        if (size == 0) return;
        ctx_->make_current();
        glBindBuffer(GL_COPY_READ_BUFFER, buffer_name(b));
        void* p = glMapBufferRange(GL_COPY_READ_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                                   GL_MAP_READ_BIT);
        if (!p) panic("buffer '{}': glMapBufferRange failed (0x{:x})", b.label, glGetError());
        std::memcpy(out, p, size);
        glUnmapBuffer(GL_COPY_READ_BUFFER);
    }

    // Returns a message once the driver reports a reset, and nothing if all is well or the status
    // query is unavailable. In the latter case a lost context is not noticed here.
    std::optional<std::string> check_lost() override {
        if (!ctx_->ext.reset_status) return std::nullopt;
        ctx_->make_current();
        GLenum status = ctx_->ext.reset_status();
        if (status == GL_NO_ERROR) return std::nullopt;
        return fmt::format("the OpenGL ES context was reset (status 0x{:x})", status);
    }

    // Drops the cached framebuffers that mention the released id, so no entry keeps pointing at
    // freed storage. Keys hold object ids, and both kinds are checked because view_fbo and
    // pass_fbo use view ids while texture_fbo uses the texture's. The scan is linear and does not
    // stop at the first hit, as one view can be part of several passes.
    void object_released(ObjectKind kind, std::uint64_t id, const std::string&) override {
        if (kind != ObjectKind::TextureView && kind != ObjectKind::Texture) return;
        for (auto it = fbos_.begin(); it != fbos_.end();) {
            if (std::find(it->first.begin(), it->first.end(), id) != it->first.end()) {
                ctx_->make_current();
                glDeleteFramebuffers(1, &it->second);
                it = fbos_.erase(it);
            } else {
                ++it;
            }
        }
    }

    /// The read framebuffer of a whole single-sampled texture (cached).
    GLuint texture_fbo(const TextureObject& t, GLuint texture) {
        // The leading 0 marks a read framebuffer, since keys of drawn passes begin with a view id.
        // Texture and view ids share this key shape, so they must come from one number range
        // without overlap, and 0 must not be used as an id.
        std::vector<std::uint64_t> key{0, t.id};
        auto it = fbos_.find(key);
        if (it != fbos_.end()) return it->second;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        fbos_[key] = fbo;
        return fbo;
    }

    /// The read framebuffer of a view (its own texture name when the format differs).
    GLuint view_fbo(const TextureViewObject& v) {
        std::vector<std::uint64_t> key{0, v.id};
        auto it = fbos_.find(key);
        if (it != fbos_.end()) return it->second;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, view_texture(v), 0);
        fbos_[key] = fbo;
        return fbo;
    }

private:
    // A renderbuffer is attached directly and the view's format plays no part, which fits because
    // create_texture_view refuses other formats for multisampled textures. Otherwise the view's
    // own name is used, so drawing goes through the format the view asked for.
    void attach(GLenum target, GLenum point, const TextureViewObject& v) {
        const GlTexture& t = gl_texture(*v.texture);
        if (t.renderbuffer)
            glFramebufferRenderbuffer(target, point, GL_RENDERBUFFER, t.renderbuffer);
        else
            glFramebufferTexture2D(target, point, GL_TEXTURE_2D, view_texture(v), 0);
    }

    // Returns the pass's framebuffer bound for drawing, whether found or new. The key lists the
    // colour view ids and then the depth view id, or 0 without depth: colours 7 and 8 with depth 9
    // give 7, 8, 9, and without depth 7, 8, 0. The order matters, because it decides which
    // attachment point a view gets.
    GLuint pass_fbo(const RenderPassRecord& pass) {
        std::vector<std::uint64_t> key;
        for (const auto& c : pass.colors) key.push_back(c.view->id);
        key.push_back(pass.depth ? pass.depth->view->id : 0);
        auto it = fbos_.find(key);
        if (it != fbos_.end()) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, it->second);
            return it->second;
        }
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        std::vector<GLenum> draw;
        for (std::size_t i = 0; i < pass.colors.size(); ++i) {
            attach(GL_DRAW_FRAMEBUFFER, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), *pass.colors[i].view);
            draw.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
        }
        if (pass.depth) attach(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, *pass.depth->view);
        // Draw buffers are stored in the framebuffer, so setting them once at creation is enough
        // for later passes. A pass without colours gets an empty list, which turns colour output
        // off.
        glDrawBuffers(static_cast<GLsizei>(draw.size()), draw.empty() ? nullptr : draw.data());
        GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
            panic("render pass '{}': the GL framebuffer is incomplete (0x{:x})", pass.label, status);
        fbos_[key] = fbo;
        return fbo;
    }

    /// Puts the fixed-function state a clear or blit must not be limited by.
    void reset_write_state() {
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        state_cached_ = false;
    }

    // Plays back one render pass: clears, commands, resolves, then discards. State-setting
    // commands mostly just note a pointer and a dirty flag, and the work is done by prepare_draw
    // at the next draw, so settings replaced before a draw cost no GL calls. Viewport and scissor
    // do not depend on the pipeline and are set directly.
    void run_pass(RenderPassRecord& pass) {
        GLuint fbo = pass_fbo(pass);
        reset_write_state();
        for (std::size_t i = 0; i < pass.colors.size(); ++i) {
            const auto& c = pass.colors[i];
            if (c.load_op != LoadOp::Clear) continue;
            GLfloat v[4] = {static_cast<GLfloat>(c.clear_value.r), static_cast<GLfloat>(c.clear_value.g),
                            static_cast<GLfloat>(c.clear_value.b), static_cast<GLfloat>(c.clear_value.a)};
            glClearBufferfv(GL_COLOR, static_cast<GLint>(i), v);
        }
        if (pass.depth && pass.depth->load_op == LoadOp::Clear) {
            GLfloat v = pass.depth->clear_value;
            glClearBufferfv(GL_DEPTH, 0, &v);
        }
        // Viewport and depth range are GL state that outlives a pass, so they are set back to the
        // full target here; a pass that sets none must not inherit the previous one's. The scissor
        // test was already switched off above.
        glViewport(0, 0, static_cast<GLsizei>(pass.width), static_cast<GLsizei>(pass.height));
        glDepthRangef(0.0f, 1.0f);
        DrawState st;
        for (auto& cmd : pass.commands) {
            std::visit(
                [&](auto& c) {
                    using T = std::decay_t<decltype(c)>;
                    if constexpr (std::is_same_v<T, Commands::SetPipeline>) {
                        st.pipeline = c.pipeline.get();
                        st.gl = static_cast<GlPipeline*>(c.pipeline->native.get());
                        // Everything is marked dirty because bindings do not carry over: vertex
                        // and index buffers are stored in the pipeline's vertex array, and uniform
                        // slots and texture units are numbered per program.
                        st.pipeline_dirty = st.groups_dirty = st.vertex_dirty = st.index_dirty = true;
                    } else if constexpr (std::is_same_v<T, Commands::SetBindGroup>) {
                        // The command is kept by address, not copied, and an index past the array
                        // is ignored. Setting a group again replaces the earlier pointer, so only
                        // the last one before a draw counts.
                        if (c.index < st.groups.size()) st.groups[c.index] = &c;
                        st.groups_dirty = true;
                    } else if constexpr (std::is_same_v<T, Commands::SetVertexBuffer>) {
                        if (c.slot < st.vertex.size()) st.vertex[c.slot] = &c;
                        st.vertex_dirty = true;
                    } else if constexpr (std::is_same_v<T, Commands::SetIndexBuffer>) {
                        st.index = &c;
                        st.index_dirty = true;
                    } else if constexpr (std::is_same_v<T, Commands::SetViewport>) {
                        glViewport(static_cast<GLint>(c.x), static_cast<GLint>(c.y), static_cast<GLsizei>(c.width),
                                   static_cast<GLsizei>(c.height));
                        glDepthRangef(c.min_depth, c.max_depth);
                    } else if constexpr (std::is_same_v<T, Commands::SetScissorRect>) {
                        // The test stays on for the rest of the pass; reset_write_state turns it
                        // off before the resolve.
                        glEnable(GL_SCISSOR_TEST);
                        glScissor(static_cast<GLint>(c.x), static_cast<GLint>(c.y), static_cast<GLsizei>(c.width),
                                  static_cast<GLsizei>(c.height));
                    } else if constexpr (std::is_same_v<T, Commands::Draw>) {
                        prepare_draw(st, c.first_instance);
                        GLenum mode = topology(st.pipeline->descriptor.primitive.topology);
                        if (ctx_->ext.draw_arrays_base_instance)
                            ctx_->ext.draw_arrays_base_instance(
                                mode, static_cast<GLint>(c.first_vertex), static_cast<GLsizei>(c.vertex_count),
                                static_cast<GLsizei>(c.instance_count), c.first_instance);
                        else
                            glDrawArraysInstanced(mode, static_cast<GLint>(c.first_vertex),
                                                  static_cast<GLsizei>(c.vertex_count),
                                                  static_cast<GLsizei>(c.instance_count));
                    } else {
                        // The remaining case is the indexed draw. It needs an index buffer set
                        // earlier in the pass, as st.index is followed without a check.
                        prepare_draw(st, c.first_instance);
                        GLenum mode = topology(st.pipeline->descriptor.primitive.topology);
                        bool wide = st.index->format == IndexFormat::Uint32;
                        GLenum type = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
                        // With an element buffer bound, GL takes the pointer argument as a byte
                        // offset. For a binding offset of 64 and first_index 6, 16-bit indices
                        // start at 64 + 6 * 2 = 76 and 32-bit ones at 64 + 6 * 4 = 88. The sum is
                        // made in 64 bits so a large first index does not wrap.
                        auto* offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(
                            st.index->offset + std::uint64_t{c.first_index} * (wide ? 4 : 2)));
                        if (ctx_->ext.draw_elements_base_instance)
                            ctx_->ext.draw_elements_base_instance(mode, static_cast<GLsizei>(c.index_count), type,
                                                                  offset, static_cast<GLsizei>(c.instance_count),
                                                                  c.base_vertex, c.first_instance);
                        else
                            glDrawElementsInstancedBaseVertex(mode, static_cast<GLsizei>(c.index_count), type, offset,
                                                              static_cast<GLsizei>(c.instance_count), c.base_vertex);
                    }
                },
                cmd);
        }
        // Leaves no pipeline's vertex array bound between passes, so later buffer calls cannot
        // alter it. Clearing the cached name also matters because a destroyed pipeline's name can
        // be reused, and the next pass must then bind the new array.
        glBindVertexArray(0);
        current_vao_ = 0;
        // Resolve, then drop what is not stored.
        reset_write_state();
        for (std::size_t i = 0; i < pass.colors.size(); ++i) {
            const auto& c = pass.colors[i];
            if (!c.resolve_target) continue;
            // Must come before the read framebuffer is bound, since a cache miss in view_fbo binds
            // its new framebuffer to that same target.
            GLuint target = view_fbo(*c.resolve_target);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            glReadBuffer(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
            GLenum draw = GL_COLOR_ATTACHMENT0;
            glDrawBuffers(1, &draw);
            auto w = static_cast<GLint>(pass.width), h = static_cast<GLint>(pass.height);
            // Source and destination rectangles are identical because GL does not allow scaling or
            // flipping while it resolves samples.
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        std::vector<GLenum> discard;
        for (std::size_t i = 0; i < pass.colors.size(); ++i)
            if (pass.colors[i].store_op == StoreOp::Discard)
                discard.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
        if (pass.depth && pass.depth->store_op == StoreOp::Discard) discard.push_back(GL_DEPTH_ATTACHMENT);
        // Runs after the resolves, because invalidating makes the contents undefined and the
        // multisampled colour is still their source. It spares the driver from writing back data
        // that nobody wants. The pass's framebuffer is bound again since a resolve leaves its
        // target bound.
        if (!discard.empty()) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
            glInvalidateFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLsizei>(discard.size()), discard.data());
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }

    static GLenum topology(PrimitiveTopology t) {
        switch (t) {
            case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
            case PrimitiveTopology::LineList: return GL_LINES;
            case PrimitiveTopology::PointList: return GL_POINTS;
            default: return GL_TRIANGLES;
        }
    }

    // Binds the program and vertex array if they changed, then sets the fixed-function state
    // unless the same pipeline set it last and nothing disturbed it since. The two binds are
    // checked apart from the rest because reset_write_state spoils only the latter. Each branch
    // sets both the on and the off case, so nothing leaks from one pipeline into the next.
    void apply_pipeline_state(const RenderPipelineObject& p, const GlPipeline& gl) {
        if (current_program_ != gl.program) {
            glUseProgram(gl.program);
            current_program_ = gl.program;
        }
        if (current_vao_ != gl.vao) {
            glBindVertexArray(gl.vao);
            current_vao_ = gl.vao;
        }
        if (state_cached_ && cached_pipeline_ == &p) return;
        const auto& d = p.descriptor;
        // Culling: clip control's top-left origin mirrors y, which turns the window-space
        // winding around; front faces are counted in that mirrored space.
        if (d.primitive.cull_mode == CullMode::None) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(d.primitive.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
        }
        glFrontFace(d.primitive.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
        if (d.depth_stencil) {
            const auto& ds = *d.depth_stencil;
            // GL writes depth only while the depth test is enabled, so a pipeline that always
            // passes but writes depth still needs the test on. It can be switched off only for an
            // Always comparison without writes.
            bool test = ds.depth_compare != CompareFunction::Always || ds.depth_write_enabled;
            if (test) {
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(compare_func(ds.depth_compare == CompareFunction::Undefined ? CompareFunction::Always
                                                                                        : ds.depth_compare));
            } else {
                glDisable(GL_DEPTH_TEST);
            }
            glDepthMask(ds.depth_write_enabled ? GL_TRUE : GL_FALSE);
            // The slope scale is GL's factor and the constant bias its units. The clamp is used
            // only if it is non-zero and the extension is there; otherwise the plain offset is
            // applied unclamped.
            if (ds.depth_bias != 0 || ds.depth_bias_slope_scale != 0.0f) {
                glEnable(GL_POLYGON_OFFSET_FILL);
                if (ctx_->ext.polygon_offset_clamp && ds.depth_bias_clamp != 0.0f)
                    ctx_->ext.polygon_offset_clamp(ds.depth_bias_slope_scale, static_cast<float>(ds.depth_bias),
                                                   ds.depth_bias_clamp);
                else
                    glPolygonOffset(ds.depth_bias_slope_scale, static_cast<float>(ds.depth_bias));
            } else {
                glDisable(GL_POLYGON_OFFSET_FILL);
            }
        } else {
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
        if (d.multisample.alpha_to_coverage_enabled)
            glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        // A mask with all bits set lets every sample through, so the test is simply switched off.
        if (d.multisample.mask != ~0u) {
            glEnable(GL_SAMPLE_MASK);
            glSampleMaski(0, d.multisample.mask);
        } else {
            glDisable(GL_SAMPLE_MASK);
        }
        if (d.fragment && !d.fragment->targets.empty()) {
            // Blending and write masks are set per attachment with the indexed calls, as targets
            // of one pass may differ. The target's position in the list is its attachment number,
            // the same order pass_fbo uses.
            for (std::size_t i = 0; i < d.fragment->targets.size(); ++i) {
                const auto& t = d.fragment->targets[i];
                auto index = static_cast<GLuint>(i);
                if (t.blend) {
                    glEnablei(GL_BLEND, index);
                    glBlendFuncSeparatei(
                        index, blend_factor(t.blend->color.src_factor), blend_factor(t.blend->color.dst_factor),
                        blend_factor(t.blend->alpha.src_factor), blend_factor(t.blend->alpha.dst_factor));
                    glBlendEquationSeparatei(index, blend_op(t.blend->color.operation),
                                             blend_op(t.blend->alpha.operation));
                } else {
                    glDisablei(GL_BLEND, index);
                }
                glColorMaski(index, has_flags(t.write_mask, ColorWrite::Red),
                             has_flags(t.write_mask, ColorWrite::Green), has_flags(t.write_mask, ColorWrite::Blue),
                             has_flags(t.write_mask, ColorWrite::Alpha));
            }
        }
        cached_pipeline_ = &p;
        state_cached_ = true;
    }

    // Brings GL in line with the recorded state just before a draw, touching only what is marked
    // dirty. The pipeline comes first, because the buffer binds below go into the vertex array it
    // makes current, and the uniform upload goes to its program. A pipeline must have been set, as
    // well as the vertex buffers and groups it uses.
    void prepare_draw(DrawState& st, std::uint32_t first_instance) {
        const RenderPipelineObject& p = *st.pipeline;
        const GlPipeline& gl = *st.gl;
        if (st.pipeline_dirty) {
            apply_pipeline_state(p, gl);
            st.pipeline_dirty = false;
        }
        // Without base-instance draws, the first instance is built into the offsets of
        // per-instance buffers. For first_instance 3 and a stride of 16, the binding starts 48
        // bytes further on, so instance 0 of the GL draw reads element 3. Per-vertex buffers keep
        // their offset.
        bool emulate_base = !ctx_->ext.draw_arrays_base_instance;
        if (st.vertex_dirty || (emulate_base && first_instance != st.bound_first_instance)) {
            const auto& layouts = p.descriptor.vertex.buffers;
            for (std::size_t slot = 0; slot < layouts.size(); ++slot) {
                const Commands::SetVertexBuffer* vb = st.vertex[slot];
                std::uint64_t offset = vb->offset;
                if (emulate_base && layouts[slot].step_mode == VertexStepMode::Instance)
                    offset += std::uint64_t{first_instance} * layouts[slot].array_stride;
                glBindVertexBuffer(static_cast<GLuint>(slot), buffer_name(*vb->buffer), static_cast<GLintptr>(offset),
                                   static_cast<GLsizei>(layouts[slot].array_stride));
            }
            st.vertex_dirty = false;
            st.bound_first_instance = first_instance;
        }
        if (st.index_dirty && st.index) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer_name(*st.index->buffer));
            st.index_dirty = false;
        }
        // Uploaded at each draw whose shader uses it, because the value can change between draws
        // while the program stays the same.
        if (gl.base_instance_location >= 0) glUniform1ui(gl.base_instance_location, first_instance);
        if (st.groups_dirty) {
            for (const auto& u : gl.uniforms) {
                const Commands::SetBindGroup* g = st.groups[u.group];
                const BoundResource* r = g->group->find(u.binding);
                std::uint64_t dynamic = 0;
                std::size_t k = 0;
                // Dynamic offsets come as a plain list with one number per dynamic entry, in the
                // order of the layout's entries. k counts the dynamic entries passed so far: if
                // bindings 0 and 2 are dynamic and 1 is not, binding 2 is met with k = 1 and takes
                // dynamic_offsets[1]. A binding without a dynamic offset keeps 0.
                for (const auto& e : g->group->layout->entries) {
                    auto* bl = std::get_if<BufferBindingLayout>(&e.type);
                    if (!bl || !bl->has_dynamic_offset) continue;
                    if (e.binding == u.binding) dynamic = g->dynamic_offsets[k];
                    ++k;
                }
                glBindBufferRange(GL_UNIFORM_BUFFER, u.slot, buffer_name(*r->buffer),
                                  static_cast<GLintptr>(r->offset + dynamic), static_cast<GLsizeiptr>(r->size));
            }
            for (const auto& s : gl.samplers) {
                const BoundResource* t = st.groups[s.texture_group]->group->find(s.texture_binding);
                glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + s.unit));
                glBindTexture(GL_TEXTURE_2D, view_texture(*t->view));
                // Name 0 unbinds the sampler object, so the unit uses the texture's own
                // parameters. It must be bound explicitly, or a sampler left on this unit by an
                // earlier draw would stay in force.
                GLuint sampler = 0;
                if (s.sampler_group != 0xFFFFFFFFu) {
                    const BoundResource* sr = st.groups[s.sampler_group]->group->find(s.sampler_binding);
                    sampler = static_cast<const GlSampler&>(*sr->sampler->native).name;
                }
                glBindSampler(static_cast<GLuint>(s.unit), sampler);
            }
            st.groups_dirty = false;
        }
    }

    // Reads a texture rectangle into a buffer. Most formats go straight into the bound pixel-pack
    // buffer without the data visiting the CPU; R8Unorm takes a detour through memory, which makes
    // the CPU wait for the GPU. Depth formats stop with a panic.
    void run_copy(const CopyTextureToBufferRecord& c) {
        const TextureObject& t = *c.texture;
        const GlTexture& gt = gl_texture(t);
        TextureFormat f = t.descriptor.format;
        if (is_depth(f)) panic("copy: depth texture '{}' cannot be read back by the GLES backend", t.label);
        GLuint fbo = texture_fbo(t, gt.texture);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        std::uint32_t bpp = bytes_per_texel(f);
        auto x = static_cast<GLint>(c.origin.x), y = static_cast<GLint>(c.origin.y);
        auto w = static_cast<GLsizei>(c.size.width), h = static_cast<GLsizei>(c.size.height);
        if (f == TextureFormat::R8Unorm) {
            // GLES reads 8-bit colour only as RGBA; keep the red channel.
            std::vector<std::uint8_t> rgba(std::size_t{c.size.width} * c.size.height * 4);
            // Unbinding the pack buffer makes GL treat the pointer as memory. Each row is then
            // written on its own, so padding bytes between rows in the buffer stay untouched. For
            // a width of 2, the first texel of row 1 is taken from byte (1 * 2 + 0) * 4 = 8.
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_name(*c.buffer));
            std::vector<std::byte> row(c.size.width);
            for (std::uint32_t r = 0; r < c.size.height; ++r) {
                for (std::uint32_t i = 0; i < c.size.width; ++i)
                    row[i] = std::byte{rgba[(std::size_t{r} * c.size.width + i) * 4]};
                glBufferSubData(GL_COPY_WRITE_BUFFER,
                                static_cast<GLintptr>(c.layout.offset + std::uint64_t{c.layout.bytes_per_row} * r),
                                static_cast<GLsizeiptr>(row.size()), row.data());
            }
            return;
        }
        GlFormat gf = gl_format(f);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_name(*c.buffer));
        // GL counts the row distance in texels, so 256 bytes per row at 4 bytes per texel become
        // 64. A single row needs no distance and uses 0, which stands for the width of the
        // rectangle.
        glPixelStorei(GL_PACK_ROW_LENGTH, c.size.height > 1 ? static_cast<GLint>(c.layout.bytes_per_row / bpp) : 0);
        glReadPixels(x, y, w, h, gf.format, gf.type,
                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(c.layout.offset)));
        // Both settings are global. A pack buffer left bound would make a later read into memory
        // treat its pointer as an offset.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }

    // The two separate copy targets let source and destination be bound together without
    // disturbing draw bindings. Source and destination may be the same buffer, provided the ranges
    // do not overlap, which GL rejects.
    void run_copy(const CopyBufferToBufferRecord& c) {
        glBindBuffer(GL_COPY_READ_BUFFER, buffer_name(*c.source));
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_name(*c.destination));
        glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(c.source_offset),
                            static_cast<GLintptr>(c.destination_offset), static_cast<GLsizeiptr>(c.size));
    }

    std::shared_ptr<Context> ctx_;
    // Keys are lists of object ids, with 0 for a missing depth view or as the first entry of a
    // read framebuffer. Entries leave through object_released or with the device.
    std::map<std::vector<std::uint64_t>, GLuint> fbos_;
    // Fences of submissions not yet known to be finished. The map's order by serial makes begin()
    // the oldest, which the waiting and releasing loops depend on.
    std::map<std::uint64_t, GLsync> fences_;

    // A fence that cannot be waited on (GL_WAIT_FAILED) counts as signalled, or a poll
    // would wait for it for ever.
    static bool signalled(GLenum result) { return result != GL_TIMEOUT_EXPIRED; }

    // Deletes the fences of the finished submissions, oldest first, up to the first that
    // is still running (submissions finish in order).
    void release_finished() {
        // A timeout of 0 makes this a pure poll that returns at once. Stopping at the first
        // unsignalled fence keeps the rest in place.
        while (!fences_.empty() && signalled(glClientWaitSync(fences_.begin()->second, 0, 0))) {
            glDeleteSync(fences_.begin()->second);
            fences_.erase(fences_.begin());
        }
    }

    // Waits for one fence until `deadline`; false when it ran out first.
    static bool wait_for(GLsync sync, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
            // Waits in slices of at most 100 ms and checks the clock between them, so a deadline
            // 250 ms away gives waits of about 100, 100 and 50 ms. An unlimited wait uses the same
            // loop and never passes GL a huge timeout.
            GLuint64 step = static_cast<GLuint64>(std::min<long long>(left, 100'000'000));
            if (signalled(glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, step))) return true;
        }
    }
    GLuint current_program_ = 0;
    GLuint current_vao_ = 0;
    // Compared by address and never followed. state_cached_ guards it: each pass starts by
    // clearing that flag, so a pointer left from a pipeline destroyed between passes is not
    // trusted.
    const RenderPipelineObject* cached_pipeline_ = nullptr;
    bool state_cached_ = false;
};

}  // namespace

// Gives the storage format with the matching transfer format and type for uploads and readback. An
// sRGB texture is transferred as plain RGBA bytes, already encoded. Formats without a case give an
// empty entry, which create_texture reports as unsupported.
GlFormat gl_format(TextureFormat format) {
    switch (format) {
        case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        case TextureFormat::Depth32Float: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
        default: return {};
    }
}

std::unique_ptr<DeviceBackend> make_device(std::shared_ptr<Context> context) {
    return std::make_unique<GlDevice>(std::move(context));
}

// The cast is unchecked, so the device must be one that make_device built.
std::shared_ptr<Context> context_of(DeviceBackend& device) { return static_cast<GlDevice&>(device).context(); }

// Copies the view to the window and swaps, scaling when the sizes differ. It sets framebuffers,
// scissor and colour mask outside the device's state cache, which is harmless because run_pass
// resets that state before it draws. Returns false when the swap fails, for example because the
// surface is no longer valid.
bool present_texture(DeviceBackend& device, const TextureViewObject& view, EGLSurface surface,
                     std::uint32_t window_width, std::uint32_t window_height) {
    auto& gl = static_cast<GlDevice&>(device);
    auto ctx = gl.context();
    if (ctx->surface() != surface) ctx->set_surface(surface);
    ctx->make_current();
    // A linear view copies the stored (already encoded) bytes to the window unchanged.
    const TextureObject& texture = *view.texture;
    GLuint fbo = gl.view_fbo(view);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    GLenum back = GL_BACK;
    glDrawBuffers(1, &back);
    // The last pass may have left neither restriction on, but a blit is cut by the scissor, so the
    // state is set here rather than assumed.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    auto w = static_cast<GLint>(texture.descriptor.size.width), h = static_cast<GLint>(texture.descriptor.size.height);
    auto ww = static_cast<GLint>(window_width), wh = static_cast<GLint>(window_height);
    // The destination's y runs from wh down to 0, which flips the image: row 0 is the top row in
    // the texture, while the window's framebuffer counts from the bottom. Equal sizes use nearest
    // filtering for an exact copy, others are smoothed.
    glBlitFramebuffer(0, 0, w, h, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, (w == ww && h == wh) ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return eglSwapBuffers(ctx->display(), surface) == EGL_TRUE;
}

}  // namespace quillon_gpu::gles
