/*
 * Builds a throwaway certificate authority and a server certificate signed by it, in memory, and
 * returns both as PEM together with the server's private key. The two certificates go through the
 * same order of steps: key, certificate body, extensions, signature. The signature covers the
 * extensions, so nothing may be added once a certificate is signed. A failed check panics rather
 * than returning an error. The CA key is freed on return, so that CA can sign nothing further.
 */
#include "quillon_ws_testing/test_ca.hpp"

#include <quillon_base/panic.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace quillon_ws_testing {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok) quillon::panic("test CA: {} failed", what);
}

KeyPtr make_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context names
// subject and issuer because "hash" and "keyid" are computed from them; for the self-signed CA
// both are the same certificate.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "certificate extension");
    check(X509_add_ext(cert, extension, -1) == 1, "adding an extension");
    // X509_add_ext stored its own copy, so this one still has to be freed here.
    X509_EXTENSION_free(extension);
}

CertPtr make_certificate(const char* common_name, EVP_PKEY* key, X509* issuer) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate allocation");
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    // Clearing the top bit keeps the number positive, so a first byte of 0xFF becomes 0x7F and the
    // serial still fits in 16 bytes.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Starting an hour in the past tolerates small clock differences between the two ends.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    // Without an issuer the certificate names itself, which works only because its subject was
    // filled in just above.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    return cert;
}

std::string to_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_X509(bio, cert) == 1, "certificate PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO and has no terminating NUL, so it is copied by size before the
    // BIO is freed.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string to_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

}  // namespace

TestCertificates make_test_certificates(const std::vector<std::string>& dns_names,
                                        const std::vector<std::string>& ip_addresses) {
    const KeyPtr ca_key = make_key();
    const CertPtr ca = make_certificate("quillon test CA", ca_key.get(), nullptr);
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "signing the CA");

    const KeyPtr server_key = make_key();
    const CertPtr server = make_certificate("quillon test server", server_key.get(), ca.get());
    std::string names;
    for (const std::string& dns : dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const std::string& ip : ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
    add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    if (!names.empty()) add_extension(server.get(), ca.get(), NID_subject_alt_name, names);
    // "keyid" copies the issuer's subject key identifier, so the CA must already have that
    // extension.
    add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    check(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "signing the server certificate");

    return {to_pem(ca.get()), to_pem(server.get()), to_pem(server_key.get())};
}

}  // namespace quillon_ws_testing
