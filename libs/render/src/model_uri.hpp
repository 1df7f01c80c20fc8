#pragma once
// The URIs by which a glTF document names its buffers and images: a file beside the model,
// read through the virtual file system, or a data: URI (RFC 2397) carrying the bytes inline,
// base64 (RFC 4648, standard alphabet) or percent-escaped.
//
//     resolve_model_uri(vfs, "models", "tex%20one.png", limit)            // models/tex one.png
//     resolve_model_uri(vfs, "models", "data:;base64,AAEC", limit)        // bytes 0, 1, 2
//
// | failure | message |
// |---|---|
// | file that cannot be read | "model resource '{}': {}" (joined path, the file system's text) |
// | file over the size limit | "model resource '{}' is {} bytes, over the {} budget" |
// | no comma after "data:" | "malformed data: URI" |
// | base64 payload length 1 modulo 4 | "invalid base64 length in data: URI" |
// | misplaced or excess '=' | "invalid base64 padding in data: URI" |
// | data after '=' in a group | "base64 data after padding in data: URI" |
// | character outside the alphabet | "invalid base64 in data: URI" |
// | '%' without two following bytes | "truncated URI escape" |
// | '%' not followed by two hex digits | "invalid URI escape" |
// | decoded text not UTF-8 | "invalid URI utf8: {}" |

#include "quillon_render/error.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_vfs/source.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon_render::mesh3d::model {

/// The bytes `uri` names. A URI starting with the lower-case bytes "data:" is decoded (the
/// media type is not examined; ";base64" in the header selects base64, otherwise the
/// percent-decoded text's bytes). Anything else is a file reference: percent-decoded and
/// joined to `base_directory` ("{}/{}", or alone when the base is empty), nothing else
/// interpreted, and read through `source` when it is at most `max_bytes` long.
quillon::Expected<quillon::Bytes, RenderError> resolve_model_uri(const quillon_vfs::AssetSource& source,
                                                                 std::string_view base_directory, std::string_view uri,
                                                                 std::uint64_t max_bytes);

/// `text` with each "%XY" (two hex digits, either case) replaced by its byte; '+' stays.
/// The result must be UTF-8.
quillon::Expected<std::string, RenderError> decode_uri_escapes(std::string_view text);

/// The standard base64 payload of a data: URI: unpadded last groups of 2 or 3 characters
/// are accepted; '=' only as the third or fourth character of a last group of four.
quillon::Expected<quillon::Bytes, RenderError> decode_base64(std::string_view payload);

}  // namespace quillon_render::mesh3d::model
