/*
 * Walks a window's node tree and appends one line of text to the caller's message list for each
 * rule it finds broken, so one run can collect many problems. The structural walk dispatches on
 * the node kind, checks that kind's values and recurses into its nested nodes. Two things travel
 * down with it: a set of ids already used, shared by reference, and a by-value flag telling
 * whether a scrolling ancestor exists. A second walk looks up icon names in the loaded textures.
 * Markup in literal text is parsed in both, for link targets in the first and for icons in the
 * second.
 */
#include "quillon_ui/theme/validate.hpp"

#include "quillon_ui/def/node_walk.hpp"
#include "quillon_ui/system/date.hpp"
#include "system/markup.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace quillon_ui::theme {
namespace {

using namespace def;

// NaN and both infinities fail std::isfinite, and zero fails the comparison, so the result is true
// just for usable sizes and weights.
bool positive_finite(float x) { return std::isfinite(x) && x > 0.0f; }
bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }
// Zero passes here, which suits minimums such as a splitter's min_first.
bool non_negative_finite(float x) { return std::isfinite(x) && x >= 0.0f; }
// An absent value gives false, the same as a bad one, so a caller that must tell the two apart has
// to test has_value itself.
bool given_positive(const std::optional<float>& x) { return x && positive_finite(*x); }

// The checks of one window: its name, theme, window names and the message list.
class TreeCheck {
public:
    TreeCheck(std::string_view window, const ResolvedTheme& theme, const TextSet& window_names,
              std::vector<std::string>& messages)
        : window_(window), theme_(theme), window_names_(window_names), messages_(messages) {}

    // The node's own id and style are checked before its kind, so a parent's messages about them
    // precede those of its descendants. The id goes into the set before the recursion, which makes
    // a child that repeats its parent's id a duplicate.
    void node(const NodeDef& node, TextSet& ids, bool inside_scroll) {
        if (const OptionalText& id = node.id()) {
            // The insertion itself is the test: it fails if the id is already in the set. Three
            // nodes called 'ok' in one scope therefore give two messages.
            if (!ids.insert(*id).second) report("duplicate node id '{}'", *id);
        }
        if (const OptionalText& style = node.style(); style && !theme_.styles.contains(*style)) {
            report("unknown style '{}'", *style);
        }
        // Overload resolution picks the non-template kind written for the held alternative, and
        // the template at the end of the class takes the rest. A new node type without its own
        // overload still compiles, but goes to that template, which checks nothing and visits no
        // children.
        std::visit([&](const auto& k) { kind(k, node, ids, inside_scroll); }, node.data);
    }

private:
    // The inner format runs first and its result is passed to the outer one as an argument, so
    // braces inside an id or style name are printed and not read as placeholders. For window 'hud'
    // a repeated id 'ok' becomes "window hud: duplicate node id 'ok'".
    template <typename... A>
    void report(fmt::format_string<A...> format, A&&... args) {
        messages_.push_back(fmt::format("window {}: {}", window_, fmt::format(format, std::forward<A>(args)...)));
    }

    // The children that share the window's id set and scroll context.
    void children(const NodeDef& node, TextSet& ids, bool inside_scroll) {
        // The explicit this-> is required: the parameter named node hides the method of the same
        // name.
        for_each_child(node, [&](const NodeDef& child) { this->node(child, ids, inside_scroll); });
    }

    // Shared by Select and RadioGroup. The set is local to the call, so option ids must be unique
    // within one control but may recur in another or match a node id.
    template <typename Options>
    void options(const Options& options, std::string_view duplicate, std::string_view empty) {
        TextSet seen;
        for (const SelectOptionDef& option : options) {
            // An empty id is reported but not stored, so two empty ids give the "empty" message
            // twice and never the duplicate one.
            if (option.id.empty())
                report("{}", empty);
            else if (!seen.insert(option.id).second)
                report("{} '{}'", duplicate, option.id);
        }
    }

    // Only actions that start with "ui:" are held to the built-in names; others, such as "save",
    // pass unexamined. "ui:close" takes no window, while open and toggle must name a known one.
    void action(const std::string& action) {
        if (action.empty()) return report("button has an empty action");
        if (action.size() < 3 || !action.starts_with("ui:") || action == "ui:close") return;
        for (const std::string_view prefix : {std::string_view("ui:open:"), std::string_view("ui:toggle:")}) {
            if (action.starts_with(prefix)) {
                // What follows the prefix is the window name: "ui:open:map" loses its 8 leading
                // characters and "map" is looked up. A bare "ui:open:" looks up the empty name.
                if (!window_names_.contains(std::string_view(action).substr(prefix.size()))) {
                    report("action '{}' names an unknown window", action);
                }
                // Leaving here, even when the window is known, keeps a recognised action from
                // reaching the unknown built-in message below.
                return;
            }
        }
        report("unknown built-in action '{}'", action);
    }

    // A grid track: Fixed and Flex need a positive finite value; MinMax a non-negative
    // finite minimum and a maximum that is Auto or a passing Fixed or Flex.
    static bool track_ok(const Track& track, bool nested) {
        // The nested flag ends the recursion after one level: a MinMax calls back with true for
        // its maximum, and a MinMax met there fails before its own maximum is read. A minimum of 0
        // with an Auto maximum passes; the same minimum with a Flex of 0 fails.
        return std::visit(
            [&](const auto& t) -> bool {
                using T = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<T, Track::Fixed>)
                    return positive_finite(t.size);
                else if constexpr (std::is_same_v<T, Track::Flex>)
                    return positive_finite(t.weight);
                else if constexpr (std::is_same_v<T, Track::Auto>)
                    return true;
                else
                    return !nested && non_negative_finite(t.min) && track_ok(*t.max, true);
            },
            track.value);
    }

    void kind(const Panel&, const NodeDef& node, TextSet& ids, bool inside_scroll) {
        children(node, ids, inside_scroll);
    }

    // A nested Scroll is reported but still walked, so problems deeper in it appear in the same
    // run.
    void kind(const Scroll& k, const NodeDef&, TextSet& ids, bool inside_scroll) {
        if (inside_scroll) report("nested Scroll is not supported");
        // The equality holds when both heights are given or both are missing. A lone height of 200
        // passes; a lone height of 0 gets past the equality but fails given_positive.
        if (k.height.has_value() == k.max_height.has_value() ||
            !(given_positive(k.height) || given_positive(k.max_height))) {
            report("Scroll needs exactly one positive finite height or max_height");
        }
        // From here down the flag stays true, which is what the checks for nested Scroll, RichText
        // and height-limited lists read.
        node(*k.child, ids, true);
    }

    void kind(const ForEach& k, const NodeDef&, TextSet& ids, bool inside_scroll) {
        if (k.items.empty()) report("for-each needs an items path");
        // The template is walked once, with the surrounding id set, so its ids count once in the
        // window however many items there may be.
        node(*k.template_node, ids, inside_scroll);
    }

    void kind(const Grid& k, const NodeDef&, TextSet& ids, bool inside_scroll) {
        if (!k.children.empty() && k.columns.empty()) report("grid with children needs at least one column");
        // Columns and rows follow the same track rule, so both lists are taken by pointer and
        // checked in one loop without copying.
        for (const auto* tracks : {&k.columns, &k.rows}) {
            for (const Track& track : *tracks) {
                if (!track_ok(track, false)) report("grid track must be positive and finite (no nested MinMax)");
            }
        }
        // In 32 bits: a column and a span of up to 65,535 each cannot wrap. The overflow test
        // counts no columns as one and a zero span as one; the message names the listed count.
        const std::size_t listed = k.columns.size();
        const std::size_t columns = std::max<std::size_t>(listed, 1);
        for (const GridItemDef& item : k.children) {
            if (item.col_span == 0 || item.row_span == 0) report("grid item spans must be at least 1");
            if (item.col && item.row) {
                // Columns count from zero and end is one past the last column covered. With 3
                // columns, col 1 and span 2 end at 3 and fit, while col 2 and span 2 end at 4 and
                // are reported.
                const std::uint32_t end = std::uint32_t{*item.col} + std::max<std::uint32_t>(item.col_span, 1);
                if (end > columns) {
                    report("grid item at col {} with span {} overflows the {} columns", *item.col, item.col_span,
                           listed);
                }
            } else if (item.col.has_value() != item.row.has_value()) {
                // Reached when at least one of the two is absent. An item with neither is accepted
                // as it is, and only a lone col or lone row is refused.
                report("grid item needs col and row together or neither");
            }
            node(*item.node, ids, inside_scroll);
        }
    }

    void kind(const Responsive& k, const NodeDef&, TextSet& ids, bool inside_scroll) {
        // The cases and the base are treated as alternatives: each starts from this copy of the
        // ids known before the node. The same id may then appear in several branches, but not
        // twice within one branch or again after an earlier node.
        const TextSet before = ids;
        TextSet seen_cases;
        TextSet joined;
        for (const ResponsiveCaseDef& c : k.cases) {
            if (!theme_.breakpoints.contains(c.when)) report("responsive case names unknown breakpoint '{}'", c.when);
            if (!seen_cases.insert(c.when).second) report("duplicate responsive case '{}'", c.when);
            // Copying afresh for each case keeps one case's ids out of the next. If the set were
            // shared, an 'ok' button present in two cases would be reported as a duplicate.
            TextSet scope = before;
            node(*c.node, scope, inside_scroll);
            joined.merge(scope);
        }
        // The base gets its own scope too, so it can repeat ids used by the cases.
        TextSet scope = before;
        node(*k.base, scope, inside_scroll);
        joined.merge(scope);
        // The union of the branches' ids goes back to the caller's set. If one case holds 'ok', a
        // later sibling of this node with id 'ok' is a duplicate, even though the base lacks it.
        ids.merge(joined);
    }

    void kind(const Accordion& k, const NodeDef&, TextSet& ids, bool inside_scroll) {
        if (k.value.empty()) report("accordion needs a value path");
        if (k.items.empty()) report("accordion needs at least one item");
        // Item ids live in their own set, apart from node ids, so an item may share its name with
        // a node.
        TextSet seen;
        for (const AccordionItemDef& item : k.items) {
            if (item.id.empty())
                report("accordion item has an empty id");
            else if (!seen.insert(item.id).second)
                report("duplicate accordion item id '{}'", item.id);
            // Content is checked even when the item's id was refused, and it uses the window's id
            // set: two items cannot hold nodes with the same id.
            node(*item.content, ids, inside_scroll);
        }
    }

    void kind(const Expander& k, const NodeDef& n, TextSet& ids, bool inside_scroll) {
        if (k.open.empty()) report("expander needs an open path");
        children(n, ids, inside_scroll);
    }

    void kind(const Splitter& k, const NodeDef& n, TextSet& ids, bool inside_scroll) {
        if (k.value.empty()) report("splitter needs a value path");
        // Zero is a valid minimum for either side; the test refuses negative values, NaN and
        // infinity.
        if (!non_negative_finite(k.min_first) || !non_negative_finite(k.min_second)) {
            report("splitter min_first/min_second must be non-negative");
        }
        children(n, ids, inside_scroll);
    }

    void kind(const TreeView& k, const NodeDef&, TextSet&, bool inside_scroll) {
        if (k.items.empty()) report("tree view needs an items path");
        if (k.selected.empty()) report("tree view needs a selected path");
        if (k.max_height && !positive_finite(*k.max_height)) report("tree view max_height must be positive");
        if (k.max_height && inside_scroll) report("a TreeView with max_height inside Scroll is not supported");
        // The row starts with an empty id set and nothing is passed back, so its ids must be
        // unique only within the row and cannot clash with the rest of the window.
        TextSet row_ids;
        // A max_height makes the row count as scrolled content, so a Scroll or RichText inside it
        // is refused. Without one, the row inherits the flag of its surroundings.
        node(*k.row, row_ids, inside_scroll || k.max_height.has_value());
    }

    void kind(const Table& k, const NodeDef&, TextSet&, bool inside_scroll) {
        if (k.items.empty()) report("table needs an items path");
        if (k.selected.empty()) report("table needs a selected path");
        if (k.columns.empty()) report("table needs at least one column");
        // With neither columns nor cells the sizes agree, so such a table gets just the message
        // about missing columns.
        if (k.row.size() != k.columns.size()) report("table row needs one node per column");
        TextSet seen;
        for (const ColumnDef& column : k.columns) {
            if (column.id.empty())
                report("table column has an empty id");
            else if (!seen.insert(column.id).second)
                report("duplicate table column id '{}'", column.id);
            if (!positive_finite(column.width.number())) {
                report("table column '{}' needs a positive finite width", column.id);
            }
        }
        if (k.max_height && !positive_finite(*k.max_height)) report("table max_height must be positive");
        if (k.max_height && inside_scroll) report("a Table with max_height inside Scroll is not supported");
        for (const NodeDef& cell : k.row) {
            // A new set for each cell lets two cells of one row use the same id, unlike a tree
            // view's row, which is a single scope.
            TextSet cell_ids;
            node(cell, cell_ids, inside_scroll || k.max_height.has_value());
        }
    }

    void kind(const Tabs& k, const NodeDef&, TextSet& ids, bool inside_scroll) {
        if (k.value.empty()) report("tabs needs a value path");
        if (k.reorderable && !k.order) report("reorderable tabs need an order path");
        // Only the Fixed alternative carries a width to check here; other tab widths pass.
        if (const auto* fixed = std::get_if<TabWidth::Fixed>(&k.tab_width.value);
            fixed && !positive_finite(fixed->width)) {
            report("tab_width fixed needs a positive finite width");
        }
        if (k.tabs.empty()) report("tabs needs at least one tab");
        TextSet seen;
        std::string name;
        for (const TabDef& tab : k.tabs) {
            if (tab.id.empty())
                report("tab has an empty id");
            else if (!seen.insert(tab.id).second)
                report("duplicate tab id '{}'", tab.id);
            if (tab.style) {
                name = "tab:" + *tab.style;
                // The lookup must happen before ":active" is appended to the same string. For
                // style 'main' the names tried are "tab:main" and then "tab:main:active", and
                // either one in the theme is enough.
                const bool plain = theme_.styles.contains(name);
                name += ":active";
                if (!plain && !theme_.styles.contains(name)) {
                    report("tab style '{}' has no 'tab:{}' theme style", *tab.style, *tab.style);
                }
            }
            // Tab contents share the window's id set, so a node id used in one tab is a duplicate
            // in another, whereas responsive branches may repeat ids.
            node(*tab.content, ids, inside_scroll);
        }
    }

    void kind(const Select& k, const NodeDef&, TextSet&, bool) {
        if (k.value.empty()) report("select needs a value path");
        // Both sides are true when neither source is given and both false when the two are given
        // together, so equality means the count is not exactly one.
        if (k.options.empty() == !k.items.has_value()) report("select needs exactly one of options or items");
        options(k.options, "duplicate select option id", "select option has an empty id");
    }

    void kind(const RadioGroup& k, const NodeDef&, TextSet&, bool) {
        if (k.value.empty()) report("radio group needs a value path");
        // The same either-or test as for Select: fixed options or an items path, not both and not
        // neither.
        if (k.options.empty() == !k.items.has_value()) report("radio group needs exactly one of options or items");
        options(k.options, "duplicate radio option id", "radio option has an empty id");
    }

    void kind(const Label& k, const NodeDef&, TextSet&, bool) {
        if (k.max_width && !positive_finite(*k.max_width)) report("label max_width must be positive");
        if (k.heading && (*k.heading < 1 || *k.heading > 6)) report("label heading must be 1..=6");
        // This call adds its messages straight to the list, with the window prefix already in
        // them, and so does not go through report.
        validate_markup_links(window_, k.text, k.markup, window_names_, messages_);
    }

    void kind(const RichText& k, const NodeDef&, TextSet&, bool inside_scroll) {
        if (inside_scroll) report("RichText inside Scroll is not supported");
        // Giving both heights yields one message and their values are not examined. Giving neither
        // is allowed, in contrast to Scroll.
        if (k.height && k.max_height) {
            report("RichText takes only one of height and max_height");
        } else if (const auto& given = k.height ? k.height : k.max_height; given && !positive_finite(*given)) {
            report("RichText height must be positive and finite");
        }
        validate_markup_links(window_, k.text, k.markup, window_names_, messages_);
    }

    void kind(const Button& k, const NodeDef&, TextSet&, bool) { action(k.action); }

    void kind(const TextInput& k, const NodeDef&, TextSet&, bool) {
        if (k.max_chars == 0) report("text input needs max_chars > 0");
    }

    void kind(const ProgressBar& k, const NodeDef&, TextSet&, bool) {
        if (!positive_finite(k.max)) report("progress bar max must be positive");
    }

    void kind(const List& k, const NodeDef&, TextSet&, bool) {
        if (k.rows == 0) report("list needs at least one row");
    }

    static bool size_ok(const std::array<float, 2>& size) {
        // The finite tests must come first. std::min returns its first argument when the
        // comparison with NaN is false, so a size of 5 by NaN would give 5 and pass on the minimum
        // alone.
        return std::isfinite(size[0]) && std::isfinite(size[1]) && std::min(size[0], size[1]) > 0.0f;
    }

    void kind(const Image& k, const NodeDef&, TextSet&, bool) {
        if (!size_ok(k.size)) report("image size must be positive");
    }

    void kind(const Slider& k, const NodeDef&, TextSet&, bool) {
        // Writing the condition positively and negating it makes a NaN step fail, since NaN >= 0
        // is false. Equal bounds are refused, and a step of 0 is accepted.
        if (!(std::isfinite(k.min) && std::isfinite(k.max) && k.max > k.min && k.step >= 0.0f)) {
            report("slider needs finite min < max and a non-negative step");
        }
    }

    void kind(const VirtualStick& k, const NodeDef&, TextSet&, bool) {
        if (!size_ok(k.size)) report("stick size must be positive");
        if (k.radius && !positive_finite(*k.radius)) report("stick radius must be positive");
        if (k.handle && !positive_finite(*k.handle)) report("stick handle must be positive");
        // Optional settings are checked only when present. The negated range also catches NaN; 0
        // is inside the range and 1 is outside it.
        if (k.deadzone && !(*k.deadzone >= 0.0f && *k.deadzone < 1.0f)) report("stick deadzone must be in 0.0..<1.0");
        if (k.quantize && !positive_finite(*k.quantize)) report("stick quantize must be positive");
        // The open and closed ends are the reverse of the deadzone's: 0 is refused and 360 is
        // accepted.
        if (k.snap && !(*k.snap > 0.0f && *k.snap <= 360.0f)) report("stick snap must be in (0, 360] degrees");
        if (k.spring && !non_negative_finite(*k.spring)) report("stick spring must be non-negative");
    }

    void kind(const Spinner& k, const NodeDef&, TextSet&, bool) {
        if (!positive_finite(k.size)) report("spinner size must be positive");
        // Zero and negative speeds pass; only NaN and infinity are refused.
        if (!std::isfinite(k.speed)) report("spinner speed must be finite");
    }

    void kind(const NumericUpDown& k, const NodeDef&, TextSet&, bool) {
        if (k.value.empty()) report("numeric up-down needs a value path");
        // Unlike a slider, equal bounds are accepted. The finite tests are needed because a NaN
        // bound would make min > max false.
        if (!std::isfinite(k.min) || !std::isfinite(k.max) || k.min > k.max) {
            report("numeric up-down needs finite min <= max");
        }
        if (!positive_finite(k.step)) report("numeric up-down step must be positive");
    }

    void kind(const DatePicker& k, const NodeDef&, TextSet&, bool) {
        if (k.value.empty()) report("date picker needs a value path");
        std::optional<system::DateValue> min, max;
        if (k.min) {
            // Whether the bound is a minimum or a maximum is passed to the parser as its last
            // argument, false here and true for max.
            min = system::parse_date_bound(*k.min, k.with_time, false);
            if (!min) report("date picker {} '{}' does not match the value format", "min", *k.min);
        }
        if (k.max) {
            max = system::parse_date_bound(*k.max, k.with_time, true);
            if (!max) report("date picker {} '{}' does not match the value format", "max", *k.max);
        }
        // The order is compared only if both bounds were parsed, so a malformed bound brings its
        // format message without a second, misleading one. Equal bounds are allowed.
        if (min && max && *min > *max) report("date picker min must not be after max");
    }

    void kind(const ColorPicker& k, const NodeDef&, TextSet&, bool) {
        if (k.value.empty()) report("color picker needs a value path");
        // No palette at all is fine, but one that is given must have a path.
        if (k.palette && k.palette->empty()) report("color picker palette path must not be empty");
    }

    // Toggle, Separator, Use and Slot have no rules and no children to check.
    template <typename K>
    void kind(const K&, const NodeDef&, TextSet&, bool) {}

    // These four members own nothing, so the name, theme, window names and message list must
    // outlive the checker. The list is only appended to.
    std::string_view window_;
    const ResolvedTheme& theme_;
    const TextSet& window_names_;
    std::vector<std::string>& messages_;
};

// The distinct names of `runs` of one kind (links or icons), in order of first appearance.
template <typename Pick>
std::vector<std::string_view> distinct(const system::markup::ParsedMarkup& parsed, Pick pick) {
    // The returned views come from pick, and both callers point them at text held by the parsed
    // runs, so the parsed markup must stay alive while the result is used. The set keeps its own
    // copies for comparison only.
    std::vector<std::string_view> names;
    TextSet seen;
    for (const system::markup::MarkupRun& run : parsed.runs) {
        const std::optional<std::string_view> name = pick(run);
        if (name && seen.insert(std::string(*name)).second) names.push_back(*name);
    }
    return names;
}

// Reports a node's own icons first and then recurses. The kind tests below are independent
// lookups, and a node that matches none of them is still searched for children.
void icons_of(std::string_view window, const NodeDef& node, const TextureLookup& textures,
              std::vector<std::string>& messages) {
    const auto check = [&](const OptionalText& name) {
        if (name) check_icon(window, textures, *name, messages);
    };
    const auto markup_icons = [&](const TextSource& text, bool markup) {
        // Text that is not a literal cannot be examined here, so its icons are skipped without a
        // message.
        const auto* literal = std::get_if<TextSource::Literal>(&text.value);
        if (!markup || literal == nullptr) return;
        const system::markup::ParsedMarkup parsed = system::markup::parse_markup(literal->text);
        // An icon repeated within one text is reported once, but a second label that names the
        // same missing icon gets its own message.
        for (const std::string_view icon : distinct(parsed, [](const system::markup::MarkupRun& run) {
                 return run.kind == system::markup::MarkupRunKind::Icon ? std::optional<std::string_view>(run.text)
                                                                        : std::nullopt;
             })) {
            check_icon(window, textures, icon, messages);
        }
    };
    if (const auto* button = node.as<Button>()) check(button->icon);
    if (const auto* image = node.as<Image>()) check_icon(window, textures, image->texture, messages);
    if (const auto* expander = node.as<Expander>()) check(expander->icon);
    if (const auto* tabs = node.as<Tabs>()) {
        for (const TabDef& tab : tabs->tabs) check(tab.icon);
    }
    if (const auto* accordion = node.as<Accordion>()) {
        for (const AccordionItemDef& item : accordion->items) check(item.icon);
    }
    if (const auto* label = node.as<Label>()) markup_icons(label->text, label->markup);
    if (const auto* rich = node.as<RichText>()) markup_icons(rich->text, rich->markup);
    const auto walk = [&](const NodeDef& child) { icons_of(window, child, textures, messages); };
    for_each_child(node, walk);
    // Nodes reached through for_each_use_slot are walked as well, so their icons are checked;
    // TreeCheck makes no such call.
    for_each_use_slot(node, walk);
}

}  // namespace

// The id set is both input and output: ids already in it count as taken, and those found in this
// tree are added. Passing the same set for several trees makes their ids unique across all of
// them.
void validate_window_tree(std::string_view window, const NodeDef& node, const ResolvedTheme& theme,
                          const TextSet& window_names, TextSet& ids, bool inside_scroll,
                          std::vector<std::string>& messages) {
    TreeCheck(window, theme, window_names, messages).node(node, ids, inside_scroll);
}

void validate_window_icons(std::string_view window, const NodeDef& root, const TextureLookup& textures,
                           std::vector<std::string>& messages) {
    icons_of(window, root, textures, messages);
}

void check_icon(std::string_view window, const TextureLookup& textures, std::string_view name,
                std::vector<std::string>& messages) {
    // An empty name and a name starting with "target:" are accepted without asking the texture
    // lookup.
    if (name.empty() || name.starts_with("target:") || textures.has_texture(name)) return;
    messages.push_back(fmt::format("window {}: icon '{}' is not a loaded texture", window, name));
}

void validate_markup_links(std::string_view window, const TextSource& text, bool markup, const TextSet& window_names,
                           std::vector<std::string>& messages) {
    const auto* literal = std::get_if<TextSource::Literal>(&text.value);
    if (!markup || literal == nullptr) return;
    // The parsed markup is kept in a local variable because the targets below are views into its
    // runs.
    const system::markup::ParsedMarkup parsed = system::markup::parse_markup(literal->text);
    const auto targets = distinct(parsed, [](const system::markup::MarkupRun& run) {
        return run.style.link ? std::optional<std::string_view>(*run.style.link) : std::nullopt;
    });
    for (const std::string_view target : targets) {
        // A returned value is the reason for refusing the link and becomes the message text; an
        // empty result means the target is accepted. A target linked twice in one text is checked
        // once.
        if (auto refusal = system::markup::check_markup_link(target, window_names)) {
            messages.push_back(fmt::format("window {}: {}", window, *refusal));
        }
    }
}

}  // namespace quillon_ui::theme
