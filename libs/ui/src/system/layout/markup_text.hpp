#pragma once
// The text leaf of a `Label` (and of a `RichText`): plain text measured as one block, or
// inline markup broken into lines and placed word by word, with inline icons and link
// areas. The result is a leaf of fixed size and a `LayoutWidget::Text`; the read-back turns
// each link area with boxes into a `Link` node "{}.link{}".
//
// Markup rules: words are split after every space (a word keeps its trailing space) and
// at line feeds; a line breaks before a word that would pass `max_width` (a word starting a
// line loses its leading spaces and may overflow); a line is as high as its tallest word
// (ceil(size × 1.25)) or icon, and at least the label's line height; words sit on the line's
// baseline, the larger of 0.8 × the line height and the ascents of its words. Problems are
// warnings in the diagnostics set, each once: "markup colour '{}' is not a coloured style",
// "markup size '{}' is not a sized style", "markup icon '{}' is not a loaded texture", the
// link check's messages and the parser's.

#include "quillon_ui/def/text_source.hpp"
#include "quillon_ui/system/layout/context.hpp"

#include <cstdint>
#include <optional>

namespace quillon_ui::system::layout {

/// Lays out a label's text: `max_width` wraps it, `markup` parses it, `heading` is stored.
/// The result's label is the plain text. Fails with the text service's message.
Built layout_markup_text(const def::TextSource& text, std::optional<float> max_width, bool markup,
                         std::optional<std::uint8_t> heading, const ComputedStyle& style, const LayoutContext& context);

}  // namespace quillon_ui::system::layout
