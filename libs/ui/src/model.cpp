#include "quillon_ui/model.hpp"

#include <algorithm>
#include <utility>

namespace quillon_ui::model {

bool operator==(const UiValue& a, const UiValue& b) {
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

const UiValue* model_get(const UiModel& model, std::string_view path) {
    const auto found = model.index_.find(path);
    const bool present = found != model.index_.end();
    if (model.reads_ != nullptr) model.reads_->note(path, present ? found->second.changed : 0);
    return present ? found->second.value : nullptr;
}

void model_set(UiModel& model, std::string_view path, UiValue value) {
    const auto found = model.index_.find(path);
    if (found != model.index_.end()) {
        if (*found->second.value == value) return;
        *found->second.value = std::move(value);
        found->second.changed = ++model.revision_;
    } else {
        const auto inserted = model.values_.emplace(std::string(path), std::move(value)).first;
        model.index_.emplace(inserted->first, UiModel::Slot{&inserted->second, ++model.revision_});
    }
}

std::uint64_t path_revision(const UiModel& model, std::string_view path) {
    const auto found = model.index_.find(path);
    return found == model.index_.end() ? 0 : found->second.changed;
}

bool reads_unchanged(const UiModel& model, std::span<const ModelRead> reads) {
    for (const auto& [path, changed] : reads) {
        if (path_revision(model, path) != changed) return false;
    }
    return true;
}

ModelReads::ModelReads(const UiModel& model) : model_(model), outer_(model.reads_) { model.reads_ = this; }

ModelReads::~ModelReads() { model_.reads_ = outer_; }

std::vector<ModelRead> ModelReads::take() {
    std::sort(reads_.begin(), reads_.end());
    reads_.erase(std::unique(reads_.begin(), reads_.end()), reads_.end());
    return std::exchange(reads_, {});
}

void ModelReads::note(std::string_view path, std::uint64_t changed) {
    // A path read again right away (a binding looked up twice) is listed once; other
    // repeats go when the list is taken.
    if (reads_.empty() || reads_.back().first != path) reads_.emplace_back(std::string(path), changed);
    if (outer_ != nullptr) outer_->note(path, changed);
}

void model_set_text(UiModel& model, std::string_view path, std::string_view text) {
    model_set(model, path, UiValue::text(std::string(text)));
}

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
