#pragma once
// The OpenGL ES 3 backend's shared pieces: the EGL context, the GL extensions it relies
// on, and the native objects of resources. Only the backend's sources include this.

#include "core.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// gl2ext.h needs the core GL types declared first.
#include <GLES3/gl32.h>

#include <GLES2/gl2ext.h>

#include <map>

namespace quillon_gpu::gles {

/// Entry points of the extensions the backend uses (null when absent).
struct Extensions {
    PFNGLCLIPCONTROLEXTPROC clip_control = nullptr;
    PFNGLDRAWARRAYSINSTANCEDBASEINSTANCEEXTPROC draw_arrays_base_instance = nullptr;
    PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXBASEINSTANCEEXTPROC draw_elements_base_instance = nullptr;
    PFNGLTEXTUREVIEWOESPROC texture_view = nullptr;
    PFNGLPOLYGONOFFSETCLAMPEXTPROC polygon_offset_clamp = nullptr;
    PFNGLGETGRAPHICSRESETSTATUSKHRPROC reset_status = nullptr;
    PFNGLOBJECTLABELKHRPROC object_label = nullptr;
    PFNGLDEBUGMESSAGECALLBACKKHRPROC debug_callback = nullptr;
    bool float_blend = false;
    /// Loads the entry points the current context's extension list offers.
    void load(const std::vector<std::string>& disabled);
    std::string missing_required() const;
};

/// One EGL context; makes itself current before GL work.
class Context {
public:
    Context(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void make_current() {
        if (eglGetCurrentContext() != context_ || eglGetCurrentSurface(EGL_DRAW) != surface_)
            eglMakeCurrent(display_, surface_, surface_, context_);
    }
    /// Binds a window surface (or none) as the context's draw surface.
    void set_surface(EGLSurface surface) {
        surface_ = surface;
        eglMakeCurrent(display_, surface_, surface_, context_);
    }
    EGLDisplay display() const { return display_; }
    EGLContext context() const { return context_; }
    EGLSurface surface() const { return surface_; }
    Extensions ext;

private:
    EGLDisplay display_;
    EGLContext context_;
    EGLSurface surface_ = EGL_NO_SURFACE;
};

/// Creates an OpenGL ES 3.1+ context on `display` (configless); null with a reason on failure.
std::shared_ptr<Context> create_context(EGLDisplay display, const InstanceDescriptor& options, std::string& why);

/// GL names and facts of texture formats.
struct GlFormat {
    GLenum internal = 0;
    GLenum format = 0;
    GLenum type = 0;
};
GlFormat gl_format(TextureFormat format);

/// Creates the device backend over a fresh context on `display`.
std::unique_ptr<detail::DeviceBackend> make_device(std::shared_ptr<Context> context);

/// Draws a linear view of a surface texture into the window surface (flipped to GL's
/// bottom-left origin) and swaps; false when the window surface is gone.
bool present_texture(detail::DeviceBackend& device, const detail::TextureViewObject& linear_view, EGLSurface surface,
                     std::uint32_t window_width, std::uint32_t window_height);

/// The device's context (for surfaces).
std::shared_ptr<Context> context_of(detail::DeviceBackend& device);

}  // namespace quillon_gpu::gles
