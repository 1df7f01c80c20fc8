#pragma once
// The tests' shared temporary directory (tests/e2e/support/temp_tree.hpp), under the
// names these tests use.

#include "temp_tree.hpp"

namespace quillon_vfs::testing {

using quillon_test::read_file;
using quillon_test::TempDir;

}  // namespace quillon_vfs::testing
