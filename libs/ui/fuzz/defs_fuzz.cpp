// Fuzz target for the UI definition readers: any text, read as each of the four component
// records (window, theme, template) and as a bare node, is a value or the reader's error
// with a position inside the text; nothing deeper than the reader's nesting limit is built.

#include "def/readers.hpp"

#include <quillon_ron/schema.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <typename T>
void read_as(std::string_view text) {
    auto value = quillon_ron::read<T>(text);
    if (value) return;
    const quillon_ron::Error& error = value.error();
    if (error.message().empty() || error.offset > text.size() || error.position.line == 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    read_as<quillon_ui::def::UiWindowDef>(text);
    read_as<quillon_ui::def::UiThemeDef>(text);
    read_as<quillon_ui::def::UiTemplateDef>(text);
    read_as<quillon_ui::def::NodeDef>(text);
    return 0;
}
