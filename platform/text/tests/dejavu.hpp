#pragma once
// The DejaVu fonts of the fonts-dejavu-core package, read for tests.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_text::testing {

inline constexpr std::string_view DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu/";

/// The bytes of `/usr/share/fonts/truetype/dejavu/<file>`.
inline std::vector<std::uint8_t> dejavu(std::string_view file) {
    const std::string path = std::string(DEJAVU_DIR) + std::string(file);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing test font " + path + " (package fonts-dejavu-core)");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Design units per em of every DejaVu face.
inline constexpr float UNITS_PER_EM = 2048;

/// `units` design units at `size` layout units per em.
inline float at_size(float units, float size) { return units * size / UNITS_PER_EM; }

}  // namespace quillon_text::testing
