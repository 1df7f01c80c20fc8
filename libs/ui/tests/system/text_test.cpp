// Resolving text sources against the model and a localiser, the UI's number format, markup
// escaping and upper-casing.
#include "quillon_ui/system/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace quillon_ui::system;
using quillon_ui::def::FormatArgumentDef;
using quillon_ui::def::TextSource;
using quillon_ui::model::model_set;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;

// A localiser that records its calls and shows them in its results.
class RecordingLocalizer final : public UiLocalizer {
public:
    // Wraps the key so that a result shows it came from the localiser. Unlike format, this does
    // not add to calls.
    std::string localize(std::string_view key) override { return "<" + std::string(key) + ">"; }
    std::string format(std::string_view key, std::span<const UiFormatArgument> arguments) override {
        // The span is only a view of the caller's arguments, so they are copied to be inspected
        // after the call returns.
        calls.push_back({std::string(key), {arguments.begin(), arguments.end()}});
        std::string text = "<" + std::string(key);
        for (const UiFormatArgument& a : arguments) {
            text += " " + std::string(a.name) + "=";
            // Strings are shown in quotes and numbers after '#', so an expected text also tells
            // which alternative of the variant was passed: '3' would be a string, #3 a double.
            if (const auto* s = std::get_if<std::string>(&a.value))
                text += "'" + *s + "'";
            else
                text += fmt::format("#{}", std::get<double>(a.value));
        }
        return text + ">";
    }
    std::uint64_t revision() const override { return 0; }

    struct Call {
        std::string key;
        std::vector<UiFormatArgument> arguments;
    };
    std::vector<Call> calls;
};

// The context works on the three members above it: tests fill model and read missing after
// resolving through it. It is declared last so that they are constructed first.
struct Fixture {
    UiModel model;
    RecordingLocalizer localizer;
    TextSet missing;
    TextContext context{model, localizer, missing};
};

TEST(FormatNumber, Table) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers below 1e15 print without decimals, and other finite values get two. Rounding
    // follows the stored binary value: 2.345 lies slightly above the tie and gives 2.35, 1.005
    // slightly below and gives 1.00. Exact ties go to the even digit, so 0.125 gives 0.12 and
    // 0.375 gives 0.38. Negative zero loses its sign, but -0.001 keeps it after rounding.
    const Case cases[] = {
        {3.0, "3"},
        {-12.0, "-12"},
        {-0.0, "0"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1000000000000000.00"},
        {1e20, "100000000000000000000.00"},
        {0.5, "0.50"},
        {-2.5, "-2.50"},
        {2.345, "2.35"},
        {1.005, "1.00"},
        {0.125, "0.12"},
        {0.375, "0.38"},
        {-0.001, "-0.00"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {static_cast<double>(0.1f), "0.10"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.value;
}

TEST(ResolveText, EachSource) {
    Fixture f;
    model_set(f.model, "t", UiValue::text("a[b]"));
    model_set(f.model, "n", UiValue::number(42.0));
    model_set(f.model, "b", UiValue::boolean(true));
    model_set(f.model, "l", UiValue::list({"x", "y", "z"}));
    model_set(f.model, "l0", UiValue::list({}));
    model_set(f.model, "p", UiValue::pair(0.5f, 2.0f));
    model_set(f.model, "q", UiValue::pair(0.1f, 0.0f));
    struct Case {
        TextSource source;
        bool markup;
        const char* text;
    };
    // A literal keeps its own markup, while bound text has its '[' doubled when the target is
    // markup, so model data cannot start a tag. A list resolves to its length, and a pair formats
    // each half by the number rule, so (0.5, 2) becomes "(0.50,2)". An absent path gives an empty
    // text.
    const Case cases[] = {
        {TextSource::literal("[b]bold[/b]"), true, "[b]bold[/b]"},
        {TextSource::key("menu.title"), true, "<menu.title>"},
        {TextSource::bind("t"), false, "a[b]"},
        {TextSource::bind("t"), true, "a[[b]"},
        {TextSource::bind("n"), false, "42"},
        {TextSource::bind("b"), false, "true"},
        {TextSource::bind("l"), false, "3"},
        {TextSource::bind("l0"), false, "0"},
        {TextSource::bind("p"), false, "(0.50,2)"},
        {TextSource::bind("q"), false, "(0.10,0)"},
        {TextSource::bind("absent"), false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_text(c.source, f.context, c.markup), c.text);
    // Only the absent path is recorded. An empty list is a present value and resolves to "0".
    EXPECT_EQ(f.missing, TextSet{"absent"});
}

TEST(ResolveText, FormatArguments) {
    Fixture f;
    model_set(f.model, "t", UiValue::text("[x]"));
    model_set(f.model, "l", UiValue::list({"a", "b", "c"}));
    model_set(f.model, "b", UiValue::boolean(false));
    model_set(f.model, "p", UiValue::pair(1.0f, 2.5f));
    // The argument "text" is listed twice on purpose of the check below: both copies must reach
    // the localiser, in the order given.
    const TextSource source = TextSource::format(
        "k", {{"text", "t"}, {"gone", "absent"}, {"count", "l"}, {"flag", "b"}, {"at", "p"}, {"text", "t"}});
    // Markup is on, so the bound "[x]" arrives as "[[x]". The absent path is passed as an empty
    // string and not left out, and the flag and the pair are passed as text.
    EXPECT_EQ(resolve_text(source, f.context, true),
              "<k text='[[x]' gone='' count=#3 flag='false' at='(1,2.50)' text='[[x]'>");
    ASSERT_EQ(f.localizer.calls.size(), 1u);
    // Index 2 is "count": the list's length travels as the double 3.0, not as the text "3".
    EXPECT_EQ(f.localizer.calls[0].arguments[2].value, (std::variant<std::string, double>(3.0)));
    EXPECT_EQ(f.missing, TextSet{"absent"});
    // Without arguments the localiser is still asked to format.
    EXPECT_EQ(resolve_text(TextSource::format("empty", {}), f.context, false), "<empty>");
    EXPECT_EQ(f.localizer.calls.size(), 2u);
}

TEST(ResolveText, AMissingPathIsRecordedOnce) {
    Fixture f;
    // The path is looked up and missed three times, but missing is a set and keeps one copy.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(resolve_text(TextSource::bind("gone"), f.context, false), "");
    EXPECT_EQ(f.missing, TextSet{"gone"});
}

TEST(EscapeAndCaps, Table) {
    EXPECT_EQ(escape_markup("no brackets"), "no brackets");
    // Each '[' is doubled wherever it stands and ']' is left alone, so the pair "[[" becomes four
    // brackets.
    EXPECT_EQ(escape_markup("[a]][[b"), "[[a]][[[[b");
    // Upper-casing follows the full Unicode mapping, so a text can grow: "ß" becomes "SS" and the
    // single ligature "ﬁ" becomes "FI". Code must not assume that character counts or byte offsets
    // survive it.
    EXPECT_EQ(apply_caps("Straße", true), "STRASSE");
    EXPECT_EQ(apply_caps("Straße", false), "Straße");
    EXPECT_EQ(apply_caps("mixed Case 1", true), "MIXED CASE 1");
    EXPECT_EQ(apply_caps("ǆemal ﬁ", true), "ǄEMAL FI");
}

}  // namespace
