// The writer: literal forms, shortest round-trip floats, structure and its limits.
#include "quillon_ron/writer.hpp"
#include "quillon_ron/schema.hpp"
#include "quillon_ron/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace quillon_ron;

// Starts from an empty string on each call, so the text compared holds just the one number.
std::string f64_text(double v) {
    std::string out;
    write_f64(out, v);
    return out;
}

TEST(Writer, FloatLayout) {
    struct Case {
        double value;
        const char* text;
    };
    // The pairs pin where the layout changes: 1e15 is still written out in full while 1e16 takes
    // an exponent, and 0.0001 stays plain while 1e-5 does not. Whole numbers in plain layout keep
    // a ".0", and the sign survives on zero and on NaN.
    const Case cases[] = {
        {1.0, "1.0"},
        {0.25, "0.25"},
        {1e16, "1e16"},
        {1e-5, "1e-5"},
        {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"},
        {1.5e-7, "1.5e-7"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {123.456, "123.456"},
        {0.1, "0.1"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {-2.5, "-2.5"},
        {100.0, "100.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "-NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(f64_text(c.value), c.text) << c.text;
    std::string f;
    write_f32(f, 0.1f);
    EXPECT_EQ(f, "0.1");  // shortest at 32 bits, not 0.10000000149011612
}

// Sends random bit patterns through the writer and back through the reader, first as doubles and
// then narrowed to floats, since each width has its own shortest text.
TEST(Writer, FloatsRoundTripThroughTheReader) {
    // The fixed seed makes every run test the same values, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        // Drawing raw bits rather than numbers from a range also reaches huge, tiny and negative
        // values.
        std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // NaN has many bit patterns but the text keeps only its sign, so a bitwise comparison
        // could fail for it.
        if (std::isnan(v)) continue;
        const std::string text = f64_text(v);
        const auto back = read<double>(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Comparing bytes is stricter than ==, which would let -0.0 come back as 0.0.
        EXPECT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << text;
        const float fv = static_cast<float>(v);
        if (std::isnan(fv)) continue;
        std::string ft;
        write_f32(ft, fv);
        const auto fback = read<float>(ft);
        ASSERT_TRUE(fback.has_value()) << ft;
        EXPECT_EQ(*fback, fv) << ft;
    }
}

TEST(Writer, StringEscapes) {
    struct Case {
        // A std::string rather than a C string, because one case starts with a zero byte and needs
        // an explicit length of 4.
        std::string value;
        const char* text;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"q\"'\\", R"("q\"\'\\")"},
        {std::string("\0\t\r\n", 4), R"("\0\t\r\n")"},
        {"\x01\x7f", R"("\u{1}\u{7f}")"},
        {"e\xCC\x81", R"("e\u{301}")"},     // combining acute accent
        {"\xE2\x80\x8B", R"("\u{200b}")"},  // zero-width space
        {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(string_literal(c.value), c.text) << c.text;
        EXPECT_EQ(*read<std::string>(string_literal(c.value)), c.value) << c.text;
    }
    // The write functions append, so two characters written in a row stand side by side without a
    // separator.
    std::string out;
    write_char(out, U'\'');
    write_char(out, U'x');
    EXPECT_EQ(out, R"('\'''x')");
    out.clear();
    write_byte_string(out, std::string("a\"\\\t\x00\xff", 6));
    EXPECT_EQ(out, R"(b"a\"\\\t\x00\xff")");
    Reader r(out);
    EXPECT_EQ(r.read_byte_string(), std::string("a\"\\\t\x00\xff", 6));
    out.clear();
    // "name" stays bare, "true" would read as a boolean, and the dash in "dash-ed" does not fit a
    // bare identifier, so the last two get the r# prefix.
    write_identifier(out, "name");
    out += ' ';
    write_identifier(out, "true");
    out += ' ';
    write_identifier(out, "dash-ed");
    EXPECT_EQ(out, "name r#true r#dash-ed");
}

TEST(Writer, IdentifiersReadBackAsTheSameName) {
    // Names the reader could take for a float, a boolean or an option, with every
    // suffix and near misses: each must read back as the identifier written, bare, as a
    // tuple struct's name and as a field name.
    std::vector<std::string> names = {"true", "false", "None", "Some", "Inf", "nan", "NAN", "infinity", "NaNa", "x"};
    // Joins both heads with all twelve suffixes, adding 24 names such as "inff32" and "NaN_" to
    // the ten above.
    for (const char* head : {"inf", "NaN"}) {
        for (const char* suffix : {"", "f32", "f64", "f16", "f128", "i32", "u8", "F32", "_", "_f32", "f32x", "3"})
            names.push_back(std::string(head) + suffix);
    }
    for (const std::string& name : names) {
        std::string bare;
        write_identifier(bare, name);
        // The tree shows how the reader classifies the text, while read_identifier below asks for
        // an identifier outright; both must give the name without any r# prefix.
        const auto tree = read_value_tree(bare);
        ASSERT_TRUE(tree.has_value()) << bare << ": " << tree.error().to_string();
        EXPECT_EQ(tree->root().kind(), ValueKind::Identifier) << bare;
        EXPECT_EQ(tree->root().text(), name) << bare;
        Reader identifier(bare);
        EXPECT_EQ(identifier.read_identifier(), name) << bare;

        Writer named;
        // The tuple gets one element so that the name is followed by real content.
        named.begin_tuple(name).boolean(false).end_tuple();
        const std::string tuple = *named.finish();
        const auto tuple_tree = read_value_tree(tuple);
        ASSERT_TRUE(tuple_tree.has_value()) << tuple << ": " << tuple_tree.error().to_string();
        EXPECT_EQ(tuple_tree->root().kind(), ValueKind::Tuple) << tuple;
        EXPECT_EQ(tuple_tree->root().name(), name) << tuple;

        Writer field;
        field.begin_struct("").field(name).boolean(true).end_struct();
        const std::string record = *field.finish();
        const auto record_tree = read_value_tree(record);
        ASSERT_TRUE(record_tree.has_value()) << record << ": " << record_tree.error().to_string();
        // The lookup uses the original name, so it succeeds only if the reader has removed any raw
        // prefix from the field name.
        EXPECT_TRUE(record_tree->root().field(name).has_value()) << record;
    }
}

TEST(Writer, NamesNoIdentifierCanSpellAreRefusedByFinish) {
    // Raw identifiers spell ASCII letters, digits and `_ . + -`; any other name would be
    // written as text that does not read back.
    const char* unspellable[] = {"", "é", "a b", "x)y", "r#x", "a:b", "tab\t", "q\"", "line\n"};
    // Pairs a label for failure messages with a plain function pointer, which the lambdas below
    // convert to because they capture nothing.
    struct Use {
        const char* name;
        void (*write)(Writer&, std::string_view);
    };
    const Use uses[] = {
        {"identifier", [](Writer& w, std::string_view n) { w.identifier(n); }},
        {"field", [](Writer& w, std::string_view n) { w.begin_struct("P").field(n).unit().end_struct(); }},
        {"struct name", [](Writer& w, std::string_view n) { w.begin_struct(n).field("x").unit().end_struct(); }},
        {"tuple name", [](Writer& w, std::string_view n) { w.begin_tuple(n).unit().end_tuple(); }},
        {"a name deep inside",
         [](Writer& w, std::string_view n) {
             // Puts the bad name in a map value inside a list, to show that the error survives the
             // closing of both containers.
             w.begin_list().integer(1).begin_map().string("k").identifier(n).end_map().end_list();
         }},
    };
    for (const char* name : unspellable) {
        EXPECT_FALSE(can_write_identifier(name)) << name;
        for (const Use& use : uses) {
            // An empty struct or tuple name is valid and means an unnamed one, so only those two
            // labels, the ones ending in "name", are skipped. The other three uses must still
            // refuse the empty name.
            if (*name == 0 && std::string_view(use.name).ends_with("name")) continue;  // no name: `(`
            Writer w;
            use.write(w, name);
            // The writer reports the failure as soon as the calls are done, before finish is asked
            // for the text.
            EXPECT_FALSE(w.ok()) << use.name << " " << name;
            auto text = w.finish();
            ASSERT_FALSE(text.has_value()) << use.name << " " << name << ": " << *text;
            EXPECT_EQ(text.error().code, ErrorCode::NotRepresentable);
            // The message shows the name as an escaped string literal, so a tab or line break in
            // it appears as \t or \n.
            EXPECT_EQ(text.error().message(), "Cannot write the identifier " + string_literal(name) + " as RON")
                << use.name;
        }
    }
    // The first error wins: nesting past the limit, then a bad name.
    Writer deep(1);
    deep.begin_list().begin_list().identifier("a b").end_list().end_list();
    EXPECT_EQ(deep.finish().error().message(), "Exceeded recursion limit");
    // The same two mistakes in the other order: the bad name comes at depth 1, which is allowed,
    // and only then does the second list pass the limit.
    Writer named(1);
    named.begin_list().identifier("a b").begin_list().end_list().end_list();
    EXPECT_EQ(named.finish().error().message(), "Cannot write the identifier \"a b\" as RON");
    // Names a raw identifier spells are written and read back.
    for (const char* name : {"dash-ed", "1x", "a.b+c", "_", "-", "r"}) {
        EXPECT_TRUE(can_write_identifier(name)) << name;
        Writer w;
        // Uses the name as struct name, field name and value at once, so one text checks all three
        // places.
        w.begin_struct(name).field(name).identifier(name).end_struct();
        auto text = w.finish();
        ASSERT_TRUE(text.has_value()) << name;
        const auto tree = read_value_tree(*text);
        ASSERT_TRUE(tree.has_value()) << *text << ": " << tree.error().to_string();
        EXPECT_EQ(tree->root().name(), name) << *text;
        ASSERT_TRUE(tree->root().field(name).has_value()) << *text;
        EXPECT_EQ(tree->root().field(name)->text(), name) << *text;
    }
}

TEST(Writer, CompactStructure) {
    Writer w;
    w.begin_map();
    // Map keys are written like any other value, so calls alternate between key and value and the
    // writer places the colons and commas itself.
    w.string("base:counter").begin_map().string("count").integer(3).string("name").string("x").end_map();
    w.string("base:flags").begin_list().boolean(true).boolean(false).end_list();
    w.end_map();
    EXPECT_EQ(*w.finish(), R"({"base:counter":{"count":3,"name":"x"},"base:flags":[true,false]})");

    Writer s;
    // f64(1) must keep its ".0" to stay a float, and begin_tuple without a name gives bare
    // parentheses. The unit inside it then appears as "()" beside None and Some.
    s.begin_struct("P")
        .field("x")
        .f64(1)
        .field("t")
        .begin_tuple()
        .unit()
        .none()
        .begin_some()
        .character(U'c')
        .end_some()
        .end_tuple()
        .end_struct();
    EXPECT_EQ(*s.finish(), "P(x:1.0,t:((),None,Some('c')))");
}

TEST(Writer, NestingLimit) {
    // The limit counts containers open at the same time: three nested lists fit a limit of 3, and
    // the fourth one below does not.
    Writer ok(3);
    ok.begin_list().begin_list().begin_list().end_list().end_list().end_list();
    EXPECT_TRUE(ok.finish().has_value());
    Writer deep(3);
    deep.begin_list().begin_list().begin_list().begin_list().end_list().end_list().end_list().end_list();
    EXPECT_EQ(deep.finish().error().message(), "Exceeded recursion limit");
    Writer unbalanced;
    unbalanced.begin_list();
    // A container left open is a mistake in the calling code, so finish panics here, whereas bad
    // names and excess depth come back as error values.
    EXPECT_THROW((void)unbalanced.finish(), quillon::Panic);
}

}  // namespace
