#pragma once
// `demo_main`: the program entry of quillon_demo. It reads the command line and its
// mode rules, installs the console logger, opens the mods root and then packs the mods
// for the browser build or assembles and dispatches a run. Every failure ends in one
// report line "Error: <debug rendering>" on standard error and exit status 1.

#include "quillon_base/error.hpp"
#include "quillon_base/expected.hpp"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace quillon_demo {

/// The mods directory used when none is given: "../mods" joined to the demo's source
/// folder as fixed when the program was built (not canonicalised).
std::filesystem::path default_mods_dir();

/// The entry's work without the top-level report: the usage text and the pack line go
/// to `out`; a failure comes back as the error to report.
quillon::Expected<void, quillon::BoxedError> run_entry(std::span<const std::string> args, std::FILE* out);

/// Runs `work` and turns its outcome into the exit status: 0 on success; on failure
/// `error_report` is written to standard error and the status is 1; a panic (or any other
/// escaping exception) is reported on standard error as "panic: <message>", status 101;
/// a failed allocation as `out_of_memory_report` of the process's limits, status 101.
int run_reported(const std::function<quillon::Expected<void, quillon::BoxedError>()>& work);

/// The program entry: `run_reported` of `run_entry` on standard output.
int demo_main(std::span<const std::string> args);

}  // namespace quillon_demo
