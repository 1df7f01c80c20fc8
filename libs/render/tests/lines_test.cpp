/*
 * Exercises `collect_debug_lines`, which turns debug line records into packed instances plus draw
 * ranges over them. Records are examined in order: a non-finite one fails the call, one without
 * positive width is skipped, and those past the limit are not looked at. The output list can be
 * reused, because a later call replaces its contents.
 */
#include "quillon_render/lines.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quillon_render::lines {
namespace {

DebugLine line(float x, std::uint8_t depth_mode = 0, float width = 2.0f) {
    return {{x, 0, 0}, {x + 1, 1, 0}, {1, 0, 0, 1}, width, depth_mode};
}

TEST(DebugLinesTest, GroupsRangesByDepthModeOnlyWhenSplitting) {
    // Ranges are start, exclusive end and depth mode. Modes 0, 0, 2, 2, 0 give three ranges, not
    // two: the last line is not merged with the first pair, so drawing order is kept.
    const std::vector<DebugLine> records = {line(0, 0), line(1, 0), line(2, 2), line(3, 2), line(4, 0)};
    LineList split;
    collect_debug_lines(records, true, split).value();
    EXPECT_EQ(split.draws, (std::vector<LineDraw>{{0, 2, 0}, {2, 4, 2}, {4, 5, 0}}));
    LineList flat;
    collect_debug_lines(records, false, flat).value();
    EXPECT_EQ(flat.draws, (std::vector<LineDraw>{{0, 5, 0}}));
    // Without splitting, a record of mode 2 still lands in the single mode 0 range. Its points are
    // padded to four floats with zeros.
    EXPECT_EQ(flat.instances[2], (LineInstance{{2, 0, 0, 0}, {3, 1, 0, 0}, {1, 0, 0, 1}, 2.0f, {0, 0, 0}}));
}

TEST(DebugLinesTest, SkipsThinLinesAndRefusesNonFiniteOnes) {
    LineList out;
    collect_debug_lines(std::vector<DebugLine>{line(0), line(1, 0, 0.0f), line(2, 0, -1.0f), line(3)}, false, out)
        .value();
    ASSERT_EQ(out.instances.size(), 2u);
    EXPECT_EQ(out.instances[1].p0[0], 3.0f);
    // Ranges count instances, not records: four records went in, two were kept, so the range ends
    // at 2.
    EXPECT_EQ(out.draws, (std::vector<LineDraw>{{0, 2, 0}}));

    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    // Puts one bad value at a time into the start, end, colour and width, with infinity standing
    // in once for NaN.
    for (int field = 0; field < 4; ++field) {
        DebugLine bad = line(0, 0, 0.0f);  // width 0 would be skipped, but is examined first
        if (field == 0) bad.from[2] = NaN;
        if (field == 1) bad.to[0] = std::numeric_limits<float>::infinity();
        if (field == 2) bad.color[3] = NaN;
        if (field == 3) bad.width = NaN;
        auto failed = collect_debug_lines(std::vector<DebugLine>{line(0), bad}, true, out);
        ASSERT_FALSE(failed) << field;
        EXPECT_EQ(failed.error().to_string(), "non-finite debug line");
    }
}

TEST(DebugLinesTest, ExaminesAtMostTheLimitPerList) {
    std::vector<DebugLine> records(MAX_DEBUG_LINES, line(0));
    LineList out;
    collect_debug_lines(records, false, out).value();
    EXPECT_EQ(out.instances.size(), MAX_DEBUG_LINES);
    EXPECT_FALSE(out.overflowed);
    // This count must stay above `MAX_DEBUG_LINES`. If the limit reached 20000, the NaN in the
    // last record would be examined and the call would fail instead of reporting an overflow.
    records.resize(20000, line(0));
    records.back().from[0] = std::numeric_limits<float>::quiet_NaN();  // never examined
    collect_debug_lines(records, false, out).value();
    EXPECT_EQ(out.instances.size(), MAX_DEBUG_LINES);
    EXPECT_TRUE(out.overflowed);
}

}  // namespace
}  // namespace quillon_render::lines
