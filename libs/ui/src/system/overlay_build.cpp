/*
 * Turns the open overlay's state into an `OverlayRecord`: the panel, its measured texts and the
 * rectangles that the input code tests the pointer against. `build_overlay` finds the field the
 * overlay belongs to, closes the overlay if that field is gone, and calls one builder by kind.
 * Each builder sets the record's style and panel first and places its parts from the panel's
 * corner. The first text that can't be measured ends the build with its error and leaves the
 * overlay open.
 */
#include "system/overlay_build.hpp"

#include "system/color.hpp"
#include "system/overlay/date_cells.hpp"
#include "system/picker_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_ui::system {

namespace {

using input::OpenWindow;
using layout::LayoutNode;
using layout::LayoutWidget;

// The gap kept between a panel and the screen's edges; the 8.0f taken off screen sizes below is
// this gap on both sides.
constexpr float EDGE = 4.0f;

// Points into the caller's windows and owns nothing, so it is valid only as long as that span and
// its nodes stay in place.
struct Field {
    const OpenWindow* window = nullptr;
    const LayoutNode* node = nullptr;
};

/// The window and node an overlay's address names: exact window name and node key.
std::optional<Field> find_field(std::span<const OpenWindow> windows, std::string_view address) {
    const std::optional<input::AddressParts> parts = input::split_address(address);
    if (!parts) return std::nullopt;
    for (const OpenWindow& window : windows) {
        if (window.name != parts->window) continue;
        for (const LayoutNode& node : window.layout.nodes) {
            if (node.key == parts->key) return Field{&window, &node};
        }
    }
    return std::nullopt;
}

quillon::Expected<OverlayText, std::string> measured(const OverlayContext& context, UiSystem& system,
                                                     const TextStyle& style, std::string text) {
    // Measuring must come before the return below, which moves `text` into the result.
    auto result =
        measure_text(context.text, system.text_cache, style, text, std::nullopt, context.scale, 0, false, false);
    if (!result) return quillon::unexpected(std::move(result.error()));
    return OverlayText{.text = std::move(text), .measured = std::move(*result)};
}

const def::StyleMap& window_styles(const UiSystem& system, std::string_view window) {
    // Static because the function returns a reference; a window without a definition still needs
    // an empty map that outlives the call.
    static const def::StyleMap NONE{};
    const auto entry = system.window_defs.find(window);
    return entry == system.window_defs.end() ? NONE : entry->second.styles;
}

// Measures all options, sizes the panel to whole rows and places the visible ones. It also writes
// to `state`, pulling the scroll offset and highlight back into range when the options have become
// fewer.
quillon::Expected<SelectOverlay, std::string> build_select(UiSystem& system, SelectOverlayState& state,
                                                           const LayoutNode& node, const OverlayContext& context,
                                                           const std::string& path, OverlayRecord& record) {
    // The dereference relies on `build_overlay` having compared the widget's kind with the
    // state's.
    const auto& field = *node.widget.as<LayoutWidget::SelectField>();
    const std::string_view option_state = "option";
    record.style = resolve_node_style(window_styles(system, record.window), "select", std::nullopt,
                                      std::span(&option_state, 1), context.breakpoints);
    const ComputedStyle& style = record.style;
    const model::UiValue* value = model_get(context.model, path);
    // A missing or non-text value leaves `current` null, and then no row is marked as selected.
    const auto* current = value ? value->as<model::UiValue::Text>() : nullptr;

    float row_height = style_line_height(style) + 2.0f * style.padding;
    // A styled height can make rows taller, never shorter than a line of text with its padding.
    if (field.style->height) row_height = std::max(*field.style->height, row_height);
    const TextStyle text_style =
        make_text_style(style, system.default_font_family, context.text, system.ui_diagnostics);

    SelectOverlay select;
    select.row_height = row_height;
    float widest = 0.0f;
    for (const auto& [option_value, title] : field.options) {
        auto label = measured(context, system, text_style, title);
        if (!label) return quillon::unexpected(std::move(label.error()));
        widest = std::max(widest, label->measured->width);
        select.rows.push_back({.value = option_value,
                               .label = std::move(*label),
                               .selected = current != nullptr && current->text == option_value});
    }
    // For a field 120 wide, a widest label of 150 and padding 6, this gives 150 + 12 + 14 = 176.
    float width = std::max(node.width, widest + 2.0f * style.padding + 14.0f);
    width = std::max(std::min(width, context.screen_width - 8.0f), 60.0f);

    const float below = std::max(context.screen_height - node.y - node.height - EDGE, 0.0f);
    const float above = std::max(node.y - EDGE, 0.0f);
    const std::size_t count = select.rows.size();
    // Rows are counted for the roomier side. On a screen 600 high, a field at y 400 and 24 high
    // has 172 below and 396 above, so rows of 24 give floor(16.5) = 16.
    const float fit = row_height > 0.0f ? std::floor(std::max(below, above) / row_height) : 1.0f;
    const auto visible = static_cast<std::uint64_t>(
        std::clamp(std::isfinite(fit) ? fit : 1.0f, 1.0f, static_cast<float>(std::max<std::size_t>(count, 1))));
    select.visible_rows = visible;
    record.panel = place_overlay_panel(width, static_cast<float>(visible) * row_height, node.rect(),
                                       context.screen_width, context.screen_height);

    const std::uint64_t max_first = count > visible ? count - visible : 0;
    // If 12 options with 5 visible shrink to 8, an offset of 7 is cut to 3, so the panel stays
    // filled.
    state.first = std::min(state.first, max_first);
    state.highlighted = count == 0 ? 0 : std::min<std::uint64_t>(state.highlighted, count - 1);
    for (std::size_t i = 0; i < count; ++i) {
        // Rows outside the visible range keep an empty rect, which is how the input code knows to
        // skip them.
        if (i < state.first || i >= state.first + visible) continue;
        select.rows[i].rect = Rect{record.panel.x, record.panel.y + static_cast<float>(i - state.first) * row_height,
                                   record.panel.width, row_height};
    }
    return select;
}

// Places the picker at fixed offsets from the panel's corner: buttons and title, weekday labels,
// day grid and, with time, the time row.
quillon::Expected<DateOverlay, std::string> build_date(UiSystem& system, const DateOverlayState& state,
                                                       const LayoutNode& node, const OverlayContext& context,
                                                       const std::string& path, OverlayRecord& record) {
    const auto& field = *node.widget.as<LayoutWidget::DateField>();
    record.style = *field.style;
    // Without time the parts add up to 222: the grid starts at 58, takes 6 * 26 = 156 and leaves a
    // margin of 8. The time row adds 28.
    const float height = state.with_time ? 250.0f : 222.0f;
    record.panel = place_overlay_panel(std::max(node.width, 232.0f), height, node.rect(), context.screen_width,
                                       context.screen_height);
    const Rect& panel = record.panel;
    const TextStyle text_style =
        make_text_style(record.style, system.default_font_family, context.text, system.ui_diagnostics);

    DateOverlay date;
    // The order is a contract with the input code, which reads a button's index as its target:
    // previous year, previous month, next month, next year.
    constexpr std::array<std::string_view, 4> BUTTONS = {"<<", "<", ">", ">>"};
    // In a panel 232 wide these are 8, 34, 174 and 200 from its left edge; the last button, 24
    // wide, ends 8 short of the right edge.
    const std::array<float, 4> lefts = {panel.x + 8.0f, panel.x + 34.0f, panel.x + panel.width - 58.0f,
                                        panel.x + panel.width - 32.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        auto text = measured(context, system, text_style, std::string(BUTTONS[i]));
        if (!text) return quillon::unexpected(std::move(text.error()));
        date.buttons[i] = {.text = std::move(*text), .rect = {lefts[i], panel.y + 8.0f, 24.0f, 24.0f}};
    }
    const std::string month = context.localizer.localize(fmt::format("ui.date.month.{}", state.month));
    auto title = measured(context, system, text_style, fmt::format("{} {:04}", month, state.year));
    if (!title) return quillon::unexpected(std::move(title.error()));
    date.title = std::move(*title);

    // Holds references, among them `record.style`, so the style has to be set before this and the
    // record must outlive the calls below.
    const overlay::CellText cells{.system = system, .shaper = context.text, .style = record.style};
    const std::uint8_t first_weekday = state.first_weekday == def::FirstWeekday::Sun ? 6 : 0;
    // Seven equal columns between side margins of 8. The labels and the day grid share this width
    // and left edge, which keeps them aligned.
    const float cell = (panel.width - 16.0f) / 7.0f;
    auto weekdays = overlay::build_weekday_cells(cells, context.localizer, first_weekday,
                                                 {.left = panel.x + 8.0f, .cell_width = cell, .top = panel.y + 36.0f});
    if (!weekdays) return quillon::unexpected(std::move(weekdays.error()));
    date.weekdays = std::move(*weekdays);
    const model::UiValue* value = model_get(context.model, path);
    const auto* text = value ? value->as<model::UiValue::Text>() : nullptr;
    // A missing, non-text or unparsable value counts as no date, and the picker still builds.
    const std::optional<DateValue> current = text ? parse_date_value(text->text, state.with_time) : std::nullopt;
    const float grid_top = panel.y + 58.0f;
    auto days = overlay::build_day_cells(cells, state, first_weekday, current, field.min, field.max,
                                         {.left = panel.x + 8.0f, .cell_width = cell, .top = grid_top});
    if (!days) return quillon::unexpected(std::move(days.error()));
    date.days = std::move(*days);
    auto time = overlay::build_time_fields(cells, state,
                                           {.panel_left = panel.x,
                                            .panel_width = panel.width,
                                            .grid_top = grid_top,
                                            .grid_height = 6.0f * overlay::DAY_ROW_HEIGHT});
    if (!time) return quillon::unexpected(std::move(time.error()));
    // The outer check was for a measuring error; this one is for a picker without time, whose
    // three time parts stay empty.
    if (*time) {
        date.hour = std::move((*time)->hour);
        date.minute = std::move((*time)->minute);
        date.colon = std::move((*time)->colon);
    }
    return date;
}

// Reads the palette before placing anything, since the panel is taller when there are swatches to
// show.
quillon::Expected<ColorOverlay, std::string> build_color(UiSystem& system, const ColorOverlayState& state,
                                                         const LayoutNode& node, const OverlayContext& context,
                                                         OverlayRecord& record) {
    const auto& field = *node.widget.as<LayoutWidget::ColorField>();
    record.style = *field.style;

    std::vector<std::uint32_t> palette;
    if (field.palette) {
        const model::UiValue* value = model_get(context.model, *field.palette);
        const auto* list = value ? value->as<model::UiValue::List>() : nullptr;
        if (list == nullptr) {
            // An unresolved palette is recorded and the picker is built without swatches; it is
            // not an error.
            record_missing_binding(system.missing_bindings, *field.palette);
        } else {
            for (const std::string& entry : list->items) {
                if (auto color = parse_color_hex(entry, state.alpha_enabled)) {
                    palette.push_back(*color);
                } else {
                    // An entry that can't be parsed is reported and left out, so the remaining
                    // swatches close up without a gap.
                    system.ui_diagnostics.insert(
                        fmt::format("color palette entry '{}' does not match the expected hex format", entry));
                }
            }
        }
    }

    // With alpha the hex row starts at 174, is 22 high and leaves a margin of 8, making 204;
    // without the alpha bar everything below it moves up by 20. A swatch row adds 24.
    float height = state.alpha_enabled ? 204.0f : 184.0f;
    if (!palette.empty()) height += 24.0f;
    record.panel = place_overlay_panel(std::max(node.width, 220.0f), height, node.rect(), context.screen_width,
                                       context.screen_height);
    const Rect& panel = record.panel;
    const float inner = panel.width - 16.0f;
    const float left = panel.x + 8.0f;

    ColorOverlay color;
    color.pad = {left, panel.y + 8.0f, inner, 120.0f};
    color.hue = {left, panel.y + 134.0f, inner, 14.0f};
    if (state.alpha_enabled) color.alpha = Rect{left, panel.y + 154.0f, inner, 14.0f};
    const float hex_top = panel.y + (state.alpha_enabled ? 174.0f : 154.0f);
    // The field and the preview share one row: 54 is the preview's width of 48 plus a gap of 6.
    color.hex_field = {left, hex_top, inner - 54.0f, 22.0f};
    color.preview = {left + inner - 48.0f, hex_top, 48.0f, 22.0f};
    color.color = pack_color_alpha(state.hue, state.saturation, state.value, state.alpha);
    const TextStyle text_style =
        make_text_style(record.style, system.default_font_family, context.text, system.ui_diagnostics);
    // During an edit the typed text is shown as it stands, even when empty or incomplete;
    // otherwise the text follows the current colour.
    auto hex = measured(context, system, text_style,
                        state.hex ? *state.hex : format_color_hex(color.color, state.alpha_enabled));
    if (!hex) return quillon::unexpected(std::move(hex.error()));
    color.hex = std::move(*hex);

    // Each swatch takes 18 and a gap of 4, and the added 4 stands for the gap the last one doesn't
    // need. An inner width of 204 gives floor(208 / 22) = 9.
    const auto columns = static_cast<std::size_t>(std::max(std::floor((inner + 4.0f) / 22.0f), 1.0f));
    // Swatches fill a single row; palette entries beyond the last column are not shown.
    for (std::size_t k = 0; k < palette.size() && k < columns; ++k) {
        color.swatches.push_back({.hex = format_color_hex(palette[k], state.alpha_enabled),
                                  .rect = {left + 22.0f * static_cast<float>(k), hex_top + 28.0f, 18.0f, 18.0f},
                                  .color = palette[k]});
    }
    return color;
}

}  // namespace

// Shrinks the panel to the screen, then puts it below the field if it fits there or if there is at
// least as much room as above; otherwise above.
Rect place_overlay_panel(float width, float height, const Rect& field, float screen_width, float screen_height) {
    const float h = std::max(std::min(height, screen_height - 8.0f), 1.0f);
    const float w = std::max(std::min(width, screen_width - 8.0f), 1.0f);
    const float below = std::max(screen_height - field.y - field.height - EDGE, 0.0f);
    const float above = std::max(field.y - EDGE, 0.0f);
    // The minimum lifts a panel that would pass the bottom edge, even over its field: at height
    // 222 on a screen 300 high, below a field ending at 130, the top becomes 300 - 4 - 222 = 74.
    float top = below >= h || below >= above ? std::min(field.y + field.height, screen_height - EDGE - h) : field.y - h;
    // Applied last so that the top edge wins when both limits can't be met.
    top = std::max(top, EDGE);
    const float left = std::max(std::min(field.x, screen_width - EDGE - w), EDGE);
    return {left, top, std::max(std::min(field.width, screen_width - 8.0f), w), h};
}

quillon::Expected<std::optional<OverlayRecord>, std::string> build_overlay(UiSystem& system,
                                                                           std::span<const OpenWindow> windows,
                                                                           const OverlayContext& context) {
    // No open overlay is a normal result, an empty optional and not an error.
    if (!system.overlay) return std::optional<OverlayRecord>{};
    OverlayState& overlay = *system.overlay;
    const std::optional<Field> field = find_field(windows, overlay.key);
    const LaidOutKind wanted = std::holds_alternative<SelectOverlayState>(overlay.state) ? LaidOutKind::Select
                               : std::holds_alternative<DateOverlayState>(overlay.state) ? LaidOutKind::Date
                                                                                         : LaidOutKind::Color;
    // The field may have vanished or changed its kind since the overlay was opened. Closing here
    // also protects the builders, which dereference the widget as the matching kind unchecked.
    if (!field || field->node->widget.kind() != wanted) {
        system.overlay.reset();
        return std::optional<OverlayRecord>{};
    }
    OverlayRecord record{.key = field->node->key, .window = field->window->name};
    // The select state is passed as mutable because its builder corrects the scroll offset and
    // highlight; the other two builders only read theirs.
    if (auto* select = std::get_if<SelectOverlayState>(&overlay.state)) {
        auto built = build_select(system, *select, *field->node, context, overlay.path, record);
        if (!built) return quillon::unexpected(std::move(built.error()));
        record.content = std::move(*built);
    } else if (auto* date = std::get_if<DateOverlayState>(&overlay.state)) {
        auto built = build_date(system, *date, *field->node, context, overlay.path, record);
        if (!built) return quillon::unexpected(std::move(built.error()));
        record.content = std::move(*built);
    } else {
        auto built = build_color(system, std::get<ColorOverlayState>(overlay.state), *field->node, context, record);
        if (!built) return quillon::unexpected(std::move(built.error()));
        record.content = std::move(*built);
    }
    return std::optional<OverlayRecord>(std::move(record));
}

}  // namespace quillon_ui::system
