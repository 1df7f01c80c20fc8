// Event definitions and the payload check.
#include "quillon_script/events.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_script::events;
using quillon_defs::database::ComponentEntry;
using quillon_defs::registry::DefFactory;
using quillon_rhai::Map;
using quillon_rhai::Value;

quillon::Expected<EventDef, std::string> read_event_def(std::string text) {
    ComponentEntry e;
    e.text = std::move(text);
    e.location = {"base", "base/defs/hit.ron", "components.EventDef", 2, 1};
    auto built = DefFactory<EventDef>::build(e, {});
    if (!built) return quillon::unexpected(built.error().to_string());
    return std::move(*std::move(*built).into_any().take<EventDef>());
}

TEST(EventDef, ReadsItsPayloadFields) {
    EXPECT_TRUE(read_event_def("()")->payload.empty());
    EXPECT_TRUE(read_event_def("EventDef()")->payload.empty());
    // A repeated key inside the payload map is no error: the later Float replaces Int. That
    // differs from a repeated struct field, which the ScriptDef reader refuses.
    const EventDef def = read_event_def(R"((payload: {"target": Any, "amount": Int, "amount": Float}))").value();
    EXPECT_EQ(def.payload, (std::map<std::string, PayloadType, std::less<>>{{"amount", PayloadType::Float},
                                                                            {"target", PayloadType::Any}}))
        << "a repeated field keeps its last type";
    EXPECT_EQ(read_event_def(R"((payload: {"a": Integer}))").error(),
              "[mod base] base/defs/hit.ron:2:17 (components.EventDef.payload.a): Unexpected variant named `Integer` "
              "in enum `PayloadType`, expected one of `Int`, `Float`, `Bool`, `Text`, `Array`, `Map`, or `Any` "
              "instead");
    EXPECT_EQ(read_event_def(R"((fields: {}))").error(),
              "[mod base] base/defs/hit.ron:2:2 (components.EventDef.fields): Unexpected field named `fields` in "
              "`EventDef`, expected `payload` instead");
}

Map payload(std::initializer_list<std::pair<const char*, Value>> entries) {
    Map map;
    for (const auto& [key, value] : entries) map.set(key, value);
    return map;
}

TEST(EventDef, ThePayloadCheckReportsTheFirstProblem) {
    // `b` is written first, but the fields live in a sorted map, so `a` comes before it.
    const EventDef def{{{"b", PayloadType::Int}, {"a", PayloadType::Text}}};
    struct Case {
        Map payload;
        std::optional<std::string> problem;
    };
    // Each row has fewer problems than the one before, which shows the order they are reported in:
    // the wrong type of `a`, then the missing `b`, then the unknown `c`. The first row has all
    // three and names only `a`.
    const Case cases[] = {
        {payload({{"a", Value(std::int64_t{1})}, {"c", Value(true)}}), "payload 'a' must be Text"},
        {payload({{"a", Value("x")}, {"c", Value(true)}}), "payload is missing 'b'"},
        {payload({{"a", Value("x")}, {"b", Value(std::int64_t{2})}, {"c", Value(true)}}),
         "payload has the unknown field 'c'"},
        {payload({{"a", Value("x")}, {"b", Value(std::int64_t{2})}}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(check_payload(def, c.payload), c.problem);

    // What each type takes.
    struct Fit {
        PayloadType type;
        Value value;
        bool fits;
    };
    // Numbers aren't converted: an integer doesn't pass as Float, nor a float as Int, and a
    // character isn't Text. Any takes even a default-constructed Value. A shared value is judged
    // by what it holds, so a shared 3 passes as Int.
    const Fit fits[] = {
        {PayloadType::Int, Value(std::int64_t{1}), true},
        {PayloadType::Int, Value(1.0), false},
        {PayloadType::Float, Value(1.0), true},
        {PayloadType::Float, Value(std::int64_t{1}), false},
        {PayloadType::Bool, Value(false), true},
        {PayloadType::Text, Value("s"), true},
        {PayloadType::Text, Value(U'c'), false},
        {PayloadType::Array, Value(quillon_rhai::Array()), true},
        {PayloadType::Array, Value(Map()), false},
        {PayloadType::Map, Value(Map()), true},
        {PayloadType::Any, Value(), true},
        {PayloadType::Int, Value::make_shared(Value(std::int64_t{3})), true},
    };
    for (const Fit& f : fits) {
        const EventDef one{{{"v", f.type}}};
        // An empty result means no problem, so the negation turns it into "fits" for the
        // comparison.
        EXPECT_EQ(!check_payload(one, payload({{"v", f.value}})).has_value(), f.fits)
            << payload_type_name(f.type) << " with a " << f.value.builtin_type_name();
    }
    // Any loosens only the type; the field itself still has to be there.
    EXPECT_EQ(check_payload(EventDef{{{"v", PayloadType::Any}}}, Map()), "payload is missing 'v'");
    EXPECT_EQ(check_payload(EventDef{}, Map()), std::nullopt);
    // A definition with no fields takes nothing but an empty payload; even a field holding a
    // default-constructed Value is refused.
    EXPECT_EQ(check_payload(EventDef{}, payload({{"x", Value()}})), "payload has the unknown field 'x'");
}

}  // namespace
