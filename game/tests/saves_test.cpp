// The quick save and load, the autosave over ticks with its rotation (also over a storage
// that fails or stops part way), and a small demo world saved and loaded through slots in
// a temporary user storage.
#include "quillon_demo/saves.hpp"

#include "quillon_demo/controls.hpp"
#include "quillon_demo/def_components.hpp"
#include "quillon_demo/logic.hpp"
#include "quillon_demo/save_codecs.hpp"

#include "demo_mods_fixture.hpp"

#include "quillon_test/log_capture.hpp"
#include "quillon_test/temp_tree.hpp"

#include <quillon/content.hpp>
#include <quillon/saves.hpp>
#include <quillon_core/state.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_save/core_codecs.hpp>
#include <quillon_save/slots.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::saves;
using quillon_core::state::State;
using quillon_core::state::StateScoped;
using quillon_demo::scenes::Scene;
using quillon_input::mapping::ActionId;
using ::testing::HasSubstr;

// These ids only have to differ from each other and agree with those in the demo's Saves resource
// below. No key map is involved: the small world sets action states directly.
constexpr ActionId SAVE_QUICK{3};
constexpr ActionId LOAD_QUICK{4};

// A world with the save machinery but no schedule: a test sets the tick and the actions and calls
// the demo's save step itself. The directory is declared before the storage built on its path and
// before the app, so it is destroyed last.
struct DemoWorld {
    quillon_test::TempDir dir;
    std::shared_ptr<quillon_vfs::DiskUserStorage> storage = std::make_shared<quillon_vfs::DiskUserStorage>(dir.path());
    quillon_core::app::App app = quillon_core::app::App::create({}).value();

    DemoWorld() {
        quillon_save::codecs::save_codecs_mut(app.world()).push(&quillon_save::register_core_codecs);
        save_codecs::register_demo_saves(app);
        quillon::saves::Saves::set_storage(world(), storage);
        world().insert_resource(quillon_input::state::Input());
        world().insert_resource(DemoState{});
        // Two types named Saves meet here: this one is the demo's resource with status, timer and
        // actions, the engine's service of the same name holds registry and storage. The fields
        // not named keep their defaults, autosave off and three kept.
        world().insert_resource(Saves{.status = "", .save_quick = SAVE_QUICK, .load_quick = LOAD_QUICK});
    }
    quillon_ecs::World& world() { return app.world(); }
    Saves& saves() { return world().resource_mut<Saves>(); }
    // Sets the tick alone; no simulation step runs, so a test can jump from 0 to 600 at no cost.
    void at_tick(std::uint64_t tick) { world().resource_mut<quillon_core::time::SimulationTime>().tick = tick; }
    // Nothing in this world ends a press at the end of a frame. The action counts as just pressed
    // in every following step until it is set back with false.
    void press(ActionId action, bool pressed = true) {
        auto& input = world().resource_mut<quillon_input::state::Input>();
        input.fixed.action_states.get_or_insert(action).just_pressed = pressed;
    }
    void release_all() {
        press(SAVE_QUICK, false);
        press(LOAD_QUICK, false);
    }
    // Reads the directory itself and not the storage, so the result holds while the storage is
    // made to fail. Only regular files are listed: the directories that tests put in a slot's
    // place to block it do not appear.
    std::map<std::string, std::string> slot_files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    // Bypasses the storage, so a test can lay out any folder, with contents that are not valid
    // saves.
    void write_file(const std::string& name, const std::string& content) const {
        std::ofstream(dir.path() / name, std::ios::binary) << content;
    }
};

// Reads just the header, so the label can be checked without loading the save into the world. A
// broken header gives a text instead of a failure, which then shows up in the comparison that uses
// it.
std::string label_of(const std::string& file) {
    auto header = quillon_save::decode_save_header(quillon::Bytes(file.begin(), file.end()));
    if (!header) return "unreadable header";
    return header->header.label;
}

// A storage over another whose operations can be made to fail. With `fail_changes` every
// write and removal fails as on a full disk; with `fail_all` every operation fails. With
// `operations_left` set, that many operations still happen and every later one fails and
// changes nothing: the files stay as the process ending at that point leaves them.
class FaultyStorage final : public quillon_vfs::UserStorage {
public:
    // Keeps the wrapped storage alive by sharing it. The test holds the same inner storage, so it
    // can look at the real files, or switch back to it, while this one is failing.
    explicit FaultyStorage(std::shared_ptr<const quillon_vfs::UserStorage> inner) : inner_(std::move(inner)) {}

    // Reads still succeed under this switch, so code that looks at the folder first gets right
    // answers and fails at its first change. The other switch makes the looking fail as well.
    bool fail_changes = false;
    bool fail_all = false;
    // Mutable because the storage interface is const throughout, while every operation that passes
    // uses up one of these. Empty means no limit; zero means that the very first operation is
    // refused.
    mutable std::optional<std::size_t> operations_left;
    /// Whether an operation was refused because `operations_left` ran out.
    mutable bool ended = false;
    /// The writes that happened.
    mutable std::size_t writes = 0;

    using UserStorage::write_atomic;
    // Reading, listing and asking whether a file exists count as operations too. A cut can
    // therefore fall between a check and the change that relies on it.
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view path) const override {
        if (auto refused = refuse(path, false)) return quillon::unexpected(*refused);
        return inner_->read(path);
    }
    quillon::Expected<void, quillon_vfs::VfsError> write_atomic(std::string_view path,
                                                                std::span<const std::uint8_t> bytes) const override {
        if (auto refused = refuse(path, true)) return quillon::unexpected(*refused);
        // Counted after the refusal check, so a write that was turned away does not count. The
        // tests take a value above zero as the sign that the new autosave has reached the disk.
        ++writes;
        return inner_->write_atomic(path, bytes);
    }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view prefix) const override {
        if (auto refused = refuse(prefix, false)) return quillon::unexpected(*refused);
        return inner_->list(prefix);
    }
    quillon::Expected<void, quillon_vfs::VfsError> remove(std::string_view path) const override {
        if (auto refused = refuse(path, true)) return quillon::unexpected(*refused);
        return inner_->remove(path);
    }
    quillon::Expected<void, quillon_vfs::VfsError> rename(std::string_view from, std::string_view to) const override {
        // A rename is one change and one operation: it happens whole or not at all, and its error
        // names the source path.
        if (auto refused = refuse(from, true)) return quillon::unexpected(*refused);
        return inner_->rename(from, to);
    }
    quillon::Expected<std::optional<std::uint64_t>, quillon_vfs::VfsError> modified(
        std::string_view path) const override {
        if (auto refused = refuse(path, false)) return quillon::unexpected(*refused);
        return inner_->modified(path);
    }
    quillon::Expected<bool, quillon_vfs::VfsError> exists(std::string_view path) const override {
        if (auto refused = refuse(path, false)) return quillon::unexpected(*refused);
        return inner_->exists(path);
    }

private:
    // Decides for all operations. With a budget of 2, the first two pass and bring it to 0; the
    // third finds 0, sets the ended flag and is refused, as is everything after it. The flag is
    // set by the attempt and not by reaching 0, so work that needs exactly 2 operations ends with
    // it still false. The loops over budgets stop on that difference.
    std::optional<quillon_vfs::VfsError> refuse(std::string_view path, bool change) const {
        if (operations_left && *operations_left == 0) ended = true;
        if (ended || fail_all || (change && fail_changes)) {
            return quillon_vfs::VfsError::with_message(path, quillon_vfs::IoErrorKind::StorageFull, "no space left");
        }
        // Reached only by operations that are let through, so one refused for another reason does
        // not use up the budget.
        if (operations_left) --*operations_left;
        return std::nullopt;
    }

    std::shared_ptr<const quillon_vfs::UserStorage> inner_;
};

// Autosaves at ticks 10, 20 and 30 with three kept: "auto", "auto-1" and "auto-2".
void autosave_three_times(DemoWorld& w) {
    // With an interval of 10 and the last autosave at 0, each of the three ticks is just due.
    // Afterwards "auto" holds tick 30, "auto-1" tick 20 and "auto-2" tick 10, the starting point
    // of the failure tests.
    w.saves().autosave_interval = 10;
    for (std::uint64_t tick : {10u, 20u, 30u}) {
        w.at_tick(tick);
        saves::tick(w.world());
        ASSERT_THAT(w.saves().status, ::testing::StartsWith("Saved 'auto'"));
    }
}

// The tick of every slot in the directory, each loaded first: a slot that does not load
// fails the test.
std::map<std::string, std::uint64_t> loadable_autosaves(DemoWorld& w) {
    // Puts the working storage back into the save service and leaves it there. After this call
    // saves go to the real folder again, so a test that wants more failures has to install the
    // faulty storage anew. Each load also replaces the saved part of the world.
    quillon::saves::Saves::set_storage(w.world(), w.storage);
    std::map<std::string, std::uint64_t> ticks;
    // Lists every slot in the folder, so a new autosave still waiting under its own name is
    // included and has to load like the rest.
    const std::vector<std::string> slots = quillon_save::list_slots(*w.storage).value();
    for (const std::string& slot : slots) {
        const SlotReport loaded = load_slot_report(w.world(), slot);
        EXPECT_FALSE(loaded.failed) << slot << ": " << loaded.message;
        const std::string label = label_of(w.slot_files().at(slot + ".qsav"));
        EXPECT_THAT(label, ::testing::StartsWith("auto: tick ")) << slot;
        // The tick is read from the end of the label: in "auto: tick 30" the last space is
        // followed by 30. The expectation before it makes sure that the label has this form.
        ticks[slot] = std::stoull(label.substr(label.rfind(' ') + 1));
    }
    return ticks;
}

// Drops the slot names, for checks where it matters that a save survived but not in which place.
std::set<std::uint64_t> values_of(const std::map<std::string, std::uint64_t>& ticks) {
    std::set<std::uint64_t> values;
    for (const auto& [slot, tick] : ticks) values.insert(tick);
    return values;
}

// The number is the age in places, with 0 for the newest; that one has no suffix.
TEST(Saves, AutosaveSlotNames) {
    EXPECT_EQ(autosave_slot(0), "auto");
    EXPECT_EQ(autosave_slot(1), "auto-1");
    EXPECT_EQ(autosave_slot(99), "auto-99");
}

// The exact inverse of the slot naming: a name has an age only if the naming would produce it.
// "auto-0" and "auto-01" are therefore refused although they hold numbers, and "auto-new" is not
// mistaken for an older autosave. The largest 64-bit number is accepted; one more would overflow
// and gives no age.
TEST(Saves, AutosaveAgesOfSlotNames) {
    struct Case {
        const char* slot;
        std::optional<std::uint64_t> age;
    };
    for (const Case& c : std::vector<Case>{{"auto", 0},
                                           {"auto-1", 1},
                                           {"auto-99", 99},
                                           {"auto-18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
                                           {"auto-18446744073709551616", std::nullopt},
                                           {"auto-0", std::nullopt},
                                           {"auto-01", std::nullopt},
                                           {"auto-", std::nullopt},
                                           {"auto-+1", std::nullopt},
                                           {"auto-1a", std::nullopt},
                                           {"auto-new", std::nullopt},
                                           {"autox", std::nullopt},
                                           {"quick", std::nullopt}}) {
        EXPECT_EQ(autosave_age(c.slot), c.age) << c.slot;
    }
}

// The field delivers a double, so the conversion has to take any value: below 1 and not-a-number
// give 1, fractions are cut off (5.9 is 5). 18446744073709551616 is 2 to the power 64, the first
// value past the range; converting it directly would be undefined in C++, so it is held to the
// maximum.
TEST(Saves, KeepCountFromTheNumberField) {
    struct Case {
        double value;
        std::uint64_t kept;
    };
    for (const Case& c : std::vector<Case>{{0.4, 1},
                                           {-3.0, 1},
                                           {std::nan(""), 1},
                                           {1.0, 1},
                                           {5.9, 5},
                                           {1e30, std::numeric_limits<std::uint64_t>::max()},
                                           {18446744073709551616.0, std::numeric_limits<std::uint64_t>::max()}}) {
        EXPECT_EQ(autosaves_kept_from(c.value), c.kept) << c.value;
    }
}

// The older autosaves move one place back up to the first free place (or over the oldest
// kept), and the new one into "auto".
TEST(Saves, RotationMovesEveryAutosaveOnePlaceBackAndTheNewOneIntoAuto) {
    // Each letter stands for the content of one file. Comparing names and contents of the whole
    // folder shows where every save went, and also that nothing else appeared or vanished.
    struct Case {
        const char* what;
        std::uint64_t kept;
        std::map<std::string, std::string> before;
        std::map<std::string, std::string> after;
    };
    // In "all three" B moves over C, then A over B, then N into "auto", so C is the one lost. In
    // "a gap" A fills the empty place and C has no reason to move. With no "auto" there is nothing
    // to shift, and N goes straight in. "auto-5" goes although the places before it are empty, so
    // old places cannot be found by counting up to the first missing one. A count of 0 acts as 1.
    std::vector<Case> cases = {
        {"only auto", 3, {{"auto.qsav", "A"}, {"auto-new.qsav", "N"}}, {{"auto.qsav", "N"}, {"auto-1.qsav", "A"}}},
        {"all three",
         3,
         {{"auto.qsav", "A"}, {"auto-1.qsav", "B"}, {"auto-2.qsav", "C"}, {"auto-new.qsav", "N"}},
         {{"auto.qsav", "N"}, {"auto-1.qsav", "A"}, {"auto-2.qsav", "B"}}},
        {"a gap",
         4,
         {{"auto.qsav", "A"}, {"auto-2.qsav", "C"}, {"auto-new.qsav", "N"}},
         {{"auto.qsav", "N"}, {"auto-1.qsav", "A"}, {"auto-2.qsav", "C"}}},
        {"no auto",
         3,
         {{"auto-1.qsav", "B"}, {"auto-2.qsav", "C"}, {"auto-new.qsav", "N"}},
         {{"auto.qsav", "N"}, {"auto-1.qsav", "B"}, {"auto-2.qsav", "C"}}},
        // Places past the kept count are left from a larger count: they go.
        {"kept lowered from 5 to 2",
         2,
         {{"auto.qsav", "A"},
          {"auto-1.qsav", "B"},
          {"auto-2.qsav", "C"},
          {"auto-3.qsav", "D"},
          {"auto-4.qsav", "E"},
          {"auto-new.qsav", "N"}},
         {{"auto.qsav", "N"}, {"auto-1.qsav", "A"}}},
        {"one place past three kept",
         3,
         {{"auto.qsav", "A"}, {"auto-1.qsav", "B"}, {"auto-2.qsav", "C"}, {"auto-3.qsav", "D"}, {"auto-new.qsav", "N"}},
         {{"auto.qsav", "N"}, {"auto-1.qsav", "A"}, {"auto-2.qsav", "B"}}},
        {"past the kept count behind a gap",
         3,
         {{"auto.qsav", "A"}, {"auto-5.qsav", "F"}, {"auto-new.qsav", "N"}},
         {{"auto.qsav", "N"}, {"auto-1.qsav", "A"}}},
        {"one kept", 1, {{"auto.qsav", "A"}, {"auto-1.qsav", "B"}, {"auto-new.qsav", "N"}}, {{"auto.qsav", "N"}}},
        // Only the names autosaves are given are autosaves.
        {"other slots stay",
         1,
         {{"auto-01.qsav", "X"},
          {"auto-0.qsav", "Y"},
          {"auto-1x.qsav", "Z"},
          {"quick.qsav", "Q"},
          {"auto-new.qsav", "N"}},
         {{"auto-01.qsav", "X"}, {"auto-0.qsav", "Y"}, {"auto-1x.qsav", "Z"}, {"quick.qsav", "Q"}, {"auto.qsav", "N"}}},
        {"none kept", 0, {{"auto.qsav", "A"}, {"auto-new.qsav", "N"}}, {{"auto.qsav", "N"}}},
        {"the first autosave", 3, {{"auto-new.qsav", "N"}}, {{"auto.qsav", "N"}}},
    };
    // A saturated count is held to the bound: with every kept slot there, the rotation
    // ends at the bound's oldest, and slots past the bound stay.
    Case saturated{"saturated count", std::numeric_limits<std::uint64_t>::max(), {}, {}};
    for (std::uint64_t age = 0; age < MAX_AUTOSAVES_KEPT; ++age) {
        // Every file contains its own age, so after the rotation each place holds the number one
        // lower: place 5 holds "4". The content of the oldest place is overwritten and gone.
        saturated.before[autosave_slot(age) + ".qsav"] = std::to_string(age);
        saturated.after[autosave_slot(age) + ".qsav"] = age == 0 ? "N" : std::to_string(age - 1);
    }
    saturated.before["auto-100.qsav"] = saturated.after["auto-100.qsav"] = "Z";
    saturated.before["auto-new.qsav"] = "N";
    cases.push_back(saturated);
    for (const Case& c : cases) {
        DemoWorld w;
        for (const auto& [name, content] : c.before) w.write_file(name, content);
        // Works on a storage alone, without world or save service. The contents here are single
        // letters and digits, not saves, so the rotation must move files without decoding them.
        auto rotated = rotate_autosaves(*w.storage, c.kept);
        EXPECT_TRUE(rotated.has_value()) << c.what << ": " << (rotated ? "" : rotated.error().display());
        EXPECT_EQ(w.slot_files(), c.after) << c.what;
    }
}

// Both refusals must come before the first change, so the folder is compared with its exact
// starting state. In the first case the file to move in is missing; in the second the place that
// "auto" should move to is blocked.
TEST(Saves, ARotationStopsAtTheFirstFailureAndDropsNothing) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> before;
    };
    for (const Case& c : std::vector<Case>{
             {"no new autosave", {{"auto.qsav", "A"}, {"auto-1.qsav", "B"}}},
             // "auto-1" is a directory: it cannot be read, and "auto" must not move over it.
             {"an unreadable slot", {{"auto.qsav", "A"}, {"auto-new.qsav", "N"}}},
         }) {
        DemoWorld w;
        for (const auto& [name, content] : c.before) w.write_file(name, content);
        // The directory is made in the second case only, the one without an "auto-1" file. The
        // listing leaves directories out, so the comparison with the starting files still holds.
        if (!c.before.contains("auto-1.qsav")) std::filesystem::create_directory(w.dir.path() / "auto-1.qsav");
        auto rotated = rotate_autosaves(*w.storage, 3);
        ASSERT_FALSE(rotated.has_value()) << c.what;
        EXPECT_THAT(rotated.error().display(), HasSubstr("save io error: ")) << c.what;
        EXPECT_EQ(w.slot_files(), c.before) << c.what;
    }
}

// The interval counts from the tick of the last autosave and not from multiples of 600. At 1900 it
// is 700 since 1200 and one is due; at 2400 it is only 500 since 1900, although 2400 is a
// multiple. Several missed intervals do not lead to several saves.
TEST(Saves, AutosaveFiresOncePerIntervalAndRotates) {
    DemoWorld w;
    w.saves().autosave_interval = 600;
    const std::vector<std::uint64_t> ticks = {0, 599, 600, 601, 1199, 1200, 1900, 2400};
    std::vector<std::uint64_t> autosaved_at;
    for (std::uint64_t tick : ticks) {
        w.at_tick(tick);
        // The step reports nothing back, so an autosave is recognised by the change of the stored
        // tick.
        const std::uint64_t before = w.saves().last_autosave_tick;
        saves::tick(w.world());
        if (w.saves().last_autosave_tick != before) autosaved_at.push_back(tick);
    }
    EXPECT_EQ(autosaved_at, (std::vector<std::uint64_t>{600, 1200, 1900}));
    EXPECT_EQ(w.saves().last_autosave_tick, 1900u);
    EXPECT_THAT(w.saves().status, ::testing::StartsWith("Saved 'auto' at tick 1900 ("));
    const auto files = w.slot_files();
    std::vector<std::string> names;
    for (const auto& [name, content] : files) names.push_back(name);
    // The names come from a sorted map, and "-" sorts before ".", so "auto.qsav" stands last
    // although it is the newest.
    EXPECT_EQ(names, (std::vector<std::string>{"auto-1.qsav", "auto-2.qsav", "auto.qsav"}));
    // The newest is "auto": its header carries the tick of the last autosave.
    auto header =
        quillon_save::decode_save_header(quillon::Bytes(files.at("auto.qsav").begin(), files.at("auto.qsav").end()));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->header.label, "auto: tick 1900");
    auto oldest = quillon_save::decode_save_header(
        quillon::Bytes(files.at("auto-2.qsav").begin(), files.at("auto-2.qsav").end()));
    ASSERT_TRUE(oldest.has_value());
    EXPECT_EQ(oldest->header.label, "auto: tick 600");
}

// The interval is left at its default of 0, which switches the timer off. The ticks include one
// before the last autosave and the largest possible one, where a difference of unsigned numbers
// would be at its most extreme; status and timer must stay untouched for all of them.
TEST(Saves, AutosaveOffNeverSaves) {
    DemoWorld w;
    w.saves().last_autosave_tick = 5;
    for (std::uint64_t tick : std::vector<std::uint64_t>{0, 600, 100000, std::numeric_limits<std::uint64_t>::max()}) {
        w.at_tick(tick);
        saves::tick(w.world());
    }
    EXPECT_TRUE(w.slot_files().empty());
    EXPECT_EQ(w.saves().status, "");
    EXPECT_EQ(w.saves().last_autosave_tick, 5u);
}

// Shows the order inside an autosave: first the new save is written under its own slot name, then
// the older ones move. With "auto-1" blocked the second part fails while the first is done, so the
// message says that the autosave exists.
TEST(Saves, AFailedRotationIsReportedAndKeepsTheNewAutosaveBesideTheOld) {
    DemoWorld w;
    w.saves().autosave_interval = 10;
    w.write_file("auto.qsav", "A");
    std::filesystem::create_directory(w.dir.path() / "auto-1.qsav");
    w.at_tick(10);
    quillon_test::LogCapture log;
    saves::tick(w.world());
    // One line for one failure, with the same text as the status: what the player sees and what
    // the log holds must not differ.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "WARN quillon_demo::saves " + w.saves().status);
    EXPECT_THAT(w.saves().status,
                ::testing::StartsWith("Autosave written, but the older autosaves could not be moved: save io error: "));
    const auto files = w.slot_files();
    EXPECT_EQ(files.at("auto.qsav"), "A");
    EXPECT_EQ(label_of(files.at("auto-new.qsav")), "auto: tick 10");
    // The waiting save is a complete slot. It loads under its own name even though the rotation
    // did not get to it.
    EXPECT_FALSE(load_slot_report(w.world(), NEW_AUTOSAVE_SLOT).failed);
    // The next start, with the storage mended, finishes the move.
    std::filesystem::remove(w.dir.path() / "auto-1.qsav");
    // The waiting save is the sign that a rotation was cut short. Finishing it repeats the moves;
    // when there is no such file the answer is empty, as the last check shows.
    EXPECT_EQ(finish_cut_short_autosave(*w.storage),
              (SlotReport{.failed = false, .message = std::string(CUT_SHORT_FINISHED)}));
    EXPECT_EQ(label_of(w.slot_files().at("auto.qsav")), "auto: tick 10");
    EXPECT_EQ(w.slot_files().at("auto-1.qsav"), "A");
    EXPECT_FALSE(w.slot_files().contains("auto-new.qsav"));
    EXPECT_EQ(finish_cut_short_autosave(*w.storage), std::nullopt) << "nothing left to finish";
}

// The new autosave's file is the demo's own affair: a failed autosave names the file of
// "auto", the slot the player knows.
TEST(Saves, AFailedAutosaveNamesTheSlotThePlayerKnows) {
    // The write really goes to the slot of the new autosave, yet the message names "auto.qsav", so
    // the path in the storage error has to be replaced before it is reported. The call goes past
    // the timer, so no tick has to be set.
    DemoWorld w;
    auto faulty = std::make_shared<FaultyStorage>(w.storage);
    faulty->fail_changes = true;
    quillon::saves::Saves::set_storage(w.world(), faulty);
    EXPECT_EQ(
        autosave(w.world()),
        (SlotReport{.failed = true, .message = "Autosave failed: save io error: storage 'auto.qsav': no space left"}));
}

// At start the unfinished files of saves cut short go (only those), then an autosave cut
// short is finished; a folder that cannot be looked into is said to be so, once.
TEST(Saves, TheStartTidiesTheSavesFolder) {
    // Two kinds of leftover lie side by side: temporary files of writes that did not end, which
    // are useless, and "auto-new", a finished save that only has to be moved. The temporary file
    // for the text file does not belong to a slot and must stay.
    DemoWorld w;
    w.write_file("auto.qsav", "A");
    w.write_file("auto-new.qsav", "N");
    w.write_file(".quillon-write-auto-new.qsav.tmp", "half an autosave");
    w.write_file(".quillon-write-quick.qsav.tmp", "half a quick save");
    w.write_file(".quillon-write-notes.txt.tmp", "not a save's");
    // The reports are compared in order: removals first, then the finished autosave. The move also
    // shifts A into "auto-1", as a rotation with enough places would.
    EXPECT_EQ(tidy_saves_folder(*w.storage),
              (std::vector<SlotReport>{
                  {.failed = false, .message = "Removed the unfinished file of a save of 'auto' cut short"},
                  {.failed = false, .message = "Removed the unfinished file of a save of 'quick' cut short"},
                  {.failed = false, .message = std::string(CUT_SHORT_FINISHED)}}));
    EXPECT_EQ(w.slot_files(),
              (std::map<std::string, std::string>{
                  {".quillon-write-notes.txt.tmp", "not a save's"}, {"auto.qsav", "N"}, {"auto-1.qsav", "A"}}));
    EXPECT_EQ(tidy_saves_folder(*w.storage), std::vector<SlotReport>{}) << "nothing left to do";

    // A file where the folder should be: neither step can look into it.
    const quillon_vfs::DiskUserStorage blocked(w.dir.path() / "auto.qsav");
    const auto reports = tidy_saves_folder(blocked);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].failed);
    EXPECT_THAT(reports[0].message, ::testing::StartsWith("The saves folder could not be examined: save io error: "));
    const auto finished = finish_cut_short_autosave(blocked);
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(finished->failed);
    EXPECT_THAT(
        finished->message,
        ::testing::StartsWith("The saves folder could not be examined: save io error: storage 'auto-new.qsav': "));
}

// Repeated failures must not wear down the kept saves one at a time. A rotation that made room
// before the new save was written would lose one autosave at each failed attempt and have none
// left after three.
TEST(Saves, ThreeFailedAutosavesInARowKeepEveryEarlierOne) {
    struct Case {
        const char* what;
        bool fail_changes;
        bool fail_all;
    };
    for (const Case& c : std::vector<Case>{{"full disk", true, false}, {"storage gone", false, true}}) {
        DemoWorld w;
        autosave_three_times(w);
        const auto before = w.slot_files();
        auto faulty = std::make_shared<FaultyStorage>(w.storage);
        faulty->fail_changes = c.fail_changes;
        faulty->fail_all = c.fail_all;
        quillon::saves::Saves::set_storage(w.world(), faulty);
        for (std::uint64_t tick : {40u, 50u, 60u}) {
            w.at_tick(tick);
            // A new capture for every tick, so each failed attempt has to log exactly one line of
            // its own.
            quillon_test::LogCapture log;
            saves::tick(w.world());
            // The timer moves on although nothing was saved. Otherwise the attempt, and its
            // warning, would repeat at every tick until the storage recovers.
            EXPECT_EQ(w.saves().last_autosave_tick, tick) << c.what;
            EXPECT_THAT(w.saves().status, HasSubstr("no space left")) << c.what;
            EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_demo::saves " + w.saves().status}) << c.what;
        }
        EXPECT_EQ(w.slot_files(), before) << c.what;
        // Beyond comparing the bytes, this loads all three saves, and it puts the working storage
        // back. The autosave at tick 70 below depends on that.
        EXPECT_EQ(loadable_autosaves(w),
                  (std::map<std::string, std::uint64_t>{{"auto", 30}, {"auto-1", 20}, {"auto-2", 10}}))
            << c.what;
        // Once the storage works again the next autosave rotates as usual.
        w.at_tick(70);
        // The failed ticks 40 to 60 leave no gap in the places: 70 enters "auto", 30 and 20 each
        // move one back, and 10 drops off the end.
        saves::tick(w.world());
        EXPECT_EQ(loadable_autosaves(w),
                  (std::map<std::string, std::uint64_t>{{"auto", 70}, {"auto-1", 30}, {"auto-2", 20}}))
            << c.what;
    }
}

// Runs the autosave of tick 40 again and again in new worlds, each time allowing one storage
// operation more, until it gets through. Every point between two operations is thus tried as the
// place where the process ends.
TEST(Saves, AnAutosaveCutShortBetweenAnyTwoFileOperationsLosesNothingKept) {
    for (std::size_t operations = 0;; ++operations) {
        SCOPED_TRACE(::testing::Message() << "ended after " << operations << " storage operations");
        DemoWorld w;
        autosave_three_times(w);
        auto faulty = std::make_shared<FaultyStorage>(w.storage);
        faulty->operations_left = operations;
        quillon::saves::Saves::set_storage(w.world(), faulty);
        w.at_tick(40);
        // The result is not looked at here: the step may have failed or not, and what counts is
        // the files it leaves.
        saves::tick(w.world());

        const auto ticks = loadable_autosaves(w);
        const std::set<std::uint64_t> kept = values_of(ticks);
        // Only tick 10 may be missing, since three are kept and it is the one to be overwritten.
        // The two newer ones must be there at every cut, in whatever place.
        EXPECT_TRUE(kept.contains(30) && kept.contains(20));
        if (faulty->writes > 0) {
            // The new autosave was the first thing written: from then on it is loadable.
            EXPECT_TRUE(kept.contains(40));
        } else {
            EXPECT_EQ(kept, (std::set<std::uint64_t>{10, 20, 30}));
        }
        // The next start finishes what was cut short: the slots are those of an autosave
        // that ran to its end, or, when nothing was written, as they were. Cut short before
        // anything moved, the oldest is not dropped either (the start does not know how
        // many were kept) but moves one place further back.
        const auto finished = finish_cut_short_autosave(*w.storage);
        // Something is left to finish exactly when the new save was written and the run was cut
        // afterwards. The move into "auto" must therefore be the last storage operation: with
        // another one after it, a cut between the two would leave nothing to finish and break this
        // equality.
        EXPECT_EQ(finished.has_value(), faulty->ended && faulty->writes > 0);
        if (finished) {
            EXPECT_FALSE(finished->failed) << finished->message;
        }
        auto after_start = loadable_autosaves(w);
        if (faulty->writes > 0) {
            // This happens when the cut came after the write but before any move. The start then
            // shifts 30, 20 and 10 by one place each, which takes 10 to "auto-3". The entry is
            // taken out so that one comparison serves both outcomes.
            if (after_start.contains("auto-3")) {
                EXPECT_EQ(after_start.at("auto-3"), 10u);
                after_start.erase("auto-3");
            }
            EXPECT_EQ(after_start,
                      (std::map<std::string, std::uint64_t>{{"auto", 40}, {"auto-1", 30}, {"auto-2", 20}}));
        } else {
            EXPECT_EQ(after_start,
                      (std::map<std::string, std::uint64_t>{{"auto", 30}, {"auto-1", 20}, {"auto-2", 10}}));
        }
        // The next autosave, with three kept again, leaves three: one the start moved
        // past the kept count goes.
        quillon::saves::Saves::set_storage(w.world(), w.storage);
        w.at_tick(50);
        // Due at 50 in either case, because the timer was set to 40 even when that autosave
        // failed. It also shows that a surplus place made by the start does not stay for good.
        saves::tick(w.world());
        const auto next = loadable_autosaves(w);
        if (faulty->writes > 0) {
            EXPECT_EQ(next, (std::map<std::string, std::uint64_t>{{"auto", 50}, {"auto-1", 40}, {"auto-2", 30}}));
        } else {
            EXPECT_EQ(next, (std::map<std::string, std::uint64_t>{{"auto", 50}, {"auto-1", 30}, {"auto-2", 20}}));
        }
        // The first run that met no refusal is the last one, and it must match an ordinary
        // autosave. The lower bound on the count makes sure that the loop really cut the work at
        // several points and did not end at once.
        if (!faulty->ended) {
            EXPECT_EQ(ticks, (std::map<std::string, std::uint64_t>{{"auto", 40}, {"auto-1", 30}, {"auto-2", 20}}));
            EXPECT_GT(operations, 5u);
            break;
        }
    }
}

// Autosaves past a lowered count go oldest first: a rotation cut short after any number
// of storage operations leaves the newest of them, and never touches "auto" or the new
// autosave before they have moved.
TEST(Saves, AutosavesPastTheKeptCountGoOldestFirst) {
    // Starts with six autosaves numbered by age and keeps two, so ages 5, 4, 3 and 2 have to go,
    // in that order, before the two remaining moves. Each round allows one storage operation more.
    for (std::size_t operations = 0;; ++operations) {
        SCOPED_TRACE(::testing::Message() << "ended after " << operations << " storage operations");
        DemoWorld w;
        for (std::uint64_t age = 0; age < 6; ++age) w.write_file(autosave_slot(age) + ".qsav", std::to_string(age));
        w.write_file("auto-new.qsav", "N");
        auto faulty = std::make_shared<FaultyStorage>(w.storage);
        faulty->operations_left = operations;
        const bool done = rotate_autosaves(*faulty, 2).has_value();
        // A refused operation must come back as an error. A rotation that swallowed one and
        // reported success would be caught here.
        EXPECT_EQ(done, !faulty->ended);
        const auto files = w.slot_files();
        if (done) {
            EXPECT_EQ(files, (std::map<std::string, std::string>{{"auto.qsav", "N"}, {"auto-1.qsav", "0"}}));
            // The four removals alone take four operations, so a complete rotation needs more than
            // that.
            EXPECT_GT(operations, 4u);
            break;
        }
        // Every autosave past the count that is left is newer than every one removed.
        std::uint64_t past = 2;
        while (files.contains(autosave_slot(past) + ".qsav")) ++past;
        for (std::uint64_t age = past; age < 6; ++age) EXPECT_FALSE(files.contains(autosave_slot(age) + ".qsav"));
        // The new autosave is either still waiting or already "auto", and the older ones
        // are where they were or one place further back.
        EXPECT_TRUE(files.contains("auto-new.qsav") || files.at("auto.qsav") == "N");
        // Between the two moves there is a moment without "auto". Its old content "0" must then
        // already be in "auto-1", so no cut finds it in neither place.
        EXPECT_TRUE(files.contains("auto.qsav") || files.at("auto-1.qsav") == "0");
    }
}

// The saves page's "Autosave now" rotates as the timed autosave does: with three kept, two
// presses leave the first one's save in "auto-1".
TEST(Saves, AutosaveNowRotatesAsTheTimedAutosave) {
    // Calls the autosave directly at ticks no timer would pick. The three saves fill the places
    // just as timed ones do: 9, 7 and 5 from newest to oldest.
    DemoWorld w;
    for (std::uint64_t tick : {5u, 7u, 9u}) {
        w.at_tick(tick);
        const SlotReport report = autosave(w.world());
        ASSERT_FALSE(report.failed) << report.message;
        EXPECT_THAT(report.message, ::testing::StartsWith(fmt::format("Saved 'auto' at tick {} (", tick)));
        if (tick == 7) {
            EXPECT_EQ(loadable_autosaves(w), (std::map<std::string, std::uint64_t>{{"auto", 7}, {"auto-1", 5}}));
        }
    }
    EXPECT_EQ(loadable_autosaves(w), (std::map<std::string, std::uint64_t>{{"auto", 9}, {"auto-1", 7}, {"auto-2", 5}}));
    // A save made by hand does not reset the timer, so the next timed autosave comes when it would
    // have come anyway.
    EXPECT_EQ(w.saves().last_autosave_tick, 0u) << "the timer is the timed autosave's";
}

// The last autosave tick is set to 10 despite the failure, so the next attempt is due at 20. With
// one kept, the new save has to replace "auto" directly, and the directory of that name prevents
// it.
TEST(Saves, AFailedAutosaveIsRetriedOnlyAfterAnotherInterval) {
    DemoWorld w;
    w.saves().autosave_interval = 10;
    std::filesystem::create_directory(w.dir.path() / "auto.qsav");  // the slot cannot be written
    w.saves().autosaves_kept = 1;
    w.at_tick(10);
    quillon_test::LogCapture log;
    saves::tick(w.world());
    EXPECT_EQ(w.saves().last_autosave_tick, 10u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "WARN quillon_demo::saves " + w.saves().status);
    EXPECT_THAT(w.saves().status, HasSubstr("save io error"));
}

// The save action stays pressed in the second step, where the load is pressed too. Both are
// carried out, the save first, so the load reads the slot just written; the two log lines show
// that order.
TEST(Saves, QuickSaveThenQuickLoadInOneRun) {
    DemoWorld w;
    w.at_tick(42);
    w.press(SAVE_QUICK);
    {
        // This capture lives in its own block so that it has ended before the second one starts.
        // Each then holds the lines of its own step.
        quillon_test::LogCapture log;
        saves::tick(w.world());
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_THAT(log.lines[0], ::testing::StartsWith("INFO quillon_demo::saves Saved 'quick' at tick 42 ("));
        EXPECT_EQ(log.lines[0], "INFO quillon_demo::saves " + w.saves().status);
    }
    w.press(LOAD_QUICK);
    quillon_test::LogCapture log;
    saves::tick(w.world());
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_THAT(log.lines[0], HasSubstr("Saved 'quick'"));
    EXPECT_THAT(w.saves().status, ::testing::StartsWith("Loaded "));
    EXPECT_EQ(log.lines[1], "INFO quillon_demo::saves " + w.saves().status);
}

// The key and the direct call must give the same text, so the status is compared with the report
// of a second attempt.
TEST(Saves, QuickLoadWithoutASlotReportsTheError) {
    DemoWorld w;
    w.press(LOAD_QUICK);
    quillon_test::LogCapture log;
    saves::tick(w.world());
    EXPECT_THAT(w.saves().status, ::testing::StartsWith("save io error: "));
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_demo::saves " + w.saves().status});
    EXPECT_EQ(load_slot_report(w.world(), "quick"), (SlotReport{.failed = true, .message = w.saves().status}));
    // A slash is not allowed in a slot name. The message is about the name and is not a storage
    // error, so nothing outside the slot names' own form is tried as a path.
    EXPECT_EQ(save_slot_report(w.world(), "no/slot"),
              (SlotReport{.failed = true, .message = "invalid slot name 'no/slot'"}));
}

// The step treats its own resource as a precondition. A missing one is a mistake in how the
// program is put together, so it panics and does not quietly skip saving.
TEST(Saves, TickWithoutItsResourcesStopsTheProgram) {
    DemoWorld w;
    w.world().remove_resource<Saves>();
    EXPECT_THROW(saves::tick(w.world()), quillon::Panic);
}

// Two entities are saved: the hero with all four components, and a second one that has nothing but
// its scene scope. The scope alone must be enough to bring an entity into the save.
TEST(Saves, ASmallDemoWorldRoundTripsThroughASlot) {
    DemoWorld w;
    auto& world = w.world();
    world.insert_resource(State<Scene>{Scene::Camera});
    world.resource_mut<DemoState>() = DemoState{.checksum = 0xDEADBEEFCAFEF00Dull, .rendered_frames = 12};
    const auto hero = world.spawn();
    world.insert(hero, DisplayName{"core:hero"});
    world.insert(hero, controls::Controlled{{-140.0f, 32.5f}});
    world.insert(hero, FromDef{});
    world.insert(hero, StateScoped<Scene>{Scene::Camera});
    const auto scoped = world.spawn();
    world.insert(scoped, StateScoped<Scene>{Scene::Camera});

    const SlotReport saved = save_slot_report(world, "slot_1");
    ASSERT_FALSE(saved.failed) << saved.message;
    EXPECT_THAT(saved.message, ::testing::StartsWith("Saved 'slot_1' at tick 0 ("));

    // Change everything that was saved, then load.
    world.resource_mut<State<Scene>>().value = Scene::Sprites;
    world.resource_mut<DemoState>() = DemoState{.checksum = 1, .rendered_frames = 99};
    world.insert(hero, DisplayName{"core:other"});
    world.insert(hero, controls::Controlled{{0.0f, 0.0f}});
    world.remove<StateScoped<Scene>>(scoped);

    const SlotReport loaded = load_slot_report(world, "slot_1");
    ASSERT_FALSE(loaded.failed) << loaded.message;
    EXPECT_EQ(loaded.message, "Loaded 2 entities");
    EXPECT_EQ(world.resource<State<Scene>>().value, Scene::Camera);
    // The checksum returns from the save, while the frame count keeps the 99 set after saving, as
    // it is not part of the record.
    EXPECT_EQ(world.resource<DemoState>(), (DemoState{.checksum = 0xDEADBEEFCAFEF00Dull, .rendered_frames = 99}));

    std::vector<std::string> names;
    int scoped_to_camera = 0;
    // The loaded entities are found by query and not through the old handles, so the test does not
    // assume that a load keeps an entity's handle.
    quillon_ecs::QueryState<quillon_ecs::Entity, const StateScoped<Scene>> query;
    query.for_each(world, [&](quillon_ecs::Entity entity, const StateScoped<Scene>& scope) {
        if (scope.value == Scene::Camera) ++scoped_to_camera;
        if (const auto* name = world.get<DisplayName>(entity)) {
            names.push_back(name->key);
            EXPECT_EQ(*world.get<controls::Controlled>(entity), (controls::Controlled{{-140.0f, 32.5f}}));
            EXPECT_NE(world.get<FromDef>(entity), nullptr);
        }
    });
    // Exactly one name: the hero changed after the save must be gone or overwritten and may not
    // stand beside the loaded one as "core:other".
    EXPECT_EQ(names, std::vector<std::string>{"core:hero"});
    // Both entities count, although the scope had been removed from the second before the load.
    EXPECT_EQ(scoped_to_camera, 2);
}

using quillon_demo::testing::count_from_def;

// A full press takes two frames, one with the key down and one with it up. Without the release the
// next tap of the same key would not be a new press.
void tap(quillon_demo::testing::BuiltDemo& demo, quillon_input::mapping::Key key) {
    demo.world().resource_mut<quillon_input::state::Input>().push_event(quillon_input::state::KeyInput{key, true});
    demo.frame();
    demo.world().resource_mut<quillon_input::state::Input>().push_event(quillon_input::state::KeyInput{key, false});
    demo.frame();
}

// Runs the whole demo, so the keys pass through the real key map and the save step through the
// real schedule, unlike in the small world above.
TEST(Saves, TheBuiltDemoQuickSavesAndLoadsItsSceneThroughItsKeys) {
    quillon_demo::testing::BuiltDemo demo(quillon_demo::testing::few_sprites());
    auto& world = demo.world();
    const Saves& installed = world.resource<Saves>();
    EXPECT_EQ(installed.status, "");
    EXPECT_EQ(installed.autosave_interval, 0u);
    EXPECT_EQ(installed.autosaves_kept, 3u);
    // The ids are looked up by name in the installed map. A changed order of the actions does not
    // matter, a changed name does.
    EXPECT_EQ(installed.save_quick, *world.resource<quillon_input::state::Input>().map().action_id("core:save_quick"));
    EXPECT_EQ(installed.load_quick, *world.resource<quillon_input::state::Input>().map().action_id("core:load_quick"));
    quillon_test::TempDir slots;
    // Has to come before the first key press, so that the quick save lands in the temporary folder
    // and not in the storage the demo was built with.
    quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(slots.path()));

    demo.frame();
    const std::size_t spawned = count_from_def(world);
    ASSERT_GT(spawned, 0u);
    tap(demo, quillon_input::mapping::Key::F5);
    EXPECT_THAT(world.resource<Saves>().status, ::testing::StartsWith("Saved 'quick' at tick "));
    auto bytes = quillon_save::read_slot_bytes(*world.resource<quillon::saves::Saves>().storage, "quick");
    ASSERT_TRUE(bytes.has_value());
    auto header = quillon_save::decode_save_header(*bytes);
    ASSERT_TRUE(header.has_value());
    // Pins the schema number that the demo writes into its headers; a change of it has to be made
    // here as well.
    EXPECT_EQ(header->header.schema, 3u);

    tap(demo, quillon_input::mapping::Key::F9);
    EXPECT_THAT(world.resource<Saves>().status, ::testing::StartsWith("Loaded "));
    // The same scene: nothing is queued, and the loaded entities stand alone.
    EXPECT_EQ(world.resource<State<Scene>>().value, Scene::Sprites);
    EXPECT_FALSE(world.contains_resource<PendingSceneLoad>());
    // The same number as before the save: the load put the saved entities in place of the old ones
    // and did not add them to those.
    EXPECT_EQ(count_from_def(world), spawned);
}

// The save is made in the sprites scene and loaded from the collision scene. Such a load cannot be
// done in one go: the transition has to leave one scene and enter the other, and the request waits
// in a resource until then.
TEST(Saves, ASaveOfAnotherSceneIsLoadedThroughTheSceneTransition) {
    quillon_demo::testing::BuiltDemo demo(quillon_demo::testing::few_sprites());
    auto& world = demo.world();
    quillon_test::TempDir slots;
    quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(slots.path()));
    demo.frame();
    const std::size_t spawned = count_from_def(world);
    ASSERT_GT(spawned, 0u);
    tap(demo, quillon_input::mapping::Key::F5);
    tap(demo, quillon_input::mapping::Key::Tab);
    ASSERT_EQ(world.resource<State<Scene>>().value, Scene::Collision);

    tap(demo, quillon_input::mapping::Key::F9);
    // Gives the pending load up to four more frames, and the check after it fails if they were not
    // enough. The bound keeps a load that does not finish from hanging the test.
    for (int frame = 0; frame < 4 && world.contains_resource<PendingSceneLoad>(); ++frame) demo.frame();
    EXPECT_FALSE(world.contains_resource<PendingSceneLoad>());
    EXPECT_THAT(world.resource<Saves>().status, ::testing::StartsWith("Loaded "));
    // The transition left the collision scene: none of its entities remain.
    EXPECT_EQ(world.resource<State<Scene>>().value, Scene::Sprites);
    quillon_ecs::QueryState<const StateScoped<Scene>> scoped;
    scoped.for_each(world, [](const StateScoped<Scene>& scope) { EXPECT_EQ(scope.value, Scene::Sprites); });
    // The saved entities took the place of what the sprites scene's entry spawned.
    EXPECT_EQ(count_from_def(world), spawned);
}

// The pending request names another slot than the one that fails. It has to go all the same, or an
// earlier request would still be carried out after the player was told that the load failed.
TEST(Saves, AFailedLoadLeavesNothingPending) {
    DemoWorld w;
    w.world().insert_resource(PendingSceneLoad{.slot = "quick"});
    EXPECT_TRUE(load_slot_report(w.world(), "missing").failed);
    EXPECT_FALSE(w.world().contains_resource<PendingSceneLoad>());
}

}  // namespace
