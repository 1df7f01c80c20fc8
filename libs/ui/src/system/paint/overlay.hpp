#pragma once
// Painting the open overlay of a select, date or colour field over every window: the panel
// box, then the select rows with their highlight and scroll bar, the date picker's header,
// weekdays, day grid and time fields, or the colour picker's pad, hue and alpha bars, hex
// field, preview and swatches. The highlight, focus and buffers come from the UI system's
// overlay state when it is of the record's kind.

#include "quillon_ui/system.hpp"
#include "quillon_ui/system/overlay_record.hpp"
#include "quillon_ui/system/paint/quads.hpp"

namespace quillon_ui::system::paint {

/// Paints `overlay` (the frame paints it at layer 1000 + 8n, opacity 1, no clip).
void paint_overlay(const UiSystem& system, const OverlayRecord& overlay, PaintContext& ctx);

/// Four 1-unit rects along the edges of `rect` at sub-layer 3, the colour's alpha × 0.45
/// unless `active`.
void paint_outline(PaintContext& ctx, const Rect& rect, const Rgba& color, bool active);

}  // namespace quillon_ui::system::paint
