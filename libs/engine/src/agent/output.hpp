#pragma once
// The agent's output: one JSON object per line, written by hand so that every byte is
// fixed. Members come in a fixed order and nothing outside a quoted text is a space:
//
//     {"type":"result","line":"tick","ok":true,"lines":[{"level":"info","text":"frame=3 sim_tick=3"}]}
//     {"type":"event","event":"step","target":12,"resumed":false}
//
// Each line is written whole, under the stream's lock, and flushed, so a tool reading the
// stream never sees half a line and no other output of the process lands inside one.

#include <quillon_debug/console.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace quillon::agent {

/// The JSON string literal of `text`: tab, line feed and carriage return as \t, \n and
/// \r; the double quote and the backslash escaped with a backslash; every other
/// character below U+0020 as \u00XX (lower-case hex); everything else, U+007F and all
/// non-ASCII characters included, copied as UTF-8. Bytes that are not UTF-8 become
/// U+FFFD, so the line stays valid JSON.
std::string json_quote(std::string_view text);

/// The result line of one executed console line:
/// `{"type":"result","line":...,"ok":...,"lines":[{"level":"info","text":...},...]}`.
std::string result_line(const quillon_debug::console::ConsoleOutcome& outcome);

/// The line written for a line handed to the game's own console queue: a result with
/// `"ok":true` and one "warn" item "handed to the game's console queue; outcome
/// unavailable"; `line` is quoted as received, untrimmed.
std::string handover_line(std::string_view line);

/// The error reply to a line the standard-input reader refused: a result with `"ok":false`
/// whose line is `excerpt` (the start of the refused line) and whose one "error" item is
/// `reason`.
std::string refused_line(std::string_view excerpt, std::string_view reason);

/// An event line `{"type":"event","event":<name>}`, with `,` and `payload` before the
/// closing brace when the payload (JSON members without braces) is not empty.
std::string event_line(std::string_view name, std::string_view payload);

/// Writes `line` and a line feed to `out` in one locked write and flushes it. False when
/// the stream refused the write (a closed pipe, a full disk); the error flag is cleared
/// so that later lines are tried again.
bool write_agent_line(std::FILE* out, std::string_view line);

}  // namespace quillon::agent
