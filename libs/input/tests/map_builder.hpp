#pragma once
// Action maps written in code for the input state tests: actions by id, kind and context,
// bindings in order, with the map's invariants kept (every binding's action is an action,
// every action's context is a context).

#include "quillon_input/mapping/action_map.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quillon_input::testing {

class MapBuilder {
public:
    /// Adds action `id` ("t:{id}") of `kind` in `context`.
    MapBuilder& action(std::uint64_t id, mapping::ActionKind kind, std::string context = "gameplay") {
        map_.contexts.insert(context);
        map_.actions.insert_or_assign(quillon_defs::DefId{id}, mapping::ActionInfo{std::move(context), kind});
        map_.action_ids.insert_or_assign("t:" + std::to_string(id), quillon_defs::DefId{id});
        return *this;
    }
    /// Adds a binding of `source` to action `id`; `edit` may change its other fields.
    template <typename Edit>
    MapBuilder& bind(std::uint64_t id, mapping::InputSource source, float scale, Edit&& edit) {
        mapping::Binding binding{"t:bind" + std::to_string(map_.bindings.size()),
                                 quillon_defs::DefId{id},
                                 std::move(source),
                                 scale,
                                 {},
                                 {},
                                 mapping::BindingChannel::X,
                                 true};
        edit(binding);
        map_.bindings.push_back(binding);
        map_.default_bindings.push_back(std::move(binding));
        return *this;
    }
    MapBuilder& bind(std::uint64_t id, mapping::InputSource source, float scale = 1.0f) {
        return bind(id, std::move(source), scale, [](mapping::Binding&) {});
    }
    mapping::ActionMap build() const { return map_; }

private:
    mapping::ActionMap map_;
};

inline quillon_defs::DefId action_id(std::uint64_t id) { return quillon_defs::DefId{id}; }

}  // namespace quillon_input::testing
