#pragma once
// The tests' shared temporary directory (tests/support/include/quillon_test/temp_tree.hpp), under the
// names these tests use, and a small file-content conversion.

#include "quillon_test/temp_tree.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quillon_vfs::testing {

using quillon_test::read_file;
using quillon_test::TempDir;

/// File content as a string, for comparisons.
inline std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace quillon_vfs::testing
