/*
 * Stores entities by the set of table components they hold: entities with the same set share an
 * archetype with one column per component, and an entity changes archetype when that set changes.
 * Such transitions are cached as edges, so a repeated insert or remove skips the search for the
 * target; sparse-set values sit beside the archetypes. Hooks and observers run in between and may
 * alter the world, so the code looks entities up again after them. Work flags tell the quick paths
 * when nothing has to run, and changes to requirements or observers must refresh them. Systems run
 * in a scope that sets their change window.
 */
#include "quillon_ecs/world.hpp"

#include "hierarchy_access.hpp"
#include "quillon_ecs/commands.hpp"
#include "quillon_ecs/component_batch.hpp"
#include "quillon_ecs/hierarchy.hpp"
#include "quillon_ecs/schedule.hpp"

#include <quillon_base/log.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace quillon_ecs {

namespace {
constexpr std::string_view LOG_TARGET = "quillon_ecs";

// Relaxed order is enough, because the numbers only have to differ and no other data is published
// through the counter. Counting starts at 1, so the first world does not get 0.
std::uint64_t next_world_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace detail {
namespace {
// The quick edge of a component that has none: no slot's archetype is its source.
struct PlaceholderEdge : Edge {
    PlaceholderEdge() { source = NO_EDGE_SOURCE; }
};
// The quick tables are filled with this address instead of null, so a lookup can compare the
// source without a null test first.
const PlaceholderEdge PLACEHOLDER_EDGE;
}  // namespace

// Gives a type its process-wide index on first use. The slot goes from unassigned to a number
// once: with two threads drawing 4 and 5, the one whose exchange succeeds fixes the index, and the
// other returns that same number.
std::uint32_t assign_type_index(std::atomic<std::uint32_t>& slot) {
    static std::atomic<std::uint32_t> counter{0};
    std::uint32_t index = slot.load(std::memory_order_acquire);
    if (index != UNASSIGNED_TYPE_INDEX) return index;
    const std::uint32_t next = counter.fetch_add(1, std::memory_order_relaxed);
    if (next == UNASSIGNED_TYPE_INDEX) quillon::panic("the process ran out of type indices");
    // A thread that lost the race takes the winner's index; the one it drew stays unused.
    if (slot.compare_exchange_strong(index, next, std::memory_order_acq_rel)) return next;
    // The failed exchange has loaded the winner's index into this variable, so no second read of
    // the slot is needed.
    return index;
}
// One counter serves all worlds in the process, so two worlds do not share a layout version and
// something remembered for one cannot match the other by chance.
std::uint64_t next_layout_version() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}
std::uint64_t next_log_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace detail

std::string to_string(Entity entity) { return fmt::format("{}", entity); }

// ------------------------------------------------------------------ observers

struct World::ObserverEntry {
    ObserverId id;
    std::optional<Entity> target;
    std::string name;
    std::function<void(World&, const void*, std::optional<Entity>, ObserverId)> fn;
    // Set instead of erasing the entry at once, since a delivery further up the stack may be
    // walking the list by position. Delivery skips marked entries.
    bool removed = false;
};

struct World::ObserverList {
    std::vector<std::shared_ptr<ObserverEntry>> entries;
    // Counts the deliveries now walking this list. It can exceed 1, because an observer may
    // trigger the same event again.
    int delivering = 0;
    bool has_removed = false;

    // Drops the marked entries, but only once no delivery is walking the list: erasing earlier
    // would shift entries under an outer loop, which would then skip one or read past the end. The
    // last delivery to finish calls this again.
    void compact() {
        if (delivering > 0 || !has_removed) return;
        std::erase_if(entries, [](const auto& e) { return e->removed; });
        has_removed = false;
    }
};

struct World::ObserverStore {
    // Keyed by the event type's index, or by lifecycle_key for component observers.
    std::unordered_map<std::uint64_t, ObserverList> by_event;
    // Maps an observer's id to its key in by_event, so that removal finds the right list without
    // searching them all. An id missing here counts as already removed.
    std::unordered_map<std::uint64_t, std::uint64_t> event_of;
    // Lists the observers bound to one entity, so that a despawn can remove them without scanning
    // the event lists. An entity's entry is erased with its last observer.
    std::unordered_map<Entity, std::vector<ObserverId>> by_target;
    std::uint64_t next = 1;
};

// ------------------------------------------------------------------ construction

World::World() : id_(next_world_id()), observers_(std::make_unique<ObserverStore>()) {
    // The archetype without components is made before anything else is registered, so it takes the
    // first place in the table.
    archetype_for({});
    HierarchyAccess::install(*this);
    children_component_ = component_id<Children>();
}

// The order matters: observers and queued commands go first, while the resources and archetypes
// they may refer to still exist. Resources are then deleted last registered first. They are held
// as untyped pointers, so each one has to be deleted through its vtable; clearing the container
// would not run their destructors.
World::~World() {
    observers_.reset();
    commands_ = CommandQueue();
    for (auto it = resources_.rbegin(); it != resources_.rend(); ++it) {
        if (it->value) it->vtable->delete_boxed(it->value);
        it->value = nullptr;
    }
    archetypes_.clear();
}

World::World(World&&) noexcept = default;
World& World::operator=(World&&) noexcept = default;

// ------------------------------------------------------------------ components

ComponentId World::register_component_erased(TypeId type, const ComponentVTable* vtable, ComponentDesc desc,
                                             ComponentStorage storage) {
    if (type.index() < component_by_type_.size() && component_by_type_[type.index()] != INVALID_COMPONENT) {
        ComponentInfo& existing = components_[component_by_type_[type.index()]];
        bool has_hooks = desc.hooks.on_add || desc.hooks.on_insert || desc.hooks.on_replace || desc.hooks.on_remove;
        if (desc.name != existing.name || has_hooks) {
            quillon::panic("component type '{}' is already registered", existing.name);
        }
        return existing.id;
    }
    // The id is the position in components_, and sparse_sets_, component_work_,
    // lifecycle_observers_ and removed_ are indexed by it too. Each of them must therefore grow by
    // exactly one entry here, or later ids would read another component's data.
    ComponentId id = static_cast<ComponentId>(components_.size());
    ComponentInfo info;
    info.id = id;
    info.name = std::move(desc.name);
    info.type = type;
    info.vtable = vtable;
    info.hooks = std::move(desc.hooks);
    info.storage = storage;
    components_.push_back(std::move(info));
    sparse_sets_.push_back(storage == ComponentStorage::SparseSet ? std::make_unique<detail::SparseSet>(vtable)
                                                                  : nullptr);
    if (storage == ComponentStorage::SparseSet) sparse_components_.push_back(id);
    component_work_.push_back(0);
    lifecycle_observers_.push_back({});
    refresh_component_work(id);
    // Edges hold the address of their component's removal record, and growing removed_ can move
    // the records. The address from before is kept to tell whether the edges need new pointers.
    const CursorLog<Entity>* records = removed_.data();
    removed_.emplace_back();
    if (removed_.data() != records) {
        // The records moved: the edges follow.
        for (auto& archetype : archetypes_) {
            for (auto& edge : archetype->edges) {
                if (edge) edge->removals = &removed_[edge->component];
            }
        }
    }
    // These tables go by type index, which is shared by the process and may leave gaps in this
    // world. With 5 entries and type index 7 they grow to 8; places 5 and 6 stay invalid and the
    // quick tables hold the placeholder there.
    if (component_by_type_.size() <= type.index()) {
        component_by_type_.resize(type.index() + 1, INVALID_COMPONENT);
        quick_adds_.resize(type.index() + 1, &detail::PLACEHOLDER_EDGE);
        quick_removes_.resize(type.index() + 1, &detail::PLACEHOLDER_EDGE);
    }
    component_type_count_ = static_cast<std::uint32_t>(component_by_type_.size());
    // While a removal is under way the bound stays 0, which keeps quick removes off. The scope
    // that closes last then sets it from the count just updated.
    if (leaving_.empty()) quick_remove_bound_ = component_type_count_;
    component_by_type_[type.index()] = id;
    return id;
}

// The first function given for a required component stays; a second requirement for the same pair
// is ignored. The work flags are refreshed because a component with requirements can no longer
// take the plain add path.
void World::add_requirement(ComponentId component, ComponentId required, std::function<void(World&, Entity)> insert) {
    auto& list = components_[component].required;
    for (auto& [id, fn] : list) {
        if (id == required) return;
    }
    list.emplace_back(required, std::move(insert));
    refresh_component_work(component);
}

// Works out whether adding or removing the component has anything to run, and carries the answer
// to everything that caches it: quick tables, edges, the sparse flag and the archetypes. It has to
// be called after any change to hooks, requirements or observer counts, otherwise a quick path
// would skip steps that are now due.
void World::refresh_component_work(ComponentId component) {
    const ComponentInfo& info = components_[component];
    const auto& observers = lifecycle_observers_[component];
    const auto watched = [&](ComponentEvent step) { return observers[static_cast<std::size_t>(step)] > 0; };
    std::uint8_t work = 0;
    if (info.hooks.on_add || info.hooks.on_insert || watched(ComponentEvent::Add) || watched(ComponentEvent::Insert) ||
        !info.required.empty()) {
        work |= ADD_WORK;
    }
    if (info.hooks.on_replace || info.hooks.on_remove || watched(ComponentEvent::Replace) ||
        watched(ComponentEvent::Remove)) {
        work |= REMOVE_WORK;
    }
    // Most calls change nothing, for example a second observer on a step already watched, and the
    // walk over all archetypes is then saved.
    if (work == component_work_[component]) return;
    component_work_[component] = work;
    // Its edges are taken up again as they are next found quick.
    if (const std::uint32_t type = info.type.index(); type < quick_adds_.size()) {
        quick_adds_[type] = &detail::PLACEHOLDER_EDGE;
        quick_removes_[type] = &detail::PLACEHOLDER_EDGE;
    }
    // An archetype has at most one edge per component: one that adds it where it is missing, or
    // one that removes it where it is present.
    for (auto& archetype : archetypes_) {
        if (const detail::Edge* edge = archetype->edge(component)) refresh_edge(const_cast<detail::Edge&>(*edge));
    }
    sparse_remove_work_ = std::any_of(sparse_components_.begin(), sparse_components_.end(),
                                      [&](ComponentId id) { return has_remove_work(id); });
    for (auto& archetype : archetypes_) {
        if (!archetype->has(component)) continue;
        // The flags are rebuilt from all components of the archetype rather than just set or
        // cleared, because another component may still have work after this one lost its own.
        archetype->add_work = false;
        archetype->remove_work = false;
        for (ComponentId id : archetype->components) {
            archetype->add_work = archetype->add_work || has_add_work(id);
            archetype->remove_work = archetype->remove_work || has_remove_work(id);
        }
        archetype->despawn_work = archetype->remove_work || archetype->has(children_component_);
    }
}

// Recomputes only the PLAIN bit and keeps ADDS and BYTES, which depend on the two archetypes and
// not on hooks. An edge of kind ADDS and BYTES whose component has no add work becomes ADDS, BYTES
// and PLAIN.
void World::refresh_edge(detail::Edge& edge) const {
    const bool plain = edge.adding() ? !has_add_work(edge.component) : !has_remove_work(edge.component);
    const std::uint8_t fixed = edge.kind & (detail::Edge::ADDS | detail::Edge::BYTES);
    edge.kind = static_cast<std::uint8_t>(fixed | (plain ? detail::Edge::PLAIN : 0));
}

void World::panic_missing_entity(std::string_view what, ComponentId component, Entity entity) const {
    quillon::panic("cannot {} component {}: entity {} does not exist", what, components_[component].name, entity);
}

void World::panic_unnamed_component() {
    quillon::panic("a component type without a declared type path was used before World::register_component named it");
}

void World::panic_missing_resource(std::string_view name) { quillon::panic("Resource does not exist: {}", name); }

// ------------------------------------------------------------------ archetypes

detail::ArchetypeId World::archetype_for(std::vector<ComponentId> sorted_ids) {
    auto found = archetype_index_.find(sorted_ids);
    if (found != archetype_index_.end()) return found->second;
    if (archetypes_.size() >= detail::MAX_ARCHETYPES) quillon::panic("a world holds at most 2^31 archetypes");
    auto archetype = std::make_unique<detail::Archetype>();
    archetype->id = static_cast<detail::ArchetypeId>(archetypes_.size());
    archetype->components = sorted_ids;
    archetype->columns.reserve(sorted_ids.size());
    if (!sorted_ids.empty()) {
        // Indexed directly by component id, with a marker where the archetype has no such column.
        // For ids 2 and 5 the table has 6 entries: entry 2 holds column 0, entry 5 holds column 1,
        // and the other four hold NO_COLUMN.
        archetype->column_index.assign(sorted_ids.back() + 1, detail::NO_COLUMN);
        archetype->values_by_id.assign(sorted_ids.back() + 1, nullptr);
    }
    for (std::size_t column = 0; column < sorted_ids.size(); ++column) {
        const ComponentId id = sorted_ids[column];
        archetype->columns.emplace_back(components_[id].vtable, columns_made_++ * 5);
        archetype->column_index[id] = static_cast<std::uint32_t>(column);
        archetype->add_work = archetype->add_work || has_add_work(id);
        archetype->remove_work = archetype->remove_work || has_remove_work(id);
    }
    archetype->despawn_work = archetype->remove_work || archetype->has(children_component_);
    detail::ArchetypeId id = archetype->id;
    // The table keeps the address of the archetype's own buffer. It stays right when archetypes_
    // grows, since that moves the owning pointers and not the archetypes, but values_by_id itself
    // must not be reallocated without updating this entry.
    value_tables_.push_back({archetype->values_by_id.data(), archetype->values_by_id.size()});
    edge_tables_.push_back({});
    archetypes_.push_back(std::move(archetype));
    layout_version_ = detail::next_layout_version();
    // The ids are moved into the index as the key, so this comes after the last use of sorted_ids.
    archetype_index_.emplace(std::move(sorted_ids), id);
    return id;
}

detail::ArchetypeId World::new_bundle_archetype(std::uint32_t bundle_key, std::span<const ComponentId> ids) {
    std::vector<ComponentId> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    // Sorting has put equal ids side by side, so comparing neighbours finds any duplicate. The
    // check comes before sparse ids are taken out, so a sparse component given twice panics as
    // well.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        quillon::panic("spawn was given two components of the same type");
    }
    // Sparse-set components live beside the archetype.
    std::erase_if(sorted, [&](ComponentId id) { return sparse_set(id) != nullptr; });
    detail::ArchetypeId archetype = archetype_for(std::move(sorted));
    // Keys not seen so far are filled with NO_ARCHETYPE, so a gap in the cache reads as a bundle
    // still to be resolved.
    if (bundle_cache_.size() <= bundle_key) bundle_cache_.resize(bundle_key + 1, detail::NO_ARCHETYPE);
    bundle_cache_[bundle_key] = archetype;
    return archetype;
}

// Finds the archetype one component away and links it. When adding, the component must be absent,
// and when removing, present, since the position found is used unchecked. From 1, 4, 9, adding 6
// finds the place of 9 and gives 1, 4, 6, 9; removing 4 gives 1, 9.
const detail::Edge& World::new_edge(detail::ArchetypeId from, ComponentId component, bool adding) {
    // A copy, because the source archetype must keep its own list while the changed one becomes
    // the key of another.
    std::vector<ComponentId> ids = archetypes_[from]->components;
    const auto at = std::lower_bound(ids.begin(), ids.end(), component);
    if (adding) {
        ids.insert(at, component);
    } else {
        ids.erase(at);
    }
    const detail::ArchetypeId target = archetype_for(std::move(ids));
    // The way back is cached along with the way there.
    if (!archetypes_[target]->edge(component)) link_archetypes(target, from, component, !adding);
    return link_archetypes(from, target, component, adding);
}

const detail::Edge& World::link_archetypes(detail::ArchetypeId from, detail::ArchetypeId target, ComponentId component,
                                           bool adding) {
    detail::Archetype& source = *archetypes_[from];
    detail::Archetype& dest = *archetypes_[target];
    auto edge = std::make_unique<detail::Edge>();
    edge->component = component;
    edge->kind = adding ? detail::Edge::ADDS : 0;
    edge->source = from;
    // With stamps pending in the source the edge gets no quick source, so a quick lookup by
    // archetype will not match it.
    edge->quick_source = source.stamps_pending ? detail::NO_EDGE_SOURCE : from;
    edge->target = target;
    edge->removals = &removed_[component];
    edge->from = &source;
    edge->to = &dest;
    // The column of the component being added or removed, which exists in just one of the two
    // archetypes: the destination when adding, the source when removing.
    edge->column = adding ? dest.column_ptr(component) : source.column_ptr(component);
    // The 8-byte trivially relocatable columns, the other trivially relocatable ones, the
    // rest (RowMove::pairs).
    std::vector<detail::RowMove::Pair> eight;
    std::vector<detail::RowMove::Pair> copied;
    std::vector<detail::RowMove::Pair> relocated;
    for (std::size_t i = 0; i < source.components.size(); ++i) {
        // This skips something only when removing, as the source then has a column with no
        // counterpart in the destination.
        if (source.components[i] == component) continue;
        detail::Column* column = &source.columns[i];
        const detail::RowMove::Pair pair{column, dest.column_ptr(source.components[i])};
        if (!column->trivially_relocatable()) {
            relocated.push_back(pair);
        } else if (column->value_size() == 8) {
            eight.push_back(pair);
        } else {
            copied.push_back(pair);
        }
    }
    edge->shared.arrange(eight, copied, relocated);
    // BYTES means the whole move can be done by copying bytes. One shared column that needs its
    // relocate function rules it out, and for a removal so does a dropped column that is not plain
    // bytes. An added column does not matter here, since its value is written by the caller.
    if (relocated.empty() && (adding || edge->column->plain_bytes())) edge->kind |= detail::Edge::BYTES;
    // Comes after ADDS and BYTES are settled, as it reads the first to pick the right work flag
    // and carries both over.
    refresh_edge(*edge);
    const detail::Edge& kept = source.keep_edge(component, std::move(edge));
    // Storing the edge may have grown the vector, so its address and size are written again.
    // Archetype n has its entry at n + 2.
    edge_tables_[from + 2] = {source.edges.data(), source.edges.size()};
    return kept;
}

// Closes the hole in the entity list only; the columns must be handled with the same row and last
// row. In a list of 5, removing row 1 brings the entity from row 4 to row 1, and its slot has to
// be told.
inline void World::close_entity_row(detail::Archetype& archetype, std::size_t row) {
    // The columns fill the hole with their last row; the entity list follows.
    Entity moved;
    if (archetype.pop_row(row, moved)) slot_of_live(moved).row = static_cast<std::uint32_t>(row);
}

// Moves the entity over a cached edge and returns its new row. The slot must currently be in the
// edge's source archetype. When adding, the new component's cell is left without value or ticks,
// so the caller must fill both before anything reads the row.
template <bool ADDING>
inline std::size_t World::move_entity(detail::EntityMeta& meta, Entity entity, const detail::Edge& edge, void* out) {
    detail::Archetype& source = *edge.from;
    const std::size_t row = meta.row;
    // Read before the entity list shrinks: the columns still have to know which row held the last
    // entity when they fill the hole.
    const std::size_t last = source.size() - 1;
    const std::size_t dest_row = edge.to->push_row(entity, layout_version_);
    // The bookkeeping first, so that little is live across the column moves.
    meta.archetype = edge.target;
    close_entity_row(source, row);
    meta.row = static_cast<std::uint32_t>(dest_row);
    ++structure_version_;
    if constexpr (!ADDING) edge.column->drop_row(row, last, out);
    edge.shared.apply(row, last, dest_row);
    return dest_row;
}

// Moves the row first, then fills the empty cell, and runs hooks last, when the value and its
// ticks are in place. The hooks may move or despawn the entity, so row and column are not used
// after them.
void World::add_by_edge(Entity entity, const detail::Edge& added, void* value) {
    const std::size_t row = move_entity<true>(slot_of_live(entity), entity, added, nullptr);
    detail::Column& column = *added.column;
    if (column.trivially_relocatable()) {
        detail::copy_bytes(column.at(row), value, column.value_size());
    } else {
        column.vtable()->move_construct(column.at(row), value);
    }
    column.set_ticks(row, added_now_);
    if (has_add_work(added.component)) run_added_hooks(entity, added.component);
}

// Moves the entity into the archetype with the component and returns the new cell for the caller
// to construct the value in. Null means that nothing was changed: the entity was not found, no
// transition is cached, or adding has steps to run that this path does not handle.
void* World::add_table_slot(Entity entity, ComponentId component) {
    // A slot without archetype finds no edge, so the identifier is all there is to check.
    detail::EntityMeta* meta = slot_of(entity);
    if (!meta) [[unlikely]]
        return nullptr;
    const detail::Edge* added = cached_edge(meta->archetype, component);
    constexpr std::uint8_t PLAIN_ADD = detail::Edge::ADDS | detail::Edge::PLAIN;
    if (!added || (added->kind & PLAIN_ADD) != PLAIN_ADD) [[unlikely]]
        return nullptr;
    note_quick_edge(*added);
    const std::size_t row = move_entity<true>(*meta, entity, *added, nullptr);
    detail::Column& column = *added->column;
    column.set_ticks(row, added_now_);
    return column.at(row);
}

// Remembers the edge as the latest quick one for its component type. The tables go by type index
// and not by component id, hence the detour through the component's info.
void World::note_quick_edge(const detail::Edge& edge) {
    if (!edge.quick()) return;
    const std::uint32_t type = components_[edge.component].type.index();
    (edge.adding() ? quick_adds_ : quick_removes_)[type] = &edge;
}

// The removal is recorded here, while drop_by_edge only moves the row. Callers of the latter must
// write the record themselves, or readers of removed components would miss the entity.
void World::remove_by_edge(Entity entity, const detail::Edge& removed, void* out) {
    removed_[removed.component].push(entity);
    drop_by_edge(slot_of_live(entity), entity, removed, out);
}

void World::drop_by_edge(detail::EntityMeta& meta, Entity entity, const detail::Edge& removed, void* out) {
    move_entity<false>(meta, entity, removed, out);
}

// Moves an entity without an edge, for changes of several components at once. The target must hold
// every table component of the source, as the column lookup below is not checked. Cells of the
// added components are left for the caller to fill.
std::size_t World::move_entity_to(Entity entity, detail::ArchetypeId target) {
    detail::EntityMeta& meta = slot_of_live(entity);
    detail::Archetype& source = *archetypes_[meta.archetype];
    detail::Archetype& dest = *archetypes_[target];
    const std::size_t row = meta.row;
    const std::size_t last = source.size() - 1;
    const std::size_t dest_row = dest.push_row(entity, layout_version_);
    source.settle_stamps();
    detail::Column* from = source.columns.data();
    detail::Column* to = dest.columns.data();
    const std::uint32_t* to_column = dest.column_index.data();
    const ComponentId* ids = source.components.data();
    const std::size_t count = source.columns.size();
    // Source columns are matched by component id, because the same component can sit at another
    // position in the target. From 2, 5 to 2, 3, 5, column 1 of the source goes to column 2.
    for (std::size_t i = 0; i < count; ++i) from[i].transfer_row(row, last, to[to_column[ids[i]]], dest_row);
    close_entity_row(source, row);
    meta.archetype = target;
    meta.row = static_cast<std::uint32_t>(dest_row);
    ++structure_version_;
    return dest_row;
}

// ------------------------------------------------------------------ entities

void World::add_slots(std::size_t count) {
    if (count > UINT32_MAX - 2 - std::size_t{slot_count_}) quillon::panic("the world ran out of entity slots");
    const std::size_t needed = slot_count_ + count;
    if (needed > entities_.size()) {
        // Doubling keeps the size a power of two, which the mask of size minus 1 relies on. The
        // table must not start out empty, since doubling 0 would never reach the needed size. With
        // 4 entries and 9 needed it goes through 8 to 16.
        std::size_t size = entities_.size();
        while (size < needed) size *= 2;
        // Slots sit by index from the end: the old table becomes the new one's end.
        std::vector<detail::EntityMeta> grown(size);
        // Copying to the end keeps each slot's distance from the end. Growing from 4 to 8, the
        // slot at position 3 lands at position 7, still the last one.
        std::copy(entities_.begin(), entities_.end(), grown.end() - static_cast<std::ptrdiff_t>(entities_.size()));
        entities_ = std::move(grown);
        slot_mask_ = static_cast<std::uint32_t>(size - 1);
        slot_word_mask_ = std::uint64_t{slot_mask_} * 2;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const auto index = static_cast<std::uint32_t>(slot_count_ + k);
        slot_at(index).entity = Entity::from_parts(index, 0);
    }
    slot_count_ += static_cast<std::uint32_t>(count);
}

Entity World::new_entity_slot() {
    add_slots(1);
    return slot_at(slot_count_ - 1).entity;
}

// Hands out an identifier before the entity has a row. The special archetype value tells such a
// slot apart from one that is free or one that is in a real archetype.
Entity World::reserve_entity() {
    Entity entity = allocate_entity();
    slot_of_live(entity).archetype = detail::RESERVED_ARCHETYPE;
    return entity;
}

// Runs one step for a component: its hook first, then the observers. A hook may despawn the
// entity, and in that case the observers are not called for this step.
void World::lifecycle(ComponentId component, Entity entity, ComponentEvent step) {
    const ComponentInfo& info = components_[component];
    const ComponentHook& hook = step == ComponentEvent::Add       ? info.hooks.on_add
                                : step == ComponentEvent::Insert  ? info.hooks.on_insert
                                : step == ComponentEvent::Replace ? info.hooks.on_replace
                                                                  : info.hooks.on_remove;
    // Read before the hook runs, as the hook can invalidate the reference to the info. An observer
    // that the hook itself adds to a step nobody watched so far therefore does not hear this
    // occurrence.
    const bool observed = (info.observed & (1u << static_cast<unsigned>(step))) != 0;
    if (hook) {
        ComponentHook copy = hook;  // the hook may register types, moving `info`
        copy(*this, entity);
    }
    if (observed && contains(entity)) {
        ComponentChange change{step, component};
        deliver(lifecycle_key(component, step), &change, entity);
    }
}

// Runs the steps that follow a fresh insert: Add, Insert, then the required components. The value
// must already be stored. Any step may despawn the entity, so its existence is checked again
// before the next one.
void World::run_added_hooks(Entity entity, ComponentId component) {
    if (!has_add_work(component)) return;
    lifecycle(component, entity, ComponentEvent::Add);
    if (contains(entity)) lifecycle(component, entity, ComponentEvent::Insert);
    if (!components_[component].required.empty()) {
        // A copy, since the insert functions may register components or requirements and so move
        // the list while it is being walked.
        auto required = components_[component].required;
        for (auto& [id, insert] : required) {
            if (!contains(entity)) return;
            insert(*this, entity);
        }
    }
}

// Runs the steps for a new entity in the order of the ids given. It stops as soon as a hook has
// despawned the entity.
void World::finish_spawn(Entity entity, std::span<const ComponentId> ids) {
    for (ComponentId id : ids) {
        if (!contains(entity)) return;
        run_added_hooks(entity, id);
    }
}

// Marks (entity, component) as leaving for the lifetime of the scope.
class World::LeavingScope {
public:
    LeavingScope(World& world, Entity entity, ComponentId component) : world_(world) {
        world_.leaving_.emplace_back(entity, component);
        world_.quick_remove_bound_ = 0;
    }
    ~LeavingScope() {
        world_.leaving_.pop_back();
        if (world_.leaving_.empty()) world_.quick_remove_bound_ = world_.component_type_count_;
    }
    LeavingScope(const LeavingScope&) = delete;
    LeavingScope& operator=(const LeavingScope&) = delete;

private:
    World& world_;
};

bool World::is_leaving(Entity entity, ComponentId component) const {
    return std::find(leaving_.begin(), leaving_.end(), std::pair{entity, component}) != leaving_.end();
}

// Takes the entity out of storage without running hooks or observers; the callers have done that
// or know there are none. Each component gets a removal record, and identifiers still held by
// others stop matching once the generation changes.
inline void World::remove_entity_row(Entity entity) {
    const std::uint32_t index = entity.index();
    detail::EntityMeta& meta = slot_of_live(entity);
    detail::Archetype& archetype = *archetypes_[meta.archetype];
    const std::size_t row = meta.row;
    const std::size_t last = archetype.size() - 1;
    const std::size_t count = archetype.columns.size();
    detail::Column* columns = archetype.columns.data();
    const ComponentId* ids = archetype.components.data();
    CursorLog<Entity>* removed = removed_.data();
    // Done before any value is destroyed or moved, while the rows are still in their old places.
    archetype.settle_stamps();
    for (std::size_t i = 0; i < count; ++i) {
        removed[ids[i]].push(entity);
        columns[i].destroy(row);
        columns[i].fill_hole(row, last);
    }
    close_entity_row(archetype, row);
    if (!sparse_components_.empty()) drop_sparse_values(entity);
    meta.archetype = detail::NO_ARCHETYPE;
    // A slot that has used up its generations is retired, so that no identifier repeats.
    if (meta.generation() != UINT32_MAX) {
        meta.entity = Entity::from_parts(index, meta.generation() + 1);
        // A free slot uses its row field as the link to the next free one. If slot 9 heads the
        // list and slot 7 of generation 3 is freed, slot 7 gets generation 4 and row 9 and becomes
        // the new head.
        meta.row = free_head_;
        free_head_ = index;
    }
    --live_count_;
    ++structure_version_;
}

bool World::despawn(Entity entity) {
    const detail::EntityMeta* meta = live_meta(entity);
    if (!meta) [[unlikely]] {
        quillon::log::warn(LOG_TARGET, "despawn called for entity {}, which does not exist", entity);
        return false;
    }
    // The common case: nothing to run, no children, no observers on the entity.
    if (despawns_plainly(*archetypes_[meta->archetype])) [[likely]] {
        remove_entity_row(entity);
        return true;
    }
    return despawn_with_descendants(entity);
}

std::size_t World::removal_records_held() const {
    std::size_t held = 0;
    for (const CursorLog<Entity>& log : removed_) held += log.size();
    return held;
}

// True when despawning from this archetype needs nothing but taking the row out. The sparse flag
// and the observer count hold for the whole world, so one hooked sparse component or one watched
// entity sends unrelated despawns down the longer path too.
bool World::despawns_plainly(const detail::Archetype& archetype) const {
    return !archetype.despawn_work && !sparse_remove_work_ && leaving_.empty() && entity_observers_ == 0;
}

void World::drop_sparse_values(Entity entity) {
    for (ComponentId id : sparse_components_) {
        detail::SparseSet& set = *sparse_sets_[id];
        const std::uint32_t row = set.row_of(entity);
        if (row == detail::SparseSet::NO_ROW) continue;
        removed_[id].push(entity);
        set.erase(row, nullptr);
    }
}

// Writes all component ids of the entity in ascending order, table and sparse ones together. The
// previous contents of the vector are replaced.
void World::component_ids_of(const detail::Archetype& archetype, Entity entity, std::vector<ComponentId>& out) const {
    out.assign(archetype.components.begin(), archetype.components.end());
    const std::size_t table = out.size();
    for (ComponentId id : sparse_components_) {
        if (sparse_sets_[id]->contains(entity)) out.push_back(id);
    }
    // Both parts are already sorted: the archetype keeps its ids in order, and sparse ids are
    // listed in order of registration, which is ascending. Table ids 1, 4 and sparse ids 2, 7
    // merge to 1, 2, 4, 7.
    if (out.size() > table)
        std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(table), out.end());
}

// Empties a whole archetype at once. It runs no hooks and looks at no children or observers, so
// the archetype must have passed despawns_plainly.
void World::despawn_all_rows(detail::Archetype& archetype) {
    const std::size_t count = archetype.size();
    const Entity* entities = archetype.entities();
    // Each removal record gets the entities in stored order, as despawning them one by
    // one would give it; so does the free list.
    for (ComponentId id : archetype.components) removed_[id].push_all(std::span(entities, count));
    if (!sparse_components_.empty()) {
        for (std::size_t row = 0; row < count; ++row) drop_sparse_values(entities[row]);
    }
    for (std::size_t row = 0; row < count; ++row) {
        const std::uint32_t index = entities[row].index();
        detail::EntityMeta& meta = slot_of_live(entities[row]);
        meta.archetype = detail::NO_ARCHETYPE;
        if (meta.generation() != UINT32_MAX) {
            meta.entity = Entity::from_parts(index, meta.generation() + 1);
            meta.row = free_head_;
            free_head_ = index;
        }
    }
    // Must come last, as the entity pointer used by the loops above points into the archetype's
    // own storage.
    archetype.clear_rows();
    live_count_ -= count;
    ++structure_version_;
}

// Returns how many entities were despawned. If the next identifiers are exactly an archetype's
// entities in row order, they go in one step. With rows a, b, c and the input a, b, c, d, the
// first step takes three and d is handled alone. Repeated or dead identifiers are logged by
// despawn and not counted.
std::size_t World::despawn_many(std::span<const Entity> entities) {
    std::size_t despawned = 0;
    std::size_t i = 0;
    while (i < entities.size()) {
        // Only an entity in row 0 can begin such a run, so the longer comparison is skipped for
        // most others.
        if (const detail::EntityMeta* meta = live_meta(entities[i]); meta && meta->row == 0) {
            detail::Archetype& archetype = *archetypes_[meta->archetype];
            const std::size_t count = archetype.size();
            if (count <= entities.size() - i && despawns_plainly(archetype) &&
                std::equal(archetype.entities(), archetype.entities() + count, entities.begin() + i)) {
                despawn_all_rows(archetype);
                despawned += count;
                i += count;
                continue;
            }
        }
        despawned += despawn(entities[i]) ? 1 : 0;
        ++i;
    }
    return despawned;
}

bool World::despawn_with_descendants(Entity entity) {
    // Asked again by one of its own removal hooks or observers: the despawn under way
    // finishes the work.
    if (is_leaving(entity, INVALID_COMPONENT)) return true;
    if (!archetypes_[slot_falling_to(entity).archetype]->has(children_component_)) {
        despawn_one(entity);
        return true;
    }
    // Parents before children, each entity once even when links form a cycle.
    std::vector<Entity> order{entity};
    // The descendants are collected before anything is despawned, since the links that lead to
    // them disappear together with the entities.
    std::vector<Entity> below = descendants(*this, entity);
    order.insert(order.end(), below.begin(), below.end());
    for (Entity e : order) {
        // A hook of an entity earlier in the list may have despawned this one already.
        if (contains(e)) despawn_one(e);
    }
    return true;
}

// Runs Replace and Remove for each component that has work, while all values are still stored.
// Returns false if the entity is gone afterwards, and the caller must then leave its slot alone.
bool World::run_despawn_hooks(Entity entity) {
    LeavingScope despawning(*this, entity, INVALID_COMPONENT);
    // A snapshot: hooks may add or remove components meanwhile. Components added by a hook are not
    // visited, and those removed are caught by the lookups before each step.
    std::vector<ComponentId> ids = entity_components(entity);
    for (ComponentId id : ids) {
        if (!contains(entity)) return false;
        if (!has_remove_work(id)) continue;
        if (is_leaving(entity, id)) continue;  // its removal is under way and ran its hooks
        // If the hook asks to remove this same component, the request is refused while the scope
        // is open, so the hook does not run itself again.
        LeavingScope leaving(*this, entity, id);
        if (locate(entity, id, nullptr)) lifecycle(id, entity, ComponentEvent::Replace);
        if (contains(entity) && locate(entity, id, nullptr)) lifecycle(id, entity, ComponentEvent::Remove);
    }
    return contains(entity);
}

void World::despawn_one(Entity entity) {
    if ((archetypes_[slot_falling_to(entity).archetype]->remove_work || sparse_remove_work_) &&
        !run_despawn_hooks(entity)) {
        return;
    }
    // Comes after the hooks, so that events they trigger on the entity still reach its observers.
    if (entity_observers_ != 0) forget_entity_observers(entity);
    remove_entity_row(entity);
}

// ------------------------------------------------------------------ insert and remove

void World::insert_erased(Entity entity, ComponentId component, void* value) {
    // The common case: a table component the entity lacks, over a transition taken before.
    if (const detail::EntityMeta* meta = slot_of(entity)) [[likely]] {
        const detail::Edge* cached = cached_edge(meta->archetype, component);
        if (cached && cached->adding()) [[likely]] {
            add_by_edge(entity, *cached, value);
            return;
        }
    }
    insert_otherwise(entity, component, value);
}

// Handles the remaining cases: a missing entity, which panics, a replaced value, a sparse-set
// value, and a table component whose edge is not cached yet.
void World::insert_otherwise(Entity entity, ComponentId component, void* value) {
    const detail::EntityMeta* meta = live_meta(entity);
    if (!meta) panic_missing_entity("insert", component, entity);
    const ComponentVTable* vtable = components_[component].vtable;
    detail::SparseSet* set = sparse_set(component);
    if (set ? set->contains(entity) : archetypes_[meta->archetype]->has(component)) {
        lifecycle(component, entity, ComponentEvent::Replace);
        if (!contains(entity)) return;
        // The value's address is looked up only after the Replace step, because a hook may have
        // moved the entity to another row or archetype.
        Tick* changed = nullptr;
        if (void* slot = const_cast<void*>(locate(entity, component, &changed))) {
            vtable->destroy(slot);
            vtable->move_construct(slot, value);
            *changed = change_tick_;
            lifecycle(component, entity, ComponentEvent::Insert);
            return;
        }
        // The replace step removed the component: add it afresh.
    }
    if (set) {
        // A sparse-set value: the entity's row stays where it is.
        const std::uint32_t row = set->push(entity);
        void* slot = set->column().at(row);
        if (vtable->trivially_relocatable) {
            detail::copy_bytes(slot, value, vtable->size);
        } else {
            vtable->move_construct(slot, value);
        }
        set->column().set_ticks(row, added_now_);
        ++structure_version_;
        if (has_add_work(component)) run_added_hooks(entity, component);
        return;
    }
    // The archetype is read again from the slot instead of through meta, since the Replace step
    // may have moved the entity or grown the slot table.
    add_by_edge(entity, edge(slot_falling_to(entity).archetype, component, true), value);
}

// Tells whether the values can be written in one go. Remove work counts as well, because a value
// the entity already holds would need its Replace step. Comparing pairs is quadratic, which suits
// the short lists of a batch.
bool World::plain_values(std::span<const detail::BatchValue> values) const {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (component_work_[values[i].id] != 0 || sparse_set(values[i].id)) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (values[j].id == values[i].id) return false;
        }
    }
    return true;
}

// Writes the values into the entity's row. The archetype it came from tells the two cases apart: a
// component held before has an old value to destroy and keeps its added tick, while a new one has
// an empty cell and gets both ticks.
void World::place_values(detail::Archetype& archetype, std::size_t row, const detail::Archetype& had,
                         std::span<const detail::BatchValue> values, bool relocate) {
    for (const detail::BatchValue& value : values) {
        detail::Column& column = archetype.columns[archetype.column_index[value.id]];
        void* slot = column.at(row);
        const bool replacing = had.has(value.id);
        if (replacing) column.destroy(row);
        if (value.vtable->trivially_relocatable) {
            detail::copy_bytes(slot, value.value, value.vtable->size);
        } else if (relocate) {
            value.vtable->relocate(slot, value.value, 1);
        } else {
            value.vtable->move_construct(slot, value.value);
        }
        if (replacing) {
            column.tick_rows()[row].changed = change_tick_;
        } else {
            column.set_ticks(row, added_now_);
        }
    }
}

// Inserts several values with at most one move between archetypes. True tells the caller that the
// values were relocated and must not be destroyed again; insert_batch then forgets them instead of
// clearing the batch.
bool World::insert_many(Entity entity, std::span<const detail::BatchValue> values, bool relocate) {
    if (values.empty()) return false;
    const detail::EntityMeta* meta = live_meta(entity);
    if (!meta) panic_missing_entity("insert", values[0].id, entity);
    // With a hook, an observer or a required component concerned (or one type twice),
    // one insert after the other, each with its own steps.
    if (!plain_values(values)) {
        for (const detail::BatchValue& value : values) insert_erased(entity, value.id, value.value);
        return false;
    }
    const detail::ArchetypeId from = meta->archetype;
    const detail::ArchetypeId target = batch_target(from, values);
    // If the entity already holds all the components, the target is its own archetype and the row
    // stays where it is.
    const std::size_t row = target == from ? meta->row : move_entity_to(entity, target);
    place_values(*archetypes_[target], row, *archetypes_[from], values, relocate);
    return relocate;
}

// Returns the archetype reached by adding the values, from a small cache on the source archetype.
// Ids are compared in the order given, so the same components in another order take a separate
// entry. Components already held are part of the key but add no step.
detail::ArchetypeId World::batch_target(detail::ArchetypeId from, std::span<const detail::BatchValue> values) {
    const auto same_components = [&](const detail::BatchEdge& cached) {
        if (cached.components.size() != values.size()) return false;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (cached.components[i] != values[i].id) return false;
        }
        return true;
    };
    for (const detail::BatchEdge& cached : archetypes_[from]->batch_edges) {
        if (same_components(cached)) return cached.target;
    }
    // Through the same edges the inserts one by one would take, so that the same
    // archetypes exist afterwards, in the same order.
    detail::ArchetypeId target = from;
    for (const detail::BatchValue& value : values) {
        if (!archetypes_[target]->has(value.id)) target = edge(target, value.id, true).target;
    }
    // A few transitions per archetype: each kind of entity loaded or built takes one.
    constexpr std::size_t KEPT = 8;
    std::vector<detail::BatchEdge>& kept = archetypes_[from]->batch_edges;
    // At 8 entries the oldest makes room, whether or not it is used often, so the ninth distinct
    // list pushes out the first.
    if (kept.size() == KEPT) kept.erase(kept.begin());
    detail::BatchEdge added{.components = {}, .target = target};
    added.components.reserve(values.size());
    for (const detail::BatchValue& value : values) added.components.push_back(value.id);
    kept.push_back(std::move(added));
    return target;
}

void World::insert_batch(Entity entity, ComponentBatch& batch) {
    if (insert_many(entity, batch.entries_, true)) {
        batch.forget();  // the values were relocated
    } else {
        batch.clear();
    }
}

// Removes the component and returns whether it was there. The quick path needs an empty leaving_,
// since only remove_otherwise checks for a removal already under way, and a cached edge that
// removes and has nothing to run.
bool World::remove_erased(Entity entity, ComponentId component, void* out) {
    // The common case: a table component the entity holds, nothing to run, nothing leaving.
    detail::EntityMeta* meta = slot_of(entity);
    if (!meta || !leaving_.empty()) [[unlikely]]
        return remove_otherwise(entity, component, out);
    const detail::Edge* cached = cached_edge(meta->archetype, component);
    if (!cached || (cached->kind & (detail::Edge::ADDS | detail::Edge::PLAIN)) != detail::Edge::PLAIN) [[unlikely]]
        return remove_otherwise(entity, component, out);
    note_quick_edge(*cached);
    const auto record = [&](std::size_t) { removed_[component].push(entity); };
    // A false result from move_row_quickly has to mean that it neither moved the row nor wrote the
    // record, because the fallback does both. A caller who wants the value in out always takes the
    // fallback.
    if (out || !cached->quick() || cached->from->stamps_pending ||
        !move_row_quickly<false>(*meta, entity, *cached, record)) [[unlikely]] {
        drop_by_edge(*meta, entity, *cached, out);
        record(0);
    }
    return true;
}

// Returns false if the entity lacks the component, if the call comes from the component's own
// removal hooks, or if those hooks have made it disappear.
bool World::remove_otherwise(Entity entity, ComponentId component, void* out) {
    if (!locate(entity, component, nullptr)) return false;
    if (!leaving_.empty() && is_leaving(entity, component)) return false;  // asked again by its own hooks
    if (has_remove_work(component)) {
        {
            LeavingScope leaving(*this, entity, component);
            lifecycle(component, entity, ComponentEvent::Replace);
            if (locate(entity, component, nullptr)) lifecycle(component, entity, ComponentEvent::Remove);
        }
        // The hooks may have despawned the entity, which already removed and recorded the
        // component. Going on would write a second record for a value that is gone.
        if (!locate(entity, component, nullptr)) return false;
    }
    if (detail::SparseSet* set = sparse_set(component)) {
        removed_[component].push(entity);
        set->erase(set->row_of(entity), out);
        ++structure_version_;
        return true;
    }
    remove_by_edge(entity, edge(slot_falling_to(entity).archetype, component, false), out);
    return true;
}

bool World::remove_by_id(Entity entity, ComponentId component) {
    // The id comes from outside and is used as an index further down, so unknown ids are turned
    // away here.
    if (component >= components_.size()) return false;
    return remove_erased(entity, component, nullptr);
}

void World::insert_boxed(Entity entity, BoxedComponent&& component) {
    if (component.empty()) quillon::panic("insert_boxed was given an empty box");
    // Component ids belong to one world, so the box registers its type here to get the id valid in
    // this one. The box is left empty afterwards.
    ComponentId id = component.register_(*this);
    insert_erased(entity, id, component.value_.get());
    component.value_.reset();
    component.type_ = {};
}

std::optional<ComponentTicks> World::ticks_by_id(Entity entity, ComponentId component) const {
    const detail::EntityMeta* meta = live_meta(entity);
    if (!meta) return std::nullopt;
    if (const detail::Column* column = archetypes_[meta->archetype]->column_ptr(component)) {
        return column->ticks(meta->row);
    }
    const detail::SparseSet* set = sparse_set(component);
    const std::uint32_t row = set ? set->row_of(entity) : detail::SparseSet::NO_ROW;
    if (row == detail::SparseSet::NO_ROW) return std::nullopt;
    return set->column().ticks(row);
}

// Copies the components whose type can be copied, skips the others, and returns the number copied.
// Each copy goes through a normal insert with its hooks, and a value the target already holds is
// replaced.
std::size_t World::clone_components(Entity source, Entity target) {
    if (!contains(source)) quillon::panic("cannot copy the components of entity {}: it does not exist", source);
    if (!contains(target)) quillon::panic("cannot copy components into entity {}: it does not exist", target);
    std::vector<ComponentId> ids = entity_components(source);
    std::size_t copied = 0;
    for (ComponentId id : ids) {
        const ComponentVTable* vtable = components_[id].vtable;
        if (!vtable->copy_construct) continue;
        // Looked up afresh for each component, since the inserts before it may have run hooks that
        // moved or removed things on either entity.
        const void* from = locate(source, id, nullptr);
        if (!from || !contains(target)) continue;
        // The copy is made outside the columns because the insert can move rows while it runs, and
        // a pointer into the source's column would then be stale. Allocation uses the type's own
        // alignment.
        void* buffer = ::operator new(vtable->size, std::align_val_t(vtable->align));
        vtable->copy_construct(buffer, from);
        struct Release {
            void* p;
            const ComponentVTable* vt;
            ~Release() {
                vt->destroy(p);
                ::operator delete(p, std::align_val_t(vt->align));
            }
        } release{buffer, vtable};
        insert_erased(target, id, buffer);
        ++copied;
    }
    return copied;
}

Entity World::clone_entity(Entity source) {
    // Checked before spawning, so that a missing source does not leave an empty new entity behind.
    if (!contains(source)) quillon::panic("cannot copy entity {}: it does not exist", source);
    Entity copy = spawn();
    clone_components(source, copy);
    return copy;
}

// ------------------------------------------------------------------ resources

ResourceId World::register_resource_erased(TypeId type, const ComponentVTable* vtable, std::string name) {
    if (type.index() < resource_by_type_.size() && resource_by_type_[type.index()] != UINT32_MAX) {
        ResourceSlot& existing = resources_[resource_by_type_[type.index()]];
        if (existing.info.name != name) quillon::panic("resource type '{}' is already registered", existing.info.name);
        return existing.info.id;
    }
    ResourceId id = static_cast<ResourceId>(resources_.size());
    ResourceSlot slot;
    slot.info = ResourceInfo{id, std::move(name), type};
    slot.vtable = vtable;
    resources_.push_back(std::move(slot));
    if (resource_by_type_.size() <= type.index()) resource_by_type_.resize(type.index() + 1, UINT32_MAX);
    resource_by_type_[type.index()] = id;
    return id;
}

// Takes over the boxed value. Replacing keeps the added tick and moves only the changed tick; a
// first insert, or one after the value was taken out, sets both.
void World::insert_resource_value(ResourceId id, void* value) {
    ResourceSlot& slot = resources_[id];
    if (slot.value) {
        void* old = slot.value;
        // The new value is in place before the old one is deleted, so the slot does not point at a
        // deleted object while the old destructor runs.
        slot.value = value;
        slot.vtable->delete_boxed(old);
        slot.ticks.changed = change_tick_;
    } else {
        slot.value = value;
        slot.ticks = added_now_;
    }
}

// Counterpart of take_resource. The caller passes the ticks it kept, so the resource does not look
// newly added, but it does count as changed. A value inserted in the meantime is deleted and loses
// to the one put back.
void World::put_back_resource(ResourceId id, void* value, ComponentTicks ticks) {
    ResourceSlot& slot = resources_[id];
    if (slot.value) {
        quillon::log::warn(LOG_TARGET,
                           "resource {} was inserted while it was taken out; the inserted value is overwritten",
                           slot.info.name);
        void* inserted = slot.value;
        slot.value = nullptr;
        slot.vtable->delete_boxed(inserted);
    }
    slot.value = value;
    slot.ticks = ticks;
    slot.ticks.changed = change_tick_;
}

void* World::take_resource(ResourceId id) {
    void* value = resources_[id].value;
    resources_[id].value = nullptr;
    return value;
}

// ------------------------------------------------------------------ change ticks

Tick World::increment_change_tick() {
    Tick now = change_tick_;
    set_change_tick(Tick(now.get() + 1));
    return now;
}

// Clamps all stored ticks once enough have passed since the last check, so that the age of an old
// stamp stays bounded. Any new place that stores ticks has to be added here. Between checks the
// call costs one comparison.
void World::check_change_ticks() {
    if (change_tick_.ticks_since(last_check_tick_) < CHECK_TICK_THRESHOLD) return;
    const Tick now = change_tick_;
    for (auto& archetype : archetypes_) {
        for (auto& column : archetype->columns) column.clamp_ticks(now, archetype->size());
    }
    for (ComponentId id : sparse_components_) {
        detail::SparseSet& set = *sparse_sets_[id];
        set.column().clamp_ticks(now, set.size());
    }
    for (auto& slot : resources_) {
        slot.ticks.added.clamp_to(now);
        slot.ticks.changed.clamp_to(now);
    }
    last_change_tick_.clamp_to(now);
    if (Schedules* schedules = const_cast<Schedules*>(get_resource<Schedules>())) schedules->check_change_ticks(now);
    last_check_tick_ = now;
}

// Advances in steps no larger than the threshold, with a check after each. For a threshold of T,
// skipping 2T + 5 ticks takes steps of T, T and 5, so no stamp ages by more than one threshold
// without a check.
void World::skip_change_ticks(std::uint64_t count) {
    while (count > 0) {
        std::uint32_t step = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, CHECK_TICK_THRESHOLD));
        set_change_tick(Tick(change_tick_.get() + step));
        check_change_ticks();
        count -= step;
    }
}

// Opens a system's change window and closes it again, also when the system panics.
class World::SystemRunScope {
public:
    SystemRunScope(World& world, Tick& last_run)
        : world_(world), last_run_(last_run), this_run_(world.change_tick_), saved_(world.last_change_tick_) {
        world_.last_change_tick_ = last_run;
        ++world_.system_depth_;
    }
    ~SystemRunScope() {
        --world_.system_depth_;
        // Suppose the system started at tick 10 with a last run of 4: it saw changes since 4, and
        // now its last run becomes 10 and the world moves on to 11. What others write from then on
        // is newer than 10 and shows up in its next run.
        last_run_ = this_run_;
        world_.set_change_tick(Tick(world_.change_tick_.get() + 1));
        // A system run from inside another gives the outer one its window back. At the outermost
        // level the window continues from the run that just ended.
        world_.last_change_tick_ = world_.system_depth_ == 0 ? this_run_ : saved_;
    }
    SystemRunScope(const SystemRunScope&) = delete;
    SystemRunScope& operator=(const SystemRunScope&) = delete;

private:
    World& world_;
    Tick& last_run_;
    Tick this_run_;
    Tick saved_;
};

void World::run_system(const std::function<void(World&)>& system, Tick& last_run) {
    {
        SystemRunScope scope(*this, last_run);
        system(*this);
    }
    // The scope has closed, so commands are applied at a later tick than the system's own run.
    // Changes they make are therefore seen by the same system next time.
    flush_commands();
    check_change_ticks();
}

bool World::run_condition(const std::function<bool(World&)>& condition, Tick& last_run) {
    bool answer;
    {
        SystemRunScope scope(*this, last_run);
        answer = condition(*this);
    }
    flush_commands();
    return answer;
}

// ------------------------------------------------------------------ observers

std::uint64_t World::lifecycle_key(ComponentId component, ComponentEvent step) {
    return (std::uint64_t{1} << 63) | (std::uint64_t{component} << 2) | static_cast<std::uint64_t>(step);
}

// Enters the observer in up to three maps that must stay in agreement: the list for its event, the
// key for its id, and the ids for its target. A non-zero entity_observers_ also switches off the
// plain despawn path, so that such observers get cleaned up.
ObserverId World::add_observer_erased(std::uint64_t key, std::optional<Entity> target, std::string name,
                                      std::function<void(World&, const void*, std::optional<Entity>, ObserverId)> fn) {
    if (target && !contains(*target)) {
        quillon::panic("observer '{}' cannot watch entity {}: it does not exist", name, *target);
    }
    ObserverId id{observers_->next++};
    auto entry = std::make_shared<ObserverEntry>();
    entry->id = id;
    entry->target = target;
    entry->name = std::move(name);
    entry->fn = std::move(fn);
    observers_->by_event[key].entries.push_back(std::move(entry));
    observers_->event_of.emplace(id.value, key);
    if (target) {
        observers_->by_target[*target].push_back(id);
        ++entity_observers_;
    }
    return id;
}

ObserverId World::add_component_observer_erased(
    ComponentId component, ComponentEvent step, std::string name,
    std::function<void(World&, const void*, std::optional<Entity>, ObserverId)> fn) {
    ObserverId id = add_observer_erased(lifecycle_key(component, step), std::nullopt, std::move(name), std::move(fn));
    // This bit is a quick test in lifecycle, while the counts decide the work flags. The bit stays
    // set after the last observer is removed, and a delivery then finds nobody to call.
    components_[component].observed |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(step));
    ++lifecycle_observers_[component][static_cast<std::size_t>(step)];
    refresh_component_work(component);
    return id;
}

// Returns false for an unknown or already removed id. The entry may be in use by a running
// delivery, so it is marked first and erased by compact when no delivery is walking the list.
bool World::remove_observer(ObserverId observer) {
    auto found = observers_->event_of.find(observer.value);
    if (found == observers_->event_of.end()) return false;
    const std::uint64_t key = found->second;
    ObserverList& list = observers_->by_event[key];
    observers_->event_of.erase(found);
    if (key >> 63) {
        const auto component = static_cast<ComponentId>((key >> 2) & 0xFFFF'FFFFu);
        // The count has to drop before the refresh, which reads it to decide whether the component
        // still has work.
        --lifecycle_observers_[component][key & 3];
        refresh_component_work(component);
    }
    for (auto& entry : list.entries) {
        if (entry->id == observer && !entry->removed) {
            entry->removed = true;
            list.has_removed = true;
            if (entry->target) {
                --entity_observers_;
                auto targeted = observers_->by_target.find(*entry->target);
                if (targeted != observers_->by_target.end()) {
                    std::erase(targeted->second, observer);
                    if (targeted->second.empty()) observers_->by_target.erase(targeted);
                }
            }
        }
    }
    list.compact();
    return true;
}

void World::forget_entity_observers(Entity entity) {
    if (observers_->by_target.empty()) return;
    auto found = observers_->by_target.find(entity);
    if (found == observers_->by_target.end()) return;
    // The ids are moved out and the map entry erased first, because remove_observer edits that
    // same entry and would change the list during the loop.
    std::vector<ObserverId> ids = std::move(found->second);
    observers_->by_target.erase(found);
    for (ObserverId id : ids) remove_observer(id);
}

void World::trigger_erased(TypeId event, const void* payload, std::optional<Entity> target) {
    deliver(event.index(), payload, target);
    // Commands queued by observers are applied only by the outermost trigger outside any system.
    // Inside a system or another delivery they wait, so the world is not changed by them halfway
    // through.
    if (system_depth_ == 0 && trigger_depth_ == 0) flush_commands();
}

// Calls the observers of one key in the order they were added. Those without a target hear each
// event of the key; those with one hear only events aimed at that entity.
void World::deliver(std::uint64_t key, const void* payload, std::optional<Entity> target) {
    auto found = observers_->by_event.find(key);
    if (found == observers_->by_event.end()) return;
    ObserverList& list = found->second;
    // Keeps both counters right even if an observer panics. The list reference stays valid while
    // observers add new keys, as an unordered_map does not move its elements when it grows.
    struct Delivering {
        ObserverList& list;
        int& depth;
        Delivering(ObserverList& l, int& d) : list(l), depth(d) {
            ++list.delivering;
            ++depth;
        }
        ~Delivering() {
            --list.delivering;
            --depth;
            list.compact();
        }
    } delivering(list, trigger_depth_);
    // The count is fixed at the start, so observers added during the delivery wait for the next
    // event.
    const std::size_t count = list.entries.size();
    for (std::size_t i = 0; i < count; ++i) {
        // A shared copy keeps the running function alive even if it adds observers and makes the
        // vector reallocate.
        std::shared_ptr<ObserverEntry> entry = list.entries[i];
        if (entry->removed) continue;
        if (entry->target && (!target || *entry->target != *target)) continue;
        entry->fn(*this, payload, target, entry->id);
    }
}

// ------------------------------------------------------------------ commands and schedules

Commands World::commands() { return Commands(*this); }

void World::flush_commands() { commands_.apply(*this); }

// Takes the schedule out of the resource while it runs, so its systems can change Schedules
// freely. Running the same label again from inside finds nothing and returns false, as does an
// unknown label.
bool World::run_schedule(const ScheduleLabel& label) {
    Schedules* schedules = get_resource_mut<Schedules>();
    if (!schedules) return false;
    std::optional<Schedule> taken = schedules->remove(label);
    if (!taken) return false;
    struct PutBack {
        World& world;
        std::optional<Schedule>& schedule;
        ~PutBack() {
            // The systems may have removed the Schedules resource, so it is created again if
            // needed. This happens in a destructor so that the schedule also returns when a system
            // panics.
            Schedules& all = world.init_resource<Schedules>();
            if (all.contains(schedule->label())) {
                quillon::log::warn(LOG_TARGET, "schedule {} was inserted while it ran; the inserted one is overwritten",
                                   schedule->label().name());
            }
            all.insert(std::move(*schedule));
        }
    } put_back{*this, taken};
    taken->run(*this);
    return true;
}

// ------------------------------------------------------------------ introspection

std::vector<ResourceInfo> World::resource_types() const {
    std::vector<ResourceInfo> out;
    out.reserve(resources_.size());
    for (const auto& slot : resources_) out.push_back(slot.info);
    return out;
}

// The views point at names stored in the resource slots, so they should be used before further
// resources are registered.
std::vector<std::string_view> World::present_resource_names() const {
    std::vector<std::string_view> out;
    for (const auto& slot : resources_) {
        if (slot.value) out.push_back(slot.info.name);
    }
    return out;
}

// Returns the ids in ascending order, or an empty list if the entity does not exist.
std::vector<ComponentId> World::entity_components(Entity entity) const {
    std::vector<ComponentId> ids;
    if (contains(entity)) component_ids_of(*archetypes_[slot_falling_to(entity).archetype], entity, ids);
    return ids;
}

}  // namespace quillon_ecs
