/*
 * Checks how the URIs inside a model file become bytes. A data: URI is decoded in place, as base64
 * or as percent-escaped text; anything else is unescaped, joined to the model's directory and read
 * from the source under a byte limit. Errors come back as text, so the tables can list good and
 * bad input side by side.
 */
#include "model_uri.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::mesh3d::model {
namespace {

using testing::MemorySource;

// Folds bytes and errors into one string for the tables. The limit of 1000 bytes is what the
// big.bin case below runs into.
std::string resolved(const MemorySource& source, std::string_view base, std::string_view uri) {
    auto bytes = resolve_model_uri(source, base, uri, 1000);
    if (!bytes) return "error: " + bytes.error().to_string();
    return std::string(bytes->begin(), bytes->end());
}

TEST(ResolveModelUriTest, DecodesDataUris) {
    // The source is empty, so a data: URI that was looked up as a file would fail.
    const MemorySource none;
    struct Case {
        std::string_view uri;
        std::string expected;
    };
    // Padding may be left out, but if present it must be complete: "QQ" and "QQ==" give "A", "QQ="
    // is refused. The first case needs the string's length, as its bytes 0, 1, 2 begin with a
    // zero. The URL variant's '-' and '_' are not accepted, and '+' in plain text stays a plus
    // sign.
    const Case cases[] = {
        {"data:application/octet-stream;base64,AAEC", std::string("\x00\x01\x02", 3)},
        {"data:;base64,QQ", "A"},
        {"data:;base64,QQ==", "A"},
        {"data:;base64,QUJD", "ABC"},
        {"data:;base64,QUI", "AB"},
        {"data:;base64,QUI=", "AB"},
        {"data:text/plain,a%20b", "a b"},
        {"data:,1+1", "1+1"},
        {"data:,", ""},
        {"data:;base64,", ""},
        {"data:;base64,QQ=", "error: invalid base64 padding in data: URI"},
        {"data:;base64,Q", "error: invalid base64 length in data: URI"},
        {"data:;base64,QQ==QUFB", "error: invalid base64 padding in data: URI"},
        {"data:;base64,Q===", "error: invalid base64 padding in data: URI"},
        {"data:;base64,QQ=A", "error: base64 data after padding in data: URI"},
        {"data:;base64,QQ-_", "error: invalid base64 in data: URI"},
        {"data:;base64,QQ Q", "error: invalid base64 in data: URI"},
        {"data:text/plain,100%", "error: truncated URI escape"},
        {"data:text/plain,%4", "error: truncated URI escape"},
        {"data:,%zz", "error: invalid URI escape"},
        {"data:,%FF", "error: invalid URI utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"data:text/plain", "error: malformed data: URI"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolved(none, "models", c.uri), c.expected) << c.uri;
}

TEST(ResolveModelUriTest, ReadsFileReferencesBesideTheModel) {
    MemorySource source;
    source.add_text("models/tex one.png", "one").add_text("models/DATA:,x", "capital").add_text("buf.bin", "top");
    // Escapes are decoded before the path is looked up: %20 finds the file with a blank in its
    // name.
    EXPECT_EQ(resolved(source, "models", "tex%20one.png"), "one");
    // The scheme in capitals is no data: URI.
    EXPECT_EQ(resolved(source, "models", "DATA:,x"), "capital");
    // An empty base adds no slash in front of the name.
    EXPECT_EQ(resolved(source, "", "buf.bin"), "top");
    EXPECT_EQ(resolved(source, "models", "missing.bin"),
              "error: model resource 'models/missing.bin': VFS "
              "'models/missing.bin': file not found");
    EXPECT_EQ(resolved(source, "models", "%zz.bin"), "error: invalid URI escape");
    // One byte over the limit that `resolved` passes.
    source.add("models/big.bin", quillon::Bytes(1001, 0));
    EXPECT_EQ(resolved(source, "models", "big.bin"),
              "error: model resource 'models/big.bin' is 1001 bytes, over the 1000 budget");
}

TEST(DecodeUriEscapesTest, KeepsPlusSignsAndChecksUtf8) {
    EXPECT_EQ(decode_uri_escapes("a+b%2Bc%c3%A9").value(), "a+b+c\xc3\xa9");
    // C3 opens a two-byte sequence that never ends. The 18 characters compared are the prefix
    // before the decoder's own text.
    EXPECT_EQ(decode_uri_escapes("%C3").error().to_string().substr(0, 18), "invalid URI utf8: ");
}

}  // namespace
}  // namespace quillon_render::mesh3d::model
