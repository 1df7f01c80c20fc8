// Fuzz target for the frame decoder: any bytes from a server, cut into any pieces, decode
// into messages and control frames or fail with a protocol error, and the session's
// answers (pongs, the close reply) stay well-formed frames.

#include "quillon_ws/session.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the piece size (1 to 64 bytes, or all at once) and the limits.
    const std::uint8_t control = data[0];
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const std::size_t piece = (control & 0x3F) == 0 ? input.size() + 1 : (control & 0x3F);
    quillon_ws::ClientSession session(
        {.max_message_size = (control & 0x40) ? 64u : 1u << 20, .max_frame_size = (control & 0x80) ? 32u : 1u << 20});

    bool failed = false;
    for (std::size_t at = 0; at < input.size() && !failed; at += piece) {
        session.receive(input.subspan(at, std::min(piece, input.size() - at)));
        while (true) {
            auto item = session.poll();
            if (!item) {
                failed = true;
                if (item.error().text.empty()) std::abort();
                // A failure sticks.
                if (session.poll()) std::abort();
                break;
            }
            if (!item->has_value()) break;
            if (const auto* text = std::get_if<quillon_ws::TextReceived>(&**item)) {
                if (text->text.size() > session.limits().max_message_size) std::abort();
            }
        }
    }
    // Whatever the session wants to send back must parse as masked client frames.
    auto out = session.output();
    std::span<const std::uint8_t> rest = out;
    while (!rest.empty()) {
        auto header = quillon_ws::decode_frame_header(rest);
        if (!header || !header->has_value() || !(*header)->header.masked) std::abort();
        const std::size_t frame_size = (*header)->size + (*header)->header.payload_length;
        if (frame_size > rest.size()) std::abort();
        rest = rest.subspan(frame_size);
    }
    session.consume_output(out.size());
    return 0;
}
