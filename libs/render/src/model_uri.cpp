/*
 * Turns a URI into bytes, either decoded from the URI itself or read through an asset source. The
 * "data:" prefix decides the route: the header then picks base64 or percent-decoding, while other
 * text is percent-decoded into a path and passed to read_bounded. The decoders keep no state and
 * stop at the first fault, so a caller gets the whole result or an error, not a partial one.
 */
#include "model_uri.hpp"

#include "quillon_render/model_data.hpp"

#include <quillon_base/utf8.hpp>

#include <fmt/format.h>

namespace quillon_render::mesh3d::model {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

quillon::Expected<std::string, RenderError> decode_uri_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" fails here (0 + 2 >= 2), "%41" passes (2 <
        // 3).
        if (i + 2 >= text.size()) return render_failure("truncated URI escape");
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return render_failure("invalid URI escape");
        // "%2F" gives 2 * 16 + 15 = 47, the byte of '/'.
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own increment passes the '%'.
        i += 2;
    }
    // Checked on the finished text, because one character may be spread over several escapes, as
    // in "%C3%A9".
    if (auto error = quillon::find_utf8_error(out)) {
        return render_failure(fmt::format("invalid URI utf8: {}", error->description()));
    }
    return out;
}

quillon::Expected<quillon::Bytes, RenderError> decode_base64(std::string_view payload) {
    // A single leftover character carries 6 bits, too few for a byte.
    if (payload.size() % 4 == 1) return render_failure("invalid base64 length in data: URI");
    quillon::Bytes out;
    // An upper bound that also covers a short last group: 7 characters reserve 1 * 3 + 2 = 5
    // bytes.
    out.reserve(payload.size() / 4 * 3 + 2);
    for (std::size_t start = 0; start < payload.size(); start += 4) {
        const std::string_view group = payload.substr(start, 4);
        const bool last = start + 4 >= payload.size();
        std::uint32_t bits = 0;
        std::size_t data = 0;
        bool padded = false;
        for (std::size_t i = 0; i < group.size(); ++i) {
            const char c = group[i];
            if (c == '=') {
                // '=' only in a complete last group, as its third or fourth character.
                if (!last || group.size() != 4 || i < 2) return render_failure("invalid base64 padding in data: URI");
                padded = true;
                continue;
            }
            if (padded) return render_failure("base64 data after padding in data: URI");
            const int value = base64_value(c);
            if (value < 0) return render_failure("invalid base64 in data: URI");
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
            ++data;
        }
        if (data < 2) return render_failure("invalid base64 padding in data: URI");
        // Aligns a short group to 24 bits, so that the same shifts serve every length. "AQI" gives
        // 1032, shifted by 6 to 0x010200, and its three characters yield two bytes, 1 and 2.
        bits <<= 6 * (4 - data);
        for (std::size_t b = 0; b + 1 < data; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * b)));
    }
    return out;
}

quillon::Expected<quillon::Bytes, RenderError> resolve_model_uri(const quillon_vfs::AssetSource& source,
                                                                 std::string_view base_directory, std::string_view uri,
                                                                 std::uint64_t max_bytes) {
    constexpr std::string_view SCHEME = "data:";
    if (uri.starts_with(SCHEME)) {
        // The first comma ends the header; later ones belong to the payload.
        const std::size_t comma = uri.find(',', SCHEME.size());
        if (comma == std::string_view::npos) return render_failure("malformed data: URI");
        const std::string_view header = uri.substr(SCHEME.size(), comma - SCHEME.size());
        const std::string_view payload = uri.substr(comma + 1);
        if (header.find(";base64") != std::string_view::npos) return decode_base64(payload);
        auto text = decode_uri_escapes(payload);
        if (!text) return quillon::unexpected(std::move(text).error());
        return quillon::Bytes(text->begin(), text->end());
    }
    auto decoded = decode_uri_escapes(uri);
    if (!decoded) return quillon::unexpected(std::move(decoded).error());
    // Only the URI was decoded, so a '%' in the base directory stays as it is.
    const std::string path = base_directory.empty() ? *decoded : fmt::format("{}/{}", base_directory, *decoded);
    auto bytes = read_bounded(source, path, max_bytes);
    if (!bytes) return render_failure(read_failure_message("model resource", path, bytes.error(), max_bytes));
    return std::move(bytes).value();
}

}  // namespace quillon_render::mesh3d::model
