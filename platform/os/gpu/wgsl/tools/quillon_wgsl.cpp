// quillon_wgsl: validates a WGSL file and shows its interface or its GLSL ES translation.
//
//     quillon_wgsl shader.wgsl                          entry points and bindings
//     quillon_wgsl shader.wgsl --glsl vs_main fs_main   the translated program
//     quillon_wgsl shader.wgsl --glsl vs_main           a depth-only program
//
// Refusals are printed as "file:line:column: message" on standard error (exit status 1).

#include "quillon_wgsl/glsl.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace quillon_wgsl;

const char* stage_name(Stage s) { return s == Stage::Vertex ? "vertex" : "fragment"; }

// The switch has no default, so "?" is reached only by a value outside the listed kinds.
const char* kind_name(ResourceKind k) {
    switch (k) {
        case ResourceKind::UniformBuffer: return "uniform";
        case ResourceKind::Texture2d: return "texture_2d";
        case ResourceKind::TextureDepth2d: return "texture_depth_2d";
        case ResourceKind::Sampler: return "sampler";
        case ResourceKind::ComparisonSampler: return "sampler_comparison";
    }
    return "?";
}

// Returns 2 so that a caller can tell a wrong command line from a file that was unreadable or
// refused, which ends with 1.
int usage() {
    std::cerr << "usage: quillon_wgsl FILE.wgsl [--glsl VERTEX_ENTRY [FRAGMENT_ENTRY]]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first because argv[1] may only be read as a string when an argument was
    // given. Asking for --help also ends with status 2.
    if (argc < 2 || std::string(argv[1]) == "--help") return usage();
    std::string path = argv[1];
    std::error_code error;
    std::ifstream in(path);
    // Opening a directory as a stream can succeed on Linux and fail only on reading, so it is
    // tested for separately. The overload taking `error` reports a failed query without throwing.
    if (!in || std::filesystem::is_directory(path, error)) {
        std::cerr << path << ": cannot be read\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    // Parsing comes before the options are looked at, so a refused module ends with 1 even when
    // the rest of the command line is wrong.
    auto module = Module::parse(text.str());
    if (!module) {
        std::cerr << path << ":" << module.error().to_string() << "\n";
        return 1;
    }
    if (argc == 2) {
        for (const auto& e : module->entry_points()) {
            std::cout << stage_name(e.stage) << " " << e.name << "\n";
            for (const auto& io : e.inputs)
                std::cout << "  in @location(" << io.location << ") " << io_type_name(io.type) << "\n";
            for (const auto& io : e.outputs)
                std::cout << "  out @location(" << io.location << ") " << io_type_name(io.type) << "\n";
        }
        for (const auto& b : module->bindings()) {
            std::cout << "@group(" << b.group << ") @binding(" << b.binding << ") " << b.name << ": "
                      << kind_name(b.kind);
            if (b.kind == ResourceKind::UniformBuffer) std::cout << " (" << b.uniform_size << " bytes)";
            std::cout << "\n";
        }
        return 0;
    }
    // argc is at least 3 here, so argv[2] exists. With --glsl, one entry name makes argc 4 and two
    // make it 5; any other count gets the usage text.
    if (std::string(argv[2]) != "--glsl" || argc < 4 || argc > 5) return usage();
    // Stays empty when only a vertex entry is named, which asks for the depth-only program. The
    // view points into argv, which outlives it.
    std::optional<std::string_view> fragment;
    if (argc == 5) fragment = argv[4];
    auto program = translate_to_glsl(*module, argv[3], fragment);
    if (!program) {
        std::cerr << path << ":" << program.error().to_string() << "\n";
        return 1;
    }
    std::cout << "// vertex shader\n" << program->vertex_source << "\n// fragment shader\n" << program->fragment_source;
    return 0;
}
