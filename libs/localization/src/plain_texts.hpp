// The texts of plain patterns that `Localization::format` keeps by key, and the helpers
// of its table. Private to the library: its sources that make, move or destroy a
// `Localization` include it, so that `plain_texts_` is destroyed as a complete type.
#pragma once

#include "quillon_localization/localization.hpp"

#include "quillon_fluent/bundle.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_localization {

namespace detail {

/// Eight bytes of `text` from `at` (which has them), as one number.
inline std::uint64_t word_at(std::string_view text, std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
}

/// The bytes of a text shorter than eight, as one number.
inline std::uint64_t short_word(std::string_view text) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < text.size(); ++i) word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    return word;
}

/// A hash of the key's bytes, eight at a time: the first and the last eight bytes
/// (overlapping the others) are multiplied apart, so that the hash of a short key takes
/// few instructions and no long chain of dependent steps. Its high bits, into which the
/// products carry every byte, pick the slot.
inline std::uint64_t key_hash(std::string_view key) {
    constexpr std::uint64_t K1 = 0x9e3779b97f4a7c15ull;
    constexpr std::uint64_t K2 = 0xc2b2ae3d27d4eb4full;
    constexpr std::uint64_t K3 = 0x165667b19e3779f9ull;
    if (key.size() < 8) return (short_word(key) ^ key.size()) * K1;
    std::uint64_t hash = word_at(key, 0) * K1 ^ (word_at(key, key.size() - 8) ^ key.size()) * K2;
    for (std::size_t i = 8; i + 8 < key.size(); i += 8) hash = (hash ^ word_at(key, i)) * K3;
    return hash;
}

/// A text of at most `PaddedText::LIMIT` bytes held zero-padded, so that it is copied with
/// copies of a fixed size (a few moves) where a copy of its own length calls memcpy. Up to
/// 15 bytes (no longer than any string's inline buffer) the copy allocates nothing; longer
/// ones allocate the returned string's storage.
struct PaddedText {
    static constexpr std::size_t INLINE = 15;
    static constexpr std::size_t LIMIT = 31;

    std::array<char, LIMIT> bytes{};
    std::uint8_t size = 0;

    /// Holds `text` when it is short enough; false otherwise.
    bool hold(std::string_view text) {
        bytes = {};
        if (text.size() > LIMIT) return false;
        std::memcpy(bytes.data(), text.data(), text.size());
        size = static_cast<std::uint8_t>(text.size());
        return true;
    }

    std::string copy() const {
        std::string text = size <= INLINE ? std::string(bytes.data(), INLINE) : std::string(bytes.data(), LIMIT);
        text.resize(size);
        return text;
    }

    /// `copy()` made in `out`, for a text of at most `INLINE` bytes.
    void copy_inline_into(std::optional<std::string>& out) const {
        out.emplace(bytes.data(), INLINE);
        out->resize(size);
    }
};

/// Byte equality of two texts, eight bytes at a time.
inline bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() < 8) return short_word(a) == short_word(b);
    for (std::size_t i = 0; i + 8 < a.size(); i += 8) {
        if (word_at(a, i) != word_at(b, i)) return false;
    }
    return word_at(a, a.size() - 8) == word_at(b, b.size() - 8);
}

}  // namespace detail

/// The texts of plain patterns found in the first chain locale, by key. They stand while
/// the revision (which every change of the chain and the locale raises) and every bundle
/// (`Bundle::changes`) stay the same. Open addressing in a table of a power-of-two size
/// kept at most half full; at `LIMIT` texts it starts over.
struct Localization::PlainTexts {
    static constexpr std::size_t LIMIT = 4096;

    struct Entry {
        std::uint64_t hash = 0;
        /// Empty for a free slot (a key is never empty).
        std::string key;
        std::string text;
        /// The text again when it is short (`short_text`), for the fast copy.
        detail::PaddedText short_copy{};
        bool short_text = false;
        bool fallback_used = false;

        std::string copy_text() const { return short_text ? short_copy.copy() : text; }
    };

    std::uint64_t revision = 0;
    std::uint64_t bundle_changes = 0;
    /// The first chain locale, where every kept text was found, held for the fast copy
    /// when it is short.
    detail::PaddedText short_locale{};
    bool locale_short = false;
    std::size_t count = 0;
    std::size_t mask = 63;
    /// The shift that leaves the top bits of a hash that number a slot.
    int shift = 58;
    std::vector<Entry> slots = std::vector<Entry>(64);

    const Entry* find(std::string_view key, std::uint64_t hash) const {
        for (std::size_t i = hash >> shift;; i = (i + 1) & mask) {
            const Entry& entry = slots[i];
            if (entry.key.empty()) return nullptr;
            if (entry.hash == hash && detail::same_text(entry.key, key)) return &entry;
        }
    }

    void insert(std::string_view key, std::uint64_t hash, std::string_view text, bool fallback_used) {
        if (count == LIMIT) clear();
        if (2 * (count + 1) > slots.size()) grow();
        Entry& entry = free_slot(hash);
        entry.hash = hash;
        entry.key.assign(key);
        entry.text.assign(text);
        entry.short_text = entry.short_copy.hold(text);
        entry.fallback_used = fallback_used;
        ++count;
    }

    /// Whether the texts kept stand for `l10n` as it is now.
    bool stands_for(const Localization& l10n) const {
        return revision == l10n.revision && bundle_changes == quillon_fluent::Bundle::changes();
    }

    /// Starts over for `l10n` as it is now.
    void follow(const Localization& l10n) {
        clear();
        revision = l10n.revision;
        bundle_changes = quillon_fluent::Bundle::changes();
        locale_short = !l10n.chain.empty() && l10n.chain.front().size() <= detail::PaddedText::INLINE &&
                       short_locale.hold(l10n.chain.front());
    }

    /// The locale of every kept text.
    std::optional<std::string> copy_locale(const Localization& l10n) const {
        std::optional<std::string> locale;
        if (locale_short) {
            short_locale.copy_inline_into(locale);
        } else {
            locale.emplace(l10n.chain.front());
        }
        return locale;
    }

    void clear() {
        for (Entry& entry : slots) entry.key.clear();
        count = 0;
    }

private:
    Entry& free_slot(std::uint64_t hash) {
        std::size_t i = hash >> shift;
        while (!slots[i].key.empty()) i = (i + 1) & mask;
        return slots[i];
    }

    void grow() {
        std::vector<Entry> old = std::exchange(slots, std::vector<Entry>(slots.size() * 2));
        mask = slots.size() - 1;
        --shift;
        for (Entry& entry : old) {
            if (!entry.key.empty()) free_slot(entry.hash) = std::move(entry);
        }
    }
};

}  // namespace quillon_localization
