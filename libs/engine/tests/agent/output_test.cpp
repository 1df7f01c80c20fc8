// The agent's output lines: the quoting table, the three line shapes, and whole writes.
#include "agent/output.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using quillon::agent::event_line;
using quillon::agent::handover_line;
using quillon::agent::json_quote;
using quillon::agent::result_line;
using quillon_debug::console::CommandReply;
using quillon_debug::console::ConsoleOutcome;
using quillon_debug::console::LineLevel;

TEST(AgentOutput, QuotesByTheTable) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // The one-byte control cases give their length, since a string built from "\0" alone would
    // stop at the NUL and be empty. The literal after \xff is split because b is a hex digit and
    // would join the escape.
    const std::vector<Case> cases = {
        {"", R"("")"},
        {"tick", R"("tick")"},
        {"a\tb", R"("a\tb")"},
        {"a\nb\rc", R"("a\nb\rc")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\dir)", R"("C:\\dir")"},
        {std::string("\x01", 1), R"("\u0001")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\b", R"("\u0008")"},
        {"\f", R"("\u000c")"},
        {"\x1f", R"("\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"a/b", R"("a/b")"},
        {"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80\""},
        // Bytes that are not UTF-8 become U+FFFD.
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},
        {"end\xe2\x82", "\"end\xef\xbf\xbd\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_quote(c.text), c.quoted) << c.quoted;
}

TEST(AgentOutput, ResultLinesListTheReplyInOrder) {
    // The command name is set here but does not appear in the line; only the typed text is echoed.
    ConsoleOutcome outcome{.line = "show 12", .reply = CommandReply::success(), .command = "show"};
    EXPECT_EQ(result_line(outcome), R"({"type":"result","line":"show 12","ok":true,"lines":[]})");

    outcome.reply.lines = {{"Transform2d:", LineLevel::Info}, {"  x = \"3\"\t", LineLevel::Warn}};
    EXPECT_EQ(result_line(outcome),
              R"({"type":"result","line":"show 12","ok":true,"lines":[{"level":"info","text":"Transform2d:"},)"
              R"({"level":"warn","text":"  x = \"3\"\t"}]})");

    outcome = {.line = "nope", .reply = CommandReply::error("unknown command \"nope\""), .command = {}};
    EXPECT_EQ(
        result_line(outcome),
        R"({"type":"result","line":"nope","ok":false,"lines":[{"level":"error","text":"unknown command \"nope\""}]})");
}

TEST(AgentOutput, HandOverAndEventLines) {
    EXPECT_EQ(
        handover_line("  tick "),
        R"({"type":"result","line":"  tick ","ok":true,"lines":[{"level":"warn","text":"handed to the game's console queue; outcome unavailable"}]})");
    // The second argument is spliced in as ready JSON members, so the caller must quote its
    // values. An empty one leaves no stray comma.
    EXPECT_EQ(event_line("stdin", R"("state":"closed")"), R"({"type":"event","event":"stdin","state":"closed"})");
    EXPECT_EQ(event_line("tick", ""), R"({"type":"event","event":"tick"})");
}

TEST(AgentOutput, LinesFromSeveralThreadsStayWhole) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    // A write broken up by the other thread would give a line with both letters or a wrong length.
    const std::string a(5000, 'a');
    const std::string b(5000, 'b');
    std::thread first([&] {
        for (int i = 0; i < 200; ++i) EXPECT_TRUE(quillon::agent::write_agent_line(out, a));
    });
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(quillon::agent::write_agent_line(out, b));
    first.join();
    // open_memstream settles buffer and size only on a flush or close, so the stream is closed
    // after the join and before the text is read. The buffer then belongs to the caller, who frees
    // it.
    std::fclose(out);
    std::istringstream lines(std::string(buffer, size));
    std::free(buffer);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(line == a || line == b);
    EXPECT_EQ(count, 400);
}

}  // namespace
