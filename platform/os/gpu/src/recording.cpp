// The recording backend: validated work is logged, buffer and texture bytes are kept.

#include "quillon_gpu/recording.hpp"

#include "core.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace quillon_gpu::recording {

using namespace detail;
using quillon::panic;

namespace {

// Implements the GPU backend on the CPU without rendering: it keeps the bytes of buffers and
// textures in memory and logs the work it is given. Each object's bytes hang off its native slot.
// A submit runs at once, applying copies and clears to those bytes and turning every command into
// a log entry that refers to objects by id and label. Draws are logged but change no pixels.
// Adapters and surfaces answer from the options given at instance creation, and surface statuses
// can be queued to script what acquire returns. The log belongs to the device, so surfaces can log
// only once configured with one.
struct Bytes : NativeObject {
    std::vector<std::byte> data;
};

// Creates the storage on first use, empty, which is why callers size it before touching it. The
// cast is unchecked: the native slot must have been filled by this backend. The reference stays
// valid as long as the object keeps its native data.
std::vector<std::byte>& bytes_of(ObjectBase& o) {
    if (!o.native) o.native = std::make_unique<Bytes>();
    return static_cast<Bytes&>(*o.native).data;
}

// Copies the id and label, so a log entry stays readable after the object is gone and does not
// keep it alive. Null becomes an empty Ref, as for a colour attachment without a resolve target.
Ref make_ref(const ObjectBase* o) { return o ? Ref{o->id, o->label} : Ref{}; }
template <typename T>
Ref make_ref(const std::shared_ptr<T>& o) {
    return make_ref(static_cast<const ObjectBase*>(o.get()));
}

// Clamps before scaling, so out-of-range clear colours saturate instead of wrapping: 1.5 gives
// 255, -1 gives 0, and 0.5 gives 127.5, rounded to 128.
std::uint8_t to_unorm8(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
// The standard sRGB curve, linear near black and a power function above. An input of 0.5 gives
// about 0.735, which to_unorm8 stores as 188 rather than the 128 of a plain format.
double linear_to_srgb(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

/// Fills a colour texture's bytes with a clear value (8-bit formats only).
void clear_texture(TextureObject& t, TextureFormat view_format, const Color& c) {
    // The encoding follows the view's format while the texel size comes from the texture's, so an
    // sRGB view of a plain texture still writes encoded bytes. The formats skipped below keep
    // their old contents.
    TextureFormat f = view_format;
    std::uint32_t bpp = bytes_per_texel(t.descriptor.format);
    if (bpp == 0 || f == TextureFormat::Rgba16Float || is_depth(f)) return;
    bool srgb = is_srgb(f);
    auto enc = [&](double v) { return to_unorm8(srgb ? linear_to_srgb(v) : v); };
    std::byte texel[4];
    if (f == TextureFormat::R8Unorm) {
        texel[0] = std::byte{to_unorm8(c.r)};
    } else {
        // Red and blue trade places for the BGRA layouts. Alpha goes through to_unorm8 directly,
        // because sRGB encoding applies to colour channels only.
        bool bgra = remove_srgb(f) == TextureFormat::Bgra8Unorm;
        texel[0] = std::byte{enc(bgra ? c.b : c.r)};
        texel[1] = std::byte{enc(c.g)};
        texel[2] = std::byte{enc(bgra ? c.r : c.b)};
        texel[3] = std::byte{to_unorm8(c.a)};
    }
    auto& data = bytes_of(t);
    data.resize(std::size_t{t.descriptor.size.width} * t.descriptor.size.height * bpp);
    // Fills the whole texture, as a clear ignores any scissor set within the pass.
    for (std::size_t i = 0; i < data.size(); i += bpp) std::memcpy(data.data() + i, texel, bpp);
}

// Executes everything synchronously on the calling thread, so results can be read as soon as
// submit returns.
class RecordingDevice final : public DeviceBackend {
public:
    Log log;

    // The bytes start at zero and `initial` covers only the front of them. It may be shorter than
    // the buffer but must not be longer, since the copy is not checked here.
    void create_buffer(BufferObject& b, std::span<const std::byte> initial) override {
        auto& data = bytes_of(b);
        data.assign(b.size, std::byte{0});
        if (!initial.empty()) std::memcpy(data.data(), initial.data(), initial.size());
    }
    void create_texture(TextureObject& t) override {
        const auto& d = t.descriptor;
        bytes_of(t).assign(std::size_t{d.size.width} * d.size.height * bytes_per_texel(d.format), std::byte{0});
    }
    void create_texture_view(TextureViewObject&) override {}
    void create_sampler(SamplerObject&) override {}
    quillon::Expected<void, Error> create_render_pipeline(RenderPipelineObject&) override { return {}; }

    // The write lands immediately, not at the next submit. Offset plus data size must lie within
    // the buffer. The log entry keeps its own copy of the data, so the caller may reuse its
    // memory.
    void write_buffer(BufferObject& b, std::uint64_t offset, std::span<const std::byte> data) override {
        auto& bytes = bytes_of(b);
        bytes.resize(b.size);
        std::memcpy(bytes.data() + offset, data.data(), data.size());
        log.add(BufferWrite{make_ref(&b), offset, {data.begin(), data.end()}});
    }

    void write_texture(TextureObject& t, const TexelCopyTextureInfo& dst, std::span<const std::byte> data,
                       const TexelCopyBufferLayout& layout, Extent3d size) override {
        const auto& d = t.descriptor;
        std::uint32_t bpp = bytes_per_texel(d.format);
        auto& bytes = bytes_of(t);
        bytes.resize(std::size_t{d.size.width} * d.size.height * bpp);
        // Source rows are bytes_per_row apart, while stored rows are tightly packed. For a 2x3
        // write at (5, 7) into a 64-wide texture with 4 bytes per texel, row y=1 goes to ((7 + 1)
        // * 64 + 5) * 4 = 2068 and is 8 bytes long.
        std::size_t row = std::size_t{size.width} * bpp;
        for (std::uint32_t y = 0; y < size.height; ++y) {
            const std::byte* src = data.data() + layout.offset + std::size_t{layout.bytes_per_row} * y;
            std::byte* out = bytes.data() + ((std::size_t{dst.origin.y} + y) * d.size.width + dst.origin.x) * bpp;
            std::memcpy(out, src, row);
        }
        // The last row counts only its texels, not its padding: three rows 256 apart with 8 used
        // bytes end at offset + 520. The height must be at least 1. The logged data starts at
        // layout.offset, whereas the logged layout keeps that offset, so subtract it when indexing
        // the logged bytes.
        std::size_t end = layout.offset + std::size_t{layout.bytes_per_row} * (size.height - 1) + row;
        log.add(TextureWrite{make_ref(&t),
                             dst.origin,
                             size,
                             layout,
                             {data.begin() + static_cast<std::ptrdiff_t>(layout.offset),
                              data.begin() + static_cast<std::ptrdiff_t>(end)}});
    }

    // Commands run in order as they are converted, so a copy sees the effects of the clears and
    // copies before it. One Submit entry is logged for the whole call, after its commands have
    // been applied.
    void submit(const std::vector<CommandBufferObject*>& buffers, std::uint64_t serial) override {
        Submit s;
        s.index = serial;
        for (CommandBufferObject* cb : buffers) {
            CommandBufferRecord r;
            r.label = cb->label;
            for (auto& c : cb->commands) r.commands.push_back(run(c));
            s.command_buffers.push_back(std::move(r));
        }
        log.add(std::move(s));
    }

    // Work is finished by the time submit returns, so there is nothing to wait for and a timeout
    // cannot occur.
    bool wait(std::uint64_t, std::optional<std::chrono::milliseconds>) override { return true; }
    bool finished(std::uint64_t) override { return true; }

    void read_buffer(BufferObject& b, std::uint64_t offset, std::uint64_t size, std::byte* out) override {
        auto& bytes = bytes_of(b);
        bytes.resize(b.size);
        std::memcpy(out, bytes.data() + offset, size);
    }

    // The kind tag decides the downcast, so it must match the object's real type. Size and usage
    // are filled in for buffers, the descriptor for textures; other kinds leave those fields at
    // their defaults.
    void object_created(const ObjectBase& o) override {
        Created c;
        c.kind = o.kind;
        c.object = make_ref(&o);
        if (o.kind == ObjectKind::Buffer) {
            const auto& b = static_cast<const BufferObject&>(o);
            c.size = b.size;
            c.buffer_usage = b.usage;
        } else if (o.kind == ObjectKind::Texture) {
            c.texture = static_cast<const TextureObject&>(o).descriptor;
        }
        log.add(std::move(c));
    }

    void object_released(ObjectKind kind, std::uint64_t id, const std::string& label) override {
        log.add(Released{kind, Ref{id, label}});
    }

private:
    // Performs one command on the stored bytes and returns its loggable form. What is neither of
    // the two copies is taken to be a render pass; std::get throws if it is not.
    Command run(EncodedCommand& c) {
        if (auto* copy = std::get_if<CopyTextureToBufferRecord>(&c)) {
            auto& src = bytes_of(*copy->texture);
            auto& dst = bytes_of(*copy->buffer);
            const auto& d = copy->texture->descriptor;
            std::uint32_t bpp = bytes_per_texel(d.format);
            src.resize(std::size_t{d.size.width} * d.size.height * bpp);
            dst.resize(copy->buffer->size);
            // The reverse of write_texture: tightly packed texture rows are spread bytes_per_row
            // apart in the buffer, and the padding between them keeps its previous contents.
            for (std::uint32_t y = 0; y < copy->size.height; ++y) {
                std::memcpy(dst.data() + copy->layout.offset + std::size_t{copy->layout.bytes_per_row} * y,
                            src.data() + ((std::size_t{copy->origin.y} + y) * d.size.width + copy->origin.x) * bpp,
                            std::size_t{copy->size.width} * bpp);
            }
            return CopyTextureToBuffer{make_ref(copy->texture), copy->origin, make_ref(copy->buffer), copy->layout,
                                       copy->size};
        }
        if (auto* copy = std::get_if<CopyBufferToBufferRecord>(&c)) {
            auto& src = bytes_of(*copy->source);
            auto& dst = bytes_of(*copy->destination);
            src.resize(copy->source->size);
            dst.resize(copy->destination->size);
            std::memcpy(dst.data() + copy->destination_offset, src.data() + copy->source_offset, copy->size);
            return CopyBufferToBuffer{make_ref(copy->source), copy->source_offset, make_ref(copy->destination),
                                      copy->destination_offset, copy->size};
        }
        auto& pass = std::get<RenderPassRecord>(c);
        RenderPass out;
        out.label = pass.label;
        for (auto& a : pass.colors) {
            out.color_attachments.push_back(ColorAttachment{make_ref(a.view), make_ref(a.view->texture),
                                                            make_ref(a.resolve_target), a.clear_value, a.load_op,
                                                            a.store_op});
            // Clears are the only part of a pass that changes bytes. A multisampled attachment is
            // skipped, and its resolve target receives the clear colour directly, as if the
            // resolved image held nothing but the clear. With LoadOp::Load both keep what they
            // had.
            if (a.load_op == LoadOp::Clear) {
                if (a.view->texture->descriptor.sample_count == 1)
                    clear_texture(*a.view->texture, a.view->format, a.clear_value);
                if (a.resolve_target)
                    clear_texture(*a.resolve_target->texture, a.resolve_target->format, a.clear_value);
            }
        }
        if (pass.depth)
            out.depth_attachment = DepthAttachment{make_ref(pass.depth->view), make_ref(pass.depth->view->texture),
                                                   pass.depth->load_op,        pass.depth->store_op,
                                                   pass.depth->clear_value,    pass.depth->read_only};
        // Swaps each shared object reference in the pass commands for a Ref, so the log holds no
        // GPU objects.
        for (auto& pc : pass.commands)
            out.commands.push_back(
                convert_pass_command<RefTo, SharedObject>(pc, [](const auto& object) { return make_ref(object); }));
        return out;
    }
};

class RecordingSurface;

// Keeps its own copy of the options, so it does not depend on the instance staying alive.
class RecordingAdapter final : public AdapterBackend {
public:
    explicit RecordingAdapter(const RecordingOptions& o) : options_(o) {}

    TextureFormatFeatures format_features(TextureFormat format) const override {
        TextureFormatFeatures f;
        if (format == TextureFormat::Undefined) return f;
        f.allowed_usages = TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding |
                           TextureUsage::RenderAttachment;
        f.filterable = !is_depth(format);
        f.blendable = !is_depth(format);
        auto it = options_.sample_count_masks.find(format);
        // Single sampling is always added to a configured mask, so an entry of 8 becomes 9.
        // Without an entry the mask is 5, allowing 1 and 4 samples.
        f.sample_count_mask = it != options_.sample_count_masks.end() ? (it->second | 1u) : (1u | 4u);
        return f;
    }
    bool supports_surface(SurfaceBackend&) const override { return options_.supports_surfaces; }
    quillon::Expected<std::unique_ptr<DeviceBackend>, Error> create_device(DeviceObject&) override {
        return std::unique_ptr<DeviceBackend>(std::make_unique<RecordingDevice>());
    }
    const RecordingOptions& options() const { return options_; }

private:
    RecordingOptions options_;
};

class RecordingSurface final : public SurfaceBackend {
public:
    // Consumed from the front by acquire, filled by queue_surface_statuses. Configure does not
    // clear it.
    std::deque<SurfaceStatus> statuses;

    // The adapter must come from this backend, because the cast to RecordingAdapter is unchecked.
    SurfaceCapabilities capabilities(const AdapterObject& adapter) override {
        const auto& o = static_cast<const RecordingAdapter&>(*adapter.backend).options();
        SurfaceCapabilities c;
        c.formats = o.surface_formats;
        c.present_modes = o.present_modes;
        c.alpha_modes = {CompositeAlphaMode::Opaque};
        c.usages = TextureUsage::RenderAttachment | TextureUsage::CopySrc;
        return c;
    }

    // Dropping the texture makes the next acquire build one with the new size and format. An
    // already acquired texture survives in acquired_ and can still be presented.
    void configure(const std::shared_ptr<DeviceObject>& device, const SurfaceConfiguration& c) override {
        device_ = device;
        config_ = c;
        texture_.reset();
        static_cast<RecordingDevice&>(*device->backend).log.add(SurfaceConfigured{c});
    }

    // Takes one queued status per call and reports Success once the queue is empty. With Lost and
    // Suboptimal queued, the first call returns no texture, the second returns Suboptimal with
    // one, and the third Success. The texture is made on first need and reused until configure.
    SurfaceTexture acquire() override {
        SurfaceStatus status = SurfaceStatus::Success;
        if (!statuses.empty()) {
            status = statuses.front();
            statuses.pop_front();
        }
        if (status != SurfaceStatus::Success && status != SurfaceStatus::Suboptimal) return SurfaceTexture{status, {}};
        if (!texture_) {
            TextureDescriptor d;
            d.label = "surface texture";
            d.size = {config_.width, config_.height, 1};
            d.format = config_.format;
            d.usage = config_.usage;
            d.view_formats = config_.view_formats;
            texture_ = make_texture(device_, d, true);
        }
        acquired_ = texture_;
        return SurfaceTexture{status, Texture(texture_)};
    }

    // Logs to the device of the latest configure. Clearing acquired_ means each present needs its
    // own acquire.
    void present() override {
        if (!acquired_) panic("surface present: no texture was acquired");
        static_cast<RecordingDevice&>(*device_->backend).log.add(Presented{make_ref(acquired_)});
        acquired_.reset();
    }

private:
    std::shared_ptr<DeviceObject> device_;
    SurfaceConfiguration config_;
    std::shared_ptr<TextureObject> texture_;
    std::shared_ptr<TextureObject> acquired_;
};

class RecordingInstance final : public InstanceBackend {
public:
    explicit RecordingInstance(RecordingOptions o) : options_(std::move(o)) {}
    Backend kind() const override { return Backend::Recording; }
    quillon::Expected<std::unique_ptr<SurfaceBackend>, Error> create_surface(const SurfaceTarget&) override {
        return std::unique_ptr<SurfaceBackend>(std::make_unique<RecordingSurface>());
    }
    // Builds a new adapter on every call, always exactly one, with info and limits straight from
    // the options. The request and the surface are ignored, so filtering has to happen in the
    // caller.
    quillon::Expected<std::vector<std::shared_ptr<AdapterObject>>, Error> adapters(const RequestAdapterOptions&,
                                                                                   SurfaceBackend*) override {
        auto a = std::make_shared<AdapterObject>();
        a->info = options_.info;
        a->limits = options_.limits;
        a->backend = std::make_unique<RecordingAdapter>(options_);
        return std::vector<std::shared_ptr<AdapterObject>>{a};
    }

private:
    RecordingOptions options_;
};

}  // namespace

// Returns copies, so later logging does not affect the result. Without a kind all creations are
// included.
std::vector<Created> Log::created(std::optional<ObjectKind> kind) const {
    std::vector<Created> out;
    for (const auto& c : all<Created>())
        if (!kind || c.kind == *kind) out.push_back(c);
    return out;
}

std::vector<Released> Log::released(std::optional<ObjectKind> kind) const {
    std::vector<Released> out;
    for (const auto& r : all<Released>())
        if (!kind || r.kind == *kind) out.push_back(r);
    return out;
}

// Flattens submits and command buffers into one list and leaves out the copies. A pass that was
// encoded but never submitted does not appear.
std::vector<RenderPass> Log::render_passes() const {
    std::vector<RenderPass> out;
    for (const auto& s : all<Submit>())
        for (const auto& cb : s.command_buffers)
            for (const auto& c : cb.commands)
                if (auto* p = std::get_if<RenderPass>(&c)) out.push_back(*p);
    return out;
}

Instance create_instance(const RecordingOptions& options) {
    auto inst = std::make_shared<InstanceObject>();
    inst->backend = std::make_unique<RecordingInstance>(options);
    return Instance(std::move(inst));
}

// The reference points into the device's backend, so it must not outlive the device. An empty
// handle or a device of another backend panics instead of returning an empty log.
Log& log_of(const Device& device) {
    if (!device.object()) panic("log_of: empty Device handle");
    auto* rec = dynamic_cast<RecordingDevice*>(device.object()->backend.get());
    if (!rec) panic("log_of: device '{}' is not a recording device", device.label());
    return rec->log;
}

// Appends to what is already queued, so several calls add up in order. It panics on an empty
// handle or another backend's surface.
void queue_surface_statuses(const Surface& surface, std::vector<SurfaceStatus> statuses) {
    if (!surface.object()) panic("queue_surface_statuses: empty Surface handle");
    auto* rec = dynamic_cast<RecordingSurface*>(surface.object()->backend.get());
    if (!rec) panic("queue_surface_statuses: not a recording surface");
    rec->statuses.insert(rec->statuses.end(), statuses.begin(), statuses.end());
}

}  // namespace quillon_gpu::recording
