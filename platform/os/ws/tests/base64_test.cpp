/*
 * Checks the base64 codec in both directions against fixed pairs, then checks that the decoder is
 * strict about input.
 */
#include "quillon_ws/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

quillon::Bytes bytes_of(std::string_view text) { return quillon::Bytes(text.begin(), text.end()); }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The last pair reaches the '/' character and a zero byte; its explicit length of 3 keeps that
    // NUL in the string.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : vectors) {
        const quillon::Bytes raw = bytes_of(plain);
        EXPECT_EQ(quillon_ws::base64_encode(raw), encoded) << plain;
        EXPECT_EQ(quillon_ws::base64_decode(encoded), std::optional(raw)) << encoded;
    }
}

// "Zh==" has sound padding but leaves non-zero spare bits: 'h' is 33, binary 100001, and only its
// top two bits carry data. "Zm9=" fails in the same way.
TEST(Base64, RefusesTextThatIsNotCanonicalPaddedBase64) {
    for (const std::string_view text : {"Zg=", "Zm9v!A==", "Zh==", "Zm9=", "=Zg=", "Z===", "Zg==Zg==", "Zm 9"}) {
        EXPECT_FALSE(quillon_ws::base64_decode(text)) << text;
    }
}

}  // namespace
