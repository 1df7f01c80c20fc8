#pragma once
// The switch between the layout's fast path and its general one, for this library's tests,
// which compare the two on the same texts.

#include "quillon_text/font_system.hpp"

namespace quillon_text {

/// Lets layouts shape a paragraph of one face and one script without right-to-left text
/// as one run, skipping the per-character face and script lists (the default); off, every
/// paragraph takes the general path. The output is the same either way.
void set_layout_fast_path(FontSystem& fonts, bool enabled);

}  // namespace quillon_text
