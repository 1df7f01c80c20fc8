#pragma once
// The one owned byte buffer type: file contents, save payloads, GPU uploads.

#include <cstdint>
#include <vector>

namespace quillon {

/// An owned, contiguous sequence of bytes.
using Bytes = std::vector<std::uint8_t>;

}  // namespace quillon
