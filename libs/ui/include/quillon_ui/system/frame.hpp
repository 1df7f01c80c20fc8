#pragma once
// One UI frame: the whole per-frame update of the UI runtime.
//
//     UiFrameArgs args{.model = model, .localizer = localizer, .text = shaper, .textures = atlas,
//                      .ui_list = scene.ui.sprites, .ui_below_list = scene.ui_below.sprites,
//                      .screen = {1280, 720}, .pointer = pointer, .ui_scale = 1.0f, .dt = dt};
//     auto output = run_ui_frame(ui, args);
//     if (!output) log(output.error());              // a texture, layout or paint failure
//     for (const UiEvent& event : output->events) apply_ui_event(model, event);
//
// In order: the scale (a UI scale that is not finite and positive counts as 1), the white
// texture, the text cache check, toast timers (a hovered toast does not age) and window
// open animations (fade and slide, ease-out cubic), the thumb drag and scroll requests of
// the last frame, the layout of every open window bottom to top (popups moved to their
// positions, clamped into the screen) and of every toast (stacked 8 units apart from their
// anchor), the modal range and the window under the pointer, scrolling, the overlay of an
// open field, the UI elements, the input step, the semantic tree, gradient textures, and
// painting: window i at layer 1000 + 8i (modal backdrop, resize grip, every node not
// scrolled out of its clip), the overlay at 1000 + 8n and the tooltip at 1008 + 8n. The UI
// never writes the model: every change leaves as an event. Windows marked `below_scene`
// paint into `ui_below_list`, the rest into `ui_list`.
//
// Layouts are kept between frames while nothing they depend on changes, and every list the
// frame builds reuses the storage of the last frame, so a frame over an unchanged UI with
// no input does not allocate.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/events.hpp"
#include "quillon_ui/system/input/frame_input.hpp"
#include "quillon_ui/system/input/keys.hpp"
#include "quillon_ui/system/text.hpp"
#include "quillon_ui/system/text_measure.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_render/atlas.hpp>
#include <quillon_render/batch.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ui::system {

/// The pointer of a frame, in pixels.
struct UiPointer {
    /// Bit 0: the pointer is over the window.
    std::uint32_t present = 0;
    float x = 0.0f;
    float y = 0.0f;
    /// Vertical wheel notches; positive scrolls towards the start of the content.
    float wheel = 0.0f;
    /// Bit 0: the primary button is down.
    std::uint32_t button = 0;
    /// The primary button went down, and went up, during the frame (a click shorter than
    /// the frame has both and is up at its end).
    bool went_down = false;
    bool went_up = false;
};

/// What the caller hands one frame. The references are valid for the call.
struct UiFrameArgs {
    /// Text typed, edit keys, navigation commands and shift of the frame.
    input::UiKeyboardInput input{};
    /// Touch points in pixels, converted to UI units in place.
    std::vector<input::UiTouchPoint> touches{};
    const model::UiModel& model;
    UiLocalizer& localizer;
    /// Measures texts; its glyphs go into `textures`.
    TextShaper& text;
    /// Texture lookup and registration ("ui:white", gradient strips).
    quillon_render::atlas::TextureAtlas& textures;
    /// Every window not marked `below_scene`, the overlay and the tooltip.
    std::vector<quillon_render::batch::SpriteDraw>& ui_list;
    /// Windows marked `below_scene`.
    std::vector<quillon_render::batch::SpriteDraw>& ui_below_list;
    /// Screen width and height in pixels.
    std::array<float, 2> screen{};
    /// The 2D camera's centre x and y, pixels per world unit, and a value carried along.
    std::array<float, 4> view{0.0f, 0.0f, 1.0f, 0.0f};
    UiPointer pointer{};
    /// The caller's UI scale.
    float ui_scale = 1.0f;
    /// Frame time in seconds.
    float dt = 0.0f;
};

/// What a frame gives back: the input step's events and flags.
using input::UiFrameOutput;

/// The name of the white texture every solid UI quad uses.
inline constexpr std::string_view WHITE_TEXTURE = "ui:white";

/// The draw-order layer of the bottom window, and the layers from one window to the next:
/// a window's parts span sub-layers −1 (shadows) to 4 (focus rings), so every part of a
/// window lies above every part of the windows below it. The overlay and then the tooltip
/// follow the last window as two more windows would.
inline constexpr std::int32_t WINDOW_LAYER = 1000;
inline constexpr std::int32_t WINDOW_LAYER_STRIDE = 8;

/// Runs one UI frame; the error is the text of a failed texture registration, layout,
/// paint or tooltip (state changed by earlier steps stays).
quillon::Expected<UiFrameOutput, std::string> run_ui_frame(UiSystem& system, UiFrameArgs& args);

/// What the last frame did anew and what it took from earlier frames: nodes whose quads
/// were painted and nodes whose kept quads were pushed again, and texts asked of the
/// frame's localiser (texts kept from earlier frames are not asked again).
struct FrameCounts {
    std::size_t nodes_painted = 0;
    std::size_t nodes_reused = 0;
    std::size_t texts_translated = 0;
    friend bool operator==(const FrameCounts&, const FrameCounts&) = default;
};

/// The counts of the last frame run on `system` (all 0 before the first).
FrameCounts last_frame_counts(const UiSystem& system);

/// A text of the last frame that does not fit: a label or a widget's text whose ink is
/// wider than its node, a button's text wider than the button inside its padding, or a
/// text node that runs past the right edge of the panel it stands in. In UI units.
struct TextOverflow {
    enum class Cause : std::uint8_t { WiderThanItsNode, PastItsPanel };
    /// The node's address ("{window}/{key}") and its text.
    std::string node;
    std::string text;
    /// The width the text takes and the width it has.
    float needed = 0.0f;
    float room = 0.0f;
    Cause cause = Cause::WiderThanItsNode;
};

/// The texts of the last frame's windows that do not fit (none before the first frame), in
/// window and node order: what a layout check (or a test at a window size, UI scale and
/// language) reports as cut or overflowing text.
std::vector<TextOverflow> text_overflows(const UiSystem& system);

/// The 256 RGBA texels of a gradient layer's strip: texel i samples the stops at i / 255
/// (reversed for `BottomToTop` and `RightToLeft`).
std::vector<std::uint8_t> gradient_strip(const def::GradientLayerDef& layer);

}  // namespace quillon_ui::system
