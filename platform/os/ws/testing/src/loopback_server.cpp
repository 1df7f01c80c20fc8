/*
 * Runs a small WebSocket server whose behaviour is set by a handler function. The acceptor thread
 * polls the listening socket and starts one thread per connection, which does the TLS handshake if
 * there is a context, wraps the socket in a ServerConnection and calls the handler. Reads go
 * through read_some() and fill() into buffer_, from which requests and frames are cut; writes end
 * in send_raw(). The shared stopping_ flag ends the loops, and mutex_ guards the list of open
 * descriptors that the destructor shuts down before it joins the connection threads.
 */
#include "quillon_ws_testing/loopback_server.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_ws/handshake.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace quillon_ws_testing {

namespace {

using Clock = std::chrono::steady_clock;

SSL* as_ssl(void* ssl) { return static_cast<SSL*>(ssl); }

// Never negative, because poll takes a negative timeout as "wait for ever". The upper limit keeps
// the value within an int.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Takes no ownership: the connection thread in accept_loop() frees `ssl` and closes `fd`.
// `stopping` is held by reference and must outlive this object.
ServerConnection::ServerConnection(int fd, void* ssl, const std::atomic<bool>& stopping)
    : fd_(fd), ssl_(ssl), stopping_(stopping) {}

ServerConnection::~ServerConnection() = default;

// Returns 0 in two cases that `ended` tells apart: true for an end of stream or a failure, false
// for a timeout, a stop or a read that should be tried again.
std::size_t ServerConnection::read_some(std::uint8_t* out, std::size_t size, Clock::time_point deadline, bool* ended) {
    *ended = false;
    while (!stopping_.load()) {
        // Bytes that OpenSSL has already decrypted no longer show on the socket, so poll could
        // wait although data is there.
        if (ssl_ != nullptr && SSL_pending(as_ssl(ssl_)) > 0) break;
        pollfd entry{fd_, POLLIN, 0};
        // Waits in slices of at most 50 ms so that a change of stopping_ is noticed long before a
        // distant deadline.
        const int wait = std::min(remaining_ms(deadline), 50);
        const int ready = ::poll(&entry, 1, wait);
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) {
            *ended = true;
            return 0;
        }
        if (Clock::now() >= deadline) return 0;
    }
    if (stopping_.load()) return 0;
    if (ssl_ != nullptr) {
        std::size_t got = 0;
        if (SSL_read_ex(as_ssl(ssl_), out, size, &got) == 1) return got;
        // The reason has to be read before the error queue is cleared, since SSL_get_error looks
        // at that queue. Entries left behind would distort the verdict on this thread's next TLS
        // call.
        const int reason = SSL_get_error(as_ssl(ssl_), 0);
        ERR_clear_error();
        // Part of a TLS record can make the socket readable without yielding any data; the stream
        // is still open then.
        if (reason == SSL_ERROR_WANT_READ) return 0;
        *ended = true;
        return 0;
    }
    const ssize_t n = ::recv(fd_, out, size, 0);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    *ended = true;
    return 0;
}

// Reads whatever has arrived, up to a chunk at a time, so buffer_ can end up holding more than
// `size`. The surplus stays for the next request or frame, and bytes gathered before a failure
// stay too.
bool ServerConnection::fill(std::size_t size, Clock::time_point deadline) {
    std::uint8_t chunk[16384];
    while (buffer_.size() < size) {
        bool ended = false;
        const std::size_t got = read_some(chunk, sizeof chunk, deadline, &ended);
        if (ended || stopping_.load()) return false;
        // No bytes before the deadline is no failure; the loop simply reads again.
        if (got == 0 && Clock::now() >= deadline) return false;
        buffer_.insert(buffer_.end(), chunk, chunk + got);
    }
    return true;
}

std::optional<std::string> ServerConnection::read_request(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (true) {
        const std::string_view seen(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
        const std::size_t end = seen.find("\r\n\r\n");
        if (end != std::string_view::npos) {
            // Only the head is removed. Frames the client sent right behind it remain in buffer_
            // for read_frame().
            request_ = std::string(seen.substr(0, end + 4));
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end + 4));
            return request_;
        }
        // Asks for one byte more than is there, which waits for any new data before the search is
        // repeated.
        if (!fill(buffer_.size() + 1, deadline)) return std::nullopt;
    }
}

std::string ServerConnection::request_line() const { return request_.substr(0, request_.find("\r\n")); }

std::string ServerConnection::request_header(std::string_view name) const {
    // Starting at the first line break skips the request line. Each round then takes the line
    // after `at`, and the head's closing empty line ends the loop.
    std::size_t at = request_.find("\r\n");
    while (at != std::string::npos && at + 2 < request_.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = request_.find("\r\n", start);
        const std::string_view line = std::string_view(request_).substr(start, end - start);
        const std::size_t colon = line.find(':');
        // Equal lengths are required before comparing, so std::equal cannot run past the line. The
        // first matching header wins.
        if (colon != std::string_view::npos && colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) { return lower(a) == lower(b); })) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        at = end;
    }
    return {};
}

// Needs a request read beforehand, because the accept value is computed from its Sec-WebSocket-Key
// header.
void ServerConnection::accept_upgrade() {
    send_raw(
        fmt::format("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                    "Upgrade\r\nSec-WebSocket-Accept: {}\r\n\r\n",
                    quillon_ws::accept_key_for(request_header("Sec-WebSocket-Key"))));
}

bool ServerConnection::handshake() {
    if (!read_request()) return false;
    accept_upgrade();
    return true;
}

// Holds write_mutex_ until the whole span is written, so that two threads sending at once cannot
// mix the bytes of their frames. A failed write returns without telling the caller.
void ServerConnection::send_raw(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(write_mutex_);
    while (!bytes.empty()) {
        std::size_t sent = 0;
        if (ssl_ != nullptr) {
            if (SSL_write_ex(as_ssl(ssl_), bytes.data(), bytes.size(), &sent) != 1) {
                ERR_clear_error();
                return;
            }
        } else {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            sent = static_cast<std::size_t>(n);
        }
        // send may take only part of the data; the loop goes on with what is left.
        bytes = bytes.subspan(sent);
    }
}

void ServerConnection::send_raw(std::string_view text) {
    send_raw(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ServerConnection::send_frame(std::uint8_t opcode, std::span<const std::uint8_t> payload, bool fin, bool mask,
                                  std::uint8_t rsv) {
    quillon::Bytes frame;
    // A final text frame gives 0x80 | 0x1 = 0x81. No combination is refused, so a test can send
    // reserved bits or unknown opcodes.
    frame.push_back(static_cast<std::uint8_t>((fin ? 0x80 : 0) | ((rsv & 7) << 4) | (opcode & 0x0F)));
    const std::uint8_t mask_bit = mask ? 0x80 : 0;
    // The length takes the shortest of three forms. A payload of 300 bytes is written as 126, then
    // 0x01 0x2C; above 65535 comes 127 and eight bytes, highest first.
    if (payload.size() < 126) {
        frame.push_back(static_cast<std::uint8_t>(mask_bit | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame.push_back(mask_bit | 126);
        frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
        frame.push_back(static_cast<std::uint8_t>(payload.size()));
    } else {
        frame.push_back(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<std::uint8_t>(payload.size() >> shift));
    }
    // The key is fixed, so a masked frame has the same bytes on every run.
    const std::uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    if (mask) frame.insert(frame.end(), key, key + 4);
    const std::size_t start = frame.size();
    frame.insert(frame.end(), payload.begin(), payload.end());
    if (mask) {
        for (std::size_t i = 0; i < payload.size(); ++i) frame[start + i] ^= key[i & 3];
    }
    send_raw(frame);
}

void ServerConnection::send_text(std::string_view text, bool fin) {
    send_frame(0x1, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), fin);
}

void ServerConnection::send_binary(std::span<const std::uint8_t> bytes) { send_frame(0x2, bytes); }

void ServerConnection::send_ping(std::string_view payload) {
    send_frame(0x9, std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

void ServerConnection::send_close(std::optional<std::uint16_t> code, std::string_view reason) {
    quillon::Bytes payload;
    // Without a code the payload stays empty and `reason` is ignored. Code 1000 is sent as 0x03
    // 0xE8, high byte first.
    if (code) {
        payload.push_back(static_cast<std::uint8_t>(*code >> 8));
        payload.push_back(static_cast<std::uint8_t>(*code));
        payload.insert(payload.end(), reason.begin(), reason.end());
    }
    send_frame(0x8, payload);
}

// Bytes leave buffer_ only once a whole frame is there. After a timeout halfway through, the next
// call therefore starts again at the same frame header.
std::optional<ServerFrame> ServerConnection::read_frame(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    if (!fill(2, deadline)) return std::nullopt;
    ServerFrame frame;
    frame.fin = (buffer_[0] & 0x80) != 0;
    frame.opcode = buffer_[0] & 0x0F;
    frame.masked = (buffer_[1] & 0x80) != 0;
    // The second byte holds the mask bit and seven bits of length. 0x85 means masked with 5 bytes
    // of payload: the header is 2 + 4 = 6 bytes and the frame 11.
    std::uint64_t length = buffer_[1] & 0x7F;
    std::size_t header = 2;
    if (length == 126) {
        if (!fill(4, deadline)) return std::nullopt;
        length = (std::uint64_t{buffer_[2]} << 8) | buffer_[3];
        header = 4;
    } else if (length == 127) {
        if (!fill(10, deadline)) return std::nullopt;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | buffer_[2 + i];
        header = 10;
    }
    // Stops before fill() would try to gather more than 1 GiB on the word of a header.
    if (length > (std::uint64_t{1} << 30)) return std::nullopt;
    const std::size_t key_at = header;
    if (frame.masked) header += 4;
    if (!fill(header + length, deadline)) return std::nullopt;
    frame.payload.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(header),
                         buffer_.begin() + static_cast<std::ptrdiff_t>(header + length));
    if (frame.masked) {
        for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= buffer_[key_at + (i & 3)];
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(header + length));
    return frame;
}

// Reads from the connection directly, not from buffer_, and throws the bytes away without parsing
// them. A timeout or a server stop gives false.
bool ServerConnection::wait_for_end(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    std::uint8_t chunk[4096];
    while (Clock::now() < deadline && !stopping_.load()) {
        bool ended = false;
        read_some(chunk, sizeof chunk, deadline, &ended);
        if (ended) return true;
    }
    return false;
}

// Ends the stream in both directions but leaves the descriptor open. Its number stays reserved
// until the connection thread closes it, so no new connection can receive it meanwhile.
void ServerConnection::close_socket() {
    if (ssl_ != nullptr) {
        (void)SSL_shutdown(as_ssl(ssl_));
        ERR_clear_error();
    }
    ::shutdown(fd_, SHUT_RDWR);
}

std::string ServerConnection::server_name() const {
    if (ssl_ == nullptr) return {};
    const char* name = SSL_get_servername(as_ssl(ssl_), TLSEXT_NAMETYPE_host_name);
    return name != nullptr ? name : "";
}

// Joins fragments until one carries fin: text "Hel" without fin and a continuation "lo" with fin
// come back as one text frame "Hello". Pings between them are answered at once and leave the
// message untouched. The loop also ends when no frame arrives for 30 seconds.
void echo_handler(ServerConnection& connection) {
    if (!connection.handshake()) return;
    std::uint8_t message_opcode = 0;  // 0: no message started
    quillon::Bytes message;
    while (auto frame = connection.read_frame(std::chrono::milliseconds(30'000))) {
        switch (frame->opcode) {
            case 0x0:
            case 0x1:
            case 0x2:
                // A continuation frame has opcode 0, so the type of the message's first frame is
                // kept for the echo.
                if (frame->opcode != 0) message_opcode = frame->opcode;
                message.insert(message.end(), frame->payload.begin(), frame->payload.end());
                if (frame->fin && message_opcode != 0) {
                    connection.send_frame(message_opcode, message);
                    message.clear();
                    message_opcode = 0;
                }
                break;
            case 0x9: connection.send_frame(0xA, frame->payload); break;
            case 0x8: {
                // The reply echoes the code; then the server ends the stream.
                quillon::Bytes reply(frame->payload.begin(),
                                     frame->payload.begin() + std::min<std::size_t>(2, frame->payload.size()));
                connection.send_frame(0x8, reply);
                connection.close_socket();
                return;
            }
            default: break;
        }
    }
}

LoopbackServer::LoopbackServer(ConnectionHandler handler, const TestCertificates* certificates)
    : handler_(std::move(handler)) {
    std::signal(SIGPIPE, SIG_IGN);  // a TLS write to a client that left must not end the test
    if (certificates != nullptr) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        BIO* cert_bio = BIO_new_mem_buf(certificates->server_certificate_pem.data(),
                                        static_cast<int>(certificates->server_certificate_pem.size()));
        X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
        BIO* key_bio =
            BIO_new_mem_buf(certificates->server_key_pem.data(), static_cast<int>(certificates->server_key_pem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
        if (context == nullptr || cert == nullptr || key == nullptr || SSL_CTX_use_certificate(context, cert) != 1 ||
            SSL_CTX_use_PrivateKey(context, key) != 1) {
            quillon::panic("loopback server: TLS setup failed");
        }
        // The context holds its own references to the certificate and key, so these can be
        // released here.
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(cert_bio);
        BIO_free(key_bio);
        context_ = context;
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
    // Port 0 lets the system choose a free port; getsockname below finds out which one.
    address.sin_port = 0;
    const int on = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
        quillon::panic("loopback server: cannot listen: {}", std::strerror(errno));
    }
    socklen_t size = sizeof address;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, because the new thread at once uses listen_fd_ and context_.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. Once the acceptor is joined, no thread adds to threads_ or open_fds_; the
// shutdown then wakes handlers that wait on their sockets; and the TLS context is freed only after
// the last of them has finished.
LoopbackServer::~LoopbackServer() {
    stopping_.store(true);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // The lock must be released before the joins below, since each connection thread takes
        // mutex_ to finish.
        for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& thread : threads_) thread.join();
    ::close(listen_fd_);
    if (context_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string LoopbackServer::url(std::string_view path, std::string_view host) const {
    return fmt::format("{}://{}:{}{}", context_ != nullptr ? "wss" : "ws", host, port_, path);
}

bool LoopbackServer::wait_for_accepted(std::size_t count, std::chrono::milliseconds wait) const {
    const auto deadline = Clock::now() + wait;
    while (accepted_.load() < count) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void LoopbackServer::accept_loop() {
    while (!stopping_.load()) {
        pollfd entry{listen_fd_, POLLIN, 0};
        // The short timeout lets the loop see stopping_ even when no client connects.
        if (::poll(&entry, 1, 20) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Blocking TLS calls of the handler stay bounded.
        timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
        // Counted before the TLS handshake, so a client that fails it still counts as accepted.
        accepted_.fetch_add(1);
        // handler_ is shared by these threads and can run several times at once, so whatever it
        // captures must allow that. Finished threads stay in threads_ until the destructor joins
        // them.
        threads_.emplace_back([this, fd] {
            SSL* ssl = nullptr;
            bool ready = true;
            if (context_ != nullptr) {
                ssl = SSL_new(static_cast<SSL_CTX*>(context_));
                SSL_set_fd(ssl, fd);
                ready = SSL_accept(ssl) == 1;
                ERR_clear_error();
            }
            if (ready) {
                ServerConnection connection(fd, ssl, stopping_);
                handler_(connection);
            }
            std::lock_guard inner(mutex_);
            // Taken off the list before the close and under the same lock. Otherwise the
            // destructor could shut down a descriptor number that already belongs to something
            // else.
            open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
            // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not
            // close it.
            if (ssl != nullptr) SSL_free(ssl);
            ::close(fd);
        });
    }
}

}  // namespace quillon_ws_testing
