/*
 * Builds the agent's JSON lines as strings and writes them to a stream. The builders pass outside
 * text through one quoting routine, which replaces invalid UTF-8 and escapes what JSON forbids; an
 * event's payload is the exception and is inserted as given. Building touches no shared state, and
 * only the final write takes locks.
 */
#include "agent/output.hpp"

#include <quillon_base/utf8.hpp>

#include <mutex>

namespace quillon::agent {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

/// Appends the quoted form of valid UTF-8 `text` (bytes of 0x80 and above are copied).
void append_quoted_valid(std::string& out, std::string_view text) {
    for (const char c : text) {
        // Where `char` is signed, bytes from 0x80 up are negative and would pass the control
        // character test below; the cast prevents that.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                // The two hex digits are the high and low half of the byte: 0x1b gives 1 and b, so
                // the escape ends in 001b.
                if (byte < 0x20) {
                    out += "\\u00";
                    out += HEX_DIGITS[byte >> 4];
                    out += HEX_DIGITS[byte & 0xf];
                } else {
                    out += c;
                }
        }
    }
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const auto bad = quillon::find_utf8_error(text);
        if (!bad) {
            append_quoted_valid(out, text);
            break;
        }
        append_quoted_valid(out, text.substr(0, bad->valid_up_to));
        quillon::append_utf8(out, U'\uFFFD');
        // Skips the valid part and the bad bytes. For "a", 0xff, "b" that is 1 + 1 bytes, leaving
        // "b" for the next round. Without an error length the rest of the text is dropped, so the
        // loop always ends.
        text.remove_prefix(bad->valid_up_to + bad->error_len.value_or(text.size() - bad->valid_up_to));
    }
    out += '"';
}

}  // namespace

std::string json_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

std::string result_line(const quillon_debug::console::ConsoleOutcome& outcome) {
    std::string out = R"({"type":"result","line":)";
    append_quoted(out, outcome.line);
    out += outcome.reply.ok ? R"(,"ok":true,"lines":[)" : R"(,"ok":false,"lines":[)";
    bool first = true;
    for (const auto& line : outcome.reply.lines) {
        if (!first) out += ',';
        first = false;
        out += R"({"level":")";
        out += quillon_debug::console::level_name(line.level);
        out += R"(","text":)";
        append_quoted(out, line.text);
        out += '}';
    }
    out += "]}";
    return out;
}

std::string handover_line(std::string_view line) {
    std::string out = R"({"type":"result","line":)";
    append_quoted(out, line);
    out += R"(,"ok":true,"lines":[{"level":"warn","text":"handed to the game's console queue; outcome unavailable"}]})";
    return out;
}

std::string refused_line(std::string_view excerpt, std::string_view reason) {
    return result_line(quillon_debug::console::ConsoleOutcome{
        .line = std::string(excerpt),
        .reply = quillon_debug::console::CommandReply::error(std::string(reason)),
        .command = std::nullopt,
    });
}

std::string event_line(std::string_view name, std::string_view payload) {
    std::string out = R"({"type":"event","event":)";
    append_quoted(out, name);
    if (!payload.empty()) {
        out += ',';
        // Copied without quoting or checking, so the caller must supply well-formed members, with
        // their text already passed through `json_quote`.
        out += payload;
    }
    out += '}';
    return out;
}

bool write_agent_line(std::FILE* out, std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    // The line feed joins the same buffer so that one write carries both.
    whole.append(line).push_back('\n');
    // The stream's own lock keeps other writers of the stream out; the mutex orders the
    // agent's own writers where ThreadSanitizer can see it (it does not see the stream's).
    static std::mutex writing;
    const std::lock_guard lock(writing);
    ::flockfile(out);
    const bool written = std::fwrite(whole.data(), 1, whole.size(), out) == whole.size();
    // Flushed even after a short write; either failure makes the result false.
    const bool flushed = std::fflush(out) == 0;
    if (!written || !flushed) std::clearerr(out);
    ::funlockfile(out);
    return written && flushed;
}

}  // namespace quillon::agent
