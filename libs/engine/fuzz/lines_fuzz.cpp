// Fuzz target for the agent's command lines (a driving tool writes them to standard
// input): any bytes are cut into lines by the agent's reader, each line the bytes up to a
// line feed without it (and without one carriage return before it) or refused with a
// reason and a short excerpt; every line taken then runs through a console that holds the
// agent's commands, whose arguments are checked against each command's specification
// before its handler (here one that does nothing, so that no line acts on a game).

#include "agent/commands.hpp"
#include "quillon/agent/line_channel.hpp"
#include "quillon/agent/stdin_reader.hpp"

#include <quillon_debug/console.hpp>
#include <quillon_debug/console/parse.hpp>
#include <quillon_ecs/world.hpp>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quillon_debug::console::DevConsole;

// What one input may hold: less than a pipe buffer, and fewer lines than the channel
// holds before a send waits (nothing drains it while the reader runs here).
constexpr std::size_t MAX_INPUT_BYTES = 60'000;
constexpr std::size_t MAX_INPUT_LINES = 200;

DevConsole agent_console() {
    DevConsole console;
    for (quillon::agent::AgentCommand& command : quillon::agent::agent_commands()) {
        auto registered = console.register_command(std::move(command.command),
                                                   [](quillon_ecs::World&, const quillon_debug::console::CommandArgs&) {
                                                       return quillon_debug::console::CommandReply::success();
                                                   });
        if (!registered) std::abort();
    }
    return console;
}

std::vector<quillon::agent::AgentLine> read_lines(std::string_view input) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    for (std::size_t at = 0; at < input.size();) {
        const ssize_t wrote = write(fds[1], input.data() + at, input.size() - at);
        if (wrote <= 0) std::abort();
        at += static_cast<std::size_t>(wrote);
    }
    close(fds[1]);
    auto [sender, receiver] = quillon::agent::make_line_channel();
    quillon::agent::read_agent_lines(fds[0], sender);
    close(fds[0]);
    std::vector<quillon::agent::AgentLine> lines;
    receiver.drain(lines);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DevConsole prototype = agent_console();
    std::string_view input(reinterpret_cast<const char*>(data), std::min(size, MAX_INPUT_BYTES));
    std::size_t cut = 0;
    for (std::size_t n = 0; n < MAX_INPUT_LINES && cut != std::string_view::npos; ++n) {
        cut = input.find('\n', cut);
        if (cut != std::string_view::npos) ++cut;
    }
    if (cut != std::string_view::npos) input = input.substr(0, cut);

    // The lines the reader must give: the input cut at line feeds (a carriage return before
    // one dropped), the last one without.
    std::vector<std::string_view> expected;
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t end = std::min(input.find('\n', at), input.size());
        std::string_view line = input.substr(at, end - at);
        if (end < input.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        expected.push_back(line);
        at = end + 1;
    }
    const std::vector<quillon::agent::AgentLine> lines = read_lines(input);
    if (lines.size() != expected.size()) std::abort();

    DevConsole console = prototype;
    static quillon_ecs::World world;  // the handlers do nothing with it
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const quillon::agent::AgentLine& line = lines[i];
        if (line.refusal) {
            if (!line.refusal->starts_with("line refused: ")) std::abort();
            if (line.text.size() > quillon::agent::REFUSED_LINE_EXCERPT_BYTES) std::abort();
            if (!expected[i].starts_with(line.text)) std::abort();
            continue;
        }
        if (line.text != expected[i]) std::abort();
        auto outcome = console.execute(world, line.text);
        auto tokens = quillon_debug::console::tokenize(line.text);
        const bool has_tokens = !tokens || !tokens->empty();
        if (outcome.has_value() != has_tokens) std::abort();
        if (outcome && outcome->command && console.find(*outcome->command) == nullptr) std::abort();
    }
    if (console.output_bytes() > DevConsole::MAX_OUTPUT_BYTES + MAX_INPUT_BYTES) std::abort();
    return 0;
}
