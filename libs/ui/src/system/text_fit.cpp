/*
 * Reports texts that do not fit where they were laid out. For each text or button node, check_node
 * compares the extent of the drawn glyphs with the node's own width, then the node's right edge
 * with that of the box it stands in. The two tests are independent, so one node can yield two
 * entries.
 */
#include "text_fit.hpp"

#include <algorithm>

namespace quillon_ui::system {

namespace {

using layout::LayoutNode;
using layout::LayoutWidget;

/// Rounding and the overhang of a glyph's ink past its advance allowed, in UI units.
constexpr float FIT_SLACK = 2.0f;

/// The right edge of a measured text's ink, from its left edge.
float ink_width(const SharedText& text) {
    // Text without a measurement counts as zero width, which check_node then skips.
    if (!text) return 0.0f;
    float right = 0.0f;
    for (const auto& glyph : text->glyphs) right = std::max(right, glyph.x + glyph.width);
    return right;
}

// Content is either one measured text or markup runs; each run's ink is shifted by its own x
// before the furthest right edge is taken.
float ink_width(const LayoutWidget::Text& text) {
    if (const auto* measured = std::get_if<SharedText>(&text.content)) return ink_width(*measured);
    float right = 0.0f;
    for (const layout::MarkupTextRun& run : std::get<layout::MarkupLayout>(text.content).runs) {
        right = std::max(right, run.x + ink_width(run.text));
    }
    return right;
}

bool is_box(const LayoutNode& node) {
    return node.widget.as<LayoutWidget::Container>() != nullptr || node.widget.as<LayoutWidget::Scroll>() != nullptr;
}

/// The innermost box before node `at` that holds its top-left corner: the panel it stands in.
const LayoutNode* enclosing_box(std::span<const LayoutNode> nodes, std::size_t at) {
    const LayoutNode& node = nodes[at];
    // Testing half a unit inside the corner keeps rounding at a shared edge from choosing the
    // wrong box.
    const float x = node.x + 0.5f;
    const float y = node.y + 0.5f;
    // Walking backwards makes the nearest earlier box win, which is the innermost one as long as
    // children follow their parents in the list.
    for (std::size_t i = at; i-- > 0;) {
        const LayoutNode& box = nodes[i];
        if (is_box(box) && x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height) return &box;
    }
    return nullptr;
}

void check_node(const input::OpenWindow& window, std::size_t at, std::vector<TextOverflow>& out) {
    const std::span<const LayoutNode> nodes(window.layout.nodes);
    const LayoutNode& node = nodes[at];
    float needed = 0.0f;
    float room = node.width;
    if (const auto* text = node.widget.as<LayoutWidget::Text>()) {
        needed = ink_width(*text);
    } else if (const auto* button = node.widget.as<LayoutWidget::Button>()) {
        const float column = std::max(ink_width(button->text), button->detail ? ink_width(button->detail->text) : 0.0f);
        const float icon = button->icon ? node.height : 0.0f;
        // An icon takes a square of the node's height, counted only beside text. With width 100,
        // height 30, padding 8 and a 60 wide column, needed is 90 and room 84, which exceeds the
        // slack of 2 and is reported.
        needed = column + (button->icon && column > 0.0f ? icon : 0.0f);
        room = node.width - 2.0f * button->style->padding;
    } else {
        return;
    }
    if (!(needed > 0.0f)) return;
    const std::string address = layout::node_address(window.name, node.key);
    if (needed > room + FIT_SLACK) {
        out.push_back({.node = address,
                       .text = node.label.value_or(""),
                       .needed = needed,
                       .room = room,
                       .cause = TextOverflow::Cause::WiderThanItsNode});
    }
    if (const LayoutNode* box = enclosing_box(nodes, at)) {
        // A node at x 90 and 40 wide in a box ending at 120 is 10 past it, so needed is 40 and
        // room 30.
        const float past = node.x + node.width - (box->x + box->width);
        if (past > FIT_SLACK) {
            out.push_back({.node = address,
                           .text = node.label.value_or(""),
                           .needed = node.width,
                           .room = node.width - past,
                           .cause = TextOverflow::Cause::PastItsPanel});
        }
    }
}

}  // namespace

std::vector<TextOverflow> find_text_overflows(std::span<const input::OpenWindow> windows) {
    std::vector<TextOverflow> out;
    for (const input::OpenWindow& window : windows) {
        for (std::size_t at = 0; at < window.layout.nodes.size(); ++at) check_node(window, at, out);
    }
    return out;
}

}  // namespace quillon_ui::system
