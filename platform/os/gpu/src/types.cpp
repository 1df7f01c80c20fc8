// Names and facts of the GPU layer's plain values.

#include "quillon_gpu/types.hpp"

#include <fmt/format.h>

namespace quillon_gpu {

// Turns the GPU layer's plain values into text, byte sizes and presets, and compares two sets of
// limits. The functions keep no state beyond constant tables of names. Several of those tables are
// indexed directly by an enum's numeric value, so their strings must stand in the order of the
// enumerators, and callers must pass declared enumerators because the index is not checked. The
// switch-based lookups return a fallback instead. The limits preset supplies a baseline that a
// caller may adjust before requesting a device, and the comparison reports the first limit that
// does not fit.
std::string_view backend_name(Backend backend) { return backend == Backend::Gles ? "gles" : "recording"; }

std::string_view object_kind_name(ObjectKind kind) {
    static const char* names[] = {"buffer",          "texture",           "texture view",
                                  "sampler",         "bind group layout", "bind group",
                                  "pipeline layout", "shader module",     "render pipeline"};
    // The position in the table is the enumerator's value, so a kind inserted in the middle of the
    // enum needs its string at the same place, or later kinds get their neighbour's name.
    return names[static_cast<int>(kind)];
}

std::string_view format_name(TextureFormat format) {
    // Without a default label, compilers can warn when a new format has no case. Values outside
    // the listed cases reach the "unknown" below.
    switch (format) {
        case TextureFormat::Undefined: return "undefined";
        case TextureFormat::R8Unorm: return "r8unorm";
        case TextureFormat::Rgba8Unorm: return "rgba8unorm";
        case TextureFormat::Rgba8UnormSrgb: return "rgba8unorm-srgb";
        case TextureFormat::Bgra8Unorm: return "bgra8unorm";
        case TextureFormat::Bgra8UnormSrgb: return "bgra8unorm-srgb";
        case TextureFormat::Rgba16Float: return "rgba16float";
        case TextureFormat::Depth32Float: return "depth32float";
    }
    return "unknown";
}

bool is_srgb(TextureFormat format) {
    return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

// Formats without an sRGB encoding come back unchanged, so applying this twice gives the same
// result as once.
TextureFormat remove_srgb(TextureFormat format) {
    if (format == TextureFormat::Rgba8UnormSrgb) return TextureFormat::Rgba8Unorm;
    if (format == TextureFormat::Bgra8UnormSrgb) return TextureFormat::Bgra8Unorm;
    return format;
}

bool is_depth(TextureFormat format) { return format == TextureFormat::Depth32Float; }

std::uint32_t bytes_per_texel(TextureFormat format) {
    switch (format) {
        case TextureFormat::Undefined: return 0;
        case TextureFormat::R8Unorm: return 1;
        case TextureFormat::Rgba16Float: return 8;
        // Covers the four 8-bit RGBA and BGRA formats as well as Depth32Float. A new format of
        // another size needs its own case, since it would otherwise count as 4 bytes here.
        default: return 4;
    }
}

std::string AdapterInfo::description() const {
    static const char* types[] = {"Other", "IntegratedGpu", "DiscreteGpu", "VirtualGpu", "Cpu"};
    // The ids are printed as lowercase hex padded to at least four digits, so 255 becomes 0x00ff.
    return fmt::format("{} (vendor {} 0x{:04x}, device 0x{:04x}, type {}, driver {} [{}], backend {})", name, vendor,
                       vendor_id, device_id, types[static_cast<int>(device_type)], driver, driver_info,
                       backend_name(backend));
}

Limits Limits::downlevel_webgl2() {
    Limits l;
    l.max_texture_dimension_1d = 2048;
    l.max_texture_dimension_2d = 2048;
    l.max_texture_dimension_3d = 256;
    l.max_texture_array_layers = 256;
    l.max_bind_groups = 4;
    l.max_bindings_per_bind_group = 1000;
    l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
    l.max_sampled_textures_per_shader_stage = 16;
    l.max_samplers_per_shader_stage = 16;
    l.max_uniform_buffers_per_shader_stage = 11;
    l.max_uniform_buffer_binding_size = 16384;
    // 256 × 1024 × 1024 bytes, that is 256 MiB.
    l.max_buffer_size = 268435456;
    l.max_vertex_buffers = 8;
    l.max_vertex_attributes = 16;
    l.max_vertex_buffer_array_stride = 255;
    l.max_inter_stage_shader_variables = 15;
    l.min_uniform_buffer_offset_alignment = 256;
    l.max_color_attachments = 4;
    l.max_color_attachment_bytes_per_sample = 32;
    return l;
}

// Compares the requested limits `r` with the available ones `a` in a fixed order and describes
// only the first that does not fit; equal values fit. Requesting 4096 for the 2D dimension where
// 2048 is available gives "max_texture_dimension_2d (4096 requested, 2048 available)".
std::string Limits::first_exceeded(const Limits& r, const Limits& a) {
// Each use expands to an `if` that returns from the function, and `#name` puts the field's own
// name into the message, so text and comparison cannot drift apart.
#define QUILLON_LIMIT_MAX(name) \
    if (r.name > a.name) return fmt::format("{} ({} requested, {} available)", #name, r.name, a.name);
    QUILLON_LIMIT_MAX(max_texture_dimension_1d)
    QUILLON_LIMIT_MAX(max_texture_dimension_2d)
    QUILLON_LIMIT_MAX(max_texture_dimension_3d)
    QUILLON_LIMIT_MAX(max_texture_array_layers)
    QUILLON_LIMIT_MAX(max_bind_groups)
    QUILLON_LIMIT_MAX(max_bindings_per_bind_group)
    QUILLON_LIMIT_MAX(max_dynamic_uniform_buffers_per_pipeline_layout)
    QUILLON_LIMIT_MAX(max_sampled_textures_per_shader_stage)
    QUILLON_LIMIT_MAX(max_samplers_per_shader_stage)
    QUILLON_LIMIT_MAX(max_uniform_buffers_per_shader_stage)
    QUILLON_LIMIT_MAX(max_uniform_buffer_binding_size)
    QUILLON_LIMIT_MAX(max_buffer_size)
    QUILLON_LIMIT_MAX(max_vertex_buffers)
    QUILLON_LIMIT_MAX(max_vertex_attributes)
    QUILLON_LIMIT_MAX(max_vertex_buffer_array_stride)
    QUILLON_LIMIT_MAX(max_inter_stage_shader_variables)
    QUILLON_LIMIT_MAX(max_color_attachments)
    QUILLON_LIMIT_MAX(max_color_attachment_bytes_per_sample)
#undef QUILLON_LIMIT_MAX
    // Alignments are better when smaller.
    if (r.min_uniform_buffer_offset_alignment < a.min_uniform_buffer_offset_alignment)
        return fmt::format("min_uniform_buffer_offset_alignment ({} requested, {} available)",
                           r.min_uniform_buffer_offset_alignment, a.min_uniform_buffer_offset_alignment);
    // An empty string means that every compared limit fits.
    return {};
}

std::string_view device_lost_reason_name(DeviceLostReason reason) {
    return reason == DeviceLostReason::Destroyed ? "Destroyed" : "Unknown";
}

// Sizes are 4 bytes per 32-bit component, while the packed 8x4 formats hold four one-byte
// components in 4 bytes. Adding them up gives the offsets of tightly packed attributes.
std::uint32_t vertex_format_size(VertexFormat format) {
    switch (format) {
        case VertexFormat::Float32:
        case VertexFormat::Uint32:
        case VertexFormat::Sint32:
        case VertexFormat::Unorm8x4:
        case VertexFormat::Snorm8x4:
        case VertexFormat::Uint8x4: return 4;
        case VertexFormat::Float32x2:
        case VertexFormat::Uint32x2:
        case VertexFormat::Sint32x2: return 8;
        case VertexFormat::Float32x3:
        case VertexFormat::Uint32x3:
        case VertexFormat::Sint32x3: return 12;
        case VertexFormat::Float32x4:
        case VertexFormat::Uint32x4:
        case VertexFormat::Sint32x4: return 16;
    }
    return 0;
}

std::string_view vertex_format_name(VertexFormat format) {
    static const char* names[] = {"float32",  "float32x2", "float32x3", "float32x4", "uint32",
                                  "uint32x2", "uint32x3",  "uint32x4",  "sint32",    "sint32x2",
                                  "sint32x3", "sint32x4",  "unorm8x4",  "snorm8x4",  "uint8x4"};
    return names[static_cast<int>(format)];
}

// Expects a source colour that is not premultiplied. Source (1, 0, 0) with alpha 0.5 over opaque
// blue gives (0.5, 0, 0.5), and alpha 0.5 + 1 × 0.5 = 1.
BlendState BlendState::alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
}

// Keeps the whole destination and adds the source scaled by its alpha. The same red over opaque
// blue gives (0.5, 0, 1), and the alpha sum 1.5 is clamped to 1 in a unorm target.
BlendState BlendState::additive() {
    return {{BlendFactor::SrcAlpha, BlendFactor::One, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::One, BlendOperation::Add}};
}

std::string_view present_mode_name(PresentMode mode) {
    static const char* names[] = {"AutoVsync", "AutoNoVsync", "Fifo", "FifoRelaxed", "Immediate", "Mailbox"};
    return names[static_cast<int>(mode)];
}

std::string_view surface_status_name(SurfaceStatus status) {
    static const char* names[] = {"Success", "Suboptimal", "Timeout", "Occluded", "Outdated", "Lost", "Validation"};
    return names[static_cast<int>(status)];
}

}  // namespace quillon_gpu
