#include "quillon_save/slots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon_save {
namespace {

TEST(SlotNames, ValidNames) {
    for (const std::string& name : std::vector<std::string>{"auto-1", "Quick_Save", "quick", std::string(32, 'a'), "0"}) {
        EXPECT_TRUE(validate_slot_name(name)) << name;
    }
    EXPECT_EQ(slot_file_name("quick").value(), "quick.qsav");
}

TEST(SlotNames, InvalidNamesAreRefusedWithTheWholeName) {
    for (const std::string& name :
         std::vector<std::string>{"", std::string(33, 'a'), "a b", "a/b", "a.b", "caf\xc3\xa9", ".."}) {
        auto result = slot_file_name(name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), SaveError(SaveError::InvalidSlotName{name})) << name;
    }
}

}  // namespace
}  // namespace quillon_save
