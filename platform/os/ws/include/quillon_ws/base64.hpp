#pragma once
// Standard base64 with padding (RFC 4648): the handshake's key and accept values.

#include <quillon_base/bytes.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon_ws {

/// `bytes` in standard base64 with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

/// The bytes of padded standard base64 `text`, or nothing when it is not such text.
std::optional<quillon::Bytes> base64_decode(std::string_view text);

}  // namespace quillon_ws
