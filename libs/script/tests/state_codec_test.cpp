// The "script:state" codec: the text of every kind of value, the payload of ScriptData,
// the round trip, and the refusal of damaged payloads with ScriptData left as it was.
#include "quillon_script/state_codec.hpp"

#include "quillon_script/host.hpp"

#include <quillon_rhai/engine.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quillon_script::state_codec;
using quillon_rhai::Array;
using quillon_rhai::Map;
using quillon_rhai::Value;
using quillon_script::host::ScriptData;

// The parameter type settles the kind: a bare literal such as 2 becomes a 64-bit integer, so the
// cases below can tell 2 from 2.0.
Value integer(std::int64_t i) { return Value(i); }

// Entries go in through Map::set in the order listed, so a test can insert keys unsorted and check
// that the written text is sorted anyway.
Map map_of(std::initializer_list<std::pair<const char*, Value>> entries) {
    Map map;
    for (const auto& [key, value] : entries) map.set(key, value);
    return map;
}

// `depth` arrays nested around an empty one.
Value nested(int depth) {
    // The starting array counts as a level: nested(0) is [], nested(1) is [[]], and nested(62)
    // opens 63 brackets. The depth limits tested below depend on this extra one.
    Value value{Array()};
    for (int i = 0; i < depth; ++i) value = Value(Array({value}));
    return value;
}

// Both helpers copy byte for byte without checking the encoding, which lets the damaged-payload
// test pass in a lone 0xff.
std::string text_of(const quillon::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
quillon::Bytes bytes_of(std::string_view text) { return quillon::Bytes(text.begin(), text.end()); }

TEST(ScriptStateCodec, EachKindOfValueHasOneText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Value value;
        const char* text;
    };
    // A whole float keeps its ".0", which is what lets the reader give back a float instead of an
    // integer. The signs of zero and NaN are kept too. The combining accent is escaped while é is
    // written as it is, "Zeta" sorts ahead of "alpha", and a shared value is written as the value
    // inside it.
    const Case cases[] = {
        {Value(), "()"},
        {Value(true), "true"},
        {Value(false), "false"},
        {integer(2), "2"},
        {integer(-42), "-42"},
        {integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(2.0), "2.0"},
        {Value(0.25), "0.25"},
        {Value(1e16), "1e16"},
        {Value(1e-5), "1e-5"},
        {Value(-0.0), "-0.0"},
        {Value(inf), "inf"},
        {Value(-inf), "-inf"},
        {Value(nan), "NaN"},
        {Value(-nan), "-NaN"},
        {Value(U'x'), "'x'"},
        {Value(U'\''), R"('\'')"},
        {Value(U'\\'), R"('\\')"},
        {Value("say \"hi\"\nnow\t"), R"("say \"hi\"\nnow\t")"},
        {Value("e\u0301 \u00e9"), R"("e\u{301} é")"},
        {Value(Array({integer(1), Value("a"), Value(Array())})), R"([1,"a",[]])"},
        {Value(map_of({{"alpha", integer(1)}, {"Zeta", integer(2)}, {"b c", Value(Map())}})),
         R"({"Zeta":2,"alpha":1,"b c":{}})"},
        {Value::make_shared(integer(5)), "5"},
    };
    for (const Case& c : cases) {
        auto text = script_value_to_ron(c.value);
        ASSERT_TRUE(text) << c.text;
        EXPECT_EQ(*text, c.text);
    }

    // A function pointer is written as its name alone. With curried arguments it becomes an array:
    // the name first, then the arguments in the order they were added.
    quillon_rhai::FnPtr bare(quillon_rhai::ImmutableString("step"));
    EXPECT_EQ(script_value_to_ron(Value(bare)).value(), R"("step")");
    quillon_rhai::FnPtr curried(quillon_rhai::ImmutableString("add"));
    curried.add_curry(integer(1));
    curried.add_curry(Value("x"));
    EXPECT_EQ(script_value_to_ron(Value(curried)).value(), R"(["add",1,"x"])");
    // The 3 held here does not reach the text; only a quoted type name does. That name is "custom"
    // unless the caller passes a function that supplies another.
    const Value host_value = Value::custom(std::make_shared<int>(3));
    EXPECT_EQ(script_value_to_ron(host_value).value(), R"("custom")");
    EXPECT_EQ(script_value_to_ron(host_value, [](const Value&) { return std::string("Column"); }).value(),
              R"("Column")");
}

TEST(ScriptStateCodec, ThePayloadIsOneCompactMapInKeyOrder) {
    quillon_ecs::World world;
    // The result is an optional inside an expected: success without a value means there is nothing
    // to save, which is not a failure to encode. Hence the double dereference in the checks that
    // follow.
    EXPECT_EQ(encode_script_state(world).value(), std::nullopt) << "no ScriptData, no payload";
    world.insert_resource(ScriptData{});
    EXPECT_EQ(encode_script_state(world).value(), std::nullopt) << "an empty one neither";

    world.resource_mut<ScriptData>().states["base:counter"] = Value(map_of({{"count", integer(3)}}));
    EXPECT_EQ(text_of(**encode_script_state(world)), R"({"base:counter":{"count":3}})");
    auto& states = world.resource_mut<ScriptData>().states;
    // "name" goes in before "count", and "base:flags" before "Zeta:a", so the text expected below
    // cannot come from insertion order. Sorting covers the outer keys and those inside a value.
    states["base:counter"] = Value(map_of({{"name", Value("x")}, {"count", integer(3)}}));
    states["base:flags"] = Value(Array({Value(true), Value(false)}));
    states["Zeta:a"] = Value(2.0);
    EXPECT_EQ(text_of(**encode_script_state(world)),
              R"({"Zeta:a":2.0,"base:counter":{"count":3,"name":"x"},"base:flags":[true,false]})");
}

TEST(ScriptStateCodec, PlainDataComesBackUnchanged) {
    quillon_ecs::World world;
    ScriptData data;
    data.states["base:a"] = Value(map_of({{"n", integer(2)},
                                          {"f", Value(2.0)},
                                          {"text", Value("quote \" and\nline")},
                                          {"c", Value(U'\'')},
                                          {"none", Value()},
                                          {"list", Value(Array({Value(-0.5), Value(Map()), Value(false)}))},
                                          {"odd", Value(std::numeric_limits<double>::infinity())}}));
    // These 63 arrays are the deepest value that still reads back as an entry; one more is refused
    // in the damaged-payload test.
    data.states["base:deep"] = nested(62);
    world.insert_resource(std::move(data));
    const std::string first = text_of(**encode_script_state(world));

    quillon_ecs::World other;
    // The unrelated entry tells replacing from merging: a merge would leave three entries, not
    // two.
    other.insert_resource(ScriptData{{{"old:entry", integer(1)}}});
    ASSERT_TRUE(decode_script_state(other, bytes_of(first)));
    const auto& states = other.resource<ScriptData>().states;
    ASSERT_EQ(states.size(), 2u) << "the previous entries are gone";
    const Map& a = states.at("base:a").as_map();
    EXPECT_TRUE(a.find("n")->is_int());
    EXPECT_TRUE(a.find("f")->is_float()) << "2.0 stays a float";
    EXPECT_TRUE(a.find("c")->is_char());
    EXPECT_TRUE(a.find("none")->is_unit());
    EXPECT_EQ(a.find("text")->as_string(), "quote \" and\nline");
    // Comparing whole texts also covers what the field checks leave out, such as the infinity, the
    // inner list and the deep arrays.
    EXPECT_EQ(text_of(**encode_script_state(other)), first);
}

TEST(ScriptStateCodec, RecordFieldsWrittenAsRawNamesKeepTheirNames) {
    // In RON the r# prefix marks a raw identifier and is not part of the name, so the keys must
    // come out as "type" and "ab".
    const auto value = ron_to_script_value(R"((r#type: 2, r#ab: "x", plain: 3))");
    ASSERT_TRUE(value) << value.error();
    const Map& map = value->as_map();
    ASSERT_NE(map.find("type"), nullptr);
    EXPECT_EQ(map.find("type")->as_int(), 2);
    ASSERT_NE(map.find("ab"), nullptr);
    EXPECT_EQ(map.find("ab")->as_string(), "x");
    EXPECT_EQ(map.find("plain")->as_int(), 3);
}

TEST(ScriptStateCodec, ARepeatedKeyKeepsItsLastValue) {
    quillon_ecs::World world;
    // This world holds no ScriptData yet, so decoding has to create it. The leading space and the
    // trailing comment do not count as damage.
    ASSERT_TRUE(decode_script_state(world, bytes_of(R"( {"a":1, "a":2} // comment)")));
    const auto& states = world.resource<ScriptData>().states;
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at("a").as_int(), 2);
    ASSERT_TRUE(decode_script_state(world, bytes_of("{}")));
    EXPECT_TRUE(world.resource<ScriptData>().states.empty());
}

TEST(ScriptStateCodec, DamagedPayloadsFailAndLeaveTheStateAsItWas) {
    struct Case {
        std::string payload;
        const char* error;
    };
    // nested(63) opens 64 brackets after the five characters of {"a":, which puts the last bracket
    // at column 69, the position expected below.
    const std::string deep = R"({"a":)" + script_value_to_ron(nested(63)).value() + "}";
    // Positions are line and column counted from 1: in {"a":1} x the stray x is the ninth
    // character. The UTF-8 failure counts bytes from 0 instead, so index 6 is the byte after six
    // good ones.
    const Case cases[] = {
        {R"({"a":1} x)", "1:9: Non-whitespace trailing characters"},
        {"[1, 2]", "1:1: Expected opening `{`"},
        {R"({"a" 1})", "1:6: Expected colon"},
        {R"({a: 1})", "1:2: Expected string"},
        {R"({"a": {1: 2}})", "1:8: Expected string"},
        {R"({"a": 99999999999999999999})", "1:7: Integer is out of bounds"},
        {R"({"a": [1, 2)", "1:12: Expected closing `]`"},
        {std::string("{\"a\":\"\xff\"}"), "invalid utf-8 sequence of 1 bytes from index 6"},
        {deep, "1:69: Exceeded recursion limit"},
    };
    for (const Case& c : cases) {
        // A new world per row keeps one failure from hiding another, and the known entry would
        // show a partly applied or cleared state.
        quillon_ecs::World world;
        world.insert_resource(ScriptData{{{"base:kept", integer(7)}}});
        auto decoded = decode_script_state(world, bytes_of(c.payload));
        ASSERT_FALSE(decoded) << c.payload;
        EXPECT_EQ(decoded.error(), c.error) << c.payload;
        const auto& states = world.resource<ScriptData>().states;
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states.at("base:kept").as_int(), 7);
    }
}

// What `state::set` accepts is exactly what goes into a save and reads back.
TEST(ScriptStateCodec, StateValuesAreCheckedForKindNestingAndSize) {
    EXPECT_EQ(check_state_value(Value(map_of({{"count", integer(3)}})), 65536), std::nullopt);
    EXPECT_EQ(check_state_value(nested(62), 65536), std::nullopt);
    const std::string plain = "state must be plain data: numbers, strings, arrays and maps";
    EXPECT_EQ(check_state_value(nested(63), 65536), plain) << "one level more would not read back from a save";
    EXPECT_EQ(check_state_value(Value(quillon_rhai::FnPtr(quillon_rhai::ImmutableString("f"))), 65536), plain);
    // The check looks inside arrays: the array is plain data, the host value in it is not.
    EXPECT_EQ(check_state_value(Value(Array({Value::custom(std::make_shared<int>(1))})), 65536), plain);
    EXPECT_EQ(check_state_value(Value::range(1, 5, false), 65536), plain);

    // "xxx…" in quotes: the text is two bytes longer than the string.
    EXPECT_EQ(check_state_value(Value(std::string(65534, 'x')), 65536), std::nullopt);
    // With its quotes this text is 65537 bytes, one too many. The string just before comes to
    // exactly 65536 and passes, so the limit is inclusive.
    EXPECT_EQ(check_state_value(Value(std::string(65535, 'x')), 65536), "state is larger than 65536 bytes");
    // Size is taken over the whole value. Either string would fit alone, but together they need 2
    // × 40002 bytes plus a comma and two brackets, 80007 in all.
    EXPECT_EQ(check_state_value(Value(Array({Value(std::string(40000, 'x')), Value(std::string(40000, 'y'))})), 65536),
              "state is larger than 65536 bytes");

    // Ties the check to the codec: the deepest value accepted above must also encode and decode.
    quillon_ecs::World world;
    world.insert_resource(ScriptData{{{"base:deep", nested(62)}}});
    auto payload = encode_script_state(world);
    ASSERT_TRUE(payload && *payload);
    EXPECT_TRUE(decode_script_state(world, **payload));
}

TEST(ScriptStateCodec, RegistersOneResourceCodec) {
    quillon_save::codecs::SaveRegistry registry;
    register_script_state_save(registry);
    const auto* codec = registry.find_resource("script:state");
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->version, 1u);
    EXPECT_TRUE(codec->migrations.empty());
    // A second registration under the same name must panic, not replace the first codec.
    EXPECT_THROW(register_script_state_save(registry), quillon::Panic);
}

}  // namespace
