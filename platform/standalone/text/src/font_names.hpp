#pragma once
// Family names from a face's name table.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

namespace quillon_text {

/// Every family name `face` lists (typographic family names, id 16, then family names,
/// id 1), in every language, decoded to UTF-8, each once, in table order. Names in
/// encodings other than Unicode and Mac Roman are skipped. FreeType's own family name
/// stands in when the table yields nothing.
std::vector<std::string> face_family_names(FT_Face face);

/// A name record's bytes as UTF-8: UTF-16BE for Unicode and Windows records (a broken
/// surrogate becomes U+FFFD), Mac Roman for Macintosh Roman records; empty otherwise.
std::string decode_name(unsigned platform_id, unsigned encoding_id, const unsigned char* bytes, unsigned length);

}  // namespace quillon_text
