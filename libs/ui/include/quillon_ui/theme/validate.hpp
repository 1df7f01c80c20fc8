#pragma once
// Window validation: after a window's templates are expanded, every node is checked
// against the rules of its kind, and every icon and texture name against the loaded
// textures. Validation never changes the tree and never stops early: each broken rule adds
// one message "window {}: {}" (the window's name, the rule's text), in walk order.
//
// Ids: one set per window; a table's cells and a tree view's row are checked against
// fresh sets (they repeat per item); the cases and base of a responsive node each start
// from a copy of the set as it stood, and all their ids join it afterwards. Scroll
// context: set for a scroll's child and for the rows of a table or tree view that is inside
// one or has a `max_height`.

#include "quillon_ui/def/node.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/theme.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quillon_ui::theme {

using system::TextSet;

/// The loaded textures, as far as validation asks about them: whether a texture (of the
/// atlas or a render target) of that name is loaded.
class TextureLookup {
public:
    virtual ~TextureLookup() = default;
    virtual bool has_texture(std::string_view name) const = 0;
};

/// Checks `node` and its subtree: ids (`ids` collects them), styles against `theme`'s
/// flattened styles, the rules of each kind, and the markup links of literal texts against
/// `window_names`.
void validate_window_tree(std::string_view window, const def::NodeDef& node, const ResolvedTheme& theme,
                          const TextSet& window_names, TextSet& ids, bool inside_scroll,
                          std::vector<std::string>& messages);

/// Checks every icon and texture name of the tree (the nodes in any `Use` slots included):
/// buttons' icons, images' textures, expanders', tabs' and accordion items' icons, and the
/// icons of literal markup texts (each distinct name once per text).
void validate_window_icons(std::string_view window, const def::NodeDef& root, const TextureLookup& textures,
                           std::vector<std::string>& messages);

/// Accepts an empty name and a render target ("target:..."); any other name must be a
/// loaded texture, else "window {}: icon '{}' is not a loaded texture".
void check_icon(std::string_view window, const TextureLookup& textures, std::string_view name,
                std::vector<std::string>& messages);

/// For a `Literal` with `markup` set: each distinct link target of the parsed text, in
/// order of first appearance, checked with `check_markup_link`; refusals become messages.
void validate_markup_links(std::string_view window, const def::TextSource& text, bool markup,
                           const TextSet& window_names, std::vector<std::string>& messages);

}  // namespace quillon_ui::theme
