#pragma once
// Script state in saves: the resource codec "script:state" (version 1) that writes
// `quillon_script::host::ScriptData` as one compact RON map from def id to each script's
// value, and reads it back.
//
//     {"base:counter":{"count":3,"name":"x"},"base:flags":[true,false]}
//
// Values are written by kind: `()`, booleans, integers, floats as the shortest text that
// reads back (always with a fraction or an exponent: 2.0, 1e16, inf, NaN), characters,
// strings with escapes, arrays, maps with their keys in byte order; a function pointer
// as its name (with curried arguments: a list of the name and the arguments), any other
// value as its type name. Nesting is counted the way the RON reader counts it (a list
// and each element, a map and each value, one level each; at most 128 open), so every
// text written reads back.

#include <quillon_base/expected.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_rhai/value.hpp>
#include <quillon_save/codecs.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_script::state_codec {

/// The save name of the codec.
inline constexpr std::string_view SCRIPT_STATE_SAVE_NAME = "script:state";
/// The payload version the codec writes.
inline constexpr std::uint32_t SCRIPT_STATE_VERSION = 1;
/// Open levels the writer and the reader allow.
inline constexpr std::uint32_t NESTING_LIMIT = 128;

/// The name written for a value of a host type (the interpreter's registered name).
using TypeNamer = std::function<std::string(const quillon_rhai::Value&)>;

/// A script value as compact RON, or "Exceeded recursion limit" when it nests too deeply.
/// Without a namer, host values are written as "custom".
quillon::Expected<std::string, std::string> script_value_to_ron(const quillon_rhai::Value& value,
                                                                const TypeNamer& names = {});

/// Why `state::set` refuses a value: nothing when the value is plain data (unit, booleans,
/// numbers, characters, strings, arrays and maps of them) that fits inside a save and
/// whose text is at most `max_bytes` long; else "state must be plain data: numbers,
/// strings, arrays and maps" or "state is larger than {max_bytes} bytes". Stops writing
/// as soon as the text passes the limit. `written`, when given, receives the bytes of text
/// written until it passed or stopped.
std::optional<std::string> check_state_value(const quillon_rhai::Value& value, std::uint64_t max_bytes,
                                             std::uint64_t* written = nullptr);

/// One RON value read back as a script value (the inverse of `script_value_to_ron` for
/// plain data); an error is "{line}:{column}: {message}".
quillon::Expected<quillon_rhai::Value, std::string> ron_to_script_value(std::string_view text);

/// The encoder: nothing without a `ScriptData` or with an empty one; else the payload, or
/// the writer's error text.
quillon::Expected<std::optional<quillon::Bytes>, std::string> encode_script_state(const quillon_ecs::World& world);

/// The decoder: the payload must be UTF-8 and one RON map from string keys to values (a
/// repeated key keeps its last value). On success the whole `ScriptData` is replaced
/// (inserted when absent); on failure it is left as it was and the error is the UTF-8
/// check's text or "{line}:{column}: {message}".
quillon::Expected<void, std::string> decode_script_state(quillon_ecs::World& world, quillon_save::ByteView payload);

/// Registers the codec: reserves "script:state" ("save name '{}' registered twice" stops
/// the program) and appends the resource codec, version 1, no migrations.
void register_script_state_save(quillon_save::codecs::SaveRegistry& registry);

}  // namespace quillon_script::state_codec
