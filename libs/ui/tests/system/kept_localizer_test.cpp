// Kept texts: asked of the bound localiser once per key and arguments, forgotten when the
// translations change.
#include "system/kept_localizer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;

/// Tells `localize` and `format` apart and counts the calls.
class CountingLocalizer final : public UiLocalizer {
public:
    // The version is part of the text, so a kept text from older translations can be told from a
    // new one.
    std::string localize(std::string_view key) override {
        ++calls;
        return fmt::format("l:{}@{}", key, version);
    }
    // Strings are quoted and numbers are not, so the number 2 and the text "2" give different
    // results.
    std::string format(std::string_view key, std::span<const UiFormatArgument> arguments) override {
        ++calls;
        std::string text = fmt::format("f:{}@{}", key, version);
        for (const UiFormatArgument& argument : arguments) {
            if (const auto* number = std::get_if<double>(&argument.value)) {
                text += fmt::format(" {}={}", argument.name, *number);
            } else {
                text += fmt::format(" {}='{}'", argument.name, std::get<std::string>(argument.value));
            }
        }
        return text;
    }
    std::uint64_t revision() const override { return version; }
    // Tells apart translations that share a revision; 0 stands for a localiser that names none.
    std::uint64_t identity() const override { return source; }
    std::uint64_t version = 0;
    std::uint64_t source = 1;
    int calls = 0;
};

TEST(KeptLocalizer, EachKeyAndArgumentsAreAskedOnce) {
    CountingLocalizer inner;
    KeptLocalizer kept;
    kept.bind(inner);
    const std::vector<UiFormatArgument> two{{"n", 2.0}};
    const std::vector<UiFormatArgument> text{{"n", std::string("2")}};
    // The second round repeats the same six requests, which must be answered from the kept texts.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(kept.localize("a:b"), "l:a:b@0");
        EXPECT_EQ(kept.format("a:b", {}), "f:a:b@0");
        EXPECT_EQ(kept.format("a:b", two), "f:a:b@0 n=2");
        EXPECT_EQ(kept.format("a:b", text), "f:a:b@0 n='2'");
        // Names and values run together differently are other requests.
        EXPECT_EQ(kept.format("a:b", std::vector<UiFormatArgument>{{"n2", std::string()}}), "f:a:b@0 n2=''");
        EXPECT_EQ(kept.format("a:b", std::vector<UiFormatArgument>{{"n", std::string("2")}, {"n", 3.0}}),
                  "f:a:b@0 n='2' n=3");
    }
    // Twelve requests reached the inner localiser six times, and lookups counts just those.
    EXPECT_EQ(inner.calls, 6);
    EXPECT_EQ(kept.lookups(), 6u);
    // Binding the same unchanged localiser again restarts the lookup count but keeps the texts.
    kept.bind(inner);
    EXPECT_EQ(kept.lookups(), 0u);
    EXPECT_EQ(kept.size(), 6u);
}

TEST(KeptLocalizer, OtherTranslationsForgetTheTexts) {
    CountingLocalizer inner;
    KeptLocalizer kept;
    kept.bind(inner);
    (void)kept.localize("a:b");
    // Same object and identity, so the higher revision alone must drop the text that ends in "@0".
    inner.version = 1;
    kept.bind(inner);
    EXPECT_EQ(kept.localize("a:b"), "l:a:b@1");
    // Another resource at the same revision.
    CountingLocalizer other;
    other.version = 1;
    other.source = 2;
    kept.bind(other);
    EXPECT_EQ(kept.size(), 0u);
    EXPECT_EQ(kept.localize("a:b"), "l:a:b@1");
    // Both localisers produce the same text at version 1, so the result cannot show who answered;
    // the call count does.
    EXPECT_EQ(other.calls, 1);
    // The revision and identity reported are those of the localiser bound last.
    EXPECT_EQ(kept.revision(), 1u);
    EXPECT_EQ(kept.identity(), 2u);
    // Localisers that name no translations are told apart by object.
    CountingLocalizer first;
    CountingLocalizer second;
    // With identity 0 and equal revisions, only the object differs. Binding the first again keeps
    // its text, and binding the second drops it.
    first.source = second.source = 0;
    kept.bind(first);
    (void)kept.localize("a:b");
    kept.bind(first);
    EXPECT_EQ(kept.size(), 1u);
    kept.bind(second);
    EXPECT_EQ(kept.size(), 0u);
}

}  // namespace
