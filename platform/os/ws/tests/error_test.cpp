/*
 * Checks how errors are built: the text they carry, the prefix for their kind, and which ones
 * count as timeouts.
 */
#include "quillon_ws/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using quillon_ws::Error;
using quillon_ws::ErrorKind;

TEST(Error, OsErrorsCarryTheSystemTextAndTheirNumber) {
    const Error refused = Error::io(ECONNREFUSED);
    EXPECT_EQ(refused.kind, ErrorKind::Io);
    EXPECT_EQ(refused.os_error, ECONNREFUSED);
    // The number is the Linux value of ECONNREFUSED, so this expectation is tied to that platform.
    EXPECT_EQ(refused.text, "Connection refused (os error 111)");
    EXPECT_FALSE(refused.is_timeout());
    EXPECT_TRUE(Error::io(ETIMEDOUT).is_timeout());
    // The words "timed out" in the text do not make an error a timeout.
    EXPECT_FALSE(Error::make(ErrorKind::Tls, "timed out").is_timeout());
}

TEST(Error, PrefixedKindsSayWhereTheyCameFrom) {
    // make() takes the text as it is, whereas protocol() adds the prefix itself.
    EXPECT_EQ(Error::protocol("x"), Error::make(ErrorKind::Protocol, "protocol error: x"));
    EXPECT_EQ(Error::url("No host name in the URL").text, "URL error: No host name in the URL");
    EXPECT_EQ(Error::http_format("invalid port").text, "HTTP format error: invalid port");
}

}  // namespace
