#pragma once
// Small value types shared by styles, the tree and its results: sizes, points, the
// four edges of a box, the space a layout may fill, and a node's computed box.

#include <cstdint>

namespace quillon_layout {

/// A width and a height.
template <typename T>
struct Size {
    T width{};
    T height{};

    friend constexpr bool operator==(const Size&, const Size&) = default;
};

/// A position in pixels; y grows downwards.
struct Point {
    float x = 0;
    float y = 0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

/// One length per side of a box, in pixels.
struct Edges {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;

    /// The same length on all four sides.
    static constexpr Edges all(float v) { return {v, v, v, v}; }

    friend constexpr bool operator==(const Edges&, const Edges&) = default;
};

/// The space a node may fill along one axis: a definite number of pixels, or the
/// min-content or max-content constraint (as small or as large as its content wants).
/// The zero value is the max-content constraint.
struct AvailableSpace {
    enum class Kind : std::uint8_t { MaxContent, MinContent, Definite };

    Kind kind = Kind::MaxContent;
    /// The pixels of a `Definite` space; unused otherwise.
    float value = 0;

    /// A definite space of `pixels`.
    static constexpr AvailableSpace definite(float pixels) { return {Kind::Definite, pixels}; }
    /// The min-content constraint.
    static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0}; }
    /// The max-content constraint.
    static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0}; }

    constexpr bool is_definite() const { return kind == Kind::Definite; }

    friend constexpr bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

/// A node's computed box: the position of its top-left corner relative to its parent's
/// top-left corner (border box to border box) and the size of its border box.
struct Layout {
    Point location{};
    Size<float> size{};

    friend constexpr bool operator==(const Layout&, const Layout&) = default;
};

}  // namespace quillon_layout
