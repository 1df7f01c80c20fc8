// Command encoders and render passes: validated recording into command buffers.

#include "core.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

namespace quillon_gpu {

using namespace detail;
using quillon::panic;

namespace {

// Records GPU work on the CPU side: calls are checked against the device limits, the resources and
// the current pass, and what passes is appended as a command. Render passes and copies share one
// CommandEncoderObject. While a pass is open its record sits in the encoder's pass slot and the
// bindings set so far in state, which draws are checked against. Ending the pass moves the record
// into the encoder's command list, and finishing moves that list into a command buffer. Copies and
// finishing need the pass closed first. A broken rule ends in panic, and the code after each check
// relies on panic not returning.
CommandEncoderObject& open(const std::shared_ptr<CommandEncoderObject>& e) {
    if (!e) panic("use of an empty CommandEncoder");
    if (e->finished) panic("command encoder '{}' is already finished", e->label);
    return *e;
}

// Gate for the calls that record into a pass. The returned reference points into the encoder's
// pass slot, so it is valid only until end() empties that slot.
RenderPassRecord& pass_of(const std::shared_ptr<CommandEncoderObject>& e) {
    CommandEncoderObject& enc = open(e);
    if (!enc.pass) panic("command encoder '{}': the render pass has ended", enc.label);
    return *enc.pass;
}

// Everything other than Uint16 counts as 4 bytes, Undefined included, so callers must reject
// Undefined before they rely on the result.
std::uint32_t index_size(IndexFormat f) { return f == IndexFormat::Uint16 ? 2 : 4; }

}  // namespace

RenderPassEncoder::RenderPassEncoder(std::shared_ptr<CommandEncoderObject> encoder) : encoder_(std::move(encoder)) {}
// The moved-from handle is left with an empty pointer, so its destructor does nothing and only the
// new handle can end the pass.
RenderPassEncoder::RenderPassEncoder(RenderPassEncoder&& other) noexcept : encoder_(std::move(other.encoder_)) {}
// A pass this handle still holds open is ended first, because dropping the pointer would leave it
// in the encoder and block later passes, copies and finish(). The self-assignment test matters:
// without it, end() would close the pass and clear the pointer being assigned.
RenderPassEncoder& RenderPassEncoder::operator=(RenderPassEncoder&& other) noexcept {
    if (this != &other) {
        if (encoder_ && encoder_->pass) end();
        encoder_ = std::move(other.encoder_);
    }
    return *this;
}
// Dropping the handle without calling end() still records the pass. A handle that was ended or
// moved from has an empty pointer and is skipped.
RenderPassEncoder::~RenderPassEncoder() {
    if (encoder_ && encoder_->pass && !encoder_->finished) end();
}

// Builds the pass record in a local variable and installs it in the encoder only once every
// attachment has been checked, so a failed check never leaves a half-built pass behind.
RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& d) {
    CommandEncoderObject& enc = open(encoder_);
    if (enc.pass) panic("command encoder '{}': a render pass is already open", enc.label);
    RenderPassRecord pass;
    pass.label = d.label;
    // At least one attachment is required because the size and sample count of the pass are taken
    // from its attachments; with none, later viewport, scissor and pipeline checks would have
    // nothing to compare with.
    if (d.color_attachments.empty() && !d.depth_stencil_attachment) panic("render pass '{}': no attachments", d.label);
    if (d.color_attachments.size() > enc.device->limits.max_color_attachments)
        panic("render pass '{}': {} colour attachments exceed the limit {}", d.label, d.color_attachments.size(),
              enc.device->limits.max_color_attachments);
    bool sized = false;
    // The first attachment checked fixes the width, height and sample count of the pass, and each
    // later one must match all three. If the first is 800x600 with 4 samples, an 800x600 depth
    // texture with 1 sample is rejected.
    auto check_size = [&](const TextureObject& t) {
        const auto& td = t.descriptor;
        if (!sized) {
            pass.width = td.size.width;
            pass.height = td.size.height;
            pass.sample_count = td.sample_count;
            sized = true;
        } else if (td.size.width != pass.width || td.size.height != pass.height ||
                   td.sample_count != pass.sample_count) {
            panic("render pass '{}': attachment '{}' ({}x{}, {} samples) differs from the others ({}x{}, {} samples)",
                  d.label, t.label, td.size.width, td.size.height, td.sample_count, pass.width, pass.height,
                  pass.sample_count);
        }
    };
    for (const auto& c : d.color_attachments) {
        if (!c.view.object()) panic("render pass '{}': a colour attachment without a view", d.label);
        auto& v = c.view.object();
        const TextureObject& t = *v->texture;
        if (!has_flags(t.descriptor.usage, TextureUsage::RenderAttachment))
            panic("render pass '{}': texture '{}' lacks the RenderAttachment usage", d.label, t.label);
        if (is_depth(v->format)) panic("render pass '{}': depth texture '{}' as a colour attachment", d.label, t.label);
        if (t.destroyed) panic("render pass '{}': texture '{}' is destroyed", d.label, t.label);
        // Must run before the resolve checks below, which compare the resolve target with
        // pass.width and pass.height; for the first attachment those are set here.
        check_size(t);
        ColorAttachmentRecord r;
        r.view = v;
        r.clear_value = c.clear_value;
        r.load_op = c.load_op;
        r.store_op = c.store_op;
        // Resolving is optional per attachment. It goes from a multisampled texture to a
        // single-sampled one of the same format and size, so the resolve target is not put through
        // check_size, which would reject its different sample count.
        if (c.resolve_target.object()) {
            auto& rv = c.resolve_target.object();
            const auto& rd = rv->texture->descriptor;
            if (t.descriptor.sample_count == 1)
                panic("render pass '{}': resolving from single-sampled '{}'", d.label, t.label);
            if (rd.sample_count != 1)
                panic("render pass '{}': resolve target '{}' is multisampled", d.label, rv->texture->label);
            if (rv->format != v->format)
                panic("render pass '{}': resolve target '{}' is {} but the attachment is {}", d.label,
                      rv->texture->label, format_name(rv->format), format_name(v->format));
            if (rd.size.width != pass.width || rd.size.height != pass.height)
                panic("render pass '{}': resolve target '{}' has another size", d.label, rv->texture->label);
            if (!has_flags(rd.usage, TextureUsage::RenderAttachment))
                panic("render pass '{}': resolve target '{}' lacks the RenderAttachment usage", d.label,
                      rv->texture->label);
            r.resolve_target = rv;
        }
        pass.colors.push_back(std::move(r));
    }
    if (d.depth_stencil_attachment) {
        const auto& a = *d.depth_stencil_attachment;
        if (!a.view.object()) panic("render pass '{}': a depth attachment without a view", d.label);
        auto& v = a.view.object();
        if (!is_depth(v->format)) panic("render pass '{}': '{}' is not a depth texture", d.label, v->texture->label);
        if (!has_flags(v->texture->descriptor.usage, TextureUsage::RenderAttachment))
            panic("render pass '{}': texture '{}' lacks the RenderAttachment usage", d.label, v->texture->label);
        check_size(*v->texture);
        pass.depth =
            DepthAttachmentRecord{v, a.depth_load_op, a.depth_store_op, a.depth_clear_value, a.depth_read_only};
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // rejected too. The value is checked whatever the load operation is.
        if (!(a.depth_clear_value >= 0.0f && a.depth_clear_value <= 1.0f))
            panic("render pass '{}': depth clear value {} is outside 0..1", d.label, a.depth_clear_value);
    }
    enc.pass = std::move(pass);
    // Each pass starts with no pipeline, groups or buffers set, so bindings from an earlier pass
    // on the same encoder cannot satisfy a draw in this one.
    enc.state = PassState{};
    // The pass handle shares ownership of the encoder object, so it can go on recording even if
    // the CommandEncoder handle is gone.
    return RenderPassEncoder(encoder_);
}

// Checks that the pipeline fits the attachments of the open pass. Bind groups and vertex buffers
// are not looked at here but at draw time, so they may be set before or after the pipeline.
void RenderPassEncoder::set_pipeline(const RenderPipeline& pipeline) {
    RenderPassRecord& pass = pass_of(encoder_);
    auto& p = pipeline.object();
    if (!p) panic("render pass '{}': set_pipeline with an empty handle", pass.label);
    const auto& d = p->descriptor;
    // A pipeline without a fragment stage counts as having zero targets, so it fits only a pass
    // without colour attachments.
    std::size_t targets = d.fragment ? d.fragment->targets.size() : 0;
    if (targets != pass.colors.size())
        panic("render pass '{}': pipeline '{}' has {} colour targets, the pass {}", pass.label, p->label, targets,
              pass.colors.size());
    for (std::size_t i = 0; i < targets; ++i) {
        if (d.fragment->targets[i].format != pass.colors[i].view->format)
            panic("render pass '{}': pipeline '{}' target {} is {} but the attachment is {}", pass.label, p->label, i,
                  format_name(d.fragment->targets[i].format), format_name(pass.colors[i].view->format));
    }
    if (p->sample_count != pass.sample_count)
        panic("render pass '{}': pipeline '{}' has {} samples, the pass {}", pass.label, p->label, p->sample_count,
              pass.sample_count);
    if (d.depth_stencil.has_value() != pass.depth.has_value())
        panic("render pass '{}': pipeline '{}' {} a depth state but the pass {} a depth attachment", pass.label,
              p->label, d.depth_stencil ? "has" : "has no", pass.depth ? "has" : "has no");
    // Reading pass.depth is valid here because the check above has made sure that the pipeline and
    // the pass either both have depth or both lack it.
    if (d.depth_stencil && d.depth_stencil->format != pass.depth->view->format)
        panic("render pass '{}': pipeline '{}' depth format differs from the attachment", pass.label, p->label);
    if (d.depth_stencil && pass.depth->read_only && d.depth_stencil->depth_write_enabled)
        panic("render pass '{}': pipeline '{}' writes a read-only depth attachment", pass.label, p->label);
    // The pipeline is kept twice: in state, where check_draw looks up what is current, and in the
    // command list, which keeps the order of calls.
    encoder_->state.pipeline = p;
    pass.commands.emplace_back(Commands::SetPipeline{p});
}

void RenderPassEncoder::set_bind_group(std::uint32_t index, const BindGroup& group,
                                       std::span<const std::uint32_t> dynamic_offsets) {
    RenderPassRecord& pass = pass_of(encoder_);
    auto& g = group.object();
    if (!g) panic("render pass '{}': set_bind_group with an empty handle", pass.label);
    const Limits& limits = encoder_->device->limits;
    if (index >= limits.max_bind_groups)
        panic("render pass '{}': bind group index {} is out of range", pass.label, index);
    if (dynamic_offsets.size() != g->layout->dynamic_count)
        panic("render pass '{}': bind group '{}' needs {} dynamic offsets, got {}", pass.label, g->label,
              g->layout->dynamic_count, dynamic_offsets.size());
    // k advances only on buffer entries with a dynamic offset, so offsets pair up with those
    // entries in layout order. With a dynamic buffer, a texture and another dynamic buffer,
    // dynamic_offsets[0] goes to the first entry and dynamic_offsets[1] to the third. The count
    // check above keeps k in range.
    std::size_t k = 0;
    for (const auto& e : g->layout->entries) {
        auto* bl = std::get_if<BufferBindingLayout>(&e.type);
        if (!bl || !bl->has_dynamic_offset) continue;
        std::uint32_t off = dynamic_offsets[k++];
        const BoundResource* r = g->find(e.binding);
        if (off % limits.min_uniform_buffer_offset_alignment != 0)
            panic("render pass '{}': dynamic offset {} of bind group '{}' is not a multiple of {}", pass.label, off,
                  g->label, limits.min_uniform_buffer_offset_alignment);
        // The dynamic offset is added to the offset already in the bind group, while the bound
        // size stays the same. A binding at 256 of 64 bytes with dynamic offset 512 ends at 832,
        // so the buffer must hold at least 832 bytes.
        if (r->offset + off + r->size > r->buffer->size)
            panic("render pass '{}': dynamic offset {} moves binding {} of '{}' past the end of buffer '{}'",
                  pass.label, off, e.binding, g->label, r->buffer->label);
    }
    auto& st = encoder_->state;
    // The lists grow only as far as the highest index used, and both grow together so one index
    // serves both. Setting index 2 first leaves 0 and 1 empty, which check_draw treats as not set
    // if the pipeline needs them.
    if (st.groups.size() <= index) {
        st.groups.resize(index + 1);
        st.dynamic_offsets.resize(index + 1);
    }
    st.groups[index] = g;
    st.dynamic_offsets[index].assign(dynamic_offsets.begin(), dynamic_offsets.end());
    pass.commands.emplace_back(Commands::SetBindGroup{index, g, {dynamic_offsets.begin(), dynamic_offsets.end()}});
}

void RenderPassEncoder::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                          std::uint64_t size) {
    RenderPassRecord& pass = pass_of(encoder_);
    auto& b = buffer.object();
    if (!b) panic("render pass '{}': set_vertex_buffer with an empty handle", pass.label);
    if (slot >= encoder_->device->limits.max_vertex_buffers)
        panic("render pass '{}': vertex buffer slot {} is out of range", pass.label, slot);
    if (!has_flags(b->usage, BufferUsage::Vertex))
        panic("render pass '{}': buffer '{}' lacks the Vertex usage", pass.label, b->label);
    // The resolved size replaces the caller's value before the range check, and it is also what
    // gets stored, so check_draw compares against the bytes really bound rather than the whole
    // buffer.
    size = resolve_size(b->size, offset, size);
    if (offset % 4 != 0 || !range_fits(offset, size, b->size))
        panic("render pass '{}': vertex range {}+{} is outside buffer '{}' ({} bytes)", pass.label, offset, size,
              b->label, b->size);
    auto& st = encoder_->state;
    // The three lists are resized together, so a slot valid in one is valid in all. Skipped slots
    // hold an empty buffer and are caught by check_draw if the pipeline uses them.
    if (st.vertex_buffers.size() <= slot) {
        st.vertex_buffers.resize(slot + 1);
        st.vertex_offsets.resize(slot + 1);
        st.vertex_sizes.resize(slot + 1);
    }
    st.vertex_buffers[slot] = b;
    st.vertex_offsets[slot] = offset;
    st.vertex_sizes[slot] = size;
    pass.commands.emplace_back(Commands::SetVertexBuffer{slot, b, offset, size});
}

void RenderPassEncoder::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset,
                                         std::uint64_t size) {
    RenderPassRecord& pass = pass_of(encoder_);
    auto& b = buffer.object();
    if (!b) panic("render pass '{}': set_index_buffer with an empty handle", pass.label);
    if (!has_flags(b->usage, BufferUsage::Index))
        panic("render pass '{}': buffer '{}' lacks the Index usage", pass.label, b->label);
    // Has to come before the alignment check, because index_size would treat Undefined as a 4-byte
    // format.
    if (format == IndexFormat::Undefined) panic("render pass '{}': index format undefined", pass.label);
    size = resolve_size(b->size, offset, size);
    // The offset must be a multiple of the index size: offset 6 is accepted for Uint16 but not for
    // 4-byte indices.
    if (offset % index_size(format) != 0 || !range_fits(offset, size, b->size))
        panic("render pass '{}': index range {}+{} is outside buffer '{}'", pass.label, offset, size, b->label);
    auto& st = encoder_->state;
    st.index_buffer = b;
    st.index_format = format;
    st.index_offset = offset;
    st.index_size = size;
    pass.commands.emplace_back(Commands::SetIndexBuffer{b, format, offset, size});
}

void RenderPassEncoder::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
    RenderPassRecord& pass = pass_of(encoder_);
    // The negated form also rejects NaN in any of the four values. An empty viewport is allowed,
    // as is one that ends exactly on the attachment edge.
    if (!(x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= static_cast<float>(pass.width) &&
          y + height <= static_cast<float>(pass.height)))
        panic("render pass '{}': viewport ({}, {}, {}, {}) is outside the {}x{} attachments", pass.label, x, y, width,
              height, pass.width, pass.height);
    if (!(min_depth >= 0 && max_depth <= 1 && min_depth <= max_depth))
        panic("render pass '{}': viewport depth range {}..{} is invalid", pass.label, min_depth, max_depth);
    pass.commands.emplace_back(Commands::SetViewport{x, y, width, height, min_depth, max_depth});
}

void RenderPassEncoder::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    RenderPassRecord& pass = pass_of(encoder_);
    // The sums are widened to 64 bits because a 32-bit sum could wrap: x = 4294967295 with width 2
    // would come out as 1 and pass the check.
    if (std::uint64_t{x} + width > pass.width || std::uint64_t{y} + height > pass.height)
        panic("render pass '{}': scissor ({}, {}, {}, {}) is outside the {}x{} attachments", pass.label, x, y, width,
              height, pass.width, pass.height);
    pass.commands.emplace_back(Commands::SetScissorRect{x, y, width, height});
}

namespace {

/// Checks what every draw needs: a pipeline, its bind groups and its vertex buffers.
void check_draw(const CommandEncoderObject& enc, const RenderPassRecord& pass, std::uint64_t vertex_end,
                std::uint64_t instance_end, bool indexed) {
    const PassState& st = enc.state;
    if (!st.pipeline) panic("render pass '{}': draw without a pipeline", pass.label);
    const RenderPipelineObject& p = *st.pipeline;
    const auto& layouts = p.layout->layouts;
    // Walks the groups the pipeline layout asks for, so groups set at higher indices are ignored.
    // Compatibility is tested here rather than in set_bind_group because the pipeline can change
    // between the two calls.
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if (i >= st.groups.size() || !st.groups[i])
            panic("render pass '{}': pipeline '{}' needs bind group {} ('{}'), which is not set", pass.label, p.label,
                  i, layouts[i]->label);
        if (!layouts_compatible(*st.groups[i]->layout, *layouts[i]))
            panic("render pass '{}': bind group '{}' at index {} does not match layout '{}' of pipeline '{}'",
                  pass.label, st.groups[i]->label, i, layouts[i]->label, p.label);
    }
    // Compares the uniform size the pipeline needs with the size actually bound, which is known
    // only once pipeline and group come together. It runs after the loop above, which has shown
    // that every group in the layout is set. Bindings not found in the group are skipped.
    for (const auto& b : p.bindings) {
        if (b.kind != quillon_wgsl::ResourceKind::UniformBuffer) continue;
        const BoundResource* r = st.groups[b.group]->find(b.binding);
        if (r && r->size < b.uniform_size)
            panic("render pass '{}': '{}' needs {} bytes but bind group '{}' binds {}", pass.label, b.name,
                  b.uniform_size, st.groups[b.group]->label, r->size);
    }
    const auto& buffers = p.descriptor.vertex.buffers;
    for (std::size_t slot = 0; slot < buffers.size(); ++slot) {
        const auto& vb = buffers[slot];
        if (slot >= st.vertex_buffers.size() || !st.vertex_buffers[slot])
            panic("render pass '{}': pipeline '{}' needs vertex buffer {}, which is not set", pass.label, p.label,
                  slot);
        // Finds where the furthest attribute ends within one element. Attributes at offset 0 with
        // 12 bytes and at offset 12 with 8 bytes give 20, whatever their order in the list.
        std::uint64_t last_attribute = 0;
        for (const auto& a : vb.attributes)
            last_attribute = std::max(last_attribute, a.offset + vertex_format_size(a.format));
        // Instance-stepped buffers are measured by the end of the instance range, the others by
        // the end of the vertex range. An indexed draw gives 0 for the latter, since the vertices
        // it reads depend on index values that are not known here.
        std::uint64_t count = vb.step_mode == VertexStepMode::Instance ? instance_end : (indexed ? 0 : vertex_end);
        if (count == 0 || vb.attributes.empty()) continue;
        // The last element needs only its attributes, not a full stride. With 3 vertices, a stride
        // of 16 and attributes ending at 12, the need is 2 * 16 + 12 = 44 bytes, not 48. The
        // subtraction cannot wrap because a count of zero was skipped above.
        std::uint64_t needed = (count - 1) * vb.array_stride + last_attribute;
        if (needed > st.vertex_sizes[slot])
            panic("render pass '{}': {} {} of pipeline '{}' need {} bytes of vertex buffer {} ('{}'), which has {}",
                  pass.label, count, vb.step_mode == VertexStepMode::Instance ? "instances" : "vertices", p.label,
                  needed, slot, st.vertex_buffers[slot]->label, st.vertex_sizes[slot]);
    }
}

}  // namespace

void RenderPassEncoder::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                             std::uint32_t first_instance) {
    RenderPassRecord& pass = pass_of(encoder_);
    // The ends of both ranges are added in 64 bits, so a large first value plus a count cannot
    // wrap to a small number and slip through.
    check_draw(*encoder_, pass, std::uint64_t{first_vertex} + vertex_count,
               std::uint64_t{first_instance} + instance_count, false);
    pass.commands.emplace_back(Commands::Draw{vertex_count, instance_count, first_vertex, first_instance});
}

void RenderPassEncoder::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                                     std::int32_t base_vertex, std::uint32_t first_instance) {
    RenderPassRecord& pass = pass_of(encoder_);
    // No vertex end is passed, so vertex-stepped buffers are checked only for being set, while
    // instance-stepped ones are still checked for size.
    check_draw(*encoder_, pass, 0, std::uint64_t{first_instance} + instance_count, true);
    const PassState& st = encoder_->state;
    if (!st.index_buffer) panic("render pass '{}': draw_indexed without an index buffer", pass.label);
    // The end is counted in bytes from the start of the bound index range. First index 6 with 36
    // Uint16 indices gives 42 * 2 = 84 bytes, which must fit in the size stored by
    // set_index_buffer.
    std::uint64_t end = (std::uint64_t{first_index} + index_count) * index_size(st.index_format);
    if (end > st.index_size)
        panic("render pass '{}': indices {}..{} run past index buffer '{}'", pass.label, first_index,
              std::uint64_t{first_index} + index_count, st.index_buffer->label);
    pass.commands.emplace_back(
        Commands::DrawIndexed{index_count, instance_count, first_index, base_vertex, first_instance});
}

// Closes the pass and appends it as a single entry of the encoder's command list, so it keeps its
// place among the copies recorded before and after it.
void RenderPassEncoder::end() {
    CommandEncoderObject& enc = open(encoder_);
    if (!enc.pass) panic("command encoder '{}': end() without an open pass", enc.label);
    enc.commands.emplace_back(std::move(*enc.pass));
    // Moving out of the optional leaves it engaged, so it needs an explicit reset; otherwise the
    // encoder would still count the pass as open.
    enc.pass.reset();
    enc.state = PassState{};
    // Comes last because enc refers to the object this pointer may be the last to own. Afterwards
    // the handle is empty, so recording through it or ending it again panics in open().
    encoder_.reset();
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination,
                                            Extent3d size) {
    CommandEncoderObject& enc = open(encoder_);
    if (enc.pass) panic("command encoder '{}': copy while a render pass is open", enc.label);
    auto& t = source.texture.object();
    auto& b = destination.buffer.object();
    if (!t || !b) panic("command encoder '{}': copy with an empty handle", enc.label);
    const auto& td = t->descriptor;
    // Zero layers is taken to mean one, so the check below accepts a size whose layer count was
    // left at 0. The adjusted size is the one recorded.
    if (size.depth_or_array_layers == 0) size.depth_or_array_layers = 1;
    if (!has_flags(td.usage, TextureUsage::CopySrc)) panic("copy: texture '{}' lacks the CopySrc usage", t->label);
    if (!has_flags(b->usage, BufferUsage::CopyDst)) panic("copy: buffer '{}' lacks the CopyDst usage", b->label);
    if (td.sample_count != 1) panic("copy: texture '{}' is multisampled", t->label);
    if (source.mip_level != 0 || source.origin.z != 0 || size.depth_or_array_layers != 1)
        panic("copy: texture '{}' has one mip level and one layer", t->label);
    if (!range_fits(source.origin.x, size.width, td.size.width) ||
        !range_fits(source.origin.y, size.height, td.size.height))
        panic("copy: region {}x{} at ({}, {}) is outside texture '{}'", size.width, size.height, source.origin.x,
              source.origin.y, t->label);
    const auto& layout = destination.layout;
    // Bytes of texel data in one row, without padding. The layout's bytes_per_row is the distance
    // between row starts and may be larger to meet the alignment.
    std::uint64_t row = std::uint64_t{size.width} * bytes_per_texel(td.format);
    // With more than one row, the row distance must cover the data of a row. With a single row
    // there is no next row to reach, so 0 is accepted as well; it also passes the alignment test.
    if (layout.bytes_per_row % COPY_BYTES_PER_ROW_ALIGNMENT != 0 || (size.height > 1 && layout.bytes_per_row < row) ||
        (size.height == 1 && layout.bytes_per_row != 0 && layout.bytes_per_row < row))
        panic("copy: bytes per row {} must be a multiple of {} and hold {} bytes", layout.bytes_per_row,
              COPY_BYTES_PER_ROW_ALIGNMENT, row);
    std::uint32_t rows = layout.rows_per_image == 0 ? size.height : layout.rows_per_image;
    if (rows < size.height) panic("copy: rows per image {} is below the height {}", rows, size.height);
    // The last row counts only its data, not its padding. Two rows of 400 bytes spaced 512 apart
    // need 512 + 400 = 912 bytes. A height of 0 is handled separately because size.height - 1
    // would wrap.
    std::uint64_t span = size.height ? std::uint64_t{layout.bytes_per_row} * (size.height - 1) + row : 0;
    if (!range_fits(layout.offset, span, b->size))
        panic("copy: {} bytes at offset {} needed in buffer '{}' of {}", span, layout.offset, b->label, b->size);
    if (layout.offset % bytes_per_texel(td.format) != 0) panic("copy: buffer offset {} is misaligned", layout.offset);
    enc.commands.emplace_back(CopyTextureToBufferRecord{t, source.origin, b, layout, size});
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                                           std::uint64_t destination_offset, std::uint64_t size) {
    CommandEncoderObject& enc = open(encoder_);
    if (enc.pass) panic("command encoder '{}': copy while a render pass is open", enc.label);
    auto& s = source.object();
    auto& d = destination.object();
    if (!s || !d) panic("command encoder '{}': copy with an empty handle", enc.label);
    if (!has_flags(s->usage, BufferUsage::CopySrc)) panic("copy: buffer '{}' lacks the CopySrc usage", s->label);
    if (!has_flags(d->usage, BufferUsage::CopyDst)) panic("copy: buffer '{}' lacks the CopyDst usage", d->label);
    // Compares the buffer objects themselves, so a copy within one buffer is refused even when the
    // two ranges do not overlap.
    if (s == d) panic("copy: buffer '{}' copied onto itself", s->label);
    // A size of 0 passes this test, so an empty copy is recorded like any other as long as both
    // offsets fit.
    if (source_offset % 4 || destination_offset % 4 || size % 4) panic("copy: offsets and size must be multiples of 4");
    if (!range_fits(source_offset, size, s->size) || !range_fits(destination_offset, size, d->size))
        panic("copy: {} bytes run past buffer '{}' or '{}'", size, s->label, d->label);
    enc.commands.emplace_back(CopyBufferToBufferRecord{s, source_offset, d, destination_offset, size});
}

// Hands the recorded commands over to a new command buffer and closes the encoder for good.
CommandBuffer CommandEncoder::finish() {
    CommandEncoderObject& enc = open(encoder_);
    if (enc.pass) panic("command encoder '{}': finish while a render pass is open", enc.label);
    // From here on open() rejects the encoder, so nothing can be recorded into the list that is
    // moved out below, and a second finish() panics instead of returning an empty command buffer.
    enc.finished = true;
    auto cb = std::make_shared<CommandBufferObject>();
    cb->label = enc.label;
    cb->device = enc.device;
    cb->commands = std::move(enc.commands);
    return CommandBuffer(std::move(cb));
}

}  // namespace quillon_gpu
