/*
 * Runs the widget gallery page: it writes the page's data into the UI model under "gallery." keys
 * and answers its actions, toggles, text choices and sort requests. GalleryState holds what lasts
 * between events; the tree and sort handlers change it first and then rewrite the model keys that
 * follow from it, and refresh_gallery_model writes those same keys from the state. Tree rows in
 * the model are numbered by their place among the visible rows, not by node, so the writer and the
 * toggle handler both go through gallery_visible_rows with the same expanded set.
 */
#include "quillon_demo/gallery.hpp"

#include "quillon_demo/game_ui.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_ui/scale.hpp>
#include <quillon_ui/system/popups.hpp>
#include <quillon_ui/system/theme_override.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace quillon_demo::gallery {
namespace {

using quillon_ui::model::model_set;
using quillon_ui::model::model_set_text;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;

// Children are indices into this same array, so inserting or moving an entry means renumbering the
// child lists. The root has to stay at index 0, where gallery_visible_rows starts its walk.
const std::array<TreeNode, TREE_NODE_COUNT>& tree() {
    static const std::array<TreeNode, TREE_NODE_COUNT> nodes = {{
        {"quillon", {1, 4, 6, 8}},
        {"render", {2, 3}},
        {"sprites & atlas", {}},
        {"vector map", {}},
        {"ui", {5}},
        {"defs windows", {}},
        {"ecs & simulation", {7}},
        {"deterministic rng", {}},
        {"platform", {9, 10}},
        {"vfs / storage", {}},
        {"tasks / net", {}},
    }};
    return nodes;
}

// Prefix and suffix must match the "gallery.tree.N.expanded" keys that write_gallery_tree builds,
// because tree_toggle_row takes the row number out from between them.
constexpr std::string_view TREE_PREFIX = "gallery.tree.";
constexpr std::string_view EXPANDED_SUFFIX = ".expanded";
constexpr std::string_view LIGHT_THEME = "core:ui_theme_light";
// Ticks the progress value needs to run from 0 up to its restart.
constexpr std::uint64_t PROGRESS_PERIOD = 250;

ui::GameUi& game_ui(quillon_ecs::World& world) { return world.resource_mut<ui::GameUi>(); }

// A float the way the UI's text fields mean it: the whole text, one optional leading '+'.
std::optional<float> parse_f32(std::string_view text) {
    // std::from_chars takes no leading '+', so one is cut off here. "+1.5" becomes "1.5", while
    // "+-1" and "++1" keep their plus and are rejected below.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Stopping short of the end means trailing characters, so "1.5x" gives nothing rather than
    // 1.5.
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

void set_theme(quillon_ecs::World& world, std::string_view theme) {
    auto& state = game_ui(world);
    // "default" is not a theme name but the choice that passes no override at all.
    const std::optional<std::string_view> name =
        theme == "default" ? std::nullopt : std::optional<std::string_view>(theme);
    if (auto set = quillon_ui::system::set_theme_override(state.ui, name); !set) {
        quillon::log::warn(LOG_TARGET, "theme override: {}", set.error());
    }
    model_set_text(state.model, "ui.theme_name", theme == LIGHT_THEME ? "Light" : "Dark");
}

}  // namespace

std::vector<PersonRow> initial_people() {
    return {{"Mira", 42}, {"Jonas", 17}, {"Ada", 91}, {"Teo", 8}, {"Lena", 63}, {"Bruno", 30}};
}

// The array's operator[] does no bounds check, so a bad index panics here instead of reading past
// the table.
const TreeNode& tree_node(std::uint64_t index) {
    if (index >= TREE_NODE_COUNT) quillon::panic("gallery tree node {} out of range", index);
    return tree()[index];
}

// Walks the tree depth first with an explicit stack and lists a node's children only when the node
// is in the expanded set. With {0, 4} expanded the nodes come out as 0, 1, 4, 5, 6, 8 at depths 0,
// 1, 1, 2, 1, 1. The root is listed even when nothing is expanded.
std::vector<VisibleTreeRow> gallery_visible_rows(const std::set<std::uint64_t>& expanded) {
    std::vector<VisibleTreeRow> rows;
    std::vector<VisibleTreeRow> stack{{0, 0}};
    while (!stack.empty()) {
        const VisibleTreeRow row = stack.back();
        stack.pop_back();
        rows.push_back(row);
        const auto& children = tree_node(row.node).children;
        // An expanded node under a collapsed parent is not reached, but it stays in the set and
        // shows its children again once the parent opens.
        if (children.empty() || !expanded.contains(row.node)) continue;
        // Pushed last to first, so that the first child is popped next and the rows keep the order
        // of the child list.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            stack.push_back({*child, row.depth + 1});
        }
    }
    return rows;
}

void write_gallery_tree(UiModel& model, const std::set<std::uint64_t>& expanded) {
    const auto rows = gallery_visible_rows(expanded);
    // The row count is what bounds the list: after a collapse, keys of rows past the new count are
    // not removed here.
    model_set(model, "gallery.tree", UiValue::number(static_cast<double>(rows.size())));
    std::string path;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TreeNode& node = tree_node(rows[i].node);
        // Returns a reference to the shared path buffer, so a key holds only until the next call.
        // Each model_set below uses its key before another one is built.
        const auto key = [&](std::string_view field) -> const std::string& {
            path.clear();
            fmt::format_to(std::back_inserter(path), "gallery.tree.{}.{}", i, field);
            return path;
        };
        model_set(model, key("depth"), UiValue::number(rows[i].depth));
        // Taken from the node itself rather than from the rows, so a collapsed branch still counts
        // as having children.
        model_set(model, key("has_children"), UiValue::boolean(!node.children.empty()));
        model_set(model, key("expanded"), UiValue::boolean(expanded.contains(rows[i].node)));
        model_set_text(model, key("title"), node.label);
        // The row shows the node's translation, chosen by its number.
        model_set(model, key("node"), UiValue::number(static_cast<double>(rows[i].node)));
    }
}

void write_gallery_people(UiModel& model, const std::vector<PersonRow>& people) {
    // Count first, then one name and one score key per person, numbered by position. After a sort
    // the same keys simply carry other people.
    model_set(model, "gallery.people", UiValue::number(static_cast<double>(people.size())));
    std::string path;
    for (std::size_t i = 0; i < people.size(); ++i) {
        path.clear();
        fmt::format_to(std::back_inserter(path), "gallery.people.{}.name", i);
        model_set_text(model, path, people[i].name);
        path.clear();
        fmt::format_to(std::back_inserter(path), "gallery.people.{}.score", i);
        model_set(model, path, UiValue::number(static_cast<double>(people[i].score)));
    }
}

void set_gallery_status(quillon_ecs::World& world, std::string_view text) {
    model_set_text(game_ui(world).model, "gallery.status", text);
}

void refresh_gallery_model(UiModel& model, const GalleryState& state, std::uint64_t tick) {
    // A sawtooth from the tick: tick 125 gives 0.5, tick 249 gives 0.996 and tick 250 starts again
    // at 0.
    model_set(model, "gallery.progress",
              UiValue::number(static_cast<double>(tick % PROGRESS_PERIOD) / static_cast<double>(PROGRESS_PERIOD)));
    write_gallery_people(model, state.people);
    write_gallery_tree(model, state.expanded);
    model_set(model, "gallery.commands", UiValue::number(static_cast<double>(COMMANDS.size())));
    std::string path;
    for (std::size_t i = 0; i < COMMANDS.size(); ++i) {
        path.clear();
        fmt::format_to(std::back_inserter(path), "gallery.commands.{}.name", i);
        model_set_text(model, path, COMMANDS[i]);
    }
}

// Each toast gets its own "toast.N" subtree in the model for its texts. toast_keys pairs that key
// with the instance of the window showing it, so a later push can tell which subtrees are no
// longer needed.
void push_gallery_toast(quillon_ecs::World& world) {
    GalleryState& gallery = world.resource_mut<GalleryState>();
    // Incremented before use, so a new toast does not share a key with one still on screen.
    const std::uint64_t n = ++gallery.toast_counter;
    auto& state = game_ui(world);
    const std::string key = fmt::format("toast.{}", n);
    // The texts are in the model before the window is pushed, so the toast has them from the
    // start.
    model_set_text(state.model, key + ".title", fmt::format("Toast #{}", n));
    model_set_text(state.model, key + ".detail", "Pushed by the gallery");
    std::optional<std::string> instance;
    if (quillon_ui::system::push_toast(state.ui, key)) {
        // The new toast is the last in the list right after a successful push, so its instance is
        // read here, before anything else touches the list.
        instance = state.ui.toasts.back().instance;
    } else {
        quillon::log::warn(LOG_TARGET, "toast window '{}' is unknown", quillon_ui::system::TOAST_WINDOW);
    }
    // The texts of the toasts gone since the last push (expired, or just dropped by the
    // cap) go with them.
    std::erase_if(gallery.toast_keys, [&](const auto& kept) {
        const auto& toasts = state.ui.toasts;
        // An entry without an instance comes from a failed push and counts as not shown, so its
        // texts are removed at the next push.
        const bool shown = kept.first && std::any_of(toasts.begin(), toasts.end(),
                                                     [&](const auto& toast) { return toast.instance == *kept.first; });
        if (!shown) quillon_ui::model::model_remove_under(state.model, kept.second);
        return !shown;
    });
    // Added after the sweep, so the sweep judges earlier toasts and not the one just pushed.
    gallery.toast_keys.emplace_back(std::move(instance), key);
    model_set_text(state.model, "gallery.status", fmt::format("Toast #{} pushed", n));
}

void gallery_action(quillon_ecs::World& world, std::string_view rest) {
    if (rest == "noop") {
        set_gallery_status(world, "Button clicked");
    } else if (rest == "toast") {
        push_gallery_toast(world);
    } else if (rest == "popup") {
        auto& state = game_ui(world);
        // The popup opens at the pointer, or at (200, 200) when no pointer position was recorded.
        const auto at = state.pointer_snapshot.value_or(std::array<float, 2>{200.0f, 200.0f});
        if (!quillon_ui::system::open_popup(state.ui, at[0], at[1])) {
            quillon::log::warn(LOG_TARGET, "popup window '{}' is unknown", quillon_ui::system::POPUP_WINDOW);
        }
    } else if (rest.starts_with("popup:")) {
        // 6 is the length of "popup:", so "popup:copy" gives the status "Popup 'copy'". The 4 for
        // "cmd:" below works the same way.
        set_gallery_status(world, fmt::format("Popup '{}'", rest.substr(6)));
    } else if (rest.starts_with("cmd:")) {
        set_gallery_status(world, fmt::format("Command {}", rest.substr(4)));
    } else {
        quillon::log::warn(LOG_TARGET, "unknown gallery action '{}'", rest);
    }
}

// Takes the visible row number out of a toggle path: "gallery.tree.3.expanded" gives 3. Any other
// path gives nothing, which lets on_gallery_toggle be called for every toggle.
std::optional<std::uint64_t> tree_toggle_row(std::string_view path) {
    // The length test keeps prefix and suffix from sharing a dot. "gallery.tree.expanded" matches
    // both but has 21 characters against the 22 needed, and the subtraction below would wrap
    // around.
    if (path.size() < TREE_PREFIX.size() + EXPANDED_SUFFIX.size() || !path.starts_with(TREE_PREFIX) ||
        !path.ends_with(EXPANDED_SUFFIX)) {
        return std::nullopt;
    }
    std::string_view row = path.substr(TREE_PREFIX.size(), path.size() - TREE_PREFIX.size() - EXPANDED_SUFFIX.size());
    if (row.starts_with('+')) row.remove_prefix(1);
    std::uint64_t value = 0;
    const char* end = row.data() + row.size();
    const auto [stop, error] = std::from_chars(row.data(), end, value);
    // Rejects an empty number, a number too large for 64 bits and anything after the digits.
    if (row.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

void on_gallery_toggle(quillon_ecs::World& world, std::string_view path, bool expanded) {
    const auto row = tree_toggle_row(path);
    if (!row) return;
    auto& gallery = world.resource_mut<GalleryState>();
    // The path names a row as the user saw it, so the rows are rebuilt from the set before it
    // changes. Changing the set first would make the later row numbers point at other nodes.
    const auto rows = gallery_visible_rows(gallery.expanded);
    // A row number past the current list is ignored.
    if (*row >= rows.size()) return;
    if (expanded) {
        gallery.expanded.insert(rows[*row].node);
    } else {
        gallery.expanded.erase(rows[*row].node);
    }
    // Opening or closing a node shifts the rows below it, so the whole tree is written again.
    write_gallery_tree(game_ui(world).model, gallery.expanded);
}

std::string stick_text(float x, float y) { return fmt::format("x {:.2f}, y {:.2f}", x, y); }

void on_gallery_pair(quillon_ecs::World& world, std::string_view path, float x, float y) {
    if (path == "gallery.stick") model_set_text(game_ui(world).model, "gallery.stick_text", stick_text(x, y));
}

void on_gallery_text(quillon_ecs::World& world, std::string_view path, std::string_view text) {
    if (path == "gallery.lang") {
        // The three settings live in three places: the locale in Localization, the theme in the UI
        // system and the scale in UiScale. Other paths fall through without effect.
        auto& localization = world.resource_mut<quillon_localization::Localization>();
        if (auto set = localization.set_locale(text); !set) {
            quillon::log::warn(LOG_TARGET, "locale '{}': {}", text, set.error().message);
        }
    } else if (path == "gallery.theme") {
        set_theme(world, text);
    } else if (path == "gallery.scale") {
        auto& scale = world.resource_mut<quillon_ui::scale::UiScale>();
        // Text that is not a number leaves the scale as it was.
        if (const auto value = parse_f32(text)) scale.value = *value;
    }
}

// Stable, so people with equal values keep their earlier order in both directions. An unknown
// column leaves the list alone.
void sort_people(std::vector<PersonRow>& people, std::string_view column, bool ascending) {
    if (column == "score") {
        std::stable_sort(people.begin(), people.end(), [ascending](const PersonRow& a, const PersonRow& b) {
            // Descending swaps the operands instead of negating the test, because a negated "less"
            // would call equal elements ordered and break what std::stable_sort requires.
            return ascending ? a.score < b.score : b.score < a.score;
        });
    } else if (column == "name") {
        // std::string compares as unsigned bytes, a prefix first.
        std::stable_sort(people.begin(), people.end(), [ascending](const PersonRow& a, const PersonRow& b) {
            return ascending ? a.name < b.name : b.name < a.name;
        });
    }
}

void on_gallery_sort(quillon_ecs::World& world, std::string_view table, std::string_view column, bool ascending) {
    if (table != "gallery.people") return;
    auto& gallery = world.resource_mut<GalleryState>();
    // The order is kept in GalleryState, so the next refresh_gallery_model writes the sorted list
    // and not the old one.
    sort_people(gallery.people, column, ascending);
    write_gallery_people(game_ui(world).model, gallery.people);
}

}  // namespace quillon_demo::gallery
