// Patch path grammar: escapes, selections, the segment limit, and the pointer form.
#include "patch_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon_defs::patch::escape_pointer_segment;
using quillon_defs::patch::parse_patch_path;
using quillon_defs::patch::pointer_path;

// Feeds paths to parse_patch_path and checks either the decoded segments or the exact refusal
// text, then checks that escape_pointer_segment and pointer_path write segments back as a path.
// The messages here are compared word for word, so new wording in the parser must be repeated
// here. Each table has its own loop, which prints the path on failure.
constexpr const char* START_MESSAGE = "patch path must start with '/'";
constexpr const char* ESCAPE_MESSAGE = "only '~0' and '~1' escapes are valid in a patch path";
constexpr const char* SELECT_MESSAGE = "patch path must select '/components/<name>', a nested field or '/children'";
constexpr const char* LENGTH_MESSAGE = "patch path exceeds 64 segments";

// Builds a path of `segments` segments: "/components/A" already counts as two, so the loop starts
// at 2, and 64 gives 62 times "/x". A `tail` comes on top of that count.
std::string components_path(std::size_t segments, std::string_view tail = "") {
    std::string path = "/components/A";
    for (std::size_t i = 2; i < segments; ++i) path += "/x";
    path += tail;
    return path;
}

TEST(PatchPath, Accepted) {
    struct Case {
        std::string path;
        std::vector<std::string> segments;
    };
    // Each escape is decoded once: in "A~01" the "~0" becomes "~" and the "1" after it stays,
    // giving "A~1" and not "A/".
    const Case cases[] = {
        {"/children", {"children"}},
        {"/components/A", {"components", "A"}},
        {"/components/A/", {"components", "A", ""}},
        {"/components/A~1B/x", {"components", "A/B", "x"}},
        {"/components/A~0", {"components", "A~"}},
        {"/components/A~01", {"components", "A~1"}},
        {"/components/Ä/-", {"components", "Ä", "-"}},
    };
    for (const Case& c : cases) {
        const auto segments = parse_patch_path(c.path);
        ASSERT_TRUE(segments.has_value()) << c.path << ": " << segments.error();
        EXPECT_EQ(*segments, c.segments) << c.path;
    }
    // 64 segments is the longest path accepted; 65 is in the refused table.
    EXPECT_EQ(parse_patch_path(components_path(64))->size(), 64u);
}

TEST(PatchPath, Refused) {
    struct Case {
        std::string path;
        const char* message;
    };
    // An empty component name is refused, whereas an empty segment after the name, as in
    // "/components/A/", is accepted above. The last row has 71 segments, 70 plus the tail, and
    // still reports its escape.
    const Case cases[] = {
        {"", START_MESSAGE},
        {"components/A", START_MESSAGE},
        {"/", SELECT_MESSAGE},
        {"/components", SELECT_MESSAGE},
        {"/components/", SELECT_MESSAGE},
        {"/children/0", SELECT_MESSAGE},
        {"/child", SELECT_MESSAGE},
        {"/components/A~2", ESCAPE_MESSAGE},
        {"/components/A~", ESCAPE_MESSAGE},
        {components_path(65), LENGTH_MESSAGE},
        // The escape error wins over a selection or length error.
        {"/child~", ESCAPE_MESSAGE},
        {components_path(70, "/~x"), ESCAPE_MESSAGE},
    };
    for (const Case& c : cases) {
        const auto segments = parse_patch_path(c.path);
        ASSERT_FALSE(segments.has_value()) << c.path;
        EXPECT_EQ(segments.error(), c.message) << c.path;
    }
}

TEST(PatchPath, PointerForm) {
    EXPECT_EQ(escape_pointer_segment("A/B"), "/A~1B");
    EXPECT_EQ(escape_pointer_segment("a~1"), "/a~01");
    EXPECT_EQ(escape_pointer_segment(""), "/");
    const std::vector<std::string> segments{"components", "A/B", "frames", "2"};
    EXPECT_EQ(pointer_path(segments), "/components/A~1B/frames/2");
    // The pointer form reads back as the same segments.
    EXPECT_EQ(*parse_patch_path(pointer_path(segments)), segments);
}

}  // namespace
