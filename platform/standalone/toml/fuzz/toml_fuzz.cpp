// Fuzz target for the TOML reader: any text reads or fails cleanly, and a failure points
// inside the text.

#include "quillon_toml/reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto table = quillon_toml::parse(text);
    if (!table && (table.error().offset > text.size() || table.error().message.empty())) std::abort();
    return 0;
}
