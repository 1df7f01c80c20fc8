/*
 * Drives `ClientSession` purely in memory: server frames built as bytes go in through `receive`,
 * and what comes out is read through `poll` and `output`, with no socket involved. `run` feeds
 * input and turns the polled items into strings by way of `describe`, while `written` takes the
 * queued output, decodes and unmasks it, and leaves the buffer empty. Tests therefore alternate
 * the two helpers on one session, and a later `written` shows just what was queued since the
 * previous one. Sessions keep their state after a close or a failure, so independent cases need a
 * fresh one.
 */
#include "quillon_ws/session.hpp"

#include "frame_bytes.hpp"

#include <quillon_base/utf8.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon_ws::BinaryReceived;
using quillon_ws::ClientSession;
using quillon_ws::CloseFrame;
using quillon_ws::CloseReceived;
using quillon_ws::ErrorKind;
using quillon_ws::Inbound;
using quillon_ws::PingReceived;
using quillon_ws::PongReceived;
using quillon_ws::SessionLimits;
using quillon_ws::TextReceived;
using quillon_ws_tests::close_payload;
using quillon_ws_tests::join;
using quillon_ws_tests::server_frame;

/// What `poll` gave, in a form a test compares: "text:hi", "binary:3", "ping:x", "pong:",
/// "close:1000:bye", "close:none".
std::string describe(const Inbound& item) {
    // There is no catch-all overload, so a new alternative in `Inbound` stops this from compiling
    // until it is given a text form here.
    struct Visitor {
        std::string operator()(const TextReceived& m) const { return "text:" + m.text; }
        // Binary messages are reduced to their size, so the expectations check how many bytes
        // arrived and not which: "\x01\x02\x03" and the fragments "a", "b", "c" both give
        // "binary:3".
        std::string operator()(const BinaryReceived& m) const { return "binary:" + std::to_string(m.bytes.size()); }
        std::string operator()(const PingReceived& m) const {
            return "ping:" + std::string(m.payload.begin(), m.payload.end());
        }
        std::string operator()(const PongReceived& m) const {
            return "pong:" + std::string(m.payload.begin(), m.payload.end());
        }
        std::string operator()(const CloseReceived& m) const {
            // A close without a payload has no frame at all and gives "close:none", which differs
            // from a code with an empty reason: 1000 alone gives "close:1000:" with the trailing
            // colon.
            return m.frame ? "close:" + std::to_string(m.frame->code) + ":" + m.frame->reason : "close:none";
        }
    };
    return std::visit(Visitor{}, item);
}

/// Feeds `bytes` (all at once, or one byte at a time) and polls until nothing more comes
/// or an error; an error shows as "error:{text}".
std::vector<std::string> run(ClientSession& session, const quillon::Bytes& bytes, bool byte_by_byte = false) {
    std::vector<std::string> seen;
    // `poll` has three outcomes: an error, success with nothing inside (more input is needed), and
    // success with an item. The lambda returns false just for the error, which lets the
    // byte-by-byte loop stop there. Since errors stick, going on would add the same error again
    // for each remaining byte.
    const auto drain = [&] {
        while (true) {
            auto item = session.poll();
            if (!item) {
                seen.push_back("error:" + item.error().text);
                return false;
            }
            if (!item->has_value()) return true;
            seen.push_back(describe(**item));
        }
    };
    if (byte_by_byte) {
        // Polling after each single byte makes the session stop and resume inside headers,
        // extended lengths and payloads, places that a whole-buffer feed does not pause at.
        for (const std::uint8_t byte : bytes) {
            session.receive(std::span(&byte, 1));
            if (!drain()) break;
        }
    } else {
        session.receive(bytes);
        drain();
    }
    return seen;
}

// One decoded frame with its payload already unmasked. The mask key is left out because it differs
// from frame to frame, and the defaulted equality lets tests compare whole vectors of frames.
struct ClientFrame {
    bool fin;
    std::uint8_t opcode;
    std::string payload;
    friend bool operator==(const ClientFrame&, const ClientFrame&) = default;
};

/// Decodes and unmasks every frame the session wants written, checking each is masked.
std::vector<ClientFrame> written(ClientSession& session) {
    std::vector<ClientFrame> frames;
    auto out = session.output();
    // The bytes are copied before `consume_output` drops them from the session, so the parsing
    // below reads from storage this function owns.
    const quillon::Bytes bytes(out.begin(), out.end());
    session.consume_output(out.size());
    std::span<const std::uint8_t> rest(bytes);
    while (!rest.empty()) {
        auto header = quillon_ws::decode_frame_header(rest);
        EXPECT_TRUE(header && header->has_value());
        const auto& h = (*header)->header;
        EXPECT_TRUE(h.masked);
        // `size` covers the whole header including the mask key, so the payload starts right after
        // it. For a masked "hello" that is 2 + 4 = 6 bytes of header, then 5 of payload, and the
        // next frame starts at byte 11.
        quillon::Bytes payload(rest.begin() + (*header)->size, rest.begin() + (*header)->size + h.payload_length);
        quillon_ws::apply_mask(payload, h.mask);
        frames.push_back({h.fin, h.opcode, std::string(payload.begin(), payload.end())});
        rest = rest.subspan((*header)->size + h.payload_length);
    }
    return frames;
}

// `expected` uses the notation of `describe`, in the order in which `poll` should hand the items
// out.
struct InboundCase {
    std::string name;
    quillon::Bytes bytes;
    std::vector<std::string> expected;
};

TEST(Session, DecodesMessagesFragmentsAndControlFrames) {
    // A payload length up to 125 fits the 7-bit field, up to 65,535 the 16-bit one, and anything
    // longer takes 64 bits. Hence the 300-byte and 70,000-byte cases.
    const std::string big(70'000, 'b');
    // A message is delivered when its final fragment arrives, which is why the ping sent between
    // "hel" and "lo" is reported before "text:hello". Text is judged as a whole message: E2 82 in
    // one fragment and AC in the next make one valid character.
    const InboundCase cases[] = {
        {"text", server_frame(0x1, "hello"), {"text:hello"}},
        {"empty text", server_frame(0x1, ""), {"text:"}},
        {"binary", server_frame(0x2, "\x01\x02\x03"), {"binary:3"}},
        {"16-bit length", server_frame(0x2, std::string(300, 'x')), {"binary:300"}},
        {"64-bit length", server_frame(0x2, big), {"binary:70000"}},
        {"fragmented text with a ping inside",
         join(join(server_frame(0x1, "hel", false), server_frame(0x9, "p")), server_frame(0x0, "lo")),
         {"ping:p", "text:hello"}},
        {"three fragments",
         join(join(server_frame(0x2, "a", false), server_frame(0x0, "b", false)), server_frame(0x0, "c")),
         {"binary:3"}},
        {"a character split between fragments",
         join(server_frame(0x1, "\xE2\x82", false), server_frame(0x0, "\xAC!")),
         {"text:\xE2\x82\xAC!"}},
        {"pong", server_frame(0xA, "x"), {"pong:x"}},
        {"two messages", join(server_frame(0x1, "a"), server_frame(0x1, "b")), {"text:a", "text:b"}},
        {"close with code and reason", server_frame(0x8, close_payload(1000, "bye")), {"close:1000:bye"}},
        {"close without payload", server_frame(0x8, ""), {"close:none"}},
        {"input after the close is discarded", join(server_frame(0x8, ""), server_frame(0x1, "late")), {"close:none"}},
        {"the largest control frame", server_frame(0x9, std::string(125, 'p')), {"ping:" + std::string(125, 'p')}},
    };
    for (const InboundCase& c : cases) {
        for (const bool byte_by_byte : {false, true}) {
            SCOPED_TRACE(c.name + (byte_by_byte ? " (byte by byte)" : ""));
            // Both ways of feeding must give the same result, and each starts with a new session,
            // since a case ending in a close would leave the session discarding its input.
            ClientSession session;
            EXPECT_EQ(run(session, c.bytes, byte_by_byte), c.expected);
        }
    }
}

TEST(Session, ProtocolViolationsFailTheConnection) {
    // The UTF-8 offsets count from the start of the message, not of the fragment. E2 82 followed
    // by "x" is an invalid sequence of 2 bytes from index 0, while E2 82 at the end of the message
    // is an incomplete one. In the last case 126 announces a 16-bit length, yet the value 3 would
    // have fitted the 7-bit field.
    const struct {
        std::string name;
        quillon::Bytes bytes;
        ErrorKind kind;
        std::string text;
    } cases[] = {
        // Protocol errors tell the server 1002, invalid UTF-8 1007 (checked below).
        {"reserved bit", server_frame(0x1, "a", true, 4), ErrorKind::Protocol,
         "protocol error: reserved bits set without an extension"},
        {"reserved data opcode", server_frame(0x3, ""), ErrorKind::Protocol, "protocol error: reserved opcode 3"},
        {"reserved control opcode", server_frame(0xB, ""), ErrorKind::Protocol, "protocol error: reserved opcode 11"},
        {"masked frame", server_frame(0x1, "a", true, 0, true), ErrorKind::Protocol,
         "protocol error: masked frame from the server"},
        {"fragmented ping", server_frame(0x9, "", false), ErrorKind::Protocol,
         "protocol error: fragmented control frame"},
        {"long ping", server_frame(0x9, std::string(126, 'p')), ErrorKind::Protocol,
         "protocol error: control frame payload over 125 bytes"},
        {"lone continuation", server_frame(0x0, "x"), ErrorKind::Protocol,
         "protocol error: continuation frame without a message to continue"},
        {"message inside a message", join(server_frame(0x1, "a", false), server_frame(0x2, "b")), ErrorKind::Protocol,
         "protocol error: new message inside a fragmented message"},
        {"one-byte close", server_frame(0x8, "\x03"), ErrorKind::Protocol,
         "protocol error: close frame with a one-byte payload"},
        {"close 1005", server_frame(0x8, close_payload(1005)), ErrorKind::Protocol,
         "protocol error: invalid close code 1005"},
        {"close 999", server_frame(0x8, close_payload(999)), ErrorKind::Protocol,
         "protocol error: invalid close code 999"},
        {"close 1004", server_frame(0x8, close_payload(1004)), ErrorKind::Protocol,
         "protocol error: invalid close code 1004"},
        {"close 2999", server_frame(0x8, close_payload(2999)), ErrorKind::Protocol,
         "protocol error: invalid close code 2999"},
        {"close 5000", server_frame(0x8, close_payload(5000)), ErrorKind::Protocol,
         "protocol error: invalid close code 5000"},
        {"close reason not UTF-8", server_frame(0x8, close_payload(1000, "\xFF")), ErrorKind::Utf8,
         "invalid UTF-8 in a close reason: invalid utf-8 sequence of 1 bytes from index 0"},
        {"text not UTF-8", server_frame(0x1, "ok\xC0\xAF"), ErrorKind::Utf8,
         "invalid UTF-8 in a text message: invalid utf-8 sequence of 1 bytes from index 2"},
        {"bad byte in a later fragment", join(server_frame(0x1, "\xE2\x82", false), server_frame(0x0, "x")),
         ErrorKind::Utf8, "invalid UTF-8 in a text message: invalid utf-8 sequence of 2 bytes from index 0"},
        {"text ends inside a character", server_frame(0x1, "\xE2\x82"), ErrorKind::Utf8,
         "invalid UTF-8 in a text message: incomplete utf-8 byte sequence from index 0"},
        {"non-minimal length", quillon::Bytes{0x81, 126, 0, 3, 'a', 'b', 'c'}, ErrorKind::Protocol,
         "protocol error: frame length not in its shortest form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientSession session;
        session.receive(c.bytes);
        auto first = session.poll();
        while (first && first->has_value()) first = session.poll();
        // Polling stops at an error or when the input is used up. Running out of input without an
        // error means that the violation went unnoticed, and that fails here.
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error().kind, c.kind);
        EXPECT_EQ(first.error().text, c.text);
        // The failure sticks.
        const auto again = session.poll();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), first.error());
        // The session tells the server why, once, with the error's text as the reason.
        const std::uint16_t code = c.kind == ErrorKind::Utf8 ? 1007 : 1002;
        // A control frame carries at most 125 bytes and the close code takes 2, leaving 123 for
        // the reason. The texts in this table are shorter than that and plain ASCII, so the cut
        // changes nothing for them.
        const std::string reason = first.error().text.substr(0, 123);
        // Exactly one frame may be queued. For the bad close frames this also shows that the reply
        // carries the failure code instead of echoing the code received.
        EXPECT_EQ(written(session), (std::vector<ClientFrame>{{true, 0x8, close_payload(code, reason)}}));
        EXPECT_TRUE(session.close_sent());
        EXPECT_TRUE(session.failed());
        session.receive(server_frame(0x1, "more"));
        // False here means that `poll` returned the error. An idle session would give a success
        // holding nothing, which counts as true.
        EXPECT_FALSE(session.poll());
        EXPECT_TRUE(written(session).empty());
    }
}

TEST(Session, AViolationAfterThisSidesCloseSendsNoSecondCloseFrame) {
    ClientSession session;
    ASSERT_TRUE(session.close());
    // Takes this side's own close frame out of the buffer, so that the last check sees just what
    // the violation adds.
    EXPECT_EQ(written(session).size(), 1u);
    session.receive(server_frame(0x1, "a", true, 0, true));
    EXPECT_FALSE(session.poll());
    EXPECT_TRUE(written(session).empty());
}

TEST(Session, FrameAndMessageLimitsAreCapacityErrors) {
    // The frame limit is below the message limit so that each can be hit alone: 7 bytes break the
    // first but not the second, and fragments of 5, 5 and 1 bytes each pass the first but add up
    // to 11.
    const SessionLimits limits{.max_message_size = 10, .max_frame_size = 6};
    {
        ClientSession session(limits);
        EXPECT_EQ(run(session, server_frame(0x2, "123456")), (std::vector<std::string>{"binary:6"}));
        // The same session goes on from the previous line, so a complete 6-byte message must leave
        // it ready for the next frame.
        EXPECT_EQ(run(session, server_frame(0x2, "1234567")),
                  (std::vector<std::string>{"error:frame too large: 7 bytes, the limit is 6"}));
    }
    {
        ClientSession session(limits);
        const auto bytes =
            join(join(server_frame(0x1, "12345", false), server_frame(0x0, "12345", false)), server_frame(0x0, "1"));
        EXPECT_EQ(run(session, bytes),
                  (std::vector<std::string>{"error:message too large: 11 bytes, the limit is 10"}));
        // 1009: the message is too big.
        EXPECT_EQ(written(session),
                  (std::vector<ClientFrame>{
                      {true, 0x8, close_payload(1009, "message too large: 11 bytes, the limit is 10")}}));
    }
}

TEST(Session, OutgoingMessagesAreMaskedFramesWithFreshKeys) {
    ClientSession session;
    ASSERT_TRUE(session.send_text("hello"));
    const quillon::Bytes big(70'000, 7);
    ASSERT_TRUE(session.send_binary(big));
    ASSERT_TRUE(session.send_ping(quillon::Bytes{'p'}));
    auto out = session.output();
    // Keeps the raw bytes of the first frame, mask included, before `written` empties the buffer.
    // "hello" takes 2 bytes of header, 4 of mask key and 5 of payload, 11 in total.
    const quillon::Bytes first_frame(out.begin(), out.begin() + 11);
    const auto frames = written(session);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], (ClientFrame{true, 0x1, "hello"}));
    EXPECT_EQ(frames[1], (ClientFrame{true, 0x2, std::string(70'000, '\x07')}));
    EXPECT_EQ(frames[2], (ClientFrame{true, 0x9, "p"}));
    // The same message again goes out under another key.
    ASSERT_TRUE(session.send_text("hello"));
    const auto again = session.output();
    // The buffer was emptied above and holds one frame. Its header and text equal those of the
    // first, so a difference can come only from the mask key and the bytes masked with it.
    EXPECT_NE(quillon::Bytes(again.begin(), again.end()), first_frame);
    EXPECT_EQ(session.buffered_output(), 11u);
}

TEST(Session, SendLimitsAndTheBoundedWriteBuffer) {
    ClientSession session({.max_message_size = 50, .max_write_buffer = 100});
    EXPECT_TRUE(session.send_text(std::string(50, 'a')));  // a 56-byte frame
    // This message is over the size limit and its 57-byte frame would not fit the buffer either,
    // as 56 + 57 is over 100. The `Capacity` kind shows that the message size is the reason
    // reported.
    const auto too_big = session.send_text(std::string(51, 'a'));
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().kind, ErrorKind::Capacity);
    // The size of 50 is allowed, but another 56-byte frame would bring the buffer to 112 of its
    // 100 bytes. A refused message leaves the queued bytes as they were.
    const auto full = session.send_binary(quillon::Bytes(50, 1));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, ErrorKind::WriteBufferFull);
    EXPECT_EQ(session.buffered_output(), 56u);
    // Text that is not UTF-8 is refused and queues nothing.
    for (const std::string bad : {"ab\xFF", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80"}) {
        // The four texts hold a byte that never occurs in UTF-8, a three-byte character cut short,
        // an overlong encoding of "/" and an encoded surrogate. Their frames would be at most 9
        // bytes, so lack of room cannot be the cause of the refusal.
        const auto refused = session.send_text(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::Utf8);
        EXPECT_TRUE(refused.error().text.starts_with("invalid UTF-8 in a text message to send: "))
            << refused.error().text;
    }
    EXPECT_EQ(session.buffered_output(), 56u);
    // Once written out, there is room again; the close frame always fits.
    session.consume_output(56);
    EXPECT_TRUE(session.send_binary(quillon::Bytes(50, 1)));
    // 40 bytes make a 46-byte frame, and 56 + 46 = 102 is just over the limit.
    EXPECT_FALSE(session.send_binary(quillon::Bytes(40, 1)));
    EXPECT_TRUE(session.close(CloseFrame{1001, "away"}));
    EXPECT_EQ(session.buffered_output(), 56u + 12u);  // 2 + 4 bytes of header and mask, 2 + 4 of payload
}

TEST(Session, NothingIsSentAfterThisSidesCloseFrame) {
    ClientSession session;
    ASSERT_TRUE(session.close());
    EXPECT_EQ(written(session), (std::vector<ClientFrame>{{true, 0x8, ""}}));
    // The four calls run, in this order, while the list is built, before the loop body checks the
    // first result. A second `close` is refused like any other send.
    for (const auto& result : {session.send_text("x"), session.send_binary(quillon::Bytes{1}),
                               session.send_ping(quillon::Bytes{}), session.close()}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, ErrorKind::AlreadyClosed);
    }
    // A ping that arrives now gets no pong.
    EXPECT_EQ(run(session, server_frame(0x9, "late")), (std::vector<std::string>{"ping:late"}));
    EXPECT_TRUE(written(session).empty());
}

TEST(Session, CloseFramesCarryAValidCodeAndAShortReason) {
    ClientSession session;
    // A refused close must not count as sent, otherwise the valid one further down would fail with
    // `AlreadyClosed`.
    EXPECT_EQ(session.close(CloseFrame{1005, ""}).error().text, "protocol error: invalid close code 1005");
    EXPECT_EQ(session.close(CloseFrame{1000, std::string(124, 'r')}).error().text,
              "protocol error: close reason over 123 bytes");
    // The longest reason allowed: 123 bytes and the 2-byte code fill the 125 bytes of a control
    // frame.
    ASSERT_TRUE(session.close(CloseFrame{4000, std::string(123, 'r')}));
    EXPECT_EQ(written(session), (std::vector<ClientFrame>{{true, 0x8, close_payload(4000, std::string(123, 'r'))}}));
}

TEST(Session, PingsAreAnsweredWithTheLatestPayload) {
    ClientSession session;
    EXPECT_EQ(run(session, server_frame(0x9, "one")), (std::vector<std::string>{"ping:one"}));
    EXPECT_EQ(written(session), (std::vector<ClientFrame>{{true, 0xA, "one"}}));
    // Both pings arrive before any output is taken, so the pong for "b" replaces the waiting one
    // for "a". In the step above the pong for "one" had already been taken and could not be
    // replaced.
    EXPECT_EQ(run(session, join(server_frame(0x9, "a"), server_frame(0x9, "b"))),
              (std::vector<std::string>{"ping:a", "ping:b"}));
    EXPECT_EQ(written(session), (std::vector<ClientFrame>{{true, 0xA, "b"}}));
    EXPECT_TRUE(written(session).empty());
}

TEST(Session, AFailuresCloseReasonIsCutAtACharacterBoundary) {
    EXPECT_EQ(quillon_ws::close_reason_for("short"), "short");
    const std::string ascii(200, 'a');
    EXPECT_EQ(quillon_ws::close_reason_for(ascii), ascii.substr(0, 123));
    // 122 bytes and then a two-byte "é" straddling the limit: the whole character goes.
    const std::string straddling = std::string(122, 'a') + "\xC3\xA9tail";
    EXPECT_EQ(quillon_ws::close_reason_for(straddling), std::string(122, 'a'));
    // Three-byte characters only: 41 of them fill 123 bytes exactly; 42 keep 41.
    std::string euros;
    for (int i = 0; i < 42; ++i) euros += "\xE2\x82\xAC";
    EXPECT_EQ(quillon_ws::close_reason_for(euros), euros.substr(0, 123));
    // This input itself ends inside a character: 124 bytes are 41 whole characters and the first
    // byte of the 42nd. That stray byte has to go.
    EXPECT_EQ(quillon_ws::close_reason_for(euros.substr(0, 124)), euros.substr(0, 123));
    // Four-byte characters: 30 fit in 120 bytes; the 31st would end at byte 124.
    std::string faces;
    for (int i = 0; i < 31; ++i) faces += "\xF0\x9F\x98\x80";
    const std::string cut = quillon_ws::close_reason_for(faces);
    // A plain cut at 123 would keep 3 bytes of the 31st character, so the result goes back to 30 ×
    // 4 = 120.
    EXPECT_EQ(cut, faces.substr(0, 120));
    EXPECT_TRUE(quillon::is_valid_utf8(cut));
    // What it gives is a reason `close` accepts.
    ClientSession session;
    EXPECT_TRUE(session.close(CloseFrame{1002, cut}));
}

TEST(Session, TextToSendMustBeUtf8) {
    EXPECT_TRUE(quillon_ws::check_text_to_send("caf\xC3\xA9"));
    const auto refused = quillon_ws::check_text_to_send("ok\xFF");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Utf8);
    EXPECT_EQ(refused.error().text,
              "invalid UTF-8 in a text message to send: invalid utf-8 sequence of 1 bytes from index 2");
    // `send_text` must report the very same error as the separate check, in kind and in text.
    EXPECT_EQ(ClientSession().send_text("ok\xFF").error(), refused.error());
}

TEST(Session, CloseHandshakeStartedByTheClient) {
    ClientSession session;
    ASSERT_TRUE(session.close());
    EXPECT_TRUE(session.close_sent());
    EXPECT_EQ(run(session, server_frame(0x8, close_payload(1000))), (std::vector<std::string>{"close:1000:"}));
    // Our close frame has not been written out yet.
    EXPECT_FALSE(session.is_closed());
    // The server's close answers ours, so no echo is added and the buffer still holds the one
    // frame queued by `close`. The session counts as closed once that frame is taken out as well.
    EXPECT_EQ(written(session), (std::vector<ClientFrame>{{true, 0x8, ""}}));
    EXPECT_TRUE(session.is_closed());
}

TEST(Session, CloseHandshakeStartedByTheServerEchoesItsCode) {
    ClientSession session;
    EXPECT_EQ(run(session, server_frame(0x8, close_payload(4001, "bye"))),
              (std::vector<std::string>{"close:4001:bye"}));
    EXPECT_TRUE(session.close_received());
    EXPECT_TRUE(session.close_sent());
    EXPECT_FALSE(session.is_closed());
    // The echo repeats the code but not the reason "bye". Polling the server's close is what
    // queues it, so `close_sent` is already true before anything has been taken from the buffer.
    EXPECT_EQ(written(session), (std::vector<ClientFrame>{{true, 0x8, close_payload(4001)}}));
    EXPECT_TRUE(session.is_closed());
    // The automatic echo counts as this side's close frame, which leaves nothing for an explicit
    // `close` to send.
    EXPECT_EQ(session.close().error().kind, ErrorKind::AlreadyClosed);
}

}  // namespace
