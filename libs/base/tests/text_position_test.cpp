/*
 * Checks that a byte offset maps to a one-based line and column counted in characters, with an
 * offset past the end giving the end position, and that a cursor kept across look-ups agrees with
 * the direct function.
 */
#include "quillon_base/text_position.hpp"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(LineColumn, CountsLineFeedsAndCharactersNotBytes) {
    const std::string_view text = "ab\n\xC3\xA9x\ny";
    struct Case {
        std::size_t offset;
        LineColumn at;
    };
    const Case cases[] = {{0, {1, 1}}, {2, {1, 3}}, {3, {2, 1}}, {5, {2, 2}}, {6, {2, 3}}, {7, {3, 1}}, {99, {3, 2}}};
    for (const Case& c : cases) {
        const LineColumn at = line_column(text, c.offset);
        EXPECT_EQ(at.line, c.at.line) << c.offset;
        EXPECT_EQ(at.column, c.at.column) << c.offset;
    }
}

TEST(LineColumnCursor, AgreesWithLineColumnInAnyOrderOfOffsets) {
    const std::string_view text = "ab\n\xC3\xA9x\n\ny\xE2\x82\xAC";
    LineColumnCursor cursor(text);
    // The repeated 5 and the steps back from 99 to 4 and 1 exercise state left by earlier
    // look-ups; 4 falls inside the two-byte é.
    const std::size_t offsets[] = {0, 2, 3, 5, 5, 6, 7, 8, 12, 99, 4, 1, 9};
    for (const std::size_t offset : offsets) EXPECT_EQ(cursor.at(offset), line_column(text, offset)) << offset;
    EXPECT_EQ(line_column(text, 9), (LineColumn{4, 2}));
    EXPECT_EQ(line_column(text, 12), (LineColumn{4, 3}));
}

}  // namespace
}  // namespace quillon
