#pragma once

// The one list of what a content load stages and its keeper takes over.

#include "quillon/content_load.hpp"

#include <utility>

namespace quillon::content {

/// Moves the parts of `staged` that every keeper holds into the members of the same names
/// of `content` (a start-up load's `LoadedContent`, a reload's `ReloadedContent`, which
/// holds some of them as optionals). The definitions and the asset layers, which the two
/// keep in different forms, are the caller's.
template <typename Content>
void take_staged_parts(StagedContent& staged, Content& content) {
    content.mods = std::move(staged.mods);
    content.report = std::move(staged.report);
    content.render_assets = std::move(staged.render_assets);
    content.text = std::move(staged.text);
    content.localization = std::move(staged.localization);
    content.input_map = std::move(staged.input_map);
    content.ui_font_family = std::move(staged.ui_font_family);
    content.ui = std::move(staged.ui);
    content.audio = std::move(staged.audio);
}

}  // namespace quillon::content
