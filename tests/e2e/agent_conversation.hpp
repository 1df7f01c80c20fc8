#pragma once
// A conversation with quillon_demo's automation agent over its standard input and output:
// the demo runs with `--console-stdio`, and the test reads the UI tree (or another
// command's answer) until it shows what a stage waits for, then sends the stage's command.
// QUILLON_DEMO_BINARY names the demo.
#include "quillon_test/process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_e2e {

/// The last line of a windowed run and of a headless one.
inline constexpr std::string_view WINDOW_END = "[INFO quillon_demo] Window loop exited\n";
inline constexpr std::string_view HEADLESS_END = "[INFO quillon_demo] Headless complete: ";

/// Whether a line of the agent is its answer to `command`.
inline bool is_result_of(std::string_view line, std::string_view command) {
    return line.starts_with("{\"type\":\"result\",\"line\":\"" + std::string(command) + "\"");
}

/// The answer of a command that succeeded without output.
inline std::string ok_answer(std::string_view command) {
    return "{\"type\":\"result\",\"line\":\"" + std::string(command) + "\",\"ok\":true,\"lines\":[]}";
}

/// The last few thousand bytes of an output, for failure messages.
inline std::string tail(const std::string& out) {
    return out.substr(out.size() - std::min<std::size_t>(out.size(), 4000));
}

/// One stage of a conversation: the answer of `read` is read until it holds `wait_for` and
/// lacks `wait_gone` (either may be empty), then `then_send` (if any) is sent. A `retry`
/// command is sent again after every `RETRY_READS` reads that did not reach the stage (a
/// key press can fall into a frame without a fixed step and pass unseen).
struct Stage {
    std::string wait_for;
    std::string wait_gone;
    std::string then_send;
    std::string retry;
    std::string read = "ui.tree";
};

inline constexpr int RETRY_READS = 30;

struct Conversation {
    quillon_test::ProcessResult result;
    /// How many stages were reached, and the agent's answers to the commands sent.
    std::size_t reached = 0;
    std::vector<std::string> answers;
    int reads = 0;
    /// Standard output lines that are not one JSON object (there should be none).
    std::vector<std::string> not_json;
};

/// Runs the demo with `args` and the agent on its standard input and output, through
/// `stages` in order; the input closes (ending the run) after the last stage or after a few
/// hundred reads. The run must exit 0 with `ending` in its log. `env` is set in the demo's
/// environment.
inline Conversation converse(std::string_view ending, std::vector<std::string> args, const std::vector<Stage>& stages,
                             std::vector<std::pair<std::string, std::string>> env = {}) {
    constexpr int MAX_READS = 600;
    Conversation talk;
    int waiting = 0;  // reads since the current stage began
    std::set<std::string> commands;
    for (const Stage& stage : stages) {
        if (!stage.then_send.empty()) commands.insert(stage.then_send);
        if (!stage.retry.empty()) commands.insert(stage.retry);
    }
    const auto next_read = [&]() -> quillon_test::ProcessReply {
        const bool done = talk.reached == stages.size();
        return {done ? "" : stages[talk.reached].read + "\n", done};
    };
    quillon_test::ProcessOptions options;
    options.stdin_text = stages.empty() ? "" : stages.front().read + "\n";
    options.kill_after = std::chrono::seconds(60);
    options.env = std::move(env);
    options.on_out_line = [&](std::string_view line) -> quillon_test::ProcessReply {
        if (!nlohmann::json::parse(line, nullptr, false).is_object()) talk.not_json.emplace_back(line);
        if (talk.reached == stages.size()) return {};
        const Stage& stage = stages[talk.reached];
        if (!is_result_of(line, stage.read)) {
            for (const std::string& command : commands) {
                if (!is_result_of(line, command)) continue;
                talk.answers.emplace_back(line);
                return next_read();
            }
            return {};
        }
        if (++talk.reads >= MAX_READS) return {"", true};
        const bool holds = stage.wait_for.empty() || line.find(stage.wait_for) != std::string_view::npos;
        const bool lacks = stage.wait_gone.empty() || line.find(stage.wait_gone) == std::string_view::npos;
        if (!holds || !lacks) {
            if (!stage.retry.empty() && ++waiting % RETRY_READS == 0) return {stage.retry + "\n"};
            return {stage.read + "\n"};
        }
        ++talk.reached;
        waiting = 0;
        if (!stage.then_send.empty()) return {stage.then_send + "\n"};
        return next_read();
    };
    talk.result = quillon_test::run_process(QUILLON_DEMO_BINARY, args, options);
    EXPECT_EQ(talk.result.exit_code, 0) << talk.result.err;
    EXPECT_FALSE(talk.result.timed_out) << talk.result.err;
    EXPECT_EQ(talk.reached, stages.size()) << "after " << talk.reads << " reads:\n" << tail(talk.result.out);
    EXPECT_EQ(talk.not_json, std::vector<std::string>{});
    EXPECT_THAT(talk.result.err, ::testing::HasSubstr(std::string(ending)));
    return talk;
}

}  // namespace quillon_e2e
