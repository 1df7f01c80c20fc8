/*
 * Runs the client side of a WebSocket connection on buffers alone, without touching a socket.
 * Received bytes go in through input_space and commit_input, or receive; poll turns them into
 * messages and control events, checking each header before it waits for the payload. Frames to
 * send gather in an output buffer, which the caller drains with output and consume_output. A
 * protocol failure is remembered, ends the reading and queues a close frame if none was queued
 * yet. The session counts as closed once the peer's close frame has been read and our own has been
 * consumed from the output.
 */
#include "quillon_ws/session.hpp"

#include "random.hpp"

#include <quillon_base/utf8.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace quillon_ws {

namespace {

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Error capacity(std::string_view what, std::uint64_t size, std::size_t limit) {
    return Error::make(ErrorKind::Capacity, fmt::format("{} too large: {} bytes, the limit is {}", what, size, limit));
}

/// The close code that tells the server why the connection failed.
std::uint16_t close_code_for(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Utf8: return 1007;      // invalid frame payload data
        case ErrorKind::Capacity: return 1009;  // message too big
        default: return 1002;                   // protocol error
    }
}

}  // namespace

std::string close_reason_for(std::string_view text) {
    // The close code takes two bytes of the payload, which leaves 123 for the reason. If a
    // three-byte character fills bytes 122 to 124, the cut at 123 lands on a continuation byte, so
    // the size goes back to 122 and the character is dropped whole.
    std::size_t size = std::min<std::size_t>(text.size(), MAX_CONTROL_PAYLOAD - 2);
    // Back up over continuation bytes to the start of the character that was cut.
    if (size < text.size()) {
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0u) == 0x80u) --size;
    }
    return std::string(text.substr(0, size));
}

quillon::Expected<void, Error> check_text_to_send(std::string_view text) {
    if (auto error = quillon::find_utf8_error(text)) {
        return quillon::unexpected(Error::make(
            ErrorKind::Utf8, fmt::format("invalid UTF-8 in a text message to send: {}", error->description())));
    }
    return {};
}

bool is_valid_close_code(std::uint16_t code) {
    // Refuses 1004 to 1006 and 1015, which must not appear in a close frame, and the ranges 1016
    // to 2999 and 5000 up. The same rule serves received codes and codes to send.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

ClientSession::ClientSession(SessionLimits limits) : limits_(limits) {}

// Gives room for `size` bytes behind the unread input. They count as received only after
// commit_input, and a later call may move or reallocate the buffer, so the span must be filled and
// committed first.
std::span<std::uint8_t> ClientSession::input_space(std::size_t size) {
    if (input_start_ == input_end_ || failure_) {
        // Nothing unread is worth keeping, so the buffer is reused from the front without a move.
        input_start_ = input_end_ = 0;
    } else if (input_start_ > 0 && input_.size() - input_end_ < size) {
        // Move the unread bytes to the front before growing the buffer.
        std::memmove(input_.data(), input_.data() + input_start_, input_end_ - input_start_);
        // With a 100-byte buffer, unread bytes from 60 to 90 and 30 asked for, only 10 are free at
        // the end. After the move the unread bytes end at 30, 70 are free and the buffer need not
        // grow.
        input_end_ -= input_start_;
        input_start_ = 0;
    }
    if (input_.size() - input_end_ < size) input_.resize(input_end_ + size);
    return {input_.data() + input_end_, size};
}

// The size may be smaller than the space asked for, as after a short read, but not larger.
void ClientSession::commit_input(std::size_t size) {
    input_end_ += size;
    bytes_received_ += size;
}

void ClientSession::receive(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    std::memcpy(input_space(bytes.size()).data(), bytes.data(), bytes.size());
    commit_input(bytes.size());
}

// Stores the error, so that later poll calls return it again, and drops the unread input. The
// close reason is cut to fit first, because close refuses one that is too long.
quillon::Unexpected<Error> ClientSession::fail(Error error) {
    failure_ = error;
    input_start_ = input_end_ = 0;
    if (!close_end_) {
        (void)close(CloseFrame{close_code_for(error.kind), close_reason_for(error.text)});
    }
    return quillon::unexpected(std::move(error));
}

quillon::Expected<std::optional<Inbound>, Error> ClientSession::poll() {
    if (failure_) return quillon::unexpected(*failure_);
    while (true) {
        if (close_received_) {
            // Whatever follows the peer's close frame is thrown away unread.
            input_start_ = input_end_ = 0;
            return std::optional<Inbound>();
        }
        const std::span<const std::uint8_t> available(input_.data() + input_start_, input_end_ - input_start_);
        auto decoded = decode_frame_header(available);
        if (!decoded) return fail(std::move(decoded).error());
        // The header is not complete yet. Nothing has been consumed, so the next poll decodes it
        // again from its first byte.
        if (!decoded->has_value()) return std::optional<Inbound>();
        const FrameHeader header = (*decoded)->header;
        const std::size_t header_size = (*decoded)->size;

        if (header.rsv != 0) return fail(Error::protocol("reserved bits set without an extension"));
        if (!is_known_opcode(header.opcode))
            return fail(Error::protocol(fmt::format("reserved opcode {}", header.opcode)));
        if (header.masked) return fail(Error::protocol("masked frame from the server"));
        // The cast depends on the opcode check above: the switch below has no default case.
        const auto opcode = static_cast<Opcode>(header.opcode);
        if (is_control_opcode(header.opcode)) {
            if (!header.fin) return fail(Error::protocol("fragmented control frame"));
            if (header.payload_length > MAX_CONTROL_PAYLOAD) {
                return fail(Error::protocol("control frame payload over 125 bytes"));
            }
        } else {
            // The limits are tested on the announced length, before the payload is here, so an
            // oversized frame is refused without being buffered.
            if (header.payload_length > limits_.max_frame_size) {
                return fail(capacity("frame", header.payload_length, limits_.max_frame_size));
            }
            if (opcode == Opcode::Continuation && !message_opcode_) {
                return fail(Error::protocol("continuation frame without a message to continue"));
            }
            if (opcode != Opcode::Continuation && message_opcode_) {
                return fail(Error::protocol("new message inside a fragmented message"));
            }
            // Between messages message_opcode_ is empty and this picks binary_, whose size is then
            // 0 because a finished message is moved out. Inside a message, 600 bytes so far and a
            // fragment of 500 make 1100, which fails a limit of 1000 before the fragment is
            // awaited.
            const std::size_t so_far = message_opcode_ == Opcode::Text ? text_.size() : binary_.size();
            const std::uint64_t total = so_far + header.payload_length;
            if (total > limits_.max_message_size) return fail(capacity("message", total, limits_.max_message_size));
        }

        // The frame's length is now known to fit in memory; wait until all of it is here.
        if (available.size() - header_size < header.payload_length) return std::optional<Inbound>();
        const auto payload = available.subspan(header_size, static_cast<std::size_t>(header.payload_length));
        // Marking the frame as read only moves an index. The payload span still points at the
        // bytes, which stay in place until input_space is called again.
        input_start_ += header_size + payload.size();

        switch (opcode) {
            case Opcode::Continuation:
            case Opcode::Text:
            case Opcode::Binary: {
                auto item = take_data_frame(header, payload);
                // Leaves the loop on an error or a finished message; an empty item means that more
                // fragments are needed.
                if (!item || item->has_value()) return item;
                continue;  // a fragment: the message goes on
            }
            case Opcode::Ping:
                // The pong is only noted here; output writes it. Once our close frame is queued no
                // other frame may follow it, so none is noted.
                if (!close_end_) pending_pong_ = quillon::Bytes(payload.begin(), payload.end());
                return std::optional<Inbound>(PingReceived{quillon::Bytes(payload.begin(), payload.end())});
            case Opcode::Pong:
                return std::optional<Inbound>(PongReceived{quillon::Bytes(payload.begin(), payload.end())});
            case Opcode::Close: return take_close_frame(payload);
        }
    }
}

quillon::Expected<std::optional<Inbound>, Error> ClientSession::take_data_frame(const FrameHeader& header,
                                                                                std::span<const std::uint8_t> payload) {
    // The first frame fixes the type of the message. Continuation frames carry an opcode of their
    // own, so the type has to be remembered until the last fragment.
    if (!message_opcode_) {
        message_opcode_ = static_cast<Opcode>(header.opcode);
        utf8_checked_ = 0;
    }
    if (*message_opcode_ == Opcode::Text) {
        text_.append(as_chars(payload));
        // Checked as it arrives, so that a bad fragment fails at once; a character split
        // between fragments is checked when its end arrives.
        if (auto error = quillon::find_utf8_error(std::string_view(text_).substr(utf8_checked_))) {
            // An error without error_len is a character cut off at the end of the text. That is
            // allowed while more fragments may come, but not in the last one.
            if (error->error_len || header.fin) {
                return fail(Error::make(ErrorKind::Utf8,
                                        fmt::format("invalid UTF-8 in a text message: {}", error->description())));
            }
            // If a fragment ends in "abc" and the first byte of a two-byte character, only the
            // three letters are counted as checked. The next check starts at the cut character, so
            // earlier text is not scanned again.
            utf8_checked_ += error->valid_up_to;
        } else {
            utf8_checked_ = text_.size();
        }
        if (!header.fin) return std::optional<Inbound>();
        message_opcode_.reset();
        // The exchange leaves text_ empty, which the size check in poll relies on for the next
        // message.
        return std::optional<Inbound>(TextReceived{std::exchange(text_, {})});
    }
    binary_.insert(binary_.end(), payload.begin(), payload.end());
    if (!header.fin) return std::optional<Inbound>();
    message_opcode_.reset();
    return std::optional<Inbound>(BinaryReceived{std::exchange(binary_, {})});
}

quillon::Expected<std::optional<Inbound>, Error> ClientSession::take_close_frame(
    std::span<const std::uint8_t> payload) {
    CloseReceived received;
    // An empty payload is valid and means that no code was given, but one byte cannot hold the
    // two-byte code.
    if (payload.size() == 1) return fail(Error::protocol("close frame with a one-byte payload"));
    if (payload.size() >= 2) {
        // The code comes high byte first: 0x03 0xE8 is 1000.
        const auto code = static_cast<std::uint16_t>((payload[0] << 8) | payload[1]);
        if (!is_valid_close_code(code)) return fail(Error::protocol(fmt::format("invalid close code {}", code)));
        const std::string_view reason = as_chars(payload.subspan(2));
        if (auto error = quillon::find_utf8_error(reason)) {
            return fail(
                Error::make(ErrorKind::Utf8, fmt::format("invalid UTF-8 in a close reason: {}", error->description())));
        }
        received.frame = CloseFrame{code, std::string(reason)};
    }
    // Set only after the payload has passed its checks. A malformed close frame goes through fail
    // instead, and is_closed then stays false.
    close_received_ = true;
    pending_pong_.reset();
    if (!close_end_) {
        // The reply echoes the peer's code, without a reason.
        std::optional<CloseFrame> reply;
        // If the peer gave no code, the reply has an empty payload too.
        if (received.frame) reply = CloseFrame{received.frame->code, {}};
        (void)close(reply);
    }
    return std::optional<Inbound>(std::move(received));
}

// Data is refused as soon as a close frame is queued, even if that frame has not been written to
// the socket yet.
quillon::Expected<void, Error> ClientSession::check_data_send(std::size_t size) const {
    if (close_end_) return quillon::unexpected(Error::make(ErrorKind::AlreadyClosed, "connection already closed"));
    if (size > limits_.max_message_size) {
        return quillon::unexpected(capacity("message", size, limits_.max_message_size));
    }
    return {};
}

quillon::Expected<void, Error> ClientSession::send_text(std::string_view text) {
    // The size is checked first, so that an oversized text is refused without scanning it for
    // UTF-8 errors.
    if (auto checked = check_data_send(text.size()); !checked) return checked;
    if (auto checked = check_text_to_send(text); !checked) return checked;
    return write_frame(Opcode::Text, as_bytes(text), true);
}

quillon::Expected<void, Error> ClientSession::send_binary(std::span<const std::uint8_t> bytes) {
    if (auto checked = check_data_send(bytes.size()); !checked) return checked;
    return write_frame(Opcode::Binary, bytes, true);
}

quillon::Expected<void, Error> ClientSession::send_ping(std::span<const std::uint8_t> payload) {
    if (close_end_) return quillon::unexpected(Error::make(ErrorKind::AlreadyClosed, "connection already closed"));
    if (payload.size() > MAX_CONTROL_PAYLOAD) return quillon::unexpected(capacity("ping", payload.size(), 125));
    return write_frame(Opcode::Ping, payload, true);
}

// Queues our single close frame. The code and reason are checked before any state changes, so a
// refused call leaves the session open and can be repeated with a valid frame.
quillon::Expected<void, Error> ClientSession::close(std::optional<CloseFrame> frame) {
    if (close_end_) return quillon::unexpected(Error::make(ErrorKind::AlreadyClosed, "connection already closed"));
    quillon::Bytes payload;
    if (frame) {
        if (!is_valid_close_code(frame->code)) {
            return quillon::unexpected(Error::protocol(fmt::format("invalid close code {}", frame->code)));
        }
        if (frame->reason.size() > MAX_CONTROL_PAYLOAD - 2) {
            return quillon::unexpected(Error::protocol("close reason over 123 bytes"));
        }
        payload.push_back(static_cast<std::uint8_t>(frame->code >> 8));
        payload.push_back(static_cast<std::uint8_t>(frame->code));
        payload.insert(payload.end(), frame->reason.begin(), frame->reason.end());
    }
    // A waiting pong would otherwise go out behind the close frame, which must be the last one
    // sent.
    pending_pong_.reset();
    (void)write_frame(Opcode::Close, payload, false);
    // Taken after the frame is appended, so that it marks the end of the close frame.
    close_end_ = output_end_offset();
    return {};
}

// Appends one complete, unfragmented frame to the output, or nothing if it does not fit. close
// passes false for `bounded`, so a full buffer cannot keep the close frame out.
quillon::Expected<void, Error> ClientSession::write_frame(Opcode opcode, std::span<const std::uint8_t> payload,
                                                          bool bounded) {
    FrameHeader header;
    header.opcode = static_cast<std::uint8_t>(opcode);
    header.masked = true;
    header.payload_length = payload.size();
    std::array<std::uint8_t, MAX_FRAME_HEADER_SIZE> head{};
    // Each frame gets a fresh mask. It must be drawn before the header is encoded, since the
    // header carries it, and the payload is masked with the same bytes below.
    detail::secure_random_fill(header.mask);
    const std::size_t head_size = encode_frame_header(header, head);
    // The limit covers header and payload together. The frame is compared with the limit first so
    // that the subtraction cannot wrap: with a limit of 1000, a frame of 300 fits while at most
    // 700 bytes wait.
    const std::size_t frame_size = head_size + payload.size();
    if (bounded &&
        (frame_size > limits_.max_write_buffer || buffered_output() > limits_.max_write_buffer - frame_size)) {
        return quillon::unexpected(
            Error::make(ErrorKind::WriteBufferFull,
                        fmt::format("write buffer full: {} bytes waiting, the frame needs {}, the limit is {}",
                                    buffered_output(), frame_size, limits_.max_write_buffer)));
    }
    // Consumed bytes are dropped only when they make up about half of the buffer, which keeps the
    // cost of moving the rest low. With 600 of 1000 consumed, 400 move; with 300 consumed, all
    // stay.
    if (output_start_ == output_.size()) {
        output_.clear();
        output_start_ = 0;
    } else if (output_start_ > 0 && output_start_ >= output_.size() / 2) {
        output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(output_start_));
        output_start_ = 0;
    }
    const std::size_t at = output_.size();
    output_.resize(at + frame_size);
    std::memcpy(output_.data() + at, head.data(), head_size);
    copy_masked(payload, std::span(output_.data() + at + head_size, payload.size()), header.mask);
    return {};
}

// The span points into output_, so it must not be used after another frame has been written.
std::span<const std::uint8_t> ClientSession::output() {
    // If the write buffer has no room, the pong stays pending and the next call tries again.
    if (pending_pong_ && !close_end_) {
        // Only the latest ping is answered: RFC 6455 allows a pong for the last one alone.
        if (write_frame(Opcode::Pong, *pending_pong_, true)) pending_pong_.reset();
    }
    return {output_.data() + output_start_, output_.size() - output_start_};
}

// The size must not exceed what output returned. output_start_ goes back to 0 when the buffer is
// compacted, while output_written_ keeps the running total that is_closed needs.
void ClientSession::consume_output(std::size_t size) {
    output_start_ += size;
    output_written_ += size;
}

// If 40 bytes went out before an 8-byte close frame, close_end_ is 48, and a total of 45 written
// bytes is not enough yet.
bool ClientSession::is_closed() const { return close_received_ && close_end_ && output_written_ >= *close_end_; }

}  // namespace quillon_ws
