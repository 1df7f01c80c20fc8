// The plain transport: the socket itself.
#include "quillon_ws/transport.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace quillon_ws {

namespace {

// Moves bytes straight between the caller and the socket and keeps no buffer of its own, so
// handshake() and flush() have nothing to do and wants_write() stays false. A socket that cannot
// proceed yet gives an ordinary result, not an error.
class PlainTransport final : public Transport {
public:
    explicit PlainTransport(Socket socket) : socket_(std::move(socket)) {}

    quillon::Expected<bool, Error> handshake() override { return true; }

    quillon::Expected<ReadResult, Error> read(std::span<std::uint8_t> buffer) override {
        while (true) {
            const ssize_t n = ::recv(socket_.fd(), buffer.data(), buffer.size(), 0);
            if (n > 0) return ReadResult{static_cast<std::size_t>(n), false};
            if (n == 0) return ReadResult{0, true};
            // A signal that interrupts recv before any data came is no failure, so the call is
            // made again.
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult{};
            return quillon::unexpected(Error::io(errno));
        }
    }

    quillon::Expected<std::size_t, Error> write(std::span<const std::uint8_t> bytes) override {
        while (true) {
            // MSG_NOSIGNAL: a peer that went away is an EPIPE error, not a signal.
            const ssize_t n = ::send(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            // The count may be smaller than bytes.size(); the caller has to offer the rest again.
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            // Zero means that nothing was taken, so the caller still has all of `bytes` to send.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
            return quillon::unexpected(Error::io(errno));
        }
    }

    quillon::Expected<bool, Error> flush() override { return true; }
    void shutdown() override {}
    bool wants_write() const override { return false; }
    int fd() const override { return socket_.fd(); }

private:
    Socket socket_;
};

}  // namespace

std::unique_ptr<Transport> make_plain_transport(Socket socket) {
    return std::make_unique<PlainTransport>(std::move(socket));
}

}  // namespace quillon_ws
