// The UI model: what counts as a change, revisions, exact paths, the list reorder and the
// reads of a few paths checked later.
#include "quillon_ui/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using quillon_ui::model::model_get;
using quillon_ui::model::model_move_list_item;
using quillon_ui::model::model_remove_under;
using quillon_ui::model::model_set;
using quillon_ui::model::model_set_text;
using quillon_ui::model::ModelReads;
using quillon_ui::model::ModelReadSet;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;

// NaN never compares equal to itself, so a value holding one differs even from an identical copy.
// The table below relies on that for both the number and the pair.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr float NaNf = std::numeric_limits<float>::quiet_NaN();

// Each case stores a value at "p" in an empty model and writes a second value over it. The
// revision then tells whether the model took the write as a change: 2 if it did, 1 if it did not.
TEST(UiModel, WritingOverAValueChangesTheRevisionOnlyWhenTheValueDiffers) {
    struct Case {
        const char* what;
        UiValue stored;
        UiValue written;
        bool changes;
    };
    // Equality needs the same kind of value first, so text "1" and number 1 differ in both
    // directions. Numbers then compare as floating point, which makes -0 equal to 0 and NaN
    // unequal to NaN. Lists compare item by item in order, so a reordered or shortened list is a
    // change.
    const Case cases[] = {
        {"equal number", UiValue::number(2.0), UiValue::number(2.0), false},
        {"other number", UiValue::number(2.0), UiValue::number(2.5), true},
        {"NaN over NaN", UiValue::number(NaN), UiValue::number(NaN), true},
        {"-0 over 0", UiValue::number(0.0), UiValue::number(-0.0), false},
        {"pair with NaN", UiValue::pair(1.0f, NaNf), UiValue::pair(1.0f, NaNf), true},
        {"equal pair", UiValue::pair(1.0f, 2.0f), UiValue::pair(1.0f, 2.0f), false},
        {"pair, second differs", UiValue::pair(1.0f, 2.0f), UiValue::pair(1.0f, 3.0f), true},
        {"text over number", UiValue::number(1.0), UiValue::text("1"), true},
        {"number over text", UiValue::text("1"), UiValue::number(1.0), true},
        {"equal text", UiValue::text("abc"), UiValue::text("abc"), false},
        {"longer text", UiValue::text("abc"), UiValue::text("abcd"), true},
        {"equal list", UiValue::list({"a", "b"}), UiValue::list({"a", "b"}), false},
        {"reordered list", UiValue::list({"a", "b"}), UiValue::list({"b", "a"}), true},
        {"shorter list", UiValue::list({"a", "b"}), UiValue::list({"a"}), true},
        {"equal bool", UiValue::boolean(true), UiValue::boolean(true), false},
        {"other bool", UiValue::boolean(true), UiValue::boolean(false), true},
    };
    for (const Case& c : cases) {
        // A new model for each case lets the checks use absolute revisions instead of differences.
        UiModel model;
        model_set(model, "p", c.stored);
        // The first write to an absent path counts as a change, taking the revision from 0 to 1.
        // This is an ASSERT because the next check counts on from that value.
        ASSERT_EQ(model.revision(), 1u) << c.what;
        model_set(model, "p", c.written);
        EXPECT_EQ(model.revision(), c.changes ? 2u : 1u) << c.what;
        // Overwriting keeps the single entry, whether or not the value changed.
        EXPECT_EQ(model.values().size(), 1u) << c.what;
    }
}

// 0.0 == -0.0 holds, so the second write counts as no change, and it must then leave the stored
// value alone instead of replacing it quietly without a new revision.
TEST(UiModel, AnUnchangedNegativeZeroKeepsTheStoredSign) {
    UiModel model;
    model_set(model, "p", UiValue::number(0.0));
    model_set(model, "p", UiValue::number(-0.0));
    // The sign bit has to be read directly, since comparing the number with 0.0 passes for either
    // zero.
    EXPECT_FALSE(std::signbit(model_get(model, "p")->as<UiValue::Number>()->value));
}

// Lookup does no trimming, no case folding and no matching of prefixes. A path that differs by one
// trailing space or one capital letter is a separate entry with its own value.
TEST(UiModel, PathsAreExactByteStrings) {
    UiModel model;
    model_set_text(model, "a.b", "x");
    EXPECT_NE(model_get(model, "a.b"), nullptr);
    EXPECT_EQ(model_get(model, "a.b "), nullptr);
    EXPECT_EQ(model_get(model, "A.b"), nullptr);
    // Writing "a.b" creates no entry for its parent "a", as the dot has no meaning for a plain
    // lookup.
    EXPECT_EQ(model_get(model, "a"), nullptr);
    model_set_text(model, "a.b ", "y");
    model_set_text(model, "A.b", "z");
    EXPECT_EQ(model.values().size(), 3u);
    // Three new paths were written, and each raised the revision by one.
    EXPECT_EQ(model.revision(), 3u);
    // Byte order: upper case first, a proper prefix before its continuations.
    std::vector<std::string> keys;
    // Iteration order is part of what the model promises here, so the keys are collected as they
    // come and not sorted first.
    for (const auto& [key, value] : model.values()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"A.b", "a.b", "a.b "}));
    EXPECT_EQ(model_get(model, "a.b")->as<UiValue::Text>()->text, "x");
}

// The target is an index into the list after the item has been taken out. Moving "a" to 1 in a, b,
// c first leaves b, c and then inserts at 1, which gives b, a, c.
TEST(UiModel, ListReorder) {
    struct Case {
        const char* what;
        UiValue stored;
        const char* item;
        std::size_t target;
        // The expected return value: true when the path holds a list that contains the item, even
        // if the resulting list equals the stored one.
        bool written;
        std::vector<std::string> after;
    };
    // A target beyond the end is cut to the end, so 99 appends to the remaining b, c. With x, y, x
    // and target 2, taking the first x leaves y, x and the insertion gives y, x, x. Taking the
    // last x instead would give back x, y, x, so the case shows which duplicate moves.
    const Case cases[] = {
        {"to the front", UiValue::list({"a", "b", "c"}), "c", 0, true, {"c", "a", "b"}},
        {"to the middle", UiValue::list({"a", "b", "c"}), "a", 1, true, {"b", "a", "c"}},
        {"beyond the end appends", UiValue::list({"a", "b", "c"}), "a", 99, true, {"b", "c", "a"}},
        {"first of equal items moves", UiValue::list({"x", "y", "x"}), "x", 2, true, {"y", "x", "x"}},
        {"missing item", UiValue::list({"a", "b"}), "z", 0, false, {"a", "b"}},
    };
    for (const Case& c : cases) {
        UiModel model;
        model_set(model, "tabs.order", c.stored);
        EXPECT_EQ(model_move_list_item(model, "tabs.order", c.item, c.target), c.written) << c.what;
        EXPECT_EQ(model_get(model, "tabs.order")->as<UiValue::List>()->items, c.after) << c.what;
    }
    // A path holding text and a path holding nothing are both refused. The revision stays at 1,
    // the value left by the single write above.
    UiModel model;
    model_set_text(model, "tabs.order", "a");
    EXPECT_FALSE(model_move_list_item(model, "tabs.order", "a", 0));
    EXPECT_FALSE(model_move_list_item(model, "absent", "a", 0));
    EXPECT_EQ(model.revision(), 1u);
    // Moving an item to where it already stands writes an equal list: no change.
    model_set(model, "l", UiValue::list({"a", "b"}));
    // The call reports success because list and item were found. The revision of 2 comes from the
    // model_set just before it, not from the move.
    EXPECT_TRUE(model_move_list_item(model, "l", "a", 0));
    EXPECT_EQ(model.revision(), 2u);
}

// A set of reads stands while the paths read hold what they held, whatever else changes,
// and only for the model (or the model moved from it) that was read.
TEST(UiModel, RemovingUnderAPrefixTakesItAndWhatContinuesItAfterADot) {
    // The paths are picked for their byte order. '!' and '-' sort before '.', so "toast.3!" and
    // "toast.3-x" stand between "toast.3" and "toast.3.a". The entries to remove are therefore not
    // one unbroken run, and a walk that stops at the first path that does not match would leave
    // the children behind.
    const std::vector<std::string> paths = {"toast",     "toast.3",        "toast.3!",       "toast.3-x",
                                            "toast.3.a", "toast.3.detail", "toast.3.d.deep", "toast.30.title",
                                            "toast.4.a", "toast.3x"};
    UiModel model;
    // Each path stores its own name as text, so a survivor that ended up with another entry's
    // value would show below.
    for (const std::string& path : paths) model_set_text(model, path, path);
    const std::uint64_t revision = model.revision();
    // The four are "toast.3" itself and the three paths that go on with a dot after it. Together
    // they raise the revision once, not once per entry.
    EXPECT_EQ(model_remove_under(model, "toast.3"), 4u);
    EXPECT_EQ(model.revision(), revision + 1);
    std::vector<std::string> left;
    for (const auto& [path, value] : model.values()) {
        left.push_back(path);
        // Survivors are also looked up by path, because iteration alone would not show that
        // lookups still reach the right entry after the removal.
        EXPECT_EQ(*model_get(model, path), UiValue::text(path));
    }
    // After the common "toast.3" the order is '!', '-', '0', 'x', and "toast.4.a" follows them
    // all. "toast.30.title" stays because a digit, not a dot, comes after the prefix.
    EXPECT_EQ(left,
              (std::vector<std::string>{"toast", "toast.3!", "toast.3-x", "toast.30.title", "toast.3x", "toast.4.a"}));
    for (const char* gone : {"toast.3", "toast.3.a", "toast.3.detail", "toast.3.d.deep"}) {
        EXPECT_EQ(model_get(model, gone), nullptr) << gone;
    }
    // Nothing left to remove: nothing changes.
    EXPECT_EQ(model_remove_under(model, "toast.3"), 0u);
    EXPECT_EQ(model.revision(), revision + 1);
    // A removed path can be written again.
    model_set_text(model, "toast.3.a", "again");
    EXPECT_EQ(*model_get(model, "toast.3.a"), UiValue::text("again"));
}

// While a ModelReads object is alive, model_get calls on its model are recorded. take() hands the
// record over as a ModelReadSet, which can later be asked whether those paths still hold what they
// held.
TEST(ModelReads, ASetStandsUntilAPathReadChanges) {
    using Change = void (*)(UiModel&);
    struct Case {
        const char* what;
        Change change;
        bool unchanged;
    };
    // Reading an absent path is recorded too, so writing "empty" later breaks the set. Writing an
    // equal value does not, nor does a removal that finds nothing to remove.
    const Case cases[] = {
        {"nothing", [](UiModel&) {}, true},
        {"a path not read", [](UiModel& m) { model_set_text(m, "other", "x"); }, true},
        {"the same value written", [](UiModel& m) { model_set_text(m, "read", "a"); }, true},
        {"a path read", [](UiModel& m) { model_set_text(m, "read", "b"); }, false},
        {"a path read when empty", [](UiModel& m) { model_set_text(m, "empty", "now"); }, false},
        {"nothing removed", [](UiModel& m) { model_remove_under(m, "absent"); }, true},
        {"a path read removed", [](UiModel& m) { model_remove_under(m, "read"); }, false},
        // Any removal: the set's slots are not looked at again.
        {"a path not read removed",
         [](UiModel& m) {
             // The path is written and then removed, so the contents end up as they were when
             // read. The set still reports a change, which costs its user a needless refresh but
             // never hides a real one.
             model_set_text(m, "other", "x");
             model_remove_under(m, "other");
         },
         false},
    };
    for (const Case& c : cases) {
        UiModel model;
        model_set_text(model, "read", "a");
        ModelReads reads(model);
        // Three reads cover two different paths: the repeated "read" is counted once, and "empty"
        // counts although nothing is stored there.
        model_get(model, "read");
        model_get(model, "empty");
        model_get(model, "read");
        ModelReadSet set = reads.take();
        EXPECT_EQ(set.size(), 2u) << c.what;
        c.change(model);
        EXPECT_EQ(set.unchanged(model), c.unchanged) << c.what;
        // Asked again, the answer is the same.
        EXPECT_EQ(set.unchanged(model), c.unchanged) << c.what;
    }

    // Recorders can be nested on one model. A read made while both are alive belongs to both sets,
    // so an outer result also depends on what was read inside an inner one.
    UiModel model;
    model_set_text(model, "read", "a");
    ModelReadSet outer_set;
    {
        // The inner recorder must end before the outer one is taken, which the nested blocks
        // ensure.
        ModelReads outer(model);
        ModelReadSet inner_set;
        {
            ModelReads inner(model);
            model_get(model, "read");
            inner_set = inner.take();
        }
        EXPECT_EQ(inner_set.size(), 1u);
        outer_set = outer.take();
    }
    // The outer list saw the inner list's read.
    model_set_text(model, "read", "b");
    EXPECT_FALSE(outer_set.unchanged(model));

    // A new set is recorded while "read" holds "b". The checks below use it to show which model a
    // set belongs to.
    ModelReads reads(model);
    model_get(model, "read");
    ModelReadSet set = reads.take();
    // The set follows the contents into the model they were moved to. The source no longer counts
    // as the model that was read.
    UiModel moved(std::move(model));
    EXPECT_TRUE(set.unchanged(moved));
    EXPECT_FALSE(set.unchanged(model));
    // This model holds the same text at the same path but was never the one read, so equal
    // contents are not enough.
    UiModel other;
    model_set_text(other, "read", "b");
    EXPECT_FALSE(set.unchanged(other));
}

}  // namespace
