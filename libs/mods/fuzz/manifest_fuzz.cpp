// Fuzz target for manifest reading: any text reads or fails with one diagnostic whose
// position lies inside the text and whose message is not empty.

#include "quillon_mods/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto at = quillon_mods::manifest::SourceLocation::synthetic("fuzz", "fuzz/mod.toml");
    const auto manifest = quillon_mods::manifest::read_mod_manifest(text, at);
    if (manifest) return 0;
    const auto& error = manifest.error();
    if (error.message.empty() || error.line < 1 || error.column < 1 || error.line > size + 1) std::abort();
    return 0;
}
