#pragma once
// Plain values of the GPU layer: formats, usages, states, limits and the description
// structs that create objects. Zero values are the defaults wherever that fits, so
// `BufferDescriptor{.label = "camera", .size = 32, .usage = BufferUsage::Uniform}` reads
// like the WebGPU call it mirrors.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillon_gpu {

/// Bit-flag operators for the usage enumerations below.
template <typename E>
concept FlagEnum = std::is_enum_v<E> && requires {
    E::flag_enum_marker;
};

template <FlagEnum E>
constexpr E operator|(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}
template <FlagEnum E>
constexpr E operator&(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}
/// True when every bit of `bits` is set in `flags`.
template <FlagEnum E>
constexpr bool has_flags(E flags, E bits) {
    return (flags & bits) == bits;
}
/// True when no bit is set.
template <FlagEnum E>
constexpr bool is_empty(E flags) {
    return static_cast<std::underlying_type_t<E>>(flags) == 0;
}

/// Where an instance's adapters come from.
enum class Backend : std::uint8_t {
    Gles,       ///< OpenGL ES 3 over EGL
    Recording,  ///< records what was asked and runs no GPU work
};
/// "gles" or "recording".
std::string_view backend_name(Backend backend);

/// How an error came about; the message carries the details.
enum class ErrorKind : std::uint8_t {
    Validation,   ///< the call broke a rule of the API
    Unsupported,  ///< the adapter or backend cannot do what was asked
    Shader,       ///< a WGSL shader was refused
    Backend,      ///< the native API failed
    DeviceLost,   ///< the device is gone
    Timeout,      ///< a wait ran out of time
};

/// An error of the GPU layer: its kind and a message for people.
struct Error {
    ErrorKind kind = ErrorKind::Validation;
    std::string message{};
    friend bool operator==(const Error&, const Error&) = default;
};

/// The kinds of device objects (for records and diagnostics).
enum class ObjectKind : std::uint8_t {
    Buffer,
    Texture,
    TextureView,
    Sampler,
    BindGroupLayout,
    BindGroup,
    PipelineLayout,
    ShaderModule,
    RenderPipeline,
};
/// "buffer", "texture view", …
std::string_view object_kind_name(ObjectKind kind);

enum class TextureFormat : std::uint8_t {
    Undefined,       ///< no format (in a view: the texture's own)
    R8Unorm,         ///< "r8unorm"
    Rgba8Unorm,      ///< "rgba8unorm"
    Rgba8UnormSrgb,  ///< "rgba8unorm-srgb"
    Bgra8Unorm,      ///< "bgra8unorm"
    Bgra8UnormSrgb,  ///< "bgra8unorm-srgb"
    Rgba16Float,     ///< "rgba16float"
    Depth32Float,    ///< "depth32float"
};
/// The WebGPU name of a format ("rgba8unorm-srgb").
std::string_view format_name(TextureFormat format);
/// True for the formats whose colour channels are stored sRGB-encoded.
bool is_srgb(TextureFormat format);
/// The same format without sRGB encoding (Rgba8UnormSrgb → Rgba8Unorm); others unchanged.
TextureFormat remove_srgb(TextureFormat format);
/// True for depth formats.
bool is_depth(TextureFormat format);
/// Bytes of one texel (0 for Undefined).
std::uint32_t bytes_per_texel(TextureFormat format);

enum class BufferUsage : std::uint32_t {
    None = 0,
    MapRead = 1,
    MapWrite = 2,
    CopySrc = 4,
    CopyDst = 8,
    Index = 16,
    Vertex = 32,
    Uniform = 64,
    flag_enum_marker = 0,
};

enum class TextureUsage : std::uint32_t {
    None = 0,
    CopySrc = 1,
    CopyDst = 2,
    TextureBinding = 4,
    RenderAttachment = 16,
    flag_enum_marker = 0,
};

enum class ShaderStage : std::uint32_t {
    None = 0,
    Vertex = 1,
    Fragment = 2,
    flag_enum_marker = 0,
};

enum class ColorWrite : std::uint32_t {
    None = 0,
    Red = 1,
    Green = 2,
    Blue = 4,
    Alpha = 8,
    All = 15,
    flag_enum_marker = 0,
};

/// Width, height and depth (or layers) of a texture or copy; zero depth counts as 1.
struct Extent3d {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth_or_array_layers = 1;
    friend bool operator==(const Extent3d&, const Extent3d&) = default;
};

struct Origin3d {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
    friend bool operator==(const Origin3d&, const Origin3d&) = default;
};

/// RGBA clear colour (doubles, as in WebGPU).
struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
    friend bool operator==(const Color&, const Color&) = default;
};

enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };
enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

/// What an adapter says about itself (for the start-up log line).
struct AdapterInfo {
    std::string name{};
    std::string vendor{};
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    DeviceType device_type = DeviceType::Other;
    std::string driver{};
    std::string driver_info{};
    Backend backend = Backend::Gles;
    /// One line with every fact above.
    std::string description() const;
};

/// Device limits, named as in WebGPU. The default values are WebGPU's defaults.
struct Limits {
    std::uint32_t max_texture_dimension_1d = 8192;
    std::uint32_t max_texture_dimension_2d = 8192;
    std::uint32_t max_texture_dimension_3d = 2048;
    std::uint32_t max_texture_array_layers = 256;
    std::uint32_t max_bind_groups = 4;
    std::uint32_t max_bindings_per_bind_group = 1000;
    std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
    std::uint32_t max_sampled_textures_per_shader_stage = 16;
    std::uint32_t max_samplers_per_shader_stage = 16;
    std::uint32_t max_uniform_buffers_per_shader_stage = 12;
    std::uint64_t max_uniform_buffer_binding_size = 65536;
    std::uint64_t max_buffer_size = 268435456;
    std::uint32_t max_vertex_buffers = 8;
    std::uint32_t max_vertex_attributes = 16;
    std::uint32_t max_vertex_buffer_array_stride = 2048;
    std::uint32_t max_inter_stage_shader_variables = 16;
    std::uint32_t min_uniform_buffer_offset_alignment = 256;
    std::uint32_t max_color_attachments = 8;
    std::uint32_t max_color_attachment_bytes_per_sample = 32;

    /// The WebGL2-class profile: 2048-texel textures, 16384-byte uniform bindings,
    /// 255-byte vertex strides, 4 colour attachments, no storage or compute.
    static Limits downlevel_webgl2();
    /// Names of the limits of `requested` that exceed `available` (empty when none).
    static std::string first_exceeded(const Limits& requested, const Limits& available);
    friend bool operator==(const Limits&, const Limits&) = default;
};

/// What a format can do on an adapter.
struct TextureFormatFeatures {
    TextureUsage allowed_usages = TextureUsage::None;
    bool filterable = false;
    bool blendable = false;
    /// Bit n set when a sample count of 2^n is supported (1 is always).
    std::uint32_t sample_count_mask = 1;
    /// True when `count` samples per pixel are supported.
    bool supports_sample_count(std::uint32_t count) const {
        return count != 0 && (count & (count - 1)) == 0 && (sample_count_mask & count) != 0;
    }
};

enum class DeviceLostReason : std::uint8_t { Unknown, Destroyed };
/// "Unknown" or "Destroyed".
std::string_view device_lost_reason_name(DeviceLostReason reason);

// ---- buffers ------------------------------------------------------------------------

/// Stands for "to the end of the buffer" in sizes.
inline constexpr std::uint64_t WHOLE_SIZE = ~std::uint64_t{0};

struct BufferDescriptor {
    std::string label{};
    std::uint64_t size = 0;
    BufferUsage usage = BufferUsage::None;
    bool mapped_at_creation = false;
};

enum class MapMode : std::uint8_t { Read, Write };

// ---- textures -----------------------------------------------------------------------

enum class TextureDimension : std::uint8_t { D2 };
enum class TextureViewDimension : std::uint8_t { D2 };
enum class TextureAspect : std::uint8_t { All, DepthOnly };

struct TextureDescriptor {
    std::string label{};
    Extent3d size{};
    std::uint32_t mip_level_count = 1;  ///< 0 counts as 1; only 1 is supported
    std::uint32_t sample_count = 1;     ///< 0 counts as 1
    TextureDimension dimension = TextureDimension::D2;
    TextureFormat format = TextureFormat::Undefined;
    TextureUsage usage = TextureUsage::None;
    /// Further formats views may take (the linear twin of an sRGB format).
    std::vector<TextureFormat> view_formats{};
};

struct TextureViewDescriptor {
    std::string label{};
    TextureFormat format = TextureFormat::Undefined;  ///< Undefined: the texture's
    TextureViewDimension dimension = TextureViewDimension::D2;
    TextureAspect aspect = TextureAspect::All;
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t {
    Undefined,  ///< no comparison
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always,
};

struct SamplerDescriptor {
    std::string label{};
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    CompareFunction compare = CompareFunction::Undefined;  ///< set: a comparison sampler
    std::uint16_t max_anisotropy = 1;
};

// ---- bind groups --------------------------------------------------------------------

enum class BufferBindingType : std::uint8_t { Uniform };
struct BufferBindingLayout {
    BufferBindingType type = BufferBindingType::Uniform;
    bool has_dynamic_offset = false;
    std::uint64_t min_binding_size = 0;  ///< 0: checked against the shader at draw time
};

enum class SamplerBindingType : std::uint8_t { Filtering, NonFiltering, Comparison };
struct SamplerBindingLayout {
    SamplerBindingType type = SamplerBindingType::Filtering;
};

enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };
struct TextureBindingLayout {
    TextureSampleType sample_type = TextureSampleType::Float;  ///< Float: filterable
    TextureViewDimension view_dimension = TextureViewDimension::D2;
    bool multisampled = false;
};

// ---- pipelines ----------------------------------------------------------------------

enum class VertexFormat : std::uint8_t {
    Float32,
    Float32x2,
    Float32x3,
    Float32x4,
    Uint32,
    Uint32x2,
    Uint32x3,
    Uint32x4,
    Sint32,
    Sint32x2,
    Sint32x3,
    Sint32x4,
    Unorm8x4,
    Snorm8x4,
    Uint8x4,
};
/// Bytes one attribute of the format occupies.
std::uint32_t vertex_format_size(VertexFormat format);
/// WebGPU name ("float32x2").
std::string_view vertex_format_name(VertexFormat format);

enum class VertexStepMode : std::uint8_t { Vertex, Instance };

struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
    std::uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::vector<VertexAttribute> attributes{};
};

enum class PrimitiveTopology : std::uint8_t { TriangleList, TriangleStrip, LineList, PointList };
enum class IndexFormat : std::uint8_t { Undefined, Uint16, Uint32 };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };

struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    IndexFormat strip_index_format = IndexFormat::Undefined;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
};

struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth32Float;
    bool depth_write_enabled = false;
    CompareFunction depth_compare = CompareFunction::Always;
    std::int32_t depth_bias = 0;
    float depth_bias_slope_scale = 0.0f;
    float depth_bias_clamp = 0.0f;
};

struct MultisampleState {
    std::uint32_t count = 1;  ///< 0 counts as 1
    std::uint32_t mask = ~0u;
    bool alpha_to_coverage_enabled = false;
};

enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    Src,
    OneMinusSrc,
    SrcAlpha,
    OneMinusSrcAlpha,
    Dst,
    OneMinusDst,
    DstAlpha,
    OneMinusDstAlpha,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
    friend bool operator==(const BlendComponent&, const BlendComponent&) = default;
};

struct BlendState {
    BlendComponent color{};
    BlendComponent alpha{};
    /// colour = src × src.a + dst × (1 − src.a); alpha = src + dst × (1 − src.a).
    static BlendState alpha_blending();
    /// colour = src × src.a + dst; alpha = src + dst.
    static BlendState additive();
    friend bool operator==(const BlendState&, const BlendState&) = default;
};

struct ColorTargetState {
    TextureFormat format = TextureFormat::Undefined;
    std::optional<BlendState> blend{};  ///< absent: replace
    ColorWrite write_mask = ColorWrite::All;
};

// ---- passes -------------------------------------------------------------------------

enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

/// Byte layout of texel data in a buffer or host memory.
struct TexelCopyBufferLayout {
    std::uint64_t offset = 0;
    std::uint32_t bytes_per_row = 0;   ///< 0: tightly packed single row
    std::uint32_t rows_per_image = 0;  ///< 0: the copy's height
};

/// Row pitch of texture-to-buffer copies must be a multiple of this.
inline constexpr std::uint32_t COPY_BYTES_PER_ROW_ALIGNMENT = 256;

// ---- surfaces -----------------------------------------------------------------------

enum class PresentMode : std::uint8_t {
    AutoVsync,    ///< Fifo (always available)
    AutoNoVsync,  ///< Immediate or Mailbox when available, else Fifo
    Fifo,
    FifoRelaxed,
    Immediate,
    Mailbox,
};
/// "AutoVsync", "Fifo", …
std::string_view present_mode_name(PresentMode mode);

enum class CompositeAlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

/// How a surface is set up for presentation.
struct SurfaceConfiguration {
    TextureUsage usage = TextureUsage::RenderAttachment;
    TextureFormat format = TextureFormat::Undefined;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PresentMode present_mode = PresentMode::AutoVsync;
    CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
    std::vector<TextureFormat> view_formats{};
    std::uint32_t desired_maximum_frame_latency = 2;
    friend bool operator==(const SurfaceConfiguration&, const SurfaceConfiguration&) = default;
};

/// What a surface supports on an adapter.
struct SurfaceCapabilities {
    std::vector<TextureFormat> formats{};
    std::vector<PresentMode> present_modes{};
    std::vector<CompositeAlphaMode> alpha_modes{};
    TextureUsage usages = TextureUsage::None;
};

/// Outcome of acquiring the next surface texture.
enum class SurfaceStatus : std::uint8_t {
    Success,
    Suboptimal,
    Timeout,
    Occluded,
    Outdated,
    Lost,
    Validation,
};
std::string_view surface_status_name(SurfaceStatus status);

/// A native window to present to.
struct X11Window {
    void* display = nullptr;   ///< the Xlib `Display*`
    std::uint64_t window = 0;  ///< the X11 window id
};
struct WaylandSurface {
    void* display = nullptr;  ///< the `wl_display*`
    void* surface = nullptr;  ///< the `wl_surface*`
};
/// The window handle a surface is made from.
using SurfaceTarget = std::variant<X11Window, WaylandSurface>;

}  // namespace quillon_gpu
