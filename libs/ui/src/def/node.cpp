/*
 * Gives read access to the fields many node kinds share, whichever kind a node currently holds.
 * Each accessor visits the node's variant and tests at compile time whether that kind has the
 * field.
 */
#include "quillon_ui/def/node.hpp"

namespace quillon_ui::def {
namespace {

// The accessors return references, so their fallback needs static storage; a temporary would
// dangle.
const OptionalText NO_TEXT;
const OptionalTextSource NO_SOURCE;

}  // namespace

// Each accessor gives the kind's field when the kind has one, else the shared empty value.
#define QUILLON_UI_COMMON_FIELD(Type, field, none)   \
    const Type& NodeDef::field() const {             \
        return std::visit(                           \
            [](const auto& k) -> const Type& {       \
                if constexpr (requires { k.field; }) \
                    return k.field;                  \
                else                                 \
                    return none;                     \
            },                                       \
            data);                                   \
    }

// The test goes by member name, so a kind that spells a field differently reads as empty without a
// compile error.
QUILLON_UI_COMMON_FIELD(OptionalText, id, NO_TEXT)
QUILLON_UI_COMMON_FIELD(OptionalText, style, NO_TEXT)
QUILLON_UI_COMMON_FIELD(OptionalText, visible, NO_TEXT)
QUILLON_UI_COMMON_FIELD(OptionalText, state, NO_TEXT)
QUILLON_UI_COMMON_FIELD(OptionalText, enabled, NO_TEXT)
QUILLON_UI_COMMON_FIELD(OptionalTextSource, tooltip, NO_SOURCE)

#undef QUILLON_UI_COMMON_FIELD

NodeList::NodeList() = default;
NodeList::NodeList(std::initializer_list<NodeDef> nodes) : std::vector<NodeDef>(nodes) {}
NodeList::NodeList(const NodeList& other) = default;
NodeList::NodeList(NodeList&& other) noexcept = default;
NodeList& NodeList::operator=(const NodeList& other) = default;
NodeList& NodeList::operator=(NodeList&& other) noexcept = default;
NodeList::~NodeList() = default;

// Null means the kind has no id. The pointer aims into the active alternative and dies when `data`
// changes kind.
OptionalText* NodeDef::id_mut() {
    return std::visit(
        [](auto& k) -> OptionalText* {
            if constexpr (requires { k.id; })
                return &k.id;
            else
                return nullptr;
        },
        data);
}

}  // namespace quillon_ui::def
