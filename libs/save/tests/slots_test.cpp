/*
 * Exercises the slot functions, which turn a slot name into a .qsav file at the top of a storage,
 * against a temporary folder on disk. The Slots fixture holds that folder, a world, a codec
 * registry and the tracked save; a typical test spawns entities, saves them under a name and then
 * reads, lists, renames or deletes the file. A bad name is refused before the world or the storage
 * changes, and storage failures come back as errors that name the file concerned. Header reads go
 * through a counting storage, which shows how much of a file was fetched.
 */
#include "quillon_save/slots.hpp"

#include "fixture.hpp"
#include "quillon_test/counting_storage.hpp"
#include "quillon_test/temp_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon_save {
namespace {

TEST(SlotNames, ValidNames) {
    // 32 characters is the longest name tried here that is accepted; the next test has 33 refused.
    for (const std::string& name :
         std::vector<std::string>{"auto-1", "Quick_Save", "quick", std::string(32, 'a'), "0"}) {
        EXPECT_TRUE(validate_slot_name(name)) << name;
    }
    EXPECT_EQ(slot_file_name("quick").value(), "quick.qsav");
}

TEST(SlotNames, InvalidNamesAreRefusedWithTheWholeName) {
    // Dots, slashes, spaces and bytes outside ASCII are all refused, so a slot name can carry
    // neither a suffix nor a path.
    for (const std::string& name :
         std::vector<std::string>{"", std::string(33, 'a'), "a b", "a/b", "a.b", "caf\xc3\xa9", ".."}) {
        auto result = slot_file_name(name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), SaveError(SaveError::InvalidSlotName{name})) << name;
    }
}

using namespace quillon_save::testing;

class Slots : public ::testing::Test {
protected:
    // Declared before storage, whose initializer takes the path of this folder; members are built
    // in the order of their declaration.
    quillon_test::TempDir dir;
    quillon_vfs::DiskUserStorage storage{dir.path()};
    World world;
    SaveRegistry registry = test_registry();
    std::optional<TrackedSave> tracked;
    const SaveInfo info{{}, "slot"};
};

// Takes one slot through its whole life: absent, saved, replaced, loaded, renamed over another
// slot and back, deleted.
TEST_F(Slots, SaveLoadAndDelete) {
    world.spawn(Health{3});
    EXPECT_EQ(slot_exists(storage, "quick").value(), false) << "never saved: false, not an error";
    ASSERT_TRUE(save_to_slot(storage, "quick", world, registry, info, tracked));
    EXPECT_TRUE(std::filesystem::exists(dir / "quick.qsav"));
    EXPECT_EQ(slot_exists(storage, "quick").value(), true);

    world.spawn(Health{4});
    auto size = save_to_slot(storage, "quick", world, registry, info, tracked);
    ASSERT_TRUE(size);
    const Bytes second = read_slot_bytes(storage, "quick").value();
    EXPECT_EQ(*size, second.size()) << "the size of the file written";
    // This comparison relies on saving being repeatable: encoding the unchanged world again has to
    // give the same bytes as the file.
    EXPECT_EQ(second, encode_save(world, registry, info, tracked).value()) << "the second save replaced the first";
    EXPECT_EQ(storage.list("").value(), (std::vector<std::string>{"quick.qsav"}));

    auto report = load_from_slot(storage, "quick", world, registry, LoadContext{});
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->entities, 2u);

    // Renamed over another slot, bytes unchanged.
    dir.write("other.qsav", "older");
    ASSERT_TRUE(rename_slot(storage, "quick", "other"));
    EXPECT_EQ(read_slot_bytes(storage, "other").value(), second);
    EXPECT_EQ(slot_exists(storage, "quick").value(), false);
    // Renamed back, so that the deletion below finds the slot under its first name.
    ASSERT_TRUE(rename_slot(storage, "other", "quick"));

    ASSERT_TRUE(delete_slot(storage, "quick"));
    EXPECT_EQ(slot_exists(storage, "quick").value(), false);
}

TEST_F(Slots, ListingNamesTheSlotFilesAtTheTopInByteOrder) {
    EXPECT_TRUE(list_slots(storage).value().empty()) << "a storage never written lists no slot";
    for (const char* name : {"quick", "a", "a-b", "Z_9"}) {
        ASSERT_TRUE(save_to_slot(storage, name, world, registry, info, tracked)) << name;
    }
    // Files that are not slots: another suffix, a name no slot can have, a subfolder.
    dir.write("notes.txt", "");
    dir.write("bad name.qsav", "");
    // Without the suffix this leaves an empty slot name, which is not valid.
    dir.write(".qsav", "");
    dir.write("old/quick.qsav", "");
    // The order is that of the slot names, not of the file names: "a" comes before "a-b", yet
    // "a-b.qsav" would sort before "a.qsav", because '-' is 0x2d and '.' is 0x2e. The capital Z
    // (0x5a) comes before the small letters.
    EXPECT_EQ(list_slots(storage).value(), (std::vector<std::string>{"Z_9", "a", "a-b", "quick"}));
    ASSERT_TRUE(delete_slot(storage, "a"));
    EXPECT_EQ(list_slots(storage).value(), (std::vector<std::string>{"Z_9", "a-b", "quick"}));
}

// What saves cut short left: the temporaries of slot files at the top only.
TEST_F(Slots, TemporariesOfSavesCutShortAreFoundAndRemoved) {
    EXPECT_EQ(cut_short_slot_saves(storage).value(), std::vector<std::string>{}) << "no folder yet";
    // A temporary is named by a fixed prefix, the slot's file name and ".tmp", and the slot name
    // is what remains between them without ".qsav". Here "auto-new" has no finished save beside
    // it, while "quick" has one that must survive the removal.
    const std::vector<std::string> removed = {".quillon-write-auto-new.qsav.tmp", ".quillon-write-quick.qsav.tmp"};
    const std::vector<std::string> kept = {
        "quick.qsav",                         // the slot itself
        ".quillon-write-notes.txt.tmp",       // not a slot file's
        ".quillon-write-bad name.qsav.tmp",   // no slot has that name
        ".quillon-write-quick.qsav",          // no temporary's name
        ".quillon-write-.qsav.tmp",           // an empty slot name
        "old/.quillon-write-quick.qsav.tmp",  // below the top
        "x.quillon-write-quick.qsav.tmp",     // another prefix
    };
    for (const std::string& file : removed) dir.write(file, "half a save");
    for (const std::string& file : kept) dir.write(file, "kept");
    const auto slots = cut_short_slot_saves(storage).value();
    EXPECT_EQ(slots, (std::vector<std::string>{"auto-new", "quick"}));
    for (const std::string& slot : slots) EXPECT_TRUE(remove_cut_short_slot_save(storage, slot)) << slot;
    for (const std::string& file : removed) EXPECT_FALSE(std::filesystem::exists(dir / file)) << file;
    for (const std::string& file : kept) EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
    EXPECT_EQ(cut_short_slot_saves(storage).value(), std::vector<std::string>{}) << "nothing left";
    // The temporary is already gone, so removing it again is an error. rfind with position 0 can
    // match only at the start, so the check fixes the prefix and leaves open the system's wording
    // after it.
    EXPECT_EQ(remove_cut_short_slot_save(storage, "quick")
                  .error()
                  .display()
                  .rfind("save io error: storage '.quillon-write-quick.qsav.tmp': ", 0),
              0u);
    EXPECT_EQ(remove_cut_short_slot_save(storage, "bad name").error(),
              SaveError(SaveError::InvalidSlotName{"bad name"}));
}

TEST_F(Slots, StorageFailuresNameTheSlotFile) {
    auto deleted = delete_slot(storage, "never");
    ASSERT_FALSE(deleted);
    ASSERT_TRUE(deleted.error().is<SaveError::Io>());
    EXPECT_EQ(deleted.error().get<SaveError::Io>()->error.kind, quillon_vfs::IoErrorKind::NotFound);
    EXPECT_EQ(deleted.error().display().rfind("save io error: storage 'never.qsav': ", 0), 0u)
        << deleted.error().display();

    auto missing = load_from_slot(storage, "never", world, registry, LoadContext{});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<SaveError::Io>());

    auto not_renamed = rename_slot(storage, "never", "quick");
    ASSERT_FALSE(not_renamed);
    EXPECT_EQ(not_renamed.error().display().rfind("save io error: storage 'never.qsav': ", 0), 0u)
        << not_renamed.error().display();
    // The source does not exist either, so this error shows that the new name is checked before
    // the storage is asked to rename.
    EXPECT_EQ(rename_slot(storage, "never", "bad name").error(), SaveError(SaveError::InvalidSlotName{"bad name"}));
}

// A slot file is read only up to a limit well above what a save writes, asked before
// anything is read: an 8 GiB file costs neither the memory nor the time of reading it.
TEST_F(Slots, AnOversizedSlotFileIsRefusedBeforeItIsRead) {
    world.spawn(Health{3}, SaveId{1});
    const std::string before = describe_world(world);
    // The file starts with the magic of a save, so its size alone has to be the reason for the
    // refusal.
    dir.sparse("huge.qsav", std::uint64_t{8} << 30, "QSAV");
    const std::string refusal =
        "save io error: storage 'huge.qsav': file of 8589934592 bytes is larger than the limit of 134217728 bytes";
    EXPECT_EQ(read_slot_bytes(storage, "huge").error().display(), refusal);
    EXPECT_EQ(load_from_slot(storage, "huge", world, registry, LoadContext{}).error().display(), refusal);
    EXPECT_EQ(describe_world(world), before);
    // A load that takes larger bodies reads larger files: twice its body limit.
    EXPECT_EQ(slot_file_limit(LoadContext{}.max_body_size), MAX_SLOT_FILE_BYTES);
    EXPECT_EQ(slot_file_limit(std::uint64_t{1} << 30), std::uint64_t{2} << 30);
    // Doubling this value would wrap around, so the limit stays at the maximum.
    EXPECT_EQ(slot_file_limit(UINT64_MAX), UINT64_MAX);
    // A limit given by the caller takes the place of the default, and the message reports the one
    // in force.
    EXPECT_EQ(read_slot_bytes(storage, "huge", 4).error().display(),
              "save io error: storage 'huge.qsav': file of 8589934592 bytes is larger than the limit of 4 bytes");
}

// The bytes of a preamble: the magic (or others), a version and a header length.
std::string preamble(std::string_view magic, std::uint32_t version, std::uint32_t header_length) {
    std::string bytes(magic);
    // Each number goes out with its lowest byte first: version 2 becomes 02 00 00 00. With a magic
    // of four bytes the preamble is 12 bytes long.
    for (std::uint32_t value : {version, header_length}) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return bytes;
}

// A list of slots reads only headers: a save's without its body, 12 bytes of a file that is
// no save, however large, and nothing past a header over the limit.
TEST_F(Slots, AHeaderIsReadWithoutTheRestOfTheFile) {
    // The multiplication scatters the values, so that the body compresses poorly and stays far
    // larger than the header. It is done unsigned, where overflow wraps, since signed overflow
    // would be undefined.
    for (std::int32_t i = 0; i < 2000; ++i)
        world.spawn(Health{static_cast<std::int32_t>(static_cast<std::uint32_t>(i) * 2654435761u)});
    ASSERT_TRUE(save_to_slot(storage, "quick", world, registry, info, tracked));
    const Bytes file = read_slot_bytes(storage, "quick").value();
    const HeaderAndBody whole = decode_save_header(file).value();
    // A file is the preamble, the header and the body, so the header's length is what the other
    // two leave.
    const std::uint64_t header_length = file.size() - SAVE_PREAMBLE_SIZE - whole.body.size();
    ASSERT_GT(whole.body.size(), 4 * header_length) << "a body that reading it would show";

    const quillon_test::CountingStorage counting(storage);
    auto read = read_slot_header(counting, "quick");
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->header, whole.header);
    EXPECT_EQ(read->version, SAVE_FORMAT_VERSION);
    EXPECT_EQ(read->file_size, file.size());
    // The preamble counts twice: it is read alone first, to learn the header's length, and then
    // once more together with the header.
    EXPECT_EQ(counting.bytes_read, 2 * SAVE_PREAMBLE_SIZE + header_length);

    // 127 MiB is just under the file limit of 128 MiB, so the size cannot be what gets these files
    // refused.
    constexpr std::uint64_t FOREIGN_SIZE = std::uint64_t{127} << 20;
    struct Case {
        const char* what;
        std::string head;
        std::uint64_t size;
        SaveError error;
        // The bytes that may be fetched before the refusal; 12 means the preamble and nothing
        // after it.
        std::uint64_t bytes_read;
    };
    // In the last row the preamble announces a header of 100 bytes but only 3 follow, so the
    // second read ends with the file after 15 bytes, which makes 12 + 15.
    const std::vector<Case> cases = {
        {"a large file of another kind", "PK\3\4 a zip", FOREIGN_SIZE, SaveError(SaveError::NotASave{}), 12},
        {"a newer format", preamble("QSAV", 3, 10), FOREIGN_SIZE, SaveError(SaveError::FormatTooNew{3, 2}), 12},
        {"a header over the limit", preamble("QSAV", 2, 0xFFFFFFFF), FOREIGN_SIZE,
         SaveError::corrupt("header of 4294967295 bytes is larger than the limit of 1048576 bytes"), 12},
        {"a file that ends in its preamble", "QSAV", 4, SaveError(SaveError::Truncated{}), 4},
        {"a file that ends in its header", preamble("QSAV", 2, 100) + "abc", 15, SaveError(SaveError::Truncated{}),
         12 + 15},
    };
    for (const Case& c : cases) {
        dir.sparse("other.qsav", c.size, c.head);
        // A new counter for each case, because bytes_read adds up over the reads.
        const quillon_test::CountingStorage other(storage);
        auto refused = read_slot_header(other, "other");
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error(), c.error) << c.what << ": " << refused.error().display();
        EXPECT_EQ(other.bytes_read, c.bytes_read) << c.what;
    }
    EXPECT_EQ(read_slot_header(storage, "never").error().get<SaveError::Io>()->error.kind,
              quillon_vfs::IoErrorKind::NotFound);
    EXPECT_EQ(read_slot_header(storage, "bad name").error(), SaveError(SaveError::InvalidSlotName{"bad name"}));
}

TEST_F(Slots, InvalidNamesFailBeforeTheWorldIsTouched) {
    world.spawn(Health{3});
    const std::string before = describe_world(world);
    // The entity has no save id yet, so a save that got as far as the world would give it one and
    // change the description.
    EXPECT_EQ(save_to_slot(storage, "bad name", world, registry, info, tracked).error(),
              SaveError(SaveError::InvalidSlotName{"bad name"}));
    EXPECT_EQ(describe_world(world), before) << "no save ids given, no counter created";
    EXPECT_FALSE(tracked);
    EXPECT_TRUE(storage.list("").value().empty());
    EXPECT_EQ(slot_exists(storage, "../x").error(), SaveError(SaveError::InvalidSlotName{"../x"}));
}

TEST_F(Slots, OtherFilesAreNotSavesAndChangeNothing) {
    world.spawn(Health{3}, SaveId{1});
    const std::string before = describe_world(world);
    // The text is longer than the 12 bytes of a preamble, so it is refused for its first bytes and
    // not as a truncated save.
    dir.write("notes.qsav", "this is a text file, not a save");
    EXPECT_EQ(load_from_slot(storage, "notes", world, registry, LoadContext{}).error(),
              SaveError(SaveError::NotASave{}));
    // The load has to recognise the file as foreign before it changes the world, or the entity
    // spawned above could be lost.
    EXPECT_EQ(describe_world(world), before);
}

}  // namespace
}  // namespace quillon_save
