#pragma once
// Helpers shared by the layout tests: short style builders and a box type that prints.

#include "quillon_layout/tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace quillon_layout::test {

inline Dimension px(float v) { return Dimension::length(v); }
inline Dimension pct(float fraction) { return Dimension::percent(fraction); }
inline Size<Dimension> dims(float w, float h) { return {px(w), px(h)}; }

/// A leaf of a fixed border-box size.
inline Style fixed(float w, float h) { return Style{.size = dims(w, h)}; }

inline constexpr Size<AvailableSpace> MAX_CONTENT{AvailableSpace::max_content(), AvailableSpace::max_content()};
inline Size<AvailableSpace> definite(float w, float h) {
    return {AvailableSpace::definite(w), AvailableSpace::definite(h)};
}

/// A measure function for a paragraph of `width` pixels of text in words of `word`
/// pixels, `line` pixels a line: it wraps to a known or definite width, takes its
/// longest word under min-content and its whole width otherwise.
struct Paragraph {
    float width = 120;
    float word = 30;
    float line = 10;

    Size<float> operator()(KnownSize known, Size<AvailableSpace> available) const {
        float w = width;
        if (known.width)
            w = *known.width;
        else if (available.width.is_definite())
            w = std::min(width, available.width.value);
        else if (available.width.kind == AvailableSpace::Kind::MinContent)
            w = word;
        return {w, known.height.value_or(line * std::ceil(width / std::max(w, word)))};
    }
};

/// 120 pixels of text in words of 30 pixels, 10 pixels a line.
inline const Paragraph paragraph{};

/// A laid-out box as x, y, width, height.
struct Box {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    friend bool operator==(const Box&, const Box&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Box& b) {
        return os << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")";
    }
};

inline Box box_of(const Layout& l) { return {l.location.x, l.location.y, l.size.width, l.size.height}; }
inline Box box(const LayoutTree& tree, NodeId node) { return box_of(tree.layout(node)); }
inline Box unrounded_box(const LayoutTree& tree, NodeId node) { return box_of(tree.unrounded_layout(node)); }

/// Lays `root` out and fails the test on an error.
inline void compute(LayoutTree& tree, NodeId root, Size<AvailableSpace> available = MAX_CONTENT) {
    auto result = tree.compute_layout(root, available);
    ASSERT_TRUE(result.has_value()) << result.error().message();
}

/// A node with children, failing the test on an error.
inline NodeId node(LayoutTree& tree, const Style& style, std::initializer_list<NodeId> children) {
    auto created = tree.new_node(style, children);
    EXPECT_TRUE(created.has_value());
    return created.value_or(NodeId{});
}

}  // namespace quillon_layout::test
