// Objects, their creation and the rules every backend relies on.

#include "core.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>

#include <algorithm>
#include <cstring>

namespace quillon_gpu {

using namespace detail;
using quillon::panic;
namespace log = quillon::log;

namespace detail {

// Hands out ids from one process-wide counter shared by all object kinds. Relaxed ordering is
// enough because callers need distinct values, not an ordering between threads. Counting starts at
// 1, so the first object gets id 1 and 0 is not given out unless the 64-bit counter wraps.
std::uint64_t next_object_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// The object keeps a shared reference to its device, so the device and its backend outlive the
// objects made from it. The destructor relies on that when it reports the release.
ObjectBase::ObjectBase(ObjectKind k, std::string l, std::shared_ptr<DeviceObject> d)
    : kind(k), id(next_object_id()), label(std::move(l)), device(std::move(d)) {}

// By the time this body runs, the derived part of the object is already destroyed, so just the
// base fields are left to report. The native resource goes first, while the device member still
// keeps the backend alive. The null tests cover an object without a device and a device whose
// backend was not set.
ObjectBase::~ObjectBase() {
    native.reset();
    if (device && device->backend) device->backend->object_released(kind, id, label);
}

BufferObject::~BufferObject() = default;
TextureObject::~TextureObject() = default;
TextureViewObject::~TextureViewObject() = default;
SamplerObject::~SamplerObject() = default;
BindGroupLayoutObject::~BindGroupLayoutObject() = default;
BindGroupObject::~BindGroupObject() = default;
PipelineLayoutObject::~PipelineLayoutObject() = default;
ShaderModuleObject::~ShaderModuleObject() = default;
RenderPipelineObject::~RenderPipelineObject() = default;

// Linear search by binding number, not by position: with bindings 0 and 4, find(4) returns the
// second entry. The pointer refers into the entries vector and lives no longer than the layout.
// Null means the binding is not declared, and both create_bind_group and check_binding test for
// that.
const BindGroupLayoutEntry* BindGroupLayoutObject::find(std::uint32_t binding) const {
    for (const auto& e : entries)
        if (e.binding == binding) return &e;
    return nullptr;
}

// Searches by binding number in the same way as the layout's lookup, and gives null when nothing
// is bound there. The result points into the group's own vector.
const BoundResource* BindGroupObject::find(std::uint32_t binding) const {
    for (const auto& e : entries)
        if (e.binding == binding) return &e;
    return nullptr;
}

namespace {
// Compares two layout entries field by field. Comparing the variant index up front is what lets
// the later std::get calls on b assume the same alternative as a; without it they could throw
// std::bad_variant_access.
bool same_entry(const BindGroupLayoutEntry& a, const BindGroupLayoutEntry& b) {
    if (a.binding != b.binding || a.visibility != b.visibility || a.type.index() != b.type.index()) return false;
    if (auto* x = std::get_if<BufferBindingLayout>(&a.type)) {
        auto* y = std::get_if<BufferBindingLayout>(&b.type);
        return x->type == y->type && x->has_dynamic_offset == y->has_dynamic_offset &&
               x->min_binding_size == y->min_binding_size;
    }
    if (auto* x = std::get_if<SamplerBindingLayout>(&a.type))
        return x->type == std::get<SamplerBindingLayout>(b.type).type;
    // Buffer and sampler were handled above, so the remaining alternative is a texture binding. A
    // further alternative added to the variant would need its own branch before this line.
    auto& x = std::get<TextureBindingLayout>(a.type);
    auto& y = std::get<TextureBindingLayout>(b.type);
    return x.sample_type == y.sample_type && x.view_dimension == y.view_dimension && x.multisampled == y.multisampled;
}
}  // namespace

// Structural comparison, so two layouts created separately from equal entries are interchangeable;
// labels and ids play no part. Entries are compared by position, which works because
// create_bind_group_layout sorts them by binding: layouts given as {2, 0} and {0, 2} are both
// stored as {0, 2}.
bool layouts_compatible(const BindGroupLayoutObject& a, const BindGroupLayoutObject& b) {
    if (&a == &b) return true;
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (!same_entry(a.entries[i], b.entries[i])) return false;
    return true;
}

// Destroys the backend in the destructor body, before the other members such as the adapter and
// the limits are torn down, so backend cleanup can still reach them.
DeviceObject::~DeviceObject() { backend.reset(); }

// Moves the device to the lost state at most once. Device::destroy, lose_for_testing, poll and
// submit all come through here, and the first one decides the reason and message that are
// reported.
void DeviceObject::lose(DeviceLostReason reason, const std::string& message) {
    // The atomic exchange returns the previous value, so when two threads race just one sees false
    // and carries on. Later calls return without logging or calling back.
    if (lost.exchange(true)) return;
    DeviceLostCallback callback;
    {
        // The callback is taken out under the lock but run after the lock is released. A callback
        // that calls set_device_lost_callback would otherwise lock the same mutex again and
        // deadlock.
        std::lock_guard<std::mutex> lock(lost_mutex);
        callback = std::move(lost_callback);
        lost_callback = nullptr;
    }
    log::warn("quillon_gpu", "device '{}' lost ({}): {}", label, device_lost_reason_name(reason), message);
    if (callback) callback(reason, message);
}

// Shared path for creating texture objects: fills in defaults, checks the descriptor against
// limits and adapter features, then builds the object. Bad descriptors panic instead of returning
// an error. The surface_texture flag is stored so that Texture::destroy can refuse textures owned
// by a surface.
std::shared_ptr<TextureObject> make_texture(const std::shared_ptr<DeviceObject>& device, const TextureDescriptor& d,
                                            bool surface_texture) {
    TextureDescriptor desc = d;
    // Zero counts as "not given" for these three fields and becomes 1. This works on a copy, so
    // the caller's descriptor is untouched and the stored one holds the real values that size()
    // and sample_count() report.
    if (desc.mip_level_count == 0) desc.mip_level_count = 1;
    if (desc.sample_count == 0) desc.sample_count = 1;
    if (desc.size.depth_or_array_layers == 0) desc.size.depth_or_array_layers = 1;
    const Limits& limits = device->limits;
    // This refers to the label inside desc, so it may be used only until desc is moved into the
    // texture object below.
    const std::string& label = desc.label;
    if (desc.format == TextureFormat::Undefined) panic("texture '{}': no format", label);
    if (is_empty(desc.usage)) panic("texture '{}': no usage", label);
    if (desc.size.width == 0 || desc.size.height == 0 || desc.size.width > limits.max_texture_dimension_2d ||
        desc.size.height > limits.max_texture_dimension_2d)
        panic("texture '{}': size {}x{} is outside 1..{}", label, desc.size.width, desc.size.height,
              limits.max_texture_dimension_2d);
    if (desc.size.depth_or_array_layers != 1) panic("texture '{}': only one layer is supported", label);
    if (desc.mip_level_count != 1) panic("texture '{}': only one mip level is supported", label);
    TextureFormatFeatures features = device->adapter->backend->format_features(desc.format);
    // The requested usages must all be among those the adapter allows for this format. One
    // unsupported flag is enough to reject the texture, even if the others are fine.
    if (!has_flags(features.allowed_usages, desc.usage))
        panic("texture '{}': format {} does not support the requested usage on this adapter", label,
              format_name(desc.format));
    if (!features.supports_sample_count(desc.sample_count))
        panic("texture '{}': {} samples of {} are not supported", label, desc.sample_count, format_name(desc.format));
    // With more than one sample the texture must have RenderAttachment and none of the binding or
    // copy usages. RenderAttachment with 4 samples passes, while adding CopySrc to it panics.
    if (desc.sample_count > 1 && (!has_flags(desc.usage, TextureUsage::RenderAttachment) ||
                                  (desc.usage & (TextureUsage::TextureBinding | TextureUsage::CopySrc |
                                                 TextureUsage::CopyDst)) != TextureUsage::None))
        panic("texture '{}': a multisampled texture must be a render attachment only", label);
    // Formats are compared with their sRGB marking removed, so a view format may differ from the
    // texture's own just in sRGB encoding. Texture::create_view later accepts formats from this
    // list without repeating the comparison.
    for (TextureFormat f : desc.view_formats)
        if (f != desc.format && remove_srgb(f) != remove_srgb(desc.format))
            panic("texture '{}': view format {} is not a twin of {}", label, format_name(f), format_name(desc.format));
    auto texture = std::make_shared<TextureObject>(ObjectKind::Texture, desc.label, device);
    texture->descriptor = std::move(desc);
    texture->surface_texture = surface_texture;
    // On a lost device the backend resource is skipped but the object is still returned, so
    // callers need no special case for loss. object_created is called either way, to match the
    // object_released call in the destructor.
    if (device->alive()) device->backend->create_texture(*texture);
    device->backend->object_created(*texture);
    return texture;
}

}  // namespace detail

namespace {

// Turns a handle into its object, or panics when the handle is default-constructed or moved from.
// It returns a reference to the handle's own pointer, which avoids a reference count change but is
// valid only while that handle exists and keeps its value.
const std::shared_ptr<DeviceObject>& need(const Device& d) {
    if (!d.object()) panic("use of an empty Device handle");
    return d.object();
}

// Same check for the other handle kinds; `what` just names the kind in the panic message. Like the
// overload above it returns the caller's pointer by reference, so it must not be kept beyond the
// handle.
template <typename T>
const std::shared_ptr<T>& need(const std::shared_ptr<T>& p, const char* what) {
    if (!p) panic("use of an empty {} handle", what);
    return p;
}

// Treats each defined format that is not a depth format as float-sampled. An integer colour format
// would have to be excluded here, since create_bind_group uses this to match Float and
// UnfilterableFloat bindings.
bool float_format(TextureFormat f) { return f != TextureFormat::Undefined && !is_depth(f); }

}  // namespace

// ---- handles ------------------------------------------------------------------------

const std::string& Buffer::label() const { return need(object_, "Buffer")->label; }
std::uint64_t Buffer::id() const { return need(object_, "Buffer")->id; }
std::uint64_t Buffer::size() const { return need(object_, "Buffer")->size; }
BufferUsage Buffer::usage() const { return need(object_, "Buffer")->usage; }

// Queues a mapping request and returns at once. Nothing is mapped here: Device::poll completes the
// request and runs the callback, so without later polls the buffer stays pending. Misuse such as a
// missing usage or a second mapping panics instead of reaching the callback.
void Buffer::map_async(MapMode mode, std::uint64_t offset, std::uint64_t size,
                       std::function<void(quillon::Expected<void, Error>)> callback) {
    auto& b = need(object_, "Buffer");
    // The size is resolved before the checks, so the alignment and range tests below and the
    // stored map_size work with the actual byte count.
    size = resolve_size(b->size, offset, size);
    if (b->map_state != MapState::Unmapped) panic("buffer '{}': map_async while already mapped or pending", b->label);
    BufferUsage needed = mode == MapMode::Read ? BufferUsage::MapRead : BufferUsage::MapWrite;
    if (!has_flags(b->usage, needed))
        panic("buffer '{}': mapping for {} needs the usage {}", b->label, mode == MapMode::Read ? "reading" : "writing",
              mode == MapMode::Read ? "MapRead" : "MapWrite");
    // The offset must be a multiple of 8 and the size a multiple of 4: range 8+12 is accepted if
    // the buffer is long enough, range 4+12 is not.
    if (offset % 8 != 0 || size % 4 != 0 || !range_fits(offset, size, b->size))
        panic("buffer '{}': map range {}+{} is misaligned or beyond its {} bytes", b->label, offset, size, b->size);
    b->map_state = MapState::Pending;
    b->map_mode = mode;
    b->map_offset = offset;
    b->map_size = size;
    // The entry records the last submission made so far. Work submitted up to now may still use
    // the buffer, so poll holds the mapping back until that serial has finished. The entry also
    // holds a reference to the buffer, which keeps it alive until then.
    b->device->pending_maps.push_back(PendingMap{b, b->device->last_serial, std::move(callback)});
}

// Gives read access to the CPU copy in `mapped`, in either map mode. A buffer that is still
// pending counts as not mapped and yields an error, not a panic. The span points into the vector
// that unmap clears, so it must not be used after unmap or destroy.
quillon::Expected<std::span<const std::byte>, Error> Buffer::get_mapped_range(std::uint64_t offset,
                                                                              std::uint64_t size) const {
    auto& b = need(object_, "Buffer");
    if (b->map_state != MapState::Mapped)
        return quillon::unexpected(Error{ErrorKind::Validation, fmt::format("buffer '{}' is not mapped", b->label)});
    // Offsets are measured from the start of the buffer, not of the mapping, so the size is
    // resolved against the end of the mapped range.
    size = resolve_size(b->map_offset + b->map_size, offset, size);
    // The lower bound is tested first because the unsigned subtraction would wrap for a smaller
    // offset. With 64 bytes mapped at 256, offset 272 becomes 16 inside the mapping, leaving room
    // for at most 48 bytes.
    if (offset < b->map_offset || !range_fits(offset - b->map_offset, size, b->map_size))
        return quillon::unexpected(
            Error{ErrorKind::Validation, fmt::format("range {}+{} is outside the mapped range {}+{} of buffer '{}'",
                                                     offset, size, b->map_offset, b->map_size, b->label)});
    return std::span<const std::byte>(b->mapped.data() + (offset - b->map_offset), size);
}

// Writable counterpart of get_mapped_range, which additionally requires Write mode. Changes go to
// the CPU copy and reach the backend when unmap writes the range back. Buffers created with
// mapped_at_creation qualify too, because create_buffer puts them in Write mode.
quillon::Expected<std::span<std::byte>, Error> Buffer::get_mapped_range_mut(std::uint64_t offset, std::uint64_t size) {
    auto& b = need(object_, "Buffer");
    if (b->map_state != MapState::Mapped || b->map_mode != MapMode::Write)
        return quillon::unexpected(
            Error{ErrorKind::Validation, fmt::format("buffer '{}' is not mapped for writing", b->label)});
    size = resolve_size(b->map_offset + b->map_size, offset, size);
    if (offset < b->map_offset || !range_fits(offset - b->map_offset, size, b->map_size))
        return quillon::unexpected(
            Error{ErrorKind::Validation,
                  fmt::format("range {}+{} is outside the mapped range of buffer '{}'", offset, size, b->label)});
    return std::span<std::byte>(b->mapped.data() + (offset - b->map_offset), size);
}

// Ends a mapping in whichever state it is. A pending request is cancelled, a mapped range is
// written back if needed and dropped, and an unmapped buffer is left alone, so repeated calls do
// no harm.
void Buffer::unmap() {
    auto& b = need(object_, "Buffer");
    if (b->map_state == MapState::Pending) {
        // Cancels the pending mapping; its callback reports the cancellation at the next poll.
        for (auto& p : b->device->pending_maps)
            if (p.buffer == b) p.serial = ~std::uint64_t{0};
        // The state is reset right away, so a new map_async is possible before the cancelled entry
        // has been processed. For that reason poll leaves map_state untouched when it handles a
        // cancelled entry.
        b->map_state = MapState::Unmapped;
        return;
    }
    if (b->map_state != MapState::Mapped) return;
    // The whole mapped range is written back, including bytes the caller did not touch. This must
    // come before the copy is cleared. Read mappings have nothing to return, and a lost device or
    // destroyed buffer has nowhere to write to.
    if (b->map_mode == MapMode::Write && b->device->alive() && !b->destroyed)
        b->device->backend->write_buffer(*b, b->map_offset, b->mapped);
    b->mapped.clear();
    // clear() alone keeps the vector's capacity; this asks for the memory back so an unmapped
    // buffer does not hold on to a copy of its contents.
    b->mapped.shrink_to_fit();
    b->map_state = MapState::Unmapped;
}

void Buffer::destroy() {
    auto& b = need(object_, "Buffer");
    // Must run before the destroyed flag is set, because unmap skips the write-back for destroyed
    // buffers. It also cancels a pending mapping, whose callback then reports an error at a later
    // poll.
    unmap();
    b->destroyed = true;
    // Drops this object's native resource now, even though handles may still refer to the object.
    // Size, usage and label remain readable; write_buffer, and submit where it checks the buffer,
    // panic on the flag.
    b->native.reset();
}

const std::string& Texture::label() const { return need(object_, "Texture")->label; }
std::uint64_t Texture::id() const { return need(object_, "Texture")->id; }
Extent3d Texture::size() const { return need(object_, "Texture")->descriptor.size; }
TextureFormat Texture::format() const { return need(object_, "Texture")->descriptor.format; }
TextureUsage Texture::usage() const { return need(object_, "Texture")->descriptor.usage; }
std::uint32_t Texture::sample_count() const { return need(object_, "Texture")->descriptor.sample_count; }
const std::vector<TextureFormat>& Texture::view_formats() const {
    return need(object_, "Texture")->descriptor.view_formats;
}

// Creates a view that shares ownership of the texture, so the texture lives at least as long as
// its views. An undefined format in the descriptor means the texture's own format, and an empty
// label is replaced by the texture's label.
TextureView Texture::create_view(const TextureViewDescriptor& d) const {
    auto& t = need(object_, "Texture");
    TextureFormat format = d.format == TextureFormat::Undefined ? t->descriptor.format : d.format;
    // The texture's own format needs no listing. Any other one must have been declared in
    // view_formats at creation, where make_texture checked that it differs in sRGB encoding alone.
    if (format != t->descriptor.format &&
        std::find(t->descriptor.view_formats.begin(), t->descriptor.view_formats.end(), format) ==
            t->descriptor.view_formats.end())
        panic("texture '{}': view format {} is not among its view formats", t->label, format_name(format));
    if (d.aspect == TextureAspect::DepthOnly && !is_depth(t->descriptor.format))
        panic("texture '{}': a depth-only view of a colour texture", t->label);
    auto v =
        std::make_shared<TextureViewObject>(ObjectKind::TextureView, d.label.empty() ? t->label : d.label, t->device);
    v->texture = t;
    v->format = format;
    v->aspect = d.aspect;
    // For a lost device or a destroyed texture the view object is still made, without the backend
    // call. The creation is reported regardless, as the destructor reports the release regardless.
    if (t->device->alive() && !t->destroyed) t->device->backend->create_texture_view(*v);
    t->device->backend->object_created(*v);
    return TextureView(std::move(v));
}

void Texture::destroy() {
    auto& t = need(object_, "Texture");
    // Surface textures are handed out by the surface, which controls their lifetime, so the caller
    // may not end it.
    if (t->surface_texture) panic("texture '{}' belongs to a surface and cannot be destroyed", t->label);
    // Sets the mark that write_texture and create_view look at. The native resource is not
    // released here; it goes with the object itself.
    t->destroyed = true;
}

const std::string& TextureView::label() const { return need(object_, "TextureView")->label; }
std::uint64_t TextureView::id() const { return need(object_, "TextureView")->id; }
TextureFormat TextureView::format() const { return need(object_, "TextureView")->format; }
// Builds a new handle from the stored reference, so the result refers to the same texture object
// and has the same id.
Texture TextureView::texture() const { return Texture(need(object_, "TextureView")->texture); }

const std::string& Sampler::label() const { return need(object_, "Sampler")->label; }
std::uint64_t Sampler::id() const { return need(object_, "Sampler")->id; }
const SamplerDescriptor& Sampler::descriptor() const { return need(object_, "Sampler")->descriptor; }

const std::string& BindGroupLayout::label() const { return need(object_, "BindGroupLayout")->label; }
std::uint64_t BindGroupLayout::id() const { return need(object_, "BindGroupLayout")->id; }
const std::vector<BindGroupLayoutEntry>& BindGroupLayout::entries() const {
    return need(object_, "BindGroupLayout")->entries;
}

const std::string& BindGroup::label() const { return need(object_, "BindGroup")->label; }
std::uint64_t BindGroup::id() const { return need(object_, "BindGroup")->id; }
BindGroupLayout BindGroup::layout() const { return BindGroupLayout(need(object_, "BindGroup")->layout); }

const std::string& PipelineLayout::label() const { return need(object_, "PipelineLayout")->label; }
std::uint64_t PipelineLayout::id() const { return need(object_, "PipelineLayout")->id; }
const std::vector<BindGroupLayout>& PipelineLayout::bind_group_layouts() const {
    // Returns the handles that create_pipeline_layout stored beside the raw objects. Keeping both
    // allows a reference to be returned here without building a vector on each call.
    return need(object_, "PipelineLayout")->handles;
}

const std::string& ShaderModule::label() const { return need(object_, "ShaderModule")->label; }
std::uint64_t ShaderModule::id() const { return need(object_, "ShaderModule")->id; }

const std::string& RenderPipeline::label() const { return need(object_, "RenderPipeline")->label; }
std::uint64_t RenderPipeline::id() const { return need(object_, "RenderPipeline")->id; }
const RenderPipelineDescriptor& RenderPipeline::descriptor() const {
    return need(object_, "RenderPipeline")->descriptor;
}

const std::string& CommandBuffer::label() const { return need(object_, "CommandBuffer")->label; }

// ---- device -------------------------------------------------------------------------

const std::string& Device::label() const { return need(*this)->label; }
const Limits& Device::limits() const { return need(*this)->limits; }
const AdapterInfo& Device::adapter_info() const { return need(*this)->adapter->info; }
Queue Device::queue() const { return Queue(need(*this)); }

// Validates the descriptor, creates the backend buffer and optionally starts it in the mapped
// state. Violations panic. A lost device still yields an object with the right size and usage.
Buffer Device::create_buffer(const BufferDescriptor& d) const {
    auto& dev = need(*this);
    if (d.size > dev->limits.max_buffer_size)
        panic("buffer '{}': size {} exceeds the device's maximum buffer size {}", d.label, d.size,
              dev->limits.max_buffer_size);
    if (is_empty(d.usage)) panic("buffer '{}': no usage", d.label);
    // The mask removes the two permitted flags, and anything left over is an error. MapRead |
    // CopyDst leaves 0 and passes; MapRead | CopyDst | Uniform leaves the Uniform bit and panics.
    // MapWrite below follows the same scheme with CopySrc.
    if (has_flags(d.usage, BufferUsage::MapRead) &&
        (static_cast<std::uint32_t>(d.usage) &
         ~static_cast<std::uint32_t>(BufferUsage::MapRead | BufferUsage::CopyDst)) != 0)
        panic("buffer '{}': MapRead may only be combined with CopyDst", d.label);
    if (has_flags(d.usage, BufferUsage::MapWrite) &&
        (static_cast<std::uint32_t>(d.usage) &
         ~static_cast<std::uint32_t>(BufferUsage::MapWrite | BufferUsage::CopySrc)) != 0)
        panic("buffer '{}': MapWrite may only be combined with CopySrc", d.label);
    // unmap later writes the whole buffer through the backend, so the size has to be a multiple of
    // 4, the same granularity that Queue::write_buffer and map_async require.
    if (d.mapped_at_creation && d.size % 4 != 0)
        panic("buffer '{}': a buffer mapped at creation needs a size that is a multiple of 4", d.label);
    auto b = std::make_shared<BufferObject>(ObjectKind::Buffer, d.label, dev);
    b->size = d.size;
    b->usage = d.usage;
    if (dev->alive()) dev->backend->create_buffer(*b, {});
    dev->backend->object_created(*b);
    // The buffer starts out mapped for writing without a poll and without needing the MapWrite
    // usage. The caller fills the zeroed CPU copy and calls unmap, which uploads it. Until then
    // write_buffer refuses the buffer, as does submit for uses it checks.
    if (d.mapped_at_creation) {
        b->map_state = MapState::Mapped;
        b->map_mode = MapMode::Write;
        b->mapped_at_creation = true;
        b->map_offset = 0;
        b->map_size = d.size;
        b->mapped.assign(d.size, std::byte{0});
    }
    return Buffer(std::move(b));
}

Buffer Device::create_buffer_init(const BufferInitDescriptor& d) const {
    auto& dev = need(*this);
    // Rounds the size up to a multiple of 4: 5 bytes become 8, 8 stay 8, and empty contents give
    // 0. The limit is checked against the rounded size, and size() reports that value too.
    std::uint64_t size = (d.contents.size() + 3) / 4 * 4;
    if (size > dev->limits.max_buffer_size)
        panic("buffer '{}': size {} exceeds the device's maximum buffer size {}", d.label, size,
              dev->limits.max_buffer_size);
    if (is_empty(d.usage)) panic("buffer '{}': no usage", d.label);
    auto b = std::make_shared<BufferObject>(ObjectKind::Buffer, d.label, dev);
    b->size = size;
    b->usage = d.usage;
    std::vector<std::byte> padded(d.contents.begin(), d.contents.end());
    // Fills the rounding gap with zeros, so the backend receives exactly `size` bytes and the tail
    // has defined contents.
    padded.resize(size, std::byte{0});
    if (dev->alive()) dev->backend->create_buffer(*b, padded);
    dev->backend->object_created(*b);
    return Buffer(std::move(b));
}

Texture Device::create_texture(const TextureDescriptor& d) const {
    return Texture(make_texture(need(*this), d, false));
}

Sampler Device::create_sampler(const SamplerDescriptor& d) const {
    auto& dev = need(*this);
    // The conditions are written as negated comparisons so that NaN fails them: NaN >= 0 is false,
    // and its negation leads to the panic. Equal clamps are allowed.
    if (!(d.lod_min_clamp >= 0.0f) || !(d.lod_max_clamp >= d.lod_min_clamp))
        panic("sampler '{}': level-of-detail clamps {}..{} are invalid", d.label, d.lod_min_clamp, d.lod_max_clamp);
    if (d.max_anisotropy < 1) panic("sampler '{}': anisotropy must be at least 1", d.label);
    auto s = std::make_shared<SamplerObject>(ObjectKind::Sampler, d.label, dev);
    s->descriptor = d;
    if (dev->alive()) dev->backend->create_sampler(*s);
    dev->backend->object_created(*s);
    return Sampler(std::move(s));
}

// Stores the entries sorted by binding number and counts the dynamic buffers. The sorted order is
// a rule other code depends on: layouts_compatible compares by position, and bind groups are
// sorted to match.
BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& d) const {
    auto& dev = need(*this);
    auto l = std::make_shared<BindGroupLayoutObject>(ObjectKind::BindGroupLayout, d.label, dev);
    l->entries = d.entries;
    std::sort(l->entries.begin(), l->entries.end(), [](auto& a, auto& b) { return a.binding < b.binding; });
    for (std::size_t i = 0; i < l->entries.size(); ++i) {
        const auto& e = l->entries[i];
        // After sorting, equal bindings are neighbours, so one look back finds duplicates.
        // Bindings 3, 1, 3 become 1, 3, 3 and the last one is caught.
        if (i > 0 && l->entries[i - 1].binding == e.binding)
            panic("bind group layout '{}': binding {} appears twice", d.label, e.binding);
        if (is_empty(e.visibility))
            panic("bind group layout '{}': binding {} is visible to no stage", d.label, e.binding);
        // The count is kept in the object so that create_pipeline_layout can add it up over its
        // groups without going through the entries again.
        if (auto* b = std::get_if<BufferBindingLayout>(&e.type); b && b->has_dynamic_offset) ++l->dynamic_count;
        if (auto* t = std::get_if<TextureBindingLayout>(&e.type); t && t->multisampled)
            panic("bind group layout '{}': multisampled texture bindings are not supported", d.label);
    }
    if (l->dynamic_count > dev->limits.max_dynamic_uniform_buffers_per_pipeline_layout)
        panic("bind group layout '{}': {} dynamic uniform buffers exceed the limit {}", d.label, l->dynamic_count,
              dev->limits.max_dynamic_uniform_buffers_per_pipeline_layout);
    dev->backend->object_created(*l);
    return BindGroupLayout(std::move(l));
}

// Matches each given resource with its layout entry and stores it as a shared reference, so the
// group keeps its buffers, samplers and views alive. A mismatch panics. The entries may come in
// any order.
BindGroup Device::create_bind_group(const BindGroupDescriptor& d) const {
    auto& dev = need(*this);
    auto& layout = need(d.layout.object(), "BindGroupLayout");
    auto g = std::make_shared<BindGroupObject>(ObjectKind::BindGroup, d.label, dev);
    g->layout = layout;
    // Equal counts, together with the lookup and the duplicate test below, ensure that each
    // binding of the layout gets exactly one resource. With layout {0, 1}, entries {0, 0} pass the
    // count but fail as a duplicate, and {0, 2} fail the lookup.
    if (d.entries.size() != layout->entries.size())
        panic("bind group '{}': {} entries for a layout ('{}') of {}", d.label, d.entries.size(), layout->label,
              layout->entries.size());
    for (const auto& e : d.entries) {
        const BindGroupLayoutEntry* le = layout->find(e.binding);
        if (!le) panic("bind group '{}': layout '{}' has no binding {}", d.label, layout->label, e.binding);
        for (const auto& done : g->entries)
            if (done.binding == e.binding) panic("bind group '{}': binding {} given twice", d.label, e.binding);
        BoundResource r;
        r.binding = e.binding;
        if (auto* bl = std::get_if<BufferBindingLayout>(&le->type)) {
            auto* bb = std::get_if<BufferBinding>(&e.resource);
            if (!bb) panic("bind group '{}': binding {} needs a buffer", d.label, e.binding);
            auto& buf = need(bb->buffer.object(), "Buffer");
            if (!has_flags(buf->usage, BufferUsage::Uniform))
                panic("bind group '{}': buffer '{}' lacks the Uniform usage", d.label, buf->label);
            // Resolves the requested size against the buffer first, so the range, limit and
            // minimum tests below see the number of bytes that will really be bound.
            std::uint64_t size = resolve_size(buf->size, bb->offset, bb->size);
            // The required alignment comes from the device limits. With an alignment of 256,
            // offset 512 is accepted and offset 300 panics.
            if (bb->offset % dev->limits.min_uniform_buffer_offset_alignment != 0)
                panic("bind group '{}': offset {} is not a multiple of {}", d.label, bb->offset,
                      dev->limits.min_uniform_buffer_offset_alignment);
            if (!range_fits(bb->offset, size, buf->size) || size == 0)
                panic("bind group '{}': range {}+{} is outside buffer '{}' of {} bytes", d.label, bb->offset, size,
                      buf->label, buf->size);
            if (size > dev->limits.max_uniform_buffer_binding_size)
                panic("bind group '{}': binding {} of {} bytes exceeds the uniform binding limit {}", d.label,
                      e.binding, size, dev->limits.max_uniform_buffer_binding_size);
            // A minimum of 0 in the layout means it states no requirement, so no comparison is
            // made here.
            if (bl->min_binding_size != 0 && size < bl->min_binding_size)
                panic("bind group '{}': binding {} is {} bytes, below its minimum {}", d.label, e.binding, size,
                      bl->min_binding_size);
            r.buffer = buf;
            r.offset = bb->offset;
            r.size = size;
        } else if (auto* sl = std::get_if<SamplerBindingLayout>(&le->type)) {
            auto* s = std::get_if<Sampler>(&e.resource);
            if (!s) panic("bind group '{}': binding {} needs a sampler", d.label, e.binding);
            auto& so = need(s->object(), "Sampler");
            bool comparison = so->descriptor.compare != CompareFunction::Undefined;
            // The test works in both directions: a comparison sampler in an ordinary binding is
            // refused just like an ordinary sampler in a comparison binding. A sampler counts as a
            // comparison sampler when its compare function is set.
            if ((sl->type == SamplerBindingType::Comparison) != comparison)
                panic("bind group '{}': sampler '{}' {} a comparison sampler", d.label, so->label,
                      comparison ? "is" : "is not");
            // A single linear filter among magnification, minification and mipmap is enough to
            // make the sampler unsuitable for a non-filtering binding.
            if (sl->type == SamplerBindingType::NonFiltering &&
                (so->descriptor.mag_filter == FilterMode::Linear || so->descriptor.min_filter == FilterMode::Linear ||
                 so->descriptor.mipmap_filter == FilterMode::Linear))
                panic("bind group '{}': sampler '{}' filters but the binding is non-filtering", d.label, so->label);
            r.sampler = so;
        } else {
            auto& tl = std::get<TextureBindingLayout>(le->type);
            auto* v = std::get_if<TextureView>(&e.resource);
            if (!v) panic("bind group '{}': binding {} needs a texture view", d.label, e.binding);
            auto& vo = need(v->object(), "TextureView");
            if (!has_flags(vo->texture->descriptor.usage, TextureUsage::TextureBinding))
                panic("bind group '{}': texture '{}' lacks the TextureBinding usage", d.label, vo->texture->label);
            TextureFormat f = vo->format;
            bool ok = false;
            // The view's format decides, not the texture's. Float needs a format the adapter can
            // filter; UnfilterableFloat drops that demand and also takes depth formats; Depth
            // takes depth formats alone. Other sample types are refused.
            switch (tl.sample_type) {
                case TextureSampleType::Float:
                    ok = float_format(f) && dev->adapter->backend->format_features(f).filterable;
                    break;
                case TextureSampleType::UnfilterableFloat: ok = float_format(f) || is_depth(f); break;
                case TextureSampleType::Depth: ok = is_depth(f); break;
                default: ok = false; break;
            }
            if (!ok)
                panic("bind group '{}': view of '{}' ({}) does not match binding {}'s sample type", d.label,
                      vo->texture->label, format_name(f), e.binding);
            r.view = vo;
        }
        g->entries.push_back(std::move(r));
    }
    // Puts the resources in the same binding order as the layout's sorted entries, whatever order
    // the caller used, so the entries of group and layout correspond by index.
    std::sort(g->entries.begin(), g->entries.end(), [](auto& a, auto& b) { return a.binding < b.binding; });
    dev->backend->object_created(*g);
    return BindGroup(std::move(g));
}

// Collects the bind group layouts in order; the position in the list is the group number that
// check_binding later looks up for @group(n).
PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& d) const {
    auto& dev = need(*this);
    if (d.bind_group_layouts.size() > dev->limits.max_bind_groups)
        panic("pipeline layout '{}': {} bind groups exceed the limit {}", d.label, d.bind_group_layouts.size(),
              dev->limits.max_bind_groups);
    auto l = std::make_shared<PipelineLayoutObject>(ObjectKind::PipelineLayout, d.label, dev);
    std::uint32_t dynamic = 0;
    for (const auto& h : d.bind_group_layouts) {
        l->layouts.push_back(need(h.object(), "BindGroupLayout"));
        dynamic += h.object()->dynamic_count;
    }
    // Each layout passed this limit alone, but the limit applies to the sum. With a limit of 8,
    // two layouts with 5 and 4 dynamic buffers are valid separately and fail together with 9.
    if (dynamic > dev->limits.max_dynamic_uniform_buffers_per_pipeline_layout)
        panic("pipeline layout '{}': {} dynamic uniform buffers exceed the limit {}", d.label, dynamic,
              dev->limits.max_dynamic_uniform_buffers_per_pipeline_layout);
    l->handles = d.bind_group_layouts;
    dev->backend->object_created(*l);
    return PipelineLayout(std::move(l));
}

// Parses the source before creating anything. A parse error comes back as a Shader error and not
// as a panic, since the source text is input that can be wrong at run time. No backend shader is
// built here; the parsed module is used again by create_render_pipeline.
quillon::Expected<ShaderModule, Error> Device::create_shader_module(const ShaderModuleDescriptor& d) const {
    auto& dev = need(*this);
    auto parsed = quillon_wgsl::Module::parse(d.code);
    if (!parsed)
        return quillon::unexpected(
            Error{ErrorKind::Shader, fmt::format("shader module '{}': {}", d.label, parsed.error().to_string())});
    auto m = std::make_shared<ShaderModuleObject>(ObjectKind::ShaderModule, d.label, dev);
    m->module = std::move(*parsed);
    dev->backend->object_created(*m);
    return ShaderModule(std::move(m));
}

namespace {

// Maps a vertex format to the scalar kind the shader must declare for it. Whatever is not listed
// counts as F32, so a new integer format has to be added to the cases or it would be matched with
// float inputs.
quillon_wgsl::ScalarKind vertex_format_scalar(VertexFormat f) {
    switch (f) {
        case VertexFormat::Uint32:
        case VertexFormat::Uint32x2:
        case VertexFormat::Uint32x3:
        case VertexFormat::Uint32x4:
        case VertexFormat::Uint8x4: return quillon_wgsl::ScalarKind::U32;
        case VertexFormat::Sint32:
        case VertexFormat::Sint32x2:
        case VertexFormat::Sint32x3:
        case VertexFormat::Sint32x4: return quillon_wgsl::ScalarKind::I32;
        default: return quillon_wgsl::ScalarKind::F32;
    }
}

// Gives the number of components a fragment output must at least provide for a target. Formats
// other than R8Unorm are taken as having four.
std::uint32_t format_components(TextureFormat f) { return f == TextureFormat::R8Unorm ? 1 : 4; }

quillon::Unexpected<Error> pipeline_error(const std::string& label, std::string message) {
    return quillon::unexpected(Error{ErrorKind::Validation, fmt::format("render pipeline '{}': {}", label, message)});
}

/// Checks one shader binding against the pipeline layout.
quillon::Expected<void, Error> check_binding(const std::string& label, const PipelineLayoutObject& layout,
                                             const quillon_wgsl::ResourceBinding& b, ShaderStage stage) {
    // Group numbers index the layout's list directly, so this bound must be tested before the
    // access below. A layout with 2 groups serves @group(0) and @group(1).
    if (b.group >= layout.layouts.size())
        return pipeline_error(label, fmt::format("the shader uses @group({}) but the layout '{}' has {} groups",
                                                 b.group, layout.label, layout.layouts.size()));
    const auto& group = *layout.layouts[b.group];
    const BindGroupLayoutEntry* e = group.find(b.binding);
    if (!e)
        return pipeline_error(
            label, fmt::format("'{}' (@group({}) @binding({})) is missing from bind group layout '{}'", b.name, b.group,
                               b.binding, group.label));
    // The layout names the stages that may see a binding, and the same binding is checked again
    // for each stage that uses it. An entry visible to the fragment stage alone fails if the
    // vertex stage reads it.
    if (!has_flags(e->visibility, stage))
        return pipeline_error(label, fmt::format("'{}' is not visible to the {} stage in layout '{}'", b.name,
                                                 stage == ShaderStage::Vertex ? "vertex" : "fragment", group.label));
    bool ok = false;
    switch (b.kind) {
        case quillon_wgsl::ResourceKind::UniformBuffer:
            if (auto* bl = std::get_if<BufferBindingLayout>(&e->type)) {
                ok = true;
                // The layout's minimum is a promise about every buffer bound later, so it must
                // cover what the shader reads: a minimum of 64 fails for a uniform of 80 bytes. A
                // minimum of 0 makes no promise and is let through.
                if (bl->min_binding_size != 0 && bl->min_binding_size < b.uniform_size)
                    return pipeline_error(label,
                                          fmt::format("'{}' needs {} bytes but layout '{}' promises only {}", b.name,
                                                      b.uniform_size, group.label, bl->min_binding_size));
            }
            break;
        case quillon_wgsl::ResourceKind::Texture2d:
            if (auto* tl = std::get_if<TextureBindingLayout>(&e->type))
                ok = b.sampled_type == quillon_wgsl::ScalarKind::F32 &&
                     (tl->sample_type == TextureSampleType::Float ||
                      tl->sample_type == TextureSampleType::UnfilterableFloat);
            break;
        case quillon_wgsl::ResourceKind::TextureDepth2d:
            if (auto* tl = std::get_if<TextureBindingLayout>(&e->type))
                ok = tl->sample_type == TextureSampleType::Depth;
            break;
        case quillon_wgsl::ResourceKind::Sampler:
            if (auto* sl = std::get_if<SamplerBindingLayout>(&e->type)) ok = sl->type != SamplerBindingType::Comparison;
            break;
        case quillon_wgsl::ResourceKind::ComparisonSampler:
            if (auto* sl = std::get_if<SamplerBindingLayout>(&e->type)) ok = sl->type == SamplerBindingType::Comparison;
            break;
    }
    if (!ok)
        return pipeline_error(
            label, fmt::format("'{}' does not match the type of @group({}) @binding({}) in layout '{}'", b.name,
                               b.group, b.binding, group.label));
    return {};
}

}  // namespace

// Checks the descriptor step by step: vertex entry point, vertex buffers, shader inputs, vertex
// bindings, fragment stage, then depth. The backend builds the pipeline after that. Rule
// violations are returned as errors carrying the pipeline's label, whereas empty handles panic. No
// pipeline object exists until the checks have passed.
quillon::Expected<RenderPipeline, Error> Device::create_render_pipeline(const RenderPipelineDescriptor& d) const {
    auto& dev = need(*this);
    const std::string& label = d.label;
    auto& layout = need(d.layout.object(), "PipelineLayout");
    auto& vmod = need(d.vertex.module.object(), "ShaderModule");
    const quillon_wgsl::Module& vm = *vmod->module;
    const quillon_wgsl::EntryPoint* vs = vm.find_entry_point(d.vertex.entry_point);
    if (!vs || vs->stage != quillon_wgsl::Stage::Vertex)
        return pipeline_error(
            label, fmt::format("shader module '{}' has no vertex entry point '{}'", vmod->label, d.vertex.entry_point));
    const Limits& limits = dev->limits;
    if (d.vertex.buffers.size() > limits.max_vertex_buffers)
        return pipeline_error(label, fmt::format("{} vertex buffers exceed the limit {}", d.vertex.buffers.size(),
                                                 limits.max_vertex_buffers));
    // Records the format supplied at each shader location. An empty slot means no attribute, which
    // serves both to detect reuse and to match the shader's inputs below.
    std::vector<std::optional<VertexFormat>> by_location(32);
    std::size_t attributes = 0;
    for (std::size_t slot = 0; slot < d.vertex.buffers.size(); ++slot) {
        const auto& vb = d.vertex.buffers[slot];
        if (vb.array_stride > limits.max_vertex_buffer_array_stride || vb.array_stride % 4 != 0)
            return pipeline_error(
                label, fmt::format("vertex buffer {} has stride {} (must be a multiple of 4, at most {})", slot,
                                   vb.array_stride, limits.max_vertex_buffer_array_stride));
        for (const auto& a : vb.attributes) {
            ++attributes;
            // Without a stride the attribute must still fit the largest stride allowed.
            std::uint64_t room = vb.array_stride != 0 ? vb.array_stride : limits.max_vertex_buffer_array_stride;
            // The attribute must lie within one stride. A 12-byte attribute at offset 4 fits a
            // stride of 16 exactly, while at offset 8 it would end at 20 and is refused.
            if (a.offset % 4 != 0 || !range_fits(a.offset, vertex_format_size(a.format), room))
                return pipeline_error(
                    label, fmt::format("attribute at location {} ({} at offset {}) does not fit stride {}",
                                       a.shader_location, vertex_format_name(a.format), a.offset, vb.array_stride));
            // The range test comes first, so the table is not indexed with a location at or above
            // the limit.
            if (a.shader_location >= limits.max_vertex_attributes || by_location[a.shader_location])
                return pipeline_error(label,
                                      fmt::format("location {} is out of range or used twice", a.shader_location));
            by_location[a.shader_location] = a.format;
        }
    }
    if (attributes > limits.max_vertex_attributes)
        return pipeline_error(
            label, fmt::format("{} attributes exceed the limit {}", attributes, limits.max_vertex_attributes));
    // Checked from the shader's side: each input needs an attribute, but attributes the shader
    // does not read are accepted. Just the scalar kind has to agree, so the component counts may
    // differ.
    for (const auto& in : vs->inputs) {
        if (!by_location[in.location])
            return pipeline_error(label, fmt::format("vertex input at location {} ({}) has no attribute", in.location,
                                                     quillon_wgsl::io_type_name(in.type)));
        if (vertex_format_scalar(*by_location[in.location]) != in.type.scalar)
            return pipeline_error(label, fmt::format("attribute {} at location {} cannot feed {}",
                                                     vertex_format_name(*by_location[in.location]), in.location,
                                                     quillon_wgsl::io_type_name(in.type)));
    }
    // A count of 0 is read as 1. The colour and depth checks below and the stored sample_count all
    // use this value instead of the descriptor's.
    std::uint32_t samples = d.multisample.count == 0 ? 1 : d.multisample.count;
    if (d.depth_stencil && !is_depth(d.depth_stencil->format))
        return pipeline_error(
            label, fmt::format("depth format {} is not a depth format", format_name(d.depth_stencil->format)));
    // Gathers the resource bindings the pipeline really uses, from both stages. They are stored in
    // the pipeline object for the backend's build.
    std::vector<quillon_wgsl::ResourceBinding> bindings;
    for (const auto& b : vm.bindings_used_by(d.vertex.entry_point)) {
        auto ok = check_binding(label, *layout, b, ShaderStage::Vertex);
        if (!ok) return quillon::unexpected(ok.error());
        bindings.push_back(b);
    }
    if (d.fragment) {
        auto& fmod = need(d.fragment->module.object(), "ShaderModule");
        const quillon_wgsl::EntryPoint* fs = fmod->module->find_entry_point(d.fragment->entry_point);
        if (!fs || fs->stage != quillon_wgsl::Stage::Fragment)
            return pipeline_error(label, fmt::format("shader module '{}' has no fragment entry point '{}'", fmod->label,
                                                     d.fragment->entry_point));
        // Compares the module objects, not their source. Two modules created from the same text
        // are different objects and are refused.
        if (fmod != vmod) return pipeline_error(label, "both stages must come from one shader module");
        if (d.fragment->targets.size() > limits.max_color_attachments)
            return pipeline_error(label, fmt::format("{} colour targets exceed the limit {}",
                                                     d.fragment->targets.size(), limits.max_color_attachments));
        // Outputs are checked first and targets afterwards, since either side can lack a partner.
        // A target with an undefined format is a gap in the list and cannot receive an output.
        for (const auto& out : fs->outputs) {
            if (out.location >= d.fragment->targets.size() ||
                d.fragment->targets[out.location].format == TextureFormat::Undefined)
                return pipeline_error(label,
                                      fmt::format("fragment output at location {} has no colour target", out.location));
        }
        for (std::size_t i = 0; i < d.fragment->targets.size(); ++i) {
            const auto& t = d.fragment->targets[i];
            if (t.format == TextureFormat::Undefined) continue;
            TextureFormatFeatures f = dev->adapter->backend->format_features(t.format);
            if (!has_flags(f.allowed_usages, TextureUsage::RenderAttachment) || is_depth(t.format))
                return pipeline_error(label, fmt::format("{} cannot be a colour target", format_name(t.format)));
            if (!f.supports_sample_count(samples))
                return pipeline_error(
                    label, fmt::format("{} samples of {} are not supported", samples, format_name(t.format)));
            if (t.blend && !f.blendable)
                return pipeline_error(label, fmt::format("{} cannot be blended", format_name(t.format)));
            const quillon_wgsl::EntryIo* out = nullptr;
            for (const auto& o : fs->outputs)
                if (o.location == i) out = &o;
            // A target without a matching output is accepted only if its write mask is None,
            // because otherwise nothing would define the values written to it.
            if (!out && t.write_mask != ColorWrite::None)
                return pipeline_error(label,
                                      fmt::format("colour target {} is written but the shader has no output there", i));
            // The output must be float and have at least as many components as the target. Four
            // components into R8Unorm are fine, three components into a four-component target are
            // not.
            if (out && (out->type.scalar != quillon_wgsl::ScalarKind::F32 ||
                        out->type.components < format_components(t.format)))
                return pipeline_error(label, fmt::format("fragment output {} ({}) cannot fill a {} target", i,
                                                         quillon_wgsl::io_type_name(out->type), format_name(t.format)));
        }
        for (const auto& b : fmod->module->bindings_used_by(d.fragment->entry_point)) {
            auto ok = check_binding(label, *layout, b, ShaderStage::Fragment);
            if (!ok) return quillon::unexpected(ok.error());
            bool known = false;
            // A binding used by both stages was already added from the vertex stage, so it is
            // compared by group and number and stored once. Its check against the layout still ran
            // for the fragment stage above.
            for (const auto& e : bindings) known = known || (e.group == b.group && e.binding == b.binding);
            if (!known) bindings.push_back(b);
        }
    } else if (!d.depth_stencil) {
        return pipeline_error(label, "a pipeline without a fragment stage needs a depth attachment");
    }
    if (d.depth_stencil) {
        TextureFormatFeatures f = dev->adapter->backend->format_features(d.depth_stencil->format);
        if (!f.supports_sample_count(samples))
            return pipeline_error(label, fmt::format("{} samples of {} are not supported", samples,
                                                     format_name(d.depth_stencil->format)));
    }
    auto p = std::make_shared<RenderPipelineObject>(ObjectKind::RenderPipeline, label, dev);
    // The stored copy of the descriptor also holds its handles, so the layout and shader module
    // stay alive as long as the pipeline.
    p->descriptor = d;
    p->layout = layout;
    p->sample_count = samples;
    p->bindings = std::move(bindings);
    // The backend may still refuse a descriptor that passed the checks, and its error is handed
    // on. On a lost device the build is skipped and the pipeline object is returned without it.
    if (dev->alive()) {
        auto built = dev->backend->create_render_pipeline(*p);
        if (!built) return quillon::unexpected(built.error());
    }
    dev->backend->object_created(*p);
    return RenderPipeline(std::move(p));
}

// Encoders only record, so no backend call is made here; the recorded work reaches the backend in
// Queue::submit.
CommandEncoder Device::create_command_encoder(const CommandEncoderDescriptor& d) const {
    auto e = std::make_shared<CommandEncoderObject>();
    e->label = d.label;
    e->device = need(*this);
    return CommandEncoder(std::move(e));
}

// Drives everything asynchronous on the device: it detects loss, optionally waits for a
// submission, then completes buffer mappings and runs their callbacks on the calling thread.
// Serials grow by one per submit, so a single number tells how far the work must have come.
quillon::Expected<PollStatus, Error> Device::poll(const PollType& type) const {
    auto& dev = need(*this);
    // Without a given submission the target is the most recent one. A larger number than that was
    // not issued by this device and is refused, as waiting for it could not end.
    std::uint64_t target = type.submission ? type.submission->value : dev->last_serial;
    if (target > dev->last_serial)
        return quillon::unexpected(
            Error{ErrorKind::Validation, fmt::format("poll: submission {} is unknown to device '{}' (last is {})",
                                                     target, dev->label, dev->last_serial)});
    if (dev->alive()) {
        // Loss is looked for before waiting. If it is found, the wait is skipped and the pending
        // mappings below are failed instead of being left open.
        if (auto reason = dev->backend->check_lost()) dev->lose(DeviceLostReason::Unknown, *reason);
    }
    PollStatus status = PollStatus::Poll;
    if (dev->alive()) {
        if (type.wait) {
            if (!dev->backend->wait(target, type.timeout))
                return quillon::unexpected(
                    Error{ErrorKind::Timeout, fmt::format("poll: the wait for submission {} timed out after {} ms",
                                                          target, type.timeout ? type.timeout->count() : 0)});
            // Evaluated before the mappings are completed below. With the last serial at 7,
            // waiting for 5 gives WaitSucceeded; waiting for 7 gives QueueEmpty unless mappings
            // were still queued at this point.
            status = dev->pending_maps.empty() && target == dev->last_serial ? PollStatus::QueueEmpty
                                                                             : PollStatus::WaitSucceeded;
        } else if (dev->backend->finished(dev->last_serial)) {
            status = PollStatus::QueueEmpty;
        }
    }
    // Complete the mappings whose work has finished.
    std::vector<PendingMap> ready;
    for (auto it = dev->pending_maps.begin(); it != dev->pending_maps.end();) {
        bool cancelled = it->serial == ~std::uint64_t{0};
        // The order matters: the cancellation mark and a lost device are recognised before the
        // backend is asked, so it is not queried for the mark as if it were a real serial.
        if (cancelled || !dev->alive() || dev->backend->finished(it->serial)) {
            ready.push_back(std::move(*it));
            it = dev->pending_maps.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& p : ready) {
        auto& b = p.buffer;
        quillon::Expected<void, Error> result;
        // The cancelled case leaves map_state alone, because unmap already reset it and the buffer
        // may have a newer request pending by now.
        if (p.serial == ~std::uint64_t{0}) {
            result = quillon::unexpected(Error{
                ErrorKind::Validation, fmt::format("buffer '{}' was unmapped before its mapping completed", b->label)});
        } else if (!dev->alive()) {
            b->map_state = MapState::Unmapped;
            result = quillon::unexpected(
                Error{ErrorKind::DeviceLost, fmt::format("mapping buffer '{}' failed: device lost", b->label)});
        } else if (b->destroyed) {
            b->map_state = MapState::Unmapped;
            result =
                quillon::unexpected(Error{ErrorKind::Validation, fmt::format("buffer '{}' was destroyed", b->label)});
        } else {
            // The CPU copy starts as zeros and is filled from the buffer in Read mode alone. In
            // Write mode the caller therefore does not see the previous contents, and since unmap
            // writes back the full range, bytes left unset become zero in the buffer.
            b->mapped.assign(b->map_size, std::byte{0});
            if (b->map_mode == MapMode::Read)
                dev->backend->read_buffer(*b, b->map_offset, b->map_size, b->mapped.data());
            // Set before the callback runs, so the callback can already call get_mapped_range or
            // unmap.
            b->map_state = MapState::Mapped;
        }
        if (p.callback) p.callback(result);
    }
    return status;
}

// Replaces the previous callback under the mutex that lose also takes. The first loss consumes the
// callback, so one installed after the device is lost is stored but not run.
void Device::set_device_lost_callback(DeviceLostCallback callback) const {
    auto& dev = need(*this);
    std::lock_guard<std::mutex> lock(dev->lost_mutex);
    dev->lost_callback = std::move(callback);
}

// Destroying is treated as a loss with its own reason. Existing objects and handles remain valid,
// and the backend itself is freed with the last reference to the device object.
void Device::destroy() const { need(*this)->lose(DeviceLostReason::Destroyed, "the device was destroyed"); }
void Device::lose_for_testing(const std::string& message) const {
    need(*this)->lose(DeviceLostReason::Unknown, message);
}
bool Device::is_lost() const { return !need(*this)->alive(); }
std::size_t Device::tracked_submissions() const { return need(*this)->backend->tracked_submissions(); }

// ---- queue --------------------------------------------------------------------------

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) {
    auto& b = need(buffer.object(), "Buffer");
    if (!has_flags(b->usage, BufferUsage::CopyDst))
        panic("write_buffer: buffer '{}' lacks the CopyDst usage", b->label);
    // The copy granularity is 4 bytes for both offset and size; data of another length has to be
    // padded by the caller.
    if (offset % 4 != 0 || data.size() % 4 != 0)
        panic("write_buffer: offset {} and size {} into '{}' must be multiples of 4", offset, data.size(), b->label);
    if (!range_fits(offset, data.size(), b->size))
        panic("write_buffer: {} bytes at {} run past the end of '{}' ({} bytes)", data.size(), offset, b->label,
              b->size);
    // A pending mapping is refused as well, not just a completed one, although the message says
    // mapped in both cases.
    if (b->map_state != MapState::Unmapped) panic("write_buffer: buffer '{}' is mapped", b->label);
    if (b->destroyed) panic("write_buffer: buffer '{}' is destroyed", b->label);
    // Comes after the checks on purpose of order: wrong arguments panic even for empty data or a
    // lost device, and only valid calls turn into no-ops.
    if (data.empty() || !device_->alive()) return;
    device_->backend->write_buffer(*b, offset, data);
}

void Queue::write_texture(const TexelCopyTextureInfo& dst, std::span<const std::byte> data,
                          const TexelCopyBufferLayout& layout, Extent3d size) {
    auto& t = need(dst.texture.object(), "Texture");
    const auto& desc = t->descriptor;
    if (!has_flags(desc.usage, TextureUsage::CopyDst))
        panic("write_texture: texture '{}' lacks the CopyDst usage", t->label);
    if (size.depth_or_array_layers == 0) size.depth_or_array_layers = 1;
    if (dst.mip_level != 0 || dst.origin.z != 0 || size.depth_or_array_layers != 1)
        panic("write_texture: texture '{}' has one mip level and one layer", t->label);
    if (!range_fits(dst.origin.x, size.width, desc.size.width) ||
        !range_fits(dst.origin.y, size.height, desc.size.height))
        panic("write_texture: region {}x{} at ({}, {}) is outside texture '{}' ({}x{})", size.width, size.height,
              dst.origin.x, dst.origin.y, t->label, desc.size.width, desc.size.height);
    if (t->destroyed) panic("write_texture: texture '{}' is destroyed", t->label);
    std::uint64_t row = std::uint64_t{size.width} * bytes_per_texel(desc.format);
    // A pitch of 0 means tightly packed rows. The product is computed in 64 bits first, and that
    // row size is used for the checks that follow.
    std::uint32_t pitch = layout.bytes_per_row == 0 ? static_cast<std::uint32_t>(row) : layout.bytes_per_row;
    // The pitch matters only from the second row on, so a copy of a single row is accepted with
    // any pitch.
    if (size.height > 1 && pitch < row)
        panic("write_texture: row pitch {} is below the row size {} for '{}'", pitch, row, t->label);
    // An empty region ends here, after validation. It also protects the next line, where height -
    // 1 would wrap for a height of 0.
    if (size.width == 0 || size.height == 0) return;
    // The last row needs no padding. For 10 rows of 400 bytes at a pitch of 512, 512 * 9 + 400 =
    // 5008 bytes are needed after the offset, not 5120.
    std::uint64_t span = std::uint64_t{pitch} * (size.height - 1) + row;
    if (!range_fits(layout.offset, span, data.size()))
        panic("write_texture: {} bytes given, {} at offset {} needed for '{}'", data.size(), span, layout.offset,
              t->label);
    if (!device_->alive()) return;
    TexelCopyBufferLayout l = layout;
    // The backend gets the resolved pitch, so it does not have to handle the 0 case again.
    l.bytes_per_row = pitch;
    device_->backend->write_texture(*t, dst, data, l, size);
}

// Checks the command buffers, gives the batch one serial and passes it to the backend. The
// returned index can be used with Device::poll to wait for the work.
SubmissionIndex Queue::submit(std::span<const CommandBuffer> command_buffers) {
    std::vector<CommandBufferObject*> list;
    for (const auto& cb : command_buffers) {
        auto& o = need(cb.object(), "CommandBuffer");
        if (o->submitted) panic("submit: command buffer '{}' was already submitted", o->label);
        // Marked while the list is being built, so passing the same command buffer twice in a
        // single call is caught too. The raw pointers in the list stay valid because the caller's
        // handles own the objects during the call.
        o->submitted = true;
        list.push_back(o.get());
    }
    // State is checked at submit and not while recording, because a buffer may be mapped or
    // destroyed in between. A pending mapping counts as mapped here.
    auto check_buffer = [](const std::shared_ptr<BufferObject>& b, const std::string& cb) {
        if (b->destroyed) panic("submit: command buffer '{}' uses destroyed buffer '{}'", cb, b->label);
        if (b->map_state != MapState::Unmapped)
            panic("submit: command buffer '{}' uses mapped buffer '{}'", cb, b->label);
    };
    for (CommandBufferObject* cb : list) {
        for (const auto& c : cb->commands) {
            if (auto* copy = std::get_if<CopyTextureToBufferRecord>(&c)) check_buffer(copy->buffer, cb->label);
            if (auto* copy = std::get_if<CopyBufferToBufferRecord>(&c)) {
                check_buffer(copy->source, cb->label);
                check_buffer(copy->destination, cb->label);
            }
            if (auto* pass = std::get_if<RenderPassRecord>(&c)) {
                for (const auto& pc : pass->commands) {
                    if (auto* vb = std::get_if<Commands::SetVertexBuffer>(&pc)) check_buffer(vb->buffer, cb->label);
                    if (auto* ib = std::get_if<Commands::SetIndexBuffer>(&pc)) check_buffer(ib->buffer, cb->label);
                }
            }
        }
    }
    // The serial advances even when the device is lost, so the returned index is known to poll and
    // does not produce its unknown submission error. It is raised before the backend call, which
    // receives it as the mark for finished and wait.
    std::uint64_t serial = ++device_->last_serial;
    if (device_->alive()) {
        device_->backend->submit(list, serial);
        // A submit can itself bring the loss to light, so it is checked at once and the lost
        // callback may run inside this call.
        if (auto reason = device_->backend->check_lost()) device_->lose(DeviceLostReason::Unknown, *reason);
    }
    // Drops the recorded commands and the buffer references they hold. The command buffer cannot
    // be submitted again, so keeping them would only prolong the lifetime of those resources.
    for (CommandBufferObject* cb : list) cb->commands.clear();
    return SubmissionIndex{serial};
}

// ---- adapter and instance -----------------------------------------------------------

const AdapterInfo& Adapter::info() const { return need(object_, "Adapter")->info; }
const Limits& Adapter::limits() const { return need(object_, "Adapter")->limits; }
TextureFormatFeatures Adapter::texture_format_features(TextureFormat format) const {
    return need(object_, "Adapter")->backend->format_features(format);
}
bool Adapter::is_surface_supported(const Surface& surface) const {
    return need(object_, "Adapter")->backend->supports_surface(*need(surface.object(), "Surface")->backend);
}

quillon::Expected<Device, Error> Adapter::request_device(const DeviceDescriptor& d) const {
    auto& a = need(object_, "Adapter");
    // Without explicit limits the device gets the defaults of Limits, not the adapter's maximum. A
    // caller that needs more must ask for it, and the device then enforces exactly what was
    // requested.
    Limits requested = d.required_limits.value_or(Limits{});
    std::string exceeded = Limits::first_exceeded(requested, a->limits);
    if (!exceeded.empty())
        return quillon::unexpected(Error{ErrorKind::Unsupported,
                                         fmt::format("device '{}': the adapter cannot satisfy {}", d.label, exceeded)});
    auto dev = std::make_shared<DeviceObject>();
    // Label, limits and adapter are filled in before create_device, which receives this object and
    // can read them. The backend pointer is still empty during that call; if creation fails, the
    // half-built device is dropped and the error returned.
    dev->label = d.label;
    dev->limits = requested;
    dev->adapter = a;
    auto backend = a->backend->create_device(*dev);
    if (!backend) return quillon::unexpected(backend.error());
    dev->backend = std::move(*backend);
    return Device(std::move(dev));
}

SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
    return need(object_, "Surface")->backend->capabilities(*need(adapter.object(), "Adapter"));
}

// Proposes a configuration from the first format and first present mode in the capability lists.
// nullopt means the adapter offers nothing for this surface. The size is passed through unchecked;
// configure rejects zero and oversized values.
std::optional<SurfaceConfiguration> Surface::default_configuration(const Adapter& adapter, std::uint32_t width,
                                                                   std::uint32_t height) const {
    SurfaceCapabilities caps = capabilities(adapter);
    if (caps.formats.empty() || caps.present_modes.empty()) return std::nullopt;
    SurfaceConfiguration c;
    c.usage = TextureUsage::RenderAttachment;
    c.format = caps.formats.front();
    c.width = width;
    c.height = height;
    c.present_mode = caps.present_modes.front();
    c.alpha_mode = CompositeAlphaMode::Auto;
    c.desired_maximum_frame_latency = 2;
    return c;
}

void Surface::configure(const Device& device, const SurfaceConfiguration& c) const {
    auto& s = need(object_, "Surface");
    auto& dev = need(device);
    // Capabilities are queried again for the adapter behind this device, so a configuration
    // prepared for a different adapter is checked against the right one.
    SurfaceCapabilities caps = s->backend->capabilities(*dev->adapter);
    if (std::find(caps.formats.begin(), caps.formats.end(), c.format) == caps.formats.end())
        panic("surface configure: format {} is not supported by the surface", format_name(c.format));
    if (c.width == 0 || c.height == 0 || c.width > dev->limits.max_texture_dimension_2d ||
        c.height > dev->limits.max_texture_dimension_2d)
        panic("surface configure: size {}x{} is outside 1..{}", c.width, c.height,
              dev->limits.max_texture_dimension_2d);
    for (TextureFormat f : c.view_formats)
        if (remove_srgb(f) != remove_srgb(c.format))
            panic("surface configure: view format {} is not a twin of {}", format_name(f), format_name(c.format));
    if (!has_flags(caps.usages, c.usage)) panic("surface configure: usage not supported by the surface");
    // The surface keeps the device alive and remembers the configuration; current_texture and
    // present rely on both being set together. Nothing is changed until all checks above have
    // passed.
    s->device = dev;
    s->configuration = c;
    s->backend->configure(dev, c);
}

std::optional<SurfaceConfiguration> Surface::configuration() const { return need(object_, "Surface")->configuration; }

SurfaceTexture Surface::current_texture() const {
    auto& s = need(object_, "Surface");
    // The configuration is tested first because the device pointer is set only by configure. The
    // problems found here are reported through the status, so a frame loop can react without a
    // panic.
    if (!s->configuration) return SurfaceTexture{SurfaceStatus::Validation, {}};
    if (!s->device->alive()) return SurfaceTexture{SurfaceStatus::Lost, {}};
    return s->backend->acquire();
}

void Surface::present() const {
    auto& s = need(object_, "Surface");
    if (!s->configuration) panic("surface present: the surface is not configured");
    // On a lost device presenting does nothing; the caller learns of the loss from the next
    // current_texture.
    if (!s->device->alive()) return;
    s->backend->present();
}

Backend Instance::backend() const { return need(object_, "Instance")->backend->kind(); }

quillon::Expected<Surface, Error> Instance::create_surface(const SurfaceTarget& target,
                                                           std::shared_ptr<const void> window_owner) const {
    auto& inst = need(object_, "Instance");
    auto backend = inst->backend->create_surface(target);
    if (!backend) return quillon::unexpected(backend.error());
    auto s = std::make_shared<SurfaceObject>();
    // Holding the owner keeps the caller's window object alive for as long as the surface exists,
    // and the instance reference does the same for the instance.
    s->window_owner = std::move(window_owner);
    s->instance = inst;
    s->backend = std::move(*backend);
    return Surface(std::move(s));
}

// Lists the backend's adapters, drops those that miss a hard requirement, then orders the rest by
// power preference and takes the first. The reasons for rejection are collected so that a failure
// explains each adapter.
quillon::Expected<Adapter, Error> Instance::request_adapter(const RequestAdapterOptions& options) const {
    auto& inst = need(object_, "Instance");
    SurfaceBackend* surface =
        options.compatible_surface ? need(options.compatible_surface->object(), "Surface")->backend.get() : nullptr;
    auto list = inst->backend->adapters(options, surface);
    if (!list) return quillon::unexpected(list.error());
    std::vector<std::shared_ptr<AdapterObject>> qualifying;
    std::string why;
    for (auto& a : *list) {
        if (options.force_fallback_adapter && a->info.device_type != DeviceType::Cpu) {
            why += fmt::format("{}: '{}' is not a fallback (software) adapter; ", backend_name(a->info.backend),
                               a->info.name);
            continue;
        }
        if (surface && !a->backend->supports_surface(*surface)) {
            why += fmt::format("{}: '{}' cannot present to the surface; ", backend_name(a->info.backend), a->info.name);
            continue;
        }
        qualifying.push_back(a);
    }
    if (qualifying.empty()) {
        // An empty text here means the backend listed no adapters at all, since each rejected one
        // adds a reason. Both forms end in "; ", so cutting two characters off the end works in
        // either case.
        if (why.empty()) why = fmt::format("{}: no adapters; ", backend_name(inst->backend->kind()));
        why.resize(why.size() - 2);
        return quillon::unexpected(Error{ErrorKind::Unsupported, "no suitable adapter found: " + why});
    }
    // A lower rank is better. The preference only orders the candidates: with HighPerformance and
    // no discrete GPU, an integrated one is still chosen. Without a preference all ranks are 0.
    auto rank = [&](const AdapterObject& a) {
        if (options.power_preference == PowerPreference::HighPerformance)
            return a.info.device_type == DeviceType::DiscreteGpu     ? 0
                   : a.info.device_type == DeviceType::IntegratedGpu ? 1
                                                                     : 2;
        if (options.power_preference == PowerPreference::LowPower)
            return a.info.device_type == DeviceType::IntegratedGpu ? 0
                   : a.info.device_type == DeviceType::DiscreteGpu ? 1
                                                                   : 2;
        return 0;
    };
    // The stable sort keeps the backend's order among equal ranks. For integrated A, discrete B,
    // discrete C, HighPerformance picks B, LowPower picks A, and no preference picks A as the
    // first listed.
    std::stable_sort(qualifying.begin(), qualifying.end(), [&](auto& a, auto& b) { return rank(*a) < rank(*b); });
    return Adapter(qualifying.front());
}

}  // namespace quillon_gpu
