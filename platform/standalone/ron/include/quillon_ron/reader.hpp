#pragma once
// The typed pull reader. A reader walks one RON text; definition readers drive it value by
// value (or through the record descriptors of schema.hpp). The first error is kept and
// every later call becomes a no-op that returns a neutral value, so a reader can be
// written straight through and check `ok()` where it must stop; `finish()` returns the
// result as `Expected`.
//
// Nesting: every construct entered counts one level while it is open: a record's field
// block, each field value, a list or tuple, each element, a map, each map value, each
// `Some(...)`. Opening a level when `recursion_limit` levels are open fails with
// "Exceeded recursion limit". Skipping, raw capture and the value tree count the same way.
//
// Paths: the reader keeps the field path of the value being read: a field name is added as
// soon as it is read (so an unknown field is reported at its own name), removed while the
// record checks duplicates and missing fields (reported at the record's path), and added
// again for the value; list and tuple items add "[n]", map values their key; "?" stands
// where no field name could be read. An error records the path at the moment it arose.

#include "quillon_ron/error.hpp"
#include "quillon_ron/lexer.hpp"
#include "quillon_ron/value_kind.hpp"

#include <quillon_base/expected.hpp>

#include <bitset>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quillon_ron {

class ValueTree;

/// The RON extensions a text may enable with `#![enable(...)]`.
enum class Extension : std::uint8_t {
    ImplicitSome = 1,           ///< "implicit_some": a bare value is read as `Some` of it
    UnwrapNewtypes = 2,         ///< "unwrap_newtypes": a newtype struct is written as its field
    UnwrapVariantNewtypes = 4,  ///< "unwrap_variant_newtypes": `V(a: 1)` for a newtype variant of a record
    ExplicitStructNames = 8,    ///< "explicit_struct_names": record names are required
};

/// A set of extensions.
struct Extensions {
    std::uint8_t bits = 0;
    bool has(Extension e) const { return (bits & static_cast<std::uint8_t>(e)) != 0; }
    void enable(Extension e) { bits |= static_cast<std::uint8_t>(e); }
};

/// How a reader is opened. The zero value is the standard: no extension enabled unless the
/// text enables one, nesting limited to 128 levels.
struct Options {
    std::uint32_t recursion_limit = 128;
    Extensions extensions{};
};

/// The exact text of one value and its byte span in the reader's text.
struct RawValue {
    std::string_view text;
    Span span;
};

/// One field of a record as the reader sees it: its name and whether it must be written.
struct FieldSpec {
    std::string_view name;
    bool required = true;
};

/// The shape of a record for `begin_struct`: its name (empty when the record has none; it
/// may then not be written), its fields in declaration order, and what an unknown field
/// does (refused, or skipped with its value).
struct StructShape {
    std::string_view name;
    std::span<const FieldSpec> fields;
    bool skip_unknown = false;
};

/// The names of an enumeration for `read_variant`: the enumeration's name (for messages)
/// and its variant names in declaration order.
struct EnumShape {
    std::string_view name;
    std::span<const std::string_view> variants;
};

/// The integer types the reader converts to, for bounds and suffix checks.
enum class IntType : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64 };

template <typename I>
constexpr IntType int_type_of() {
    static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool> && sizeof(I) <= 8);
    if constexpr (std::is_signed_v<I>) {
        return sizeof(I) == 1   ? IntType::I8
               : sizeof(I) == 2 ? IntType::I16
               : sizeof(I) == 4 ? IntType::I32
                                : IntType::I64;
    } else {
        return sizeof(I) == 1   ? IntType::U8
               : sizeof(I) == 2 ? IntType::U16
               : sizeof(I) == 4 ? IntType::U32
                                : IntType::U64;
    }
}

class Reader {
public:
    /// Opens a reader on `text`: checks that it is UTF-8 and reads the extension attributes
    /// at its start. A failure there is the reader's first error (see `ok`).
    explicit Reader(std::string_view text, Options options = {});

    /// Opens a reader and returns the opening error, if any, as a value.
    static quillon::Expected<Reader, Error> open(std::string_view text, Options options = {});
    /// A reader on `span` of `text` that takes `options` as they are (no attributes are
    /// read): for re-reading a value that an earlier read delimited. Positions stay those
    /// of `text`.
    static Reader at(std::string_view text, Span span, Options options);

    // ---- state ---------------------------------------------------------------------------

    /// False once an error was met; every read after it does nothing.
    bool ok() const { return !failed_; }
    /// The first error (meaningful only when `!ok()`).
    const Error& error() const { return error_; }
    /// `ok()` as an Expected: the error when there is one.
    quillon::Expected<void, Error> status() const;
    /// Checks that only whitespace and comments follow ("Non-whitespace trailing
    /// characters", path "."), then returns `value` or the first error.
    template <typename T>
    quillon::Expected<T, Error> finish(T value) {
        end();
        if (failed_) return quillon::unexpected(error_);
        return value;
    }
    /// The trailing check alone.
    bool end();

    const Options& options() const { return options_; }
    bool has_extension(Extension e) const { return options_.extensions.has(e); }
    std::string_view text() const { return text_; }
    /// The byte offset of the reader (after the last token consumed).
    std::size_t offset() const { return lexer_.offset(); }
    /// The start of the last value that a read function began, for errors about it.
    std::size_t value_start() const { return value_start_; }

    // ---- errors --------------------------------------------------------------------------

    /// Fails at the next token (after whitespace and comments).
    void fail(Error error);
    void fail(ErrorCode code) { fail(Error::of(code)); }
    /// Fails at a byte offset.
    void fail_at(std::size_t offset, Error error);
    /// Fails at the start of the last value read with a reader's own message (for example
    /// "expected a def reference in 'mod:name' form").
    void fail_value(std::string message);

    // ---- path ----------------------------------------------------------------------------

    /// Appends a field or variant name segment (the view must outlive its segment).
    void push_field(std::string_view name);
    /// Appends "[index]".
    void push_index(std::size_t index);
    /// Appends "?" (no key could be read here).
    void push_unknown();
    void pop_path();
    /// The current path in text form ("." when empty).
    std::string path_text() const;
    std::size_t path_depth() const { return path_.size(); }

    // ---- nesting -------------------------------------------------------------------------

    /// Opens one nesting level; fails at `offset` when the limit is reached.
    bool enter(std::size_t offset);
    void leave() { ++levels_left_; }

    // ---- tokens --------------------------------------------------------------------------

    /// Skips whitespace and comments and tells the kind of the next token.
    TokenKind peek();
    /// The identifier at the next token without consuming it (empty when none).
    std::string_view peek_identifier(bool* raw = nullptr);
    /// Consumes `c` as the next token when it is one.
    bool eat(char c);
    /// True when the next token is `(`.
    bool peek_open() { return peek() == TokenKind::Open; }
    /// The kind of the next value as the self-describing read would recognise it, and the
    /// name written before a parenthesis (into `name`), without consuming anything. A
    /// malformed token is not reported here but by the read that follows.
    ValueKind peek_value_kind(std::string_view* name = nullptr);

    // ---- scalars -------------------------------------------------------------------------

    bool read_bool();
    /// An integer in any RON form (sign, 0x/0o/0b, underscores, suffix, byte literal),
    /// checked against the bounds of `I` ("Integer is out of bounds").
    template <typename I>
    I read_int() {
        std::int64_t s = 0;
        std::uint64_t u = 0;
        if (!read_integer(int_type_of<I>(), s, u)) return I{};
        if constexpr (std::is_signed_v<I>)
            return static_cast<I>(s);
        else
            return static_cast<I>(u);
    }
    /// A number read as a 32-bit float: integers, decimals, exponents, inf and NaN with an
    /// optional sign; the suffix f32 is accepted, any other suffix refused.
    float read_f32();
    /// The same at 64-bit precision; the accepted suffix is f64.
    double read_f64();
    /// A quoted or raw string, decoded.
    std::string read_string();
    /// The same, as a view that is valid until the next read.
    std::string_view read_str();
    char32_t read_char();
    /// A byte string (b"..." or br"..."), as bytes.
    std::string read_byte_string();
    /// A bare identifier (raw identifiers give their name without `r#`).
    std::string_view read_identifier();
    /// `()`, or the unit struct's bare `name` when `name` is not empty. Another name fails
    /// with "Expected struct `{}` but found `{}`", anything else with "Expected unit".
    void read_unit(std::string_view name = {});

    // ---- records -------------------------------------------------------------------------

    /// Reads an optional record name (which must be `shape.name`), then `(`. The shape must
    /// outlive the record.
    bool begin_struct(const StructShape& shape);
    /// Reads `(` only (the body of a struct variant, whose name was the variant's).
    bool begin_struct_body(const StructShape& shape);
    /// The next field of the current record: its index in the shape, with the reader
    /// positioned at its value, or -1 at the closing `)` (missing required fields are then
    /// reported in declaration order) or on an error.
    int next_field();
    /// A record body of any fields: an optional name (not checked), then `(`. Read its
    /// fields with `next_any_field`.
    bool begin_fields();
    /// The next field name of a `begin_fields` body, with the reader at its value (path and
    /// level entered; `value_start()` is the name's offset); empty at `)` or on an error.
    std::string_view next_any_field();

    // ---- sequences and maps --------------------------------------------------------------

    /// `[`. Then `next_element()` until it returns false.
    bool begin_list();
    /// An optional tuple name (which must be `name`, when given; empty = none allowed),
    /// then `(`. Elements are read like list elements; `end_tuple` closes it.
    bool begin_tuple(std::string_view name = {}, bool name_allowed = false);
    /// True when another element of the current list or tuple follows; false at its end
    /// (consumed) or on an error.
    bool next_element();
    /// Closes a tuple after its last expected element: optional comma, then `)` ("Expected
    /// closing `)`" otherwise).
    bool end_tuple();
    /// Reads a tuple of exactly `count` elements with `element(i)`; fewer fail with
    /// "Expected {expectation} but found {n elements} instead", more with "Expected closing `)`".
    template <typename F>
    bool read_tuple(std::size_t count, std::string_view expectation, F&& element, std::string_view name = {},
                    bool name_allowed = false) {
        if (!begin_tuple(name, name_allowed)) return false;
        for (std::size_t i = 0; i < count; ++i) {
            if (!next_element()) {
                if (!failed_) tuple_too_short(expectation, i);
                return false;
            }
            element(i);
            if (failed_) return false;
        }
        return end_tuple();
    }

    /// `{`. Then `next_entry()`; for each entry read the key with any read function, then
    /// `map_value(segment)` with the key's text for the path, then the value.
    bool begin_map();
    bool next_entry();
    bool map_value(std::string_view key_segment);

    // ---- options, newtypes, enumerations -------------------------------------------------

    /// `None` (returns false), `Some(` (returns true; read the value, then `end_option`),
    /// or under implicit_some a bare value (true). Anything else fails with "Expected
    /// option"; check `ok()` to tell `None` from a failure.
    bool begin_option();
    /// Under unwrap_variant_newtypes, `Some(field: ...)` holds a record without the
    /// record's own parentheses. When the next value has that form, consumes `Some`,
    /// opens the option and returns true: read the record from its `(`, then call
    /// `end_option`. Otherwise consumes nothing and returns false.
    bool begin_unwrapped_some();
    bool end_option();
    /// Reads an option whose inner value is read by `inner()`; returns whether it is present.
    template <typename F>
    bool read_option(F&& inner) {
        if (!begin_option()) return false;
        inner();
        return end_option() && !failed_;
    }
    /// A variant name of `shape`: its index, or -1 ("Expected identifier" when no name is
    /// written, the unknown-variant error when it is none of the names). The body, if the
    /// variant has one, is read next by the caller.
    int read_variant(const EnumShape& shape);
    /// `(` inner `)` of a newtype variant or newtype struct; `inner()` reads the value.
    template <typename F>
    bool read_newtype(F&& inner, std::string_view name = {}, bool name_allowed = false) {
        if (!begin_tuple(name, name_allowed)) return false;
        if (!next_element()) {
            if (!failed_) tuple_too_short("tuple struct with 1 element", 0);
            return false;
        }
        inner();
        return !failed_ && end_tuple();
    }

    /// `(` inner `)` of a newtype variant whose value adds no path segment of its own, so
    /// that a fault inside it is reported at the variant's path; a comma may follow the
    /// value. Without `(`: "Expected opening `(`".
    template <typename F>
    bool read_newtype_body(F&& inner) {
        if (failed_) return false;
        peek();
        const std::size_t open_at = offset();
        if (!eat('(')) {
            fail(ErrorCode::ExpectedStructLike);
            return false;
        }
        if (!enter(open_at)) return false;
        inner();
        if (!failed_) {
            eat(',');
            if (!eat(')')) fail(ErrorCode::ExpectedStructLikeEnd);
        }
        leave();
        return !failed_;
    }

    // ---- any value -----------------------------------------------------------------------

    /// Reads one complete value of any kind and discards it.
    bool skip_value();
    /// Captures one complete value's exact text (from its first to its last character).
    RawValue read_raw();
    /// The same, extended over comments that follow the value before the next token
    /// (without the whitespace after them).
    RawValue read_raw_with_comments();
    /// Reads one value into `tree` as a self-describing value (see value.hpp).
    bool read_value(ValueTree& tree);

    /// A reader on one span of this reader's text (for trying typed forms on a buffered
    /// value): same text, options and path; nesting continues from the current level.
    Reader sub_reader(Span span) const;

    /// Reads an untagged value: captures it, then tries `forms` in order, each on its own
    /// sub-reader, until one reads the whole value without error. When none does, fails
    /// with "data did not match any variant of untagged enum {enum_name}" at the value.
    /// Each form is called as `form(Reader&)` and returns nothing; its errors stay local.
    template <typename... Forms>
    bool read_untagged(std::string_view enum_name, Forms&&... forms) {
        const RawValue raw = read_raw();
        if (failed_) return false;
        bool matched = false;
        auto attempt = [&](auto&& form) {
            if (matched) return;
            Reader sub = sub_reader(raw.span);
            form(sub);
            if (sub.ok() && sub.end()) matched = true;
        };
        (attempt(forms), ...);
        if (!matched) untagged_mismatch(enum_name, raw.span.start);
        return matched;
    }

private:
    struct Segment {
        enum Kind : std::uint8_t { Field, Index, Unknown } kind;
        std::string_view name;
        std::size_t index;
    };
    enum class FrameKind : std::uint8_t { Struct, List, Tuple, Map, Option };
    struct Frame {
        explicit Frame(FrameKind k) : kind(k) {}
        FrameKind kind;
        bool value_open = false;  // a field value / element / map value is being read
        bool had_comma = false;
        bool explicit_some = false;
        std::uint32_t count = 0;
        const StructShape* shape = nullptr;
        std::bitset<128> seen;
    };

    Reader() = default;
    void read_attributes();
    bool skip();
    // Skips trivia, records the value start and requires a token of `kind`.
    bool start_token(TokenKind kind, ErrorCode missing);
    void fail_lex();
    bool read_integer(IntType type, std::int64_t& s, std::uint64_t& u);
    // Whether the `(` at `open_at`, just after `Some`, opens an unwrapped record.
    bool unwrapped_some_at(std::size_t open_at) const;
    bool read_float(bool is_f32, double& value);
    bool open_struct(const StructShape& shape, bool allow_name);
    bool open_container(char opener, ErrorCode missing, FrameKind kind);
    void close_element(Frame& frame);
    int advance_struct(std::string_view& name, std::size_t& name_at);
    void tuple_too_short(std::string_view expectation, std::size_t found);
    void untagged_mismatch(std::string_view enum_name, std::size_t offset);
    template <typename Sink>
    bool parse_any(Sink& sink);
    template <typename Sink>
    bool parse_paren_body(Sink& sink, std::size_t start, std::string_view name);
    template <typename Sink>
    bool parse_level(Sink& sink);
    template <typename Element>
    bool parse_elements(char closer, ErrorCode missing_close, std::uint32_t& count, Element&& element);

    std::string_view text_;
    Lexer lexer_{std::string_view()};
    Options options_;
    std::uint32_t levels_left_ = 128;
    bool failed_ = false;
    Error error_;
    std::size_t value_start_ = 0;
    std::size_t last_close_ = 0;
    std::vector<Segment> path_;
    std::vector<Frame> frames_;
    std::string scratch_;
};

}  // namespace quillon_ron
