#pragma once
// A rectangle in UI units (x to the right, y downwards) and the clipping rule every part of
// the UI shares: a point is inside when x <= px < x + width and y <= py < y + height.

namespace quillon_ui::system {

/// A rectangle: top-left corner and size.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    /// x <= px < x + width and y <= py < y + height.
    bool contains(float px, float py) const { return x <= px && px < x + width && y <= py && py < y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// The part of `rect` inside `clip` (a NaN clip edge limits nothing); its size may be zero
/// or negative when they do not overlap.
Rect clip_rect(const Rect& rect, const Rect& clip);

/// True when `clip_rect(rect, clip)` has a positive width and height.
bool overlaps(const Rect& rect, const Rect& clip);

}  // namespace quillon_ui::system
