#pragma once
// `Transport`: the byte stream under a WebSocket connection, over a connected
// non-blocking socket: plain, or TLS 1.2 and later with the server's certificate checked
// (see tls.hpp for the trust store). Every call returns at once; "would block" is a
// result, not an error.

#include "quillon_ws/error.hpp"
#include "quillon_ws/socket.hpp"
#include "quillon_ws/url.hpp"

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quillon_ws {

/// What one read gave: the bytes read (0: nothing available), and whether the peer has
/// ended the stream.
struct ReadResult {
    std::size_t size = 0;
    bool eof = false;
};

class Transport {
public:
    virtual ~Transport() = default;

    /// Advances the TLS handshake; true once it is done (a plain transport at once).
    virtual quillon::Expected<bool, Error> handshake() = 0;
    /// Reads into `buffer`.
    virtual quillon::Expected<ReadResult, Error> read(std::span<std::uint8_t> buffer) = 0;
    /// Writes from `bytes`; returns how many were taken, 0 when none can be now.
    virtual quillon::Expected<std::size_t, Error> write(std::span<const std::uint8_t> bytes) = 0;
    /// Pushes what the transport holds to the socket; true when nothing is left.
    virtual quillon::Expected<bool, Error> flush() = 0;
    /// Ends the stream politely where the protocol has a way (TLS close_notify), best effort.
    virtual void shutdown() = 0;
    /// True while bytes wait inside the transport for the socket.
    virtual bool wants_write() const = 0;
    /// The socket's descriptor, for waiting on it.
    virtual int fd() const = 0;
};

/// The socket as it is.
std::unique_ptr<Transport> make_plain_transport(Socket socket);

/// A TLS client over the socket for a server called `host`: SNI and the certificate's
/// name check for a DNS name, the certificate's address check for an IP literal; the
/// certificate chain is verified against the trust store. No client certificate.
quillon::Expected<std::unique_ptr<Transport>, Error> make_tls_transport(Socket socket, const std::string& host,
                                                                        HostKind kind);

}  // namespace quillon_ws
