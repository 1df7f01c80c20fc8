// The texts of plain patterns that `Localization::format` keeps by key, and the helpers
// of its table. Private to the library: its sources that make, move or destroy a
// `Localization` include it, so that `plain_texts_` is destroyed as a complete type.
#pragma once

#include "quillon_localization/localization.hpp"

#include "quillon_fluent/bundle.hpp"

#include <algorithm>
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

/// The two halves of the 128-bit product of `a` and `b`, xored: every bit of either
/// number reaches every bit of the result.
inline std::uint64_t folded_product(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

/// A hash of the key's bytes, eight at a time: the first and the last eight bytes
/// (overlapping the others) are mixed by one folded product, any between by one more
/// each, so that the hash of a short key takes few instructions. Keys that differ in one
/// byte anywhere differ in the high bits, which pick the slot.
inline std::uint64_t key_hash(std::string_view key) {
    constexpr std::uint64_t K1 = 0x9e3779b97f4a7c15ull;
    constexpr std::uint64_t K2 = 0xc2b2ae3d27d4eb4full;
    constexpr std::uint64_t K3 = 0x165667b19e3779f9ull;
    if (key.size() < 8) return folded_product(short_word(key) ^ K1, key.size() ^ K2);
    std::uint64_t hash = folded_product(word_at(key, 0) ^ K1, word_at(key, key.size() - 8) ^ key.size() ^ K2);
    for (std::size_t i = 8; i + 8 < key.size(); i += 8) hash = folded_product(hash ^ word_at(key, i), K3);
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

/// The texts of plain patterns found in the first chain locale, by key, as views of the
/// text their bundle stores (such a lookup records nothing and its locale is the current
/// one). They stand while the revision (which every change of the chain and the locale
/// raises) and every bundle (`Bundle::changes`) stay the same, and so do the views. The entries lie in a list, found through an index
/// of slots (open addressing, a power-of-two number of them) that holds each entry's
/// place in the list. The index is kept at most an eighth full, which its four-byte
/// slots make cheap: a key then almost always lies in its first slot, so that a search's
/// branches follow no pattern of the keys asked for. At `LIMIT` texts it starts over.
struct Localization::PlainTexts {
    static constexpr std::size_t LIMIT = 4096;

    struct Entry {
        std::uint64_t hash = 0;
        std::string key;
        /// The text where its bundle stores it.
        std::string_view text;
        /// The text again when it is short (`short_text`), for the fast copy.
        detail::PaddedText short_copy{};
        bool short_text = false;

        std::string copy_text() const { return short_text ? short_copy.copy() : std::string(text); }
    };

    std::uint64_t revision = 0;
    std::uint64_t bundle_changes = 0;
    /// The first chain locale, where every kept text was found, held for the fast copy
    /// when it is short.
    detail::PaddedText short_locale{};
    bool locale_short = false;
    std::vector<Entry> entries;
    /// By slot: the place of an entry in `entries` plus one, 0 for a free slot.
    std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(64);
    std::size_t mask = 63;
    /// The shift that leaves the top bits of a hash that number a slot.
    int shift = 58;

    const Entry* find(std::string_view key, std::uint64_t hash) const {
        for (std::size_t i = hash >> shift;; i = (i + 1) & mask) {
            const std::uint32_t slot = slots[i];
            if (slot == 0) return nullptr;
            const Entry& entry = entries[slot - 1];
            if (entry.hash == hash && detail::same_text(entry.key, key)) return &entry;
        }
    }

    /// Keeps `text`, a view of a bundle's stored text, under `key`.
    void insert(std::string_view key, std::uint64_t hash, std::string_view text) {
        if (entries.size() == LIMIT) clear();
        if (8 * (entries.size() + 1) > slots.size()) grow();
        Entry& entry = entries.emplace_back();
        entry.hash = hash;
        entry.key.assign(key);
        entry.text = text;
        entry.short_text = entry.short_copy.hold(text);
        free_slot(hash) = static_cast<std::uint32_t>(entries.size());
    }

    /// Whether the texts kept stand for `l10n` as it is now.
    bool stands_for(const Localization& l10n) const {
        return revision == l10n.revision() && bundle_changes == quillon_fluent::Bundle::changes();
    }

    /// Starts over for `l10n` as it is now.
    void follow(const Localization& l10n) {
        clear();
        revision = l10n.revision();
        bundle_changes = quillon_fluent::Bundle::changes();
        locale_short = !l10n.chain().empty() && l10n.chain().front().size() <= detail::PaddedText::INLINE &&
                       short_locale.hold(l10n.chain().front());
    }

    /// The locale of every kept text.
    std::optional<std::string> copy_locale(const Localization& l10n) const {
        std::optional<std::string> locale;
        if (locale_short) {
            short_locale.copy_inline_into(locale);
        } else {
            locale.emplace(l10n.chain().front());
        }
        return locale;
    }

    void clear() {
        entries.clear();
        std::fill(slots.begin(), slots.end(), 0);
    }

private:
    std::uint32_t& free_slot(std::uint64_t hash) {
        std::size_t i = hash >> shift;
        while (slots[i] != 0) i = (i + 1) & mask;
        return slots[i];
    }

    void grow() {
        slots.assign(slots.size() * 2, 0);
        mask = slots.size() - 1;
        --shift;
        for (std::size_t at = 0; at < entries.size(); ++at) {
            free_slot(entries[at].hash) = static_cast<std::uint32_t>(at + 1);
        }
    }
};

}  // namespace quillon_localization
