#pragma once
// The renderer's WGSL shaders, read from libs/render/shaders for the tests and benchmarks.

#include <fstream>
#include <sstream>
#include <string>

namespace quillon_gpu::testing {

/// The text of a shader file (empty when it cannot be read).
inline std::string read_shader(const std::string& name) {
    std::ifstream in(std::string(QUILLON_WGSL_SHADER_DIR) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace quillon_gpu::testing
