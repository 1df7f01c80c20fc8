// Fuzz target for the inline markup of labels and rich texts (translations and mods write
// it): any text gives runs and messages, never a failure; a text run is never empty, the
// plain text is never longer than the text, and the link targets the runs carry pass or
// fail the link check with a message.

#include "system/markup.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon_ui::system::markup;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedMarkup parsed = parse_markup(text);
    std::size_t links = 0;
    for (std::size_t at = text.find("[link"); at != std::string_view::npos; at = text.find("[link", at + 1)) ++links;
    const std::set<std::string, std::less<>> windows = {"shop", "core:ui_popup"};
    for (const MarkupRun& run : parsed.runs) {
        if (run.kind == MarkupRunKind::Text && run.text.empty()) std::abort();
        if (run.style.link) {
            if (run.style.link_index >= links) std::abort();
            if (auto refused = check_markup_link(*run.style.link, windows); refused && refused->empty()) std::abort();
        }
    }
    for (const std::string& error : parsed.errors)
        if (error.empty()) std::abort();
    if (markup_plain_text(parsed).size() > text.size()) std::abort();
    return 0;
}
