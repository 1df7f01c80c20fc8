#pragma once
// A throw-away certificate authority for TLS tests on the loopback interface: made fresh
// by every call, never written to disk, valid for one day.

#include <string>
#include <vector>

namespace quillon_ws_testing {

/// A CA certificate and a server certificate and key it signed, all PEM text.
struct TestCertificates {
    std::string ca_pem;
    std::string server_certificate_pem;
    std::string server_key_pem;
};

/// A new CA (P-256 key) and a server certificate for the given DNS names and IP addresses
/// (its subject alternative names). Panics when OpenSSL fails.
TestCertificates make_test_certificates(const std::vector<std::string>& dns_names = {"localhost"},
                                        const std::vector<std::string>& ip_addresses = {"127.0.0.1"});

}  // namespace quillon_ws_testing
