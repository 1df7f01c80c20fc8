// The OpenGL ES backend's entry: EGL displays (the surfaceless platform without a window,
// X11 or Wayland with one), adapters, contexts and window surfaces.

#include "gles_internal.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>

#include <dlfcn.h>

#include <cstring>
#include <set>

namespace quillon_gpu::gles {

using namespace detail;
namespace log = quillon::log;

namespace {

// Brings up OpenGL ES through EGL and supplies the instance, adapter and surface sides of the
// backend. An instance opens one EGL display per native connection and probes it once with a
// short-lived context; the adapter keeps the results and creates a separate context for each
// device. The EGLDisplay ties these together: a surface and an adapter work together only when
// both hold the same one. A surface must be configured before acquire can hand out a texture, and
// present then draws that texture into the window. Most failures travel outward as a reason string
// that the caller wraps in an Error.
constexpr const char* LOG = "quillon_gpu::gles";

// Matches a whole name in a space-separated list, so a longer name that merely contains this one
// does not count. Looking for "A_b" in "A_bc A_b" finds index 0 first, rejects it because 'c'
// follows, then accepts index 5, which has a space before it and the list's end after it. A null
// list, which EGL returns when a query is unsupported, counts as having no extensions.
bool has_extension(const char* list, std::string_view name) {
    if (!list) return false;
    std::string_view s(list);
    std::size_t at = 0;
    while ((at = s.find(name, at)) != std::string_view::npos) {
        bool start = at == 0 || s[at - 1] == ' ';
        bool end = at + name.size() == s.size() || s[at + name.size()] == ' ';
        if (start && end) return true;
        at += name.size();
    }
    return false;
}

// Needs a current context. ES 3 lets the extensions be read one at a time by index, so no string
// has to be split here.
std::set<std::string> gl_extensions() {
    std::set<std::string> out;
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i)
        out.insert(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))));
    return out;
}

// A non-null result does not prove support: eglGetProcAddress may return a stub for a function the
// driver lacks. Check the extension list before asking for an entry point, as Extensions::load
// does.
template <typename F>
F proc(const char* name) {
    return reinterpret_cast<F>(eglGetProcAddress(name));
}

// Runs inside the driver, so its signature and calling convention must stay those KHR_debug
// expects. High-severity messages and messages of type error become warnings; the remainder goes
// to the debug level.
void GL_APIENTRY debug_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                               const void*) {
    if (severity == GL_DEBUG_SEVERITY_HIGH_KHR || type == GL_DEBUG_TYPE_ERROR_KHR)
        log::warn(LOG, "GL: {}", message);
    else
        log::debug(LOG, "GL: {}", message);
}

// eglGetError reports the calling thread's latest EGL call and resets the code to success, so a
// second read tells nothing. EGL_BAD_ALLOC, for instance, prints as 0x3003.
std::string egl_error() { return fmt::format("EGL error 0x{:x}", eglGetError()); }

}  // namespace

// The context must be current, since both the extension list and the entry points belong to it. A
// pointer stays null when its extension is absent, so other code can test the pointer itself
// instead of the name.
void Extensions::load(const std::vector<std::string>& disabled) {
    auto list = gl_extensions();
    // Disabled names are erased before any test, so a disabled extension looks just like one the
    // driver does not offer. Disabling GL_EXT_clip_control therefore makes missing_required report
    // it.
    for (const auto& name : disabled) list.erase(name);
    auto has = [&](const char* n) { return list.contains(n); };
    if (has("GL_EXT_clip_control")) clip_control = proc<PFNGLCLIPCONTROLEXTPROC>("glClipControlEXT");
    if (has("GL_EXT_base_instance")) {
        draw_arrays_base_instance =
            proc<PFNGLDRAWARRAYSINSTANCEDBASEINSTANCEEXTPROC>("glDrawArraysInstancedBaseInstanceEXT");
        draw_elements_base_instance = proc<PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXBASEINSTANCEEXTPROC>(
            "glDrawElementsInstancedBaseVertexBaseInstanceEXT");
        // Both draw calls are kept or neither is, so a caller that finds one non-null can rely on
        // the other as well.
        if (!draw_arrays_base_instance || !draw_elements_base_instance)
            draw_arrays_base_instance = nullptr, draw_elements_base_instance = nullptr;
    }
    // The OES and EXT variants share one signature, so either fits the same pointer; OES wins when
    // both are listed.
    if (has("GL_OES_texture_view"))
        texture_view = proc<PFNGLTEXTUREVIEWOESPROC>("glTextureViewOES");
    else if (has("GL_EXT_texture_view"))
        texture_view = proc<PFNGLTEXTUREVIEWOESPROC>("glTextureViewEXT");
    if (has("GL_EXT_polygon_offset_clamp"))
        polygon_offset_clamp = proc<PFNGLPOLYGONOFFSETCLAMPEXTPROC>("glPolygonOffsetClampEXT");
    if (has("GL_KHR_robustness"))
        reset_status = proc<PFNGLGETGRAPHICSRESETSTATUSKHRPROC>("glGetGraphicsResetStatusKHR");
    if (has("GL_KHR_debug")) {
        object_label = proc<PFNGLOBJECTLABELKHRPROC>("glObjectLabelKHR");
        debug_callback = proc<PFNGLDEBUGMESSAGECALLBACKKHRPROC>("glDebugMessageCallbackKHR");
    }
    float_blend = has("GL_EXT_float_blend");
}

// Returns an empty string when nothing is missing. The text is meant to be appended to "OpenGL ES
// lacks", as probe and create_device do.
std::string Extensions::missing_required() const {
    if (!clip_control) return "GL_EXT_clip_control (top-left origin and 0..1 depth)";
    return {};
}

// Unbinds the context first when it is current on this thread, because EGL only marks a current
// context for deletion and keeps it alive until it is released.
Context::~Context() {
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
}

// Leaves the new context current on the calling thread with no surface bound, and both probe and
// Extensions::load depend on that. It replaces whatever context was current before, so other
// contexts must go through make_current again before their next GL call. On failure it returns
// null and puts the reason in `why`.
std::shared_ptr<Context> create_context(EGLDisplay display, const InstanceDescriptor& options, std::string& why) {
    const bool debug = options.debug;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        why = "eglBindAPI(OpenGL ES) failed: " + egl_error();
        return nullptr;
    }
    const char* exts = eglQueryString(display, EGL_EXTENSIONS);
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // With EGL_KHR_no_config_context the context is tied to no config and can be used with window
    // surfaces of differing configs. Without it a concrete ES 3 config with at least 8 bits per
    // colour channel has to be chosen up front.
    if (!has_extension(exts, "EGL_KHR_no_config_context")) {
        EGLint attribs[] = {
            EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, attribs, &config, 1, &count) || count == 0) {
            why = "no EGL config for OpenGL ES 3";
            return nullptr;
        }
    }
    bool robust = has_extension(exts, "EGL_EXT_create_context_robustness");
    EGLContext context = EGL_NO_CONTEXT;
    // The version outranks robustness: the attempts run 3.2 robust, 3.2 plain, 3.1 robust, 3.1
    // plain, and the first context created wins. A driver that refuses the reset-notification
    // attribute on 3.2 thus still gets 3.2 rather than falling back to 3.1.
    for (EGLint minor : {2, 1}) {
        for (bool with_robustness : {robust, false}) {
            std::vector<EGLint> a = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, minor};
            if (with_robustness)
                a.insert(a.end(), {EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT, EGL_LOSE_CONTEXT_ON_RESET_EXT});
            if (debug) a.insert(a.end(), {EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE});
            // EGL reads attribute pairs until EGL_NONE, so the terminator has to come after the
            // optional pairs.
            a.push_back(EGL_NONE);
            context = eglCreateContext(display, config, EGL_NO_CONTEXT, a.data());
            if (context != EGL_NO_CONTEXT) break;
        }
        if (context != EGL_NO_CONTEXT) break;
    }
    if (context == EGL_NO_CONTEXT) {
        why = "no OpenGL ES 3.1 context: " + egl_error();
        return nullptr;
    }
    // From here the Context owns the handle, so the early return below destroys it as well.
    auto ctx = std::make_shared<Context>(display, context);
    ctx->make_current();
    // make_current reports no result, so success is checked by asking EGL what is current. Binding
    // without a surface needs a driver that supports surfaceless contexts.
    if (eglGetCurrentContext() != context) {
        why = "eglMakeCurrent without a surface failed: " + egl_error();
        return nullptr;
    }
    ctx->ext.load(options.disabled_gl_extensions);
    if (debug && ctx->ext.debug_callback) {
        glEnable(GL_DEBUG_OUTPUT_KHR);
        ctx->ext.debug_callback(debug_message, nullptr);
    }
    return ctx;
}

namespace {

/// Runtime entry points of libwayland-egl (loaded by name when a Wayland surface is made).
struct WaylandEgl {
    void* (*create)(void* surface, int width, int height) = nullptr;
    void (*resize)(void* window, int width, int height, int dx, int dy) = nullptr;
    void (*destroy)(void* window) = nullptr;
    // Loads the library on the first call and remembers the outcome, so a failed load is not
    // retried within the process. The library handle is never closed, which keeps the returned
    // pointers valid. `why` is overwritten on every call and ends up empty on success. A library
    // lacking any of the three functions is treated like one that failed to load.
    static const WaylandEgl* get(std::string& why) {
        static WaylandEgl lib;
        static bool tried = false;
        static std::string error;
        if (!tried) {
            tried = true;
            void* h = dlopen("libwayland-egl.so.1", RTLD_NOW | RTLD_LOCAL);
            if (!h) {
                error = std::string("libwayland-egl.so.1 cannot be loaded: ") + dlerror();
            } else {
                lib.create = reinterpret_cast<void* (*)(void*, int, int)>(dlsym(h, "wl_egl_window_create"));
                lib.resize = reinterpret_cast<void (*)(void*, int, int, int, int)>(dlsym(h, "wl_egl_window_resize"));
                lib.destroy = reinterpret_cast<void (*)(void*)>(dlsym(h, "wl_egl_window_destroy"));
                if (!lib.create || !lib.resize || !lib.destroy) error = "libwayland-egl.so.1 lacks wl_egl_window_*";
            }
        }
        why = error;
        return error.empty() ? &lib : nullptr;
    }
};

// Holds the results of one probe for one display. It keeps no context, so format queries need no
// GL, and each device starts from a context of its own.
class GlesAdapter final : public AdapterBackend {
public:
    GlesAdapter(EGLDisplay display, InstanceDescriptor options, std::map<TextureFormat, TextureFormatFeatures> features)
        : display_(display), options_(std::move(options)), features_(std::move(features)) {}

    // A format that was not probed comes back with no allowed usages and only single sampling,
    // which callers read as unsupported. Rgba8UnormSrgb in GlesSurface::capabilities is tested
    // this way.
    TextureFormatFeatures format_features(TextureFormat format) const override {
        auto it = features_.find(format);
        return it == features_.end() ? TextureFormatFeatures{TextureUsage::None, false, false, 1} : it->second;
    }

    bool supports_surface(SurfaceBackend& surface) const override;

    // Creates a context that shares nothing with those of other devices, then repeats the
    // required-extension check on it before handing ownership to the device backend. A failed
    // creation is a Backend error, a missing extension an Unsupported one.
    quillon::Expected<std::unique_ptr<DeviceBackend>, Error> create_device(DeviceObject& device) override {
        std::string why;
        auto ctx = create_context(display_, options_, why);
        if (!ctx)
            return quillon::unexpected(Error{ErrorKind::Backend, fmt::format("device '{}': {}", device.label, why)});
        std::string missing = ctx->ext.missing_required();
        if (!missing.empty())
            return quillon::unexpected(
                Error{ErrorKind::Unsupported, fmt::format("device '{}': OpenGL ES lacks {}", device.label, missing)});
        return make_device(std::move(ctx));
    }

    EGLDisplay display() const { return display_; }

private:
    EGLDisplay display_;
    InstanceDescriptor options_;
    std::map<TextureFormat, TextureFormatFeatures> features_;
};

// Stands for a window, but the application never renders into the window's own buffer. It draws
// into an ordinary texture that this class keeps, and present copies that texture into the EGL
// surface. This is why the formats offered need not match the window's pixel format.
class GlesSurface final : public SurfaceBackend {
public:
    GlesSurface(EGLDisplay display, SurfaceTarget target) : display_(display), target_(target) {}

    // The order matters. The texture and view go first, then the EGL surface is unbound from the
    // device's context, because EGL defers destroying a surface that is still current. The Wayland
    // window goes last, since the EGL surface is built on it. A surface that was never configured
    // has no device and skips most of this.
    ~GlesSurface() override {
        view_.reset();
        texture_.reset();
        if (surface_ != EGL_NO_SURFACE) {
            if (device_) {
                auto ctx = context_of(*device_->backend);
                if (ctx->surface() == surface_) ctx->set_surface(EGL_NO_SURFACE);
            }
            eglDestroySurface(display_, surface_);
        }
        if (wl_window_) {
            std::string why;
            if (const WaylandEgl* w = WaylandEgl::get(why)) w->destroy(wl_window_);
        }
    }

    EGLDisplay display() const { return display_; }

    // Expects an adapter of this backend, as the cast is unchecked. An adapter on another display
    // gets empty lists, meaning the pair cannot be used together. The sRGB format is listed first,
    // so a caller taking the first entry gets it when it is available.
    SurfaceCapabilities capabilities(const AdapterObject& adapter) override {
        SurfaceCapabilities c;
        if (static_cast<const GlesAdapter&>(*adapter.backend).display() != display_) return c;
        if (adapter.backend->format_features(TextureFormat::Rgba8UnormSrgb).allowed_usages != TextureUsage::None)
            c.formats.push_back(TextureFormat::Rgba8UnormSrgb);
        c.formats.push_back(TextureFormat::Rgba8Unorm);
        c.present_modes.push_back(PresentMode::Fifo);
        EGLConfig config = choose_config();
        // Starting at 1 means that without a usable config, or when the query fails, only Fifo is
        // offered. Immediate needs a config that allows a swap interval of 0.
        EGLint min_interval = 1;
        if (config) eglGetConfigAttrib(display_, config, EGL_MIN_SWAP_INTERVAL, &min_interval);
        if (min_interval == 0) c.present_modes.push_back(PresentMode::Immediate);
        c.alpha_modes = {CompositeAlphaMode::Opaque};
        c.usages = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::TextureBinding;
        return c;
    }

    // May be called repeatedly: the EGL surface is made once and kept, while the texture and its
    // view are rebuilt for the new size and format. Failure to make the EGL surface is only logged
    // here and shows up as Lost from acquire.
    void configure(const std::shared_ptr<DeviceObject>& device, const SurfaceConfiguration& c) override {
        device_ = device;
        config_ = c;
        lost_ = false;
        if (surface_ == EGL_NO_SURFACE) create_egl_surface(c);
        // A Wayland client sets its own buffer size, so the native window must be told about each
        // new one. Right after creation this repeats the size it already has.
        if (wl_window_) {
            std::string why;
            if (const WaylandEgl* w = WaylandEgl::get(why))
                w->resize(wl_window_, static_cast<int>(c.width), static_cast<int>(c.height), 0, 0);
        }
        auto ctx = context_of(*device->backend);
        if (surface_ != EGL_NO_SURFACE) {
            // Must precede eglSwapInterval, which acts on the draw surface of the current context.
            ctx->set_surface(surface_);
            PresentMode mode = c.present_mode;
            // Mailbox is handled like Immediate. AutoNoVsync turns vsync off only if the config
            // allows interval 0; with a minimum of 1 it falls back to interval 1, as the remaining
            // modes do.
            bool immediate = mode == PresentMode::Immediate || mode == PresentMode::Mailbox ||
                             (mode == PresentMode::AutoNoVsync && capabilities_have_immediate());
            eglSwapInterval(display_, immediate ? 0 : 1);
        }
        TextureDescriptor d;
        d.label = "surface texture";
        d.size = {c.width, c.height, 1};
        d.format = c.format;
        d.usage = c.usage | TextureUsage::RenderAttachment;
        d.view_formats = c.view_formats;
        // The present view below uses the non-sRGB twin of the format, and a view format must be
        // declared on its texture. For Rgba8UnormSrgb this adds Rgba8Unorm unless the caller
        // already listed it.
        if (is_srgb(c.format) &&
            std::find(d.view_formats.begin(), d.view_formats.end(), remove_srgb(c.format)) == d.view_formats.end())
            d.view_formats.push_back(remove_srgb(c.format));
        view_.reset();
        texture_ = make_texture(device, d, true);
        // Reads the stored bytes as they are. Sampling through an sRGB view would decode them to
        // linear values, and the window would show the image too dark.
        view_ =
            Texture(texture_).create_view({.label = "surface present view", .format = remove_srgb(c.format)}).object();
    }

    // Hands out the same texture each time until the next configure. Lost and Occluded carry no
    // texture and leave acquired_ alone, so neither entitles the caller to present.
    SurfaceTexture acquire() override {
        if (lost_ || surface_ == EGL_NO_SURFACE) return {SurfaceStatus::Lost, {}};
        EGLint w = 0, h = 0;
        eglQuerySurface(display_, surface_, EGL_WIDTH, &w);
        eglQuerySurface(display_, surface_, EGL_HEIGHT, &h);
        if (w <= 0 || h <= 0) return {SurfaceStatus::Occluded, {}};
        // A size mismatch is not an error. With a 640x480 configuration and a window grown to
        // 800x600 the caller gets Suboptimal and a usable texture, and present receives the
        // window's real size.
        bool matches =
            static_cast<std::uint32_t>(w) == config_.width && static_cast<std::uint32_t>(h) == config_.height;
        acquired_ = true;
        return {matches ? SurfaceStatus::Success : SurfaceStatus::Suboptimal, Texture(texture_)};
    }

    void present() override {
        if (!acquired_) quillon::panic("surface present: no texture was acquired");
        acquired_ = false;
        // The size is queried again because the window may have changed since acquire. The clamp
        // to 1 keeps a zero or negative size from reaching the drawing code, where the cast to
        // unsigned would turn -1 into a huge number.
        EGLint w = 0, h = 0;
        eglQuerySurface(display_, surface_, EGL_WIDTH, &w);
        eglQuerySurface(display_, surface_, EGL_HEIGHT, &h);
        if (!present_texture(*device_->backend, *view_, surface_, static_cast<std::uint32_t>(std::max(w, 1)),
                             static_cast<std::uint32_t>(std::max(h, 1)))) {
            log::warn(LOG, "eglSwapBuffers failed ({}); the surface is lost", egl_error());
            // Makes each later acquire return Lost until configure clears the flag.
            lost_ = true;
        }
    }

private:
    bool capabilities_have_immediate() {
        EGLConfig config = choose_config();
        EGLint min_interval = 1;
        if (config) eglGetConfigAttrib(display_, config, EGL_MIN_SWAP_INTERVAL, &min_interval);
        return min_interval == 0;
    }

    // The colour sizes are minimums, and EGL sorts deeper configs ahead of shallower ones, so the
    // result may have more than 8 bits per channel. Null means that no window-capable ES 3 config
    // exists.
    EGLConfig choose_config() {
        EGLint attribs[] = {EGL_SURFACE_TYPE,
                            EGL_WINDOW_BIT,
                            EGL_RENDERABLE_TYPE,
                            EGL_OPENGL_ES3_BIT,
                            EGL_RED_SIZE,
                            8,
                            EGL_GREEN_SIZE,
                            8,
                            EGL_BLUE_SIZE,
                            8,
                            EGL_NONE};
        EGLConfig configs[64];
        EGLint count = 0;
        if (!eglChooseConfig(display_, attribs, configs, 64, &count) || count == 0) return nullptr;
        return configs[0];
    }

    // Sets surface_ on success and otherwise leaves it at EGL_NO_SURFACE with an error logged. A
    // failed config query leaves count at 0, so the loop is skipped and the same error path is
    // taken.
    void create_egl_surface(const SurfaceConfiguration& c) {
        EGLint attribs[] = {EGL_RENDER_BUFFER, EGL_BACK_BUFFER, EGL_NONE};
        EGLint cattribs[] = {EGL_SURFACE_TYPE,
                             EGL_WINDOW_BIT,
                             EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_ES3_BIT,
                             EGL_RED_SIZE,
                             8,
                             EGL_GREEN_SIZE,
                             8,
                             EGL_BLUE_SIZE,
                             8,
                             EGL_NONE};
        EGLConfig configs[64];
        EGLint count = 0;
        eglChooseConfig(display_, cattribs, configs, 64, &count);
        void* native = nullptr;
        // The X11 platform takes a pointer to the window id, not the id itself, so the id is
        // copied into a local that outlives the creation loop. Wayland passes its wl_egl_window
        // pointer directly.
        std::uint64_t x11_window = 0;
        if (auto* x = std::get_if<X11Window>(&target_)) {
            x11_window = x->window;
            native = &x11_window;
        } else {
            auto& wl = std::get<WaylandSurface>(target_);
            std::string why;
            const WaylandEgl* lib = WaylandEgl::get(why);
            if (!lib) {
                log::error(LOG, "{}", why);
                return;
            }
            wl_window_ = lib->create(wl.surface, static_cast<int>(c.width), static_cast<int>(c.height));
            native = wl_window_;
        }
        // Any RGB888 window config will do: the context is configless and we draw through our
        // own textures, so try them in EGL's order until one matches the window's visual.
        for (EGLint i = 0; i < count && surface_ == EGL_NO_SURFACE; ++i) {
            surface_ = eglCreatePlatformWindowSurfaceEXT_or_core(configs[i], native, attribs);
        }
        if (surface_ == EGL_NO_SURFACE) log::error(LOG, "no EGL window surface for the window: {}", egl_error());
    }

    // Calls the EGL 1.5 core function, which takes EGLAttrib values, wider than EGLint on 64-bit
    // systems; the list is therefore rebuilt rather than cast. Walking in pairs tests only the
    // keys for the terminator.
    EGLSurface eglCreatePlatformWindowSurfaceEXT_or_core(EGLConfig config, void* native, const EGLint* attribs) {
        std::vector<EGLAttrib> a;
        for (const EGLint* p = attribs; *p != EGL_NONE; p += 2) a.insert(a.end(), {p[0], p[1]});
        a.push_back(EGL_NONE);
        return eglCreatePlatformWindowSurface(display_, config, native, a.data());
    }

    EGLDisplay display_;
    SurfaceTarget target_;
    EGLSurface surface_ = EGL_NO_SURFACE;
    void* wl_window_ = nullptr;
    // A strong reference, so the context is still there when the destructor has to unbind the
    // surface from it.
    std::shared_ptr<DeviceObject> device_;
    SurfaceConfiguration config_;
    std::shared_ptr<TextureObject> texture_;
    std::shared_ptr<TextureViewObject> view_;
    // Set by a successful acquire and cleared by present, which panics without it.
    bool acquired_ = false;
    bool lost_ = false;
};

// Defined here because it needs the complete GlesSurface. The cast yields null for another
// backend's surface, and a context cannot be bound to a surface from a different display.
bool GlesAdapter::supports_surface(SurfaceBackend& surface) const {
    auto* s = dynamic_cast<GlesSurface*>(&surface);
    return s && s->display() == display_;
}

/// Reads what an adapter offers from a probe context.
std::shared_ptr<AdapterObject> probe(EGLDisplay display, const InstanceDescriptor& options, std::string& why) {
    // The probe runs without debug output, but the adapter below gets the original options, so its
    // devices still honour the debug flag. The disabled extensions stay in the copy, so the probe
    // sees the same reduced feature set as the devices will.
    InstanceDescriptor quiet = options;
    quiet.debug = false;
    auto ctx = create_context(display, quiet, why);
    if (!ctx) return nullptr;
    std::string missing = ctx->ext.missing_required();
    if (!missing.empty()) {
        why = "OpenGL ES lacks " + missing;
        return nullptr;
    }
    auto a = std::make_shared<AdapterObject>();
    auto str = [](GLenum e) {
        const auto* s = reinterpret_cast<const char*>(glGetString(e));
        return std::string(s ? s : "");
    };
    a->info.name = str(GL_RENDERER);
    a->info.vendor = str(GL_VENDOR);
    a->info.driver = std::string("EGL ") +
                     (eglQueryString(display, EGL_VENDOR) ? eglQueryString(display, EGL_VENDOR) : "") + " " +
                     (eglQueryString(display, EGL_VERSION) ? eglQueryString(display, EGL_VERSION) : "");
    a->info.driver_info = str(GL_VERSION);
    a->info.backend = Backend::Gles;
    // A software rasteriser is recognised only by its renderer string; if none of these names
    // occurs, device_type keeps its default.
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "SwiftShader"})
        if (a->info.name.find(software) != std::string::npos) a->info.device_type = DeviceType::Cpu;
    auto get = [](GLenum e) {
        GLint v = 0;
        glGetIntegerv(e, &v);
        return static_cast<std::uint32_t>(std::max(v, 0));
    };
    Limits& l = a->limits;
    l.max_texture_dimension_2d = get(GL_MAX_TEXTURE_SIZE);
    // OpenGL ES has no 1D textures, so the 2D limit is reported for them too.
    l.max_texture_dimension_1d = l.max_texture_dimension_2d;
    l.max_texture_dimension_3d = get(GL_MAX_3D_TEXTURE_SIZE);
    l.max_texture_array_layers = get(GL_MAX_ARRAY_TEXTURE_LAYERS);
    l.max_bind_groups = 4;
    l.max_uniform_buffers_per_shader_stage =
        std::min(get(GL_MAX_VERTEX_UNIFORM_BLOCKS), get(GL_MAX_FRAGMENT_UNIFORM_BLOCKS));
    // A per-stage limit has to hold in both stages, so the smaller one counts: 32 fragment units
    // and 16 vertex units give 16. Samplers get the same number because GL binds a sampler to a
    // texture unit.
    l.max_sampled_textures_per_shader_stage =
        std::min(get(GL_MAX_TEXTURE_IMAGE_UNITS), get(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS));
    l.max_samplers_per_shader_stage = l.max_sampled_textures_per_shader_stage;
    l.max_uniform_buffer_binding_size = get(GL_MAX_UNIFORM_BLOCK_SIZE);
    // Raises smaller alignments to 4; a driver reporting 1 gives 4, while one reporting 256 keeps
    // 256.
    l.min_uniform_buffer_offset_alignment = std::max(get(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT), 4u);
    l.max_vertex_attributes = std::min(get(GL_MAX_VERTEX_ATTRIBS), 16u);
    l.max_vertex_buffers = std::min(get(GL_MAX_VERTEX_ATTRIB_BINDINGS), 16u);
    l.max_vertex_buffer_array_stride = get(GL_MAX_VERTEX_ATTRIB_STRIDE);
    l.max_inter_stage_shader_variables = std::min(get(GL_MAX_VARYING_VECTORS), 16u);
    l.max_color_attachments = std::min({get(GL_MAX_COLOR_ATTACHMENTS), get(GL_MAX_DRAW_BUFFERS), 8u});
    l.max_color_attachment_bytes_per_sample = 32;
    l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
    std::map<TextureFormat, TextureFormatFeatures> features;
    // Builds a mask in which each power-of-two sample count is its own bit. Starting at 1 keeps
    // single sampling allowed even if the driver lists no counts. Counts 8, 4 and 2 give 1|8|4|2 =
    // 15, while a count of 6 is dropped because 6 & 5 is not zero.
    auto samples = [](GLenum internal) {
        GLint count = 0;
        glGetInternalformativ(GL_RENDERBUFFER, internal, GL_NUM_SAMPLE_COUNTS, 1, &count);
        std::vector<GLint> values(static_cast<std::size_t>(std::max(count, 0)));
        if (count > 0) glGetInternalformativ(GL_RENDERBUFFER, internal, GL_SAMPLES, count, values.data());
        std::uint32_t mask = 1;
        for (GLint v : values)
            if (v > 0 && (v & (v - 1)) == 0) mask |= static_cast<std::uint32_t>(v);
        return mask;
    };
    auto all =
        TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding | TextureUsage::RenderAttachment;
    for (TextureFormat f : {TextureFormat::R8Unorm, TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb}) {
        features[f] = {all, true, true, samples(gl_format(f).internal)};
    }
    features[TextureFormat::Rgba16Float] = {all, true, ctx->ext.float_blend, samples(GL_RGBA16F)};
    // Depth gets no copy usages and is neither filterable nor blendable.
    features[TextureFormat::Depth32Float] = {TextureUsage::TextureBinding | TextureUsage::RenderAttachment, false,
                                             false, samples(GL_DEPTH_COMPONENT32F)};
    a->backend = std::make_unique<GlesAdapter>(display, options, std::move(features));
    return a;
}

// Owns the display and adapter caches. Nothing here touches EGL until a surface or an adapter is
// requested.
class GlesInstance final : public InstanceBackend {
public:
    explicit GlesInstance(InstanceDescriptor options) : options_(std::move(options)) {}

    Backend kind() const override { return Backend::Gles; }

    // Checks the handles first, then EGL's client extensions, which are queried without a display.
    // No EGL surface is made yet, because the size is known only at configure.
    quillon::Expected<std::unique_ptr<SurfaceBackend>, Error> create_surface(const SurfaceTarget& target) override {
        const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        EGLenum platform = 0;
        void* native = nullptr;
        if (auto* x = std::get_if<X11Window>(&target)) {
            if (!x->display || x->window == 0)
                return quillon::unexpected(Error{ErrorKind::Validation, "X11 surface: no display or window"});
            if (!has_extension(client, "EGL_KHR_platform_x11") && !has_extension(client, "EGL_EXT_platform_x11"))
                return quillon::unexpected(Error{ErrorKind::Unsupported, "X11 surface: EGL has no X11 platform"});
            platform = EGL_PLATFORM_X11_KHR;
            native = x->display;
        } else {
            auto& wl = std::get<WaylandSurface>(target);
            if (!wl.display || !wl.surface)
                return quillon::unexpected(Error{ErrorKind::Validation, "Wayland surface: no display or surface"});
            if (!has_extension(client, "EGL_KHR_platform_wayland") &&
                !has_extension(client, "EGL_EXT_platform_wayland"))
                return quillon::unexpected(
                    Error{ErrorKind::Unsupported, "Wayland surface: EGL has no Wayland platform"});
            std::string why;
            // Loaded this early so that a missing library is returned as an error here; in
            // configure it could only be logged.
            if (!WaylandEgl::get(why))
                return quillon::unexpected(Error{ErrorKind::Unsupported, "Wayland surface: " + why});
            platform = EGL_PLATFORM_WAYLAND_KHR;
            native = wl.display;
        }
        auto display = open_display(platform, native);
        if (!display) return quillon::unexpected(display.error());
        return std::unique_ptr<SurfaceBackend>(std::make_unique<GlesSurface>(*display, target));
    }

    // The surface decides the display; without one the surfaceless platform is used. An adapter
    // found that way sits on a different display from a window's, so pass the surface when the
    // device is to present to it. The request options are not consulted.
    quillon::Expected<std::vector<std::shared_ptr<AdapterObject>>, Error> adapters(const RequestAdapterOptions&,
                                                                                   SurfaceBackend* surface) override {
        EGLDisplay display = EGL_NO_DISPLAY;
        if (surface) {
            auto* s = dynamic_cast<GlesSurface*>(surface);
            if (!s)
                return quillon::unexpected(
                    Error{ErrorKind::Validation, "gles: the surface belongs to another backend"});
            display = s->display();
        } else {
            const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
            if (!has_extension(client, "EGL_MESA_platform_surfaceless"))
                return quillon::unexpected(
                    Error{ErrorKind::Unsupported, "no suitable adapter found: gles: EGL has no surfaceless platform"});
            auto d = open_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
            if (!d) return quillon::unexpected(d.error());
            display = *d;
        }
        // A display is probed once and the same AdapterObject is returned afterwards. A failed
        // probe is not stored, so the next request tries again.
        auto it = adapters_.find(display);
        if (it == adapters_.end()) {
            std::string why;
            auto a = probe(display, options_, why);
            if (!a)
                return quillon::unexpected(Error{ErrorKind::Unsupported, "no suitable adapter found: gles: " + why});
            it = adapters_.emplace(display, a).first;
        }
        return std::vector<std::shared_ptr<AdapterObject>>{it->second};
    }

private:
    // Reuses the display for a known platform and native handle. It is stored only after
    // eglInitialize succeeds, so every cached display is ready for use and a failure can be
    // retried.
    quillon::Expected<EGLDisplay, Error> open_display(EGLenum platform, void* native) {
        auto key = std::make_pair(platform, native);
        if (auto it = displays_.find(key); it != displays_.end()) return it->second;
        EGLDisplay display = eglGetPlatformDisplay(platform, native, nullptr);
        if (display == EGL_NO_DISPLAY)
            return quillon::unexpected(Error{ErrorKind::Backend, "eglGetPlatformDisplay failed: " + egl_error()});
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display, &major, &minor))
            return quillon::unexpected(Error{ErrorKind::Backend, "eglInitialize failed: " + egl_error()});
        displays_[key] = display;
        return display;
    }

    InstanceDescriptor options_;
    std::map<std::pair<EGLenum, void*>, EGLDisplay> displays_;
    std::map<EGLDisplay, std::shared_ptr<AdapterObject>> adapters_;
};

}  // namespace

}  // namespace quillon_gpu::gles

namespace quillon_gpu {

// Succeeds even on a machine without working EGL; problems surface later as errors from
// create_surface or adapters.
Instance create_instance(const InstanceDescriptor& descriptor) {
    auto inst = std::make_shared<detail::InstanceObject>();
    inst->backend = std::make_unique<gles::GlesInstance>(descriptor);
    return Instance(std::move(inst));
}

}  // namespace quillon_gpu
