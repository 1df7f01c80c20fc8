/*
 * Keeps UI values under dotted paths and tracks which of them a reader has used. Each stored path
 * has a slot with the revision of its last change, and the model counts revisions and removals as
 * a whole. While a ModelReads is alive, model_get reports each lookup to it; the set it hands out
 * can later be asked whether anything it read has changed. Sets hold the addresses of slots, so
 * identity and removal count must match before those addresses are followed.
 */
#include "quillon_ui/model.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

namespace quillon_ui::model {

bool operator==(const UiValue& a, const UiValue& b) {
    // Checked first because std::get below throws when b holds another alternative. Numbers
    // compare as floating point, so NaN differs even from itself.
    if (a.value.index() != b.value.index()) return false;
    return std::visit(
        [&](const auto& x) {
            using V = std::decay_t<decltype(x)>;
            const V& y = std::get<V>(b.value);
            if constexpr (std::is_same_v<V, UiValue::Text>)
                return x.text == y.text;
            else if constexpr (std::is_same_v<V, UiValue::Number>)
                return x.value == y.value;
            else if constexpr (std::is_same_v<V, UiValue::Bool>)
                return x.value == y.value;
            else if constexpr (std::is_same_v<V, UiValue::List>)
                return x.items == y.items;
            else
                return x.first == y.first && x.second == y.second;
        },
        a.value);
}

namespace {

std::atomic<std::uint64_t> last_model_identity{0};

// Only uniqueness matters here, not ordering with other memory, so relaxed order is enough. The
// first identity is 1.
std::uint64_t new_model_identity() { return last_model_identity.fetch_add(1, std::memory_order_relaxed) + 1; }

template <typename T>
void sort_unique(std::vector<T>& items) {
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

}  // namespace

UiModel::UiModel() : identity_(new_model_identity()) {}

// The identity travels with the contents, so read sets taken from the source go on matching them
// here. The source gets a new identity, and old sets no longer match it.
UiModel::UiModel(UiModel&& other) noexcept
    : values_(std::move(other.values_)),
      index_(std::move(other.index_)),
      revision_(other.revision_),
      removals_(other.removals_),
      identity_(std::exchange(other.identity_, new_model_identity())) {
    // A moved-from container is only guaranteed to be valid, not empty, so both are cleared
    // explicitly.
    other.values_.clear();
    other.index_.clear();
    other.revision_ = 0;
}

UiModel& UiModel::operator=(UiModel&& other) noexcept {
    if (this == &other) return *this;
    values_ = std::move(other.values_);
    index_ = std::move(other.index_);
    revision_ = std::exchange(other.revision_, 0);
    removals_ = std::exchange(other.removals_, 0);
    identity_ = std::exchange(other.identity_, new_model_identity());
    other.values_.clear();
    other.index_.clear();
    return *this;
}

// A miss is recorded as well, because a result that relied on a path being absent goes stale once
// the path appears.
const UiValue* model_get(const UiModel& model, std::string_view path) {
    const auto found = model.index_.find(path);
    if (found == model.index_.end()) {
        if (model.reads_ != nullptr) model.reads_->note_absent(path);
        return nullptr;
    }
    if (model.reads_ != nullptr) model.reads_->note(&found->second.changed);
    return found->second.value;
}

void model_set(UiModel& model, std::string_view path, UiValue value) {
    const auto found = model.index_.find(path);
    if (found != model.index_.end()) {
        // Writing an equal value leaves every revision alone, so readers of the path still count
        // as unchanged.
        if (*found->second.value == value) return;
        *found->second.value = std::move(value);
        found->second.changed = ++model.revision_;
    } else {
        const auto inserted = model.values_.emplace(std::string(path), std::move(value)).first;
        model.index_.emplace(inserted->first, UiModel::Slot{&inserted->second, ++model.revision_});
    }
}

// Removes the path itself and all paths below it: "a.b" takes "a.b" and "a.b.c" but not "a.bc".
// However many go, the revision and the removal count rise by one; when nothing matches, both
// stay.
std::size_t model_remove_under(UiModel& model, std::string_view prefix) {
    std::size_t removed = 0;
    const auto remove = [&](UiModel::ValueMap::iterator at) {
        // The index entry goes first, since its key is looked up through at->first, which ends
        // with the value's erase.
        model.index_.erase(std::string_view(at->first));
        ++removed;
        return model.values_.erase(at);
    };
    // The exact path is handled apart because others may sort between it and its children: "a.b-x"
    // comes before "a.b.c".
    if (const auto exact = model.values_.find(prefix); exact != model.values_.end()) remove(exact);
    // The paths continuing "{prefix}." follow one another in byte order.
    const std::string below = std::string(prefix) + ".";
    for (auto at = model.values_.lower_bound(below); at != model.values_.end() && at->first.starts_with(below);) {
        at = remove(at);
    }
    if (removed > 0) {
        ++model.revision_;
        ++model.removals_;
    }
    return removed;
}

// 0 stands for an absent path. A stored one has at least 1, as model_set raises the counter before
// it stores it.
std::uint64_t path_revision(const UiModel& model, std::string_view path) {
    const auto found = model.index_.find(path);
    return found == model.index_.end() ? 0 : found->second.changed;
}

bool ModelReadSet::unchanged(const UiModel& model) {
    // Must stay ahead of the loop below: after a removal, or with another model, the addresses in
    // present_ may no longer point to live slots.
    if (model.identity_ != model_ || model.removals_ != removals_) return false;
    if (model.revision_ == revision_) return true;
    for (const auto& [changed, seen] : present_) {
        if (*changed != seen) return false;
    }
    for (const std::string& path : absent_) {
        if (model.index_.contains(path)) return false;
    }
    // Remembering the current revision lets the next call return early until the model changes
    // again.
    revision_ = model.revision_;
    return true;
}

// Recorders on one model nest like a stack: the new one becomes current and the destructor
// restores the previous one. They must therefore end in reverse order of creation, and before the
// model does.
ModelReads::ModelReads(const UiModel& model) : model_(model), outer_(model.reads_) {
    model.reads_ = this;
    reads_.model_ = model.identity_;
    reads_.revision_ = model.revision_;
    reads_.removals_ = model.removals_;
}

ModelReads::~ModelReads() { model_.reads_ = outer_; }

// Hands over the reads so far and starts an empty set at the model's current counters, so
// recording can go on. A slot read both before and after a change keeps two pairs, and the older
// one makes the set count as changed.
ModelReadSet ModelReads::take() {
    sort_unique(reads_.present_);
    sort_unique(reads_.absent_);
    ModelReadSet taken = std::exchange(reads_, {});
    reads_.model_ = model_.identity_;
    reads_.revision_ = model_.revision_;
    reads_.removals_ = model_.removals_;
    return taken;
}

// Reports the reads of an earlier set to the current recorder as if they had just happened, with
// present revisions instead of the recorded ones. The slots must still exist, which holds when
// unchanged() has just returned true for this model.
void ModelReads::relist(const UiModel& model, const ModelReadSet& set) {
    ModelReads* reads = model.reads_;
    if (reads == nullptr) return;
    for (const auto& [changed, seen] : set.present_) reads->note(changed);
    for (const std::string& path : set.absent_) reads->note_absent(path);
}

void ModelReads::note(const std::uint64_t* changed) {
    // A path read again right away (a binding looked up twice) is listed once; other
    // repeats go when the list is taken.
    if (reads_.present_.empty() || reads_.present_.back().first != changed) {
        reads_.present_.emplace_back(changed, *changed);
    }
    // Enclosing recorders get the read too, so an outer set covers everything read inside it.
    if (outer_ != nullptr) outer_->note(changed);
}

void ModelReads::note_absent(std::string_view path) {
    if (reads_.absent_.empty() || reads_.absent_.back() != path) reads_.absent_.emplace_back(path);
    if (outer_ != nullptr) outer_->note_absent(path);
}

void model_set_text(UiModel& model, std::string_view path, std::string_view text) {
    model_set(model, path, UiValue::text(std::string(text)));
}

// Moves the first item equal to the given one. The target index counts positions after the item is
// taken out: in a, b, c, moving a to 1 gives b, a, c, and moving it to 9 puts it last. A move to
// the same place returns true but leaves the revision alone.
bool model_move_list_item(UiModel& model, std::string_view path, std::string_view item, std::size_t target_index) {
    const UiValue* stored = model_get(model, path);
    const auto* list = stored ? stored->as<UiValue::List>() : nullptr;
    if (list == nullptr) return false;
    std::vector<std::string> items = list->items;
    const auto at = std::find(items.begin(), items.end(), item);
    if (at == items.end()) return false;
    std::string moved = std::move(*at);
    items.erase(at);
    const std::size_t index = std::min(target_index, items.size());
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(moved));
    model_set(model, path, UiValue::list(std::move(items)));
    return true;
}

}  // namespace quillon_ui::model
