#pragma once
// The backend-neutral core: the objects behind the public handles, the recorded commands,
// and the interfaces a backend implements. Validation and command recording live here,
// so every backend sees only well-formed work.

#include "quillon_gpu/gpu.hpp"
#include "quillon_gpu/pass_commands.hpp"
#include "quillon_wgsl/module.hpp"

#include <atomic>
#include <mutex>
#include <optional>

namespace quillon_gpu::detail {

/// A fresh process-unique object id (1, 2, 3, …).
std::uint64_t next_object_id();

/// `size`, or the bytes from `offset` to `total` when it is WHOLE_SIZE (0 past the end).
inline std::uint64_t resolve_size(std::uint64_t total, std::uint64_t offset, std::uint64_t size) {
    if (size != WHOLE_SIZE) return size;
    return offset > total ? 0 : total - offset;
}

/// True when `size` bytes at `offset` lie within `total` bytes. Never overflows, so huge
/// offsets cannot wrap around into an accepted range.
inline bool range_fits(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
    return offset <= total && size <= total - offset;
}

/// What a backend keeps for one object (GL names, recorded contents, …).
struct NativeObject {
    virtual ~NativeObject() = default;
};

class DeviceBackend;

/// Id, label and device of every device-created object; announces its release.
struct ObjectBase {
    ObjectBase(ObjectKind kind, std::string label, std::shared_ptr<DeviceObject> device);
    ObjectBase(const ObjectBase&) = delete;
    ObjectBase& operator=(const ObjectBase&) = delete;
    virtual ~ObjectBase();
    ObjectKind kind;
    std::uint64_t id;
    std::string label;
    std::shared_ptr<DeviceObject> device;
    std::unique_ptr<NativeObject> native;
};

enum class MapState : std::uint8_t { Unmapped, Pending, Mapped };

struct BufferObject : ObjectBase {
    using ObjectBase::ObjectBase;
    ~BufferObject() override;
    std::uint64_t size = 0;
    BufferUsage usage = BufferUsage::None;
    bool destroyed = false;
    MapState map_state = MapState::Unmapped;
    MapMode map_mode = MapMode::Read;
    bool mapped_at_creation = false;
    std::uint64_t map_offset = 0;
    std::uint64_t map_size = 0;
    std::vector<std::byte> mapped;  ///< the mapped range's bytes while mapped
};

struct TextureObject : ObjectBase {
    using ObjectBase::ObjectBase;
    ~TextureObject() override;
    TextureDescriptor descriptor;
    bool destroyed = false;
    bool surface_texture = false;  ///< owned by a surface; presented, not destroyed by users
};

struct TextureViewObject : ObjectBase {
    using ObjectBase::ObjectBase;
    ~TextureViewObject() override;
    std::shared_ptr<TextureObject> texture;
    TextureFormat format = TextureFormat::Undefined;
    TextureAspect aspect = TextureAspect::All;
};

struct SamplerObject : ObjectBase {
    using ObjectBase::ObjectBase;
    ~SamplerObject() override;
    SamplerDescriptor descriptor;
};

struct BindGroupLayoutObject : ObjectBase {
    using ObjectBase::ObjectBase;
    ~BindGroupLayoutObject() override;
    std::vector<BindGroupLayoutEntry> entries;  ///< sorted by binding
    std::uint32_t dynamic_count = 0;
    const BindGroupLayoutEntry* find(std::uint32_t binding) const;
};

/// A bind group entry with its resource resolved to objects.
struct BoundResource {
    std::uint32_t binding = 0;
    std::shared_ptr<BufferObject> buffer;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::shared_ptr<SamplerObject> sampler;
    std::shared_ptr<TextureViewObject> view;
};

struct BindGroupObject : ObjectBase {
    using ObjectBase::ObjectBase;
    ~BindGroupObject() override;
    std::shared_ptr<BindGroupLayoutObject> layout;
    std::vector<BoundResource> entries;  ///< sorted by binding, one per layout entry
    const BoundResource* find(std::uint32_t binding) const;
};

struct PipelineLayoutObject : ObjectBase {
    using ObjectBase::ObjectBase;
    ~PipelineLayoutObject() override;
    std::vector<std::shared_ptr<BindGroupLayoutObject>> layouts;
    std::vector<BindGroupLayout> handles;
};

struct ShaderModuleObject : ObjectBase {
    using ObjectBase::ObjectBase;
    ~ShaderModuleObject() override;
    std::optional<quillon_wgsl::Module> module;
};

struct RenderPipelineObject : ObjectBase {
    using ObjectBase::ObjectBase;
    ~RenderPipelineObject() override;
    RenderPipelineDescriptor descriptor;
    std::shared_ptr<PipelineLayoutObject> layout;
    std::uint32_t sample_count = 1;
    /// The uniform bindings each entry point reads, with the shader's struct size.
    std::vector<quillon_wgsl::ResourceBinding> bindings;
};

/// Two layouts are compatible when they are the same object or have equal entries.
bool layouts_compatible(const BindGroupLayoutObject& a, const BindGroupLayoutObject& b);

// ---- recorded commands --------------------------------------------------------------

/// The device's pass commands hold their objects alive until the work is submitted.
template <typename T>
using SharedObject = std::shared_ptr<T>;
using Commands = PassCommands<SharedObject>;
using PassCommand = Commands::Command;

struct ColorAttachmentRecord {
    std::shared_ptr<TextureViewObject> view;
    std::shared_ptr<TextureViewObject> resolve_target;
    Color clear_value;
    LoadOp load_op = LoadOp::Clear;
    StoreOp store_op = StoreOp::Store;
};
struct DepthAttachmentRecord {
    std::shared_ptr<TextureViewObject> view;
    LoadOp load_op = LoadOp::Clear;
    StoreOp store_op = StoreOp::Store;
    float clear_value = 1.0f;
    bool read_only = false;
};
struct RenderPassRecord {
    std::string label;
    std::vector<ColorAttachmentRecord> colors;
    std::optional<DepthAttachmentRecord> depth;
    std::vector<PassCommand> commands;
    std::uint32_t width = 0, height = 0, sample_count = 1;
};
struct CopyTextureToBufferRecord {
    std::shared_ptr<TextureObject> texture;
    Origin3d origin;
    std::shared_ptr<BufferObject> buffer;
    TexelCopyBufferLayout layout;
    Extent3d size;
};
struct CopyBufferToBufferRecord {
    std::shared_ptr<BufferObject> source;
    std::uint64_t source_offset = 0;
    std::shared_ptr<BufferObject> destination;
    std::uint64_t destination_offset = 0;
    std::uint64_t size = 0;
};
using EncodedCommand = std::variant<RenderPassRecord, CopyTextureToBufferRecord, CopyBufferToBufferRecord>;

struct CommandBufferObject {
    std::string label;
    std::shared_ptr<DeviceObject> device;
    std::vector<EncodedCommand> commands;
    bool submitted = false;
};

/// What a draw needs to check against, tracked while a pass is recorded.
struct PassState {
    std::shared_ptr<RenderPipelineObject> pipeline;
    std::vector<std::shared_ptr<BindGroupObject>> groups;
    std::vector<std::vector<std::uint32_t>> dynamic_offsets;
    std::vector<std::shared_ptr<BufferObject>> vertex_buffers;
    std::vector<std::uint64_t> vertex_offsets, vertex_sizes;
    std::shared_ptr<BufferObject> index_buffer;
    IndexFormat index_format = IndexFormat::Undefined;
    std::uint64_t index_offset = 0, index_size = 0;
};

struct CommandEncoderObject {
    std::string label;
    std::shared_ptr<DeviceObject> device;
    std::vector<EncodedCommand> commands;
    std::optional<RenderPassRecord> pass;
    PassState state;
    bool finished = false;
};

// ---- backends -------------------------------------------------------------------------

class SurfaceBackend;

/// One device of a backend: turns validated requests into native work.
class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual void create_buffer(BufferObject& buffer, std::span<const std::byte> initial) = 0;
    virtual void create_texture(TextureObject& texture) = 0;
    virtual void create_texture_view(TextureViewObject& view) = 0;
    virtual void create_sampler(SamplerObject& sampler) = 0;
    virtual quillon::Expected<void, Error> create_render_pipeline(RenderPipelineObject& pipeline) = 0;
    virtual void write_buffer(BufferObject& buffer, std::uint64_t offset, std::span<const std::byte> data) = 0;
    virtual void write_texture(TextureObject& texture, const TexelCopyTextureInfo& destination,
                               std::span<const std::byte> data, const TexelCopyBufferLayout& layout, Extent3d size) = 0;
    /// Runs command buffers; `serial` numbers the submission.
    virtual void submit(const std::vector<CommandBufferObject*>& buffers, std::uint64_t serial) = 0;
    /// Waits until submission `serial` has finished; false when the timeout ran out.
    virtual bool wait(std::uint64_t serial, std::optional<std::chrono::milliseconds> timeout) = 0;
    /// True when submission `serial` has finished, without waiting.
    virtual bool finished(std::uint64_t serial) = 0;
    /// Submissions the backend still holds a completion marker for (GLES: its fences).
    virtual std::size_t tracked_submissions() const { return 0; }
    /// Copies GPU buffer bytes out (for read mappings).
    virtual void read_buffer(BufferObject& buffer, std::uint64_t offset, std::uint64_t size, std::byte* out) = 0;
    /// A reason when the native device has been lost (driver reset), else none.
    virtual std::optional<std::string> check_lost() { return std::nullopt; }
    virtual void object_created(const ObjectBase&) {}
    virtual void object_released(ObjectKind, std::uint64_t, const std::string&) {}
};

/// One adapter of a backend.
class AdapterBackend {
public:
    virtual ~AdapterBackend() = default;
    virtual TextureFormatFeatures format_features(TextureFormat format) const = 0;
    virtual bool supports_surface(SurfaceBackend& surface) const = 0;
    virtual quillon::Expected<std::unique_ptr<DeviceBackend>, Error> create_device(DeviceObject& device) = 0;
};

/// A presentation surface of a backend.
class SurfaceBackend {
public:
    virtual ~SurfaceBackend() = default;
    virtual SurfaceCapabilities capabilities(const AdapterObject& adapter) = 0;
    virtual void configure(const std::shared_ptr<DeviceObject>& device, const SurfaceConfiguration& configuration) = 0;
    virtual SurfaceTexture acquire() = 0;
    virtual void present() = 0;
};

/// The backend's entry.
class InstanceBackend {
public:
    virtual ~InstanceBackend() = default;
    virtual Backend kind() const = 0;
    virtual quillon::Expected<std::unique_ptr<SurfaceBackend>, Error> create_surface(const SurfaceTarget& target) = 0;
    /// Every adapter that can present to `surface` (or any, when null), best first, or why none.
    virtual quillon::Expected<std::vector<std::shared_ptr<AdapterObject>>, Error> adapters(
        const RequestAdapterOptions& options, SurfaceBackend* surface) = 0;
};

struct InstanceObject {
    std::unique_ptr<InstanceBackend> backend;
};

struct AdapterObject {
    AdapterInfo info;
    Limits limits;
    std::unique_ptr<AdapterBackend> backend;
    std::shared_ptr<InstanceObject> instance;
};

struct PendingMap {
    std::shared_ptr<BufferObject> buffer;
    std::uint64_t serial = 0;
    std::function<void(quillon::Expected<void, Error>)> callback;
};

struct DeviceObject : std::enable_shared_from_this<DeviceObject> {
    std::string label;
    Limits limits;
    std::shared_ptr<AdapterObject> adapter;
    std::unique_ptr<DeviceBackend> backend;
    std::atomic<bool> lost{false};
    std::mutex lost_mutex;
    DeviceLostCallback lost_callback;
    std::uint64_t last_serial = 0;
    std::vector<PendingMap> pending_maps;

    ~DeviceObject();
    /// Marks the device lost (once) and runs the callback.
    void lose(DeviceLostReason reason, const std::string& message);
    /// True while the backend may be used.
    bool alive() const { return !lost.load(); }
};

struct SurfaceObject {
    /// Keeps the native window open; released after the backend's native surface.
    std::shared_ptr<const void> window_owner;
    std::shared_ptr<InstanceObject> instance;
    std::unique_ptr<SurfaceBackend> backend;
    std::optional<SurfaceConfiguration> configuration;
    std::shared_ptr<DeviceObject> device;
};

/// Creates a texture object on `device` (validated), as `Device::create_texture` does.
std::shared_ptr<TextureObject> make_texture(const std::shared_ptr<DeviceObject>& device,
                                            const TextureDescriptor& descriptor, bool surface_texture);

}  // namespace quillon_gpu::detail
