#pragma once
// The GPU layer's objects: a WebGPU-shaped interface over interchangeable backends.
//
//     auto instance = quillon_gpu::create_instance({});
//     auto adapter = instance.request_adapter({}).value();
//     auto device = adapter.request_device({.label = "quillon 2D"}).value();
//     auto buffer = device.create_buffer({.label = "camera", .size = 32,
//                                         .usage = BufferUsage::Uniform | BufferUsage::CopyDst});
//
// Every object is a cheap, copyable, reference-counted handle; an object lives while any
// handle (or any object or submitted command that uses it) refers to it. Everything runs
// on the thread that created the instance, except the device-lost callback, which may be
// called from any thread.
//
// Misuse of the API (a draw without a pipeline, a write past the end of a buffer, a
// binding that does not match its layout) is a broken invariant and panics with a message
// naming the objects' labels. What can fail at run time for reasons outside the caller's
// code is returned as an `Error` value: adapter and device requests, surfaces, shader
// modules and pipelines, buffer mapping and waits.

#include "quillon_gpu/types.hpp"

#include <quillon_base/expected.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quillon_gpu {

namespace detail {
struct InstanceObject;
struct AdapterObject;
struct DeviceObject;
struct BufferObject;
struct TextureObject;
struct TextureViewObject;
struct SamplerObject;
struct BindGroupLayoutObject;
struct BindGroupObject;
struct PipelineLayoutObject;
struct ShaderModuleObject;
struct RenderPipelineObject;
struct CommandBufferObject;
struct CommandEncoderObject;
struct SurfaceObject;

/// The shared part of every handle: the object it refers to, or none.
template <typename T>
class Handle {
public:
    Handle() = default;
    explicit Handle(std::shared_ptr<T> object) : object_(std::move(object)) {}
    /// True when the handle refers to an object.
    explicit operator bool() const { return object_ != nullptr; }
    /// Handles are equal when they refer to the same object.
    friend bool operator==(const Handle& a, const Handle& b) { return a.object_ == b.object_; }
    /// The object itself (for the layer's own code).
    const std::shared_ptr<T>& object() const { return object_; }

protected:
    std::shared_ptr<T> object_;
};
}  // namespace detail

/// A GPU buffer.
class Buffer : public detail::Handle<detail::BufferObject> {
public:
    using Handle::Handle;
    const std::string& label() const;
    /// Process-unique id of the object (used in records and diagnostics).
    std::uint64_t id() const;
    std::uint64_t size() const;
    BufferUsage usage() const;
    /// Asks for the range to be mapped; `callback` runs inside a later `Device::poll` once
    /// all work submitted before this call has finished, with success or the reason of
    /// failure (device lost, buffer destroyed, unmapped before completion).
    void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size,
                   std::function<void(quillon::Expected<void, Error>)> callback);
    /// The mapped bytes of a range inside the mapped range, or why there are none.
    quillon::Expected<std::span<const std::byte>, Error> get_mapped_range(std::uint64_t offset = 0,
                                                                          std::uint64_t size = WHOLE_SIZE) const;
    /// Writable mapped bytes (a buffer mapped at creation or for writing).
    quillon::Expected<std::span<std::byte>, Error> get_mapped_range_mut(std::uint64_t offset = 0,
                                                                        std::uint64_t size = WHOLE_SIZE);
    /// Ends a mapping; data written to a write mapping reaches the GPU buffer.
    void unmap();
    /// Releases the GPU memory now; later use of the buffer in commands panics.
    void destroy();
};

/// A GPU texture.
class Texture : public detail::Handle<detail::TextureObject> {
public:
    using Handle::Handle;
    const std::string& label() const;
    std::uint64_t id() const;
    Extent3d size() const;
    std::uint32_t width() const { return size().width; }
    std::uint32_t height() const { return size().height; }
    TextureFormat format() const;
    TextureUsage usage() const;
    std::uint32_t sample_count() const;
    const std::vector<TextureFormat>& view_formats() const;
    /// A view of the texture; the view keeps the texture alive.
    class TextureView create_view(const TextureViewDescriptor& descriptor = {}) const;
    void destroy();
};

/// A view of a texture: how it is sampled or rendered to.
class TextureView : public detail::Handle<detail::TextureViewObject> {
public:
    using Handle::Handle;
    const std::string& label() const;
    std::uint64_t id() const;
    TextureFormat format() const;
    Texture texture() const;
};

class Sampler : public detail::Handle<detail::SamplerObject> {
public:
    using Handle::Handle;
    const std::string& label() const;
    std::uint64_t id() const;
    const SamplerDescriptor& descriptor() const;
};

/// One binding of a bind group layout.
struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    ShaderStage visibility = ShaderStage::None;
    std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout> type{};
};

struct BindGroupLayoutDescriptor {
    std::string label{};
    std::vector<BindGroupLayoutEntry> entries{};
};

class BindGroupLayout : public detail::Handle<detail::BindGroupLayoutObject> {
public:
    using Handle::Handle;
    const std::string& label() const;
    std::uint64_t id() const;
    const std::vector<BindGroupLayoutEntry>& entries() const;
};

/// A range of a buffer bound to a uniform binding; size WHOLE_SIZE runs to the end.
struct BufferBinding {
    Buffer buffer{};
    std::uint64_t offset = 0;
    std::uint64_t size = WHOLE_SIZE;
};

using BindingResource = std::variant<BufferBinding, Sampler, TextureView>;

struct BindGroupEntry {
    std::uint32_t binding = 0;
    BindingResource resource{};
};

struct BindGroupDescriptor {
    std::string label{};
    BindGroupLayout layout{};
    std::vector<BindGroupEntry> entries{};
};

class BindGroup : public detail::Handle<detail::BindGroupObject> {
public:
    using Handle::Handle;
    const std::string& label() const;
    std::uint64_t id() const;
    BindGroupLayout layout() const;
};

struct PipelineLayoutDescriptor {
    std::string label{};
    std::vector<BindGroupLayout> bind_group_layouts{};
};

class PipelineLayout : public detail::Handle<detail::PipelineLayoutObject> {
public:
    using Handle::Handle;
    const std::string& label() const;
    std::uint64_t id() const;
    const std::vector<BindGroupLayout>& bind_group_layouts() const;
};

struct ShaderModuleDescriptor {
    std::string label{};
    std::string code{};  ///< WGSL source
};

/// A validated WGSL module.
class ShaderModule : public detail::Handle<detail::ShaderModuleObject> {
public:
    using Handle::Handle;
    const std::string& label() const;
    std::uint64_t id() const;
};

struct VertexState {
    ShaderModule module{};
    std::string entry_point{};
    std::vector<VertexBufferLayout> buffers{};
};

struct FragmentState {
    ShaderModule module{};
    std::string entry_point{};
    std::vector<ColorTargetState> targets{};
};

struct RenderPipelineDescriptor {
    std::string label{};
    PipelineLayout layout{};
    VertexState vertex{};
    PrimitiveState primitive{};
    std::optional<DepthStencilState> depth_stencil{};
    MultisampleState multisample{};
    std::optional<FragmentState> fragment{};  ///< absent: a depth-only pipeline
};

class RenderPipeline : public detail::Handle<detail::RenderPipelineObject> {
public:
    using Handle::Handle;
    const std::string& label() const;
    std::uint64_t id() const;
    const RenderPipelineDescriptor& descriptor() const;
};

/// Finished commands, ready for `Queue::submit`.
class CommandBuffer : public detail::Handle<detail::CommandBufferObject> {
public:
    using Handle::Handle;
    const std::string& label() const;
};

struct RenderPassColorAttachment {
    TextureView view{};
    TextureView resolve_target{};  ///< empty: no resolve
    Color clear_value{};
    LoadOp load_op = LoadOp::Clear;
    StoreOp store_op = StoreOp::Store;
};

struct RenderPassDepthStencilAttachment {
    TextureView view{};
    LoadOp depth_load_op = LoadOp::Clear;
    StoreOp depth_store_op = StoreOp::Store;
    float depth_clear_value = 1.0f;
    bool depth_read_only = false;
};

struct RenderPassDescriptor {
    std::string label{};
    std::vector<RenderPassColorAttachment> color_attachments{};
    std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment{};
};

/// Records the commands of one render pass; `end` (or destruction) closes it.
class RenderPassEncoder {
public:
    RenderPassEncoder() = default;
    RenderPassEncoder(RenderPassEncoder&& other) noexcept;
    RenderPassEncoder& operator=(RenderPassEncoder&& other) noexcept;
    RenderPassEncoder(const RenderPassEncoder&) = delete;
    RenderPassEncoder& operator=(const RenderPassEncoder&) = delete;
    ~RenderPassEncoder();

    void set_pipeline(const RenderPipeline& pipeline);
    /// Binds `group` at `index`; one dynamic offset per dynamic binding, in binding order.
    void set_bind_group(std::uint32_t index, const BindGroup& group,
                        std::span<const std::uint32_t> dynamic_offsets = {});
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                           std::uint64_t size = WHOLE_SIZE);
    void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0,
                          std::uint64_t size = WHOLE_SIZE);
    /// Viewport in framebuffer pixels (origin top-left) and depth range.
    void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                      std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
    /// Closes the pass; the command encoder can be used again.
    void end();

private:
    friend class CommandEncoder;
    explicit RenderPassEncoder(std::shared_ptr<detail::CommandEncoderObject> encoder);
    std::shared_ptr<detail::CommandEncoderObject> encoder_;
};

/// Where a texture copy reads or writes.
struct TexelCopyTextureInfo {
    Texture texture{};
    std::uint32_t mip_level = 0;
    Origin3d origin{};
    TextureAspect aspect = TextureAspect::All;
};

/// Where a buffer copy reads or writes.
struct TexelCopyBufferInfo {
    Buffer buffer{};
    TexelCopyBufferLayout layout{};
};

struct CommandEncoderDescriptor {
    std::string label{};
};

/// Records passes and copies into a command buffer.
class CommandEncoder {
public:
    CommandEncoder() = default;
    explicit CommandEncoder(std::shared_ptr<detail::CommandEncoderObject> encoder) : encoder_(std::move(encoder)) {}
    /// Opens a render pass; only one pass is open at a time.
    RenderPassEncoder begin_render_pass(const RenderPassDescriptor& descriptor);
    /// Copies texels into a buffer; rows must be padded to COPY_BYTES_PER_ROW_ALIGNMENT.
    void copy_texture_to_buffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination,
                                Extent3d size);
    void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                               std::uint64_t destination_offset, std::uint64_t size);
    /// Ends recording. The encoder cannot be used afterwards.
    CommandBuffer finish();

private:
    std::shared_ptr<detail::CommandEncoderObject> encoder_;
};

/// Unfinished submissions a device lets run at once: a submit beyond waits for the oldest
/// to finish, so work is never queued without end when nothing polls.
inline constexpr std::size_t MAX_SUBMISSIONS_IN_FLIGHT = 64;

/// Identifies one submission, for waiting on it.
struct SubmissionIndex {
    std::uint64_t value = 0;
    friend bool operator==(const SubmissionIndex&, const SubmissionIndex&) = default;
};

/// How `Device::poll` waits.
struct PollType {
    bool wait = false;                                   ///< false: only check, never block
    std::optional<SubmissionIndex> submission{};         ///< wait for this one (else for all work)
    std::optional<std::chrono::milliseconds> timeout{};  ///< absent: wait as long as it takes
};

enum class PollStatus : std::uint8_t {
    QueueEmpty,     ///< nothing was left to wait for
    WaitSucceeded,  ///< the awaited work has finished
    Poll,           ///< checked without waiting; work may still be running
};

/// The device's command queue: uploads and submissions, executed in order.
class Queue {
public:
    Queue() = default;
    explicit Queue(std::shared_ptr<detail::DeviceObject> device) : device_(std::move(device)) {}
    /// Copies `data` into `buffer` at `offset` before any later submission runs.
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data);
    /// Copies texel rows from `data` (laid out as `layout` says) into a sub-rectangle.
    void write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                       const TexelCopyBufferLayout& layout, Extent3d size);
    /// Runs the command buffers in order; each can be submitted once.
    SubmissionIndex submit(std::span<const CommandBuffer> command_buffers);
    SubmissionIndex submit(const CommandBuffer& command_buffer) {
        return submit(std::span<const CommandBuffer>(&command_buffer, 1));
    }
    explicit operator bool() const { return device_ != nullptr; }

private:
    std::shared_ptr<detail::DeviceObject> device_;
};

/// Bytes of any trivially copyable value or array, for the queue's writes.
template <typename T>
std::span<const std::byte> as_bytes(std::span<const T> values) {
    return std::as_bytes(values);
}
template <typename T>
std::span<const std::byte> as_bytes(const std::vector<T>& values) {
    return std::as_bytes(std::span<const T>(values));
}

struct BufferInitDescriptor {
    std::string label{};
    std::span<const std::byte> contents{};
    BufferUsage usage = BufferUsage::None;
};

using DeviceLostCallback = std::function<void(DeviceLostReason reason, const std::string& message)>;

/// A logical device: creates objects and owns the queue.
class Device : public detail::Handle<detail::DeviceObject> {
public:
    using Handle::Handle;
    const std::string& label() const;
    /// The limits the device was created with; every object is checked against them.
    const Limits& limits() const;
    const AdapterInfo& adapter_info() const;
    Queue queue() const;

    Buffer create_buffer(const BufferDescriptor& descriptor) const;
    /// A buffer holding `contents` (its size rounded up to a multiple of 4).
    Buffer create_buffer_init(const BufferInitDescriptor& descriptor) const;
    Texture create_texture(const TextureDescriptor& descriptor) const;
    Sampler create_sampler(const SamplerDescriptor& descriptor = {}) const;
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
    BindGroup create_bind_group(const BindGroupDescriptor& descriptor) const;
    PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
    /// Parses and validates WGSL; refusals carry "line:column: message".
    quillon::Expected<ShaderModule, Error> create_shader_module(const ShaderModuleDescriptor& descriptor) const;
    /// Checks the stages against each other, the vertex layout and the pipeline layout,
    /// and builds the backend's program (GLES: translation to GLSL ES and linking).
    quillon::Expected<RenderPipeline, Error> create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
    CommandEncoder create_command_encoder(const CommandEncoderDescriptor& descriptor = {}) const;

    /// Runs completed-work callbacks (buffer mappings); with `wait`, blocks first.
    quillon::Expected<PollStatus, Error> poll(const PollType& type = {}) const;

    /// Replaces the device-lost callback. It runs at most once per device.
    void set_device_lost_callback(DeviceLostCallback callback) const;
    /// Destroys the device: it is lost with reason Destroyed.
    void destroy() const;
    /// Loses the device as a driver reset would (reason Unknown), for tests.
    void lose_for_testing(const std::string& message) const;
    /// True once the device is lost; later work is ignored and mappings fail.
    bool is_lost() const;
    /// Submissions whose completion the backend still tracks (GLES: live fences), a debug
    /// counter: finished ones are let go at every submit and poll, and a submit past
    /// `MAX_SUBMISSIONS_IN_FLIGHT` waits for the oldest, so it stays at most that.
    std::size_t tracked_submissions() const;
};

struct DeviceDescriptor {
    std::string label{};
    std::optional<Limits> required_limits{};  ///< absent: WebGPU's default limits
};

class Surface;

/// A physical device (or software renderer) of one backend.
class Adapter : public detail::Handle<detail::AdapterObject> {
public:
    using Handle::Handle;
    const AdapterInfo& info() const;
    /// The best limits the adapter supports.
    const Limits& limits() const;
    /// Usages, filtering and sample counts a format supports here.
    TextureFormatFeatures texture_format_features(TextureFormat format) const;
    bool is_surface_supported(const Surface& surface) const;
    /// A device with `required_limits` (each checked against the adapter's).
    quillon::Expected<Device, Error> request_device(const DeviceDescriptor& descriptor = {}) const;
};

/// An acquired surface texture and how the acquisition went.
struct SurfaceTexture {
    SurfaceStatus status = SurfaceStatus::Success;
    Texture texture{};  ///< empty unless the status is Success or Suboptimal
};

/// A presentation surface of a window.
class Surface : public detail::Handle<detail::SurfaceObject> {
public:
    using Handle::Handle;
    SurfaceCapabilities capabilities(const Adapter& adapter) const;
    /// The first format and present mode, automatic alpha, latency 2; none when the
    /// surface offers no format or present mode for the adapter.
    std::optional<SurfaceConfiguration> default_configuration(const Adapter& adapter, std::uint32_t width,
                                                              std::uint32_t height) const;
    /// Sets the surface up for `device`; later acquisitions use this configuration.
    void configure(const Device& device, const SurfaceConfiguration& configuration) const;
    /// The configuration last applied (empty before the first).
    std::optional<SurfaceConfiguration> configuration() const;
    /// The next texture to draw into.
    SurfaceTexture current_texture() const;
    /// Shows the texture acquired last.
    void present() const;
};

struct RequestAdapterOptions {
    PowerPreference power_preference = PowerPreference::None;
    bool force_fallback_adapter = false;  ///< only software adapters qualify
    const Surface* compatible_surface = nullptr;
};

struct InstanceDescriptor {
    /// Forward the driver's debug messages to the log (target "quillon_gpu::gles").
    bool debug = false;
    /// GL extensions to ignore even when the driver offers them ("GL_EXT_base_instance"),
    /// so that the backend's fallback paths can be exercised.
    std::vector<std::string> disabled_gl_extensions{};
};

/// The entry to a backend: surfaces and adapters.
class Instance : public detail::Handle<detail::InstanceObject> {
public:
    using Handle::Handle;
    Backend backend() const;
    /// A surface for a native window. The surface holds `window_owner` (whatever keeps the
    /// window open, such as the window object's shared pointer) until its last handle is
    /// gone and its native surface destroyed; without one, the window must outlive it.
    quillon::Expected<Surface, Error> create_surface(const SurfaceTarget& target,
                                                     std::shared_ptr<const void> window_owner = {}) const;
    /// The best qualifying adapter, or why none qualified.
    quillon::Expected<Adapter, Error> request_adapter(const RequestAdapterOptions& options = {}) const;
};

/// An instance of the OpenGL ES backend (EGL; surfaceless platform without a window).
Instance create_instance(const InstanceDescriptor& descriptor = {});

}  // namespace quillon_gpu
