// TLS against a loopback server whose certificates come from a CA made for the test:
// the chain must lead to a trusted root, the certificate must name the host, and SNI is
// sent for DNS names only.
#include "quillon_ws/tls.hpp"

#include "connect.hpp"

#include <quillon_ws_testing/loopback_server.hpp>
#include <quillon_ws_testing/test_ca.hpp>

#include <gtest/gtest.h>

#include <future>

namespace {

using quillon_ws::ErrorKind;
using quillon_ws::TextReceived;
using quillon_ws_testing::LoopbackServer;
using quillon_ws_testing::make_test_certificates;
using quillon_ws_testing::ServerConnection;
using quillon_ws_tests::open_websocket;
using quillon_ws_tests::read_next;

class Tls : public testing::Test {
protected:
    // Added roots outlive the test that added them, so they are cleared after each one. `TearDown`
    // also runs when an `ASSERT` has ended the test early.
    void TearDown() override { quillon_ws::clear_extra_roots_for_tests(); }
};

/// An echo server that also reports the SNI name the client sent.
struct NamedEchoServer {
    // Declared before `server` so that it is built first and destroyed last, because the handler
    // uses it through `this`. A promise takes one value, and a second connection to the same
    // server would make `set_value` throw.
    std::promise<std::string> name;
    LoopbackServer server;

    explicit NamedEchoServer(const quillon_ws_testing::TestCertificates& certificates)
        : server(
              [this](ServerConnection& connection) {
                  // The name is stored before echoing starts, so a test that has had its echo
                  // finds it ready.
                  name.set_value(connection.server_name());
                  quillon_ws_testing::echo_handler(connection);
              },
              &certificates) {}
};

// The `ASSERT` macros return from this helper alone. The calling test carries on and is still
// marked as failed.
void expect_echo(quillon_ws::WebSocket& ws) {
    ASSERT_TRUE(ws.write_text("over tls"));
    auto echoed = read_next(ws);
    ASSERT_TRUE(echoed) << echoed.error().text;
    ASSERT_TRUE(std::holds_alternative<TextReceived>(*echoed));
    EXPECT_EQ(std::get<TextReceived>(*echoed).text, "over tls");
}

TEST_F(Tls, ThePublicRootsAreCompiledIn) {
    EXPECT_GE(quillon_ws::compiled_root_count(), 100u);
    // Text that holds no certificate must come back as an error, not be silently skipped.
    const auto refused = quillon_ws::trust_extra_root_for_tests("not a certificate");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Tls);
}

TEST_F(Tls, AnAddressIsCheckedAgainstTheCertificateWithoutSni) {
    const auto certificates = make_test_certificates();
    ASSERT_TRUE(quillon_ws::trust_extra_root_for_tests(certificates.ca_pem));
    NamedEchoServer echo(certificates);
    auto ws = open_websocket(echo.server.url());
    ASSERT_TRUE(ws) << ws.error().text;
    expect_echo(*ws);
    // SNI carries DNS names and not IP addresses, so for an address the server sees an empty name.
    EXPECT_EQ(echo.name.get_future().get(), "");
}

TEST_F(Tls, ANameIsSentBySniAndCheckedAgainstTheCertificate) {
    // The certificate lists the name "localhost" and no address, so the connection can succeed
    // only by matching the name.
    const auto certificates = make_test_certificates({"localhost"}, {});
    ASSERT_TRUE(quillon_ws::trust_extra_root_for_tests(certificates.ca_pem));
    NamedEchoServer echo(certificates);
    auto ws = open_websocket(echo.server.url("/", "localhost"));
    ASSERT_TRUE(ws) << ws.error().text;
    expect_echo(*ws);
    EXPECT_EQ(echo.name.get_future().get(), "localhost");
}

TEST_F(Tls, CertificatesFromAnUnknownAuthorityOrForAnotherNameAreRefused) {
    // This authority is trusted but its certificate names other hosts, which leaves the name check
    // as the one thing that can fail. `stranger` is the reverse: its authority is never added, so
    // the chain itself is refused.
    const auto trusted = make_test_certificates({"other.test"}, {"10.1.2.3"});
    ASSERT_TRUE(quillon_ws::trust_extra_root_for_tests(trusted.ca_pem));
    const auto stranger = make_test_certificates();
    const struct {
        std::string name;
        const quillon_ws_testing::TestCertificates* certificates;
        std::string host;
        std::string text;
    } cases[] = {
        {"unknown authority", &stranger, "127.0.0.1",
         "TLS error: certificate verify failed: unable to get local issuer certificate"},
        {"another address", &trusted, "127.0.0.1", "TLS error: certificate verify failed: IP address mismatch"},
        {"another name", &trusted, "localhost", "TLS error: certificate verify failed: hostname mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, because the certificate is fixed when the server is built.
        LoopbackServer server(quillon_ws_testing::echo_handler, c.certificates);
        auto ws = open_websocket(server.url("/", c.host));
        ASSERT_FALSE(ws);
        EXPECT_EQ(ws.error().kind, ErrorKind::Tls);
        EXPECT_EQ(ws.error().text, c.text);
    }
}

TEST_F(Tls, ForgettingTheTestRootsRefusesTheirServersAgain) {
    const auto certificates = make_test_certificates();
    ASSERT_TRUE(quillon_ws::trust_extra_root_for_tests(certificates.ca_pem));
    // Uses the plain echo handler since two connections are attempted, and `NamedEchoServer` can
    // report a name just once.
    LoopbackServer server(quillon_ws_testing::echo_handler, &certificates);
    EXPECT_TRUE(open_websocket(server.url()));
    quillon_ws::clear_extra_roots_for_tests();
    // Same server and same certificate as the successful attempt, so the removed root is the one
    // difference. Trust must be looked up anew for each connection and not remembered from the
    // earlier one.
    auto refused = open_websocket(server.url());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Tls);
}

}  // namespace
