#pragma once
// The page structure of an Ogg file, read from the bytes: where each link of a chained file
// begins, and what codec a stream carries. libsndfile decodes the first link of a chained
// file only, and reads no FLAC in Ogg.

#include <cstdint>
#include <span>
#include <vector>

namespace quillon_mixer::detail {

/// Whether `bytes` begin with an Ogg page ("OggS").
bool is_ogg(std::span<const std::uint8_t> bytes);

/// The bytes of each link of an Ogg file, in order: a link ends where a page that begins a
/// stream follows pages that do not (the pages that begin the streams of one link come
/// together at its start). One link for an unchained file; the scan stops at the first byte
/// that is not a whole page, which stays in the link before it.
std::vector<std::span<const std::uint8_t>> ogg_links(std::span<const std::uint8_t> bytes);

/// Whether the first packet of the first page is a FLAC-in-Ogg header (0x7F "FLAC").
bool ogg_carries_flac(std::span<const std::uint8_t> bytes);

}  // namespace quillon_mixer::detail
