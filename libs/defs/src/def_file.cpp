/*
 * Reads a definition file's RON text and turns its components into entries that carry their own
 * text and source position. Parsing keeps the id, parent, children and component values as
 * captured text instead of building typed values. Errors gather in the reader, and `finish`
 * decides at the end between the definition and the error. The entry builders must be given the
 * same text that was parsed, because they turn each capture's offset into a line and column within
 * it.
 */
#include "quillon_defs/def_file.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_ron/reader.hpp>
#include <quillon_ron/value.hpp>

#include <fmt/format.h>

namespace quillon_defs::def_file {
namespace {

using quillon_ron::Error;
using quillon_ron::ErrorCode;
using quillon_ron::Reader;

constexpr quillon_ron::FieldSpec DEF_FIELDS[] = {
    {"id", true}, {"parent", false}, {"abstract", false}, {"components", false}, {"children", false},
};
constexpr quillon_ron::StructShape DEF_SHAPE{"ParsedDef", DEF_FIELDS};

// The values are the indexes that `next_field` returns, so the order has to match DEF_FIELDS.
enum Field { Id, Parent, Abstract, Components, Children };

// `None`, `Some(value)`, or the value alone when the file enabled implicit_some.
std::optional<RonText> read_parent(Reader& reader, std::size_t separator_end) {
    if (!reader.begin_option()) return std::nullopt;
    RonText inner = capture_kept_text(reader, separator_end);
    if (!reader.end_option()) return std::nullopt;
    return inner;
}

void read_components(Reader& reader, std::map<std::string, RonText, std::less<>>& out) {
    // End of input is let through to `begin_map`, so that only a value of another kind gets the
    // message built here.
    if (reader.peek() != quillon_ron::TokenKind::OpenBrace && reader.peek() != quillon_ron::TokenKind::End) {
        // Describe what stands here for the invalid-type error.
        const std::size_t at = reader.offset();
        quillon_ron::ValueTree tree;
        if (!reader.read_value(tree)) return;
        Error error = Error::of(ErrorCode::InvalidType);
        error.found = tree.root().describe();
        error.expected = std::string(COMPONENTS_EXPECTATION);
        reader.fail_at(at, std::move(error));
        return;
    }
    if (!reader.begin_map()) return;
    while (reader.next_entry()) {
        std::string name(reader.read_str());
        if (!reader.ok()) return;
        // Checked before the value is read; `emplace` alone would silently keep the first of two
        // equal names.
        if (out.contains(name)) {
            reader.fail_value(fmt::format("duplicate component '{}'", name));
            return;
        }
        const std::size_t separator_end = reader.offset();
        if (!reader.map_value(name)) return;
        const RonText value = capture_kept_text(reader, separator_end);
        if (!reader.ok()) return;
        out.emplace(std::move(name), value);
    }
}

}  // namespace

quillon::Expected<ParsedDef, Error> parse_def_file(std::string_view text) {
    Reader reader(text);
    ParsedDef def;
    if (reader.begin_struct(DEF_SHAPE)) {
        std::size_t separator_end = reader.offset();
        int field;
        while ((field = reader.next_field()) >= 0) {
            switch (field) {
                case Id: def.id = capture_kept_text(reader, separator_end); break;
                case Parent: def.parent = read_parent(reader, separator_end); break;
                case Abstract: def.abstract = reader.read_bool(); break;
                case Components: read_components(reader, def.components); break;
                case Children: def.children = capture_kept_text(reader, separator_end); break;
            }
            // Renewed after each field, so that the next capture is handed the offset reached
            // before that field's name was read.
            separator_end = reader.offset();
        }
    }
    return reader.finish(std::move(def));
}

// Counts lines by feeds and columns by code points, starting from `base`. With base 5:3 and text
// "ab\ncé", spot 2 gives 5:5, while spot 6, the end of the text, gives 6:3.
SourceLocation line_column_of(const SourceLocation& base, std::string_view text, std::size_t spot,
                              std::string_view path) {
    // The end of the text is a valid spot, but a UTF-8 continuation byte (10xxxxxx) is not, since
    // it lies inside a code point.
    if (spot > text.size() || (spot < text.size() && (static_cast<unsigned char>(text[spot]) & 0xC0) == 0x80)) {
        quillon::panic("source spot outside its text");
    }
    SourceLocation location{base.mod, base.file, std::string(path), base.line, base.column};
    const std::string_view before = text.substr(0, spot);
    const std::size_t last_feed = before.rfind('\n');
    std::string_view on_line = before;
    if (last_feed != std::string_view::npos) {
        std::uint64_t feeds = 0;
        for (const char c : before) feeds += c == '\n';
        location.line = base.line + feeds;
        // The base column applies only to the first line of the text; after a feed, counting
        // restarts at 1.
        location.column = 1;
        on_line = before.substr(last_feed + 1);
    }
    // Code points are the bytes that are not UTF-8 continuation bytes.
    for (const char c : on_line) location.column += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return location;
}

database::ComponentEntry kept_entry(const RonText& kept, const SourceLocation& file_location,
                                    std::string_view file_text, std::string_view path) {
    // The text is copied, so the entry owns it. With no override location set, `locate` returns
    // diagnostics for this entry unchanged.
    return database::ComponentEntry{
        std::string(kept.text), line_column_of(file_location, file_text, kept.offset, path), std::nullopt, {}};
}

database::ComponentMap build_component_entries(const std::map<std::string, RonText, std::less<>>& components,
                                               const SourceLocation& file_location, std::string_view file_text) {
    database::ComponentMap entries;
    for (const auto& [name, kept] : components) {
        // The source map is walked in key order, so each name belongs at the end and the hint
        // spares a search.
        entries.emplace_hint(entries.end(), name,
                             kept_entry(kept, file_location, file_text, fmt::format("components.{}", name)));
    }
    return entries;
}

quillon::Expected<std::string, FieldError> parse_loc_key(std::string_view key) {
    if (!is_def_id(key))
        return quillon::unexpected(FieldError("key", "expected a localization key in 'mod:name' form"));
    return std::string(key);
}

}  // namespace quillon_defs::def_file
