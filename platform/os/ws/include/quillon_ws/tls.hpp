#pragma once
// The TLS trust store of every `wss` connection: a compiled-in copy of the public web root
// certificate authorities (Mozilla's root program list, as Debian's ca-certificates
// package ships it when the library is built). The system's certificate store is never
// read. Tests that run a TLS server on the loopback interface add their own throw-away
// CA with `trust_extra_root_for_tests`.

#include "quillon_ws/error.hpp"

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <string_view>

namespace quillon_ws {

/// The number of compiled-in root certificates.
std::size_t compiled_root_count();

/// For tests only: also trust the certificates of `pem` in connections started from now
/// on (`Tls` error for text that holds no certificate). Never called by the engine.
quillon::Expected<void, Error> trust_extra_root_for_tests(std::string_view pem);

/// For tests only: forget the certificates added with `trust_extra_root_for_tests`.
void clear_extra_roots_for_tests();

}  // namespace quillon_ws
