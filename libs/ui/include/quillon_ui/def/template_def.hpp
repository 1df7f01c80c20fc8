#pragma once
// The template definition component "UiTemplateDef": a reusable node tree with named
// parameters and slots, instantiated by `Use` nodes. Written, the record name optional,
//
//     (params: ["title", "action"], slots: ["footer"],
//      root: Panel(children: [Button(text: Literal("$title"), action: "$action"), Slot("footer")]))
//
// `root` is required; the lists keep their entries exactly as written (empty and repeated
// names included).

#include "quillon_ui/def/node.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quillon_ui::def {

struct UiTemplateDef {
    static constexpr std::string_view type_path = "quillon_ui::def::UiTemplateDef";

    std::vector<std::string> params{};
    std::vector<std::string> slots{};
    NodeDef root{};

    friend bool operator==(const UiTemplateDef&, const UiTemplateDef&) = default;
};

}  // namespace quillon_ui::def
