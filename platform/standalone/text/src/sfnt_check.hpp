#pragma once
// A structural check of OpenType and TrueType files before FreeType reads them: the
// table directory of a face must lie inside the file and so must every table it lists.
// FreeType reads tables lazily, so a file cut short would otherwise load and fail glyph
// by glyph.

#include <cstdint>
#include <span>

namespace quillon_text {

/// False when `data` is an sfnt file (OpenType, TrueType or a collection of them) whose
/// face `face_index` is missing or has its directory or a table outside the file; true
/// for a sound face and for files of other formats (left to FreeType's own checks).
bool sfnt_face_in_bounds(std::span<const std::uint8_t> data, std::uint32_t face_index);

}  // namespace quillon_text
