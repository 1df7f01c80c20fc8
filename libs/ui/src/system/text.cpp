/*
 * Turns the text sources of UI definitions into the strings to show. resolve_text returns a
 * literal as it is, asks the localizer for a key, or reads the model at a path; a format source
 * first collects model values as named arguments. Model reads go through lookup, so an absent path
 * is recorded in the context and yields empty text instead of an error. With markup on, texts from
 * the model are escaped, while literals and localizer results are returned as they come.
 */
#include "quillon_ui/system/text.hpp"

#include <fmt/format.h>
#include <unicode/ucasemap.h>

#include <cmath>
#include <memory>
#include <vector>

namespace quillon_ui::system {
namespace {

using model::UiValue;

std::string pair_text(const UiValue::Pair& pair) {
    std::string text = "(";
    text += format_number(static_cast<double>(pair.first));
    text += ',';
    text += format_number(static_cast<double>(pair.second));
    text += ')';
    return text;
}

// The model value at `path`, recording the path when it is absent.
const UiValue* lookup(TextContext& context, std::string_view path) {
    const UiValue* value = model::model_get(context.model, path);
    if (value == nullptr) record_missing_binding(context.missing_bindings, path);
    return value;
}

// With markup set, only Text needs escaping, since the other kinds produce no '[': a number, true
// or false, a list's item count, or a pair such as "(1.50,2)".
std::string bound_text(const UiValue& value, bool markup) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, UiValue::Text>)
                return markup ? escape_markup(v.text) : v.text;
            else if constexpr (std::is_same_v<V, UiValue::Number>)
                return format_number(v.value);
            else if constexpr (std::is_same_v<V, UiValue::Bool>)
                return v.value ? "true" : "false";
            else if constexpr (std::is_same_v<V, UiValue::List>)
                return fmt::format("{}", v.items.size());
            else
                return pair_text(v);
        },
        value.value);
}

// Unlike bound_text, this keeps numbers and list sizes as doubles, so the localizer receives the
// value itself: 2.5 is passed as 2.5, not as "2.50".
std::variant<std::string, double> format_argument(const UiValue& value, bool markup) {
    return std::visit(
        [&](const auto& v) -> std::variant<std::string, double> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, UiValue::Text>)
                return markup ? escape_markup(v.text) : v.text;
            else if constexpr (std::is_same_v<V, UiValue::Number>)
                return v.value;
            else if constexpr (std::is_same_v<V, UiValue::Bool>)
                return std::string(v.value ? "true" : "false");
            else if constexpr (std::is_same_v<V, UiValue::List>)
                return static_cast<double>(v.items.size());
            else
                return pair_text(v);
        },
        value.value);
}

// Lets a unique_ptr release the ICU case map on each return path of apply_caps.
struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

std::string resolve_text(const def::TextSource& source, TextContext& context, bool markup) {
    using def::TextSource;
    return std::visit(
        [&](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, TextSource::Literal>) {
                return s.text;
            } else if constexpr (std::is_same_v<S, TextSource::Key>) {
                return context.localizer.localize(s.key);
            } else if constexpr (std::is_same_v<S, TextSource::Bind>) {
                const UiValue* value = lookup(context, s.path);
                return value ? bound_text(*value, markup) : std::string();
            } else {
                std::vector<UiFormatArgument> arguments;
                arguments.reserve(s.args.size());
                for (const def::FormatArgumentDef& arg : s.args) {
                    const UiValue* value = lookup(context, arg.path);
                    // An absent value still fills its named argument with empty text, so the
                    // pattern gets one argument per definition.
                    arguments.push_back({arg.name, value ? format_argument(*value, markup) : std::string()});
                }
                return context.localizer.format(s.key, arguments);
            }
        },
        source.value);
}

// Whole numbers print without decimals and the rest with two: 3.0 gives "3" and 2.5 gives "2.50".
std::string format_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The magnitude limit keeps the cast to int64 in range, where a larger double would be
    // undefined behaviour; 1e15 itself takes the two-decimal path.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        return fmt::format("{}", static_cast<std::int64_t>(value));
    }
    return fmt::format("{:.2f}", value);
}

// Doubles each '[' so that it reads as a plain character in markup: "a[b" becomes "a[[b". Text
// without one is copied unchanged.
std::string escape_markup(std::string_view text) {
    const std::size_t first = text.find('[');
    if (first == std::string_view::npos) return std::string(text);
    std::string escaped;
    escaped.reserve(text.size() + 8);
    escaped.append(text.substr(0, first));
    for (const char c : text.substr(first)) {
        escaped.push_back(c);
        if (c == '[') escaped.push_back('[');
    }
    return escaped;
}

// Pure ASCII text, the empty string included, is upper-cased in place; anything else goes through
// ICU. If ICU fails, the text comes back in its original case.
std::string apply_caps(std::string text, bool caps) {
    if (!caps) return text;
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        for (char& c : text) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) return text;
    std::string upper(text.size(), '\0');
    const auto length = static_cast<int32_t>(text.size());
    // Upper-casing can lengthen UTF-8: U+0390 takes 2 bytes, its capital form 6. On overflow ICU
    // returns the full length needed, so the second attempt has room.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU functions do nothing when handed a failed status, so the overflow of the first
        // attempt must be cleared.
        status = U_ZERO_ERROR;
        const int32_t written = ucasemap_utf8ToUpper(map.get(), upper.data(), static_cast<int32_t>(upper.size()),
                                                     text.data(), length, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            upper.resize(static_cast<std::size_t>(written));
            continue;
        }
        if (U_FAILURE(status)) return text;
        upper.resize(static_cast<std::size_t>(written));
        return upper;
    }
    return text;
}

}  // namespace quillon_ui::system
