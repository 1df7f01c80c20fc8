/*
 * Pins the exact text that the demo's two error types produce. Each has a short form for the user
 * and a debug form naming its kind, and the report puts "Error: " before the short form and a
 * newline after it. The last test walks the error kinds and ties each debug name to the kind's
 * lower-case name.
 */
#include "quillon_demo/errors.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using quillon_demo::io_error_kind_debug_name;
using quillon_vfs::IoErrorKind;
using quillon_vfs::VfsError;

TEST(Errors, IoErrorsShowTheirMessageAndRenderKindAndMessage) {
    const quillon::BoxedError error =
        quillon_demo::io_error(IoErrorKind::InvalidInput, "--seed requires a u64 integer");
    EXPECT_EQ(error->display(), "--seed requires a u64 integer");
    EXPECT_EQ(error->debug(), "IoError { kind: InvalidInput, message: \"--seed requires a u64 integer\" }");
    EXPECT_EQ(quillon_demo::error_report(*error), "Error: --seed requires a u64 integer\n");
}

TEST(Errors, VfsErrorsRenderPathKindAndMessageQuoted) {
    const quillon_demo::VfsFailure error(VfsError::with_message(
        "a\\b \"c\"", IoErrorKind::InvalidData, "manifest entry is not a relative slash-separated path"));
    // The raw path is a\b "c". The short form shows it unchanged between single quotes, while the
    // debug form escapes the backslash and both double quotes.
    EXPECT_EQ(error.display(), "VFS 'a\\b \"c\"': manifest entry is not a relative slash-separated path");
    EXPECT_EQ(error.debug(),
              "VfsError { path: \"a\\\\b \\\"c\\\"\", kind: InvalidData, message: \"manifest entry is not a "
              "relative slash-separated path\" }");
}

TEST(Errors, EveryKindHasItsOwnDebugName) {
    std::set<std::string> names;
    // The loop counts from 0 to this value, so a kind declared after Other would go unchecked.
    const int last = static_cast<int>(IoErrorKind::Other);
    for (int k = 0; k <= last; ++k) {
        const std::string name(io_error_kind_debug_name(static_cast<IoErrorKind>(k)));
        EXPECT_FALSE(name.empty());
        EXPECT_TRUE(names.insert(name).second) << name;
        // The words of the kind's lower-case name, joined in PascalCase.
        std::string pascal;
        bool start = true;
        for (char c : quillon_vfs::io_error_kind_name(static_cast<IoErrorKind>(k))) {
            if (c == ' ' || c == '-') {
                start = true;
            } else {
                // toupper is undefined for negative values, hence the cast to unsigned char first.
                pascal.push_back(start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
                start = false;
            }
        }
        // This kind skips only the spelling comparison; its name must still be non-empty and
        // unique.
        if (name != "UnexpectedEof") {
            EXPECT_EQ(name, pascal);
        }
    }
    EXPECT_EQ(io_error_kind_debug_name(IoErrorKind::NotADirectory), "NotADirectory");
    EXPECT_EQ(io_error_kind_debug_name(IoErrorKind::NotFound), "NotFound");
    EXPECT_EQ(io_error_kind_debug_name(IoErrorKind::Other), "Other");
}

}  // namespace
