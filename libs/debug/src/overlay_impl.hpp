#pragma once
// The overlay's private state: the ImGui context with its fonts, the event adapter, the
// renderer. Tests reach it to watch where widgets were laid out.

#include "gui.hpp"
#include "gui_renderer.hpp"
#include "input_adapter.hpp"

#include "quillon_debug/overlay.hpp"

#include <imgui.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace quillon_debug::overlay {

/// The id of the font atlas among the renderer's textures.
inline constexpr std::uint64_t ATLAS_TEXTURE_ID = 1;

struct DebugOverlay::Impl {
    explicit Impl(const DebugOverlayDesc& desc);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    /// Builds the font atlas on the first GUI frame, so an overlay that is never shown
    /// costs no font work. The context must be current.
    void ensure_fonts();

    ImGuiContext* context = nullptr;
    std::string font_directory;
    float font_size = 15.0f;
    std::array<ImFont*, gui::FONT_COUNT> fonts{};
    bool adapter_attached = false;
    InputAdapter adapter;
    std::optional<GuiRenderer> renderer;
    std::function<double()> clock;
    std::optional<double> last_frame_time;
    /// The window of the frame being run (for the clipboard), else null.
    OverlayWindow* window = nullptr;
    /// The text last fetched from the clipboard, kept alive for ImGui.
    std::string clipboard;
    /// Text copied during the frame being run.
    std::optional<std::string> copied;
    gui::ItemProbe probe;
};

DebugOverlay::Impl& impl_of(DebugOverlay& overlay);

/// Makes the overlay's context current for the life of the object, then restores the
/// one that was current.
class ContextScope {
public:
    explicit ContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~ContextScope() { ImGui::SetCurrentContext(previous_); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* previous_;
};

}  // namespace quillon_debug::overlay
