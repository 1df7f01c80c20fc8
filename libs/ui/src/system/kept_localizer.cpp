/*
 * Puts a memory of finished texts in front of another localiser. A request is written into one
 * byte string, request_, which serves as the lookup key and, after a miss, as the key keep stores
 * under. bind must come before the first text, because localizer_ is null until then.
 */
#include "system/kept_localizer.hpp"

#include <cstring>

namespace quillon_ui::system {

namespace {

// Appends a length and then the bytes, so that no two requests write alike.
void append_part(std::string& out, std::string_view part) {
    // Without the length, the parts "ab" and "c" would give the same bytes as "a" and "bc".
    const auto size = static_cast<std::uint32_t>(part.size());
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(part);
}

}  // namespace

void KeptLocalizer::bind(UiLocalizer& localizer) {
    const std::uint64_t identity = localizer.identity();
    const std::uint64_t revision = localizer.revision();
    // A localiser that names no translations (identity 0) is only known to translate as
    // before when it is the same object.
    const bool same = identity == identity_ && revision == revision_ && (identity != 0 || &localizer == localizer_);
    if (!same) {
        texts_.clear();
        identity_ = identity;
        revision_ = revision;
    }
    // Set even when the texts are kept, since an equal identity and revision can come from a
    // different object.
    localizer_ = &localizer;
    lookups_ = 0;
}

std::string KeptLocalizer::localize(std::string_view key) {
    // The leading letter keeps a plain lookup apart from a format call with the same key and no
    // arguments.
    request_.assign(1, 'l');
    append_part(request_, key);
    if (const auto found = texts_.find(std::string_view(request_)); found != texts_.end()) return found->second;
    ++lookups_;
    return keep(localizer_->localize(key));
}

std::string KeptLocalizer::format(std::string_view key, std::span<const UiFormatArgument> arguments) {
    request_.assign(1, 'f');
    append_part(request_, key);
    for (const UiFormatArgument& argument : arguments) {
        append_part(request_, argument.name);
        if (const auto* number = std::get_if<double>(&argument.value)) {
            request_.push_back('n');
            char bytes[sizeof(double)];
            // The exact bits are compared, so 0.0 and -0.0 are kept as two requests.
            std::memcpy(bytes, number, sizeof bytes);
            request_.append(bytes, sizeof bytes);
        } else {
            request_.push_back('t');
            append_part(request_, std::get<std::string>(argument.value));
        }
    }
    if (const auto found = texts_.find(std::string_view(request_)); found != texts_.end()) return found->second;
    ++lookups_;
    return keep(localizer_->format(key, arguments));
}

std::string KeptLocalizer::keep(std::string text) {
    // With LIMIT texts kept, the next new one empties the map and becomes its single entry.
    // Callers hold copies, so texts handed out earlier stay valid.
    if (texts_.size() >= LIMIT) texts_.clear();
    texts_.emplace(request_, text);
    return text;
}

std::uint64_t KeptLocalizer::revision() const { return localizer_->revision(); }

std::uint64_t KeptLocalizer::identity() const { return localizer_->identity(); }

}  // namespace quillon_ui::system
