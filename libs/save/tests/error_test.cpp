/*
 * Fixes the texts and the comparison rules of SaveError, which other tests and callers see as
 * literal strings. A value is built from one variant struct, then read through display() for the
 * message, debug() for the variant with its fields, or is and get for the variant itself. Storage
 * failures enter through save_io_error, which wraps them in the Io variant and keeps their kind.
 */
#include "quillon_save/error.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace quillon_save {
namespace {

using quillon_vfs::IoErrorKind;

TEST(SaveError, DisplayTexts) {
    // Field order matters in the version variants: the found version comes first and the supported
    // one second, so {3, 1} reads as 3 being newer than 1.
    const std::vector<std::pair<SaveError, std::string>> cases = {
        {SaveError::NotASave{}, "not a save file"},
        {SaveError::FormatTooNew{3, 1}, "save format 3 is newer than supported 1; update the engine"},
        {SaveError::SchemaTooNew{5, 4}, "save schema 5 is newer than supported 4; update the game"},
        {SaveError::Truncated{}, "save file is truncated"},
        {SaveError::Corrupt{"header: Hit the end of buffer, expected more data"},
         "save file is corrupt: header: Hit the end of buffer, expected more data"},
        {SaveError::ChecksumMismatch{}, "save file checksum mismatch"},
        {SaveError::Unsupported{"delta saves"}, "unsupported: delta saves"},
        {SaveError::Encode{"core:timer", "entity 7: bad: worse"}, "cannot save 'core:timer': entity 7: bad: worse"},
        {SaveError::BrokenChain{"no files"}, "broken save chain: no files"},
        {SaveError::NoTrackedSave{}, "incremental save needs a previous tracked save"},
        {SaveError::InvalidSlotName{""}, "invalid slot name ''"},
        {SaveError::InvalidSlotName{"a b"}, "invalid slot name 'a b'"},
        {SaveError::NoRegistry{}, "no save registry in the world (SavePlugin/SaveAppExt not installed?)"},
        {SaveError::Io{{IoErrorKind::StorageFull, "disk full"}}, "save io error: disk full"},
    };
    // Formatting with fmt must give the same text as display().
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.display(), text);
        EXPECT_EQ(fmt::format("{}", error), text);
    }
}

TEST(SaveError, DebugShowsTheVariantAndFields) {
    EXPECT_EQ(SaveError(SaveError::FormatTooNew{2, 1}).debug(), "FormatTooNew { found: 2, supported: 1 }");
    // Text fields are quoted and escaped: the three characters a"b come out with a backslash
    // before the inner quote. A variant without fields, as below, prints its bare name.
    EXPECT_EQ(SaveError(SaveError::Corrupt{"a\"b"}).debug(), "Corrupt(\"a\\\"b\")");
    EXPECT_EQ(SaveError(SaveError::Truncated{}).debug(), "Truncated");
}

TEST(SaveError, StorageFailuresBecomeIoWithTheSameKind) {
    const auto failure = quillon_vfs::VfsError::with_message("quick.qsav", IoErrorKind::NotFound, "no such file");
    const SaveError error = save_io_error(failure);
    // get is dereferenced on the next line, so the test has to stop here if the variant is another
    // one.
    ASSERT_TRUE(error.is<SaveError::Io>());
    EXPECT_EQ(error.get<SaveError::Io>()->error.kind, IoErrorKind::NotFound);
    // The message is built in layers: the Io prefix, then the storage path, then the text of the
    // failure.
    EXPECT_EQ(error.display(), "save io error: storage 'quick.qsav': no such file");
}

TEST(SaveError, EqualityComparesVariantAndFields) {
    EXPECT_EQ(SaveError(SaveError::Corrupt{"x"}), SaveError(SaveError::Corrupt{"x"}));
    EXPECT_NE(SaveError(SaveError::Corrupt{"x"}), SaveError(SaveError::Corrupt{"y"}));
    EXPECT_NE(SaveError(SaveError::NotASave{}), SaveError(SaveError::Truncated{}));
}

}  // namespace
}  // namespace quillon_save
