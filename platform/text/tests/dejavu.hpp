#pragma once
// The fonts of Debian packages that tests read: DejaVu (fonts-dejavu-core) and the variable
// Inter (fonts-inter-variable).

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_text::testing {

inline constexpr std::string_view DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu/";

/// The bytes of the font file `path` that `package` installs.
inline std::vector<std::uint8_t> package_font(const std::string& path, std::string_view package) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing test font " + path + " (package " + std::string(package) + ")");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The bytes of `/usr/share/fonts/truetype/dejavu/<file>`.
inline std::vector<std::uint8_t> dejavu(std::string_view file) {
    return package_font(std::string(DEJAVU_DIR) + std::string(file), "fonts-dejavu-core");
}

/// The bytes of `/usr/share/fonts/truetype/inter-vf/<file>`: "Inter-roman.var.ttf" (a
/// "wght" axis, nine named instances from Thin to Black) or "Inter.var.ttf" ("wght" and
/// "slnt", eighteen: each weight upright and slanted).
inline std::vector<std::uint8_t> inter(std::string_view file) {
    return package_font("/usr/share/fonts/truetype/inter-vf/" + std::string(file), "fonts-inter-variable");
}

/// Design units per em of every DejaVu face.
inline constexpr float UNITS_PER_EM = 2048;

/// `units` design units at `size` layout units per em.
inline float at_size(float units, float size) { return units * size / UNITS_PER_EM; }

}  // namespace quillon_text::testing
