#pragma once
// The UI model: the store of values that UI definitions bind to, by path. Writers put
// values with `model_set`, which compares before it writes: storing the value already
// held changes neither the map nor the revision, costs one lookup and one comparison and
// allocates nothing. Readers tell whether anything changed by comparing `revision` with
// the one they saw last.
//
//     UiModel model;
//     model_set(model, "stats.tick", UiValue::number(42));   // revision 1
//     model_set(model, "stats.tick", UiValue::number(42));   // unchanged, still 1
//     model_set_text(model, "scene.current", "city");        // revision 2
//
// Paths are compared as byte strings: the model gives no meaning to dots, brackets or case.
//
// Each path also carries the revision at which its value last changed, so that a reader
// that keeps what it made from a few paths can tell whether those paths changed without
// caring about the others: `ModelReads` lists the paths read while it watches, and the
// `ModelReadSet` it gives checks them later.
//
//     ModelReads reads(model);
//     ... model_get(model, "stats.tick") ...                // recorded
//     ModelReadSet seen = reads.take();
//     model_set(model, "scene.label", UiValue::text("x"));  // another path
//     seen.unchanged(model);                                 // still true

#include "quillon_base/string_hash.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quillon_ui::model {

/// One value of the model. Variants in order (the tag byte): `Text`, `Number`, `Bool`,
/// `List`, `Pair`.
struct UiValue {
    struct Text {
        std::string text;
    };
    struct Number {
        double value;
    };
    struct Bool {
        bool value;
    };
    struct List {
        std::vector<std::string> items;
    };
    /// The x and y of a two-axis control.
    struct Pair {
        float first;
        float second;
    };

    std::variant<Text, Number, Bool, List, Pair> value{};

    static UiValue text(std::string text) { return {Text{std::move(text)}}; }
    static UiValue number(double value) { return {Number{value}}; }
    static UiValue boolean(bool value) { return {Bool{value}}; }
    static UiValue list(std::vector<std::string> items) { return {List{std::move(items)}}; }
    static UiValue pair(float first, float second) { return {Pair{first, second}}; }

    /// The payload when the value is of variant V, else null.
    template <typename V>
    const V* as() const {
        return std::get_if<V>(&value);
    }

    /// Same variant and equal payloads: texts and list items byte for byte; numbers and
    /// pair components by IEEE-754 equality (a NaN equals nothing, 0.0 equals -0.0).
    friend bool operator==(const UiValue& a, const UiValue& b);
};

class ModelReads;
class ModelReadSet;

/// The model resource. Not copyable: one model belongs to one UI instance.
///
/// The values are kept in an ordered map (iteration in byte order of the paths) and found
/// through a hash index over the map's keys, so a lookup costs one hash probe whatever the
/// number of paths. Both change only through `model_set`.
class UiModel {
public:
    static constexpr std::string_view type_path = "quillon_ui::model::UiModel";

    using ValueMap = std::map<std::string, UiValue, std::less<>>;

    UiModel();
    UiModel(const UiModel&) = delete;
    UiModel& operator=(const UiModel&) = delete;
    /// The values move with their identity; the model moved from is empty and new.
    UiModel(UiModel&& other) noexcept;
    UiModel& operator=(UiModel&& other) noexcept;

    /// Every bound value by path, in byte order of the paths.
    const ValueMap& values() const { return values_; }
    /// Raised by exactly one by every `model_set` that changes the model; never lowered.
    std::uint64_t revision() const { return revision_; }

private:
    /// A stored value and the revision at which it last changed.
    struct Slot {
        UiValue* value = nullptr;
        std::uint64_t changed = 0;
    };

    friend const UiValue* model_get(const UiModel& model, std::string_view path);
    friend void model_set(UiModel& model, std::string_view path, UiValue value);
    friend std::size_t model_remove_under(UiModel& model, std::string_view prefix);
    friend std::uint64_t path_revision(const UiModel& model, std::string_view path);
    friend class ModelReads;
    friend class ModelReadSet;

    ValueMap values_{};
    /// The map's keys (views of the map's own strings, which never move) to their values.
    std::unordered_map<std::string_view, Slot, quillon::StringHash, std::equal_to<>> index_{};
    std::uint64_t revision_ = 0;
    /// Raised by every removal: read sets taken before one point at slots that may be gone.
    std::uint64_t removals_ = 0;
    /// Unique to this model and the models moved from it: what a `ModelReadSet` was read
    /// from (the index's slots, which it points at, move along).
    std::uint64_t identity_;
    /// The reads being listed, if any.
    mutable ModelReads* reads_ = nullptr;
};

/// The paths read from one model and the revisions of their values then.
class ModelReadSet {
public:
    /// Whether `model` is the model read and every path read holds the value it held then.
    /// A set found unchanged remembers the model's revision, so that the next check against
    /// a model that has not changed at all costs nothing per path.
    bool unchanged(const UiModel& model);
    /// The number of distinct paths read.
    std::size_t size() const { return present_.size() + absent_.size(); }

private:
    friend class ModelReads;
    std::uint64_t model_ = 0;
    std::uint64_t revision_ = 0;
    /// The model's removal count when the reads began; after another removal the set is
    /// changed without its slots being looked at.
    std::uint64_t removals_ = 0;
    /// The last-change revision of each path found, as the model holds it, and its value.
    std::vector<std::pair<const std::uint64_t*, std::uint64_t>> present_{};
    /// The paths found empty.
    std::vector<std::string> absent_{};
};

/// Lists the paths `model_get` reads from a model while it lives. Lists nest: a read is
/// listed by every list alive. The model must outlive it.
class ModelReads {
public:
    explicit ModelReads(const UiModel& model);
    ~ModelReads();
    ModelReads(const ModelReads&) = delete;
    ModelReads& operator=(const ModelReads&) = delete;

    /// The reads so far, each path once; the list starts over.
    ModelReadSet take();

    /// Lists the reads of `set`, found unchanged, in every list alive on `model`, as if
    /// they were made now: for a result taken over from the time they were made.
    static void relist(const UiModel& model, const ModelReadSet& set);

private:
    friend const UiValue* model_get(const UiModel& model, std::string_view path);
    void note(const std::uint64_t* changed);
    void note_absent(std::string_view path);

    const UiModel& model_;
    ModelReads* outer_ = nullptr;
    ModelReadSet reads_{};
};

/// The revision at which the value of `path` last changed; 0 when it holds none.
std::uint64_t path_revision(const UiModel& model, std::string_view path);

/// The value stored under exactly `path`, or null.
const UiValue* model_get(const UiModel& model, std::string_view path);

/// Stores `value` under `path` unless an equal value of the same variant is stored there:
/// a replaced value keeps its key, a new path is inserted; either raises the revision by
/// one. An equal value is dropped and nothing changes.
void model_set(UiModel& model, std::string_view path, UiValue value);

/// `model_set` of a `Text` holding a copy of `text`.
void model_set_text(UiModel& model, std::string_view path, std::string_view text);

/// Removes the value under exactly `prefix` and every value whose path continues it after
/// a "." ("toast.3" removes "toast.3" and "toast.3.title", not "toast.30"), freeing them,
/// and returns how many went. Removing anything raises the revision by one, and every
/// read set taken before counts as changed from then on.
std::size_t model_remove_under(UiModel& model, std::string_view prefix);

/// The list reorder of a UI event: when `path` holds a `List` containing `item`, the first
/// item equal to it is removed and inserted again at `target_index` (clamped to the length
/// after the removal), and the new list is written with `model_set`. Writes nothing and
/// returns false when the path holds no `List` or the list lacks the item.
bool model_move_list_item(UiModel& model, std::string_view path, std::string_view item, std::size_t target_index);

}  // namespace quillon_ui::model
