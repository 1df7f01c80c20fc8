#pragma once
// The UI runtime resource: the loaded windows with their themes' styles, the resolved
// themes, which windows are open, and the window-keyed state the frame keeps. It is made
// only by `load_ui_defs` (theme/load.hpp) and replaced whole by the next successful load;
// the window operations (system/windows.hpp) and the UI frame change its runtime fields.

#include "quillon_ui/def/window.hpp"
#include "quillon_ui/system/frame_state.hpp"
#include "quillon_ui/system/interaction.hpp"
#include "quillon_ui/system/queued.hpp"
#include "quillon_ui/system/semantics_tree.hpp"
#include "quillon_ui/system/text_cache.hpp"
#include "quillon_ui/theme.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_ui::system {

/// An ordered set of texts (paths, names, messages), each once.
using TextSet = std::set<std::string, std::less<>>;

/// One loaded window.
struct UiWindowEntry {
    /// The definition, its `root` replaced by the expanded tree.
    def::UiWindowDef def{};
    /// The flattened styles and breakpoints of the window's theme, as loaded.
    def::StyleMap base_styles{};
    def::BreakpointMap base_breakpoints{};
    /// The styles and breakpoints in effect: the base pair after loading. A game that
    /// switches its look applies other styles onto a copy of the base pair and stores it here.
    def::StyleMap styles{};
    def::BreakpointMap breakpoints{};
    friend bool operator==(const UiWindowEntry&, const UiWindowEntry&) = default;
};

/// Loaded windows by name (their definition keys).
using WindowMap = std::map<std::string, UiWindowEntry, std::less<>>;

/// A window being moved or resized by the pointer.
struct WindowDrag {
    /// The window held.
    std::string window{};
    /// The pointer at the press.
    float start_x = 0.0f;
    float start_y = 0.0f;
    /// The window's move offset and its size at the press.
    float start_dx = 0.0f;
    float start_dy = 0.0f;
    float start_width = 0.0f;
    float start_height = 0.0f;
    /// Resizing rather than moving.
    bool resizing = false;
    friend bool operator==(const WindowDrag&, const WindowDrag&) = default;
};

/// What the frame keeps only to reuse its storage from one frame to the next (frame.cpp).
struct FrameScratch;

/// The resource. Not copyable.
struct UiSystem {
    static constexpr std::string_view type_path = "quillon_ui::system::UiSystem";

    UiSystem() = default;
    UiSystem(const UiSystem&) = delete;
    UiSystem& operator=(const UiSystem&) = delete;
    UiSystem(UiSystem&&) = default;
    UiSystem& operator=(UiSystem&&) = default;

    // ---- loaded ----------------------------------------------------------------------------

    /// The loaded windows by name.
    WindowMap window_defs{};
    /// The names of `window_defs` (the window references of links and actions).
    TextSet window_names{};
    /// The resolved themes by name.
    theme::ResolvedThemeMap themes{};
    /// The font family texts fall back to (may be empty).
    std::string default_font_family{};
    /// Raised by whoever changes a loaded window definition or its styles in place, so that
    /// layouts kept from earlier frames (layout/cache.hpp) are not used again.
    std::uint64_t definitions_revision = 0;
    /// The theme laid over every window's own (system/theme_override.hpp); none: each window
    /// in its own theme.
    std::optional<std::string> theme_override{};

    // ---- runtime ---------------------------------------------------------------------------

    /// Open window names, bottom first, top last.
    std::vector<std::string> open_windows{};
    /// Seconds since each open window was opened (its fade-in runs on it).
    std::map<std::string, float, std::less<>> open_clocks{};
    /// Explicit top-left placements of windows (popups).
    std::map<std::string, std::array<float, 2>, std::less<>> popup_positions{};
    /// Per window, the link targets followed in it since it opened.
    std::map<std::string, TextSet, std::less<>> visited_links{};
    /// The window a pointer drag holds.
    std::optional<WindowDrag> window_drag{};
    /// The node to focus next: a window name, "/" and a node id.
    std::optional<std::string> focus_request{};
    /// A soft request yields to an existing focus or edit.
    bool focus_request_soft = false;
    /// The window that held the navigation scope in the last frame.
    std::optional<std::string> focus_scope{};
    /// The node key focused in each window when the scope left it.
    std::map<std::string, std::string, std::less<>> focus_memory{};
    /// The sort direction last asked for by each column head (node address; true ascending).
    std::map<std::string, bool, std::less<>> sort_directions{};
    /// Texts stored for nodes, by window name, "/" and node id.
    std::map<std::string, std::string, std::less<>> node_texts{};
    /// Model paths that bindings looked up and did not find since the last take.
    TextSet missing_bindings{};
    /// Messages of input, navigation and layout, each once.
    TextSet ui_diagnostics{};
    /// Toasts on screen, oldest first (at most five), and the number of toasts ever pushed.
    std::vector<Toast> toasts{};
    std::uint64_t toast_counter = 0;
    /// Requests queued for the next input step, oldest first.
    std::vector<UiRequest> ui_requests{};
    /// The UI system's own scale factor, and pixels per UI unit of the frame.
    float base_scale = 1.0f;
    float pixels_per_unit = 1.0f;

    // ---- layout ----------------------------------------------------------------------------

    /// Measured texts (text_measure.hpp).
    TextCache text_cache{};
    /// Scroll offsets by scroll key (window name, "/" and container key); only offsets
    /// above 0 are stored.
    std::map<std::string, float, std::less<>> scroll_offsets{};
    /// The scroll containers of the last frame by scroll key.
    std::map<std::string, ScrollArea, std::less<>> scroll_areas{};
    /// Pending scroll-into-view requests: scroll key to the key of the node to show.
    std::map<std::string, std::string, std::less<>> scroll_requests{};
    /// Windows the user has moved or resized, by name.
    std::map<std::string, WindowGeometry, std::less<>> window_geometry{};

    // ---- interaction (written by input, read by painting) ------------------------------------

    /// Node addresses of the node under the pointer, the focused node, the node the last
    /// press began on, and the slider or splitter handle being dragged.
    std::optional<std::string> hovered_node{};
    std::optional<std::string> focused_node{};
    std::optional<std::string> pressed_node{};
    std::optional<std::string> drag_target{};
    /// The hovered node of the frame before.
    std::optional<std::string> previous_hovered_node{};
    /// The UI holds the pointer: set by a press over a window or a toast, cleared at the
    /// release.
    bool pointer_captured = false;
    /// The primary button at the end of the last input step.
    bool button_was_down = false;
    /// Seconds since the last row click, and that row (click key, index), for double clicks.
    float click_clock = 0.0f;
    std::optional<std::pair<std::string, double>> row_click{};
    /// The reorderable tab head pressed last and the pointer at that press.
    std::optional<PressOrigin> press_origin{};
    /// The node whose tooltip is timing, and how long the pointer has rested on it.
    std::optional<TooltipTarget> tooltip_target{};
    /// The field being edited.
    std::optional<TextEditState> text_edit{};
    /// The open overlay of a select, date or colour field.
    std::optional<OverlayState> overlay{};
    /// The numeric button under the pointer, and the one held down.
    std::optional<NumericButtonHover> numeric_button_hover{};
    std::optional<RepeatState> repeat_state{};
    /// First visible row of each list, by node address.
    std::map<std::string, std::uint64_t, std::less<>> list_scroll{};
    /// Virtual sticks being driven, by node address.
    std::map<std::string, StickState, std::less<>> stick_states{};
    /// max(dt, 0) of the current frame, seconds.
    float frame_dt = 0.0f;
    /// Animations and transitions complete at once.
    bool animations_off = false;

    // ---- painting --------------------------------------------------------------------------

    /// Per node address: how far a fill has moved towards its hover or pressed colour
    /// (0..=1), a switch knob's position (0..=1), and the turns of spinners and
    /// indeterminate progress bars. Entries start at 0 and are never removed by painting.
    std::map<std::string, float, std::less<>> transition_progress{};
    std::map<std::string, float, std::less<>> toggle_progress{};
    std::map<std::string, float, std::less<>> anim_phases{};

    // ---- frame -----------------------------------------------------------------------------

    /// The scrollbar thumb held by the pointer.
    std::optional<ScrollbarDrag> scrollbar_drag{};
    /// The visible nodes and overlay parts of the last frame, by window name.
    std::map<std::string, std::vector<UiElement>, std::less<>> ui_elements{};
    /// The semantic tree of the last frame; none before the first.
    std::optional<SemanticsTree> semantics_tree{};
    /// The last announced step (tenths) of each progress bar, by node address.
    std::map<std::string, ProgressStep, std::less<>> progress_steps{};
    /// Storage the frame reuses (window layouts, node lists, buffers); made by the first frame.
    std::shared_ptr<FrameScratch> frame_scratch{};
};

/// The missing-binding paths in sorted order; the set is left empty.
std::vector<std::string> take_missing_bindings(UiSystem& system);

/// Records `path` in `missing` unless it is there already (no allocation then).
void record_missing_binding(TextSet& missing, std::string_view path);

/// Carries the runtime state of `old` into `fresh`, a system newly loaded from changed
/// definitions, for every window whose definition `fresh` still has. Open windows: those of
/// `old` that still exist, in their order, then the windows `fresh` opened whose definitions
/// `old` did not have. The opening clocks, popup positions, moves and resizes, followed
/// links and node texts of the windows that still exist come along, the drag while its
/// window stays open, the focus request when its window exists (else `fresh`'s own when its
/// window is open), and the toasts whose definition still exists. Scroll offsets and areas,
/// list positions, sort directions, stick states, the focused node, the focus memory and the
/// toast counter are copied whole. The UI scale factors are `old`'s. The theme override is laid
/// over `fresh` again while `fresh` still has that theme. Missing bindings and diagnostics
/// start afresh.
void migrate_ui_state(UiSystem& fresh, const UiSystem& old);

}  // namespace quillon_ui::system
