/*
 * Sends a line of text to the log in agent mode, else to a C stream.
 */
#include "quillon_demo/report_line.hpp"

#include "quillon_base/log.hpp"

namespace quillon_demo {

void print_line(std::FILE* out, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    // Flushed per line so buffered output does not lag behind.
    std::fflush(out);
}

void report_line(std::FILE* out, bool agent_mode, std::string_view line) {
    if (agent_mode) {
        quillon::log::info("quillon_demo", "{}", line);
    } else {
        print_line(out, line);
    }
}

}  // namespace quillon_demo
