/*
 * Keeps messages, terms and functions by name for a list of locales and formats patterns with
 * them. Adding a resource indexes pointers to its messages and terms in open-addressed hash
 * tables, while the bundle shares ownership of the resource so that those pointers and the names
 * viewed by the tables stay valid. Formatting returns plain text directly and hands other patterns
 * to a Resolver, which works on this bundle. Adding a resource or a function, and creating, moving
 * or destroying a ChangeMark, raises one shared counter, so a count read earlier no longer matches
 * afterwards.
 */
#include "quillon_fluent/bundle.hpp"

#include "resolver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

namespace quillon_fluent {

// The detail is read for two kinds only: the reason when a function failed, and the limit when too
// many placeables were expanded.
std::string ResolverError::to_string() const {
    std::string description;
    switch (kind) {
        case ResolverErrorKind::UnknownVariable: description = fmt::format("unknown variable '{}'", name); break;
        case ResolverErrorKind::UnknownMessage: description = fmt::format("unknown message '{}'", name); break;
        case ResolverErrorKind::UnknownTerm: description = fmt::format("unknown term '{}'", name); break;
        case ResolverErrorKind::UnknownAttribute: description = fmt::format("unknown attribute '{}'", name); break;
        case ResolverErrorKind::MessageWithoutValue:
            description = fmt::format("message '{}' has no value", name);
            break;
        case ResolverErrorKind::UnknownFunction: description = fmt::format("unknown function '{}'", name); break;
        case ResolverErrorKind::FunctionFailed:
            description = fmt::format("function '{}' failed: {}", name, detail);
            break;
        case ResolverErrorKind::CyclicReference: description = fmt::format("cyclic reference to '{}'", name); break;
        case ResolverErrorKind::TooManyPlaceables:
            description = fmt::format("too many placeables expanded (more than {})", detail);
            break;
    }
    return "Resolver error: " + description;
}

namespace {

// Accepts whole values from -1000 to 1000. The bound is tested before the cast, so the result fits
// an int; NaN fails the comparison with its own floor and infinity fails the bound. A negative
// such as -3 passes here and is left to the final option check in number_function.
quillon::Expected<int, std::string> whole_number(const Value& value, std::string_view option) {
    const Number* number = value.number();
    if (!number || number->value != std::floor(number->value) || std::fabs(number->value) > 1000)
        return quillon::unexpected(fmt::format("{} must be a whole number", option));
    return static_cast<int>(number->value);
}

// Reads a text option as one of `choices`.
template <typename T, std::size_t N>
quillon::Expected<T, std::string> choice(const Value& value, std::string_view option,
                                         const std::pair<std::string_view, T> (&choices)[N]) {
    // The match is exact, including case. A value that is not text skips the search and gets the
    // same error as an unknown word.
    if (const std::string* text = value.string())
        for (const auto& [name, result] : choices)
            if (*text == name) return result;
    // The list for the message quotes each name, so a bad plural type reads: type must be one of
    // "cardinal", "ordinal".
    std::string names;
    for (const auto& [name, result] : choices) names += (names.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    return quillon::unexpected(fmt::format("{} must be one of {}", option, names));
}

}  // namespace

// Works on a copy of the first positional argument, so options the program attached to the number
// stay in force unless a named argument replaces them. Further positional arguments are not looked
// at, and the first bad option ends the call with its error.
quillon::Expected<Value, std::string> number_function(const std::vector<Value>& positional, const Arguments& named) {
    if (positional.empty()) return quillon::unexpected(std::string("expects a number"));
    const Value& argument = positional.front();
    if (argument.is_none()) return argument;  // its own error is already reported
    const Number* given = argument.number();
    if (!given) return quillon::unexpected(std::string("expects a number, not text"));
    Number number = *given;
    NumberOptions& o = number.options;

    using Digits = std::optional<int> NumberOptions::*;
    // Pairs each digit option with a pointer to its field, so one loop reads all of them as whole
    // numbers.
    const std::pair<std::string_view, Digits> digit_options[] = {
        {"minimumIntegerDigits", &NumberOptions::minimum_integer_digits},
        {"minimumFractionDigits", &NumberOptions::minimum_fraction_digits},
        {"maximumFractionDigits", &NumberOptions::maximum_fraction_digits},
        {"minimumSignificantDigits", &NumberOptions::minimum_significant_digits},
        {"maximumSignificantDigits", &NumberOptions::maximum_significant_digits},
    };
    // Named arguments come from a sorted map, so they are visited in name order, not in the order
    // written in the pattern.
    for (const auto& option_entry : named) {
        const std::string& name = option_entry.first;  // named, not bound: lambdas below use them
        const Value& value = option_entry.second;
        bool known = false;
        for (const auto& [option, field] : digit_options) {
            if (name != option) continue;
            known = true;
            auto digits = whole_number(value, option);
            if (!digits) return quillon::unexpected(digits.error());
            o.*field = *digits;
        }
        if (known) continue;
        // Sets `field` from a text option with the given choices.
        const auto set = [&](auto& field, const auto& choices) -> std::optional<std::string> {
            auto chosen = choice(value, name, choices);
            if (!chosen) return chosen.error();
            field = *chosen;
            return std::nullopt;
        };
        std::optional<std::string> problem;
        // These choices are text, so a number given for useGrouping is refused. "true" and "auto"
        // both leave grouping to the locale's preference.
        if (name == "useGrouping") {
            const std::pair<std::string_view, Grouping> choices[] = {{"true", Grouping::Auto},
                                                                     {"false", Grouping::Off},
                                                                     {"always", Grouping::Always},
                                                                     {"auto", Grouping::Auto},
                                                                     {"min2", Grouping::Min2}};
            problem = set(o.grouping, choices);
        } else if (name == "currencyDisplay") {
            const std::pair<std::string_view, CurrencyDisplay> choices[] = {
                {"symbol", CurrencyDisplay::Symbol}, {"code", CurrencyDisplay::Code}, {"name", CurrencyDisplay::Name}};
            problem = set(o.currency_display, choices);
        } else if (name == "type") {
            const std::pair<std::string_view, PluralType> choices[] = {{"cardinal", PluralType::Cardinal},
                                                                       {"ordinal", PluralType::Ordinal}};
            problem = set(o.type, choices);
        }
        // Other names are ignored: among them style and currency, which only the
        // program's argument sets.
        if (problem) return quillon::unexpected(*problem);
    }
    // Limits that involve two options are checked only after the loop, because
    // maximumFractionDigits sorts before minimumFractionDigits and would otherwise be compared
    // with a minimum not yet set.
    if (auto problem = check_number_options(o)) return quillon::unexpected(*problem);
    return Value(std::move(number));
}

namespace {

// Copying through memcpy allows a read at any alignment. The count must not exceed 8; bytes of the
// word that are not read stay zero. The result depends on the machine's byte order, so hashes are
// for use in memory only.
std::uint64_t load_bytes(const char* at, std::size_t count) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, count);
    return word;
}

// Folds the high half of the 128-bit product into the low half, because the tables pick a slot
// from the low bits and would otherwise ignore what the high half carries.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    // One factor is widened before multiplying; in 64 bits the high half would be lost.
    const unsigned __int128 product =
        static_cast<unsigned __int128>(a ^ 0xA0761D6478BD642Full) * (b ^ 0xE7037ED1A0B428DBull);
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// A hash of an identifier that reads it eight bytes at a time (short ones in at most two
// overlapping reads), so that it costs a few multiplications rather than a loop per byte.
std::uint64_t identifier_hash(std::string_view id) {
    const char* at = id.data();
    std::size_t left = id.size();
    // Starting from the length separates names whose reads coincide: "aaaa" and "aaaaa" both load
    // "aaaa" as first and last, but start from 4 and 5.
    std::uint64_t hash = id.size();
    // Stops with at most 16 bytes left, which the two reads below can cover. A 20-byte name takes
    // one round and leaves 4; a 16-byte name takes none.
    for (; left > 16; left -= 16, at += 16) hash = mix(load_bytes(at, 8) ^ hash, load_bytes(at + 8, 8));
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    // The second read ends at the last byte and may overlap the first: with 11 bytes left they
    // cover bytes 0 to 7 and 3 to 10, never reading past the end.
    if (left >= 8) {
        first = load_bytes(at, 8);
        last = load_bytes(at + left - 8, 8);
    } else if (left >= 4) {
        first = load_bytes(at, 4);
        last = load_bytes(at + left - 4, 4);
    } else if (left > 0) {
        // For one to three bytes, the first, middle and last cover them all: "ab" gives a, b, b.
        // An empty name reads nothing and keeps both words zero.
        first = static_cast<std::uint64_t>(static_cast<unsigned char>(at[0])) << 16 |
                static_cast<std::uint64_t>(static_cast<unsigned char>(at[left / 2])) << 8 |
                static_cast<unsigned char>(at[left - 1]);
    }
    return mix(first ^ hash, last);
}

}  // namespace

// Probes from the hashed slot onwards, wrapping at the end, until it meets the name or an empty
// slot. The search ends because insertion keeps at least half of the slots empty.
template <typename T>
const T* Bundle::Index<T>::find(std::string_view id) const {
    if (slots_.empty()) return nullptr;
    const std::uint64_t hash = identifier_hash(id);
    // The mask works as a remainder because the slot count is a power of two: 16 at first, then
    // doubled.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.entry == nullptr) return nullptr;
        // Comparing the stored hash first spares most text comparisons with other names in the
        // same run of slots.
        if (slot.hash == hash && slot.id == id) return slot.entry;
    }
}

// The table stores a view of the name and a bare pointer, so both must outlive the slot. Insertion
// has to follow the same probe order as find, or a stored name would not be found again.
template <typename T>
void Bundle::Index<T>::insert_or_assign(std::string_view id, const T* entry) {
    // Growth comes before the mask is taken, since it changes the slot count and an empty table
    // has no slots to mask. With 16 slots, the eighth name fits (8 * 2 = 16) and adding a ninth (9
    // * 2 = 18) doubles the table.
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const std::uint64_t hash = identifier_hash(id);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.entry == nullptr) {
            slot = Slot{hash, id, entry};
            ++size_;
            return;
        }
        if (slot.hash == hash && slot.id == id) {
            slot.id = id;  // a view of the replacing entry's own name
            slot.entry = entry;
            return;
        }
    }
}

// Slots must be placed afresh because the wider mask changes their home positions. The stored
// hashes are reused, and names need no comparison as they are already unique; the number of
// entries does not change.
template <typename T>
void Bundle::Index<T>::grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(16, slots_.size() * 2)));
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.entry == nullptr) continue;
        std::size_t at = slot.hash & mask;
        while (slots_[at].entry != nullptr) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

// Relaxed ordering makes the count itself exact across threads but orders no other memory, so it
// does not make concurrent changes to a bundle visible or synchronised.
Bundle::ChangeMark::ChangeMark() { change_count_.fetch_add(1, std::memory_order_relaxed); }
Bundle::ChangeMark::~ChangeMark() { change_count_.fetch_add(1, std::memory_order_relaxed); }
Bundle::ChangeMark::ChangeMark(ChangeMark&&) noexcept { change_count_.fetch_add(1, std::memory_order_relaxed); }
Bundle::ChangeMark& Bundle::ChangeMark::operator=(ChangeMark&&) noexcept {
    change_count_.fetch_add(1, std::memory_order_relaxed);
    return *this;
}

// An empty list becomes one undetermined locale, so front() is valid. Only the first locale sets
// up the numbers, and locales_ must stay declared before numbers_, as members are initialised in
// declaration order.
Bundle::Bundle(std::vector<LanguageIdentifier> locales, BundleOptions options)
    : locales_(locales.empty() ? std::vector<LanguageIdentifier>{LanguageIdentifier{}} : std::move(locales)),
      options_(options),
      numbers_(locales_.front()) {
    // Registered like any other function, so add_function with the same name replaces it.
    functions_.emplace("NUMBER", number_function);
}

Bundle::Bundle(LanguageIdentifier locale, BundleOptions options)
    : Bundle(std::vector<LanguageIdentifier>{std::move(locale)}, options) {}

Bundle::~Bundle() = default;
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;

// The resource must not be null. Later entries replace earlier ones with the same name, within one
// resource or across several; messages and terms have separate tables, and other entries are
// skipped. Replaced entries stay alive with their resource.
void Bundle::add_resource(std::shared_ptr<const ast::Resource> resource) {
    change_count_.fetch_add(1, std::memory_order_relaxed);
    for (const ast::Entry& entry : resource->body) {
        if (const auto* message = std::get_if<ast::Message>(&entry))
            messages_.insert_or_assign(message->id.name, message);
        else if (const auto* term = std::get_if<ast::Term>(&entry))
            terms_.insert_or_assign(term->id.name, term);
    }
    // Moved only after the loop, which still reads through this pointer.
    resources_.push_back(std::move(resource));
}

// The resource moves to its final shared place before indexing, so the stored entry addresses
// remain valid.
void Bundle::add_resource(ast::Resource resource) {
    add_resource(std::make_shared<const ast::Resource>(std::move(resource)));
}

const ast::Message* Bundle::message(std::string_view id) const { return messages_.find(id); }

const ast::Term* Bundle::term(std::string_view id) const { return terms_.find(id); }

void Bundle::add_function(std::string name, Function function) {
    change_count_.fetch_add(1, std::memory_order_relaxed);
    functions_.insert_or_assign(std::move(name), std::move(function));
}

const Function* Bundle::function(std::string_view name) const {
    const auto found = functions_.find(name);
    return found == functions_.end() ? nullptr : &found->second;
}

// A plain pattern is copied without building a resolver and leaves the errors untouched.
std::string Bundle::format_pattern(const ast::Pattern& pattern, const Arguments* arguments,
                                   std::vector<ResolverError>& errors) const {
    if (const std::string* text = pattern.plain_text()) return *text;
    std::string out;
    Resolver(*this, arguments, errors).format(out, pattern);
    return out;
}

// The view points into the pattern for plain text and into the buffer otherwise, so it lasts only
// while its source lives unchanged. Plain text does not clear the buffer: callers must read the
// returned view, not the buffer.
std::string_view Bundle::format_pattern(const ast::Pattern& pattern, const Arguments* arguments,
                                        std::vector<ResolverError>& errors, std::string& buffer) const {
    if (const std::string* text = pattern.plain_text()) return *text;
    buffer.clear();
    Resolver(*this, arguments, errors).format(buffer, pattern);
    return buffer;
}

}  // namespace quillon_fluent
