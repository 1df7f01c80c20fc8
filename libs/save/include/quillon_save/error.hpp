#pragma once
// `SaveError`: the one error value of the save system's public operations (the
// container, writing, loading and the slot operations). Each variant carries what its
// message needs; the display text is the short lower-case message the save and load
// commands and the game's save pages show.

#include "quillon_base/error.hpp"
#include "quillon_vfs/error.hpp"

#include <quillon_base/format.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quillon_save {

class SaveError final : public quillon::Error {
public:
    /// "not a save file"
    struct NotASave {
        friend bool operator==(const NotASave&, const NotASave&) = default;
    };
    /// "save format {found} is newer than supported {supported}; update the engine"
    struct FormatTooNew {
        std::uint32_t found = 0;
        std::uint32_t supported = 0;
        friend bool operator==(const FormatTooNew&, const FormatTooNew&) = default;
    };
    /// "save schema {found} is newer than supported {supported}; update the game"
    struct SchemaTooNew {
        std::uint32_t found = 0;
        std::uint32_t supported = 0;
        friend bool operator==(const SchemaTooNew&, const SchemaTooNew&) = default;
    };
    /// "save file is truncated"
    struct Truncated {
        friend bool operator==(const Truncated&, const Truncated&) = default;
    };
    /// "save file is corrupt: {message}"
    struct Corrupt {
        std::string message;
        friend bool operator==(const Corrupt&, const Corrupt&) = default;
    };
    /// "save file checksum mismatch"
    struct ChecksumMismatch {
        friend bool operator==(const ChecksumMismatch&, const ChecksumMismatch&) = default;
    };
    /// "unsupported: {what}"
    struct Unsupported {
        std::string_view what;
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    /// "cannot save '{codec}': {message}"
    struct Encode {
        std::string codec;
        std::string message;
        friend bool operator==(const Encode&, const Encode&) = default;
    };
    /// "broken save chain: {message}"
    struct BrokenChain {
        std::string message;
        friend bool operator==(const BrokenChain&, const BrokenChain&) = default;
    };
    /// "incremental save needs a previous tracked save"
    struct NoTrackedSave {
        friend bool operator==(const NoTrackedSave&, const NoTrackedSave&) = default;
    };
    /// "invalid slot name '{name}'"
    struct InvalidSlotName {
        std::string name;
        friend bool operator==(const InvalidSlotName&, const InvalidSlotName&) = default;
    };
    /// "no save registry in the world (SavePlugin/SaveAppExt not installed?)"
    struct NoRegistry {
        friend bool operator==(const NoRegistry&, const NoRegistry&) = default;
    };
    /// "save io error: {error.message}"
    struct Io {
        quillon_vfs::IoError error;
        friend bool operator==(const Io& a, const Io& b) {
            return a.error.kind == b.error.kind && a.error.message == b.error.message;
        }
    };

    using Variant = std::variant<NotASave, FormatTooNew, SchemaTooNew, Truncated, Corrupt, ChecksumMismatch,
                                 Unsupported, Encode, BrokenChain, NoTrackedSave, InvalidSlotName, NoRegistry, Io>;

    /// An error holding one variant: `SaveError(SaveError::Truncated{})`.
    template <typename V>
    requires std::is_constructible_v<Variant, V&&> SaveError(V&& value) : value_(std::forward<V>(value)) {}

    /// `Corrupt` with `message`.
    static SaveError corrupt(std::string message) { return SaveError(Corrupt{std::move(message)}); }

    /// The variant and its fields.
    const Variant& value() const { return value_; }
    /// True when the error holds variant V.
    template <typename V>
    bool is() const {
        return std::holds_alternative<V>(value_);
    }
    /// The fields of variant V, or null when the error holds another variant.
    template <typename V>
    const V* get() const {
        return std::get_if<V>(&value_);
    }

    /// The user-facing text of the table above, fields substituted in order.
    std::string display() const override;
    /// The variant name and its fields, such as `FormatTooNew { found: 2, supported: 1 }`.
    std::string debug() const override;

    /// Equal when the variants and their fields are equal.
    friend bool operator==(const SaveError& a, const SaveError& b) { return a.value_ == b.value_; }

private:
    Variant value_;
};

/// The `Io` error of a storage failure: an io error of the same kind whose text is
/// "storage '{path}': {message}".
SaveError save_io_error(const quillon_vfs::VfsError& failure);

}  // namespace quillon_save

template <>
struct fmt::formatter<quillon_save::SaveError> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const quillon_save::SaveError& error, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(error.display(), ctx);
    }
};
