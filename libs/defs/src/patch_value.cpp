/*
 * Edits RON text by splitting one container at a time into item texts, changing one item and
 * writing the container back. A path operation recurses down its segments, and each level puts the
 * new text of its child into its own items before rendering, so the result is built from the
 * inside out. Merging works the same way, following the keys of the patch instead of a path. A
 * separate walk lists the paths a merge would set and has to make the same choice between
 * descending and replacing as the merge itself. Errors travel up as messages, and the input texts
 * stay untouched.
 */
#include "patch_value.hpp"

#include "container_members.hpp"

#include <quillon_ron/reader.hpp>
#include <quillon_ron/writer.hpp>

#include <fmt/format.h>

#include <limits>
#include <optional>

namespace quillon_defs::patch_value {
namespace {

// Counts levels below the outermost merge, which runs at depth 0: depth 64 is still merged and
// depth 65 is refused.
constexpr std::size_t MAX_MERGE_DEPTH = 64;

using Container = quillon::Expected<RonContainer, std::string>;

// Decodes the code point at `at` (valid UTF-8, as the reader checked) and its length.
char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& length) {
    // No bounds check is made, so `at` must be the first byte of a complete sequence.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if (lead < 0xE0) {
        length = 2;
        // The lead byte gives the high bits and each following byte six more: C3 A9 gives (3 << 6)
        // | 0x29 = 0xE9.
        return (char32_t(lead & 0x1F) << 6) | (byte(1) & 0x3F);
    }
    if (lead < 0xF0) {
        length = 3;
        return (char32_t(lead & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    }
    length = 4;
    return (char32_t(lead & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) | (char32_t(byte(2) & 0x3F) << 6) |
           (byte(3) & 0x3F);
}

// The Unicode White_Space property (ASCII whitespace included).
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The name written before a closing-parenthesis value: up to the first white space, '('
// or '/' (the start of a comment).
std::string_view leading_name(std::string_view value) {
    std::size_t at = 0;
    while (at < value.size()) {
        if (value[at] == '(' || value[at] == '/') break;
        std::size_t length = 1;
        if (is_white_space(decode_utf8(value, at, length))) break;
        // Moves by whole code points, so that the next decode starts on a lead byte again.
        at += length;
    }
    return value.substr(0, at);
}

// Whether `text` reads as a container of kind `Fields`.
bool parses_as_fields(std::string_view text) {
    // A text that fails to parse, such as the scalar `3`, counts as "no" and not as an error;
    // merging then replaces the value.
    const Container container = parse_container(text);
    return container.has_value() && container->kind == ContainerKind::Fields;
}

// An index segment of `merge_touched_paths`: decimal digits with an optional leading '+'
// (leading zeroes allowed), not overflowing 64 bits.
std::optional<std::uint64_t> lenient_index(std::string_view segment) {
    if (!segment.empty() && segment.front() == '+') segment.remove_prefix(1);
    if (segment.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : segment) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so `value` cannot wrap. With 1844674407370955161 read so far,
        // a next digit 5 gives exactly the 64-bit maximum and passes, while 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// An index segment of `apply_at_path`: plain decimal digits without leading zeroes.
quillon::Expected<std::uint64_t, std::string> strict_index(std::string_view segment) {
    // This test comes before the digit check, so "0x" is reported as a leading zero. A lone "0" is
    // a valid index.
    if (segment.size() >= 2 && segment.front() == '0')
        return quillon::unexpected(std::string("array index must not have leading zeroes"));
    const auto invalid = [&] { return quillon::unexpected(fmt::format("invalid array index '{}'", segment)); };
    if (segment.empty()) return invalid();
    std::uint64_t value = 0;
    for (const char c : segment) {
        // A sign is refused here too, unlike in `lenient_index`: "+2" is an invalid index.
        if (c < '0' || c > '9') return invalid();
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return invalid();
        value = value * 10 + digit;
    }
    return value;
}

std::string out_of_bounds(std::uint64_t index) { return fmt::format("array index {} is out of bounds", index); }

}  // namespace

RonItem* RonContainer::find(std::string_view key) {
    for (RonItem& item : items) {
        // The pointer refers into `items` and goes stale once an item is added or removed, so look
        // the key up again after such a change.
        if (item.key == key) return &item;
    }
    return nullptr;
}

Container parse_container(std::string_view text) {
    using container_members::ContainerMembers;
    quillon_ron::Reader reader(text);
    reader.peek();  // skips leading whitespace and comments (and reports an opening error)
    if (!reader.ok()) return quillon::unexpected(reader.error().to_string());
    // Taken after `peek` so that `value` below begins with the opener or name; a leading comment
    // would spoil the tests on its first character.
    const std::size_t start = reader.offset();
    auto members = container_members::read_container_members(reader);
    if (!members) return quillon::unexpected(members.error().to_string());
    // Read before the check for trailing text, because `value` has to stop at the closing
    // character for the ')' test below to work.
    const std::size_t end = reader.offset();
    if (!reader.end()) return quillon::unexpected(reader.error().to_string());

    RonContainer container;
    if (members->is_fields()) {
        container.kind = ContainerKind::Fields;
        for (const ContainerMembers::Entry& entry : members->fields().entries) {
            container.items.push_back({entry.key, std::string(entry.value)});
        }
    } else {
        container.kind = ContainerKind::Sequence;
        for (const std::string_view item : members->items().items) container.items.push_back({{}, std::string(item)});
    }

    // The members tell the kind but not the brackets, so the opener and closer are found from the
    // first and last characters of the value.
    const std::string_view value = text.substr(start, end - start);
    // The openers are appended, not assigned: g++ 12 warns falsely (-Wrestrict) on
    // assigning a short literal here.
    if (value.front() == '[') {
        container.opener.push_back('[');
        container.closer = ']';
    } else if (value.front() == '{') {
        container.opener.push_back('{');
        container.closer = '}';
        container.string_keys = true;
    } else if (value.back() == ')') {
        // White space and comments between the name and the parenthesis are dropped: `Sprite (x:
        // 1)` gets the opener "Sprite(". Merging can therefore compare openers as plain strings.
        container.opener.append(leading_name(value)).push_back('(');
        container.closer = ')';
    } else {
        return quillon::unexpected(std::string("cannot traverse a scalar or unit variant"));
    }
    return container;
}

std::string render_container(const RonContainer& container) {
    std::string out = container.opener;
    for (const RonItem& item : container.items) {
        if (container.kind == ContainerKind::Fields) {
            if (container.string_keys) {
                quillon_ron::write_string(out, item.key);
            } else {
                // The prefix is added on every write, so `key` must hold the bare name.
                out += "r#";
                out += item.key;
            }
            out += ": ";
        }
        out += item.text;
        // The line feed keeps the comma in force when an item text ends in a line comment: after
        // `2 // two` a comma on the same line would become part of the comment.
        out += "\n,";
    }
    out += container.closer;
    return out;
}

quillon::Expected<std::string, std::string> merge_ron_value(std::string_view target, std::string_view patch,
                                                            std::size_t depth) {
    if (depth > MAX_MERGE_DEPTH) return quillon::unexpected(std::string("merge nesting exceeds 64 levels"));
    Container into = parse_container(target);
    if (!into) return quillon::unexpected(std::move(into).error());
    const Container from = parse_container(patch);
    if (!from) return quillon::unexpected(from.error());
    // A patch may leave out the type name: `(hp: 20)` merges into `Stats(hp: 10)`. A named patch
    // must carry the target's own name, so `Stats(hp: 20)` is refused for a target written `(hp:
    // 10)`.
    const bool unnamed_patch = from->opener == "{" || from->opener == "(";
    // A map never merges with a struct, even if the patch is unnamed, because `string_keys` has to
    // agree as well.
    if (into->string_keys != from->string_keys || (!unnamed_patch && from->opener != into->opener)) {
        return quillon::unexpected(
            std::string("merge requires matching map/struct kinds; use set to change a variant"));
    }
    // Still needed after the opener check, which lets two lists or an unnamed tuple patch through.
    if (into->kind != ContainerKind::Fields || from->kind != ContainerKind::Fields) {
        return quillon::unexpected(std::string("merge requires a struct or string-keyed map"));
    }
    for (const RonItem& item : from->items) {
        // Looked up anew for each patch item, since an append may have moved the items.
        RonItem* existing = into->find(item.key);
        if (existing == nullptr) {
            into->items.push_back(item);
        } else if (parses_as_fields(existing->text) && parses_as_fields(item.text)) {
            // Once both sides are keyed, a mismatch deeper down fails the whole merge instead of
            // replacing the value: `B(x: 2)` over `A(x: 1)` is an error. An empty `()` over a
            // struct has no items to apply and so keeps all its fields.
            auto merged = merge_ron_value(existing->text, item.text, depth + 1);
            if (!merged) return merged;
            existing->text = std::move(merged).value();
        } else {
            // Reached when either side is a scalar or a sequence, so lists are replaced whole and
            // never joined.
            existing->text = item.text;
        }
    }
    return render_container(*into);
}

quillon::Expected<std::vector<SegmentPath>, std::string> merge_touched_paths(std::string_view target,
                                                                             std::span<const std::string> path,
                                                                             std::string_view patch) {
    using Paths = std::vector<SegmentPath>;
    Container into = parse_container(target);
    if (!into) return quillon::unexpected(std::move(into).error());
    // First walks down to the merge target; the patch is parsed only once the path is used up.
    if (!path.empty()) {
        const std::string& segment = path.front();
        const RonItem* item = nullptr;
        if (into->kind == ContainerKind::Sequence) {
            const std::optional<std::uint64_t> index = lenient_index(segment);
            // The range is checked on the 64-bit value before it is narrowed to `size_t`.
            if (index && *index < into->items.size()) item = &into->items[static_cast<std::size_t>(*index)];
        } else {
            item = into->find(segment);
        }
        if (item == nullptr) return quillon::unexpected(fmt::format("missing merge target '{}'", segment));
        auto inner = merge_touched_paths(item->text, path.subspan(1), patch);
        if (!inner) return inner;
        // Each level puts its own segment in front on the way back up, so the paths come out
        // complete from the start of `path`. The segment is kept as written, so "02" stays "02".
        for (SegmentPath& touched : *inner) touched.insert(touched.begin(), segment);
        return inner;
    }
    const Container from = parse_container(patch);
    if (!from) return quillon::unexpected(from.error());
    if (into->kind == ContainerKind::Sequence || from->kind == ContainerKind::Sequence) {
        return quillon::unexpected(std::string("merge requires a struct or string-keyed map"));
    }
    Paths touched;
    for (const RonItem& item : from->items) {
        const RonItem* existing = into->find(item.key);
        // Must stay the same test as in `merge_ron_value`, or the listed paths would differ from
        // what the merge sets. For the target `(hp: 10, pos: (x: 1, y: 2))` and the patch `(hp:
        // 20, pos: (x: 5))` the result is hp and pos/x; pos/y is not listed.
        if (existing != nullptr && parses_as_fields(existing->text) && parses_as_fields(item.text)) {
            auto inner = merge_touched_paths(existing->text, {}, item.text);
            if (!inner) return inner;
            for (SegmentPath& nested : *inner) {
                nested.insert(nested.begin(), item.key);
                touched.push_back(std::move(nested));
            }
        } else {
            // A new or replaced item is one path, however deep its value is.
            touched.push_back({item.key});
        }
    }
    return touched;
}

quillon::Expected<AppliedChange, std::string> apply_at_path(std::string_view text,
                                                            std::span<const std::string> segments,
                                                            const PathOperation& operation, std::size_t depth) {
    using Result = quillon::Expected<AppliedChange, std::string>;
    const auto fail = [](std::string message) -> Result { return quillon::unexpected(std::move(message)); };

    // Reached only when the caller passes no segments, as the recursion below always hands on at
    // least one. Set then replaces the text without parsing it.
    if (segments.empty()) {
        switch (operation.kind) {
            case OperationKind::Set: return AppliedChange{std::string(operation.value), depth};
            case OperationKind::Merge: {
                // The merge depth starts again at 0, so the nesting limit counts from the merged
                // value and not from the top of the path.
                auto merged = merge_ron_value(text, operation.value, 0);
                if (!merged) return fail(std::move(merged).error());
                return AppliedChange{std::move(merged).value(), depth};
            }
            default: return fail("add/remove require a parent container");
        }
    }

    Container parsed = parse_container(text);
    if (!parsed) return fail(std::move(parsed).error());
    RonContainer& container = *parsed;
    const std::string& segment = segments.front();
    const bool last = segments.size() == 1;
    // By default the changed place is the item this segment names; deeper levels and list resizing
    // overwrite the value.
    std::size_t touched = depth + 1;

    if (container.kind == ContainerKind::Sequence) {
        const std::size_t count = container.items.size();
        std::uint64_t index = count;
        // "-" means the end of the list only for an add at the last segment. Elsewhere it goes to
        // `strict_index` and fails as an invalid index.
        if (!(segment == "-" && last && operation.kind == OperationKind::Add)) {
            auto strict = strict_index(segment);
            if (!strict) return fail(std::move(strict).error());
            index = *strict;
        }
        if (!last) {
            if (index >= count) return fail(out_of_bounds(index));
            std::string& item = container.items[static_cast<std::size_t>(index)].text;
            auto inner = apply_at_path(item, segments.subspan(1), operation, depth + 1);
            if (!inner) return inner;
            // The child's text is complete, so this level only swaps it in and renders itself;
            // sibling items keep their text.
            item = std::move(inner->text);
            touched = inner->touched_depth;
        } else {
            const bool resizes = operation.kind == OperationKind::Add || operation.kind == OperationKind::Remove;
            // Set and merge keep the item count, so they also work inside tuples and `Some(...)`.
            if (resizes && !container.is_list()) {
                return fail("cannot change the arity of a tuple or Option; replace it with set");
            }
            // An add may also name the position just past the end: with two items, index 2 appends
            // and index 3 is out of bounds.
            const std::uint64_t limit = operation.kind == OperationKind::Add ? count + 1 : count;
            if (index >= limit) return fail(out_of_bounds(index));
            const auto at = container.items.begin() + static_cast<std::ptrdiff_t>(index);
            switch (operation.kind) {
                case OperationKind::Set: at->text = std::string(operation.value); break;
                case OperationKind::Add:
                    container.items.insert(at, RonItem{{}, std::string(operation.value)});
                    // An insertion shifts the later elements, so the list as a whole counts as
                    // changed. Adding at frames/2 reports depth 1 (frames), while setting frames/2
                    // reports depth 2.
                    touched = depth;
                    break;
                case OperationKind::Remove:
                    container.items.erase(at);
                    touched = depth;
                    break;
                case OperationKind::Merge: {
                    auto merged = merge_ron_value(at->text, operation.value, 0);
                    if (!merged) return fail(std::move(merged).error());
                    at->text = std::move(merged).value();
                    break;
                }
            }
        }
        return AppliedChange{render_container(container), touched};
    }

    RonItem* entry = container.find(segment);
    const auto missing = [&] { return fail(fmt::format("missing field '{}'", segment)); };
    if (!last) {
        if (entry == nullptr) return missing();
        auto inner = apply_at_path(entry->text, segments.subspan(1), operation, depth + 1);
        if (!inner) return inner;
        entry->text = std::move(inner->text);
        touched = inner->touched_depth;
        return AppliedChange{render_container(container), touched};
    }
    switch (operation.kind) {
        case OperationKind::Set:
            // Set never creates a field; a key that is absent has to come in through add.
            if (entry == nullptr) return missing();
            entry->text = std::string(operation.value);
            break;
        case OperationKind::Add:
            if (entry != nullptr) return fail(fmt::format("field '{}' already exists; use set", segment));
            // New entries go to the end, and the opener is kept: adding x to `()` gives a struct
            // with the single field x.
            container.items.push_back({segment, std::string(operation.value)});
            break;
        case OperationKind::Remove:
            if (entry == nullptr) return missing();
            // The pointer difference turns `entry` into an index for `erase`. The removed field
            // itself is reported as changed, since the other keys keep their places, unlike the
            // elements of a list.
            container.items.erase(container.items.begin() + (entry - container.items.data()));
            break;
        case OperationKind::Merge: {
            if (entry == nullptr) return missing();
            auto merged = merge_ron_value(entry->text, operation.value, 0);
            if (!merged) return fail(std::move(merged).error());
            entry->text = std::move(merged).value();
            break;
        }
    }
    return AppliedChange{render_container(container), touched};
}

std::string segments_to_field_path(std::span<const std::string> segments) {
    std::string path;
    for (const std::string& segment : segments) {
        // Tests the output and not the position, so after an empty first segment the next one is
        // also written without a separator.
        if (path.empty()) {
            path += segment;
            continue;
        }
        // The empty test is needed because `find_first_not_of` finds nothing in an empty string
        // either, which would give "[]". Only the text decides, so a map key "2" is written "[2]"
        // as well.
        const bool digits = !segment.empty() && segment.find_first_not_of("0123456789") == std::string::npos;
        if (digits) {
            path += '[';
            path += segment;
            path += ']';
        } else {
            path += '.';
            path += segment;
        }
    }
    return path;
}

}  // namespace quillon_defs::patch_value
