// The text cache between frames: emptied at its entry limit or when the text service's
// generation changes.
#include "quillon_ui/system/text_cache.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;

// Sets entry_count independently of the single text stored, so the limit is reached without
// measuring thousands of texts, and a refresh that went by the map's size would fail.
TextCache filled(std::uint64_t entries, std::uint64_t generation) {
    TextCache cache;
    cache.texts["hello"].push_back({MeasureKey{}, std::make_shared<MeasuredText>()});
    cache.entry_count = entries;
    cache.generation = generation;
    return cache;
}

TEST(RefreshTextCache, EmptiesAtTheLimitOrANewGeneration) {
    struct Case {
        std::uint64_t entries;
        std::uint64_t generation;
        bool emptied;
    };
    // The limit is inclusive: 4096 entries stay, 4097 are dropped. With only 10 entries the move
    // from generation 3 to 4 empties the cache.
    const Case cases[] = {{4096, 3, false}, {4097, 3, true}, {10, 4, true}, {0, 3, false}};
    for (const Case& c : cases) {
        TextCache cache = filled(c.entries, 3);
        refresh_text_cache(cache, c.generation);
        EXPECT_EQ(cache.texts.empty(), c.emptied);
        EXPECT_EQ(cache.entry_count, c.emptied ? 0 : c.entries);
        EXPECT_EQ(cache.generation, c.generation);
    }
}

}  // namespace
