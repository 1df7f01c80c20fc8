// Any text must be accepted or refused with a diagnostic, and any accepted module must
// translate or be refused, without crashing.

#include "quillon_wgsl/glsl.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view source(reinterpret_cast<const char*>(data), size);
    auto module = quillon_wgsl::Module::parse(source);
    if (!module) return 0;
    for (const auto& vs : module->entry_points()) {
        if (vs.stage != quillon_wgsl::Stage::Vertex) continue;
        (void)quillon_wgsl::translate_to_glsl(*module, vs.name, std::nullopt);
        for (const auto& fs : module->entry_points())
            if (fs.stage == quillon_wgsl::Stage::Fragment)
                (void)quillon_wgsl::translate_to_glsl(*module, vs.name, std::string_view(fs.name));
    }
    return 0;
}
