#pragma once
// `ClientSession`: the client side of a WebSocket connection as a state machine without
// I/O. Received bytes go in (`input_space`/`commit_input`, or `receive`), messages and
// control frames come out of `poll`; messages to send go in and the bytes to write come
// out of `output`. The caller moves the bytes to and from its socket.
//
// The session enforces the protocol: unmasked frames from the server, no reserved bits,
// opcodes or close codes, control frames unfragmented and short, continuation frames
// only inside a fragmented message, UTF-8 text and close reasons, the size limits. When
// the server breaks one of these rules the session fails the connection and queues a
// close frame that says why (1002 protocol error, 1007 invalid data, 1009 too big), as
// RFC 6455 asks. It answers pings (the pong leaves with the next `output`) and a peer's
// close frame, and it masks every frame it writes with a fresh key from the secure
// random generator. Text it is asked to send must be UTF-8.
//
//     quillon_ws::ClientSession session({.max_message_size = 1 << 20});
//     session.receive(bytes_from_socket);
//     while (auto item = session.poll()) { if (!*item) break; handle(**item); }
//     session.send_text("hello");
//     write_to_socket(session.output());   // then session.consume_output(written)

#include "quillon_ws/error.hpp"
#include "quillon_ws/frame.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quillon_ws {

/// The session's limits; the zero values are the defaults.
struct SessionLimits {
    /// Largest message, in bytes, received or sent.
    std::size_t max_message_size = std::size_t{64} << 20;
    /// Largest frame payload received, in bytes.
    std::size_t max_frame_size = std::size_t{16} << 20;
    /// Most bytes the write buffer holds; a frame that does not fit is refused with
    /// `WriteBufferFull` (close frames always fit).
    std::size_t max_write_buffer = std::numeric_limits<std::size_t>::max();
};

/// The payload of a close frame that has one.
struct CloseFrame {
    std::uint16_t code = 1000;
    std::string reason;
    friend bool operator==(const CloseFrame&, const CloseFrame&) = default;
};

/// True for the close codes a close frame may carry: 1000 to 1003, 1007 to 1014 and
/// 3000 to 4999.
bool is_valid_close_code(std::uint16_t code);

/// The reason of a close frame that reports `text`: as much of it as a close frame holds
/// (123 bytes), cut before a character that would not fit whole, so that it stays UTF-8.
std::string close_reason_for(std::string_view text);

/// Succeeds when `text` may be sent as a text message; else the `Utf8` error
/// "invalid UTF-8 in a text message to send: {where}" that `send_text` gives.
quillon::Expected<void, Error> check_text_to_send(std::string_view text);

/// A whole text message.
struct TextReceived {
    std::string text;
};
/// A whole binary message.
struct BinaryReceived {
    quillon::Bytes bytes;
};
/// A ping; the session has queued its pong.
struct PingReceived {
    quillon::Bytes payload;
};
/// A pong.
struct PongReceived {
    quillon::Bytes payload;
};
/// The peer's close frame: its code and reason, or nothing when it carried no payload.
/// The session has queued its reply unless it had sent a close frame already.
struct CloseReceived {
    std::optional<CloseFrame> frame;
};

/// What `poll` hands out, in the order the frames arrived.
using Inbound = std::variant<TextReceived, BinaryReceived, PingReceived, PongReceived, CloseReceived>;

class ClientSession {
public:
    explicit ClientSession(SessionLimits limits = {});

    /// Room for `size` received bytes at the end of the input; write them there and
    /// `commit_input` how many were written.
    std::span<std::uint8_t> input_space(std::size_t size);
    /// Adds `size` bytes written into the last `input_space`.
    void commit_input(std::size_t size);
    /// Copies `bytes` into the input.
    void receive(std::span<const std::uint8_t> bytes);

    /// The next message or control frame, nothing while the input holds no complete one,
    /// or the protocol violation that fails the connection (the same error every call
    /// after). A violation also queues this side's close frame with the matching code,
    /// unless one went out before. Input after the peer's close frame, or after a
    /// failure, is discarded.
    quillon::Expected<std::optional<Inbound>, Error> poll();

    /// Queues a text message as one frame. Errors: `AlreadyClosed` once a close frame was
    /// sent, `Capacity` above `max_message_size`, `Utf8` when `text` is not UTF-8
    /// (`check_text_to_send`), `WriteBufferFull`. Nothing is queued on an error.
    quillon::Expected<void, Error> send_text(std::string_view text);
    /// Queues a binary message as one frame; the errors of `send_text`.
    quillon::Expected<void, Error> send_binary(std::span<const std::uint8_t> bytes);
    /// Queues a ping (at most 125 bytes, else `Capacity`).
    quillon::Expected<void, Error> send_ping(std::span<const std::uint8_t> payload);
    /// Queues this side's close frame: with `frame`'s code and reason (a valid code and at
    /// most 123 bytes of reason, else `Protocol`), or empty. `AlreadyClosed` when a close
    /// frame was sent before, also the automatic reply to the peer's.
    quillon::Expected<void, Error> close(std::optional<CloseFrame> frame = std::nullopt);

    /// The bytes waiting to be written, a pending pong included.
    std::span<const std::uint8_t> output();
    /// Drops the first `size` bytes of `output`, which were written.
    void consume_output(std::size_t size);
    /// Bytes waiting to be written.
    std::size_t buffered_output() const { return output_.size() - output_start_; }

    /// True once this side's close frame is queued (sent by `close` or as the reply).
    bool close_sent() const { return close_end_.has_value(); }
    /// True once the peer's close frame has arrived.
    bool close_received() const { return close_received_; }
    /// True once the server broke the protocol and `poll` failed for good.
    bool failed() const { return failure_.has_value(); }
    /// True while the input holds the start of a frame whose rest has not arrived.
    bool frame_in_progress() const { return input_end_ > input_start_ && !failure_ && !close_received_; }
    /// Every byte received so far.
    std::uint64_t bytes_received() const { return bytes_received_; }
    /// True when both close frames went both ways and this side's is written out: the
    /// close handshake is complete.
    bool is_closed() const;

    const SessionLimits& limits() const { return limits_; }

private:
    quillon::Unexpected<Error> fail(Error error);
    quillon::Expected<void, Error> check_data_send(std::size_t size) const;
    /// Appends one masked frame, unless it would overflow the write buffer.
    quillon::Expected<void, Error> write_frame(Opcode opcode, std::span<const std::uint8_t> payload, bool bounded);
    quillon::Expected<std::optional<Inbound>, Error> take_data_frame(const FrameHeader& header,
                                                                     std::span<const std::uint8_t> payload);
    quillon::Expected<std::optional<Inbound>, Error> take_close_frame(std::span<const std::uint8_t> payload);
    std::uint64_t output_end_offset() const { return output_written_ + buffered_output(); }

    SessionLimits limits_;
    quillon::Bytes input_;
    std::size_t input_start_ = 0;
    std::size_t input_end_ = 0;
    // The fragmented message being assembled: its opcode (Text or Binary) when one is.
    std::optional<Opcode> message_opcode_;
    std::string text_;
    quillon::Bytes binary_;
    std::size_t utf8_checked_ = 0;
    std::optional<Error> failure_;
    bool close_received_ = false;
    std::uint64_t bytes_received_ = 0;

    quillon::Bytes output_;
    std::size_t output_start_ = 0;
    std::uint64_t output_written_ = 0;
    std::optional<quillon::Bytes> pending_pong_;
    // Where this side's close frame ends in the output stream, once queued.
    std::optional<std::uint64_t> close_end_;
};

}  // namespace quillon_ws
