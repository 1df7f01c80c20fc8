/*
 * Empties the measured-text cache once it reaches its entry limit or the generation differs from
 * the stored one.
 */
#include "quillon_ui/system/text_cache.hpp"

namespace quillon_ui::system {

void refresh_text_cache(TextCache& cache, std::uint64_t generation) {
    if (cache.entry_count >= TEXT_CACHE_LIMIT || cache.generation != generation) {
        cache.texts.clear();
        cache.entry_count = 0;
    }
    cache.generation = generation;
}

}  // namespace quillon_ui::system
