/*
 * Turns the laid-out windows, the open overlay and the toasts into the tree of role-tagged nodes
 * kept in `system.semantics_tree`, and collects the lines to announce. `build_semantics` picks the
 * windows in reach and hands each to `Builder`, which walks its flat node list twice: first to
 * count sets, then to emit nodes with their positions. Node slots are reused from the previous
 * build, so every writer takes a slot, fills it, and trims the leftovers once its list is
 * complete. `find_semantics_target` leads from a node's key back to its window, and
 * `semantics_text` prints the tree.
 */
#include "system/semantics.hpp"

#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/node_rules.hpp"
#include "quillon_ui/system/rect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace quillon_ui::system {

namespace {

using input::OpenWindow;
using layout::LayoutNode;
using layout::LayoutWidget;

// Indexed by the numeric value of `SemanticsRole`, so the entries must stay in the order of that
// enum. A role added in the middle needs its name at the same place, or every later role is
// printed under the wrong name.
constexpr std::array<std::string_view, 28> SEMANTICS_ROLE_NAMES = {
    "Dialog",       "Region",      "Heading",  "Text",       "Button",      "Link",     "CheckBox",
    "Switch",       "RadioButton", "Slider",   "SpinButton", "ProgressBar", "ComboBox", "ListBox",
    "Option",       "List",        "ListItem", "TabList",    "Tab",         "Table",    "Row",
    "ColumnHeader", "Cell",        "Tree",     "TreeItem",   "Separator",   "TextBox",  "Status",
};

// Fields are written in place so that a node that looks as it did in the last frame is
// rebuilt without allocating: texts are assigned into the strings they replace.

void set_text(std::optional<std::string>& field, std::optional<std::string_view> value) {
    if (!value) {
        field.reset();
    } else if (field) {
        // Assigning into the existing string keeps its capacity, so an unchanged text costs a copy
        // but no allocation. Resetting the field first would throw that storage away.
        field->assign(*value);
    } else {
        field.emplace(*value);
    }
}

// Builds the tree-wide key: window "main" and node "body.2" give "main/body.2". An empty `node`
// gives the window's own key, "main". `find_semantics_target` relies on this slash to split the
// key again.
void set_key(std::string& key, std::string_view window, std::string_view node) {
    key.assign(window);
    if (!node.empty()) key.append("/").append(node);
}

/// The next node of `list` (a reused one or a new one), reset to its defaults but for the
/// storage of its texts and children.
SemanticsNode& next_node(std::vector<SemanticsNode>& list, std::size_t& count) {
    // The returned reference points into `list`, so it holds only until the next call that grows
    // the same list. Adding to the node's own `children` is fine, as that is a separate vector.
    if (count == list.size()) list.emplace_back();
    SemanticsNode& node = list[count++];
    // Key, label and text are deliberately not reset here and still hold the previous build's
    // words. Each caller has to write all three, with `set_text(..., std::nullopt)` where there is
    // none, and must trim `children` as well.
    node.value.reset();
    node.level.reset();
    node.position.reset();
    node.disabled = node.modal = node.text_entry = node.actionable = false;
    node.checked.reset();
    node.selected.reset();
    node.expanded.reset();
    node.popup_is_dialog.reset();
    node.sorted_descending.reset();
    node.bounds.reset();
    node.scroll_view.reset();
    node.scrolled_out = false;
    node.role = SemanticsRole::Text;
    return node;
}

// Layout works in UI units while node bounds are in pixels: at 1.5 pixels per unit, a rect at x 10
// with width 100 becomes x 15 with width 150.
Rect in_pixels(const Rect& rect, float pixels_per_unit) {
    return {rect.x * pixels_per_unit, rect.y * pixels_per_unit, rect.width * pixels_per_unit,
            rect.height * pixels_per_unit};
}

/// A value computed in 32-bit floats as the 64-bit float of its shortest decimal form, so
/// that a slider at 40 reads 40 and not the f32's binary expansion.
double shortest_decimal(float value) {
    // Infinity and NaN have no decimal digits to go through, so they are converted directly.
    if (!std::isfinite(value)) return static_cast<double>(value);
    std::array<char, 64> digits{};
    // Without a precision argument, `to_chars` writes the fewest digits that read back as the same
    // float. For 0.1f that is "0.1", parsed below as the double 0.1, where a plain cast would give
    // about 0.10000000149.
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    double parsed = 0.0;
    std::from_chars(digits.data(), written.ptr, parsed);
    return parsed;
}

// Ends a round of `next_node` calls: the first `count` slots were written in this build, and those
// after them are left from an earlier one. Skipping this step would leave stale nodes in the tree.
void trim(std::vector<SemanticsNode>& list, std::size_t count) {
    if (list.size() > count) list.erase(list.begin() + static_cast<std::ptrdiff_t>(count), list.end());
}

// Treats an empty string like an absent one, so callers can fall back with a single test. The
// result is a view into `text` and must be copied before that string changes.
std::optional<std::string_view> non_empty(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return std::string_view(*text);
}

/// The set a node belongs to (radio group, tab bar, table body, tree body), if any.
std::optional<std::pair<LaidOutKind, std::string_view>> set_of(const LayoutNode& node) {
    // Members of a set are matched by the path they share and not by their place in the layout, so
    // radio options on one `value_path` count together even with other nodes between them. The
    // kind is part of the pair, which keeps tabs and radio options on the same path apart.
    if (const auto* radio = node.widget.as<LayoutWidget::RadioOption>()) {
        return std::pair{LaidOutKind::Radio, std::string_view(radio->value_path)};
    }
    if (const auto* tab = node.widget.as<LayoutWidget::Tab>()) {
        return std::pair{LaidOutKind::Tab, std::string_view(tab->value_path)};
    }
    if (const auto* row = node.widget.as<LayoutWidget::TableRow>()) {
        return std::pair{LaidOutKind::TableRow, std::string_view(row->selected_path)};
    }
    if (const auto* row = node.widget.as<LayoutWidget::TreeRow>()) {
        return std::pair{LaidOutKind::TreeRow, std::string_view(row->tree)};
    }
    return std::nullopt;
}

// Tally of one set within one window. `size` is complete after `count_sets`; `next` then counts up
// as `add_node` hands out positions. `key` is a view into the layout nodes, so an entry is valid
// only while that window's layout is.
struct SetCount {
    LaidOutKind kind{};
    std::string_view key{};
    std::uint32_t size = 0;
    std::uint32_t next = 0;
};

// True when the node has a clip rectangle and lies wholly outside it. A node without a clip is
// never scrolled out, and the test does not tell whether a scroll container or something else did
// the clipping.
bool scrolled_out(const LayoutNode& node) { return node.clip && !overlaps(node.rect(), *node.clip); }

// Null both when the path leads to no value and when the value there is not a number, so the
// caller needs one check for its fallback.
const double* model_number(const model::UiModel& model, std::string_view path) {
    const model::UiValue* value = model_get(model, path);
    const auto* number = value ? value->as<model::UiValue::Number>() : nullptr;
    return number ? &number->value : nullptr;
}

// Emits the nodes of one window at a time; one instance serves all windows of a build so that its
// scratch vectors and strings keep their storage. It holds references to the system and the model,
// and `system.semantics_tree` must already exist because `announce_progress` writes to it.
class Builder {
public:
    Builder(UiSystem& system, const model::UiModel& model, const OverlayRecord* overlay)
        : system_(system), model_(model), overlay_(overlay) {}

    /// Fills `window_node` with the nodes of `window`.
    void window(SemanticsNode& window_node, const OpenWindow& window, bool modal) {
        window_node.role = modal ? SemanticsRole::Dialog : SemanticsRole::Region;
        window_node.modal = modal;
        window_node.bounds = in_pixels(window.layout.rect(), system_.pixels_per_unit);
        set_key(window_node.key, window.name, {});
        set_text(window_node.text, std::nullopt);
        const std::span<const LayoutNode> nodes(window.layout.nodes);
        // The sizes have to be known before the first node is emitted: the first of three radio
        // options is already written as position 1 of 3.
        count_sets(nodes);

        std::optional<std::string_view> title;
        std::size_t count = 0;
        // `count_sets` leaves its own scopes on this stack. The second walk starts at index 0
        // again and must not find containers that begin further down the list.
        scrolls_.clear();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const LayoutNode& node = nodes[i];
            enter_scrolls(node, i);
            // A node scrolled out of a scroll area's view is listed, marked; one cut off by
            // anything else is not there for the user.
            out_of_view_ = scrolled_out(node);
            // `scroll_view_` is set by `enter_scrolls` just above, so this order matters. Without
            // a scrolling container around it, a clipped node cannot be brought into view and is
            // left out.
            if (out_of_view_ && !scroll_view_) continue;
            // The first label in view that has words becomes the window's title. An empty label
            // leaves `title` unset, so the search goes on with the next one.
            if (!title && !out_of_view_ && node.widget.kind() == LaidOutKind::Label) title = non_empty(node.label);
            // The nodes after this one are passed along because a table or tree row takes its name
            // from the descendants that follow it.
            add_node(window_node.children, count, window.name, node, nodes.subspan(i + 1));
        }
        out_of_view_ = false;
        trim(window_node.children, count);
        // A window with no visible label is still named, by its window name.
        set_text(window_node.label, title ? title : std::optional<std::string_view>(window.name));
        // While an overlay is open, the windows stay listed but their nodes offer no action; the
        // overlay's own root, added later, does. List items one level deeper need no change, since
        // they are never made actionable.
        if (overlay_ != nullptr) {
            for (SemanticsNode& child : window_node.children) {
                child.disabled = true;
                child.actionable = false;
            }
        }
    }

private:
    /// A scroll container around the nodes up to `end` (exclusive), and whether its content
    /// overflows its viewport.
    struct ScrollScope {
        // Index of the first node after the container's subtree. The list is flat, so this index
        // alone tells when the walk has left the container.
        std::size_t end = 0;
        Rect viewport{};
        bool scrolls = false;
    };

    /// Leaves the scroll containers that end before node `index` and enters `node` when it
    /// is one; `scroll_view_` becomes the innermost one that scrolls.
    void enter_scrolls(const LayoutNode& node, std::size_t index) {
        while (!scrolls_.empty() && scrolls_.back().end <= index) scrolls_.pop_back();
        // Worked out before `node` itself is pushed, so a scroll container is judged by the
        // containers around it and not by its own viewport.
        scroll_view_.reset();
        for (std::size_t s = scrolls_.size(); s-- > 0;) {
            // Containers whose content fits are passed over in favour of the next one outwards, so
            // a node in a short inner area inside a long page gets the page's viewport.
            if (scrolls_[s].scrolls) {
                scroll_view_ = in_pixels(scrolls_[s].viewport, system_.pixels_per_unit);
                break;
            }
        }
        if (const auto* scroll = node.widget.as<LayoutWidget::Scroll>()) {
            // The half unit absorbs rounding in layout: in a viewport 200 high, content of 200.4
            // counts as fitting and content of 201 scrolls.
            scrolls_.push_back({scroll->end, node.rect(), scroll->content_height > node.height + 0.5f});
        }
    }

    /// Counts the sets over the nodes that are listed (as `window` lists them).
    void count_sets(std::span<const LayoutNode> nodes) {
        sets_.clear();
        scrolls_.clear();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            enter_scrolls(nodes[i], i);
            // Must stay the same test as the one in `window`. If the two differed, positions would
            // disagree with sizes, such as a fourth item in a set of three.
            if (scrolled_out(nodes[i]) && !scroll_view_) continue;
            if (auto set = set_of(nodes[i])) find_set(*set, true);
        }
    }

    // With `counting`, adds one to the set or creates it with size 1; without it, only looks the
    // set up and returns null when it is unknown. The pointer is into `sets_`, so a later counting
    // call may invalidate it.
    SetCount* find_set(std::pair<LaidOutKind, std::string_view> set, bool counting) {
        for (SetCount& entry : sets_) {
            if (entry.kind == set.first && entry.key == set.second) {
                if (counting) ++entry.size;
                return &entry;
            }
        }
        if (!counting) return nullptr;
        sets_.push_back({set.first, set.second, 1, 0});
        return &sets_.back();
    }

    /// The texts below a table or tree row (its cells' words, the row's label), joined with
    /// ", ": the descendants follow the row in the list and their keys extend its key.
    std::optional<std::string_view> row_name(const LayoutNode& row, std::span<const LayoutNode> following) {
        row_name_.clear();
        for (const LayoutNode& node : following) {
            const std::string_view key = node.key;
            // The character after the row's key has to be a dot: for row "t.1", the node "t.1.0"
            // belongs to it, while "t.10" shares the prefix but is another row. Descendants are
            // contiguous, so the first node that fails ends the search.
            if (key.size() <= row.key.size() || !key.starts_with(row.key) || key[row.key.size()] != '.') break;
            const std::optional<std::string_view> words = non_empty(node.label);
            // A row in view is named by the cells in view; a row scrolled out by all of them.
            if (node.widget.kind() != LaidOutKind::Label || !words || (scrolled_out(node) && !scrolled_out(row))) {
                continue;
            }
            if (!row_name_.empty()) row_name_.append(", ");
            row_name_.append(*words);
        }
        if (row_name_.empty()) return std::nullopt;
        // A view into the shared `row_name_` buffer, which the next call overwrites. `add_node`
        // copies it into the node before that can happen.
        return std::string_view(row_name_);
    }

    void add_node(std::vector<SemanticsNode>& list, std::size_t& count, std::string_view window,
                  const LayoutNode& layout, std::span<const LayoutNode> following) {
        const LaidOutKind kind = layout.widget.kind();
        // These kinds get no node of their own. Their descendants are separate entries in the flat
        // list and are still listed, directly below the window.
        switch (kind) {
            case LaidOutKind::Scroll:
            case LaidOutKind::Panel:
            case LaidOutKind::Image:
            case LaidOutKind::Stick:
            case LaidOutKind::Grid:
            case LaidOutKind::TreeChevron: return;
            default: break;
        }
        SemanticsNode& node = next_node(list, count);
        set_key(node.key, window, layout.key);
        node.bounds = in_pixels(layout.rect(), system_.pixels_per_unit);
        node.scroll_view = scroll_view_;
        node.scrolled_out = out_of_view_;
        std::optional<std::string_view> label = non_empty(layout.label);
        std::optional<std::string_view> text;
        std::size_t children = 0;
        if (auto set = set_of(layout)) {
            // `count_sets` has already fixed `size`, so only `next` moves here. Options of a set
            // of three come out as 1/3, 2/3 and 3/3 in layout order.
            if (SetCount* entry = find_set(*set, false)) node.position = std::pair{++entry->next, entry->size};
        }
        const auto& w = layout.widget;
        switch (kind) {
            case LaidOutKind::Label: {
                const auto& label_node = *w.as<LayoutWidget::Text>();
                node.role = label_node.heading ? SemanticsRole::Heading : SemanticsRole::Text;
                if (label_node.heading) node.level = *label_node.heading;
                // A label's words are its content, so they move to `text` and the node carries no
                // separate label.
                text = label;
                label.reset();
                break;
            }
            case LaidOutKind::Link: node.role = SemanticsRole::Link; break;
            case LaidOutKind::Button: {
                const bool enabled = w.as<LayoutWidget::Button>()->enabled;
                node.role = SemanticsRole::Button;
                node.disabled = !enabled;
                break;
            }
            case LaidOutKind::Progress: {
                const auto& bar = *w.as<LayoutWidget::ProgressBar>();
                node.role = SemanticsRole::ProgressBar;
                label.reset();
                if (bar.label) text = std::string_view(*bar.label);
                // An indeterminate bar gets no value and never reaches `announce_progress`, so a
                // step remembered for it is dropped at the end of the build.
                if (!bar.indeterminate) {
                    // The fraction is limited to 0..1 before scaling, so the cast to unsigned
                    // below cannot see a negative number. A fraction of 0.456 gives 45.6, rounded
                    // to 46: the text is "46%" and the announced step is 46 / 10 = 4.
                    const double p = std::round(std::clamp(static_cast<double>(bar.fraction), 0.0, 1.0) * 100.0);
                    percent_.clear();
                    fmt::format_to(std::back_inserter(percent_), "{}%", static_cast<std::uint32_t>(p));
                    node.value.emplace();
                    set_text(node.value->text, percent_);
                    node.value->current = p;
                    node.value->min = 0.0;
                    node.value->max = 100.0;
                    announce_progress(node.key, static_cast<std::uint32_t>(p) / 10);
                }
                break;
            }
            case LaidOutKind::Spinner: node.role = SemanticsRole::ProgressBar; break;
            case LaidOutKind::Radio:
                node.role = SemanticsRole::RadioButton;
                node.checked = w.as<LayoutWidget::RadioOption>()->selected;
                break;
            case LaidOutKind::Numeric: {
                const auto& field = *w.as<LayoutWidget::NumericField>();
                node.role = SemanticsRole::SpinButton;
                text = std::string_view(field.display_text);
                const double* current = model_number(model_, field.value_path);
                // The current number comes from the model; when the path holds none, the field's
                // minimum stands in so that the value is still within its range.
                node.value =
                    SemanticsValue{.current = current ? *current : field.min, .min = field.min, .max = field.max};
                break;
            }
            case LaidOutKind::List: {
                const auto& list_node = *w.as<LayoutWidget::List>();
                node.role = SemanticsRole::List;
                // The items are read from the model and not from layout nodes, so they have no
                // bounds. Without a list at that path, `children` stays 0 and the trim at the end
                // leaves the node without items.
                const model::UiValue* value = model_get(model_, list_node.items);
                const auto* items = value ? value->as<model::UiValue::List>() : nullptr;
                if (items != nullptr) {
                    const auto size = static_cast<std::uint32_t>(items->items.size());
                    for (std::uint32_t i = 0; i < size; ++i) {
                        SemanticsNode& item = next_node(node.children, children);
                        set_key(item.key, window, layout.key);
                        fmt::format_to(std::back_inserter(item.key), ".{}", i);
                        item.role = SemanticsRole::ListItem;
                        set_text(item.label, std::nullopt);
                        set_text(item.text, items->items[i]);
                        item.position = std::pair{i + 1, size};
                        // The reused slot may have been a node with children in the last build.
                        trim(item.children, 0);
                    }
                }
                break;
            }
            case LaidOutKind::Toggle: {
                const auto& toggle = *w.as<LayoutWidget::Toggle>();
                node.role = toggle.look == def::ToggleLook::Switch ? SemanticsRole::Switch : SemanticsRole::CheckBox;
                node.checked = toggle.value;
                node.disabled = !toggle.enabled;
                break;
            }
            case LaidOutKind::Slider: {
                const auto& slider = *w.as<LayoutWidget::Slider>();
                node.role = SemanticsRole::Slider;
                // The limited fraction keeps the result between the ends of the range: from 20 to
                // 60, a fraction of 0.25 gives 20 + 40 * 0.25 = 30.
                const float fraction = std::clamp(slider.fraction, 0.0f, 1.0f);
                const float current = slider.min + (slider.max - slider.min) * fraction;
                node.value = SemanticsValue{.current = shortest_decimal(current),
                                            .min = shortest_decimal(slider.min),
                                            .max = shortest_decimal(slider.max)};
                node.disabled = !slider.enabled;
                break;
            }
            case LaidOutKind::Input: {
                const auto& input = *w.as<LayoutWidget::TextInput>();
                node.role = SemanticsRole::TextBox;
                const std::optional<std::string_view> placeholder = non_empty(input.placeholder);
                // A placeholder takes precedence over the layout label as the input's name.
                if (placeholder) label = placeholder;
                const model::UiValue* value = model_get(model_, input.value_path);
                const auto* typed = value ? value->as<model::UiValue::Text>() : nullptr;
                // The placeholder is the text only when the model has no text value at the path. A
                // text that exists but is empty is reported as empty.
                text = typed ? std::optional<std::string_view>(typed->text) : placeholder;
                node.text_entry = true;
                node.disabled = !input.enabled;
                break;
            }
            case LaidOutKind::Tab:
                node.role = SemanticsRole::Tab;
                node.selected = w.as<LayoutWidget::Tab>()->active;
                break;
            case LaidOutKind::Tabs: node.role = SemanticsRole::TabList; break;
            case LaidOutKind::TabArrow:
            case LaidOutKind::TabClose: node.role = SemanticsRole::Button; break;
            case LaidOutKind::Separator: node.role = SemanticsRole::Separator; break;
            case LaidOutKind::Splitter: node.role = SemanticsRole::Separator; break;
            case LaidOutKind::Section:
                node.role = SemanticsRole::Button;
                node.expanded = w.as<LayoutWidget::SectionHeader>()->open;
                break;
            case LaidOutKind::Table: node.role = SemanticsRole::Table; break;
            case LaidOutKind::TableHeader: {
                node.role = SemanticsRole::ColumnHeader;
                const bool sortable = w.as<LayoutWidget::TableHeaderCell>()->sortable;
                if (sortable) {
                    const auto found = system_.sort_directions.find(node.key);
                    // Set only for a header that has a stored direction, so an unsorted column
                    // stays distinct from an ascending one. The stored flag is true for ascending,
                    // hence the negation. The lookup uses the full key with the window name.
                    if (found != system_.sort_directions.end()) node.sorted_descending = !found->second;
                }
                break;
            }
            case LaidOutKind::TableRow:
                node.role = SemanticsRole::Row;
                if (!label) label = row_name(layout, following);
                break;
            case LaidOutKind::TableCell: node.role = SemanticsRole::Cell; break;
            case LaidOutKind::Tree: node.role = SemanticsRole::Tree; break;
            case LaidOutKind::TreeRow: {
                const auto& row = *w.as<LayoutWidget::TreeRow>();
                node.role = SemanticsRole::TreeItem;
                // Depth starts at 0 and the level at 1, so a root row has level 1 and its children
                // level 2.
                node.level = static_cast<std::uint32_t>(row.depth + 1);
                // A row without children keeps `expanded` absent, which differs from false: it
                // cannot be opened at all.
                if (row.has_children) node.expanded = row.expanded;
                if (!label) label = row_name(layout, following);
                break;
            }
            case LaidOutKind::Select: {
                const auto& field = *w.as<LayoutWidget::SelectField>();
                combo_box(node, false);
                text = std::string_view(field.display_text);
                label.reset();
                node.disabled = !field.enabled;
                break;
            }
            case LaidOutKind::Date:
                combo_box(node, true);
                text = std::string_view(w.as<LayoutWidget::DateField>()->display_text);
                label.reset();
                break;
            case LaidOutKind::Color:
                combo_box(node, true);
                text = std::string_view(w.as<LayoutWidget::ColorField>()->display_text);
                label.reset();
                break;
            default: break;
        }
        // A text input's activation starts typing into it, as a click does.
        node.actionable = input::rule_holds_for(kind_traits(kind).action, w);
        // Both are written for every kind, even when absent, because the slot still holds the last
        // build's strings. Up to here they are views into the layout, the model or `row_name_`;
        // this is where they are copied.
        set_text(node.label, label);
        set_text(node.text, text);
        // `children` is above 0 only for a list, so a slot that was a list in the last build and
        // is something else now loses its items here.
        trim(node.children, children);
    }

    // Needs `node.key` to be set already: `system_.overlay` names its field by the full key,
    // window name included. `dialog` is false for a select, whose overlay is a list box, and true
    // for the date and color fields, whose overlay is a dialog.
    void combo_box(SemanticsNode& node, bool dialog) {
        node.role = SemanticsRole::ComboBox;
        node.expanded = system_.overlay.has_value() && system_.overlay->key == node.key;
        node.popup_is_dialog = dialog;
    }

    // Announces a bar only when it enters another tenth. Going from 39 to 40 percent changes the
    // step from 3 to 4 and announces "40%", while 41 to 49 stay silent. A bar met for the first
    // time is recorded without an announcement.
    void announce_progress(std::string_view key, std::uint32_t step) {
        auto found = system_.progress_steps.find(key);
        if (found == system_.progress_steps.end()) {
            system_.progress_steps.emplace(std::string(key), ProgressStep{.step = step, .seen = true});
            return;
        }
        if (found->second.step != step) {
            system_.semantics_tree->announcements.push_back(fmt::format("{}%", step * 10));
        }
        // Marking the entry as seen on every build is what keeps it from being erased at the end
        // of `build_semantics`.
        found->second = {.step = step, .seen = true};
    }

    UiSystem& system_;
    const model::UiModel& model_;
    const OverlayRecord* overlay_;
    std::vector<SetCount> sets_{};
    std::vector<ScrollScope> scrolls_{};
    std::optional<Rect> scroll_view_{};
    /// The node being added lies outside its scroll area's view.
    bool out_of_view_ = false;
    std::string percent_{};
    std::string row_name_{};
};

bool window_is_modal_and_shown(const UiSystem& system, const model::UiModel& model, std::string_view name) {
    const auto entry = system.window_defs.find(name);
    return entry != system.window_defs.end() && entry->second.def.modal &&
           input::window_root_shown(model, entry->second.def);
}

// Adds the open overlay as a root of its own, next to the windows. The suffix on its key keeps it
// apart from the field that opened it: field "main/size" gets the list box "main/size.listbox"
// with options "main/size.listbox.0" and so on.
void overlay_node(std::vector<SemanticsNode>& roots, std::size_t& count, const OverlayRecord& overlay,
                  std::span<const OpenWindow> windows, float pixels_per_unit) {
    SemanticsNode& node = next_node(roots, count);
    set_key(node.key, overlay.window, overlay.key);
    node.bounds = in_pixels(overlay.panel, pixels_per_unit);
    set_text(node.text, std::nullopt);
    std::size_t children = 0;
    if (const auto* select = std::get_if<SelectOverlay>(&overlay.content)) {
        node.key.append(".listbox");
        node.role = SemanticsRole::ListBox;
        set_text(node.label, std::nullopt);
        // All rows are listed, so positions count the whole list. A row without a rectangle gets
        // no bounds and is not actionable.
        const auto size = static_cast<std::uint32_t>(select->rows.size());
        for (std::uint32_t i = 0; i < size; ++i) {
            const SelectOverlayRow& row = select->rows[i];
            SemanticsNode& option = next_node(node.children, children);
            option.key.assign(node.key);
            fmt::format_to(std::back_inserter(option.key), ".{}", i);
            option.role = SemanticsRole::Option;
            set_text(option.label, std::nullopt);
            set_text(option.text, row.label.text);
            option.position = std::pair{i + 1, size};
            option.selected = row.selected;
            option.actionable = row.rect.has_value();
            if (row.rect) option.bounds = in_pixels(*row.rect, pixels_per_unit);
            trim(option.children, 0);
        }
    } else {
        node.key.append(".overlay");
        node.role = SemanticsRole::Dialog;
        node.modal = true;
        node.actionable = true;
        std::optional<std::string_view> label;
        // The dialog takes its name from the field it belongs to, found by the unprefixed layout
        // key within the overlay's window. It stays unnamed when that field has no words.
        for (const OpenWindow& window : windows) {
            if (window.name != overlay.window) continue;
            for (const LayoutNode& field : window.layout.nodes) {
                if (field.key == overlay.key) label = non_empty(field.label);
            }
        }
        set_text(node.label, label);
    }
    trim(node.children, children);
}

// Adds a status root for each toast window, whatever modal window is open, and announces each
// toast once. The texts become children in layout order, and nodes without words are skipped.
void toast_nodes(UiSystem& system, std::vector<SemanticsNode>& roots, std::size_t& count,
                 std::span<const OpenWindow> windows) {
    for (const OpenWindow& window : windows) {
        if (!window.toast) continue;
        SemanticsNode& node = next_node(roots, count);
        set_key(node.key, window.name, {});
        node.role = SemanticsRole::Status;
        set_text(node.label, std::nullopt);
        set_text(node.text, std::nullopt);
        std::size_t children = 0;
        for (const LayoutNode& laid : window.layout.nodes) {
            const std::optional<std::string_view> label = non_empty(laid.label);
            if (!label) continue;
            SemanticsNode& text = next_node(node.children, children);
            text.key.assign(window.name);
            // `next_node` has already advanced the counter, so the first text gets ".text0".
            fmt::format_to(std::back_inserter(text.key), ".text{}", children - 1);
            set_text(text.label, std::nullopt);
            set_text(text.text, label);
            trim(text.children, 0);
        }
        trim(node.children, children);
        auto toast = std::find_if(system.toasts.begin(), system.toasts.end(),
                                  [&](const Toast& t) { return t.instance == window.name; });
        // A toast with no words yet is not marked, so it can still be announced by a later build.
        // Once marked, it stays silent for as long as its entry in `system.toasts` lives.
        if (children > 0 && toast != system.toasts.end() && !toast->announced) {
            std::string joined;
            for (std::size_t i = 0; i < children; ++i) {
                if (i > 0) joined.push_back(' ');
                // The dereference is valid because each of these children was given a non-empty
                // label as its text in the loop above.
                joined.append(*node.children[i].text);
            }
            system.semantics_tree->announcements.push_back(std::move(joined));
            toast->announced = true;
        }
    }
}

}  // namespace

std::string_view semantics_role_name(SemanticsRole role) {
    return SEMANTICS_ROLE_NAMES[static_cast<std::size_t>(role)];
}

// Rebuilds the tree for the current frame. Roots are the reachable windows in the order of
// `windows`, then the overlay, then the toasts. `windows` must already be laid out, since bounds,
// clips and names are read from it.
void build_semantics(UiSystem& system, std::span<const OpenWindow> windows, const OverlayRecord* overlay,
                     const model::UiModel& model) {
    if (!system.semantics_tree) system.semantics_tree.emplace();
    SemanticsTree& tree = *system.semantics_tree;
    // Announcements last for one build only, so they have to be picked up before the next one.
    tree.announcements.clear();
    // Start of a mark and sweep: bars met in this build set the mark again, and the sweep below
    // erases the rest. A bar that vanishes and comes back is therefore treated as new and makes no
    // announcement at first.
    for (auto& [key, step] : system.progress_steps) step.seen = false;
    const OverlayRecord* open_overlay = system.overlay ? overlay : nullptr;

    // The range taking input starts at the topmost shown modal window of the open ones.
    std::size_t first_open = 0;
    // Searches from the top down. With main, a modal confirm and a tip open in that order,
    // `first_open` becomes 1 and main is left out of the tree. With no modal window it stays 0 and
    // all open windows are in range.
    for (std::size_t i = system.open_windows.size(); i-- > 0;) {
        if (window_is_modal_and_shown(system, model, system.open_windows[i])) {
            first_open = i;
            break;
        }
    }
    const auto in_range = [&](std::string_view name) {
        return std::find(system.open_windows.begin() + static_cast<std::ptrdiff_t>(first_open),
                         system.open_windows.end(), name) != system.open_windows.end();
    };

    Builder builder(system, model, open_overlay);
    std::size_t count = 0;
    for (const OpenWindow& window : windows) {
        // Toasts are skipped here because `toast_nodes` adds them as status nodes. Decorative
        // windows and those without a definition get no root.
        if (window.toast || !in_range(window.name)) continue;
        const auto entry = system.window_defs.find(window.name);
        if (entry == system.window_defs.end() || entry->second.def.decorative) continue;
        builder.window(next_node(tree.roots, count), window, entry->second.def.modal);
    }
    if (open_overlay != nullptr) overlay_node(tree.roots, count, *open_overlay, windows, system.pixels_per_unit);
    toast_nodes(system, tree.roots, count, windows);
    // Only after the toasts is `count` final; trimming earlier would discard slots that could
    // still be reused.
    trim(tree.roots, count);

    std::erase_if(system.progress_steps, [](const auto& entry) { return !entry.second.seen; });

    // Focus is reported only if its node is in the new tree, as a root or a direct child of one.
    // Otherwise `tree.focused` is cleared, so it does not name a node that has gone.
    std::optional<std::string_view> focused;
    if (system.focused_node) {
        for (const SemanticsNode& root : tree.roots) {
            if (root.key == *system.focused_node) focused = root.key;
            for (const SemanticsNode& child : root.children) {
                if (child.key == *system.focused_node) focused = child.key;
            }
        }
    }
    set_text(tree.focused, focused);
}

// Splits a full node key into a window index and the key within that window. A bare window name,
// without a slash and a node key, gives no target.
std::optional<SemanticsTarget> find_semantics_target(std::string_view address, std::span<const OpenWindow> windows) {
    std::optional<SemanticsTarget> best;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const std::string& name = windows[i].name;
        if (address.size() <= name.size() || !address.starts_with(name) || address[name.size()] != '/') continue;
        // Window names may themselves contain a slash, so the longest match wins: with windows
        // "main" and "main/side", the address "main/side/ok" leads to "ok" in "main/side" and not
        // to "side/ok" in "main".
        if (best && name.size() < best_length) continue;
        best = SemanticsTarget{.window = i, .key = address.substr(name.size() + 1)};
        best_length = name.size();
    }
    return best;
}

namespace {

// Writes one line per node, indented by two spaces per level, then its children. A button directly
// below a window reads `  - Button "Save" [main/save] actionable`. Bounds and scroll state are not
// printed.
void write_lines(std::string& out, const SemanticsNode& node, std::size_t depth) {
    out.append(2 * depth, ' ');
    fmt::format_to(std::back_inserter(out), "- {}", semantics_role_name(node.role));
    if (node.label) fmt::format_to(std::back_inserter(out), " \"{}\"", *node.label);
    fmt::format_to(std::back_inserter(out), " [{}]", node.key);
    if (node.text) fmt::format_to(std::back_inserter(out), " text=\"{}\"", *node.text);
    if (node.value) {
        fmt::format_to(std::back_inserter(out), " value={}", node.value->current);
        if (node.value->text) fmt::format_to(std::back_inserter(out), " ({})", *node.value->text);
        fmt::format_to(std::back_inserter(out), " range={}..{}", node.value->min, node.value->max);
    }
    if (node.level) fmt::format_to(std::back_inserter(out), " level={}", *node.level);
    if (node.position)
        fmt::format_to(std::back_inserter(out), " pos={}/{}", node.position->first, node.position->second);
    // Plain flags appear only when true. The optional states below appear whenever they are
    // present, so "checked=false" can be told from a node that has no checked state.
    const auto flag = [&](bool set, std::string_view name) {
        if (set) out.append(" ").append(name);
    };
    const auto state = [&](const std::optional<bool>& value, std::string_view name) {
        if (value) fmt::format_to(std::back_inserter(out), " {}={}", name, *value);
    };
    flag(node.modal, "modal");
    flag(node.disabled, "disabled");
    flag(node.text_entry, "text-entry");
    flag(node.actionable, "actionable");
    state(node.checked, "checked");
    state(node.selected, "selected");
    state(node.expanded, "expanded");
    state(node.popup_is_dialog, "dialog");
    state(node.sorted_descending, "descending");
    out.push_back('\n');
    for (const SemanticsNode& child : node.children) write_lines(out, child, depth + 1);
}

}  // namespace

// Prints the roots with their subtrees, then the announcements of the last build, then the focused
// key if there is one.
std::string semantics_text(const SemanticsTree& tree) {
    std::string out;
    for (const SemanticsNode& root : tree.roots) write_lines(out, root, 0);
    for (const std::string& line : tree.announcements) fmt::format_to(std::back_inserter(out), "announce: {}\n", line);
    if (tree.focused) fmt::format_to(std::back_inserter(out), "focused: {}\n", *tree.focused);
    return out;
}

}  // namespace quillon_ui::system
