/*
 * Reads RON text on demand: the caller asks for scalars or steps through containers, and the lexer
 * moves forward as it does. Open containers sit in frames_, the current location in path_ and the
 * remaining depth in levels_left_, and these have to change together. The end of an element is
 * noticed by the next call on its container, so the caller must read the value between two such
 * calls. The first failure is stored and turns later reads into calls that do nothing and return
 * defaults. Values without a known type go through the recursive parse_any, which reports to a
 * sink that either discards them or builds a ValueTree.
 */
#include "quillon_ron/reader.hpp"

#include "number.hpp"
#include "quillon_base/utf8.hpp"
#include "quillon_ron/value.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include <quillon_base/panic.hpp>

namespace quillon_ron {
namespace {

/// Whether a struct field (`name :`) starts at the probe's position.
bool field_ahead(Lexer probe) {
    // The probe is a copy, so the caller's lexer stays where it is. `x: 1` gives true, `x, 1`
    // gives false.
    if (probe.scan_identifier().empty() || !probe.skip_trivia()) return false;
    return probe.peek_byte() == ':';
}

/// Whether `#`, trivia and `!` (the start of an attribute) come at the probe's position.
bool attribute_ahead(Lexer probe) {
    if (!probe.eat('#') || !probe.skip_trivia()) return false;
    return probe.peek_byte() == '!';
}

}  // namespace

// ---- opening -------------------------------------------------------------------------------

Reader::Reader(std::string_view text, Options options)
    : text_(text), lexer_(text), options_(options), levels_left_(options.recursion_limit) {
    path_.reserve(16);
    frames_.reserve(16);
    // The whole text is checked before the first token is read, and the error points to where the
    // valid part ends. A constructor cannot return the error, so it is stored and open passes it
    // on.
    if (const auto bad = quillon::find_utf8_error(text)) {
        fail_at(bad->valid_up_to, Error::of(ErrorCode::InvalidUtf8));
        return;
    }
    read_attributes();
}

// Bad UTF-8 and bad attributes therefore show up here and not at the first read.
quillon::Expected<Reader, Error> Reader::open(std::string_view text, Options options) {
    Reader reader(text, options);
    if (!reader.ok()) return quillon::unexpected(reader.error());
    return reader;
}

// Reads one span of a larger text. The text is cut at the end of the span but not at its start, so
// offsets and error positions still refer to the whole. Attributes are not read; extensions come
// from `options` alone.
Reader Reader::at(std::string_view text, Span span, Options options) {
    Reader reader;
    reader.text_ = text.substr(0, span.end);
    reader.lexer_ = Lexer(reader.text_, span.start);
    reader.options_ = options;
    reader.levels_left_ = options.recursion_limit;
    // The check runs on a substring, so its offset is relative and span.start has to be added
    // back.
    if (const auto bad = quillon::find_utf8_error(reader.text_.substr(span.start)))
        reader.fail_at(span.start + bad->valid_up_to, Error::of(ErrorCode::InvalidUtf8));
    return reader;
}

// Continues inside this reader's text with the same options, path and remaining depth, so errors
// and the recursion limit behave as if the value were read in place. It starts with no open frames
// and does not repeat the UTF-8 check.
Reader Reader::sub_reader(Span span) const {
    Reader reader;
    reader.text_ = text_.substr(0, span.end);
    reader.lexer_ = Lexer(reader.text_, span.start);
    reader.options_ = options_;
    reader.levels_left_ = levels_left_;
    reader.path_ = path_;
    return reader;
}

// `#![enable(name, name)]`, any number of times, before the value.
void Reader::read_attributes() {
    while (true) {
        if (!skip()) return;
        // Looks ahead without consuming, so a `#` that starts no attribute is left for the read of
        // the value.
        if (!attribute_ahead(lexer_)) return;
        // Errors in the fixed part of the attribute are reported at its `#`, not at the token that
        // broke it.
        const std::size_t start = lexer_.offset();
        lexer_.advance();
        if (!skip()) return;
        lexer_.advance();  // the `!`
        if (!skip()) return;
        if (!lexer_.eat('[')) return fail_at(start, Error::of(ErrorCode::ExpectedAttribute));
        if (!skip()) return;
        if (lexer_.scan_identifier() != "enable") return fail_at(start, Error::of(ErrorCode::ExpectedAttribute));
        if (!skip()) return;
        if (!lexer_.eat('(')) return fail_at(start, Error::of(ErrorCode::ExpectedAttribute));
        bool first = true;
        while (true) {
            if (!skip()) return;
            if (lexer_.eat(')')) break;
            // After the first name a comma is required, and the second test for `)` allows a
            // trailing one. `enable(a,)` and `enable()` pass, while `enable(,)` fails because no
            // name is found.
            if (!first && !lexer_.eat(',')) return fail(ErrorCode::ExpectedAttributeEnd);
            if (!skip()) return;
            if (!first && lexer_.eat(')')) break;
            first = false;
            const std::size_t name_at = lexer_.offset();
            const std::string_view name = lexer_.scan_identifier();
            if (name.empty()) return fail(ErrorCode::ExpectedAttributeEnd);
            // Names add to the extensions the caller passed in; an attribute cannot switch one
            // off.
            if (name == "implicit_some")
                options_.extensions.enable(Extension::ImplicitSome);
            else if (name == "unwrap_newtypes")
                options_.extensions.enable(Extension::UnwrapNewtypes);
            else if (name == "unwrap_variant_newtypes")
                options_.extensions.enable(Extension::UnwrapVariantNewtypes);
            else if (name == "explicit_struct_names")
                options_.extensions.enable(Extension::ExplicitStructNames);
            else {
                Error error = Error::of(ErrorCode::NoSuchExtension);
                error.found = std::string(name);
                return fail_at(name_at, std::move(error));
            }
        }
        if (!skip()) return;
        if (!lexer_.eat(']')) return fail(ErrorCode::ExpectedAttributeEnd);
    }
}

// ---- state and errors ----------------------------------------------------------------------

quillon::Expected<void, Error> Reader::status() const {
    if (failed_) return quillon::unexpected(error_);
    return {};
}

// Call this after the last value. It accepts trailing whitespace and comments but nothing else: `1
// 2` fails at offset 2.
bool Reader::end() {
    if (failed_) return false;
    if (!skip()) return false;
    if (!lexer_.at_end()) {
        // What is left over belongs to no field, so the error gets the root path `.`.
        path_.clear();
        fail_at(lexer_.offset(), Error::of(ErrorCode::TrailingCharacters));
        return false;
    }
    return true;
}

// Moves past whitespace and comments first, so the error points at the offending token. If that
// trivia is itself broken, its own error is reported instead.
void Reader::fail(Error error) {
    if (failed_) return;
    if (!lexer_.skip_trivia()) return fail_lex();
    fail_at(lexer_.offset(), std::move(error));
}

// The first error wins, so callers may report a follow-up problem without hiding the cause. Path
// and position are worked out at once, while path_ still describes the place of the failure.
void Reader::fail_at(std::size_t offset, Error error) {
    if (failed_) return;
    failed_ = true;
    error_ = std::move(error);
    error_.offset = offset;
    error_.position = position_of(text_, offset);
    error_.path = path_text();
}

// For a value that was read correctly but that the caller rejects; the error goes to where the
// most recent value began, which is why the read methods set value_start_.
void Reader::fail_value(std::string message) { fail_at(value_start_, Error::custom(std::move(message))); }

// Use this only after a lexer call has returned false, since it copies the failure that call left
// behind.
void Reader::fail_lex() {
    const LexFailure& f = lexer_.failure();
    Error error = Error::of(f.code);
    error.found = f.found;
    error.count = f.count;
    fail_at(f.offset, std::move(error));
}

// Most methods start with this call. It returns false once the reader has failed, which is what
// makes later reads do nothing.
bool Reader::skip() {
    if (failed_) return false;
    if (!lexer_.skip_trivia()) {
        fail_lex();
        return false;
    }
    return true;
}

// ---- path and nesting ----------------------------------------------------------------------

void Reader::push_field(std::string_view name) { path_.push_back({Segment::Field, name, 0}); }
void Reader::push_index(std::size_t index) { path_.push_back({Segment::Index, {}, index}); }
// Stands for a field whose name could not be read and shows as `?` in the path.
void Reader::push_unknown() { path_.push_back({Segment::Unknown, {}, 0}); }
void Reader::pop_path() {
    if (!path_.empty()) path_.pop_back();
}

// Field `a`, index 2 and field `b` give `a[2].b`: an index follows directly, a name gets a dot
// unless it comes first.
std::string Reader::path_text() const {
    if (path_.empty()) return ".";
    std::string out;
    for (const Segment& s : path_) {
        switch (s.kind) {
            case Segment::Index: out += fmt::format("[{}]", s.index); break;
            case Segment::Field:
                if (!out.empty()) out += '.';
                out += s.name;
                break;
            case Segment::Unknown:
                if (!out.empty()) out += '.';
                out += '?';
                break;
        }
    }
    return out;
}

// Takes one level of the recursion limit; leave is its counterpart. Containers and the elements in
// them both take one, so `[1]` needs two levels.
bool Reader::enter(std::size_t offset) {
    if (failed_) return false;
    if (levels_left_ == 0) {
        fail_at(offset, Error::of(ErrorCode::ExceededRecursionLimit));
        return false;
    }
    --levels_left_;
    return true;
}

// ---- tokens --------------------------------------------------------------------------------

TokenKind Reader::peek() {
    // A failed reader reports End, so a caller that loops over tokens stops.
    if (!skip()) return TokenKind::End;
    return lexer_.peek_kind();
}

std::string_view Reader::peek_identifier(bool* raw) {
    if (!skip()) return {};
    return lexer_.peek_identifier(raw);
}

bool Reader::eat(char c) {
    if (!skip()) return false;
    return lexer_.eat(c);
}

// ---- scalars -------------------------------------------------------------------------------

bool Reader::read_bool() {
    // A false result can also mean failure, so the caller has to check the status. The raw
    // identifier `r#true` is not a boolean.
    if (!skip()) return false;
    value_start_ = lexer_.offset();
    bool raw = false;
    const std::string_view word = lexer_.peek_identifier(&raw);
    if (!raw && (word == "true" || word == "false")) {
        lexer_.advance(word.size());
        return word == "true";
    }
    fail(ErrorCode::ExpectedBoolean);
    return false;
}

bool Reader::read_integer(IntType type, std::int64_t& s, std::uint64_t& u) {
    if (!skip()) return false;
    value_start_ = lexer_.offset();
    const TokenKind kind = lexer_.peek_kind();
    number::Integer value;
    // A byte literal counts as an integer: `b'a'` reads as 97 and then passes the same range check
    // as a number.
    if (kind == TokenKind::Byte) {
        std::uint8_t byte = 0;
        if (!lexer_.scan_byte(byte)) {
            fail_lex();
            return false;
        }
        value.magnitude = byte;
    } else if (kind == TokenKind::Number) {
        NumberToken token;
        if (!lexer_.scan_number(token)) {
            fail_lex();
            return false;
        }
        if (token.is_float) {
            fail_at(token.span.start, Error::of(ErrorCode::ExpectedInteger));
            return false;
        }
        // A suffix must name the requested type exactly. `5u8` is refused for a U16 even though 5
        // would fit.
        if (token.suffix != NumberSuffix::None && token.suffix != number::suffix_of(type)) {
            Error error = Error::of(ErrorCode::InvalidValueForType);
            error.expected = std::string(number::describe_int_type(type));
            error.found = fmt::format("the integer `{}`", text_.substr(token.span.start, token.span.size()));
            fail_at(token.span.start, std::move(error));
            return false;
        }
        if (!number::accumulate(token, value)) {
            fail_at(token.span.start, Error::of(ErrorCode::IntegerOutOfBounds));
            return false;
        }
    } else {
        fail(ErrorCode::ExpectedInteger);
        return false;
    }
    // Catches byte literals as well: byte 255 does not fit I8, whose highest value is 127.
    if (!number::fits(value, type, s, u)) {
        fail_at(value_start_, Error::of(ErrorCode::IntegerOutOfBounds));
        return false;
    }
    return true;
}

bool Reader::read_float(bool is_f32, double& value) {
    if (!skip()) return false;
    value_start_ = lexer_.offset();
    const TokenKind kind = lexer_.peek_kind();
    bool numeric = kind == TokenKind::Number;
    if (kind == TokenKind::Identifier) {
        const std::string_view word = lexer_.peek_identifier();
        // Compares only the first three letters, because a suffix may be joined to the word as in
        // `inff32`. scan_number then decides whether the whole word is a number.
        numeric = word.substr(0, 3) == "inf" || word.substr(0, 3) == "NaN";
    }
    if (!numeric) {
        fail(ErrorCode::ExpectedFloat);
        return false;
    }
    NumberToken token;
    if (!lexer_.scan_number(token)) {
        fail_lex();
        return false;
    }
    // As with integers, a suffix of the other float width or of an integer type is refused; a
    // number without a suffix fits both widths.
    const NumberSuffix own = is_f32 ? NumberSuffix::F32 : NumberSuffix::F64;
    if (token.suffix != NumberSuffix::None && token.suffix != own) {
        Error error = Error::of(ErrorCode::InvalidValueForType);
        error.expected = is_f32 ? "a 32-bit floating point number" : "a 64-bit floating point number";
        error.found = fmt::format("the number `{}`", text_.substr(token.span.start, token.span.size()));
        fail_at(token.span.start, std::move(error));
        return false;
    }
    const ErrorCode problem = number::to_float(token, is_f32, value);
    if (problem != ErrorCode::Message) {
        fail_at(token.span.start, Error::of(problem));
        return false;
    }
    return true;
}

// Common start of the string, character and byte string reads: notes where the value begins and
// checks the token's kind without consuming it.
bool Reader::start_token(TokenKind kind, ErrorCode missing) {
    if (!skip()) return false;
    value_start_ = lexer_.offset();
    if (lexer_.peek_kind() != kind) {
        fail(missing);
        return false;
    }
    return true;
}

float Reader::read_f32() {
    double value = 0;
    if (!read_float(true, value)) return 0.0f;
    return static_cast<float>(value);  // exact: to_float already rounded to float
}

double Reader::read_f64() {
    double value = 0;
    if (!read_float(false, value)) return 0.0;
    return value;
}

// The result may point into scratch_, which the next string read or skipped overwrites. Use
// read_string to keep the text.
std::string_view Reader::read_str() {
    if (!start_token(TokenKind::String, ErrorCode::ExpectedString)) return {};
    std::string_view out;
    if (!lexer_.scan_string(scratch_, out)) {
        fail_lex();
        return {};
    }
    return out;
}

std::string Reader::read_string() { return std::string(read_str()); }

char32_t Reader::read_char() {
    if (!start_token(TokenKind::Char, ErrorCode::ExpectedChar)) return 0;
    char32_t c = 0;
    if (!lexer_.scan_char(c)) {
        fail_lex();
        return 0;
    }
    return c;
}

std::string Reader::read_byte_string() {
    if (!start_token(TokenKind::ByteString, ErrorCode::ExpectedByteString)) return {};
    std::string out;
    // A failure is recorded in the reader, so the caller must check the status before using the
    // bytes.
    if (!lexer_.scan_byte_string(out)) fail_lex();
    return out;
}

std::string_view Reader::read_identifier() {
    if (!skip()) return {};
    value_start_ = lexer_.offset();
    const std::string_view name = lexer_.scan_identifier();
    if (name.empty()) fail(ErrorCode::ExpectedIdentifier);
    return name;
}

// Accepts `()` or, if `name` is given, the bare name. With an empty `name` a word in this place is
// an ExpectedUnit error.
void Reader::read_unit(std::string_view name) {
    if (!skip()) return;
    value_start_ = lexer_.offset();
    if (lexer_.peek_byte() == '(') {
        const std::size_t start = lexer_.offset();
        lexer_.advance();
        if (!skip()) return;
        if (lexer_.eat(')')) return;
        // Something stands between the parentheses; the error points at the opening one.
        return fail_at(start, Error::of(ErrorCode::ExpectedUnit));
    }
    const std::string_view word = lexer_.peek_identifier();
    if (!name.empty() && !word.empty()) {
        if (word == name) {
            // Scans the identifier again instead of advancing by word.size(), because a raw name
            // also has an `r#` that `word` leaves out.
            lexer_.scan_identifier();
            return;
        }
        Error error = Error::of(ErrorCode::ExpectedDifferentStructName);
        error.expected = std::string(name);
        error.found = std::string(word);
        return fail(std::move(error));
    }
    fail(ErrorCode::ExpectedUnit);
}

// ---- records -------------------------------------------------------------------------------

bool Reader::open_struct(const StructShape& shape, bool allow_name) {
    if (!skip()) return false;
    value_start_ = lexer_.offset();
    // Too many fields is a mistake in the calling program and not in the text, so it panics
    // instead of setting an error.
    if (shape.fields.size() > 128)
        quillon::panic("a record shape holds at most 128 fields ({} given)", shape.fields.size());
    // The name may be left out unless ExplicitStructNames is on. If it is written it must match,
    // and a shape without a name accepts none.
    if (allow_name) {
        bool raw = false;
        const std::string_view word = lexer_.peek_identifier(&raw);
        if (!word.empty()) {
            if (shape.name.empty() || word != shape.name) {
                Error error = Error::of(shape.name.empty() ? ErrorCode::ExpectedNamedStructLike
                                                           : ErrorCode::ExpectedDifferentStructName);
                error.expected = std::string(shape.name);
                error.found = std::string(word);
                fail(std::move(error));
                return false;
            }
            lexer_.scan_identifier();
            if (!skip()) return false;
        } else if (has_extension(Extension::ExplicitStructNames) && !shape.name.empty()) {
            Error error = Error::of(ErrorCode::ExpectedStructName);
            error.expected = std::string(shape.name);
            fail(std::move(error));
            return false;
        }
    }
    // Taken after the name, so a depth error points at the parenthesis while value_start_ stays at
    // the name.
    const std::size_t open_at = lexer_.offset();
    if (!lexer_.eat('(')) {
        Error error = Error::of(allow_name ? ErrorCode::ExpectedNamedStructLike : ErrorCode::ExpectedStructLike);
        error.expected = std::string(shape.name);
        fail(std::move(error));
        return false;
    }
    if (!enter(open_at)) return false;
    Frame frame(FrameKind::Struct);
    // The frame keeps a pointer, so the shape must live until the record has been read to its end.
    frame.shape = &shape;
    // Pushed last, so a failed opening leaves no frame behind.
    frames_.push_back(frame);
    return true;
}

bool Reader::begin_struct(const StructShape& shape) { return open_struct(shape, true); }
// For callers that have already consumed the name, for example with read_variant; a name in front
// of the parenthesis is an error here.
bool Reader::begin_struct_body(const StructShape& shape) { return open_struct(shape, false); }

// Finishes the element that the caller has just read: drops its path segment, gives back its level
// and notes whether a comma follows. Before the first element there is nothing to finish and it
// returns at once.
void Reader::close_element(Frame& frame) {
    if (!frame.value_open) return;
    // Cleared first, so the path and level of one element cannot be released twice.
    frame.value_open = false;
    pop_path();
    leave();
    if (!skip()) return;
    frame.had_comma = lexer_.eat(',');
}

// Moves to the next field name of the current record: 1 with the name read, 0 after the
// closing parenthesis (consumed, frame still open), -1 on an error.
int Reader::advance_struct(std::string_view& name, std::size_t& name_at) {
    Frame& frame = frames_.back();
    close_element(frame);
    if (!skip()) return -1;
    // Tested before the comma rule, so both `()` and a trailing comma end the record normally.
    if (lexer_.peek_byte() == ')') {
        // Kept so that an error about missing content can point at the closing parenthesis after
        // it has been consumed.
        last_close_ = lexer_.offset();
        lexer_.advance();
        return 0;
    }
    // `(a: 1 b: 2)` stops at `b`, since no comma followed the first value. Running out of text in
    // an open record gives the same error.
    if ((frame.count > 0 && !frame.had_comma) || lexer_.at_end()) {
        push_unknown();
        fail(ErrorCode::ExpectedStructLikeEnd);
        return -1;
    }
    name_at = lexer_.offset();
    name = lexer_.scan_identifier();
    if (name.empty()) {
        push_unknown();
        fail(ErrorCode::ExpectedIdentifier);
        return -1;
    }
    ++frame.count;
    frame.had_comma = false;
    return 1;
}

// Returns the index of the field in shape.fields with the lexer at its value, which the caller
// must read before calling again. -1 means the end of the record or an error, and the status tells
// which.
int Reader::next_field() {
    if (failed_) return -1;
    if (frames_.empty() || frames_.back().kind != FrameKind::Struct || frames_.back().shape == nullptr) {
        quillon::panic("next_field called outside a record opened with begin_struct");
    }
    while (true) {
        std::string_view name;
        std::size_t name_at = 0;
        const int step = advance_struct(name, name_at);
        if (step < 0) return -1;
        Frame& frame = frames_.back();
        const StructShape& shape = *frame.shape;
        if (step == 0) {
            // Required fields can be checked only at the closing parenthesis, as fields may come
            // in any order. The first one missing in shape order is reported there.
            for (std::size_t i = 0; i < shape.fields.size(); ++i) {
                if (shape.fields[i].required && !frame.seen[i]) {
                    Error error = Error::of(ErrorCode::MissingStructField);
                    error.found = std::string(shape.fields[i].name);
                    error.outer = std::string(shape.name);
                    fail_at(last_close_, std::move(error));
                    return -1;
                }
            }
            // The frame stays open until this check has passed, because `frame` and `shape` are
            // still in use.
            frames_.pop_back();
            leave();
            return -1;
        }
        int index = -1;
        for (std::size_t i = 0; i < shape.fields.size(); ++i) {
            if (shape.fields[i].name == name) {
                index = static_cast<int>(i);
                break;
            }
        }
        // Pushed before the lookup result is used, so an unknown field appears in the path of its
        // error.
        push_field(name);
        if (index < 0) {
            if (!shape.skip_unknown) {
                Error error = Error::of(ErrorCode::NoSuchStructField);
                error.found = std::string(name);
                error.outer = std::string(shape.name);
                error.names.reserve(shape.fields.size());
                for (const FieldSpec& f : shape.fields) error.names.emplace_back(f.name);
                fail_at(name_at, std::move(error));
                return -1;
            }
            // Skipped: read past the colon and the value as if it were a known field.
            if (!skip()) return -1;
            if (!lexer_.eat(':')) {
                fail(ErrorCode::ExpectedMapColon);
                return -1;
            }
            // Skips trivia first, so a depth error points at the value itself.
            if (!skip() || !enter(lexer_.offset())) return -1;
            // Makes the next advance_struct release the path segment and level, just as for a
            // field the caller reads.
            frame.value_open = true;
            // The value is dropped, but it still has to be valid RON.
            if (!skip_value()) return -1;
            continue;
        }
        // A duplicate is reported with the path of the record; the segment goes back on once that
        // check has passed.
        pop_path();
        if (frame.seen[static_cast<std::size_t>(index)]) {
            Error error = Error::of(ErrorCode::DuplicateStructField);
            error.found = std::string(name);
            error.outer = std::string(shape.name);
            fail_at(name_at, std::move(error));
            return -1;
        }
        // Only known fields are marked, so a skipped unknown field may occur more than once.
        frame.seen[static_cast<std::size_t>(index)] = true;
        push_field(name);
        if (!skip()) return -1;
        if (!lexer_.eat(':')) {
            fail(ErrorCode::ExpectedMapColon);
            return -1;
        }
        if (!skip() || !enter(lexer_.offset())) return -1;
        frame.value_open = true;
        return index;
    }
}

// Opens a record without a shape, to be read with next_any_field. A name in front is accepted and
// dropped, whatever it is.
bool Reader::begin_fields() {
    if (!skip()) return false;
    value_start_ = lexer_.offset();
    if (!lexer_.scan_identifier().empty() && !skip()) return false;
    const std::size_t open_at = lexer_.offset();
    if (!lexer_.eat('(')) {
        fail(ErrorCode::ExpectedStructLike);
        return false;
    }
    if (!enter(open_at)) return false;
    frames_.push_back(Frame(FrameKind::Struct));
    return true;
}

// Hands out field names in text order, with no check for unknown, repeated or missing ones. An
// empty result means the end of the record or an error.
std::string_view Reader::next_any_field() {
    if (failed_) return {};
    if (frames_.empty() || frames_.back().kind != FrameKind::Struct || frames_.back().shape != nullptr) {
        quillon::panic("next_any_field called outside a record opened with begin_fields");
    }
    std::string_view name;
    std::size_t name_at = 0;
    const int step = advance_struct(name, name_at);
    if (step <= 0) {
        if (step == 0) {
            frames_.pop_back();
            leave();
        }
        return {};
    }
    push_field(name);
    if (!skip()) return {};
    if (!lexer_.eat(':')) {
        fail(ErrorCode::ExpectedMapColon);
        return {};
    }
    if (!skip() || !enter(lexer_.offset())) return {};
    frames_.back().value_open = true;
    // Lets fail_value point at the field name until the next read moves value_start_.
    value_start_ = name_at;
    return name;
}

// Classifies the next value with a probe, so this reader moves past trivia at most. A failed
// reader, or a token that starts no value, gives Unit. Errors inside the value are left for the
// read that follows.
ValueKind Reader::peek_value_kind(std::string_view* name) {
    if (name) *name = {};
    if (!skip()) return ValueKind::Unit;
    Lexer probe(text_, lexer_.offset());
    switch (probe.peek_kind()) {
        case TokenKind::Number: {
            NumberToken token;
            // A number that does not scan is called an Integer, and reading it then reports the
            // error.
            return probe.scan_number(token) && reads_as_float(token) ? ValueKind::Float : ValueKind::Integer;
        }
        case TokenKind::Byte: return ValueKind::Integer;
        case TokenKind::String: return ValueKind::String;
        case TokenKind::ByteString: return ValueKind::ByteString;
        case TokenKind::Char: return ValueKind::Char;
        case TokenKind::OpenBracket: return ValueKind::List;
        case TokenKind::OpenBrace: return ValueKind::Map;
        case TokenKind::Identifier: {
            bool raw = false;
            const std::string_view word = probe.scan_identifier(&raw);
            // Raw identifiers skip the keyword tests, so `r#None` is an ordinary identifier.
            if (!raw) {
                if (word == "true" || word == "false") return ValueKind::Bool;
                if (is_float_keyword(word)) return ValueKind::Float;
                if (word == "None") return ValueKind::None;
            }
            // Without a parenthesis after it the word stands alone, and that includes a bare
            // `Some`.
            if (!probe.skip_trivia() || probe.peek_byte() != '(') return ValueKind::Identifier;
            if (!raw && word == "Some") return ValueKind::Some;
            if (name) *name = word;
            probe.advance();
            if (!probe.skip_trivia()) return ValueKind::Tuple;
            // `Name()` is an empty tuple, whereas `()` without a name is a unit.
            if (probe.peek_byte() == ')') return ValueKind::Tuple;
            break;
        }
        case TokenKind::Open:
            probe.advance();
            if (!probe.skip_trivia()) return ValueKind::Tuple;
            if (probe.peek_byte() == ')') return ValueKind::Unit;
            break;
        default: return ValueKind::Unit;
    }
    // Inside a parenthesis: `name :` makes a struct.
    return field_ahead(probe) ? ValueKind::Struct : ValueKind::Tuple;
}

// ---- sequences and maps --------------------------------------------------------------------

bool Reader::open_container(char opener, ErrorCode missing, FrameKind kind) {
    // Shared by lists and maps. As with records, the frame is pushed only when the opener was
    // found and a level was left.
    if (!skip()) return false;
    value_start_ = lexer_.offset();
    const std::size_t open_at = lexer_.offset();
    if (!lexer_.eat(opener)) {
        fail(missing);
        return false;
    }
    if (!enter(open_at)) return false;
    frames_.push_back(Frame(kind));
    return true;
}

bool Reader::begin_list() { return open_container('[', ErrorCode::ExpectedArray, FrameKind::List); }

// If `name_allowed` is true the name may still be missing, but a different one is refused. If it
// is false a word in front fails as a missing parenthesis.
bool Reader::begin_tuple(std::string_view name, bool name_allowed) {
    if (!skip()) return false;
    value_start_ = lexer_.offset();
    const std::string_view word = lexer_.peek_identifier();
    if (!word.empty() && name_allowed) {
        if (word != name) {
            Error error = Error::of(ErrorCode::ExpectedDifferentStructName);
            error.expected = std::string(name);
            error.found = std::string(word);
            fail(std::move(error));
            return false;
        }
        lexer_.scan_identifier();
        if (!skip()) return false;
    }
    const std::size_t open_at = lexer_.offset();
    if (!lexer_.eat('(')) {
        Error error = Error::of(name_allowed && !name.empty() ? ErrorCode::ExpectedNamedStructLike
                                                              : ErrorCode::ExpectedStructLike);
        error.expected = std::string(name);
        fail(std::move(error));
        return false;
    }
    if (!enter(open_at)) return false;
    frames_.push_back(Frame(FrameKind::Tuple));
    return true;
}

// True means the lexer stands at an element, which the caller must read before the next call.
// False means the container has closed or an error occurred. After the closer the frame is gone,
// so a further call would act on the enclosing container.
bool Reader::next_element() {
    if (failed_) return false;
    if (frames_.empty() || (frames_.back().kind != FrameKind::List && frames_.back().kind != FrameKind::Tuple)) {
        quillon::panic("next_element called outside a list or tuple");
    }
    Frame& frame = frames_.back();
    close_element(frame);
    if (!skip()) return false;
    const char closer = frame.kind == FrameKind::List ? ']' : ')';
    // Tested before the comma rule, so `[]` and `[1,]` both end here.
    if (lexer_.peek_byte() == closer) {
        last_close_ = lexer_.offset();
        lexer_.advance();
        frames_.pop_back();
        leave();
        return false;
    }
    if ((frame.count > 0 && !frame.had_comma) || lexer_.at_end()) {
        fail(frame.kind == FrameKind::List ? ErrorCode::ExpectedArrayEnd : ErrorCode::ExpectedStructLikeEnd);
        return false;
    }
    // The path uses the count before it goes up, so elements are numbered from 0.
    push_index(frame.count++);
    frame.had_comma = false;
    if (!enter(lexer_.offset())) return false;
    frame.value_open = true;
    return true;
}

// For callers that know the length and stop after the last element. One trailing comma is
// accepted, a further element is an error. Do not call it once next_element has returned false,
// since the tuple's frame has then been popped.
bool Reader::end_tuple() {
    if (failed_) return false;
    Frame& frame = frames_.back();
    close_element(frame);
    if (!skip()) return false;
    if (!lexer_.eat(')')) {
        fail(ErrorCode::ExpectedStructLikeEnd);
        return false;
    }
    frames_.pop_back();
    leave();
    return true;
}

// Call this when next_element returned false too early; the error goes to the closing parenthesis
// just consumed. If that false came from an error, the earlier error stays.
void Reader::tuple_too_short(std::string_view expectation, std::size_t found) {
    Error error = Error::of(ErrorCode::ExpectedDifferentLength);
    error.expected = std::string(expectation);
    error.count = found;
    fail_at(last_close_, std::move(error));
}

bool Reader::begin_map() { return open_container('{', ErrorCode::ExpectedMap, FrameKind::Map); }

// Stops at a key. The caller reads the key, calls map_value and reads the value before calling
// this again.
bool Reader::next_entry() {
    if (failed_) return false;
    if (frames_.empty() || frames_.back().kind != FrameKind::Map) quillon::panic("next_entry called outside a map");
    Frame& frame = frames_.back();
    close_element(frame);
    if (!skip()) return false;
    if (lexer_.peek_byte() == '}') {
        last_close_ = lexer_.offset();
        lexer_.advance();
        frames_.pop_back();
        leave();
        return false;
    }
    if ((frame.count > 0 && !frame.had_comma) || lexer_.at_end()) {
        fail(ErrorCode::ExpectedMapEnd);
        return false;
    }
    // No path segment or level is taken yet; map_value does that, since the path needs the key.
    ++frame.count;
    frame.had_comma = false;
    return true;
}

// Consumes the colon and opens the value. `key_segment` is the caller's text for the key and
// appears only in error paths.
bool Reader::map_value(std::string_view key_segment) {
    if (!skip()) return false;
    if (!lexer_.eat(':')) {
        fail(ErrorCode::ExpectedMapColon);
        return false;
    }
    push_field(key_segment);
    if (!skip() || !enter(lexer_.offset())) return false;
    frames_.back().value_open = true;
    return true;
}

// ---- options and enumerations --------------------------------------------------------------

bool Reader::begin_option() {
    // True means that the inner value comes next and that end_option must follow it. False means
    // None or an error.
    if (!skip()) return false;
    value_start_ = lexer_.offset();
    bool raw = false;
    const std::size_t start = lexer_.offset();
    const std::string_view word = lexer_.peek_identifier(&raw);
    if (!raw && word == "None") {
        lexer_.advance(4);
        return false;
    }
    if (!raw && word == "Some") {
        lexer_.advance(4);
        if (!skip()) return false;
        const std::size_t open_at = lexer_.offset();
        if (lexer_.eat('(')) {
            if (!enter(open_at)) return false;
            Frame frame(FrameKind::Option);
            frame.explicit_some = true;
            frames_.push_back(frame);
            return true;
        }
        // `Some` without a parenthesis is no wrapper, so the lexer goes back to the word. It may
        // then be read as an implicit value, or the error below points at it.
        lexer_.seek(start);
    }
    // With this extension a plain `5` is read as Some(5). Nothing has been consumed, and the frame
    // is not marked explicit, so end_option looks for no parenthesis.
    if (has_extension(Extension::ImplicitSome)) {
        if (!enter(start)) return false;
        frames_.push_back(Frame(FrameKind::Option));
        return true;
    }
    fail(ErrorCode::ExpectedOption);
    return false;
}

// Tells `Some(x: 1)`, where the parenthesis belongs to the inner struct, from `Some(5)`. The probe
// leaves this reader where it is.
bool Reader::unwrapped_some_at(std::size_t open_at) const {
    if (!has_extension(Extension::UnwrapVariantNewtypes)) return false;
    Lexer probe(text_, open_at);
    if (!probe.eat('(') || !probe.skip_trivia()) return false;
    return field_ahead(probe);
}

// Consumes `Some` but leaves the parenthesis for the struct that the caller reads next. If the
// form does not match, the lexer has moved past trivia only, so begin_option can still be tried.
bool Reader::begin_unwrapped_some() {
    if (!skip()) return false;
    bool raw = false;
    if (lexer_.peek_identifier(&raw) != "Some" || raw) return false;
    Lexer probe(text_, lexer_.offset() + 4);
    if (!probe.skip_trivia() || !unwrapped_some_at(probe.offset())) return false;
    value_start_ = lexer_.offset();
    lexer_.advance(4);
    if (!enter(probe.offset())) return false;
    // Not marked explicit, because the struct's own closing parenthesis is the only one.
    frames_.push_back(Frame(FrameKind::Option));
    return true;
}

bool Reader::end_option() {
    if (failed_) return false;
    if (frames_.empty() || frames_.back().kind != FrameKind::Option) quillon::panic("end_option without begin_option");
    // Copied out first, as pop_back destroys the frame.
    const bool explicit_some = frames_.back().explicit_some;
    frames_.pop_back();
    leave();
    if (!explicit_some) return true;
    if (!skip()) return false;
    // One trailing comma is optional, so `Some(5,)` is accepted.
    lexer_.eat(',');
    if (!skip()) return false;
    if (!lexer_.eat(')')) {
        fail(ErrorCode::ExpectedOptionEnd);
        return false;
    }
    return true;
}

// Returns the index of the variant in shape.variants, or -1 on an error. Only the name is
// consumed; whatever the variant holds is left to the caller.
int Reader::read_variant(const EnumShape& shape) {
    if (!skip()) return -1;
    value_start_ = lexer_.offset();
    const std::size_t name_at = lexer_.offset();
    const std::string_view name = lexer_.scan_identifier();
    if (name.empty()) {
        fail(ErrorCode::ExpectedIdentifier);
        return -1;
    }
    for (std::size_t i = 0; i < shape.variants.size(); ++i) {
        if (shape.variants[i] == name) return static_cast<int>(i);
    }
    Error error = Error::of(ErrorCode::NoSuchEnumVariant);
    error.found = std::string(name);
    error.outer = std::string(shape.name);
    // The known names go into the error so that a message can list them.
    error.names.assign(shape.variants.begin(), shape.variants.end());
    fail_at(name_at, std::move(error));
    return -1;
}

// The caller supplies the offset, which should be where the value began, because value_start_ may
// have moved while variants were tried.
void Reader::untagged_mismatch(std::string_view enum_name, std::size_t offset) {
    fail_at(offset, Error::custom(fmt::format("data did not match any variant of untagged enum {}", enum_name)));
}

// ---- any value -----------------------------------------------------------------------------

namespace {

// Discards everything; the parser's work is the validation.
struct SkipSink {
    // These methods are what parse_any asks of a sink: scalar for a leaf, open and close around
    // children, label before a field's value, keep for text that must outlive a buffer.
    void scalar(ValueKind, Span, std::string_view, bool) {}
    // The handle is ignored by close, so one value serves for all containers.
    std::uint32_t open(ValueKind, std::size_t, std::string_view) { return 0; }
    void close(std::uint32_t, std::size_t, std::uint32_t) {}
    void label(std::string_view, Span) {}
    std::string_view keep(std::string_view s) { return s; }
};

}  // namespace

// The tree builder: nodes in pre-order, subtree sizes patched when a container closes.
struct TreeSink {
    ValueTree& tree;
    // Set by label and taken by the next node added, which is the value of that field.
    Span pending_label{};

    // The reference holds only until the next node is added, which may move the storage. The
    // 32-bit casts rely on the size check in read_value.
    ValueNode& add(ValueKind kind, Span span) {
        ValueNode& node = tree.nodes_.emplace_back();
        node.kind = kind;
        node.start = static_cast<std::uint32_t>(span.start);
        node.end = static_cast<std::uint32_t>(span.end);
        node.label_start = static_cast<std::uint32_t>(pending_label.start);
        node.label_size = static_cast<std::uint32_t>(pending_label.size());
        pending_label = {};
        return node;
    }
    void scalar(ValueKind kind, Span span, std::string_view text, bool raw) {
        ValueNode& node = add(kind, span);
        node.text = text;
        node.raw = raw;
    }
    std::uint32_t open(ValueKind kind, std::size_t start, std::string_view name) {
        // The end is not known yet, so the node starts out empty and close fills in end, count and
        // subtree.
        ValueNode& node = add(kind, {start, start});
        node.name_size = static_cast<std::uint32_t>(name.size());
        // A plain name begins exactly at `start`; the view of a raw name begins two bytes later.
        if (!name.empty() && name.data() != tree.source_.data() + start) node.name_skip = 2;  // r#Name
        // Returns an index and not a pointer, because adding children can move the nodes.
        return static_cast<std::uint32_t>(tree.nodes_.size() - 1);
    }
    void close(std::uint32_t index, std::size_t end, std::uint32_t count) {
        ValueNode& node = tree.nodes_[index];
        node.end = static_cast<std::uint32_t>(end);
        node.count = count;
        // Counts the node itself: index 3 in a tree that has grown to 7 nodes gives 4, and index +
        // subtree is the next node after the container.
        node.subtree = static_cast<std::uint32_t>(tree.nodes_.size() - index);
    }
    void label(std::string_view, Span span) { pending_label = span; }
    // Returns a view of the copy held by the tree, so the text no longer depends on the reader's
    // buffers.
    std::string_view keep(std::string_view s) { return tree.owned_.emplace_back(s); }
};

// Comma-separated elements up to `closer`, a trailing comma allowed; `element()` reads one.
template <typename Element>
bool Reader::parse_elements(char closer, ErrorCode missing_close, std::uint32_t& count, Element&& element) {
    // `count` belongs to the caller, and `element` may raise it too, as the map case does.
    bool had_comma = false;
    while (true) {
        if (!skip()) return false;
        // Accepted before the comma rule, which covers both an empty container and a trailing
        // comma.
        if (lexer_.eat(closer)) return true;
        if ((count > 0 && !had_comma) || lexer_.at_end()) {
            fail(missing_close);
            return false;
        }
        if (!element()) return false;
        ++count;
        if (!skip()) return false;
        had_comma = lexer_.eat(',');
    }
}

// One value at one more nesting level.
template <typename Sink>
bool Reader::parse_level(Sink& sink) {
    // On failure the level is not given back, as the reader does nothing more after an error.
    if (!enter(lexer_.offset()) || !parse_any(sink)) return false;
    leave();
    return true;
}

// `start` is where the node begins, which is the name if there is one; the parenthesis itself may
// come later.
template <typename Sink>
bool Reader::parse_paren_body(Sink& sink, std::size_t start, std::string_view name) {
    // At '('. Decide unit, struct (`ident :` follows) or tuple.
    const std::size_t open_at = lexer_.offset();
    lexer_.advance();
    if (!enter(open_at)) return false;
    if (!skip()) return false;
    // Only an unnamed `()` is a unit; `Name()` goes on and becomes an empty tuple that keeps its
    // name.
    if (lexer_.peek_byte() == ')' && name.empty()) {
        lexer_.advance();
        leave();
        sink.scalar(ValueKind::Unit, {start, lexer_.offset()}, {}, false);
        return true;
    }
    // Decided once, from the first element. `(a: 1, 2)` then fails at the 2 for lack of a name,
    // and `(1, a: 2)` fails at the colon.
    const bool is_struct = field_ahead(lexer_);
    const std::uint32_t node = sink.open(is_struct ? ValueKind::Struct : ValueKind::Tuple, start, name);
    std::uint32_t count = 0;
    const bool read = parse_elements(')', ErrorCode::ExpectedStructLikeEnd, count, [&] {
        if (is_struct) {
            const std::string_view field = lexer_.scan_identifier();
            if (field.empty()) {
                fail(ErrorCode::ExpectedIdentifier);
                return false;
            }
            // The label is the name without the `r#` of a raw identifier.
            const std::size_t name_at = static_cast<std::size_t>(field.data() - text_.data());
            if (!skip()) return false;
            if (!lexer_.eat(':')) {
                fail(ErrorCode::ExpectedMapColon);
                return false;
            }
            if (!skip()) return false;
            // Has to come directly before the value is parsed, because the sink attaches the label
            // to the next node it adds.
            sink.label(field, {name_at, name_at + field.size()});
        }
        return parse_level(sink);
    });
    if (!read) return false;
    // Returns the level that was taken for the parenthesis; the levels of the elements were
    // returned by parse_level.
    leave();
    sink.close(node, lexer_.offset(), count);
    return true;
}

// Reads one complete value and reports it to the sink in text order, with open before the children
// and close after them. It leaves frames_ and path_ alone, so an error inside carries the path of
// the enclosing typed read. After a false return the sink may have containers that were opened but
// not closed.
template <typename Sink>
bool Reader::parse_any(Sink& sink) {
    if (!skip()) return false;
    const std::size_t start = lexer_.offset();
    switch (lexer_.peek_kind()) {
        case TokenKind::End: fail(ErrorCode::Eof); return false;
        case TokenKind::Number: {
            NumberToken token;
            if (!lexer_.scan_number(token)) {
                fail_lex();
                return false;
            }
            // No target type is known here, so a literal is refused if no typed read could accept
            // it, for example `300u8`.
            if (const ErrorCode problem = number::check_literal(token); problem != ErrorCode::Message) {
                fail_at(token.span.start, Error::of(problem));
                return false;
            }
            sink.scalar(reads_as_float(token) ? ValueKind::Float : ValueKind::Integer, token.span,
                        text_.substr(start, token.span.size()), false);
            return true;
        }
        case TokenKind::Byte: {
            std::uint8_t byte;
            if (!lexer_.scan_byte(byte)) {
                fail_lex();
                return false;
            }
            // The decoded byte is dropped; the sink receives the literal as it is written.
            sink.scalar(ValueKind::Integer, {start, lexer_.offset()}, text_.substr(start, lexer_.offset() - start),
                        false);
            return true;
        }
        case TokenKind::String: {
            std::string_view out;
            // Noted before scanning, which moves past the prefix.
            const bool raw = lexer_.peek_byte() == 'r';
            if (!lexer_.scan_string(scratch_, out)) {
                fail_lex();
                return false;
            }
            // A result in scratch_ would be overwritten by the next string, so the sink has to
            // store it. Otherwise the view is passed on as it is.
            if (out.data() == scratch_.data() && !scratch_.empty()) out = sink.keep(out);
            sink.scalar(ValueKind::String, {start, lexer_.offset()}, out, raw);
            return true;
        }
        case TokenKind::ByteString: {
            std::string bytes;
            if (!lexer_.scan_byte_string(bytes)) {
                fail_lex();
                return false;
            }
            // `bytes` is local to this case, so the sink has to keep it whatever it contains.
            sink.scalar(ValueKind::ByteString, {start, lexer_.offset()}, sink.keep(bytes), false);
            return true;
        }
        case TokenKind::Char: {
            char32_t c;
            if (!lexer_.scan_char(c)) {
                fail_lex();
                return false;
            }
            sink.scalar(ValueKind::Char, {start, lexer_.offset()}, text_.substr(start, lexer_.offset() - start), false);
            return true;
        }
        case TokenKind::OpenBracket: {
            lexer_.advance();
            // One level for the list; parse_level takes another for the element being read.
            if (!enter(start)) return false;
            const std::uint32_t node = sink.open(ValueKind::List, start, {});
            std::uint32_t count = 0;
            const bool read =
                parse_elements(']', ErrorCode::ExpectedArrayEnd, count, [&] { return parse_level(sink); });
            if (!read) return false;
            leave();
            sink.close(node, lexer_.offset(), count);
            return true;
        }
        case TokenKind::OpenBrace: {
            lexer_.advance();
            if (!enter(start)) return false;
            const std::uint32_t node = sink.open(ValueKind::Map, start, {});
            std::uint32_t count = 0;
            const bool read = parse_elements('}', ErrorCode::ExpectedMapEnd, count, [&] {
                // The key is read at the map's own level, and only the value takes a further one,
                // as in next_entry and map_value.
                if (!parse_any(sink) || !skip()) return false;
                if (!lexer_.eat(':')) {
                    fail(ErrorCode::ExpectedMapColon);
                    return false;
                }
                if (!skip() || !parse_level(sink)) return false;
                // `{1: 2, 3: 4}` ends with a count of 4: this line adds one per entry and
                // parse_elements adds the other.
                ++count;  // a map counts key and value
                return true;
            });
            if (!read) return false;
            leave();
            sink.close(node, lexer_.offset(), count);
            return true;
        }
        case TokenKind::Open: return parse_paren_body(sink, start, {});
        case TokenKind::Identifier: {
            bool raw = false;
            const std::string_view word = lexer_.scan_identifier(&raw);
            // Covers the `r#` of a raw identifier, which `word` leaves out.
            const Span span{start, lexer_.offset()};
            if (!raw) {
                if (word == "true" || word == "false") {
                    sink.scalar(ValueKind::Bool, span, word, false);
                    return true;
                }
                if (is_float_keyword(word)) {
                    sink.scalar(ValueKind::Float, span, word, false);
                    return true;
                }
                if (word == "None") {
                    sink.scalar(ValueKind::None, span, word, false);
                    return true;
                }
            }
            // Finding a parenthesis means looking past trivia. If there is none, the lexer returns
            // here, so the value ends at its name and read_raw does not include what follows.
            const std::size_t after_name = lexer_.offset();
            if (!skip()) return false;
            if (lexer_.peek_byte() != '(') {
                lexer_.seek(after_name);
                sink.scalar(ValueKind::Identifier, span, word, raw);
                return true;
            }
            if (!raw && word == "Some") {
                const std::size_t open_at = lexer_.offset();
                if (unwrapped_some_at(open_at)) {
                    // `Some(x: 1)`: the parenthesis is the struct's own.
                    if (!enter(open_at)) return false;
                    // The wrapper takes a level of its own, and parse_paren_body takes a second
                    // for the struct, which begins at the parenthesis.
                    const std::uint32_t node = sink.open(ValueKind::Some, start, {});
                    if (!parse_paren_body(sink, open_at, {})) return false;
                    leave();
                    sink.close(node, lexer_.offset(), 1);
                    return true;
                }
                lexer_.advance();
                if (!enter(open_at)) return false;
                const std::uint32_t node = sink.open(ValueKind::Some, start, {});
                // The content uses the level already taken for `Some`, matching begin_option,
                // which takes one as well.
                if (!parse_any(sink)) return false;
                if (!skip()) return false;
                lexer_.eat(',');
                if (!skip()) return false;
                if (!lexer_.eat(')')) {
                    fail(ErrorCode::ExpectedOptionEnd);
                    return false;
                }
                leave();
                sink.close(node, lexer_.offset(), 1);
                return true;
            }
            // Passing `start` makes the node begin at the name.
            return parse_paren_body(sink, start, word);
        }
        case TokenKind::Other:
        case TokenKind::Close:
        case TokenKind::CloseBracket:
        case TokenKind::CloseBrace:
        case TokenKind::Comma:
        case TokenKind::Colon: {
            std::size_t at = start;
            // Decodes a whole character, since the offending one may take several bytes. It works
            // on the copy `at`, so `start` still marks the error.
            const char32_t c = quillon::next_utf8(text_, &at);
            Error error = Error::of(ErrorCode::UnexpectedChar);
            error.found = quote_char(c);
            fail_at(start, std::move(error));
            return false;
        }
    }
    return false;
}

// Checks the value as fully as building a tree would, but stores nothing.
bool Reader::skip_value() {
    SkipSink sink;
    if (!skip()) return false;
    value_start_ = lexer_.offset();
    return parse_any(sink);
}

// Returns the value's text unchanged once it has parsed without error. The text runs from the
// first token to the last, without trivia on either side; on failure the result is empty.
RawValue Reader::read_raw() {
    if (!skip()) return {};
    const std::size_t start = lexer_.offset();
    value_start_ = start;
    SkipSink sink;
    if (!parse_any(sink)) return {};
    const std::size_t end = lexer_.offset();
    return {text_.substr(start, end - start), {start, end}};
}

RawValue Reader::read_raw_with_comments() {
    RawValue raw = read_raw();
    if (failed_) return raw;
    // Extend over comments up to the next token, leaving the whitespace after them.
    std::size_t end = raw.span.end;
    Lexer probe(text_, end);
    while (true) {
        std::size_t p = probe.offset();
        while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t' || text_[p] == '\n' || text_[p] == '\r')) ++p;
        probe.seek(p);
        if (!(probe.peek_byte() == '/' && (probe.peek_byte_at(1) == '/' || probe.peek_byte_at(1) == '*'))) break;
        // Skip exactly one comment.
        if (probe.peek_byte_at(1) == '/') {
            while (!probe.at_end() && probe.peek_byte() != '\n') probe.advance();
            // Stops in front of the line break, which is not part of the result.
            end = probe.offset();
        } else {
            // skip_trivia would also eat the whitespace after it; find the comment's end by hand.
            std::size_t q = p + 2;
            std::size_t depth = 1;
            // Two bytes are compared at a time, so the loop needs one more byte after q.
            while (depth > 0 && q + 1 < text_.size()) {
                if (text_[q] == '*' && text_[q + 1] == '/') {
                    --depth;
                    q += 2;
                } else if (text_[q] == '/' && text_[q + 1] == '*') {
                    ++depth;
                    q += 2;
                } else {
                    ++q;
                }
            }
            if (depth > 0) break;  // unclosed: the next read reports it
            // Moves only when a comment is complete, so whitespace with no comment after it stays
            // out.
            end = q;
            probe.seek(q);
        }
    }
    raw.span.end = end;
    raw.text = text_.substr(raw.span.start, end - raw.span.start);
    // The next read starts after the comments that were taken; without this it would go over them
    // again.
    lexer_.seek(end);
    return raw;
}

bool Reader::read_value(ValueTree& tree) {
    // Nodes store their offsets in 32 bits, so a longer text would have them cut off.
    if (text_.size() > std::numeric_limits<std::uint32_t>::max()) {
        quillon::panic("a RON value tree holds texts below 4 GiB ({} bytes given)", text_.size());
    }
    // A tree may be reused: what it held before is dropped. After a failed read it can hold part
    // of the new value.
    tree.clear();
    // A starting guess of one node per 16 bytes left, and at least 16: 1600 bytes reserve 100.
    // More nodes simply make it grow.
    tree.nodes_.reserve(std::max<std::size_t>(16, (text_.size() - lexer_.offset()) / 16));
    // Must be set before parsing, because TreeSink::open compares name pointers with it to
    // recognise raw names.
    tree.source_ = text_;
    tree.options_ = options_;
    TreeSink sink{tree};
    if (!skip()) return false;
    value_start_ = lexer_.offset();
    return parse_any(sink);
}

}  // namespace quillon_ron
