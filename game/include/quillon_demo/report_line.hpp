#pragma once
// The demo's report lines (the headless summary, the capture, the benchmark, the window
// loop's end). They belong on standard output, except while the agent speaks JSON lines
// there (`--console-stdio`): then they go to the log, so that every line a tool reads
// from standard output parses as JSON.

#include <cstdio>
#include <string_view>

namespace quillon_demo {

/// Writes `line` and a newline to `out` and flushes it.
void print_line(std::FILE* out, std::string_view line);

/// `print_line` on `out`, or an info line of the log (target "quillon_demo") in agent mode.
void report_line(std::FILE* out, bool agent_mode, std::string_view line);

}  // namespace quillon_demo
