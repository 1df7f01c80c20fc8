/*
 * Renders save errors as text and builds one kind of them from a storage failure. The error is a
 * variant, and both renderers visit it with one lambda per alternative: display gives a sentence
 * for people, debug gives the alternative's name with its fields. An alternative added to the
 * variant needs a lambda in both, or the visit does not compile.
 */
#include "quillon_save/error.hpp"

#include "quillon_base/overloaded.hpp"

namespace quillon_save {

// Lambdas that return a bare literal declare std::string as their result, because std::visit
// requires the same return type from all of them.
std::string SaveError::display() const {
    return std::visit(
        quillon::Overloaded{
            [](const NotASave&) -> std::string { return "not a save file"; },
            [](const FormatTooNew& e) {
                // With found 5 and supported 3 this reads "save format 5 is newer than supported
                // 3; update the engine". The schema case below advises updating the game instead.
                return fmt::format("save format {} is newer than supported {}; update the engine", e.found,
                                   e.supported);
            },
            [](const SchemaTooNew& e) {
                return fmt::format("save schema {} is newer than supported {}; update the game", e.found, e.supported);
            },
            [](const Truncated&) -> std::string { return "save file is truncated"; },
            [](const Corrupt& e) { return "save file is corrupt: " + e.message; },
            [](const ChecksumMismatch&) -> std::string { return "save file checksum mismatch"; },
            [](const Unsupported& e) { return fmt::format("unsupported: {}", e.what); },
            [](const Encode& e) { return fmt::format("cannot save '{}': {}", e.codec, e.message); },
            [](const BrokenChain& e) { return "broken save chain: " + e.message; },
            [](const NoTrackedSave&) -> std::string { return "incremental save needs a previous tracked save"; },
            [](const InvalidSlotName& e) { return fmt::format("invalid slot name '{}'", e.name); },
            [](const NoRegistry&) -> std::string {
                return "no save registry in the world (SavePlugin/SaveAppExt not installed?)";
            },
            [](const Io& e) { return "save io error: " + e.error.message; },
        },
        value_);
}

// Text fields pass through debug_quoted so that their limits stay visible inside the surrounding
// form.
std::string SaveError::debug() const {
    using quillon::debug_quoted;
    return std::visit(quillon::Overloaded{
                          [](const NotASave&) -> std::string { return "NotASave"; },
                          [](const FormatTooNew& e) {
                              // Doubled braces are fmt's escape for a single one, so this prints
                              // "FormatTooNew { found: 5, supported: 3 }".
                              return fmt::format("FormatTooNew {{ found: {}, supported: {} }}", e.found, e.supported);
                          },
                          [](const SchemaTooNew& e) {
                              return fmt::format("SchemaTooNew {{ found: {}, supported: {} }}", e.found, e.supported);
                          },
                          [](const Truncated&) -> std::string { return "Truncated"; },
                          [](const Corrupt& e) { return "Corrupt(" + debug_quoted(e.message) + ")"; },
                          [](const ChecksumMismatch&) -> std::string { return "ChecksumMismatch"; },
                          [](const Unsupported& e) { return "Unsupported(" + debug_quoted(e.what) + ")"; },
                          [](const Encode& e) {
                              return fmt::format("Encode {{ codec: {}, message: {} }}", debug_quoted(e.codec),
                                                 debug_quoted(e.message));
                          },
                          [](const BrokenChain& e) { return "BrokenChain(" + debug_quoted(e.message) + ")"; },
                          [](const NoTrackedSave&) -> std::string { return "NoTrackedSave"; },
                          [](const InvalidSlotName& e) { return "InvalidSlotName(" + debug_quoted(e.name) + ")"; },
                          [](const NoRegistry&) -> std::string { return "NoRegistry"; },
                          [](const Io& e) {
                              // Names the error kind, which display leaves out.
                              return fmt::format("Io {{ kind: {}, message: {} }}",
                                                 quillon_vfs::io_error_kind_name(e.error.kind),
                                                 debug_quoted(e.error.message));
                          },
                      },
                      value_);
}

// Keeps the failure's kind and folds its path into the message, as the error built here is given
// only those two values. Path "slot1" with message "denied" becomes "storage 'slot1': denied", and
// display puts "save io error: " before it.
SaveError save_io_error(const quillon_vfs::VfsError& failure) {
    return SaveError(SaveError::Io{
        quillon_vfs::IoError{failure.kind, fmt::format("storage '{}': {}", failure.path, failure.message)}});
}

}  // namespace quillon_save
