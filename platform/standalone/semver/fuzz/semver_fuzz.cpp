// Fuzz target for versions and requirements: any text reads or fails without crashing,
// and whatever reads prints to a text that reads back to the same value.

#include "quillon_semver/version_req.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quillon_semver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t split = text.find('|');
    const std::string_view first = text.substr(0, split);
    const std::string_view second = split == std::string_view::npos ? first : text.substr(split + 1);

    const auto version = Version::parse(first);
    if (version) {
        if (Version::parse(version->to_string()).value() != *version) std::abort();
    } else if (version.error().to_string().empty()) {
        std::abort();
    }
    const auto req = VersionReq::parse(second);
    if (req) {
        if (VersionReq::parse(req->to_string()).value() != *req) std::abort();
        if (req->comparators.size() > VersionReq::MAX_COMPARATORS) std::abort();
        if (version) (void)req->matches(*version);
    } else if (req.error().to_string().empty()) {
        std::abort();
    }
    return 0;
}
