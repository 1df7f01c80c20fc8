// Definition keys, references and their resolution.
#include "quillon_defs/refs.hpp"

#include "def_fixture.hpp"

#include <quillon_ron/schema.hpp>

#include <gtest/gtest.h>

namespace {

using quillon_defs::DefId;
using quillon_defs::DefRef;
using quillon_defs::FieldError;
using quillon_defs::RefContext;
using quillon_defs::RefError;

// Wanted has a type_path, but the context below registers it as "CurveDef". The two names differ
// so that the error text shows which of them is used: the registered name.
struct Wanted {
    static constexpr std::string_view type_path = "test::values::Wanted";
};
struct Other {};
// The context has no type_names entry for this type, so the error that asks for it falls back to
// type_path.
struct NeverRegistered {
    static constexpr std::string_view type_path = "test::values::NeverRegistered";
};

TEST(DefKey, Grammar) {
    struct Case {
        const char* text;
        bool valid;
    };
    // A key needs exactly one colon with text on both sides. Upper case, dots, hyphens and
    // underscores pass, while spaces and the two-byte UTF-8 letter do not.
    const Case cases[] = {
        {"core:pause", true}, {"core:menu.main-2", true},
        {"Core:X", true},     {"a_b:c_d", true},
        {"core:", false},     {":x", false},
        {"core", false},      {"a:b:c", false},
        {"core: x", false},   {"core:caf\xc3\xa9", false},
        {"", false},          {"co re:x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(quillon_defs::is_def_id(c.text), c.valid) << c.text;
}

TEST(DefRef, ReadsAKeyString) {
    const auto ref = quillon_ron::read<DefRef>(R"("core:pause")");
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(*ref, (DefRef{std::nullopt, "core:pause"}));

    // The error points at the start of the string value, not at the space inside it: two leading
    // blanks put the opening quote in column 3, counted from 1.
    const auto bad = quillon_ron::read<DefRef>(R"(  "core pause")");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "expected a def reference in 'mod:name' form");
    EXPECT_EQ(bad.error().position.column, 3u);

    // The raw strings above carry their own quotes. Here the text is the bare word core, which is
    // not a RON string.
    EXPECT_FALSE(quillon_ron::read<DefRef>("core").has_value());
}

TEST(DefRef, ResolveClearsAnEarlierResult) {
    DefRef ref{std::nullopt, "core:x"};
    ASSERT_TRUE(ref.resolve({{"core:x", DefId{4}}}, "value").has_value());
    EXPECT_EQ(ref.resolved, DefId{4});

    // The second map lacks core:x, so the lookup fails, and the DefId 4 from the first call must
    // not survive. A caller that ignored the error would otherwise go on using an id from an older
    // map.
    const auto again = ref.resolve({{"core:y", DefId{0}}}, "table.entries[0].value");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), (RefError{"table.entries[0].value", "core:x", std::nullopt}));
    EXPECT_EQ(ref.resolved, std::nullopt);
}

// core:curve (id 0) holds a Wanted and core:x (id 1) holds only an Other. Both keys are known, so
// a request for Wanted through core:x passes the key lookup and fails on the component check.
RefContext context_with_wanted_registered() {
    RefContext context;
    context.ids = {{"core:curve", DefId{0}}, {"core:x", DefId{1}}};
    context.def_types[DefId{0}].insert(quillon_ecs::type_id<Wanted>());
    context.def_types[DefId{1}].insert(quillon_ecs::type_id<Other>());
    context.type_names.emplace(quillon_ecs::type_id<Wanted>(), "CurveDef");
    context.type_names.emplace(quillon_ecs::type_id<Other>(), "Other");
    return context;
}

TEST(ReadDefRef, RequiresTheComponentOfTheTarget) {
    const RefContext context = context_with_wanted_registered();
    struct Case {
        const char* key;
        bool wanted_type;  // Wanted, or NeverRegistered
        std::optional<DefId> resolved;
        const char* error;  // display text; empty when it resolves
    };
    const Case cases[] = {
        {"core:curve", true, DefId{0}, ""},
        {"core:x", true, std::nullopt, "def 'core:x' requires component 'CurveDef'"},
        {"core:nothing", true, std::nullopt, "unknown def 'core:nothing'"},
        {"core:curve", false, std::nullopt, "def 'core:curve' requires component 'test::values::NeverRegistered'"},
    };
    for (const Case& c : cases) {
        DefRef ref{DefId{9}, c.key};  // a stale result is cleared first
        // The component type is a template argument, so the table can only carry a flag that picks
        // one of two instantiations.
        const auto result = c.wanted_type
                                ? quillon_defs::read_def_ref<Wanted>(ref, context, "expression.curve")
                                : quillon_defs::read_def_ref<NeverRegistered>(ref, context, "expression.curve");
        // A known key is not enough to keep an id: core:x maps to DefId 1, yet the reference ends
        // up empty because that definition lacks the wanted component.
        EXPECT_EQ(ref.resolved, c.resolved) << c.key;
        if (*c.error == '\0') {
            EXPECT_TRUE(result.has_value()) << c.key;
        } else {
            ASSERT_FALSE(result.has_value()) << c.key;
            EXPECT_EQ(result.error().to_string(), c.error);
            EXPECT_EQ(result.error().path, "expression.curve");
        }
    }
}

TEST(RefError, DisplayNeverShowsThePath) {
    EXPECT_EQ((RefError{"a.b", "core:x", std::nullopt}).to_string(), "unknown def 'core:x'");
    EXPECT_EQ(RefError::with_message("a.b", "constant must be finite").to_string(), "constant must be finite");
    // at_path replaces the path and does not append to it: "a" becomes "b", not "a.b".
    EXPECT_EQ((RefError{"a", "core:x", std::nullopt}).at_path("b").path, "b");
}

TEST(RefError, FromFieldErrorJoinsThePaths) {
    struct Case {
        const char* prefix;
        const char* path;
        const char* joined;
    };
    // A dot is put between the parts only when both are nonempty. An index gets no special
    // treatment, so "table" and "[0]" give "table.[0]".
    const Case cases[] = {
        {"", "points[1]", "points[1]"},
        {"table", "entries[2].weight", "table.entries[2].weight"},
        {"table", "", "table"},
        {"table", "[0]", "table.[0]"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // A field error concerns no particular key, so the id stays empty and the text is the
        // message alone.
        const RefError error = RefError::from_field_error(c.prefix, FieldError(c.path, "m"));
        EXPECT_EQ(error.path, c.joined);
        EXPECT_EQ(error.id, "");
        EXPECT_EQ(error.to_string(), "m");
    }
}

TEST(DefId, DebugForm) { EXPECT_EQ(fmt::format("{}", DefId{12}), "DefId(12)"); }

}  // namespace
