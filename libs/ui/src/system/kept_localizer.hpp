#pragma once
// A localiser that keeps every text it was asked for: a text is looked up once through
// the frame's localiser and handed out again while its key, its arguments and the
// translations (the localiser's identity and revision) stay the same. The UI frame puts one
// in front of the localiser it is given, so texts that did not change are not translated
// again when a window is laid out anew.
//
//     KeptLocalizer kept;                 // lives from frame to frame
//     kept.bind(args.localizer);          // each frame, before the first text
//     std::string title = kept.localize("core:menu-title");
//
// At most `LIMIT` texts are kept; then it starts over.

#include "quillon_base/string_hash.hpp"
#include "quillon_ui/system/text.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillon_ui::system {

class KeptLocalizer final : public UiLocalizer {
public:
    static constexpr std::size_t LIMIT = 4096;

    /// Translates through `localizer` from now on, which must outlive its use; the texts
    /// kept are forgotten unless it translates as the last one did (equal identity and
    /// revision; for identity 0, the same object at an equal revision).
    void bind(UiLocalizer& localizer);

    /// The kept text of the key, else the bound localiser's, kept.
    std::string localize(std::string_view key) override;
    /// The kept text of the key and arguments, else the bound localiser's, kept.
    std::string format(std::string_view key, std::span<const UiFormatArgument> arguments) override;
    /// The bound localiser's revision and identity.
    std::uint64_t revision() const override;
    std::uint64_t identity() const override;

    /// How many texts the bound localiser was asked for since `bind`.
    std::size_t lookups() const { return lookups_; }
    /// The number of texts kept.
    std::size_t size() const { return texts_.size(); }

private:
    /// Keeps `text` for the request just written, and returns it.
    std::string keep(std::string text);

    UiLocalizer* localizer_ = nullptr;
    std::uint64_t identity_ = 0;
    std::uint64_t revision_ = 0;
    std::size_t lookups_ = 0;
    /// Key and arguments, written out without ambiguity, to the text.
    std::unordered_map<std::string, std::string, quillon::StringHash, std::equal_to<>> texts_{};
    std::string request_{};
};

}  // namespace quillon_ui::system
