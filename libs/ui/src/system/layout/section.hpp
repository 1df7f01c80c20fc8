#pragma once
// The header line of an expander or of an accordion item: its title, optional icon and
// badge, sized from the header style "{widget}:header" (with the state "open" while the
// section is open), and what input needs to open or close the section.

#include "quillon_ui/def/text_source.hpp"
#include "quillon_ui/system/layout/context.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::system::layout {

/// What one header shows and changes.
struct SectionHeaderInput {
    /// The model path input changes: the expander's `open` path or the accordion's `value`.
    std::string_view path;
    /// The accordion item's id; none for an expander.
    std::optional<std::string_view> item_id;
    bool open = false;
    /// "expander" or "accordion".
    std::string_view widget_style;
    const def::TextSource& title;
    const std::optional<std::string>& icon;
    /// A model path of the Number shown as a badge.
    const std::optional<std::string>& badge;
};

/// The header node under `key`. Height: the style's `height`, else line + 2p; minimum
/// width 2p + title, plus gap + line with an icon and badge + gap + 8 with a badge (the gap
/// at least 6), or the style's `width`. Fails with "section icon texture '{}' is not
/// loaded" or a measurement error.
quillon::Expected<LayoutTreeNode, std::string> build_section_header(const SectionHeaderInput& input, std::string key,
                                                                    const LayoutContext& context,
                                                                    quillon_layout::LayoutTree& engine);

}  // namespace quillon_ui::system::layout
