#pragma once
// The value types that every UI definition record shares: where a displayed text comes
// from (`TextSource`), the main axis of a container (`Direction`) and the alignment
// enumeration (`Align`).
//
// Written forms:
//
//     Literal("Quit")                     the text as written
//     Key("menu.quit")                    the localiser's text for the key
//     Format("menu.score", [("points", "game.score")])   a translation with model arguments
//     Bind("game.score")                  the model value at the path
//     Column | Row                        a Direction
//     Start | Center | End | Stretch      an Align
//
// A bare string is not a text source. The variant name of a text source becomes a segment
// of an error's field path (`text.Format[1]`).

#include <quillon_ron/schema.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_ui::def {

/// One argument of a `Format` text source: the name under which the translation refers to
/// it, and the model path its value is read from. Written `("points", "game.score")`.
struct FormatArgumentDef {
    std::string name;
    std::string path;
    friend bool operator==(const FormatArgumentDef&, const FormatArgumentDef&) = default;
};

/// The source of a displayed text.
struct TextSource {
    /// The text itself.
    struct Literal {
        std::string text;
        friend bool operator==(const Literal&, const Literal&) = default;
    };
    /// A translation key.
    struct Key {
        std::string key;
        friend bool operator==(const Key&, const Key&) = default;
    };
    /// A translation key with named arguments read from the model, in written order.
    struct Format {
        std::string key;
        std::vector<FormatArgumentDef> args;
        friend bool operator==(const Format&, const Format&) = default;
    };
    /// A model path whose value is shown.
    struct Bind {
        std::string path;
        friend bool operator==(const Bind&, const Bind&) = default;
    };

    /// The variants in declared order: `Literal`, `Key`, `Format`, `Bind`.
    std::variant<Literal, Key, Format, Bind> value;

    static TextSource literal(std::string text) { return {Literal{std::move(text)}}; }
    static TextSource key(std::string key) { return {Key{std::move(key)}}; }
    static TextSource format(std::string key, std::vector<FormatArgumentDef> args) {
        return {Format{std::move(key), std::move(args)}};
    }
    static TextSource bind(std::string path) { return {Bind{std::move(path)}}; }

    friend bool operator==(const TextSource&, const TextSource&) = default;
};

/// The main axis of a container: `Column` stacks children top to bottom, `Row` places them
/// side by side from left to right.
enum class Direction : std::uint8_t { Column, Row };

/// An alignment: `Start`, `Center`, `End`, `Stretch`.
enum class Align : std::uint8_t { Start, Center, End, Stretch };

/// Reads one text source at the reader's position (the variant name, then its payload).
void ron_read(quillon_ron::Reader& reader, TextSource& out);
/// Reads one `Format` argument pair.
void ron_read(quillon_ron::Reader& reader, FormatArgumentDef& out);

/// Reads one text source; the form of `ron_read`, as a value.
TextSource read_text_source(quillon_ron::Reader& reader);

constexpr auto ron_schema(quillon_ron::Tag<Direction>) {
    using namespace quillon_ron;
    return enumeration<Direction>("Direction", unit<Direction::Column>("Column"), unit<Direction::Row>("Row"));
}

constexpr auto ron_schema(quillon_ron::Tag<Align>) {
    using namespace quillon_ron;
    return enumeration<Align>("Align", unit<Align::Start>("Start"), unit<Align::Center>("Center"),
                              unit<Align::End>("End"), unit<Align::Stretch>("Stretch"));
}

}  // namespace quillon_ui::def
