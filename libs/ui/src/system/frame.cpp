/*
 * Runs one UI frame, from raw pointer and screen values to sprite lists and input results.
 * run_ui_frame converts the input to UI units, advances the clocks, lays out windows and toasts,
 * scrolls, builds the overlay, handles input and then paints, with each step leaving its results
 * in a Frame for the next. FrameScratch lives on in UiSystem between frames, so layouts, strings
 * and painted nodes can be reused. Its per-window lists share one index, which is also the
 * window's draw layer slot.
 */
#include "quillon_ui/system/frame.hpp"

#include "text_fit.hpp"

#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/input/pointer.hpp"
#include "quillon_ui/system/layout/cache.hpp"
#include "quillon_ui/system/paint/node.hpp"
#include "system/input/focus.hpp"
#include "system/kept_localizer.hpp"
#include "system/overlay_build.hpp"
#include "system/paint/boxes.hpp"
#include "system/paint/cache.hpp"
#include "system/paint/overlay.hpp"
#include "system/picker_values.hpp"
#include "system/scroll.hpp"
#include "system/semantics.hpp"
#include "system/tooltip.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillon_ui::system {

using input::OpenWindow;
using layout::LayoutNode;

/// Storage a frame reuses from the last one.
struct FrameScratch {
    layout::WindowLayoutCache layouts{};
    /// The frame's windows; only the first `window_count` are this frame's.
    std::vector<OpenWindow> windows{};
    // Slots past this count keep storage and contents of earlier frames, so the vector's own size
    // must not be taken as the number of windows.
    std::size_t window_count = 0;
    /// Per window of the frame: its definition, opacity and breakpoints in effect.
    std::vector<const def::UiWindowDef*> defs{};
    // These pointers, like those in `defs`, refer into the system's definitions and toasts and are
    // collected anew each frame.
    std::vector<const UiWindowEntry*> entries{};
    std::vector<float> opacity{};
    std::vector<std::vector<std::string_view>> breakpoints{};
    // Indexed like system.open_windows, not like `windows`: an open window without a definition
    // has an entry here but no slot.
    std::vector<float> progress{};
    std::vector<std::pair<float, std::string_view>> sorting{};
    std::optional<OverlayRecord> overlay{};
    /// The gradient textures, and what they were made for.
    paint::GradientTextures gradients{};
    std::uint64_t gradients_revision = ~std::uint64_t{0};
    std::uint64_t gradients_atlas = 0;
    // Null until the first build, so ensure_gradients cannot take its early exit before then.
    const WindowMap* gradients_defs = nullptr;
    /// The screen's size in UI units at the last frame.
    std::array<float, 2> screen_units{};
    /// The texts the frame's localiser gave, and the quads of the nodes painted.
    KeptLocalizer texts{};
    paint::NodePaintCache paint{};
};

namespace {

// UI units between stacked toasts.
constexpr float TOAST_GAP = 8.0f;

bool bottom_row(def::WindowAnchor anchor) {
    return anchor == def::WindowAnchor::BottomLeft || anchor == def::WindowAnchor::Bottom ||
           anchor == def::WindowAnchor::BottomRight;
}

// Nodes and their clips hold absolute positions, so they must move together with the window; a
// clip left behind would cut the nodes in the wrong place.
void move_window(layout::WindowLayout& window, float dx, float dy) {
    if (dx == 0.0f && dy == 0.0f) return;
    window.x += dx;
    window.y += dy;
    for (LayoutNode& node : window.nodes) {
        node.x += dx;
        node.y += dy;
        if (node.clip) {
            node.clip->x += dx;
            node.clip->y += dy;
        }
    }
}

/// Moves `window` to (x, y) clamped into the screen.
void place_at(layout::WindowLayout& window, float x, float y, float screen_width, float screen_height) {
    // The lower limit wins for a window larger than the screen, which then starts at 0. On a
    // screen 800 wide, a window of 300 asked for at 700 lands at 500.
    const float left = std::min(std::max(screen_width - window.width, 0.0f), std::max(x, 0.0f));
    const float top = std::min(std::max(screen_height - window.height, 0.0f), std::max(y, 0.0f));
    move_window(window, left - window.x, top - window.y);
}

/// The next window slot of the frame, reused from the last frame when there is one.
OpenWindow& next_window(FrameScratch& scratch) {
    // Windows and breakpoints grow together, since both are read with the same index. Growth moves
    // the elements, so a returned reference lasts only until the next call.
    if (scratch.window_count == scratch.windows.size()) scratch.windows.emplace_back();
    if (scratch.window_count == scratch.breakpoints.size()) scratch.breakpoints.emplace_back();
    return scratch.windows[scratch.window_count++];
}

// Time stands still for the toast under the pointer. Its rectangle is the one from the last
// layout, because this runs before the current one.
void advance_toasts(UiSystem& system, bool present, float x, float y) {
    std::optional<std::size_t> hovered;
    if (present) {
        // Searched from the back because later toasts are drawn on higher layers; only the topmost
        // one under the pointer is held.
        for (std::size_t i = system.toasts.size(); i-- > 0;) {
            if (system.toasts[i].last_rect && system.toasts[i].last_rect->contains(x, y)) {
                hovered = i;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < system.toasts.size(); ++i) {
        // An empty optional differs from every index, so without a hovered toast they all age.
        if (hovered != i) system.toasts[i].elapsed += system.frame_dt;
    }
    // Written as a negation so that a lifetime that is NaN also removes the toast instead of
    // keeping it forever.
    std::erase_if(system.toasts, [](const Toast& toast) { return !(toast.lifetime > toast.elapsed); });
}

// Progress is taken before the clocks advance, so a frame shows the state reached before its own
// time step. A window without a clock counts as fully open.
void advance_open_clocks(UiSystem& system, std::vector<float>& progress) {
    progress.clear();
    for (const std::string& name : system.open_windows) {
        const auto entry = system.window_defs.find(name);
        const auto clock = system.open_clocks.find(name);
        const float fade = entry == system.window_defs.end() ? 0.0f : entry->second.def.fade_in;
        float p = 1.0f;
        if (fade > 0.0f && !system.animations_off && clock != system.open_clocks.end()) {
            p = std::clamp(clock->second / fade, 0.0f, 1.0f);
        }
        progress.push_back(p);
    }
    for (const std::string& name : system.open_windows) {
        if (auto clock = system.open_clocks.find(name); clock != system.open_clocks.end()) {
            clock->second += system.frame_dt;
        }
    }
    // A finished clock can go because its absence reads as progress 1: with a fade of 0.2, a clock
    // at 0.25 is removed. Clocks without a definition go too, as do all of them when animations
    // are off.
    std::erase_if(system.open_clocks, [&](const auto& clock) {
        if (system.animations_off) return true;
        const auto entry = system.window_defs.find(clock.first);
        return entry == system.window_defs.end() || !(entry->second.def.fade_in > clock.second);
    });
}

/// One frame's inputs in UI units and what its steps hand on to the later ones.
struct Frame {
    // Holds references and views into the caller's arguments and the scratch storage, so it must
    // not outlive the run_ui_frame call that made it.
    UiSystem& system;
    UiFrameArgs& args;
    FrameScratch& scratch;
    /// Pixels per UI unit.
    float ppu = 1.0f;
    /// The screen in UI units.
    float width = 0.0f;
    float height = 0.0f;
    /// The pointer in UI units, and the same for the scroll step.
    input::UiPointer pointer{};
    scroll::ScrollPointer scroll_pointer{};
    quillon_render::atlas::TextureHandle white{};
    /// The windows laid out this frame, bottom to top.
    std::span<OpenWindow> windows{};
    // Points into scratch.overlay; null when no overlay is shown.
    const OverlayRecord* overlay = nullptr;
    /// The pointer as input sees it: without the wheel when a scroll area took it.
    input::UiPointer input_pointer{};
    paint::UiView view{};
};

// Lays out one window or toast into the next slot. Slot, definition and entry are added together
// or not at all, which keeps their indices equal.
quillon::Expected<void, std::string> lay_out(Frame& env, const UiWindowEntry& entry, const def::UiWindowDef& def,
                                             std::string_view name, const WindowGeometry& geometry,
                                             std::array<float, 2> origin, bool toast) {
    FrameScratch& scratch = env.scratch;
    UiSystem& system = env.system;
    // Must be read before next_window raises the count.
    const std::size_t index = scratch.window_count;
    OpenWindow& window = next_window(scratch);
    std::vector<std::string_view>& breakpoints = scratch.breakpoints[index];
    // Chosen by the screen's width, not the window's, and kept in the slot because the backdrop
    // and the overlay use them later in the frame.
    active_breakpoints(entry.breakpoints, env.width, breakpoints);
    const layout::LayoutContext context{
        .active_breakpoints = breakpoints,
        .window_name = name,
        .model = env.args.model,
        .localizer = scratch.texts,
        .text = env.args.text,
        .textures = env.args.textures,
        .text_cache = system.text_cache,
        .default_font_family = system.default_font_family,
        .styles = entry.styles,
        .missing_bindings = system.missing_bindings,
        .diagnostics = system.ui_diagnostics,
        .window_names = system.window_names,
        .viewport_width = env.width,
        .viewport_height = env.height,
        .scale = system.pixels_per_unit,
        .scroll_offsets = system.scroll_offsets,
        .scroll_areas = system.scroll_areas,
    };
    auto laid = scratch.layouts.layout(def, geometry, context, origin, system.definitions_revision);
    if (!laid) {
        // Gives the slot back, so the count again matches the lists that were not extended.
        --scratch.window_count;
        return quillon::unexpected(std::move(laid.error()));
    }
    window.name.assign(name);
    // A copy, so that place_at can move the window without moving the layout the cache holds.
    window.layout = **laid;
    window.toast = toast;
    scratch.defs.push_back(&def);
    scratch.entries.push_back(&entry);
    return {};
}

quillon::Expected<void, std::string> lay_out_windows(Frame& env) {
    UiSystem& system = env.system;
    FrameScratch& scratch = env.scratch;
    static const WindowGeometry NO_GEOMETRY{};
    for (std::size_t i = 0; i < system.open_windows.size(); ++i) {
        const std::string& name = system.open_windows[i];
        const auto entry = system.window_defs.find(name);
        if (entry == system.window_defs.end()) continue;
        const def::UiWindowDef& def = entry->second.def;
        // `i` runs over the open windows as `progress` does; the slot index falls behind it once a
        // window is skipped.
        const float p = scratch.progress[i];
        // The remaining part of the slide shrinks with the cube: halfway through, 0.125 is left,
        // so a slide from 40 stands at 5.
        const float ease = (1.0f - p) * (1.0f - p) * (1.0f - p);
        const std::array<float, 2> slide{def.slide_from[0] * ease, def.slide_from[1] * ease};
        const auto geometry = system.window_geometry.find(name);
        auto laid = lay_out(env, entry->second, def, name,
                            geometry == system.window_geometry.end() ? NO_GEOMETRY : geometry->second, slide, false);
        if (!laid) return laid;
        // Done after the layout because clamping into the screen needs the window's size.
        if (auto popup = system.popup_positions.find(name); popup != system.popup_positions.end()) {
            place_at(scratch.windows[scratch.window_count - 1].layout, popup->second[0], popup->second[1], env.width,
                     env.height);
        }
        scratch.opacity.push_back(p);
    }
    // The height taken up by the toasts so far: after two of 40 and 30 the third is shifted by 86,
    // both gaps included.
    float stack = 0.0f;
    for (Toast& toast : system.toasts) {
        const auto entry = system.window_defs.find(toast.definition);
        if (entry == system.window_defs.end()) continue;
        // The toast brings its own window definition, while styles and breakpoints come from the
        // entry it was made from.
        auto laid = lay_out(env, entry->second, toast.def, toast.instance, NO_GEOMETRY, {0.0f, 0.0f}, true);
        if (!laid) return laid;
        layout::WindowLayout& window = scratch.windows[scratch.window_count - 1].layout;
        // Toasts anchored at the bottom stack upwards, the others downwards.
        place_at(window, window.x, bottom_row(toast.def.anchor) ? window.y - stack : window.y + stack, env.width,
                 env.height);
        // Kept for the hover test of advance_toasts in the next frame.
        toast.last_rect = window.rect();
        stack += window.height + TOAST_GAP;
        const float fade = toast.def.fade_in;
        scratch.opacity.push_back(fade > 0.0f && !system.animations_off ? std::clamp(toast.elapsed / fade, 0.0f, 1.0f)
                                                                        : 1.0f);
    }
    return {};
}

/// Assigns `text` into an optional text in place.
void assign(std::optional<std::string>& field, const std::optional<std::string>& text) {
    if (!text) {
        field.reset();
    } else if (field) {
        field->assign(*text);
    } else {
        field.emplace(*text);
    }
}

// Hands out elements of the last frame's list again so that their strings keep their storage. The
// caller must overwrite the old contents and cut the list to `count` at the end.
UiElement& next_element(std::vector<UiElement>& list, std::size_t& count) {
    if (count == list.size()) list.emplace_back();
    return list[count++];
}

void overlay_element(std::vector<UiElement>& list, std::size_t& count, std::string_view kind, std::string_view key,
                     const Rect& rect) {
    UiElement& element = next_element(list, count);
    element.key.assign(key);
    // The slot may still hold a window node's label and action, which an overlay part does not
    // have.
    element.label.reset();
    element.action.reset();
    element.kind = kind;
    element.rect = rect;
}

void overlay_elements(std::vector<UiElement>& list, std::size_t& count, const OverlayRecord& overlay) {
    std::string key;
    // Each part's key is the overlay's key with a suffix: "main.color" and ".swatch.2" give
    // "main.color.swatch.2".
    const auto part = [&]<typename... A>(std::string_view kind, const Rect& rect, fmt::format_string<A...> suffix,
                                         A&&... values) {
        key.assign(overlay.key);
        fmt::format_to(std::back_inserter(key), suffix, std::forward<A>(values)...);
        overlay_element(list, count, kind, key, rect);
    };
    if (const auto* select = std::get_if<SelectOverlay>(&overlay.content)) {
        for (std::size_t i = 0; i < select->rows.size(); ++i) {
            // Rows without a rectangle yield no element but still count, so an option's key
            // follows its place in the list and not its place on screen.
            if (select->rows[i].rect) part("option", *select->rows[i].rect, ".{}", i);
        }
    } else if (const auto* date = std::get_if<DateOverlay>(&overlay.content)) {
        part("date-title", Rect{overlay.panel.x, overlay.panel.y + 8.0f, overlay.panel.width, 24.0f}, ".title");
        for (const DateOverlayPart& button : date->buttons)
            part("date-button", button.rect, ".button.{}", button.text.text);
        for (std::size_t i = 0; i < date->weekdays.size(); ++i)
            part("date-weekday", date->weekdays[i].rect, ".weekday.{}", i);
        for (const DateOverlayDay& day : date->days) {
            // Days of the neighbouring months are left out, so only days of the month shown can be
            // addressed.
            if (day.other_month) continue;
            // The key uses the date's day number instead of its cell in the grid.
            part("date-day", day.rect, ".day.{}", days_from_civil(day.date));
        }
        if (date->hour) part("date-time", date->hour->rect, ".time.hour");
        if (date->minute) part("date-time", date->minute->rect, ".time.minute");
    } else if (const auto* color = std::get_if<ColorOverlay>(&overlay.content)) {
        part("color-pad", color->pad, ".pad");
        part("color-hue", color->hue, ".hue");
        if (color->alpha) part("color-alpha", *color->alpha, ".alpha");
        part("color-hex", color->hex_field, ".hex");
        part("color-preview", color->preview, ".preview");
        for (std::size_t i = 0; i < color->swatches.size(); ++i)
            part("color-swatch", color->swatches[i].rect, ".swatch.{}", i);
    }
}

// Keeps one element list per window, in node order, with the parts of an open overlay after the
// nodes of the window it belongs to.
void collect_elements(UiSystem& system, std::span<const OpenWindow> windows, const OverlayRecord* overlay) {
    for (const OpenWindow& window : windows) {
        auto found = system.ui_elements.find(window.name);
        if (found == system.ui_elements.end())
            found = system.ui_elements.emplace(window.name, std::vector<UiElement>{}).first;
        std::vector<UiElement>& list = found->second;
        std::size_t count = 0;
        for (const LayoutNode& node : window.layout.nodes) {
            Rect visible = node.rect();
            if (node.clip) {
                // Nodes wholly outside their clip get no element; the others report only the part
                // inside it.
                if (!overlaps(visible, *node.clip)) continue;
                visible = clip_rect(visible, *node.clip);
            }
            UiElement& element = next_element(list, count);
            element.key.assign(node.key);
            assign(element.label, node.label);
            if (const auto* button = node.widget.as<layout::LayoutWidget::Button>()) {
                if (element.action) {
                    element.action->assign(button->action);
                } else {
                    element.action.emplace(button->action);
                }
            } else {
                element.action.reset();
            }
            // The table is indexed by the widget kind's numeric value, so its order must follow
            // that enumeration.
            element.kind = ROLE_NAMES[static_cast<std::size_t>(node.widget.kind())];
            element.rect = visible;
        }
        if (overlay != nullptr && overlay->window == window.name) overlay_elements(list, count, *overlay);
        // Drops what is left of a longer list from an earlier frame.
        list.resize(count);
    }
    // Windows that were not laid out this frame lose their list.
    std::erase_if(system.ui_elements, [&](const auto& entry) {
        return std::none_of(windows.begin(), windows.end(), [&](const OpenWindow& w) { return w.name == entry.first; });
    });
}

/// The gradient textures of every style in effect, made once per distinct layer.
quillon::Expected<void, std::string> ensure_gradients(UiSystem& system, FrameScratch& scratch,
                                                      quillon_render::atlas::TextureAtlas& textures) {
    // The handles hold only for this set of definitions in this atlas, so a change of either, or
    // another definition map, builds the table anew.
    if (scratch.gradients_revision == system.definitions_revision && scratch.gradients_atlas == textures.identity() &&
        scratch.gradients_defs == &system.window_defs) {
        return {};
    }
    scratch.gradients.clear();
    for (const auto& [name, entry] : system.window_defs) {
        for (const auto& [style_name, style] : entry.styles) {
            if (!style.gradient) continue;
            const auto* layers = std::get_if<def::GradientDefRepr::Layers>(&style.gradient->value);
            if (layers == nullptr) continue;
            for (const def::GradientLayerDef& layer : *layers) {
                // The hash stands for the layer's identity: equal layers in different styles or
                // windows share one texture.
                const std::uint64_t hash = paint::gradient_layer_hash(layer);
                if (scratch.gradients.contains(hash)) continue;
                const std::string texture = fmt::format("ui:gradient:{:016x}", hash);
                // The atlas may still hold the strip from an earlier build, since only the handle
                // table was cleared; it is registered only when the name is unknown.
                std::optional<quillon_render::atlas::TextureHandle> handle = textures.texture_handle(texture);
                if (!handle) {
                    const bool vertical = layer.direction == def::GradientDirection::TopToBottom ||
                                          layer.direction == def::GradientDirection::BottomToTop;
                    // The strip is 256 texels long and one wide, so the same bytes serve as a
                    // column or as a row, depending on the direction.
                    auto made = textures.register_texture(texture, vertical ? 1 : 256, vertical ? 256 : 1,
                                                          gradient_strip(layer));
                    if (!made) return quillon::unexpected(made.error().to_string());
                    handle = *made;
                }
                scratch.gradients.emplace(hash, *handle);
            }
        }
    }
    // Recorded only after every layer succeeded, so a failed build is tried again in the next
    // frame.
    scratch.gradients_revision = system.definitions_revision;
    scratch.gradients_atlas = textures.identity();
    scratch.gradients_defs = &system.window_defs;
    return {};
}

}  // namespace

// Before the first frame there is no scratch storage, and the counts have their default values.
FrameCounts last_frame_counts(const UiSystem& system) {
    if (!system.frame_scratch) return {};
    const FrameScratch& scratch = *system.frame_scratch;
    return {.nodes_painted = scratch.paint.counts().painted,
            .nodes_reused = scratch.paint.counts().reused,
            .texts_translated = scratch.texts.lookups()};
}

std::vector<TextOverflow> text_overflows(const UiSystem& system) {
    if (!system.frame_scratch) return {};
    const FrameScratch& scratch = *system.frame_scratch;
    // The span stops at the last frame's window count, so spare slots with old layouts are not
    // examined.
    return find_text_overflows(std::span<const OpenWindow>(scratch.windows.data(), scratch.window_count));
}

// Samples the layer at 256 evenly spaced points as four bytes each. The first texel is t = 0, or t
// = 1 for the two reversed directions.
std::vector<std::uint8_t> gradient_strip(const def::GradientLayerDef& layer) {
    std::vector<std::uint8_t> texels(256 * 4);
    const bool reversed = layer.direction == def::GradientDirection::BottomToTop ||
                          layer.direction == def::GradientDirection::RightToLeft;
    for (std::size_t i = 0; i < 256; ++i) {
        const float t = static_cast<float>(reversed ? 255 - i : i) / 255.0f;
        const Rgba color = paint::stops_at(layer, t);
        const Rgba& channels = color;
        for (std::size_t c = 0; c < 4; ++c) {
            // Clamped before the conversion, because a colour channel outside 0..1 would not fit a
            // byte; 0.5 becomes 128.
            texels[i * 4 + c] = static_cast<std::uint8_t>(std::lround(std::clamp(channels[c], 0.0f, 1.0f) * 255.0f));
        }
    }
    return texels;
}

namespace {

/// Sets the scale from pixels to UI units and converts the pointer and the touches.
Frame begin_frame(UiSystem& system, UiFrameArgs& args, FrameScratch& scratch) {
    // A scale that is zero, negative or not finite counts as 1; every conversion below divides by
    // the result.
    const float ui_scale = std::isfinite(args.ui_scale) && args.ui_scale > 0.0f ? args.ui_scale : 1.0f;
    system.pixels_per_unit = system.base_scale * ui_scale;
    Frame frame{.system = system, .args = args, .scratch = scratch, .ppu = system.pixels_per_unit};
    const float ppu = frame.ppu;
    // Converted in place, so the caller's touch points are in UI units afterwards, and passing the
    // same ones again would scale them twice.
    for (input::UiTouchPoint& touch : args.touches) {
        touch.x /= ppu;
        touch.y /= ppu;
    }
    // Only the lowest bit of these two fields counts.
    const bool present = (args.pointer.present & 1u) != 0;
    const bool button = (args.pointer.button & 1u) != 0;
    frame.width = args.screen[0] / ppu;
    frame.height = args.screen[1] / ppu;
    // Positions are divided by the scale, the wheel is passed on as it came.
    frame.pointer = {.present = present,
                     .x = args.pointer.x / ppu,
                     .y = args.pointer.y / ppu,
                     .wheel = args.pointer.wheel,
                     .button = button,
                     .went_down = args.pointer.went_down,
                     .went_up = args.pointer.went_up};
    // The press is found by comparing the pointer with the button state the system kept from
    // before.
    frame.scroll_pointer = {.present = present,
                            .x = frame.pointer.x,
                            .y = frame.pointer.y,
                            .wheel = args.pointer.wheel,
                            .button_down = button,
                            .pressed_now = input::pointer_edges(frame.pointer, system.button_was_down).pressed};
    return frame;
}

/// The white texture every solid quad samples, registered on first use.
quillon::Expected<void, std::string> ensure_white_texture(Frame& frame) {
    std::optional<quillon_render::atlas::TextureHandle> white = frame.args.textures.texture_handle(WHITE_TEXTURE);
    if (!white) {
        // Two by two texels of four bytes each, hence 16 bytes.
        auto made = frame.args.textures.register_texture(WHITE_TEXTURE, 2, 2, std::vector<std::uint8_t>(16, 0xFF));
        if (!made) return quillon::unexpected(made.error().to_string());
        white = *made;
    }
    frame.white = *white;
    return {};
}

/// The text cache, the frame time, the toasts' lives and the windows' opening animations.
void advance_time(Frame& frame) {
    UiSystem& system = frame.system;
    refresh_text_cache(system.text_cache, frame.args.text.generation());
    // A negative frame time counts as zero, so toast and window clocks never run backwards because
    // of it.
    system.frame_dt = std::max(frame.args.dt, 0.0f);
    advance_toasts(system, frame.pointer.present, frame.pointer.x, frame.pointer.y);
    // Fills the progress list that lay_out_windows reads by index, so the set of open windows must
    // not change between the two.
    advance_open_clocks(system, frame.scratch.progress);
}

/// Lays out the windows and the toasts with the texts kept from earlier frames, and forgets
/// the layouts of windows no longer open.
quillon::Expected<void, std::string> lay_out_frame(Frame& frame) {
    FrameScratch& scratch = frame.scratch;
    scratch.texts.bind(frame.args.localizer);
    // The count and the three lists start over together because they share an index; the window
    // slots themselves stay for reuse.
    scratch.window_count = 0;
    scratch.defs.clear();
    scratch.entries.clear();
    scratch.opacity.clear();
    if (auto laid = lay_out_windows(frame); !laid) return laid;
    // Taken only after the last window was added, since growing the vector would leave the span
    // pointing at freed storage.
    frame.windows = std::span<OpenWindow>(scratch.windows.data(), scratch.window_count);
    // The search goes through all windows for each kept layout, so it runs only when more layouts
    // are held than windows shown.
    if (scratch.layouts.size() > scratch.window_count) {
        const std::span<const OpenWindow> current = frame.windows;
        scratch.layouts.retain([&](std::string_view name) {
            return std::any_of(current.begin(), current.end(), [&](const OpenWindow& w) { return w.name == name; });
        });
    }
    return {};
}

/// A new size in units (the UI scale or the window changed) moves what scrolls: the focused
/// node is kept in sight.
void keep_focus_in_view_on_resize(Frame& frame) {
    FrameScratch& scratch = frame.scratch;
    // The stored size starts at zero, so the first frame with a real screen size also counts as a
    // change.
    if (scratch.screen_units == std::array{frame.width, frame.height}) return;
    scratch.screen_units = {frame.width, frame.height};
    UiSystem& system = frame.system;
    const auto parts = system.focused_node ? input::split_address(*system.focused_node) : std::nullopt;
    for (const OpenWindow& window : frame.windows) {
        if (parts && window.name == parts->window) input::keep_in_view(system, window, parts->key);
    }
}

/// The modal range, the window under the pointer and the scroll areas the wheel or a held
/// thumb moves; input then sees the pointer without a wheel a scroll area took.
void scroll_under_pointer(Frame& frame) {
    UiSystem& system = frame.system;
    const input::UiPointer& pointer = frame.pointer;
    // Windows below this index take no part in input, for example while a modal window is open
    // above them.
    const std::size_t first = input::input_range_start(frame.windows, system.window_defs, frame.args.model);
    const std::optional<std::size_t> target =
        pointer.present ? input::hit_test(frame.windows, first, system.window_defs, pointer.x, pointer.y).window
                        : std::nullopt;
    // A thumb stays held only if the button is down now and was down before; a release or a fresh
    // press lets it go.
    if (!(pointer.button && system.button_was_down)) system.scrollbar_drag.reset();
    const bool wheel_taken = scroll::scroll_windows(system, frame.windows, first, target, frame.scroll_pointer);
    // The wheel is removed from a copy, so that one turn does not both scroll an area and act on a
    // widget; frame.pointer keeps its value.
    frame.input_pointer = pointer;
    if (wheel_taken) frame.input_pointer.wheel = 0.0f;
}

/// Builds the open overlay (a select's list, a date or colour picker) with the breakpoints
/// of its window, then the UI elements of the frame.
quillon::Expected<void, std::string> build_overlay_and_elements(Frame& frame) {
    UiSystem& system = frame.system;
    FrameScratch& scratch = frame.scratch;
    // Cleared in every frame, or an overlay closed since the last one would still be painted.
    scratch.overlay.reset();
    if (system.overlay) {
        OverlayContext context{.model = frame.args.model,
                               .localizer = scratch.texts,
                               .text = frame.args.text,
                               .screen_width = frame.width,
                               .screen_height = frame.height,
                               .scale = frame.ppu};
        if (auto parts = input::split_address(system.overlay->key)) {
            // The slot index leads to the breakpoints stored by lay_out. If the window was not
            // laid out, the context keeps its default.
            for (std::size_t i = 0; i < frame.windows.size(); ++i) {
                if (frame.windows[i].name == parts->window) context.breakpoints = scratch.breakpoints[i];
            }
        }
        auto built = build_overlay(system, frame.windows, context);
        if (!built) return quillon::unexpected(std::move(built.error()));
        scratch.overlay = std::move(*built);
    }
    frame.overlay = scratch.overlay ? &*scratch.overlay : nullptr;
    // Comes after the overlay is built, because the overlay's parts are listed among its window's
    // elements.
    collect_elements(system, frame.windows, frame.overlay);
    return {};
}

// Input works on the layouts of this very frame, which are also the ones painted. It receives the
// frame time as given, not the value limited in advance_time.
UiFrameOutput handle_input(Frame& frame) {
    return input::handle_ui_input({.system = frame.system,
                                   .windows = frame.windows,
                                   .overlay = frame.overlay,
                                   .pointer = frame.input_pointer,
                                   .dt = frame.args.dt,
                                   .keyboard = frame.args.input,
                                   .touches = frame.args.touches,
                                   .model = frame.args.model});
}

/// The paint context of draw layer `slot`: a window's index, or the slots past the last
/// window for the overlay and the tooltip.
paint::PaintContext paint_context(const Frame& frame, std::vector<quillon_render::batch::SpriteDraw>& sprites,
                                  std::size_t slot, float opacity) {
    // A slot's layers begin one stride above those of the slot before, so a later window covers an
    // earlier one completely. With three windows the overlay has slot 3 and the tooltip slot 4.
    return paint::PaintContext{.white = frame.white,
                               .sprites = sprites,
                               .view = frame.view,
                               .gradients = frame.scratch.gradients,
                               .layer = WINDOW_LAYER + WINDOW_LAYER_STRIDE * static_cast<std::int32_t>(slot),
                               .opacity = opacity};
}

/// A modal window's backdrop over the whole screen and a resizable window's grip.
void paint_window_frame(const Frame& frame, paint::PaintContext& ctx, std::size_t i) {
    const OpenWindow& window = frame.windows[i];
    const def::UiWindowDef& def = *frame.scratch.defs[i];
    // A modal window whose root is hidden draws no backdrop, which would otherwise darken the
    // screen with nothing in front of it.
    if (!window.toast && def.modal && input::window_root_shown(frame.args.model, def)) {
        const ComputedStyle backdrop = resolve_node_style(frame.scratch.entries[i]->styles, "modal_backdrop",
                                                          std::nullopt, {}, frame.scratch.breakpoints[i]);
        // The style's background comes first. The half-transparent black stands in only when there
        // is no gradient either; with a gradient alone no fill is passed.
        const std::optional<Rgba> fill = backdrop.background ? backdrop.background
                                         : backdrop.gradient.is_none()
                                             ? std::optional<Rgba>(Rgba{0.0f, 0.0f, 0.0f, 0.5f})
                                             : std::nullopt;
        paint::paint_box(ctx, Rect{0.0f, 0.0f, frame.width, frame.height}, backdrop, fill, -1);
    }
    if (def.resizable) {
        const Rect r = window.layout.rect();
        const Rgba grip{1.0f, 1.0f, 1.0f, 0.35f};
        // Two bars form a corner: for a window of 200 by 100 at the origin they start at (190, 97)
        // and (197, 90). The area that reacts to a press is larger, see RESIZE_GRIP.
        paint::paint_clipped_rect(ctx, Rect{r.x + r.width - 10.0f, r.y + r.height - 3.0f, 8.0f, 2.0f}, grip, 3);
        paint::paint_clipped_rect(ctx, Rect{r.x + r.width - 3.0f, r.y + r.height - 10.0f, 2.0f, 8.0f}, grip, 3);
    }
}

/// Paints the windows bottom to top, each node through the paint cache.
quillon::Expected<void, std::string> paint_windows(Frame& frame) {
    UiSystem& system = frame.system;
    UiFrameArgs& args = frame.args;
    FrameScratch& scratch = frame.scratch;
    frame.view = paint::UiView{.centre_x = args.view[0],
                               .centre_y = args.view[1],
                               .world_scale = args.view[2],
                               .fourth = args.view[3],
                               .viewport_width = frame.width,
                               .viewport_height = frame.height,
                               .ui_scale = frame.ppu};
    // Runs after the white texture and the gradients are registered, so the atlas revision read
    // here already includes them.
    scratch.paint.begin_frame({.view = frame.view,
                               .white = frame.white,
                               .gradients = &scratch.gradients,
                               .text_generation = args.text.generation(),
                               .atlas_identity = args.textures.identity(),
                               .atlas_revision = args.textures.revision(),
                               .default_font_family = system.default_font_family,
                               .animations_off = system.animations_off});
    for (std::size_t i = 0; i < frame.windows.size(); ++i) {
        const OpenWindow& window = frame.windows[i];
        // Windows marked as below the scene go to a separate sprite list but keep the layer of
        // their index.
        paint::PaintContext ctx = paint_context(frame, scratch.defs[i]->below_scene ? args.ui_below_list : args.ui_list,
                                                i, scratch.opacity[i]);
        paint_window_frame(frame, ctx, i);
        for (const LayoutNode& node : window.layout.nodes) {
            // A node wholly outside its clip would show nothing and is not handed to the cache.
            if (node.clip && !overlaps(node.rect(), *node.clip)) continue;
            ctx.clip = node.clip;
            // Computed from the window's opacity for each node, since multiplying the context's
            // own value would carry one node's opacity to the next: 0.5 and 0.8 give 0.4.
            ctx.opacity = scratch.opacity[i] * node.opacity;
            auto painted = scratch.paint.paint(system, window.name, node, ctx, args.model, args.textures, args.text);
            if (!painted) return quillon::unexpected(std::move(painted.error()));
        }
    }
    scratch.paint.end_frame();
    return {};
}

/// The overlay above the windows, then the tooltip above everything.
quillon::Expected<void, std::string> paint_overlay_and_tooltip(Frame& frame) {
    // The windows use slots 0 to n - 1, so n and n + 1 lie above them all, whether an overlay is
    // open or not.
    const std::size_t n = frame.windows.size();
    if (frame.overlay != nullptr) {
        paint::PaintContext ctx = paint_context(frame, frame.args.ui_list, n, 1.0f);
        paint::paint_overlay(frame.system, *frame.overlay, ctx);
    }
    paint::PaintContext tooltip = paint_context(frame, frame.args.ui_list, n + 1, 1.0f);
    return update_tooltip(frame.system, frame.windows, tooltip, frame.input_pointer, frame.args.text);
}

}  // namespace

// The order matters: the clocks supply the progress the layout needs, scrolling and input need the
// finished layout, and painting shows what input has left behind. A failing step returns its error
// at once, and state that earlier steps changed in `system` stays changed.
quillon::Expected<UiFrameOutput, std::string> run_ui_frame(UiSystem& system, UiFrameArgs& args) {
    // Made at the first frame and kept in the system. FrameScratch is complete only in this
    // source, and the shared pointer remembers how to destroy it.
    if (!system.frame_scratch) system.frame_scratch = std::make_shared<FrameScratch>();
    Frame frame = begin_frame(system, args, *system.frame_scratch);
    if (auto made = ensure_white_texture(frame); !made) return quillon::unexpected(std::move(made.error()));
    advance_time(frame);
    // Before the layout, because the scroll offsets are among the layout's inputs and would
    // otherwise take effect a frame late.
    scroll::follow_thumb_and_requests(system, frame.scroll_pointer);
    if (auto laid = lay_out_frame(frame); !laid) return quillon::unexpected(std::move(laid.error()));
    keep_focus_in_view_on_resize(frame);
    scroll_under_pointer(frame);
    if (auto built = build_overlay_and_elements(frame); !built) return quillon::unexpected(std::move(built.error()));
    UiFrameOutput output = handle_input(frame);
    // After input, from the same layouts and overlay that input worked on.
    build_semantics(system, frame.windows, frame.overlay, args.model);
    // Needed only by painting. From here on an error is returned in place of the output that input
    // has already produced.
    if (auto made = ensure_gradients(system, frame.scratch, args.textures); !made) {
        return quillon::unexpected(std::move(made.error()));
    }
    if (auto painted = paint_windows(frame); !painted) return quillon::unexpected(std::move(painted.error()));
    if (auto shown = paint_overlay_and_tooltip(frame); !shown) return quillon::unexpected(std::move(shown.error()));
    return output;
}

}  // namespace quillon_ui::system
