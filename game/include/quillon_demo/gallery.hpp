#pragma once
// The widget gallery: the UI page that shows every kind of widget, bound to model keys
// under "gallery.". `GalleryState` keeps what the page changes (the people table, the
// expanded tree nodes, the toasts pushed); the per-frame refresh writes the progress, the
// people, the tree and the command list; the gallery actions ("gallery:" followed by a
// rest) and the side effects of a few gallery keys run from the UI event handling before
// it writes the key itself.
//
//     gallery::refresh_gallery_model(game_ui.model, world.resource<GalleryState>(), tick);
//     gallery::gallery_action(world, "toast");   // "Toast #1 pushed"
//
// The tree is fixed (11 nodes); a visible row is one listed node with its depth, and the
// tree keys name rows, not nodes: "gallery.tree.5.expanded" is the sixth listed row.

#include <quillon_ecs/fwd.hpp>
#include <quillon_ui/model.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_demo::gallery {

/// The log target of the gallery's records.
inline constexpr std::string_view LOG_TARGET = "quillon_demo::gallery";

/// One row of the gallery's people table.
struct PersonRow {
    std::string name;
    std::int64_t score = 0;
    friend bool operator==(const PersonRow&, const PersonRow&) = default;
};

/// The six rows the gallery starts with (scores 42, 17, 91, 8, 63, 30 in that order).
std::vector<PersonRow> initial_people();

/// The gallery's state (resource): inserted at scene installation, kept for the whole run
/// (a scene change keeps it; saves do not carry it).
struct GalleryState {
    static constexpr std::string_view type_path = "quillon_demo::gallery::GalleryState";
    /// The people table in its current order.
    std::vector<PersonRow> people = initial_people();
    /// Indices of the expanded tree nodes.
    std::set<std::uint64_t> expanded{0, 1};
    /// Toasts pushed so far; only grows.
    std::uint64_t toast_counter = 0;
    /// The model key of each toast whose texts the model still holds, with the toast's
    /// instance name (none when the push failed). Each push removes the texts of the
    /// earlier toasts no longer shown, so the model holds those of the toasts shown and,
    /// until the next push, of those expired since and of a failed push.
    std::vector<std::pair<std::optional<std::string>, std::string>> toast_keys{};
};

/// One node of the fixed gallery tree: its label and children in display order.
struct TreeNode {
    std::string_view label;
    std::vector<std::uint64_t> children;
};

/// The number of nodes of the gallery tree.
inline constexpr std::uint64_t TREE_NODE_COUNT = 11;

/// The gallery tree's node `index` (below `TREE_NODE_COUNT`; a larger index stops the
/// program).
const TreeNode& tree_node(std::uint64_t index);

/// The names of the gallery's command list, in order.
inline constexpr std::array<std::string_view, 5> COMMANDS = {"Explore", "Build", "Research", "Defend", "Retreat"};

/// A listed tree row: the node shown and its depth below the root.
struct VisibleTreeRow {
    std::uint64_t node = 0;
    std::uint32_t depth = 0;
    friend bool operator==(const VisibleTreeRow&, const VisibleTreeRow&) = default;
};

/// The rows the tree lists with `expanded`, depth first: the root always, every other node
/// when its parent is listed and expanded. {0, 1} lists 0, 1, 2, 3, 4, 6, 8.
std::vector<VisibleTreeRow> gallery_visible_rows(const std::set<std::uint64_t>& expanded);

/// Writes "gallery.tree" (the row count) and per row i "gallery.tree.{i}.depth",
/// ".has_children", ".expanded", ".title" (the node's label) and ".node" (its number, by
/// which the row's translation is chosen).
void write_gallery_tree(quillon_ui::model::UiModel& model, const std::set<std::uint64_t>& expanded);

/// Writes "gallery.people" (the row count) and per row i "gallery.people.{i}.name" and
/// ".score".
void write_gallery_people(quillon_ui::model::UiModel& model, const std::vector<PersonRow>& people);

/// Writes "gallery.status" in the game UI's model (`ui::GameUi` must exist).
void set_gallery_status(quillon_ecs::World& world, std::string_view text);

/// The per-frame refresh: "gallery.progress" ((tick mod 250) / 250), the people keys, the
/// tree keys and "gallery.commands" with "gallery.commands.{i}.name". Writes only changes.
void refresh_gallery_model(quillon_ui::model::UiModel& model, const GalleryState& state, std::uint64_t tick);

/// Runs the gallery action `rest` (the action text after "gallery:"): "noop", "toast",
/// "popup", "popup:X", "cmd:X"; any other rest is logged as unknown. Needs `ui::GameUi`
/// and `GalleryState`.
void gallery_action(quillon_ecs::World& world, std::string_view rest);

/// Pushes the next toast: the counter raised to n, "toast.{n}.title" and ".detail" written,
/// the toast window pushed under "toast.{n}", "gallery.status" := "Toast #{n} pushed".
void push_gallery_toast(quillon_ecs::World& world);

/// The row number of a tree toggle key "gallery.tree.{row}.expanded": an unsigned decimal
/// with at most one leading "+"; none for other paths and for empty, signed, non-numeric or
/// overflowing row texts.
std::optional<std::uint64_t> tree_toggle_row(std::string_view path);

/// The side effect of a toggle of `path`: for a tree toggle key naming a listed row, that
/// row's node is expanded (`expanded` true) or collapsed and the tree keys are written
/// again. Other paths, and rows past the listed ones, change nothing.
void on_gallery_toggle(quillon_ecs::World& world, std::string_view path, bool expanded);

/// The text the stick's readout shows: "x {:.2}, y {:.2}".
std::string stick_text(float x, float y);

/// The side effect of a pair on `path`: "gallery.stick" writes "gallery.stick_text".
void on_gallery_pair(quillon_ecs::World& world, std::string_view path, float x, float y);

/// The side effects of a text choice on `path`: "gallery.lang" switches the locale,
/// "gallery.theme" the UI's theme override (and writes "ui.theme_name"), "gallery.scale"
/// the UI scale when the text parses as a float. Failures are logged; other paths change
/// nothing.
void on_gallery_text(quillon_ecs::World& world, std::string_view path, std::string_view text);

/// Sorts `people` stably by `column` ("score", or "name" in byte order), ascending or
/// descending; any other column keeps the order.
void sort_people(std::vector<PersonRow>& people, std::string_view column, bool ascending);

/// The side effect of a table sort: "gallery.people" is sorted (`sort_people`) and its keys
/// written again; other tables change nothing.
void on_gallery_sort(quillon_ecs::World& world, std::string_view table, std::string_view column, bool ascending);

}  // namespace quillon_demo::gallery
