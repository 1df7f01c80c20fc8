#pragma once
// `FontSystem`: the font database and the shaping state of one text engine. Fonts come
// only from bytes the caller hands in (no system fonts are ever looked up); each source
// may hold several faces (a collection). Faces are matched by exact family name, style
// and weight, and characters a face lacks fall back to the other loaded faces. Text is
// laid out with `layout` (layout.hpp). FreeType, HarfBuzz and ICU stay behind this header.

#include "quillon_text/layout.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_text {

/// A loaded face: its index in the database, in load order.
using FaceId = std::uint32_t;

/// What the database knows of a face.
struct FaceInfo {
    /// Every family name the face's name table lists, in every language (typographic
    /// family names first), each once; the name FreeType derives when the table has none.
    std::vector<std::string> families;
    /// Weight on the CSS scale (100 to 900; 400 normal, 700 bold).
    std::uint16_t weight = 400;
    /// Italic or oblique.
    bool italic = false;
    /// Width class, 1 (ultra-condensed) to 9 (ultra-expanded); 5 is normal.
    std::uint16_t stretch = 5;
    /// Index of the face inside its source (0 for a single-face file).
    std::uint32_t index_in_source = 0;
    /// The source (one `load_font_data` call) the face came from, counted from 0.
    std::uint32_t source = 0;
    /// Whether the face has colour glyphs (bitmap strikes in colour or colour layers).
    bool has_color = false;
    /// Named instances of a variable font (its `fvar` table); 0 for a static face.
    std::uint32_t named_instances = 0;
    /// Which instance of a variable font the face is: 0 for its default instance (and for a
    /// static face), n for its n-th named instance. Each named instance whose coordinates
    /// differ from the default's is a face of its own, after the default one; its weight,
    /// width and italic come from its "wght", "wdth" and "ital" or "slnt" coordinates.
    std::uint32_t instance = 0;
};

class FontSystem {
public:
    /// An empty database whose line breaking and shaping follow `locale` (a BCP 47 tag).
    explicit FontSystem(std::string locale = "en-US");
    ~FontSystem();
    FontSystem(FontSystem&&) noexcept;
    FontSystem& operator=(FontSystem&&) noexcept;
    FontSystem(const FontSystem&) = delete;
    FontSystem& operator=(const FontSystem&) = delete;

    /// Adds one font source: the bytes of a font file (TrueType, OpenType, a collection
    /// of either, or WOFF), kept by the database for as long as it lives. Returns the faces
    /// found, in file order (a variable font's default instance, then its other named
    /// instances); faces that are damaged (tables outside the file, unreadable headers, no
    /// glyphs) are skipped, so a damaged file yields an empty list, and so does a font of a
    /// format without sfnt tables (Type 1, CFF alone, BDF, PCF, Windows FNT), which cannot
    /// be shaped: `unread_font_format` names it. Clears the match cache.
    std::vector<FaceId> load_font_data(std::vector<std::uint8_t> bytes);
    /// The faces `load_font_data` would find in `bytes`, without adding anything: for a
    /// caller that checks a file before it accepts it.
    std::vector<FaceInfo> inspect_font_data(const std::vector<std::uint8_t>& bytes) const;

    /// The format FreeType names ("Type 1", "CFF", "BDF", ...) for `bytes` it reads as a
    /// font that has no sfnt tables, which `load_font_data` finds no face in; nothing for a
    /// TrueType, OpenType or WOFF file, or for bytes that are no font FreeType reads.
    std::optional<std::string> unread_font_format(const std::vector<std::uint8_t>& bytes) const;

    /// Number of faces loaded so far.
    std::size_t face_count() const;
    /// The face `id`; an id not below `face_count()` panics.
    const FaceInfo& face(FaceId id) const;

    /// Names the family that stands in for the generic family "sans-serif": asked for by
    /// that name, and searched first when a character falls back. Clears the match cache.
    void set_sans_serif_family(std::string family);
    /// The family standing in for "sans-serif" (empty until set).
    const std::string& sans_serif_family() const;

    /// The locale given at construction.
    const std::string& locale() const;

    /// The best face of `family` (exact name; "sans-serif" means the generic family) for
    /// the weight and style: normal width first, then style, then weight as CSS font
    /// matching orders them. Nothing when no face has that family. Results are cached.
    std::optional<FaceId> match(std::string_view family, std::uint16_t weight, bool italic);

    /// Forgets every cached match and fallback list.
    void clear_match_cache();

    /// Shapes `text` and lays it out into `out` (cleared first; its storage is reused).
    /// Never fails: an unknown family uses the "sans-serif" family, then any face; with
    /// no face at all the lines hold no glyphs. See layout.hpp for the rules.
    void layout(std::string_view text, const TextStyle& style, LaidOutText& out);

    struct Impl;

private:
    friend struct FontSystemAccess;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillon_text
