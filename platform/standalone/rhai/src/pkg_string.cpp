// The extended string package. Indices and lengths count characters; negative indices count
// from the end. Functions that change a string rebind the variable to the new text.

#include "package_util.hpp"
#include "quillon_base/utf8.hpp"
#include "value_ops.hpp"

#include "quillon_rhai/packages.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace quillon_rhai::packages {

using detail::clamp_range;
using detail::replace_all;

namespace {

using Int = std::int64_t;

/// Byte offsets of every character, plus the end.
std::vector<std::size_t> char_offsets(std::string_view text) {
    // The result has one entry more than there are characters, so the character count is size() -
    // 1, and entries i and i + 1 bound character i. For "aé", which takes three bytes, the offsets
    // are 0, 1 and 3: two characters plus the end. Empty text gives just 0.
    std::vector<std::size_t> offsets;
    // A character takes at least one byte, so the byte count plus one for the end is enough room
    // without regrowing.
    offsets.reserve(text.size() + 1);
    std::size_t at = 0;
    while (at < text.size()) {
        offsets.push_back(at);
        // next_utf8 moves `at` past the character it decodes; the loop relies on that to advance.
        quillon::next_utf8(text, &at);
    }
    offsets.push_back(text.size());
    return offsets;
}

// Cuts `count` characters beginning at character `first` without copying. The offsets must come
// from this same text, and first + count must not exceed its character count, since neither lookup
// is checked; callers pass the pair through clamp_range first. The view lives only as long as the
// text it was cut from.
std::string_view chars_slice(std::string_view text, const std::vector<std::size_t>& offsets, std::size_t first,
                             std::size_t count) {
    return text.substr(offsets[first], offsets[first + count] - offsets[first]);
}

// Encodes one character as a string, so the overloads taking a character can reuse the code
// written for strings.
std::string text_of(char32_t c) {
    std::string out;
    quillon::append_utf8(out, c);
    return out;
}

/// Full Unicode case mapping ("ß" becomes "SS"), independent of any locale.
std::string map_case(std::string_view text, bool upper) {
    bool ascii = true;
    // One byte of 0x80 or more is enough to send the whole text to ICU, since such bytes occur
    // only outside ASCII.
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string out(text);
    // ASCII letters map one to one and keep their byte length, so they are changed in place in the
    // copy without opening a case map.
    if (ascii) {
        for (char& c : out) {
            if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    // The empty locale name selects ICU's root rules, so the user's language settings have no
    // influence on the result.
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    // If the case map can't be opened, the caller gets the text back unchanged.
    if (U_FAILURE(status)) return out;
    const auto length = static_cast<int32_t>(text.size());
    // The first attempt writes into a buffer as long as the input. Mapped text can be longer, and
    // ICU then reports the length it needs, so the second attempt runs with a buffer of exactly
    // that size.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU functions do nothing when handed a status that already holds a failure, so the
        // overflow from the first attempt has to be cleared before the second.
        status = U_ZERO_ERROR;
        const int32_t written =
            upper
                ? ucasemap_utf8ToUpper(map, out.data(), static_cast<int32_t>(out.size()), text.data(), length, &status)
                : ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(), length, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(written));
            continue;
        }
        // The mapped text can also be shorter than the buffer; cutting to the written length drops
        // the leftover input bytes.
        if (U_SUCCESS(status)) out.resize(static_cast<std::size_t>(written));
        break;
    }
    ucasemap_close(map);
    return out;
}

/// Character index of `part` in `text` at or after character `start`, or -1.
Int find_from(std::string_view text, std::string_view part, Int start) {
    // The search itself runs on bytes; the offsets translate the start from characters to bytes
    // and the result back again.
    const std::vector<std::size_t> offsets = char_offsets(text);
    const std::size_t chars = offsets.size() - 1;
    auto [first, length] = clamp_range(chars, start, static_cast<Int>(chars));
    (void)length;
    // An empty `part` matches at once, so the result is then the clamped start itself.
    const std::size_t found = text.find(part, offsets[first]);
    if (found == std::string_view::npos) return -1;
    // The offsets are sorted, so a binary search turns the byte position into a character index.
    // In "éa" the offsets are 0, 2 and 3; "a" is found at byte 2, which is entry 1, so the result
    // is 1.
    return static_cast<Int>(std::lower_bound(offsets.begin(), offsets.end(), found) - offsets.begin());
}

// Cuts text at each separator. A limit above zero caps the number of pieces, and the last piece
// keeps the uncut remainder; zero or less means no cap. "a,b,c,d" with limit 3 gives "a", "b",
// "c,d" going forward, and "d", "c", "a,b" in reverse, where pieces come out last first.
Array split_by(std::string_view text, std::string_view separator, Int limit, bool reverse) {
    std::vector<std::string_view> parts;
    // An empty separator would match at every position without moving forward, so the text is
    // returned as a single piece.
    if (separator.empty()) {
        parts.push_back(text);
    } else if (!reverse) {
        std::size_t at = 0;
        while (true) {
            // One place is kept for the remainder pushed after the loop, hence the + 1. With limit
            // 1 nothing is cut at all.
            if (limit > 0 && static_cast<Int>(parts.size()) + 1 >= limit) break;
            const std::size_t found = text.find(separator, at);
            if (found == std::string_view::npos) break;
            parts.push_back(text.substr(at, found - at));
            at = found + separator.size();
        }
        // This runs even when nothing is left, so text ending in a separator yields a final empty
        // piece: "a," gives "a" and "".
        parts.push_back(text.substr(at));
    } else {
        std::size_t end = text.size();
        while (true) {
            if (limit > 0 && static_cast<Int>(parts.size()) + 1 >= limit) break;
            // Without this test the unsigned subtraction below would wrap around once the rest is
            // shorter than the separator.
            if (end < separator.size()) break;
            // Starting at end - separator.size() admits only matches that lie wholly before `end`.
            // For "a--b" cut at "--", end is 4 and the search starts at 2; the match at 1 yields
            // "b", and end becomes 1.
            const std::size_t found = text.rfind(separator, end - separator.size());
            if (found == std::string_view::npos) break;
            parts.push_back(text.substr(found + separator.size(), end - found - separator.size()));
            end = found;
        }
        // What stands before the leftmost cut becomes the last piece, possibly empty.
        parts.push_back(text.substr(0, end));
    }
    // The pieces are still views into the caller's text; making each a Value gives it a string of
    // its own.
    Array out;
    out.reserve(parts.size());
    for (std::string_view part : parts) out.push(Value(part));
    return out;
}

// Uses the Unicode White_Space property, so trim and split also recognise spaces outside ASCII,
// such as the no-break space.
bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

/// Registers a function whose first parameter is a string variable changed in place.
template <typename F>
void string_fn(Module& m, std::string name, F&& f) {
    NativeFunction fn = make_native_function(std::move(name), std::forward<F>(f));
    // A handler taking Value& doesn't say which type it expects, so the first parameter is tied to
    // strings here. The handlers count on this when they call as_string() without a check.
    fn.params[0] = type_key(Type::String);
    m.set_native_fn(std::move(fn));
}

}  // namespace

// Builds the module on the first call and hands the same constant instance to each caller. The
// small lambdas defined between registrations (chars, sub, pad, replace) hold the shared logic;
// the registered overloads mostly fill in defaults or turn characters into strings and pass on to
// them.
std::shared_ptr<const Module> more_string() {
    // Initialisation of a function-local static runs once even if several threads arrive together.
    static const std::shared_ptr<const Module> module = [] {
        auto m = std::make_shared<Module>("more_string");
        // This is the length in bytes, unlike the other functions, which count characters: "é"
        // gives 2.
        detail::set_fn_and_getter(*m, "bytes", [](std::string_view s) { return static_cast<Int>(s.size()); });
        auto chars = [](NativeCallContext& ctx, std::string_view s) {
            // The size is checked before the first element is made, so an oversized result isn't
            // built just to be turned down.
            ctx.interp().ensure_array_size(quillon::utf8_length(s), ctx.position());
            Array out;
            std::size_t at = 0;
            while (at < s.size()) out.push(Value(quillon::next_utf8(s, &at)));
            return out;
        };
        auto chars_from = [chars](NativeCallContext& ctx, std::string_view s, Int start, Int len) {
            const std::vector<std::size_t> offsets = char_offsets(s);
            auto [first, count] = clamp_range(offsets.size() - 1, start, len);
            // Passing only the slice means the array limit applies to the characters asked for,
            // not to the whole string.
            return chars(ctx, chars_slice(s, offsets, first, count));
        };
        m->set_fn("chars", chars);
        m->set_fn("chars", [chars_from](NativeCallContext& ctx, std::string_view s, Int start) {
            // The byte length is never smaller than the character count, so it serves as "up to
            // the end" once clamped, without counting characters first.
            return chars_from(ctx, s, start, static_cast<Int>(s.size()));
        });
        m->set_fn("chars", chars_from);
        m->set_fn("get", [](std::string_view s, Int index) {
            const std::vector<std::size_t> offsets = char_offsets(s);
            const Int n = static_cast<Int>(offsets.size() - 1);
            // With three characters, -1 becomes 2 and -3 becomes 0, while -4 becomes -1 and is
            // caught by the range check, as is 3.
            const Int i = index < 0 ? index + n : index;
            // An index outside the text yields a default Value, not an error.
            if (i < 0 || i >= n) return Value();
            std::size_t at = offsets[static_cast<std::size_t>(i)];
            return Value(quillon::next_utf8(s, &at));
        });
        string_fn(*m, "set", [](Value& s, Int index, char32_t c) {
            const std::string_view text = s.as_string();
            const std::vector<std::size_t> offsets = char_offsets(text);
            const Int n = static_cast<Int>(offsets.size() - 1);
            const Int i = index < 0 ? index + n : index;
            // An index outside the text leaves the string as it was, without an error.
            if (i < 0 || i >= n) return;
            const auto at = static_cast<std::size_t>(i);
            // The new character may take more or fewer bytes than the old one, so the text is put
            // together again from the part before, the character and the part after. `text` views
            // the string held by s, so `out` has to be finished before s is assigned.
            std::string out(text.substr(0, offsets[at]));
            quillon::append_utf8(out, c);
            // at + 1 is a valid entry even for the last character, because the offsets end with
            // the end of the text.
            out.append(text.substr(offsets[at + 1]));
            s = Value(std::move(out));
        });
        auto sub = [](std::string_view s, Int start, Int len) {
            const std::vector<std::size_t> offsets = char_offsets(s);
            auto [first, count] = clamp_range(offsets.size() - 1, start, len);
            // Returns an owned copy, which lets crop assign the result over the very string it was
            // cut from.
            return std::string(chars_slice(s, offsets, first, count));
        };
        m->set_fn("sub_string",
                  [sub](std::string_view s, Int start) { return sub(s, start, static_cast<Int>(s.size())); });
        m->set_fn("sub_string", [sub](std::string_view s, Int start, Int len) { return sub(s, start, len); });
        string_fn(*m, "crop", [sub](Value& s, Int start) {
            s = Value(sub(s.as_string(), start, static_cast<Int>(s.as_string().size())));
        });
        string_fn(*m, "crop", [sub](Value& s, Int start, Int len) { s = Value(sub(s.as_string(), start, len)); });
        // The handlers take the range as a plain Value, which doesn't tell the two kinds of range
        // apart, so each handler is registered once per kind with the parameter type filled in by
        // hand.
        for (TypeKey range_type : {type_key(Type::Range), type_key(Type::RangeInclusive)}) {
            NativeFunction by_range = make_native_function("sub_string", [](std::string_view s, const Value& range) {
                const std::vector<std::size_t> offsets = char_offsets(s);
                // This overload of clamp_range receives the range Value itself, so the handler
                // needs no branch for inclusive and exclusive ranges.
                auto [first, count] = clamp_range(offsets.size() - 1, range);
                return std::string(chars_slice(s, offsets, first, count));
            });
            by_range.params[1] = range_type;
            m->set_native_fn(by_range);
            NativeFunction chars_by_range =
                make_native_function("chars", [chars](NativeCallContext& ctx, std::string_view s, const Value& range) {
                    const std::vector<std::size_t> offsets = char_offsets(s);
                    auto [first, count] = clamp_range(offsets.size() - 1, range);
                    return chars(ctx, chars_slice(s, offsets, first, count));
                });
            chars_by_range.params[1] = range_type;
            m->set_native_fn(chars_by_range);
            NativeFunction crop = make_native_function("crop", [](Value& s, const Value& range) {
                const std::string_view text = s.as_string();
                const std::vector<std::size_t> offsets = char_offsets(text);
                auto [first, count] = clamp_range(offsets.size() - 1, range);
                // The Value copies the slice into a new string before the assignment lets go of
                // the old one, which `text` still points into.
                s = Value(chars_slice(text, offsets, first, count));
            });
            // crop is built without string_fn, so both parameter types are set here, the string as
            // well as the range.
            crop.params = {type_key(Type::String), range_type};
            m->set_native_fn(crop);
        }
        string_fn(*m, "truncate", [](Value& s, Int len) {
            const std::string_view text = s.as_string();
            const std::vector<std::size_t> offsets = char_offsets(text);
            // A negative length counts as zero and so empties the string.
            const std::size_t keep = len < 0 ? 0 : static_cast<std::size_t>(len);
            // The string is rebound only when it really gets shorter, so asking for its current
            // length or more changes nothing. `keep` is a valid entry in the offsets because of
            // this same test.
            if (keep < offsets.size() - 1) s = Value(text.substr(0, offsets[keep]));
        });
        // Appends `with` repeatedly until the string has `len` characters, cutting the last
        // repetition if needed. Padding "abc" to 8 with "xy": 5 are missing, which is 2 whole
        // copies and 1 character more, giving "abcxyxyx". A string that is already long enough
        // stays as it is.
        auto pad = [](NativeCallContext& ctx, Value& s, Int len, std::string_view with) {
            const std::string_view text = s.as_string();
            const Int have = static_cast<Int>(quillon::utf8_length(text));
            // The test for empty padding also keeps the division by with_chars below from dividing
            // by zero.
            if (len <= have || with.empty()) return;
            const std::size_t with_chars = quillon::utf8_length(with);
            const auto missing = static_cast<std::size_t>(len - have);
            const std::size_t whole = missing / with_chars;
            const std::size_t rest = missing % with_chars;
            const std::vector<std::size_t> with_offsets = char_offsets(with);
            // with_offsets[rest] is the byte length of the first `rest` characters, so the final
            // piece ends between characters even when they take several bytes.
            const std::uint64_t bytes = text.size() + whole * with.size() + with_offsets[rest];
            // The limit is tested on the computed size, before memory for the result is reserved.
            ctx.interp().ensure_string_size(bytes, ctx.position());
            std::string out(text);
            out.reserve(bytes);
            for (std::size_t i = 0; i < whole; ++i) out.append(with);
            out.append(with.substr(0, with_offsets[rest]));
            s = Value(std::move(out));
        };
        string_fn(*m, "pad",
                  [pad](NativeCallContext& ctx, Value& s, Int len, char32_t c) { pad(ctx, s, len, text_of(c)); });
        string_fn(*m, "pad",
                  [pad](NativeCallContext& ctx, Value& s, Int len, std::string_view with) { pad(ctx, s, len, with); });
        string_fn(*m, "trim", [](Value& s) {
            const std::string_view text = s.as_string();
            std::size_t begin = 0;
            std::size_t end = text.size();
            while (begin < end) {
                // `next` runs ahead of `begin`, so the first character that isn't white space is
                // looked at but not dropped.
                std::size_t next = begin;
                if (!is_space(quillon::next_utf8(text, &next))) break;
                begin = next;
            }
            while (end > begin) {
                // UTF-8 can't be decoded backwards directly. The loop steps back over continuation
                // bytes, whose top two bits are 10, until it stands on the first byte of the last
                // character.
                std::size_t start = end - 1;
                while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
                // next_utf8 moves its argument, so a copy is passed; `start` is still needed as
                // the new end.
                std::size_t probe = start;
                if (!is_space(quillon::next_utf8(text, &probe))) break;
                end = start;
            }
            // When nothing was trimmed, s keeps its string and no copy is made.
            if (begin != 0 || end != text.size()) s = Value(text.substr(begin, end - begin));
        });
        m->set_fn("to_upper", [](std::string_view s) { return map_case(s, true); });
        m->set_fn("to_lower", [](std::string_view s) { return map_case(s, false); });
        // The character form maps one character to exactly one, so 'ß' stays 'ß' here although the
        // string form gives "SS".
        m->set_fn("to_upper", [](char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); });
        m->set_fn("to_lower", [](char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); });
        string_fn(*m, "make_upper", [](Value& s) { s = Value(map_case(s.as_string(), true)); });
        string_fn(*m, "make_lower", [](Value& s) { s = Value(map_case(s.as_string(), false)); });
        // An empty `part` is found in any string, including an empty one.
        m->set_fn("contains",
                  [](std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; });
        // Encoding the character and searching bytes is enough: in well-formed UTF-8 an encoded
        // character can't match in the middle of another one.
        m->set_fn("contains",
                  [](std::string_view s, char32_t c) { return s.find(text_of(c)) != std::string_view::npos; });
        m->set_fn("starts_with", [](std::string_view s, std::string_view part) { return s.starts_with(part); });
        m->set_fn("ends_with", [](std::string_view s, std::string_view part) { return s.ends_with(part); });
        m->set_fn("index_of", [](std::string_view s, std::string_view part) { return find_from(s, part, 0); });
        m->set_fn("index_of",
                  [](std::string_view s, std::string_view part, Int start) { return find_from(s, part, start); });
        m->set_fn("index_of", [](std::string_view s, char32_t c) { return find_from(s, text_of(c), 0); });
        m->set_fn("index_of",
                  [](std::string_view s, char32_t c, Int start) { return find_from(s, text_of(c), start); });
        auto replace = [](NativeCallContext& ctx, Value& s, std::string_view from, std::string_view to) {
            std::string out = replace_all(s.as_string(), from, to);
            // The size is known only once the replacement is done, so it is checked here, but
            // still before s takes the new text.
            ctx.interp().ensure_string_size(out.size(), ctx.position());
            s = Value(std::move(out));
        };
        // The four overloads cover the mixes of strings and characters. Strings made by text_of
        // are temporaries that last until the inner call returns, so passing views of them is
        // enough.
        string_fn(*m, "replace", [replace](NativeCallContext& ctx, Value& s, std::string_view a, std::string_view b) {
            replace(ctx, s, a, b);
        });
        string_fn(*m, "replace", [replace](NativeCallContext& ctx, Value& s, char32_t a, std::string_view b) {
            replace(ctx, s, text_of(a), b);
        });
        string_fn(*m, "replace", [replace](NativeCallContext& ctx, Value& s, std::string_view a, char32_t b) {
            replace(ctx, s, a, text_of(b));
        });
        string_fn(*m, "replace", [replace](NativeCallContext& ctx, Value& s, char32_t a, char32_t b) {
            replace(ctx, s, text_of(a), text_of(b));
        });
        // Removal is replacement by empty text, so it takes out each occurrence, not just the
        // first.
        string_fn(*m, "remove",
                  [](Value& s, std::string_view part) { s = Value(replace_all(s.as_string(), part, {})); });
        string_fn(*m, "remove", [](Value& s, char32_t c) { s = Value(replace_all(s.as_string(), text_of(c), {})); });
        string_fn(*m, "pop", [](Value& s) {
            const std::string_view text = s.as_string();
            // Popping from an empty string gives a default Value; this also keeps size() - 1 below
            // from wrapping.
            if (text.empty()) return Value();
            std::size_t start = text.size() - 1;
            while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
            std::size_t at = start;
            // The character has to be decoded before s is rebound, since `text` views the old
            // string.
            const char32_t c = quillon::next_utf8(text, &at);
            s = Value(text.substr(0, start));
            return Value(c);
        });
        // Takes the last `count` characters off and returns them in their original order. With
        // "hello" and 2, the cut is at offsets[3], so "lo" is returned and "hel" stays. A count
        // beyond the length takes everything; zero or less takes nothing and returns an empty
        // string.
        string_fn(*m, "pop", [](Value& s, Int count) {
            const std::string_view text = s.as_string();
            const std::vector<std::size_t> offsets = char_offsets(text);
            const std::size_t chars = offsets.size() - 1;
            const std::size_t take = count <= 0 ? 0 : std::min<std::size_t>(chars, static_cast<std::size_t>(count));
            // Copied out before s is rebound, because the view would then refer to the old text.
            std::string removed(text.substr(offsets[chars - take]));
            s = Value(text.substr(0, offsets[chars - take]));
            return removed;
        });
        string_fn(*m, "clear", [](Value& s) { s = Value(std::string_view()); });
        // Limit 0 means that the text is cut at each separator found.
        m->set_fn("split", [](std::string_view s, std::string_view sep) { return split_by(s, sep, 0, false); });
        m->set_fn("split",
                  [](std::string_view s, std::string_view sep, Int limit) { return split_by(s, sep, limit, false); });
        m->set_fn("split", [](std::string_view s, char32_t sep) { return split_by(s, text_of(sep), 0, false); });
        m->set_fn("split",
                  [](std::string_view s, char32_t sep, Int limit) { return split_by(s, text_of(sep), limit, false); });
        m->set_fn("split", [](std::string_view s, Int index) {
            const std::vector<std::size_t> offsets = char_offsets(s);
            const Int n = static_cast<Int>(offsets.size() - 1);
            // The position is held within 0 to n, so there are always exactly two pieces, possibly
            // empty. For "hello", -2 becomes 3 and gives "hel" and "lo"; -9 is raised to 0 and
            // gives "" and "hello".
            const Int at = index < 0 ? std::max<Int>(0, index + n) : std::min(index, n);
            Array out;
            out.push(Value(s.substr(0, offsets[static_cast<std::size_t>(at)])));
            out.push(Value(s.substr(offsets[static_cast<std::size_t>(at)])));
            return out;
        });
        // Without a separator the text is split on runs of white space. Unlike the separator form
        // it yields no empty pieces: " a  b " gives "a" and "b", and blank text gives an empty
        // array.
        m->set_fn("split", [](std::string_view s) {
            Array out;
            std::size_t at = 0;
            while (at < s.size()) {
                std::size_t next = at;
                if (is_space(quillon::next_utf8(s, &next))) {
                    at = next;
                    continue;
                }
                const std::size_t begin = at;
                // Advances `at` only past characters that belong to the word; the white space that
                // ends it is left for the outer loop to skip.
                while (at < s.size()) {
                    next = at;
                    if (is_space(quillon::next_utf8(s, &next))) break;
                    at = next;
                }
                out.push(Value(s.substr(begin, at - begin)));
            }
            return out;
        });
        m->set_fn("split_rev", [](std::string_view s, std::string_view sep) { return split_by(s, sep, 0, true); });
        m->set_fn("split_rev",
                  [](std::string_view s, std::string_view sep, Int limit) { return split_by(s, sep, limit, true); });
        m->set_fn("split_rev", [](std::string_view s, char32_t sep) { return split_by(s, text_of(sep), 0, true); });
        m->set_fn("split_rev",
                  [](std::string_view s, char32_t sep, Int limit) { return split_by(s, text_of(sep), limit, true); });
        // A string that nothing else holds grows in place, as `+=` makes it grow: appending
        // in a loop copies each piece once, not the whole string each time.
        string_fn(*m, "append", [](NativeCallContext& ctx, Value& s, const Value& more) {
            // `display` is declared outside the expression because `added` may be a view into it.
            // A string argument is viewed directly and needs no conversion.
            const std::string display = more.is_string() ? std::string() : ctx.to_display(more);
            const std::string_view added = more.is_string() ? more.as_string() : std::string_view(display);
            // Checked ahead of both ways of growing, so neither starts with a result over the
            // limit.
            ctx.interp().ensure_string_size(s.as_string().size() + added.size(), ctx.position());
            // A null result means the text can't be grown in place; a new string is then built and
            // s rebound to it, so other holders go on seeing the old text.
            if (std::string* text = s.unique_string()) {
                text->append(added);
                return;
            }
            std::string out;
            out.reserve(s.as_string().size() + added.size());
            out.append(s.as_string());
            out.append(added);
            s = Value(std::move(out));
        });
        // These functions walk, compare or copy text, so their cost is declared as growing with
        // its length. A new function that does the same belongs in this list. bytes and clear do
        // no such work and are left out.
        detail::set_costs(*m,
                          {"chars",     "get",      "set",      "sub_string", "crop",       "truncate", "pad",
                           "trim",      "to_upper", "to_lower", "make_upper", "make_lower", "contains", "starts_with",
                           "ends_with", "index_of", "replace",  "remove",     "pop",        "split",    "split_rev"},
                          NativeFunction::Cost::Linear);
        // append has a class of its own because its usual path copies just the added piece, not
        // the text already there.
        detail::set_costs(*m, {"append"}, NativeFunction::Cost::Added);
        return std::shared_ptr<const Module>(std::move(m));
    }();
    return module;
}

}  // namespace quillon_rhai::packages
