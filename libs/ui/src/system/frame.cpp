#include "quillon_ui/system/frame.hpp"

#include "text_fit.hpp"

#include "quillon_ui/system/input/focus.hpp"
#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/input/pointer.hpp"
#include "quillon_ui/system/kept_localizer.hpp"
#include "quillon_ui/system/layout/cache.hpp"
#include "quillon_ui/system/overlay_build.hpp"
#include "quillon_ui/system/paint/boxes.hpp"
#include "quillon_ui/system/paint/cache.hpp"
#include "quillon_ui/system/paint/node.hpp"
#include "quillon_ui/system/paint/overlay.hpp"
#include "quillon_ui/system/picker_values.hpp"
#include "quillon_ui/system/scroll.hpp"
#include "quillon_ui/system/semantics.hpp"
#include "quillon_ui/system/tooltip.hpp"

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
    std::size_t window_count = 0;
    /// Per window of the frame: its definition, opacity and breakpoints in effect.
    std::vector<const def::UiWindowDef*> defs{};
    std::vector<const UiWindowEntry*> entries{};
    std::vector<float> opacity{};
    std::vector<std::vector<std::string_view>> breakpoints{};
    std::vector<float> progress{};
    std::vector<std::pair<float, std::string_view>> sorting{};
    std::optional<OverlayRecord> overlay{};
    /// The gradient textures, and what they were made for.
    paint::GradientTextures gradients{};
    std::uint64_t gradients_revision = ~std::uint64_t{0};
    std::uint64_t gradients_atlas = 0;
    const WindowMap* gradients_defs = nullptr;
    /// The screen's size in UI units at the last frame.
    std::array<float, 2> screen_units{};
    /// The texts the frame's localiser gave, and the quads of the nodes painted.
    KeptLocalizer texts{};
    paint::NodePaintCache paint{};
};

namespace {

constexpr float TOAST_GAP = 8.0f;

bool bottom_row(def::WindowAnchor anchor) {
    return anchor == def::WindowAnchor::BottomLeft || anchor == def::WindowAnchor::Bottom ||
           anchor == def::WindowAnchor::BottomRight;
}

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
    const float left = std::min(std::max(screen_width - window.width, 0.0f), std::max(x, 0.0f));
    const float top = std::min(std::max(screen_height - window.height, 0.0f), std::max(y, 0.0f));
    move_window(window, left - window.x, top - window.y);
}

/// The next window slot of the frame, reused from the last frame when there is one.
OpenWindow& next_window(FrameScratch& scratch) {
    if (scratch.window_count == scratch.windows.size()) scratch.windows.emplace_back();
    if (scratch.window_count == scratch.breakpoints.size()) scratch.breakpoints.emplace_back();
    return scratch.windows[scratch.window_count++];
}

void advance_toasts(UiSystem& system, bool present, float x, float y) {
    std::optional<std::size_t> hovered;
    if (present) {
        for (std::size_t i = system.toasts.size(); i-- > 0;) {
            if (system.toasts[i].last_rect && system.toasts[i].last_rect->contains(x, y)) {
                hovered = i;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < system.toasts.size(); ++i) {
        if (hovered != i) system.toasts[i].elapsed += system.frame_dt;
    }
    std::erase_if(system.toasts, [](const Toast& toast) { return !(toast.lifetime > toast.elapsed); });
}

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
    std::erase_if(system.open_clocks, [&](const auto& clock) {
        if (system.animations_off) return true;
        const auto entry = system.window_defs.find(clock.first);
        return entry == system.window_defs.end() || !(entry->second.def.fade_in > clock.second);
    });
}

/// Everything laying out a window reads besides its definition.
struct LayoutEnv {
    UiSystem& system;
    UiFrameArgs& args;
    FrameScratch& scratch;
    float width = 0.0f;
    float height = 0.0f;
};

quillon::Expected<void, std::string> lay_out(LayoutEnv& env, const UiWindowEntry& entry, const def::UiWindowDef& def,
                                             std::string_view name, const WindowGeometry& geometry,
                                             std::array<float, 2> origin, bool toast) {
    FrameScratch& scratch = env.scratch;
    UiSystem& system = env.system;
    const std::size_t index = scratch.window_count;
    OpenWindow& window = next_window(scratch);
    std::vector<std::string_view>& breakpoints = scratch.breakpoints[index];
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
        --scratch.window_count;
        return quillon::unexpected(std::move(laid.error()));
    }
    window.name.assign(name);
    window.layout = **laid;
    window.toast = toast;
    scratch.defs.push_back(&def);
    scratch.entries.push_back(&entry);
    return {};
}

quillon::Expected<void, std::string> lay_out_windows(LayoutEnv& env) {
    UiSystem& system = env.system;
    FrameScratch& scratch = env.scratch;
    static const WindowGeometry NO_GEOMETRY{};
    for (std::size_t i = 0; i < system.open_windows.size(); ++i) {
        const std::string& name = system.open_windows[i];
        const auto entry = system.window_defs.find(name);
        if (entry == system.window_defs.end()) continue;
        const def::UiWindowDef& def = entry->second.def;
        const float p = scratch.progress[i];
        const float ease = (1.0f - p) * (1.0f - p) * (1.0f - p);
        const std::array<float, 2> slide{def.slide_from[0] * ease, def.slide_from[1] * ease};
        const auto geometry = system.window_geometry.find(name);
        auto laid = lay_out(env, entry->second, def, name,
                            geometry == system.window_geometry.end() ? NO_GEOMETRY : geometry->second, slide, false);
        if (!laid) return laid;
        if (auto popup = system.popup_positions.find(name); popup != system.popup_positions.end()) {
            place_at(scratch.windows[scratch.window_count - 1].layout, popup->second[0], popup->second[1], env.width,
                     env.height);
        }
        scratch.opacity.push_back(p);
    }
    float stack = 0.0f;
    for (Toast& toast : system.toasts) {
        const auto entry = system.window_defs.find(toast.definition);
        if (entry == system.window_defs.end()) continue;
        auto laid = lay_out(env, entry->second, toast.def, toast.instance, NO_GEOMETRY, {0.0f, 0.0f}, true);
        if (!laid) return laid;
        layout::WindowLayout& window = scratch.windows[scratch.window_count - 1].layout;
        place_at(window, window.x, bottom_row(toast.def.anchor) ? window.y - stack : window.y + stack, env.width,
                 env.height);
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

UiElement& next_element(std::vector<UiElement>& list, std::size_t& count) {
    if (count == list.size()) list.emplace_back();
    return list[count++];
}

void overlay_element(std::vector<UiElement>& list, std::size_t& count, std::string_view kind, std::string_view key,
                     const Rect& rect) {
    UiElement& element = next_element(list, count);
    element.key.assign(key);
    element.label.reset();
    element.action.reset();
    element.kind = kind;
    element.rect = rect;
}

void overlay_elements(std::vector<UiElement>& list, std::size_t& count, const OverlayRecord& overlay) {
    std::string key;
    const auto part = [&]<typename... A>(std::string_view kind, const Rect& rect, fmt::format_string<A...> suffix,
                                         A&&... values) {
        key.assign(overlay.key);
        fmt::format_to(std::back_inserter(key), suffix, std::forward<A>(values)...);
        overlay_element(list, count, kind, key, rect);
    };
    if (const auto* select = std::get_if<SelectOverlay>(&overlay.content)) {
        for (std::size_t i = 0; i < select->rows.size(); ++i) {
            if (select->rows[i].rect) part("option", *select->rows[i].rect, ".{}", i);
        }
    } else if (const auto* date = std::get_if<DateOverlay>(&overlay.content)) {
        part("date-title", Rect{overlay.panel.x, overlay.panel.y + 8.0f, overlay.panel.width, 24.0f}, ".title");
        for (const DateOverlayPart& button : date->buttons)
            part("date-button", button.rect, ".button.{}", button.text.text);
        for (std::size_t i = 0; i < date->weekdays.size(); ++i)
            part("date-weekday", date->weekdays[i].rect, ".weekday.{}", i);
        for (const DateOverlayDay& day : date->days) {
            if (day.other_month) continue;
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
            element.kind = ROLE_NAMES[static_cast<std::size_t>(node.widget.kind())];
            element.rect = visible;
        }
        if (overlay != nullptr && overlay->window == window.name) overlay_elements(list, count, *overlay);
        list.resize(count);
    }
    std::erase_if(system.ui_elements, [&](const auto& entry) {
        return std::none_of(windows.begin(), windows.end(), [&](const OpenWindow& w) { return w.name == entry.first; });
    });
}

/// The gradient textures of every style in effect, made once per distinct layer.
quillon::Expected<void, std::string> ensure_gradients(UiSystem& system, FrameScratch& scratch,
                                                      quillon_render::atlas::TextureAtlas& textures) {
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
                const std::uint64_t hash = paint::gradient_layer_hash(layer);
                if (scratch.gradients.contains(hash)) continue;
                const std::string texture = fmt::format("ui:gradient:{:016x}", hash);
                std::optional<quillon_render::atlas::TextureHandle> handle = textures.texture_handle(texture);
                if (!handle) {
                    const bool vertical = layer.direction == def::GradientDirection::TopToBottom ||
                                          layer.direction == def::GradientDirection::BottomToTop;
                    auto made = textures.register_texture(texture, vertical ? 1 : 256, vertical ? 256 : 1,
                                                          gradient_strip(layer));
                    if (!made) return quillon::unexpected(made.error().to_string());
                    handle = *made;
                }
                scratch.gradients.emplace(hash, *handle);
            }
        }
    }
    scratch.gradients_revision = system.definitions_revision;
    scratch.gradients_atlas = textures.identity();
    scratch.gradients_defs = &system.window_defs;
    return {};
}

}  // namespace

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
    return find_text_overflows(std::span<const OpenWindow>(scratch.windows.data(), scratch.window_count));
}

std::vector<std::uint8_t> gradient_strip(const def::GradientLayerDef& layer) {
    std::vector<std::uint8_t> texels(256 * 4);
    const bool reversed = layer.direction == def::GradientDirection::BottomToTop ||
                          layer.direction == def::GradientDirection::RightToLeft;
    for (std::size_t i = 0; i < 256; ++i) {
        const float t = static_cast<float>(reversed ? 255 - i : i) / 255.0f;
        const Rgba color = paint::stops_at(layer, t);
        const Rgba& channels = color;
        for (std::size_t c = 0; c < 4; ++c) {
            texels[i * 4 + c] = static_cast<std::uint8_t>(std::lround(std::clamp(channels[c], 0.0f, 1.0f) * 255.0f));
        }
    }
    return texels;
}

quillon::Expected<UiFrameOutput, std::string> run_ui_frame(UiSystem& system, UiFrameArgs& args) {
    if (!system.frame_scratch) system.frame_scratch = std::make_shared<FrameScratch>();
    FrameScratch& scratch = *system.frame_scratch;

    // 1. Scale: pixels to UI units.
    const float ui_scale = std::isfinite(args.ui_scale) && args.ui_scale > 0.0f ? args.ui_scale : 1.0f;
    system.pixels_per_unit = system.base_scale * ui_scale;
    const float ppu = system.pixels_per_unit;
    for (input::UiTouchPoint& touch : args.touches) {
        touch.x /= ppu;
        touch.y /= ppu;
    }
    const bool present = (args.pointer.present & 1u) != 0;
    const bool button = (args.pointer.button & 1u) != 0;
    const float px = args.pointer.x / ppu;
    const float py = args.pointer.y / ppu;
    const float width = args.screen[0] / ppu;
    const float height = args.screen[1] / ppu;

    // 2. The white texture.
    std::optional<quillon_render::atlas::TextureHandle> white = args.textures.texture_handle(WHITE_TEXTURE);
    if (!white) {
        auto made = args.textures.register_texture(WHITE_TEXTURE, 2, 2, std::vector<std::uint8_t>(16, 0xFF));
        if (!made) return quillon::unexpected(made.error().to_string());
        white = *made;
    }

    // 3. The text cache.
    refresh_text_cache(system.text_cache, args.text.generation());

    // 4.-6. Time, toasts and open animations.
    system.frame_dt = std::max(args.dt, 0.0f);
    advance_toasts(system, present, px, py);
    advance_open_clocks(system, scratch.progress);

    const input::UiPointer pointer{.present = present,
                                   .x = px,
                                   .y = py,
                                   .wheel = args.pointer.wheel,
                                   .button = button,
                                   .went_down = args.pointer.went_down,
                                   .went_up = args.pointer.went_up};

    // 7. The held thumb and the scroll requests of the last frame.
    const scroll::ScrollPointer scroll_pointer{
        .present = present,
        .x = px,
        .y = py,
        .wheel = args.pointer.wheel,
        .button_down = button,
        .pressed_now = input::pointer_edges(pointer, system.button_was_down).pressed};
    scroll::follow_thumb_and_requests(system, scroll_pointer);

    // 8.-9. Layout of the windows and the toasts, with the texts kept from earlier frames.
    scratch.texts.bind(args.localizer);
    scratch.window_count = 0;
    scratch.defs.clear();
    scratch.entries.clear();
    scratch.opacity.clear();
    LayoutEnv env{.system = system, .args = args, .scratch = scratch, .width = width, .height = height};
    if (auto laid = lay_out_windows(env); !laid) return quillon::unexpected(std::move(laid.error()));
    if (scratch.layouts.size() > scratch.window_count) {
        const std::span<const OpenWindow> current(scratch.windows.data(), scratch.window_count);
        scratch.layouts.retain([&](std::string_view name) {
            return std::any_of(current.begin(), current.end(), [&](const OpenWindow& w) { return w.name == name; });
        });
    }
    const std::span<OpenWindow> windows(scratch.windows.data(), scratch.window_count);

    // A new size in units (the UI scale or the window changed) moves what scrolls: the
    // focused node is kept in sight.
    if (scratch.screen_units != std::array{width, height}) {
        scratch.screen_units = {width, height};
        const auto parts = system.focused_node ? input::split_address(*system.focused_node) : std::nullopt;
        for (const OpenWindow& window : windows) {
            if (parts && window.name == parts->window) input::keep_in_view(system, window, parts->key);
        }
    }

    // 10.-13. Modal range, the window under the pointer, scrolling.
    const std::size_t first = input::input_range_start(windows, system.window_defs, args.model);
    const std::optional<std::size_t> target =
        present ? input::hit_test(windows, first, system.window_defs, px, py).window : std::nullopt;
    if (!(button && system.button_was_down)) system.scrollbar_drag.reset();
    const bool wheel_taken = scroll::scroll_windows(system, windows, first, target, scroll_pointer);

    // 14. The overlay and the UI elements.
    const OverlayContext overlay_context{.model = args.model,
                                         .localizer = scratch.texts,
                                         .text = args.text,
                                         .screen_width = width,
                                         .screen_height = height,
                                         .scale = ppu};
    scratch.overlay.reset();
    if (system.overlay) {
        OverlayContext context = overlay_context;
        if (auto parts = input::split_address(system.overlay->key)) {
            for (std::size_t i = 0; i < windows.size(); ++i) {
                if (windows[i].name == parts->window) context.breakpoints = scratch.breakpoints[i];
            }
        }
        auto built = build_overlay(system, windows, context);
        if (!built) return quillon::unexpected(std::move(built.error()));
        scratch.overlay = std::move(*built);
    }
    const OverlayRecord* overlay = scratch.overlay ? &*scratch.overlay : nullptr;
    collect_elements(system, windows, overlay);

    // 15. Input.
    input::UiPointer input_pointer = pointer;
    if (wheel_taken) input_pointer.wheel = 0.0f;
    UiFrameOutput output = input::handle_ui_input({.system = system,
                                                   .windows = windows,
                                                   .overlay = overlay,
                                                   .pointer = input_pointer,
                                                   .dt = args.dt,
                                                   .keyboard = args.input,
                                                   .touches = args.touches,
                                                   .model = args.model});

    // 16. Semantics.
    build_semantics(system, windows, overlay, args.model);

    // 17. Gradient textures.
    if (auto made = ensure_gradients(system, scratch, args.textures); !made) {
        return quillon::unexpected(std::move(made.error()));
    }

    // 18. Paint, bottom to top.
    const paint::UiView view{.centre_x = args.view[0],
                             .centre_y = args.view[1],
                             .world_scale = args.view[2],
                             .fourth = args.view[3],
                             .viewport_width = width,
                             .viewport_height = height,
                             .ui_scale = ppu};
    const auto n = static_cast<std::int32_t>(windows.size());
    scratch.paint.begin_frame({.view = view,
                               .white = *white,
                               .gradients = &scratch.gradients,
                               .text_generation = args.text.generation(),
                               .atlas_identity = args.textures.identity(),
                               .atlas_revision = args.textures.revision(),
                               .default_font_family = system.default_font_family,
                               .animations_off = system.animations_off});
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const OpenWindow& window = windows[i];
        const def::UiWindowDef& def = *scratch.defs[i];
        paint::PaintContext ctx{.white = *white,
                                .sprites = def.below_scene ? args.ui_below_list : args.ui_list,
                                .view = view,
                                .gradients = scratch.gradients,
                                .layer = WINDOW_LAYER + WINDOW_LAYER_STRIDE * static_cast<std::int32_t>(i),
                                .opacity = scratch.opacity[i]};
        if (!window.toast && def.modal && input::window_root_shown(args.model, def)) {
            const ComputedStyle backdrop = resolve_node_style(scratch.entries[i]->styles, "modal_backdrop",
                                                              std::nullopt, {}, scratch.breakpoints[i]);
            const std::optional<Rgba> fill = backdrop.background ? backdrop.background
                                             : backdrop.gradient.is_none()
                                                 ? std::optional<Rgba>(Rgba{0.0f, 0.0f, 0.0f, 0.5f})
                                                 : std::nullopt;
            paint::paint_box(ctx, Rect{0.0f, 0.0f, width, height}, backdrop, fill, -1);
        }
        if (def.resizable) {
            const Rect r = window.layout.rect();
            const Rgba grip{1.0f, 1.0f, 1.0f, 0.35f};
            paint::paint_clipped_rect(ctx, Rect{r.x + r.width - 10.0f, r.y + r.height - 3.0f, 8.0f, 2.0f}, grip, 3);
            paint::paint_clipped_rect(ctx, Rect{r.x + r.width - 3.0f, r.y + r.height - 10.0f, 2.0f, 8.0f}, grip, 3);
        }
        for (const LayoutNode& node : window.layout.nodes) {
            if (node.clip && !overlaps(node.rect(), *node.clip)) continue;
            ctx.clip = node.clip;
            ctx.opacity = scratch.opacity[i] * node.opacity;
            auto painted = scratch.paint.paint(system, window.name, node, ctx, args.model, args.textures, args.text);
            if (!painted) return quillon::unexpected(std::move(painted.error()));
        }
    }
    scratch.paint.end_frame();

    // 19. The overlay.
    if (overlay != nullptr) {
        paint::PaintContext ctx{.white = *white,
                                .sprites = args.ui_list,
                                .view = view,
                                .gradients = scratch.gradients,
                                .layer = WINDOW_LAYER + WINDOW_LAYER_STRIDE * n,
                                .opacity = 1.0f};
        paint::paint_overlay(system, *overlay, ctx);
    }

    // 20. The tooltip.
    paint::PaintContext tooltip{.white = *white,
                                .sprites = args.ui_list,
                                .view = view,
                                .gradients = scratch.gradients,
                                .layer = WINDOW_LAYER + WINDOW_LAYER_STRIDE * (n + 1),
                                .opacity = 1.0f};
    if (auto shown = update_tooltip(system, windows, tooltip, input_pointer, args.text); !shown) {
        return quillon::unexpected(std::move(shown.error()));
    }
    return output;
}

}  // namespace quillon_ui::system
