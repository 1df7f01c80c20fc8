/*
 * Holds entities, their components, resources, observers and schedules in one world and carries
 * out the changes to them. Entities sit in archetype rows, and adding or removing a component
 * moves the row to another archetype along cached edges. Hooks and observers run in the middle of
 * such changes and may alter the same world, so the code looks entities and columns up again after
 * calling out. Removal steps run while the old value is still in place, the add and insert steps
 * once the new one is stored. Writes are stamped with `change_tick_`, which system runs advance.
 */
#include "quillon_ecs/world.hpp"

#include "hierarchy_access.hpp"
#include "quillon_ecs/commands.hpp"
#include "quillon_ecs/hierarchy.hpp"
#include "quillon_ecs/schedule.hpp"

#include <quillon_base/log.hpp>

#include <algorithm>
#include <atomic>

namespace quillon_ecs {

namespace {
constexpr std::string_view kLogTarget = "quillon_ecs";

// Relaxed order is enough: the ids only have to differ, and nothing else is published through the
// counter. Worlds start at 1, so 0 is not handed out.
std::uint64_t next_world_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace detail {
// Starts at 0 and stays dense because the index is used directly as a position in
// `component_by_type_` and `resource_by_type_`.
std::uint32_t next_type_index() {
    static std::atomic<std::uint32_t> counter{0};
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
    // Set instead of erasing the entry at once, so that a delivery walking the list by index
    // neither skips nor repeats a neighbour.
    bool removed = false;
};

struct World::ObserverList {
    std::vector<std::shared_ptr<ObserverEntry>> entries;
    // Deliveries of this list now under way. An observer may trigger its own event again, so the
    // count can go above one.
    int delivering = 0;
    bool has_removed = false;

    // Drops the marked entries, but only once the outermost delivery has ended; until then the
    // call does nothing and the destructor in `deliver` tries again.
    void compact() {
        if (delivering > 0 || !has_removed) return;
        std::erase_if(entries, [](const auto& e) { return e->removed; });
        has_removed = false;
    }
};

struct World::ObserverStore {
    // Keyed by the event type's index, or by lifecycle_key for component observers.
    std::unordered_map<std::uint64_t, ObserverList> by_event;
    // Maps an observer id to its key in `by_event`, so an observer can be removed by its id alone.
    std::unordered_map<std::uint64_t, std::uint64_t> event_of;
    // The observers watching one entity, which `forget_entity_observers` needs when that entity is
    // despawned.
    std::unordered_map<Entity, std::vector<ObserverId>> by_target;
    std::uint64_t next = 1;
};

// ------------------------------------------------------------------ construction

World::World() : id_(next_world_id()), observers_(std::make_unique<ObserverStore>()) {
    // Creates the archetype with no components first, which gives it id 0.
    archetype_for({});
    HierarchyAccess::install(*this);
}

// Observers and queued commands go first, so whatever their closures hold is released while
// resources and entities still exist. Resources then go in reverse order of registration, and
// component values last with their archetypes.
World::~World() {
    observers_.reset();
    commands_ = CommandQueue();
    for (auto it = resources_.rbegin(); it != resources_.rend(); ++it) {
        // The value is null for a resource that was registered but never inserted, or that is
        // currently taken out.
        if (it->value) it->vtable->delete_boxed(it->value);
        it->value = nullptr;
    }
    archetypes_.clear();
}

World::World(World&&) noexcept = default;
World& World::operator=(World&&) noexcept = default;

// ------------------------------------------------------------------ components

ComponentId World::register_component_erased(TypeId type, const ComponentVTable* vtable, ComponentDesc desc) {
    if (type.index() < component_by_type_.size() && component_by_type_[type.index()] != INVALID_COMPONENT) {
        ComponentInfo& existing = components_[component_by_type_[type.index()]];
        bool has_hooks = desc.hooks.on_add || desc.hooks.on_insert || desc.hooks.on_replace || desc.hooks.on_remove;
        // Hooks given later are refused: `archetype_for` copies their presence into
        // `has_remove_hooks` when an archetype is created, so existing archetypes would not know
        // of them.
        if (desc.name != existing.name || has_hooks) {
            quillon::panic("component type '{}' is already registered", existing.name);
        }
        return existing.id;
    }
    ComponentId id = static_cast<ComponentId>(components_.size());
    ComponentInfo info;
    info.id = id;
    info.name = std::move(desc.name);
    info.type = type;
    info.vtable = vtable;
    info.hooks = std::move(desc.hooks);
    components_.push_back(std::move(info));
    removed_.emplace_back();
    // The gap up to the new index is filled with INVALID_COMPONENT, which marks types this world
    // has not registered.
    if (component_by_type_.size() <= type.index()) component_by_type_.resize(type.index() + 1, INVALID_COMPONENT);
    component_by_type_[type.index()] = id;
    return id;
}

void World::add_requirement(ComponentId component, ComponentId required, std::function<void(World&, Entity)> insert) {
    auto& list = components_[component].required;
    // The first callback for a required component wins; a repeated requirement is dropped without
    // a word.
    for (auto& [id, fn] : list) {
        if (id == required) return;
    }
    list.emplace_back(required, std::move(insert));
}

void World::panic_missing_entity(std::string_view what, ComponentId component, Entity entity) const {
    quillon::panic("cannot {} component {}: entity {} does not exist", what, components_[component].name, entity);
}

void World::panic_unnamed_component() {
    quillon::panic(
        "a component type without a declared type path was used before World::register_component named it");
}

void World::panic_missing_resource(std::string_view name) { quillon::panic("Resource does not exist: {}", name); }

// ------------------------------------------------------------------ archetypes

detail::ArchetypeId World::archetype_for(std::vector<ComponentId> sorted_ids) {
    auto found = archetype_index_.find(sorted_ids);
    if (found != archetype_index_.end()) return found->second;
    auto archetype = std::make_unique<detail::Archetype>();
    // The id is the position the archetype takes in `archetypes_`, so it must be read before the
    // push below.
    archetype->id = static_cast<detail::ArchetypeId>(archetypes_.size());
    archetype->components = sorted_ids;
    archetype->columns.reserve(sorted_ids.size());
    for (ComponentId id : sorted_ids) {
        const ComponentInfo& info = components_[id];
        archetype->columns.emplace_back(info.vtable);
        if (info.hooks.on_replace || info.hooks.on_remove) archetype->has_remove_hooks = true;
    }
    detail::ArchetypeId id = archetype->id;
    archetypes_.push_back(std::move(archetype));
    archetype_index_.emplace(std::move(sorted_ids), id);
    return id;
}

// Looks up the archetype of a spawned bundle, sorting its ids only the first time. Later calls
// answer from `bundle_key` alone and never look at `ids`, so a key must stand for the same
// components in every call.
detail::ArchetypeId World::bundle_archetype(std::uint32_t bundle_key, std::span<const ComponentId> ids) {
    if (bundle_key < bundle_cache_.size() && bundle_cache_[bundle_key] != detail::NO_ARCHETYPE) {
        return bundle_cache_[bundle_key];
    }
    std::vector<ComponentId> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    // After sorting, equal ids lie side by side, so comparing neighbours finds every duplicate.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        quillon::panic("spawn was given two components of the same type");
    }
    detail::ArchetypeId archetype = archetype_for(std::move(sorted));
    if (bundle_cache_.size() <= bundle_key) bundle_cache_.resize(bundle_key + 1, detail::NO_ARCHETYPE);
    bundle_cache_[bundle_key] = archetype;
    return archetype;
}

detail::ArchetypeId World::add_edge(detail::ArchetypeId from, ComponentId component) {
    return edge_target(from, component, true);
}

detail::ArchetypeId World::remove_edge(detail::ArchetypeId from, ComponentId component) {
    return edge_target(from, component, false);
}

// Finds the archetype one component away and remembers the step. When adding, `component` must not
// be in `from`; when removing, it must be, since the result of the search is erased unchecked.
detail::ArchetypeId World::edge_target(detail::ArchetypeId from, ComponentId component, bool adding) {
    detail::Archetype& source = *archetypes_[from];
    auto& edges = adding ? source.add_edges : source.remove_edges;
    detail::ArchetypeId cached = detail::Archetype::edge(edges, component);
    if (cached != detail::NO_ARCHETYPE) return cached;
    std::vector<ComponentId> ids = source.components;
    if (adding) {
        ids.insert(std::upper_bound(ids.begin(), ids.end(), component), component);
    } else {
        ids.erase(std::find(ids.begin(), ids.end(), component));
    }
    detail::ArchetypeId target = archetype_for(std::move(ids));
    detail::Archetype& a = *archetypes_[from];
    detail::Archetype& b = *archetypes_[target];
    detail::Archetype::set_edge(adding ? a.add_edges : a.remove_edges, component, target);
    // Caches the way back too: if adding 7 leads from {2, 5} to {2, 5, 7}, then removing 7 from
    // the latter is known to lead to the former.
    detail::Archetype::set_edge(adding ? b.remove_edges : b.add_edges, component, from);
    return target;
}

void World::close_entity_row(detail::Archetype& archetype, std::size_t row) {
    // The columns already filled the hole with their last row; the entity list follows.
    Entity last = archetype.entities.back();
    // With entities A, B, C and row 0 closed, C takes row 0 and its meta is updated. Closing row 2
    // only drops C: the size is then 2, so the check below leaves the meta of the departing entity
    // alone.
    archetype.entities[row] = last;
    archetype.entities.pop_back();
    if (row < archetype.entities.size()) entities_[last.index()].row = static_cast<std::uint32_t>(row);
}

// Moves an entity's row to another archetype and returns the new row. Shared components are
// relocated along with their ticks, so the move does not count as a change. A component missing
// from the target is relocated to `out` if it is `dropped`, otherwise destroyed. A component new
// in the target gets neither value nor ticks here: the caller must supply both at once, or that
// column falls out of step with the entity list. The target must differ from the current
// archetype.
std::size_t World::move_entity(Entity entity, detail::ArchetypeId target, ComponentId dropped, void* out) {
    detail::EntityMeta& meta = entities_[entity.index()];
    detail::Archetype& source = *archetypes_[meta.archetype];
    detail::Archetype& dest = *archetypes_[target];
    const std::size_t source_row = meta.row;
    // Taken before any column shrinks: every column needs the old size to find its last row, and
    // the entity list is shortened only at the end.
    const std::size_t source_size = source.size();
    const std::size_t dest_row = dest.push_row(entity);
    for (std::size_t i = 0; i < source.components.size(); ++i) {
        ComponentId id = source.components[i];
        detail::Column& from = source.columns[i];
        int j = dest.find(id);
        if (j >= 0) {
            detail::Column& to = dest.columns[static_cast<std::size_t>(j)];
            from.vtable()->relocate(to.at(dest_row), from.at(source_row), 1);
            to.push_ticks({from.added()[source_row], from.changed()[source_row]});
        } else if (out && id == dropped) {
            from.vtable()->relocate(out, from.at(source_row), 1);
        } else {
            from.vtable()->destroy(from.at(source_row));
        }
        from.fill_hole_from_last(source_row, source_size);
    }
    close_entity_row(source, source_row);
    meta.archetype = target;
    meta.row = static_cast<std::uint32_t>(dest_row);
    ++structure_version_;
    return dest_row;
}

// ------------------------------------------------------------------ entities

Entity World::allocate_entity() {
    if (!free_slots_.empty()) {
        std::uint32_t index = free_slots_.back();
        free_slots_.pop_back();
        return Entity::from_parts(index, entities_[index].generation);
    }
    // Stops short of the top of the 32-bit range, so the highest index handed out is UINT32_MAX -
    // 2.
    if (entities_.size() >= UINT32_MAX - 1) quillon::panic("the world ran out of entity slots");
    entities_.push_back({});
    return Entity::from_parts(static_cast<std::uint32_t>(entities_.size() - 1), 0);
}

// Gives the entity a row in `archetype`, taking a new slot when `reserved` is the placeholder. The
// component values of that row are still unset on return, so the caller has to construct them
// before any hook runs.
std::pair<Entity, std::size_t> World::spawn_row(detail::ArchetypeId archetype, Entity reserved) {
    Entity entity = reserved.is_placeholder() ? allocate_entity() : reserved;
    std::size_t row = archetypes_[archetype]->push_row(entity);
    detail::EntityMeta& meta = entities_[entity.index()];
    meta.archetype = archetype;
    meta.row = static_cast<std::uint32_t>(row);
    ++live_count_;
    ++structure_version_;
    return {entity, row};
}

// Hands out an identifier without a row. It is not counted as live until `spawn_row` receives it
// and overwrites the reserved mark.
Entity World::reserve_entity() {
    Entity entity = allocate_entity();
    entities_[entity.index()].archetype = detail::RESERVED_ARCHETYPE;
    return entity;
}

// Runs one step of a component's life: the hook first, then the observers, which are skipped if
// the hook despawned the entity.
void World::lifecycle(ComponentId component, Entity entity, ComponentEvent step) {
    const ComponentInfo& info = components_[component];
    const ComponentHook& hook = step == ComponentEvent::Add       ? info.hooks.on_add
                                : step == ComponentEvent::Insert  ? info.hooks.on_insert
                                : step == ComponentEvent::Replace ? info.hooks.on_replace
                                                                  : info.hooks.on_remove;
    // Read before the hook runs, because the hook may leave `info` dangling. If the hook adds the
    // first observer of this step, that observer does not hear of the current change.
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

// Runs the steps after a component was added, then inserts what it requires. Any step may despawn
// the entity, so its existence is asked anew before each one.
void World::run_added_hooks(Entity entity, ComponentId component) {
    lifecycle(component, entity, ComponentEvent::Add);
    if (contains(entity)) lifecycle(component, entity, ComponentEvent::Insert);
    if (!components_[component].required.empty()) {
        // Works on a copy, since a callback may register component types and so move the list
        // being walked.
        auto required = components_[component].required;
        for (auto& [id, insert] : required) {
            if (!contains(entity)) return;
            insert(*this, entity);
        }
    }
}

// Called with all values of the new row in place, so the hooks of the first component can already
// read the others.
void World::finish_spawn(Entity entity, std::span<const ComponentId> ids) {
    for (ComponentId id : ids) {
        if (!contains(entity)) return;
        run_added_hooks(entity, id);
    }
}

// Marks (entity, component) as leaving for the lifetime of the scope.
class World::LeavingScope {
public:
    // Scopes nest strictly, so the entry on top of `leaving_` at destruction is the one pushed
    // here. INVALID_COMPONENT as the component marks the whole entity as despawning.
    LeavingScope(World& world, Entity entity, ComponentId component) : world_(world) {
        world_.leaving_.emplace_back(entity, component);
    }
    ~LeavingScope() { world_.leaving_.pop_back(); }
    LeavingScope(const LeavingScope&) = delete;
    LeavingScope& operator=(const LeavingScope&) = delete;

private:
    World& world_;
};

// A plain search is enough, as the list holds only the removals now on the call stack.
bool World::is_leaving(Entity entity, ComponentId component) const {
    return std::find(leaving_.begin(), leaving_.end(), std::pair{entity, component}) != leaving_.end();
}

// Despawns an entity with everything below it in the hierarchy. Returns false, with a warning,
// only if the entity did not exist at the start.
bool World::despawn(Entity entity) {
    if (!contains(entity)) {
        quillon::log::warn(kLogTarget, "despawn called for entity {}, which does not exist", entity);
        return false;
    }
    // Asked again by one of its own removal hooks or observers: the despawn under way
    // finishes the work.
    if (is_leaving(entity, INVALID_COMPONENT)) return true;
    const Children* children = HierarchyAccess::children(*this, entity);
    if (!children) {
        despawn_one(entity);
        return true;
    }
    // Parents before children, each entity once even when links form a cycle.
    std::vector<Entity> order{entity};
    // Collected in full before the first despawn, because hooks and removals change the links it
    // is read from.
    std::vector<Entity> below = descendants(*this, entity);
    order.insert(order.end(), below.begin(), below.end());
    for (Entity e : order) {
        // A hook of an earlier entity may already have despawned this one.
        if (contains(e)) despawn_one(e);
    }
    return true;
}

// Despawns a single entity. The removal steps run for all components first, with the values still
// readable; only then are the values destroyed and the slot released.
void World::despawn_one(Entity entity) {
    // Without removal hooks in the archetype or removal observers anywhere in the world, no
    // outside code has to be told, and the walk over the components is skipped.
    if (archetypes_[entities_[entity.index()].archetype]->has_remove_hooks || removal_observers_ > 0) {
        LeavingScope despawning(*this, entity, INVALID_COMPONENT);
        // A copy, because hooks may move the entity to another archetype. A component they add is
        // missing from it and gets no removal steps, but is still destroyed below.
        std::vector<ComponentId> ids = archetypes_[entities_[entity.index()].archetype]->components;
        for (ComponentId id : ids) {
            if (!contains(entity)) return;
            if (is_leaving(entity, id)) continue;  // its removal is under way and ran its hooks
            LeavingScope leaving(*this, entity, id);
            if (locate(entity, id, nullptr)) lifecycle(id, entity, ComponentEvent::Replace);
            // Asked again because the replace step may have removed the component or the entity.
            if (contains(entity) && locate(entity, id, nullptr)) lifecycle(id, entity, ComponentEvent::Remove);
        }
        if (!contains(entity)) return;
    }
    // Done while the identifier is still current, so no observer stays bound to an entity that is
    // gone.
    forget_entity_observers(entity);
    // Looked up only now, since the hooks may have changed both archetype and row.
    detail::EntityMeta& meta = entities_[entity.index()];
    detail::Archetype& archetype = *archetypes_[meta.archetype];
    const std::size_t row = meta.row;
    const std::size_t size = archetype.size();
    for (std::size_t i = 0; i < archetype.components.size(); ++i) {
        removed_[archetype.components[i]].push(entity);
        detail::Column& column = archetype.columns[i];
        column.vtable()->destroy(column.at(row));
        // Needs the value in `row` to be destroyed already, as the last row is moved into that
        // memory.
        column.fill_hole_from_last(row, size);
    }
    close_entity_row(archetype, row);
    meta.archetype = detail::NO_ARCHETYPE;
    meta.row = 0;
    if (meta.generation == UINT32_MAX) {
        // The slot has used up its generations; it is retired so no identifier repeats.
    } else {
        // Raised at despawn rather than at reuse, so the next entity in this slot gets a different
        // identifier: index 4 with generation 0 comes back as index 4 with generation 1.
        ++meta.generation;
        free_slots_.push_back(entity.index());
    }
    --live_count_;
    ++structure_version_;
}

// ------------------------------------------------------------------ insert and remove

void World::insert_erased(Entity entity, ComponentId component, void* value) {
    if (!contains(entity)) panic_missing_entity("insert", component, entity);
    const ComponentVTable* vtable = components_[component].vtable;
    if (locate(entity, component, nullptr)) {
        lifecycle(component, entity, ComponentEvent::Replace);
        if (!contains(entity)) return;
        Tick* changed = nullptr;
        // Searched for again after the replace step, as its hook may have moved the entity or its
        // column.
        if (void* slot = const_cast<void*>(locate(entity, component, &changed))) {
            vtable->destroy(slot);
            vtable->move_construct(slot, value);
            *changed = change_tick_;
            lifecycle(component, entity, ComponentEvent::Insert);
            return;
        }
        // The replace step removed the component: add it afresh.
    }
    detail::ArchetypeId target = add_edge(entities_[entity.index()].archetype, component);
    std::size_t row = move_entity(entity, target, INVALID_COMPONENT, nullptr);
    detail::Archetype& dest = *archetypes_[target];
    detail::Column& column = dest.columns[static_cast<std::size_t>(dest.find(component))];
    vtable->move_construct(column.at(row), value);
    // Completes the row that `move_entity` left open for this column; it has to happen before the
    // hooks, which may read or move the entity.
    column.push_ticks({change_tick_, change_tick_});
    run_added_hooks(entity, component);
}

// Removes a component after its replace and remove steps. With `out` the value is relocated into
// that raw memory, which the caller then owns; without it the value is destroyed. On false, `out`
// is untouched.
bool World::remove_erased(Entity entity, ComponentId component, void* out) {
    if (!locate(entity, component, nullptr)) return false;
    if (is_leaving(entity, component)) return false;  // asked again by its own hooks
    {
        LeavingScope leaving(*this, entity, component);
        lifecycle(component, entity, ComponentEvent::Replace);
        if (locate(entity, component, nullptr)) lifecycle(component, entity, ComponentEvent::Remove);
    }
    // The steps may have despawned the entity, in which case there is nothing left to move.
    if (!locate(entity, component, nullptr)) return false;
    removed_[component].push(entity);
    detail::ArchetypeId target = remove_edge(entities_[entity.index()].archetype, component);
    move_entity(entity, target, component, out);
    return true;
}

bool World::remove_by_id(Entity entity, ComponentId component) {
    if (component >= components_.size()) return false;
    return remove_erased(entity, component, nullptr);
}

void World::insert_boxed(Entity entity, BoxedComponent&& component) {
    if (component.empty()) quillon::panic("insert_boxed was given an empty box");
    ComponentId id = component.register_(*this);
    // Only moves out of the boxed value, so the box still destroys what remains in the reset below
    // and ends up empty.
    insert_erased(entity, id, component.value_.get());
    component.value_.reset();
    component.type_ = {};
}

std::optional<ComponentTicks> World::ticks_by_id(Entity entity, ComponentId component) const {
    if (component == INVALID_COMPONENT || !contains(entity)) return std::nullopt;
    const detail::EntityMeta& meta = entities_[entity.index()];
    const detail::Archetype& archetype = *archetypes_[meta.archetype];
    int column = archetype.find(component);
    if (column < 0) return std::nullopt;
    const detail::Column& c = archetype.columns[static_cast<std::size_t>(column)];
    return ComponentTicks{c.added()[meta.row], c.changed()[meta.row]};
}

// Copies the components of `source` that have a copy constructor onto `target`, leaving out the
// rest. Existing components of the target are overwritten, with the usual hooks.
std::size_t World::clone_components(Entity source, Entity target) {
    if (!contains(source)) quillon::panic("cannot copy the components of entity {}: it does not exist", source);
    if (!contains(target)) quillon::panic("cannot copy components into entity {}: it does not exist", target);
    // A copy of the list, since hooks run by the inserts may change the archetype of the source.
    std::vector<ComponentId> ids = archetypes_[entities_[source.index()].archetype]->components;
    std::size_t copied = 0;
    for (ComponentId id : ids) {
        const ComponentVTable* vtable = components_[id].vtable;
        if (!vtable->copy_construct) continue;
        const void* from = locate(source, id, nullptr);
        if (!from || !contains(target)) continue;
        // The copy is made in a buffer of its own, because inserting into the target can move the
        // column that `from` points into.
        void* buffer = ::operator new(vtable->size, std::align_val_t(vtable->align));
        vtable->copy_construct(buffer, from);
        struct Release {
            void* p;
            const ComponentVTable* vt;
            ~Release() {
                // Runs after the insert has moved the value out, and also if the insert throws;
                // the object itself still has to be destroyed before its memory is freed.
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
    if (!contains(source)) quillon::panic("cannot copy entity {}: it does not exist", source);
    Entity copy = spawn();
    clone_components(source, copy);
    return copy;
}

// ------------------------------------------------------------------ resources

ResourceId World::register_resource_erased(TypeId type, const ComponentVTable* vtable, std::string name) {
    if (type.index() < resource_by_type_.size() && resource_by_type_[type.index()] != UINT32_MAX) {
        ResourceSlot& existing = resources_[resource_by_type_[type.index()]];
        // The same type may be registered again under its old name, which yields the old id; a
        // second name for it is an error.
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

// Takes ownership of the boxed `value`. Replacing a present value leaves the added tick as it was,
// while filling an empty slot sets both ticks.
void World::insert_resource_value(ResourceId id, void* value) {
    ResourceSlot& slot = resources_[id];
    if (slot.value) {
        void* old = slot.value;
        // The new value is in place before the old one is deleted, so a destructor that reaches
        // this resource finds a live one.
        slot.value = value;
        slot.vtable->delete_boxed(old);
        slot.ticks.changed = change_tick_;
    } else {
        slot.value = value;
        slot.ticks = {change_tick_, change_tick_};
    }
}

// Returns a value taken with `take_resource`. The original added tick is restored, but the
// resource counts as changed now, whether or not it was touched.
void World::put_back_resource(ResourceId id, void* value, ComponentTicks ticks) {
    ResourceSlot& slot = resources_[id];
    if (slot.value) {
        quillon::log::warn(kLogTarget, "resource {} was inserted while it was taken out; the inserted value is overwritten",
                           slot.info.name);
        void* inserted = slot.value;
        slot.value = nullptr;
        slot.vtable->delete_boxed(inserted);
    }
    slot.value = value;
    slot.ticks = ticks;
    slot.ticks.changed = change_tick_;
}

// Hands ownership to the caller and leaves the slot registered but empty; null if no value was
// present. The ticks stay behind in the slot and must be read there if they are to be restored.
void* World::take_resource(ResourceId id) {
    void* value = resources_[id].value;
    resources_[id].value = nullptr;
    return value;
}

// ------------------------------------------------------------------ change ticks

Tick World::increment_change_tick() {
    Tick now = change_tick_;
    change_tick_ = Tick(now.get() + 1);
    return now;
}

// Pulls old ticks forward so that their distance from now stays bounded. It costs a pass over all
// rows, so it does nothing until CHECK_TICK_THRESHOLD ticks have gone by since the last pass.
void World::check_change_ticks() {
    if (change_tick_.ticks_since(last_check_tick_) < CHECK_TICK_THRESHOLD) return;
    const Tick now = change_tick_;
    for (auto& archetype : archetypes_) {
        for (auto& column : archetype->columns) column.clamp_ticks(now);
    }
    for (auto& slot : resources_) {
        slot.ticks.added.clamp_to(now);
        slot.ticks.changed.clamp_to(now);
    }
    last_change_tick_.clamp_to(now);
    // The last-run ticks kept with the schedules age as well and must be clamped in the same pass.
    if (Schedules* schedules = const_cast<Schedules*>(get_resource<Schedules>())) schedules->check_change_ticks(now);
    last_check_tick_ = now;
}

// Advances in steps of at most the threshold with a check after each, so no tick ages past the
// clamp unseen. A count of two and a half thresholds takes three steps.
void World::skip_change_ticks(std::uint64_t count) {
    while (count > 0) {
        std::uint32_t step = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, CHECK_TICK_THRESHOLD));
        change_tick_ = Tick(change_tick_.get() + step);
        check_change_ticks();
        count -= step;
    }
}

namespace {
// Opens a system's change window and closes it again, also when the system panics.
struct SystemRunScope {
    SystemRunScope(Tick& change_tick, Tick& last_change_tick, int& depth, Tick& last_run)
        : change_tick(change_tick), last_change_tick(last_change_tick), depth(depth), last_run(last_run),
          this_run(change_tick), saved(last_change_tick) {
        // Example: with the change tick at 10 and a last run at 4, the system works with 4 as its
        // last change tick and stamps its writes 10. Afterwards its last run is 10 and the change
        // tick 11.
        last_change_tick = last_run;
        ++depth;
    }
    ~SystemRunScope() {
        --depth;
        last_run = this_run;
        change_tick = Tick(change_tick.get() + 1);
        // A nested system gives the outer one its window back. After the outermost one, the
        // world's own window starts at the run that just ended.
        last_change_tick = depth == 0 ? this_run : saved;
    }
    Tick& change_tick;
    Tick& last_change_tick;
    int& depth;
    Tick& last_run;
    Tick this_run;
    Tick saved;
};
}  // namespace

void World::run_system(const std::function<void(World&)>& system, Tick& last_run) {
    {
        // The block closes the scope before the commands are applied, so their writes carry a
        // later tick than the system's last run.
        SystemRunScope scope(change_tick_, last_change_tick_, system_depth_, last_run);
        system(*this);
    }
    flush_commands();
    check_change_ticks();
}

bool World::run_condition(const std::function<bool(World&)>& condition, Tick& last_run) {
    bool answer;
    {
        SystemRunScope scope(change_tick_, last_change_tick_, system_depth_, last_run);
        // The answer is settled before the queued commands are applied, so they cannot affect it.
        answer = condition(*this);
    }
    flush_commands();
    return answer;
}

// ------------------------------------------------------------------ observers

std::uint64_t World::lifecycle_key(ComponentId component, ComponentEvent step) {
    // Bit 63 keeps these keys apart from the 32-bit type indices of ordinary events, and the low
    // two bits hold the step: component 5 with step value 2 gives 5 * 4 + 2 = 22 below the top
    // bit.
    return (std::uint64_t{1} << 63) | (std::uint64_t{component} << 2) | static_cast<std::uint64_t>(step);
}

// Adds an observer to the list for `key` and enters it in the indices used for removal. Ids count
// up from 1 and are not reused, so an old id cannot remove a newer observer.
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
    if (target) observers_->by_target[*target].push_back(id);
    return id;
}

ObserverId World::add_component_observer_erased(
    ComponentId component, ComponentEvent step, std::string name,
    std::function<void(World&, const void*, std::optional<Entity>, ObserverId)> fn) {
    ObserverId id = add_observer_erased(lifecycle_key(component, step), std::nullopt, std::move(name), std::move(fn));
    // Lets `lifecycle` skip the lookup for steps nobody ever observed. The bit stays set when the
    // observer is removed; `deliver` then simply finds an empty list.
    components_[component].observed |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(step));
    // While this count is above zero, `despawn_one` runs the removal steps even for archetypes
    // without hooks.
    if (step == ComponentEvent::Replace || step == ComponentEvent::Remove) ++removal_observers_;
    return id;
}

// Removes an observer by id; false if the id is unknown or already removed. It may be called from
// within an observer, even by the one that is running.
bool World::remove_observer(ObserverId observer) {
    auto found = observers_->event_of.find(observer.value);
    if (found == observers_->event_of.end()) return false;
    const std::uint64_t key = found->second;
    ObserverList& list = observers_->by_event[key];
    observers_->event_of.erase(found);
    if (key >> 63) {
        auto step = static_cast<ComponentEvent>(key & 3);
        if (step == ComponentEvent::Replace || step == ComponentEvent::Remove) --removal_observers_;
    }
    for (auto& entry : list.entries) {
        if (entry->id == observer && !entry->removed) {
            // A delivery under way sees the mark and passes over the entry, though it is still in
            // the list.
            entry->removed = true;
            list.has_removed = true;
            if (entry->target) {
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
    // The ids are moved out and the index entry erased first, because `remove_observer` edits that
    // same list and would change it during the walk.
    std::vector<ObserverId> ids = std::move(found->second);
    observers_->by_target.erase(found);
    for (ObserverId id : ids) remove_observer(id);
}

void World::trigger_erased(TypeId event, const void* payload, std::optional<Entity> target) {
    deliver(event.index(), payload, target);
    // Applies queued commands only for an outermost trigger outside any system. Within a system
    // they wait for the flush after it, within a delivery for the trigger that started it.
    if (system_depth_ == 0 && trigger_depth_ == 0) flush_commands();
}

// Calls the observers stored under `key` in the order they were added. Those bound to an entity
// run only when the event targets that entity; the others run for every event of the key.
void World::deliver(std::uint64_t key, const void* payload, std::optional<Entity> target) {
    auto found = observers_->by_event.find(key);
    if (found == observers_->by_event.end()) return;
    // The reference stays valid while observers add lists for new keys, as an unordered_map does
    // not move its elements when it grows.
    ObserverList& list = found->second;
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
    // Fixed at the start, so an observer added during the delivery first hears the next event.
    const std::size_t count = list.entries.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The shared pointer keeps the function alive while it runs, and the index survives a
        // reallocation of `entries` when an observer adds another.
        std::shared_ptr<ObserverEntry> entry = list.entries[i];
        if (entry->removed) continue;
        if (entry->target && (!target || *entry->target != *target)) continue;
        entry->fn(*this, payload, target, entry->id);
    }
}

// ------------------------------------------------------------------ commands and schedules

Commands World::commands() { return Commands(*this); }

void World::flush_commands() { commands_.apply(*this); }

// Runs the schedule with this label; false if there is none. The schedule is taken out of the
// resource for the run, so its systems can change `Schedules` freely, but running the same label
// from within it finds nothing and returns false.
bool World::run_schedule(const ScheduleLabel& label) {
    Schedules* schedules = get_resource_mut<Schedules>();
    if (!schedules) return false;
    std::optional<Schedule> taken = schedules->remove(label);
    if (!taken) return false;
    struct PutBack {
        World& world;
        std::optional<Schedule>& schedule;
        ~PutBack() {
            // Fetched anew because the systems may have replaced or removed the resource. As a
            // destructor, this also puts the schedule back when a system throws.
            Schedules& all = world.init_resource<Schedules>();
            if (all.contains(schedule->label())) {
                quillon::log::warn(kLogTarget, "schedule {} was inserted while it ran; the inserted one is overwritten",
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

// The views point at names stored in `resources_`, so they should not be kept across the
// registration of another resource.
std::vector<std::string_view> World::present_resource_names() const {
    std::vector<std::string_view> out;
    for (const auto& slot : resources_) {
        if (slot.value) out.push_back(slot.info.name);
    }
    return out;
}

// The span shows the list of the entity's current archetype, in ascending order. After the entity
// gains or loses a component, an old span still shows the former set. It is empty both for a
// missing entity and for one without components.
std::span<const ComponentId> World::entity_components(Entity entity) const {
    if (!contains(entity)) return {};
    return archetypes_[entities_[entity.index()].archetype]->components;
}

}  // namespace quillon_ecs
