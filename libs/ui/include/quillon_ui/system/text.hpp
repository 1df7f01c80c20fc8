#pragma once
// Turning text sources into the strings the UI shows, and the UI's number format.
//
//     TextContext context{model, localizer, system.missing_bindings};
//     std::string shown = resolve_text(label.text, context, label.markup);
//
// Resolution never fails: a path the model does not hold shows as empty text and is
// recorded once in the missing-binding set. Model text placed in markup is escaped (every
// "[" doubled); literal and translated texts are never escaped. Numbers show as whole
// numbers below 1e15 when they have no fraction, else with exactly two decimals.

#include "quillon_ui/def/text_source.hpp"
#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quillon_ui::system {

/// One named argument handed to the localiser: a text or a number.
struct UiFormatArgument {
    std::string_view name{};
    std::variant<std::string, double> value{};
    friend bool operator==(const UiFormatArgument&, const UiFormatArgument&) = default;
};

/// The localiser the UI resolves its texts through. Neither operation fails: a key without
/// a translation still yields a text.
class UiLocalizer {
public:
    virtual ~UiLocalizer() = default;
    /// The translation of `key`.
    virtual std::string localize(std::string_view key) = 0;
    /// The translation of `key` with named arguments (in the given order, duplicates kept).
    virtual std::string format(std::string_view key, std::span<const UiFormatArgument> arguments) = 0;
    /// A number that changes whenever translations or the locale change.
    virtual std::uint64_t revision() const = 0;
    /// Which translations the localiser reads (0: none, every key is its own text): two
    /// localisers with equal identities and revisions translate alike, so a text kept
    /// from one stands for the other.
    virtual std::uint64_t identity() const { return 0; }
};

/// What one resolution reads besides the source.
struct TextContext {
    const model::UiModel& model;
    UiLocalizer& localizer;
    /// Paths looked up and not found, each once.
    TextSet& missing_bindings;
};

/// The display text of `source`: a `Literal` as written; a `Key` through the localiser; a
/// `Bind` from the model (a text, escaped when `markup` is set; a number by
/// `format_number`; "true" or "false"; a list's item count; a pair as "(x,y)"); a `Format`
/// through the localiser with one argument per entry (numbers and list counts as numbers,
/// other values as texts, a missing path as an empty text).
std::string resolve_text(const def::TextSource& source, TextContext& context, bool markup);

/// A number as the UI shows it: below 1e15 in magnitude without a fraction, as a whole
/// number (-0 as 0); otherwise with exactly two decimals, the exact value rounded half to
/// even; "NaN", "inf", "-inf".
std::string format_number(double value);

/// A copy of `text` with every "[" doubled.
std::string escape_markup(std::string_view text);

/// `text` upper-cased with the full Unicode mapping ("ß" becomes "SS") when `caps` is set,
/// else unchanged.
std::string apply_caps(std::string text, bool caps);

}  // namespace quillon_ui::system
