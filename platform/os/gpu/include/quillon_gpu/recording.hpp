#pragma once
// The recording backend: runs no GPU work and keeps an ordered log of what was asked
// (objects made and released, queue writes, submitted passes and their draws, surface
// configuration and presentation), so that rendering code can be tested exactly on a
// machine without a GPU. Validation is the same as on every backend.
//
//     auto instance = quillon_gpu::recording::create_instance();
//     auto device = instance.request_adapter().value().request_device().value();
//     ... render ...
//     const auto& log = quillon_gpu::recording::log_of(device);
//     EXPECT_EQ(log.render_passes().front().label, "sprites");
//
// Buffer contents are kept (writes, copies, mapping), and so are texture contents written
// through the queue or cleared by a pass's load operation; draws change no texels.

#include "quillon_gpu/gpu.hpp"
#include "quillon_gpu/pass_commands.hpp"

#include <map>

namespace quillon_gpu::recording {

/// An object named in a record: its id and label (id 0 and "" for none).
struct Ref {
    std::uint64_t id = 0;
    std::string label{};
    friend bool operator==(const Ref&, const Ref&) = default;
};

/// Every object reference of a logged pass command is a `Ref`.
template <typename>
using RefTo = Ref;
using PassCommand = PassCommands<RefTo>::Command;
using SetPipeline = PassCommands<RefTo>::SetPipeline;
using SetBindGroup = PassCommands<RefTo>::SetBindGroup;
using SetVertexBuffer = PassCommands<RefTo>::SetVertexBuffer;
using SetIndexBuffer = PassCommands<RefTo>::SetIndexBuffer;
using SetViewport = PassCommands<RefTo>::SetViewport;
using SetScissorRect = PassCommands<RefTo>::SetScissorRect;
using Draw = PassCommands<RefTo>::Draw;
using DrawIndexed = PassCommands<RefTo>::DrawIndexed;

struct ColorAttachment {
    Ref view{};
    Ref texture{};
    Ref resolve_target{};  ///< the resolve view (id 0: none)
    Color clear_value{};
    LoadOp load_op = LoadOp::Clear;
    StoreOp store_op = StoreOp::Store;
};
struct DepthAttachment {
    Ref view{};
    Ref texture{};
    LoadOp load_op = LoadOp::Clear;
    StoreOp store_op = StoreOp::Store;
    float clear_value = 1.0f;
    bool read_only = false;
};
struct RenderPass {
    std::string label{};
    std::vector<ColorAttachment> color_attachments{};
    std::optional<DepthAttachment> depth_attachment{};
    std::vector<PassCommand> commands{};
    /// The commands of one kind, in order (`pass.all<Draw>()`).
    template <typename T>
    std::vector<T> all() const {
        std::vector<T> out;
        for (const auto& c : commands)
            if (auto* t = std::get_if<T>(&c)) out.push_back(*t);
        return out;
    }
};
struct CopyTextureToBuffer {
    Ref texture{};
    Origin3d origin{};
    Ref buffer{};
    TexelCopyBufferLayout layout{};
    Extent3d size{};
};
struct CopyBufferToBuffer {
    Ref source{};
    std::uint64_t source_offset = 0;
    Ref destination{};
    std::uint64_t destination_offset = 0;
    std::uint64_t size = 0;
};
using Command = std::variant<RenderPass, CopyTextureToBuffer, CopyBufferToBuffer>;

struct CommandBufferRecord {
    std::string label{};
    std::vector<Command> commands{};
};

// ---- events -------------------------------------------------------------------------

/// An object was made. Buffers fill `size` and `buffer_usage`; textures `texture`.
struct Created {
    ObjectKind kind = ObjectKind::Buffer;
    Ref object{};
    std::uint64_t size = 0;
    BufferUsage buffer_usage = BufferUsage::None;
    std::optional<TextureDescriptor> texture{};
};
/// The last reference to an object went away.
struct Released {
    ObjectKind kind = ObjectKind::Buffer;
    Ref object{};
};
struct BufferWrite {
    Ref buffer{};
    std::uint64_t offset = 0;
    std::vector<std::byte> data{};
};
/// A queue write into a texture; `data` holds the source bytes from `layout.offset` on.
struct TextureWrite {
    Ref texture{};
    Origin3d origin{};
    Extent3d size{};
    TexelCopyBufferLayout layout{};
    std::vector<std::byte> data{};
};
struct Submit {
    std::uint64_t index = 0;
    std::vector<CommandBufferRecord> command_buffers{};
};
struct SurfaceConfigured {
    SurfaceConfiguration configuration{};
};
struct Presented {
    Ref texture{};
};
using Event = std::variant<Created, Released, BufferWrite, TextureWrite, Submit, SurfaceConfigured, Presented>;

/// The ordered record of one device.
class Log {
public:
    const std::vector<Event>& events() const { return events_; }
    void clear() { events_.clear(); }
    void add(Event event) { events_.push_back(std::move(event)); }

    /// The events of one kind, in order (`log.all<BufferWrite>()`).
    template <typename T>
    std::vector<T> all() const {
        std::vector<T> out;
        for (const auto& e : events_)
            if (auto* t = std::get_if<T>(&e)) out.push_back(*t);
        return out;
    }
    /// Objects made, optionally of one kind only.
    std::vector<Created> created(std::optional<ObjectKind> kind = std::nullopt) const;
    /// Objects released, optionally of one kind only.
    std::vector<Released> released(std::optional<ObjectKind> kind = std::nullopt) const;
    /// Every render pass of every submission, in submission order.
    std::vector<RenderPass> render_passes() const;

private:
    std::vector<Event> events_;
};

struct RecordingOptions {
    AdapterInfo info = {"recording adapter", "quillon", 0, 0, DeviceType::Cpu, "recording", "", Backend::Recording};
    Limits limits{};
    /// Sample counts per colour and depth format (bit n: 2^n samples); absent formats get 1 and 4.
    std::map<TextureFormat, std::uint32_t> sample_count_masks{};
    std::vector<TextureFormat> surface_formats = {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm};
    std::vector<PresentMode> present_modes = {PresentMode::Fifo, PresentMode::Immediate};
    /// When false, no adapter can present to surfaces (for testing start-up failures).
    bool supports_surfaces = true;
};

/// An instance of the recording backend with one adapter as `options` describe.
Instance create_instance(const RecordingOptions& options = {});

/// The log of a device of the recording backend (panics for other backends).
Log& log_of(const Device& device);

/// Makes the next acquisitions of a recording surface report these statuses in order;
/// Success and Suboptimal hand out a texture.
void queue_surface_statuses(const Surface& surface, std::vector<SurfaceStatus> statuses);

}  // namespace quillon_gpu::recording
