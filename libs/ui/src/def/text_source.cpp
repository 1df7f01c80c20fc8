/*
 * Decodes the text of a node from RON: a literal, a key, a format with arguments or a binding. The
 * variant name is read first and its index picks the payload reader. Failures stay in the reader,
 * so callers must check it before using the result.
 */
#include "quillon_ui/def/text_source.hpp"

#include <array>

namespace quillon_ui::def {
namespace {

using quillon_ron::Reader;

// The order matters: the index returned by read_variant selects both the name here and the case in
// the switch below.
constexpr std::array<std::string_view, 4> TEXT_SOURCE_NAMES = {"Literal", "Key", "Format", "Bind"};
constexpr quillon_ron::EnumShape TEXT_SOURCE_SHAPE{"TextSource", TEXT_SOURCE_NAMES};

// `("text")`: the payload of the one-string variants.
std::string read_string_payload(Reader& reader) {
    std::string text;
    reader.read_newtype([&] { text = reader.read_str(); });
    return text;
}

}  // namespace

void ron_read(Reader& reader, FormatArgumentDef& out) {
    reader.read_tuple(2, "a tuple of size 2", [&](std::size_t i) {
        if (i == 0)
            out.name = reader.read_str();
        else
            out.path = reader.read_str();
    });
}

void ron_read(Reader& reader, TextSource& out) {
    const int index = reader.read_variant(TEXT_SOURCE_SHAPE);
    // A negative index means no variant was read, and out keeps its earlier value.
    if (index < 0) return;
    reader.push_field(TEXT_SOURCE_NAMES[static_cast<std::size_t>(index)]);
    switch (index) {
        case 0: out = TextSource::literal(read_string_payload(reader)); break;
        case 1: out = TextSource::key(read_string_payload(reader)); break;
        case 2: {
            TextSource::Format format;
            reader.read_tuple(2, "tuple variant TextSource::Format with 2 elements", [&](std::size_t i) {
                if (i == 0)
                    format.key = reader.read_str();
                else
                    quillon_ron::read_value(reader, format.args);
            });
            out.value = std::move(format);
            break;
        }
        default: out = TextSource::bind(read_string_payload(reader)); break;
    }
    // After a failure the variant name stays on the path, so the path still leads to the place of
    // the error.
    if (reader.ok()) reader.pop_path();
}

TextSource read_text_source(Reader& reader) {
    TextSource source;
    ron_read(reader, source);
    return source;
}

}  // namespace quillon_ui::def
