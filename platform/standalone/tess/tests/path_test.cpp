/*
 * Checks how begin, line_to and end split points into sub-paths, including a line_to with no open
 * sub-path and a begin that interrupts one.
 */
#include "quillon_tess/path.hpp"

#include <gtest/gtest.h>

namespace quillon_tess {
namespace {

TEST(PathTest, KeepsSubPathsWithTheirClosing) {
    Path path;
    EXPECT_TRUE(path.empty());
    path.begin({0, 0});
    path.line_to({1, 0});
    path.line_to({1, 1});
    path.end(true);
    path.line_to({5, 5});  // starts an open sub-path
    path.line_to({6, 5});
    path.begin({9, 9});  // ends the open one
    path.end(false);
    // The lone point {9, 9} counts as a sub-path too, although no line follows it.
    ASSERT_EQ(path.sub_paths().size(), 3u);
    EXPECT_EQ(path.sub_paths()[0].points, (std::vector<Point>{{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_TRUE(path.sub_paths()[0].closed);
    EXPECT_EQ(path.sub_paths()[1].points, (std::vector<Point>{{5, 5}, {6, 5}}));
    EXPECT_FALSE(path.sub_paths()[1].closed);
    EXPECT_EQ(path.sub_paths()[2].points, (std::vector<Point>{{9, 9}}));
}

}  // namespace
}  // namespace quillon_tess
