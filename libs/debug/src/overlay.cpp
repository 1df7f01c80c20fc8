/*
 * Builds the overlay's GUI for one frame, flattens it into plain meshes and paints them over the
 * picture already in the target. Offered events wait in the adapter until run_debug_ui feeds them
 * to ImGui, lays out the windows from a read-only world and returns the meshes.
 * paint_debug_overlay then uploads and draws them, and deliver_overlay_lines carries out what the
 * windows asked for. The ImGui context, fonts, event queue and renderer live in Impl and last from
 * frame to frame. Until the event adapter is attached, no event is queued and no GUI is built.
 */
#include "quillon_debug/overlay.hpp"

#include "overlay_impl.hpp"
#include "windows.hpp"

#include "quillon_debug/resources.hpp"

#include <quillon_base/clock.hpp>
#include <quillon_base/log.hpp>
#include <quillon_core/timings.hpp>

#include <cstring>
#include <fstream>

namespace quillon_debug::overlay {

namespace {

using quillon_gpu::TextureFormat;

/// Latin, Latin-1, Latin Extended-A and general punctuation; ImGui keeps the pointer.
const ImWchar GLYPH_RANGES[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0};

/// The bytes of a TrueType font file, or nothing when it cannot be read or is no
/// TrueType file (ImGui's font builder stops the program on bad data).
std::optional<std::vector<char>> read_font(const std::string& path) {
    // Opened at the end so that tellg gives the file's size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const std::streamoff size = file.tellg();
    // A TrueType header alone takes 12 bytes, and a failed tellg gives -1, which is refused here
    // too. The upper bound is 64 MiB, or 67108864 bytes.
    if (size < 12 || size > (std::streamoff{64} << 20)) return std::nullopt;
    std::vector<char> bytes(static_cast<std::size_t>(size));
    file.seekg(0);
    if (!file.read(bytes.data(), size)) return std::nullopt;
    const bool truetype =
        std::memcmp(bytes.data(), "\x00\x01\x00\x00", 4) == 0 || std::memcmp(bytes.data(), "true", 4) == 0;
    if (!truetype) return std::nullopt;
    return bytes;
}

ImFont* add_font(ImFontAtlas& atlas, const std::string& directory, const char* file, float size) {
    const std::string path = directory + "/" + file;
    if (auto bytes = read_font(path)) {
        // The atlas owns the copy and frees it with ImGui's allocator.
        void* data = ImGui::MemAlloc(bytes->size());
        std::memcpy(data, bytes->data(), bytes->size());
        ImFontConfig config;
        config.FontDataOwnedByAtlas = true;
        config.OversampleH = 2;  // half the build time of the default 3, hardly visible
        return atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes->size()), size, &config, GLYPH_RANGES);
    }
    quillon::log::debug("quillon_debug::overlay", "font {} not found; the overlay uses its built-in font", path);
    ImFontConfig config;
    // The built-in font is scaled to the requested size, so each font slot is filled even when no
    // file can be read.
    config.SizePixels = size;
    return atlas.AddFontDefault(&config);
}

const char* get_clipboard(void* user_data) {
    auto* impl = static_cast<DebugOverlay::Impl*>(user_data);
    // ImGui gets a bare pointer, so the text is kept in Impl after the call returns. The window is
    // set only while run_debug_ui builds the frame; at other times the clipboard reads as empty.
    impl->clipboard = impl->window ? impl->window->clipboard_text() : std::string();
    return impl->clipboard.c_str();
}

void set_clipboard(void* user_data, const char* text) {
    // Only notes the text; run_debug_ui passes it to the window once the frame is built. A second
    // copy in the same frame replaces the first.
    static_cast<DebugOverlay::Impl*>(user_data)->copied = std::string(text);
}

/// The window layer's pointer shape for ImGui's; the hidden pointer shows the arrow.
quillon_window::CursorIcon cursor_icon(ImGuiMouseCursor cursor) {
    using quillon_window::CursorIcon;
    switch (cursor) {
        case ImGuiMouseCursor_TextInput: return CursorIcon::Text;
        case ImGuiMouseCursor_ResizeAll: return CursorIcon::Move;
        case ImGuiMouseCursor_ResizeNS: return CursorIcon::NsResize;
        case ImGuiMouseCursor_ResizeEW: return CursorIcon::EwResize;
        case ImGuiMouseCursor_ResizeNESW: return CursorIcon::NeswResize;
        case ImGuiMouseCursor_ResizeNWSE: return CursorIcon::NwseResize;
        case ImGuiMouseCursor_Hand: return CursorIcon::Pointer;
        case ImGuiMouseCursor_NotAllowed: return CursorIcon::NotAllowed;
        default: return CursorIcon::Default;
    }
}

/// A panel window shown through a copy of its open flag, which the close button clears.
template <typename Body>
void panel_window(const char* title, ImVec2 position, std::optional<ImVec2> size, bool& open_flag, Body&& body) {
    if (!open_flag) return;
    bool open = true;
    // Position and size apply only while ImGui has no stored state for the window, so a panel the
    // user has moved stays put.
    ImGui::SetNextWindowPos(position, ImGuiCond_FirstUseEver);
    if (size) ImGui::SetNextWindowSize(*size, ImGuiCond_FirstUseEver);
    // Begin returns false for a collapsed window, which skips the body, but End must follow in
    // either case.
    if (ImGui::Begin(title, &open)) body();
    ImGui::End();
    // Overwrites the flag with the copy, so a change the body makes to this same flag is lost.
    open_flag = open;
}

/// The overlay's windows, in order.
void overlay_windows(DebugOverlay& overlay, const gui::Frame& frame, const quillon_ecs::World& world) {
    panels::PanelState& state = overlay.panels;
    const auto* settings = world.get_resource<DebugSettings>();
    if (settings != nullptr && settings->inspector_visible) {
        ImGui::SetNextWindowPos(ImVec2(12, 12), ImGuiCond_FirstUseEver);
        if (ImGui::Begin("Inspector")) inspector_ui(frame, state, world);
        ImGui::End();
        const auto* defs = world.get_resource<DebugDefs>();
        // The four panels are nested under the inspector's switch: hiding the inspector hides them
        // too, while their open flags keep their values. Without a DebugDefs resource the panel
        // gets a null database.
        panel_window("Definitions", ImVec2(240, 12), ImVec2(460, 420), state.show_definitions,
                     [&] { definitions_ui(frame, state, defs ? defs->database.get() : nullptr); });
        panel_window("Entities", ImVec2(712, 12), ImVec2(240, 420), state.show_entities,
                     [&] { entities_ui(frame, state, world); });
        panel_window("Resources", ImVec2(12, 200), ImVec2(300, 300), state.show_resources,
                     [&] { resources_ui(frame, state, world); });
        panel_window("Profiler", ImVec2(12, 520), ImVec2(420, 260), state.show_profiler,
                     [&] { profiler_window(frame, state, world); });
    }
    const auto* console = world.get_resource<console::DevConsole>();
    if (console != nullptr && console->is_open()) {
        bool open = true;
        ImGui::SetNextWindowSize(ImVec2(520, 300), ImGuiCond_FirstUseEver);
        if (ImGui::Begin("Console", &open)) console_window(frame, overlay.console_ui, *console);
        ImGui::End();
        // The world is read-only here, so closing is only requested; deliver_overlay_lines
        // performs it.
        if (!open) overlay.console_ui.close_request = true;
    }
}

/// The frame's meshes with 32-bit indices into one vertex list, clip rectangles in points.
void collect_meshes(const ImDrawData& data, DebugUiOutput& output) {
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        // Taken before this list's vertices are added, so it is the position of its first vertex
        // in the shared list.
        const auto base = static_cast<std::uint32_t>(output.vertices.size());
        output.vertices.reserve(output.vertices.size() + static_cast<std::size_t>(list.VtxBuffer.Size));
        for (const ImDrawVert& v : list.VtxBuffer) output.vertices.push_back({v.pos.x, v.pos.y, v.uv.x, v.uv.y, v.col});
        for (const ImDrawCmd& command : list.CmdBuffer) {
            // Callback commands carry no geometry to collect, and empty ones would only add
            // useless draws.
            if (command.UserCallback != nullptr || command.ElemCount == 0) continue;
            GuiDraw draw;
            // Clip rectangles arrive in ImGui's display space; subtracting the display origin
            // makes them relative to the target's corner.
            draw.clip_min_x = command.ClipRect.x - data.DisplayPos.x;
            draw.clip_min_y = command.ClipRect.y - data.DisplayPos.y;
            draw.clip_max_x = command.ClipRect.z - data.DisplayPos.x;
            draw.clip_max_y = command.ClipRect.w - data.DisplayPos.y;
            draw.texture = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(command.TextureId));
            draw.first_index = static_cast<std::uint32_t>(output.indices.size());
            draw.index_count = command.ElemCount;
            for (unsigned int i = 0; i < command.ElemCount; ++i) {
                // ImGui's indices count from the command's vertex offset within its own list. With
                // 100 vertices collected earlier, an offset of 0 and an index of 3, the stored
                // index is 103.
                output.indices.push_back(base + command.VtxOffset +
                                         list.IdxBuffer[static_cast<int>(command.IdxOffset + i)]);
            }
            output.draws.push_back(draw);
        }
    }
}

}  // namespace

DebugOverlay::Impl::Impl(const DebugOverlayDesc& desc) : clock(desc.clock) {
    if (!clock) {
        // Only the difference between two readings is used, so the clock may start anywhere but
        // must count in seconds.
        clock = [] {
            const auto since = quillon::MonotonicClock::now().time_since_epoch();
            return std::chrono::duration<double>(since).count();
        };
    }
    context = ImGui::CreateContext();
    ContextScope scope(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is written to disk
    io.LogFilename = nullptr;
    io.BackendPlatformName = "quillon_debug";
    io.BackendRendererName = "quillon_gpu";
    // The vertex offset flag lets ImGui emit commands with a nonzero VtxOffset, which
    // collect_meshes must therefore add to each index.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_HasMouseCursors;
    io.GetClipboardTextFn = get_clipboard;
    io.SetClipboardTextFn = set_clipboard;
    // ImGui keeps this address. It stays valid when a DebugOverlay is moved, because only the
    // pointer to Impl changes hands.
    io.ClipboardUserData = this;
    InputAdapter::configure(io);
    ImGui::StyleColorsDark();

    font_directory = desc.font_directory;
    font_size = desc.font_size;
}

// Loads the fonts on the first GUI frame rather than at construction; later calls find the first
// slot filled and do nothing. The overlay's context must be current.
void DebugOverlay::Impl::ensure_fonts() {
    if (!fonts[0]) {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        using gui::Font;
        const auto at = [](Font f) { return static_cast<std::size_t>(f); };
        fonts[at(Font::Regular)] = add_font(atlas, font_directory, "DejaVuSans.ttf", font_size);
        fonts[at(Font::Small)] = add_font(atlas, font_directory, "DejaVuSans.ttf", font_size * 0.8f);
        fonts[at(Font::Strong)] = add_font(atlas, font_directory, "DejaVuSans-Bold.ttf", font_size);
        fonts[at(Font::Italic)] = add_font(atlas, font_directory, "DejaVuSans-Oblique.ttf", font_size);
        fonts[at(Font::Heading)] = add_font(atlas, font_directory, "DejaVuSans-Bold.ttf", font_size * 1.35f);
        fonts[at(Font::Mono)] = add_font(atlas, font_directory, "DejaVuSansMono.ttf", font_size * 0.95f);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Asking for the pixels builds the atlas, so all fonts have to be added before this call.
        atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
        // ImGui copies this id into its draw commands, and collect_meshes turns it back into the
        // number under which the renderer knows the texture.
        atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(ATLAS_TEXTURE_ID)));
    }
}

DebugOverlay::Impl::~Impl() { ImGui::DestroyContext(context); }

// Gives the free functions in this namespace access to the private implementation.
DebugOverlay::Impl& impl_of(DebugOverlay& overlay) { return *overlay.impl_; }

DebugOverlay::DebugOverlay(DebugOverlayDesc desc) : impl_(std::make_unique<Impl>(desc)) {}
DebugOverlay::~DebugOverlay() = default;
DebugOverlay::DebugOverlay(DebugOverlay&&) noexcept = default;
DebugOverlay& DebugOverlay::operator=(DebugOverlay&&) noexcept = default;

void DebugOverlay::attach_event_adapter() { impl_->adapter_attached = true; }
bool DebugOverlay::has_event_adapter() const { return impl_->adapter_attached; }
bool DebugOverlay::has_renderer() const { return impl_->renderer.has_value(); }

bool DebugOverlay::offer_event(const quillon_window::WindowEvent& event) {
    namespace w = quillon_window;
    if (!impl_->adapter_attached || !InputAdapter::takes(event)) return false;
    // Queued whatever the answer below is: the return value only tells whether the overlay claims
    // the event.
    impl_->adapter.push(event);
    ContextScope scope(impl_->context);
    // The capture flags date from the last GUI frame, so the answer does not yet reflect the event
    // just queued.
    const ImGuiIO& io = ImGui::GetIO();
    if (std::holds_alternative<w::KeyboardInput>(event) || std::holds_alternative<w::ImeCommit>(event)) {
        return io.WantCaptureKeyboard || io.WantTextInput;
    }
    if (std::holds_alternative<w::CursorMoved>(event) || std::holds_alternative<w::CursorLeft>(event)) {
        // A drag that started on the overlay keeps the pointer.
        return io.WantCaptureMouse && ImGui::IsAnyMouseDown();
    }
    if (std::holds_alternative<w::MouseInput>(event) || std::holds_alternative<w::MouseWheel>(event)) {
        return io.WantCaptureMouse;
    }
    return false;  // focus changes concern the game as well
}

bool DebugOverlay::wants_keyboard() const {
    ContextScope scope(impl_->context);
    const ImGuiIO& io = ImGui::GetIO();
    return io.WantCaptureKeyboard || io.WantTextInput;
}

bool offer_window_event(DebugOverlay& overlay, const quillon_ecs::World& world, bool debug_switch,
                        const quillon_window::WindowEvent& event) {
    // The same two conditions guard the GUI frame that empties the queue. Without them here,
    // events would pile up while the overlay is off and arrive in a burst later.
    if (!debug_tools_allowed(debug_switch, world) || !debug_overlay_active(world)) return false;
    return overlay.offer_event(event);
}

std::optional<DebugUiOutput> run_debug_ui(DebugOverlay& overlay, OverlayWindow& window,
                                          const quillon_ecs::World& world) {
    DebugOverlay::Impl& impl = impl_of(overlay);
    if (!impl.adapter_attached) return std::nullopt;
    ContextScope scope(impl.context);
    impl.ensure_fonts();
    ImGuiIO& io = ImGui::GetIO();

    const double scale = window.scale_factor();
    // A scale of zero or less falls back to 1, which avoids a division by zero. A window 1920
    // pixels wide at scale 1.5 is 1280 points wide.
    const float ppp = scale > 0 ? static_cast<float>(scale) : 1.0f;
    io.DisplaySize = ImVec2(static_cast<float>(window.width()) / ppp, static_cast<float>(window.height()) / ppp);
    io.DisplayFramebufferScale = ImVec2(ppp, ppp);
    const double now = impl.clock();
    const double delta = impl.last_frame_time ? now - *impl.last_frame_time : 0.0;
    impl.last_frame_time = now;
    // ImGui needs a positive step; the frame's own delta (0 on the first frame) is kept apart.
    io.DeltaTime = delta > 0 ? static_cast<float>(delta) : 1.0f / 60.0f;

    gui::Frame frame;
    frame.fonts = impl.fonts;
    // A clock that stands still or steps back gives 0 here, never a negative step.
    frame.delta_seconds = delta > 0 ? delta : 0.0;
    frame.probe = impl.probe;
    // Must run before NewFrame, which samples the input state written here. It uses the same scale
    // as the display size, so pointer and layout agree.
    impl.adapter.begin_frame(io, ppp, frame);

    impl.window = &window;
    // Drops any earlier copy, so only text copied during this frame is reported.
    impl.copied.reset();
    ImGui::NewFrame();
    overlay_windows(overlay, frame, world);
    ImGui::Render();
    impl.window = nullptr;

    DebugUiOutput output;
    output.pixels_per_point = ppp;
    collect_meshes(*ImGui::GetDrawData(), output);
    // The renderer first exists after a paint, so each output carries the atlas until one has been
    // painted. After that the pixels are no longer copied.
    if (!impl.renderer || !impl.renderer->has_texture(ATLAS_TEXTURE_ID)) {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        // One byte per pixel: an atlas of 512 by 256 gives 131072 bytes.
        output.texture_updates.push_back({ATLAS_TEXTURE_ID, static_cast<std::uint32_t>(width),
                                          static_cast<std::uint32_t>(height),
                                          std::vector<std::uint8_t>(pixels, pixels + std::size_t(width) * height)});
    }
    // ImGui settles the pointer shape while the windows are laid out, so it is read after them.
    output.platform.cursor = cursor_icon(ImGui::GetMouseCursor());
    output.platform.copied_text = std::move(impl.copied);
    impl.copied.reset();

    window.set_cursor(output.platform.cursor);
    if (output.platform.copied_text) window.set_clipboard_text(*output.platform.copied_text);
    return output;
}

void paint_debug_overlay(DebugOverlay& overlay, const quillon_gpu::Device& device, const quillon_gpu::Queue& queue,
                         TextureFormat format, const quillon_gpu::TextureView& target, std::uint32_t width,
                         std::uint32_t height, const DebugUiOutput& output) {
    DebugOverlay::Impl& impl = impl_of(overlay);
    // The first call fixes the device and colour format; later calls reuse that renderer, so their
    // targets must have the same format.
    if (!impl.renderer) impl.renderer.emplace(device, format);
    GuiRenderer& renderer = *impl.renderer;
    for (const TextureUpdate& update : output.texture_updates) renderer.update_texture(queue, update);
    // Buffers have to be filled before the pass opens, since draw only records commands that refer
    // to them.
    renderer.prepare(queue, width, height, output);

    quillon_gpu::CommandEncoder encoder = device.create_command_encoder({"debug-ui"});
    {
        quillon_gpu::RenderPassEncoder pass = encoder.begin_render_pass(
            {"debug-ui",
             {{.view = target, .load_op = quillon_gpu::LoadOp::Load, .store_op = quillon_gpu::StoreOp::Store}},
             std::nullopt});
        renderer.draw(pass, width, height, output);
        // The pass has to end before the encoder can be finished.
        pass.end();
    }
    quillon_gpu::Queue submission_queue = queue;
    submission_queue.submit(encoder.finish());
    // Freed only after the draws are recorded and submitted, since this frame may still use these
    // textures; a draw naming a missing texture would be skipped.
    for (std::uint64_t id : output.textures_to_free) renderer.free_texture(id);
}

void deliver_overlay_lines(DebugOverlay& overlay, quillon_ecs::World& world) {
    std::vector<std::string>& submitted = overlay.console_ui.submitted;
    std::vector<std::string>& pending = overlay.panels.pending_commands;
    if (!submitted.empty() || !pending.empty()) {
        if (auto* console = world.get_resource_mut<console::DevConsole>()) {
            // Lines typed in the console go before those queued by the panels, each group in its
            // own order.
            for (std::string& line : submitted) console->submit(std::move(line));
            for (std::string& line : pending) console->submit(std::move(line));
        }
        // Cleared even when the world has no console, so old lines are dropped rather than run
        // later.
        submitted.clear();
        pending.clear();
    }
    if (overlay.console_ui.close_request) {
        // Reset first, so a request is spent once even if there is no console to close.
        overlay.console_ui.close_request = false;
        if (auto* console = world.get_resource_mut<console::DevConsole>()) console->set_open(false);
    }
}

void apply_measuring_switch(const DebugOverlay& overlay, quillon_ecs::World& world, bool debug_switch) {
    const auto* timings = world.get_resource<quillon_core::timings::SystemTimings>();
    if (timings == nullptr) return;
    // Systems are timed only while the overlay is allowed, active and has its profiler panel open.
    const bool measure =
        debug_tools_allowed(debug_switch, world) && debug_overlay_active(world) && overlay.panels.show_profiler;
    // Mutable access is taken only when the value really differs.
    if (timings->enabled != measure) world.resource_mut<quillon_core::timings::SystemTimings>().enabled = measure;
}

void paint_overlay_and_deliver_lines(DebugOverlay& overlay, OverlayWindow& window, quillon_ecs::World& world,
                                     bool debug_switch, const OverlayTarget& target) {
    if (debug_tools_allowed(debug_switch, world) && debug_overlay_active(world)) {
        if (auto output = run_debug_ui(overlay, window, world)) {
            // Through a view without the sRGB format the GPU stores the shader's colours as they
            // are, with no encoding of its own. A Bgra8UnormSrgb surface, for instance, is viewed
            // as Bgra8Unorm.
            const TextureFormat format = quillon_gpu::remove_srgb(target.surface_texture.format());
            const quillon_gpu::TextureView view =
                target.surface_texture.create_view({.label = "debug-ui target", .format = format});
            paint_debug_overlay(overlay, target.device, target.queue, format, view, target.width, target.height,
                                *output);
            // Runs after the GUI frame has released its read-only use of the world, so a command
            // submitted here can first show its effect in a later frame.
            deliver_overlay_lines(overlay, world);
        }
    }
    // Stands outside the condition so that turning the overlay off also stops the measuring.
    apply_measuring_switch(overlay, world, debug_switch);
}

}  // namespace quillon_debug::overlay
