#pragma once
// Screenshot files. A path is checked when the screenshot is asked for, before anything
// waits for a frame: it must not be empty, must not name a directory, and the nearest
// existing directory on its way must be one the process can write into. The PNG file is
// written once a frame has been captured: missing parent directories are made, and the
// file is replaced atomically (a temporary file beside it, flushed, then renamed over
// it), so a failed or interrupted write never leaves a truncated picture.

#include <quillon_base/bytes.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_render/scene.hpp>

#include <string>
#include <string_view>

namespace quillon::agent {

/// Refuses a path that cannot take a screenshot: "screenshot path is empty", "screenshot
/// path '{}' is a directory", or "screenshot path '{}' is not writable: {}" with the
/// directory and the reason.
quillon::Expected<void, std::string> check_screenshot_path(std::string_view path);

/// The PNG file of `image`: 8-bit RGBA, not interlaced. Refuses an image whose pixels are
/// not width × height × 4 bytes, or that has a zero side.
quillon::Expected<quillon::Bytes, std::string> encode_screenshot_png(const quillon_render::CaptureImage& image);

/// Writes `png` to `path`: its missing parent directories are made (permission bits 0777
/// before the umask), then the file is replaced atomically. The failure is the system's
/// text.
quillon::Expected<void, std::string> write_screenshot_file(std::string_view path, const quillon::Bytes& png);

}  // namespace quillon::agent
