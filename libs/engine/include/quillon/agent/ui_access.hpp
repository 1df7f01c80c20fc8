#pragma once
// How the agent sees and operates the game's UI without knowing its model or widgets: the game
// installs a `UiAccess` resource with two functions, one returning a snapshot of the UI's
// semantic tree (roles, labels, states) and one handing the UI a request, which the UI
// applies in its next frame. Scenario steps and agent commands name a node by its label
// (its visible text), its id or its path (the id after the window name and '/'); requests
// carry the id.
//
//     world.insert_resource(UiAccess{
//         .semantics = [](const World& w) { return latest_semantics(w); },
//         .request = [](World& w, const UiRequest& r) { queue_ui_request(w, r); },
//     });
//     auto sent = activate_ui_node(world, "Start");   // or the failure text

#include <quillon_base/expected.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_ui/system/semantics_tree.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon::agent {

/// A node's role: the UI's semantic roles.
using UiRole = quillon_ui::system::SemanticsRole;

/// The role's name ("Dialog", ..., "Status").
std::string_view ui_role_name(UiRole role);

/// The value of a node that has one (a slider, a progress bar).
struct UiNodeValue {
    double current = 0.0;
    friend bool operator==(const UiNodeValue&, const UiNodeValue&) = default;
};

/// One node of the semantic tree.
struct UiSemanticNode {
    /// Unique within a snapshot: window name, slash, node path.
    std::string id;
    std::vector<UiSemanticNode> children;
    /// The visible name: a button's text, a tab's title, a heading's text, an option's or
    /// list item's text, a select field's shown choice, a text field's placeholder.
    std::optional<std::string> label;
    std::optional<UiNodeValue> value;
    /// A text field's typed text.
    std::optional<std::string> text;
    UiRole role = UiRole::Region;
    bool disabled = false;
    bool modal = false;
    bool readonly = false;
    /// Activation can operate the node.
    bool actionable = false;
    std::optional<bool> checked;
    /// Tabs and list options: whether it is the chosen one.
    std::optional<bool> selected;
    std::optional<bool> expanded;
    /// The node lies in a scroll area outside its view; focusing or activating it scrolls
    /// it into view.
    bool scrolled_out = false;
    friend bool operator==(const UiSemanticNode&, const UiSemanticNode&) = default;
};

/// A snapshot of the UI's semantic tree.
struct UiSemantics {
    /// The top-level nodes in the UI's order.
    std::vector<UiSemanticNode> roots;
    /// The id of the node holding navigation focus.
    std::optional<std::string> focused;
    friend bool operator==(const UiSemantics&, const UiSemantics&) = default;
};

/// What the agent asks of the UI; applied in the UI's next frame.
struct UiRequest {
    /// Move navigation focus to node `id`.
    struct Focus {
        std::string id;
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    /// Operate node `id` as a user would.
    struct Activate {
        std::string id;
        friend bool operator==(const Activate&, const Activate&) = default;
    };
    /// Close the topmost closable layer (popup, dialog, overlay).
    struct Dismiss {
        friend bool operator==(const Dismiss&, const Dismiss&) = default;
    };
    using Variant = std::variant<Focus, Activate, Dismiss>;

    template <typename T>
    requires std::is_constructible_v<Variant, T&&> UiRequest(
        T&& request)  // NOLINT: implicit on purpose, requests are written as their variant
        : value(std::forward<T>(request)) {}

    Variant value;
    friend bool operator==(const UiRequest&, const UiRequest&) = default;
};

/// The game's UI as the agent reaches it (a resource the game installs).
struct UiAccess {
    static constexpr std::string_view type_path = "quillon::agent::UiAccess";

    /// A copy of the latest semantic tree; nothing before the UI produced one.
    std::function<std::optional<UiSemantics>(const quillon_ecs::World&)> semantics;
    /// Hands one request to the UI; it reports no outcome.
    std::function<void(quillon_ecs::World&, const UiRequest&)> request;
};

/// The failure without `UiAccess`.
inline constexpr std::string_view NO_UI_ACCESS = "the game installed no UiAccess";
/// The failure before the UI produced a semantic tree.
inline constexpr std::string_view NO_UI_SEMANTICS = "the UI produced no semantics yet";
/// How many actionable labels an activation failure lists.
inline constexpr std::size_t ACTIVATION_CANDIDATES = 20;

/// The first node, depth first with each node before its children, whose label equals
/// `label` byte for byte; nodes without a label never match.
const UiSemanticNode* find_ui_node_by_label(const std::vector<UiSemanticNode>& roots, std::string_view label);

/// The node that `name` names, the first rule that finds one deciding: the first node
/// whose label equals `name` (as `find_ui_node_by_label`), the node whose id equals it, the
/// first node whose path (its id after the window name and '/') equals it.
const UiSemanticNode* find_ui_node_named(const std::vector<UiSemanticNode>& roots, std::string_view name);

/// The labels of the actionable labelled nodes, in the same order.
std::vector<std::string> collect_actionable_labels(const std::vector<UiSemanticNode>& roots);

/// The id of the node that `name` names (`find_ui_node_named`) in the current snapshot;
/// nothing without `UiAccess`, without a snapshot or without such a node.
std::optional<std::string> find_ui_node(const quillon_ecs::World& world, std::string_view name);

/// Hands `request` to the UI with `UiAccess` taken out of the world for the call (and put
/// back after it); `NO_UI_ACCESS` without it.
quillon::Expected<void, std::string> send_ui_request(quillon_ecs::World& world, const UiRequest& request);

/// Activates the node that `name` names (`find_ui_node_named`) when it is actionable.
/// Failures: `NO_UI_ACCESS`, `NO_UI_SEMANTICS`, or "no actionable UI node '{}';
/// candidates: {}" with the first 20 actionable labels joined with ", ", followed by
/// " … and {} more" when there are more.
quillon::Expected<void, std::string> activate_ui_node(quillon_ecs::World& world, std::string_view name);

/// A node value as `ui.tree` prints it: the shortest decimal that reads back to the same
/// double, without an exponent ("1", "0.25"); "NaN", "inf", "-inf".
std::string format_ui_number(double value);

/// The lines of `ui.tree`: one per node, depth first, two spaces per level, "- Role", the
/// label in double quotes, " [id]" and the flags (" modal", " disabled", " readonly",
/// " actionable", " checked=", " selected=", " expanded=", " value=", " text=" with the typed
/// text in double quotes); then "focused: {id}" when a node has focus; "(empty)" when there
/// would be no line at all.
std::vector<std::string> ui_tree_lines(const UiSemantics& tree);

/// Focuses the node that `name` names (`find_ui_node_named`): `NO_UI_ACCESS`,
/// `NO_UI_SEMANTICS`, or "no UI node '{}'".
quillon::Expected<void, std::string> focus_ui_node(quillon_ecs::World& world, std::string_view name);

}  // namespace quillon::agent
