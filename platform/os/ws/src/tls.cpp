// The TLS transport and its trust store. OpenSSL runs over two memory BIOs and this file
// moves the ciphertext between them and the socket, so that every socket call is
// non-blocking and uses MSG_NOSIGNAL.
#include "quillon_ws/tls.hpp"

#include "quillon_ws/transport.hpp"
#include "roots.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillon_ws {

namespace {

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextPtr = std::shared_ptr<SSL_CTX>;

/// The text of the oldest error on this thread's OpenSSL error queue, which is cleared.
std::string openssl_error_text() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown TLS failure";
    std::array<char, 256> buffer{};
    ERR_error_string_n(code, buffer.data(), buffer.size());
    return buffer.data();
}

/// Adds every certificate of `pem` to `store`; the number added.
std::size_t add_certificates(X509_STORE* store, std::string_view pem) {
    // The BIO reads the text in place by its length, so no terminating zero is needed, but `pem`
    // must stay alive until the BIO is freed.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) quillon::panic("TLS: out of memory reading certificates");
    std::size_t added = 0;
    // The loop ends at the first read that yields no certificate, be it the end of the text or a
    // block that cannot be parsed.
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1) ++added;
        // The store holds its own reference to a certificate it accepted, so ours is released in
        // either case.
        X509_free(certificate);
    }
    BIO_free(bio);
    ERR_clear_error();  // the end of the text shows as a "no start line" error
    return added;
}

/// The shared client context; rebuilt when the extra test roots change. Live
/// connections keep the context they started with (each SSL holds a reference).
struct TrustStore {
    // Guards both the context and the extra roots; the test functions below take it too.
    std::mutex mutex;
    ContextPtr context;
    std::vector<std::string> extra_roots;

    // Builds the context on first use or after a reset. The caller gets a shared reference, so a
    // reset on another thread cannot free the context under it.
    ContextPtr client_context() {
        std::lock_guard lock(mutex);
        if (!context) context = build();
        return context;
    }

    // Call it with the mutex held: it reads extra_roots without locking, and locking again here
    // would deadlock.
    ContextPtr build() const {
        SSL_CTX* raw = SSL_CTX_new(TLS_client_method());
        if (raw == nullptr) quillon::panic("TLS: cannot create a client context: {}", openssl_error_text());
        ContextPtr built(raw, ContextFree{});
        SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
        // Makes the handshake fail unless the server's certificate leads to a root in the store.
        // Just the compiled-in and extra roots are added below; the system's default locations are
        // not loaded.
        SSL_CTX_set_verify(raw, SSL_VERIFY_PEER, nullptr);
        // The WebSocket close handshake says when a stream really ended; a TCP end
        // without close_notify is reported as the end of the stream, not as an error.
        SSL_CTX_set_options(raw, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
        // The store still belongs to the context and must not be freed here.
        X509_STORE* store = SSL_CTX_get_cert_store(raw);
        for (const std::string_view root : detail::compiled_roots()) add_certificates(store, root);
        for (const std::string& root : extra_roots) add_certificates(store, root);
        return built;
    }
};

TrustStore& trust_store() {
    static TrustStore store;
    return store;
}

// A TLS connection over a connected socket. Handshake and read share one pattern: call OpenSSL,
// send whatever it produced, and if it wants input, fetch ciphertext and call it again. When the
// socket has nothing to give they return to the caller, who waits and repeats the call. The socket
// must already be non-blocking, since send and recv are called without a flag that would make them
// so.
class TlsTransport final : public Transport {
public:
    // Takes over `ssl` and with it both BIOs, which SSL_free releases.
    TlsTransport(Socket socket, SSL* ssl) : socket_(std::move(socket)), ssl_(ssl) {}
    ~TlsTransport() override { SSL_free(ssl_); }
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    // Gives true once the handshake is done and false when it must be called again after more data
    // has arrived. The first call typically sends the opening message, finds no answer yet and
    // returns false.
    quillon::Expected<bool, Error> handshake() override {
        while (true) {
            // SSL_get_error also looks at this thread's error queue, so an entry left by an
            // earlier call could turn a plain wait for data into a failure.
            ERR_clear_error();
            const int result = SSL_do_handshake(ssl_);
            // Sent before the result is judged, because a failed handshake may have produced an
            // alert that the server should still get.
            if (auto sent = send_pending(); !sent) return quillon::unexpected(sent.error());
            if (result == 1) return true;
            const int reason = SSL_get_error(ssl_, result);
            // The output BIO grows as needed, so waiting for input is the one expected reason to
            // go on.
            if (reason != SSL_ERROR_WANT_READ) return quillon::unexpected(handshake_error(reason));
            // OpenSSL wants more, but the socket has ended and nothing further can come.
            if (socket_eof_) {
                return quillon::unexpected(
                    Error::make(ErrorKind::Tls, "TLS error: connection closed during the handshake"));
            }
            auto received = receive_ciphertext();
            if (!received) return quillon::unexpected(received.error());
            if (!*received) return false;
        }
    }

    // There are three good outcomes: bytes with the flag false, no bytes with the flag true at the
    // end of the stream, and a default ReadResult when nothing can be read now.
    quillon::Expected<ReadResult, Error> read(std::span<std::uint8_t> buffer) override {
        while (true) {
            ERR_clear_error();
            std::size_t size = 0;
            const int result = SSL_read_ex(ssl_, buffer.data(), buffer.size(), &size);
            // Reading can produce records to send (alerts, key updates); they go out now.
            if (auto sent = send_pending(); !sent) return quillon::unexpected(sent.error());
            if (result == 1) return ReadResult{size, false};
            const int reason = SSL_get_error(ssl_, result);
            // The peer ended the stream properly with close_notify.
            if (reason == SSL_ERROR_ZERO_RETURN) return ReadResult{0, true};
            if (reason != SSL_ERROR_WANT_READ) {
                // After the socket has ended, a failed read counts as the end of the stream, in
                // keeping with the option set in build.
                if (socket_eof_) return ReadResult{0, true};
                return quillon::unexpected(Error::make(ErrorKind::Tls, "TLS error: " + openssl_error_text()));
            }
            if (socket_eof_) return ReadResult{0, true};
            auto received = receive_ciphertext();
            if (!received) return quillon::unexpected(received.error());
            if (!*received) return ReadResult{};
        }
    }

    // Returns how many bytes OpenSSL took, which may not have reached the socket yet; wants_write
    // tells whether ciphertext still waits. A result of 0 for a non-empty span means that the
    // caller has to offer the same bytes again later.
    quillon::Expected<std::size_t, Error> write(std::span<const std::uint8_t> bytes) override {
        // The memory BIO would take any amount; hold back while much ciphertext waits.
        if (waiting_ciphertext() >= MAX_WAITING_CIPHERTEXT) {
            if (auto sent = send_pending(); !sent) return quillon::unexpected(sent.error());
            if (waiting_ciphertext() >= MAX_WAITING_CIPHERTEXT) return std::size_t{0};
        }
        ERR_clear_error();
        std::size_t written = 0;
        // The handshake has to be finished before this call. Otherwise OpenSSL would first need
        // data from the server, and that wait would come back as an error here.
        if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) != 1) {
            return quillon::unexpected(Error::make(ErrorKind::Tls, "TLS error: " + openssl_error_text()));
        }
        if (auto sent = send_pending(); !sent) return quillon::unexpected(sent.error());
        return written;
    }

    quillon::Expected<bool, Error> flush() override { return send_pending(); }

    // Sends our close_notify without waiting for the peer's. Failures are ignored because the
    // connection is ending anyway; if the socket is full, the alert stays queued and wants_write
    // remains true.
    void shutdown() override {
        ERR_clear_error();
        (void)SSL_shutdown(ssl_);
        (void)send_pending();
        // The error queue belongs to the thread, not to this connection, so leftovers could
        // confuse the next one used here.
        ERR_clear_error();
    }

    bool wants_write() const override { return waiting_ciphertext() > 0; }
    int fd() const override { return socket_.fd(); }

private:
    // Tested before a write and not after it, so one write can go past it: with 255 KiB waiting, a
    // write of 64 KiB is still taken whole.
    static constexpr std::size_t MAX_WAITING_CIPHERTEXT = 256 * 1024;

    // Ciphertext waits in two places: the unsent rest of staged_ and the output BIO. With 1000
    // bytes staged, 400 of them sent and 200 in the BIO, 800 are waiting.
    std::size_t waiting_ciphertext() const {
        return (staged_.size() - staged_start_) + BIO_ctrl_pending(SSL_get_wbio(ssl_));
    }

    Error handshake_error(int reason) const {
        // The verification result comes first because it names the cause, such as an expired
        // certificate or a wrong host name, where the error queue has just a general failure.
        const long verify = SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK) {
            ERR_clear_error();
            return Error::make(ErrorKind::Tls, fmt::format("TLS error: certificate verify failed: {}",
                                                           X509_verify_cert_error_string(verify)));
        }
        // A system call error with an empty queue carries no text of its own, so it is reported as
        // a closed connection.
        if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            return Error::make(ErrorKind::Tls, "TLS error: connection closed during the handshake");
        }
        return Error::make(ErrorKind::Tls, "TLS error: " + openssl_error_text());
    }

    /// Sends waiting ciphertext; true when none is left.
    quillon::Expected<bool, Error> send_pending() {
        BIO* out = SSL_get_wbio(ssl_);
        while (true) {
            // The BIO is read only when the staged block has gone out in full, which keeps the
            // bytes in order. If send takes 1200 of 3000 bytes and then the socket is full, the
            // next call goes on at byte 1200.
            if (staged_start_ == staged_.size()) {
                const std::size_t pending = BIO_ctrl_pending(out);
                if (pending == 0) return true;
                staged_.resize(pending);
                staged_start_ = 0;
                const int got = BIO_read(out, staged_.data(), static_cast<int>(pending));
                // Cut to what was really read, so that no filler bytes are sent.
                staged_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
                if (staged_.empty()) return true;
            }
            const ssize_t n =
                ::send(socket_.fd(), staged_.data() + staged_start_, staged_.size() - staged_start_, MSG_NOSIGNAL);
            if (n > 0) {
                staged_start_ += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            // A send that takes nothing without an error sets no errno, so EPIPE stands in for it.
            return quillon::unexpected(Error::io(n < 0 ? errno : EPIPE));
        }
    }

    /// Moves ciphertext from the socket into OpenSSL; true when some arrived (or the
    /// stream ended), false when the socket has none now.
    quillon::Expected<bool, Error> receive_ciphertext() {
        std::array<std::uint8_t, 16 * 1024 + 512> buffer;
        while (true) {
            const ssize_t n = ::recv(socket_.fd(), buffer.data(), buffer.size(), 0);
            if (n > 0) {
                BIO_write(SSL_get_rbio(ssl_), buffer.data(), static_cast<int>(n));
                // One successful recv is enough for a call: the caller tries OpenSSL again and
                // comes back if it needs more.
                return true;
            }
            if (n == 0) {
                socket_eof_ = true;
                // An empty memory BIO normally asks for a retry. From now on it reports a real
                // end, so OpenSSL stops waiting for data.
                BIO_set_mem_eof_return(SSL_get_rbio(ssl_), 0);
                return true;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            return quillon::unexpected(Error::io(errno));
        }
    }

    Socket socket_;
    SSL* ssl_;
    std::vector<std::uint8_t> staged_;
    std::size_t staged_start_ = 0;
    bool socket_eof_ = false;
};

}  // namespace

std::size_t compiled_root_count() { return detail::compiled_roots().size(); }

quillon::Expected<void, Error> trust_extra_root_for_tests(std::string_view pem) {
    // The text is first tried on a throwaway store, so a PEM without a usable certificate is
    // refused before the shared trust store changes. This also keeps the parsing outside the lock.
    X509_STORE* probe = X509_STORE_new();
    const std::size_t added = add_certificates(probe, pem);
    X509_STORE_free(probe);
    if (added == 0)
        return quillon::unexpected(Error::make(ErrorKind::Tls, "TLS error: no certificate in the PEM text"));
    TrustStore& store = trust_store();
    std::lock_guard lock(store.mutex);
    store.extra_roots.emplace_back(pem);
    // The next connection then builds a new context that includes this root.
    store.context.reset();
    return {};
}

void clear_extra_roots_for_tests() {
    TrustStore& store = trust_store();
    std::lock_guard lock(store.mutex);
    store.extra_roots.clear();
    store.context.reset();
}

quillon::Expected<std::unique_ptr<Transport>, Error> make_tls_transport(Socket socket, const std::string& host,
                                                                        HostKind kind) {
    if (host.empty()) return quillon::unexpected(Error::url("URL contains empty host name"));
    // Held here until SSL_new has taken its own reference.
    const ContextPtr context = trust_store().client_context();
    ERR_clear_error();
    SSL* ssl = SSL_new(context.get());
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (ssl == nullptr || in == nullptr || out == nullptr)
        quillon::panic("TLS: out of memory: {}", openssl_error_text());
    // From here on `ssl` owns both BIOs: it reads ciphertext from `in` and writes it to `out`.
    SSL_set_bio(ssl, in, out);
    // The transport now owns the socket and `ssl`, so the early return below releases both.
    auto transport = std::make_unique<TlsTransport>(std::move(socket), ssl);
    SSL_set_connect_state(ssl);
    bool named = false;
    if (kind == HostKind::Name) {
        // SNI is for DNS names only (RFC 6066); the name check refuses partial wildcards.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The first call tells the server which name is wanted; the second has the certificate
        // checked against it. Without the second, a valid certificate for some other host would be
        // accepted.
        named = SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
    } else {
        // An address is compared with the IP addresses listed in the certificate, not with its DNS
        // names.
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    }
    if (!named) {
        return quillon::unexpected(Error::make(
            ErrorKind::Tls, fmt::format("TLS error: cannot check the server name: {}", openssl_error_text())));
    }
    // Nothing has been sent yet; the caller starts the exchange with handshake.
    return std::unique_ptr<Transport>(std::move(transport));
}

}  // namespace quillon_ws
