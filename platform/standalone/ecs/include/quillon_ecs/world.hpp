#pragma once
// The world: every entity, component and resource of a run, and the machinery around
// them (change ticks, removal records, observers, deferred commands).
//
// Everything runs on one thread. Operations that look things up (get, has, resource)
// are O(1); structural changes (spawn, despawn, insert or remove of a component type an
// entity did not or did have) move the entity's row between archetypes and cost
// O(number of its components), amortised O(1) in the number of entities.
//
// Lifetimes: pointers and references returned by get/get_mut/resource stay valid until
// the next structural change of the world (for resources: until that resource is
// inserted, removed or taken out).

#include "quillon_ecs/command_queue.hpp"
#include "quillon_ecs/component.hpp"
#include "quillon_ecs/cursor_log.hpp"
#include "quillon_ecs/detail/storage.hpp"
#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/entity_format.hpp"  // fmt comes with panic.hpp anyway
#include "quillon_ecs/event.hpp"
#include "quillon_ecs/fwd.hpp"
#include "quillon_ecs/observer.hpp"
#include "quillon_ecs/tick.hpp"
#include "quillon_ecs/type_path.hpp"

#include <quillon_base/panic.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon_ecs {

namespace detail {
struct QueryAccess;
}

/// Index of a resource type within one world, in registration order.
using ResourceId = std::uint32_t;

/// What a world knows about one registered resource type.
struct ResourceInfo {
    /// The resource's index in this world.
    ResourceId id = 0;
    /// Its registered type path.
    std::string name;
    /// The C++ type.
    TypeId type;
};

class World {
public:
    /// An empty world. It already knows the hierarchy components `ChildOf` and
    /// `Children` (hierarchy.hpp).
    World();
    ~World();
    World(World&&) noexcept;
    World& operator=(World&&) noexcept;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// Identity of this world, unique in the process (cached queries and cursors check it).
    std::uint64_t id() const { return id_; }

    // ---------------------------------------------------------------- entities

    /// Spawns an entity with the given components (none, or several of distinct types).
    template <typename... Ts>
    Entity spawn(Ts&&... components);

    /// Despawns `entity` together with all its descendants (through `Children`), parents
    /// before children, safe against parent cycles. Every component's on_replace and
    /// on_remove hooks run, removals are recorded, observers on the entities are dropped.
    /// A missing entity is skipped with a warning and false is returned.
    bool despawn(Entity entity);

    /// Despawns each of `entities` in order, as despawn() of each would (one that no
    /// longer exists is skipped with despawn's warning), and returns how many it
    /// despawned. A run of entities that is a whole archetype in stored order (as a query
    /// lists them) whose components have no removal hooks or observers and no `Children`
    /// goes at once, without moving rows.
    std::size_t despawn_many(std::span<const Entity> entities);

    /// True when `entity` is alive in this world.
    bool contains(Entity entity) const { return live_meta(entity) != nullptr; }

    /// Number of live entities.
    std::size_t entity_count() const { return live_count_; }

    /// Hands out an identifier for an entity that a deferred command will spawn later;
    /// until then `contains` is false for it.
    Entity reserve_entity();
    /// Spawns a reserved entity with the given components; false (the values are dropped)
    /// when it is not a reserved, not yet spawned identifier.
    template <typename... Ts>
    bool spawn_reserved(Entity entity, Ts&&... components);

    // ---------------------------------------------------------------- components

    /// Registers component type T with `desc` (name defaults to T's declared type path)
    /// and returns its id. Registering an already registered type with nothing new
    /// returns its id; giving it another name or hooks then panics.
    template <typename T>
    ComponentId register_component(ComponentDesc desc = {});

    /// The id of component type T, registering it on first use (panics when T has no
    /// declared type path and was never registered).
    template <typename T>
    ComponentId component_id();

    /// The id of T when registered, else nothing.
    template <typename T>
    std::optional<ComponentId> find_component_id() const {
        ComponentId id = lookup_component<T>();
        if (id == INVALID_COMPONENT) return std::nullopt;
        return id;
    }

    /// Declares that adding T to an entity also inserts a default-constructed R when the
    /// entity lacks one. Requirements are met right after T's on_add and on_insert hooks,
    /// in declaration order, and chain (R's own requirements follow).
    template <typename T, typename R>
    void register_required_component();

    /// Inserts components into a live entity, replacing values of the same types
    /// (the replaced value's added tick is kept, its changed tick stamped), one after the
    /// other, each with its hooks. Where no hook, observer or required component is
    /// concerned, the entity moves once, straight to its final archetype. Panics when the
    /// entity does not exist.
    template <typename... Ts>
    void insert(Entity entity, Ts&&... components);

    /// Inserts every value of `batch` into a live entity as insert() of the values in
    /// batch order does, and empties the batch. Panics when the entity does not exist
    /// (an empty batch does nothing).
    void insert_batch(Entity entity, ComponentBatch& batch);

    /// Like insert, but returns false (and drops the values) when the entity is missing.
    template <typename... Ts>
    bool try_insert(Entity entity, Ts&&... components);

    /// Inserts a boxed component into a live entity (panics when it does not exist or the
    /// box is empty); the box is emptied.
    void insert_boxed(Entity entity, BoxedComponent&& component);

    /// Removes component T; false when the entity is missing or lacks it.
    template <typename T>
    bool remove(Entity entity);

    /// Removes component T and returns its value.
    template <typename T>
    std::optional<T> take(Entity entity);

    /// Removes the component with id `component`; false when absent.
    bool remove_by_id(Entity entity, ComponentId component);

    /// True when the entity is alive and has T.
    template <typename T>
    bool has(Entity entity) const {
        return get<T>(entity) != nullptr;
    }

    /// T of the entity for reading, or null.
    template <typename T>
    const T* get(Entity entity) const {
        const detail::EntityMeta* meta = live_meta(entity);
        if (!meta) return nullptr;
        if constexpr (IS_SPARSE_COMPONENT<T>) {
            const detail::SparseSet* set = sparse_set(lookup_component<T>());
            const std::uint32_t row = set ? set->row_of(entity) : detail::SparseSet::NO_ROW;
            if (row == detail::SparseSet::NO_ROW) return nullptr;
            return reinterpret_cast<const T*>(set->column().data()) + row;
        }
        const ValueTable table = value_tables_[meta->archetype];
        const ComponentId id = lookup_component<T>();
        if (id >= table.extent || !table.values[id]) return nullptr;
        return reinterpret_cast<const T*>(table.values[id]) + meta->row;
    }

    /// T of the entity for writing, or null; stamps its changed tick.
    template <typename T>
    T* get_mut(Entity entity) {
        if constexpr (IS_SPARSE_COMPONENT<T>) {
            Tick* changed = nullptr;
            T* value = static_cast<T*>(const_cast<void*>(locate(entity, lookup_component<T>(), &changed)));
            if (value) *changed = change_tick_;
            return value;
        }
        const detail::EntityMeta* meta = live_meta(entity);
        if (!meta) return nullptr;
        detail::Column* column = archetypes_[meta->archetype]->column_ptr(lookup_component<T>());
        if (!column) return nullptr;
        column->tick_rows()[meta->row].changed = change_tick_;
        return reinterpret_cast<T*>(column->data()) + meta->row;
    }

    /// Stamps T's changed tick without touching the value; false when absent.
    template <typename T>
    bool stamp_changed(Entity entity) {
        return get_mut<T>(entity) != nullptr;
    }

    /// The added and changed ticks of the entity's T.
    template <typename T>
    std::optional<ComponentTicks> component_ticks(Entity entity) const {
        return ticks_by_id(entity, lookup_component<T>());
    }

    /// The ticks of a component by id.
    std::optional<ComponentTicks> ticks_by_id(Entity entity, ComponentId component) const;

    /// Copies every copyable component of `source` into `target` (replacing same types);
    /// components that cannot be copied are skipped. Returns the number copied.
    std::size_t clone_components(Entity source, Entity target);

    /// Spawns a new entity holding copies of `source`'s copyable components.
    Entity clone_entity(Entity source);

    /// Reads the removal record of component T: appends every entity that lost a T
    /// (removed or despawned) after `cursor` to `out`, in removal order, and moves the
    /// cursor to the end. See cursor_log.hpp for retention.
    template <typename T>
    void read_removed(Cursor& cursor, std::vector<Entity>& out) {
        auto items = removed_[component_id<T>()].read(cursor);
        out.insert(out.end(), items.begin(), items.end());
    }
    /// As above, returning a new list.
    template <typename T>
    std::vector<Entity> read_removed(Cursor& cursor) {
        std::vector<Entity> out;
        read_removed<T>(cursor, out);
        return out;
    }

    /// Number of removal records held over all components: what some registered cursor
    /// has not read yet, and what has not been discarded since every cursor read it.
    std::size_t removal_records_held() const;

    // ---------------------------------------------------------------- resources

    /// Registers resource type R under `name` (default: R's declared type path).
    template <typename R>
    ResourceId register_resource(std::string name = {});

    /// Inserts R, replacing a present value (added tick kept, changed tick stamped).
    template <typename R>
    void insert_resource(R value);

    /// Inserts R only when absent; true when inserted.
    template <typename R>
    bool insert_resource_if_absent(R value);

    /// Inserts a default-constructed R when absent; returns the value (not stamped).
    template <typename R>
    R& init_resource();

    /// True when R holds a value (a resource taken out by a scope does not).
    template <typename R>
    bool contains_resource() const {
        return get_resource<R>() != nullptr;
    }

    /// R for reading; panics with "Resource does not exist: {type path}" when absent.
    template <typename R>
    const R& resource() const;

    /// R for writing (stamps its changed tick); panics like resource() when absent.
    template <typename R>
    R& resource_mut();

    /// R for reading, or null.
    template <typename R>
    const R* get_resource() const {
        const ResourceSlot* slot = resource_slot<R>();
        return slot ? static_cast<const R*>(slot->value) : nullptr;
    }

    /// R for writing (stamps its changed tick), or null.
    template <typename R>
    R* get_resource_mut() {
        ResourceSlot* slot = const_cast<ResourceSlot*>(resource_slot<R>());
        if (!slot || !slot->value) return nullptr;
        slot->ticks.changed = change_tick_;
        return static_cast<R*>(slot->value);
    }

    /// Removes R and returns its value.
    template <typename R>
    std::optional<R> remove_resource();

    /// Takes R out of the world, runs `body(World&, R&)`, and puts R back (stamped
    /// changed), also when the body panics. While the body runs the world does not
    /// contain R. If the body inserted another R, the put-back value replaces it and a
    /// warning is logged. Panics with the missing-resource message when R is absent.
    /// Returns the body's result.
    template <typename R, typename F>
    decltype(auto) resource_scope(F&& body);

    /// Like resource_scope, but does nothing when R is absent: returns false / an empty
    /// optional then, true / the body's result otherwise.
    template <typename R, typename F>
    auto try_resource_scope(F&& body);

    /// The added and changed ticks of R.
    template <typename R>
    std::optional<ComponentTicks> resource_ticks() const {
        const ResourceSlot* slot = resource_slot<R>();
        if (!slot || !slot->value) return std::nullopt;
        return slot->ticks;
    }
    /// True when R was added since the running system last ran (see system_ticks).
    template <typename R>
    bool is_resource_added() const {
        auto t = resource_ticks<R>();
        return t && t->is_added(last_change_tick_, change_tick_);
    }
    /// True when R was changed (or added) since the running system last ran.
    template <typename R>
    bool is_resource_changed() const {
        auto t = resource_ticks<R>();
        return t && t->is_changed(last_change_tick_, change_tick_);
    }

    // ---------------------------------------------------------------- change ticks

    /// The tick that writes are stamped with now.
    Tick change_tick() const { return change_tick_; }
    /// The last-run tick of the running system (outside systems: the tick of the last
    /// top-level system run). Added/Changed tests look for changes after it.
    Tick last_change_tick() const { return last_change_tick_; }
    /// {last_change_tick(), change_tick()}: the window of the running system.
    SystemTicks system_ticks() const { return {last_change_tick_, change_tick_}; }

    /// Opens a new change window as a system run does: returns the current tick (use it
    /// as this_run and store it as the next last_run) and advances the world's tick, so
    /// later writes are newer than it.
    Tick increment_change_tick();

    /// Clamps every stored tick (components, resources, schedules kept in the world) that
    /// is older than MAX_CHANGE_AGE, when CHECK_TICK_THRESHOLD ticks passed since the
    /// last pass. Called after every system run.
    void check_change_ticks();

    /// Advances the change tick by `count` as if that many systems had run (clamping as
    /// it goes). For tools and tests that need to reach far ticks.
    void skip_change_ticks(std::uint64_t count);

    /// Runs `system` as one system run: the change window is (last_run, this_run], writes
    /// are stamped with this_run, queued commands are applied afterwards, and last_run
    /// becomes this_run.
    void run_system(const std::function<void(World&)>& system, Tick& last_run);
    /// Runs a run condition as a system run and returns its answer.
    bool run_condition(const std::function<bool(World&)>& condition, Tick& last_run);

    // ---------------------------------------------------------------- observers and events

    /// Registers `observer(World&, const Trigger<E>&)` for every trigger of E.
    template <typename E, typename F>
    ObserverId add_observer(std::string name, F&& observer);

    /// Registers an observer for triggers of E aimed at `target` only. It is dropped when
    /// the target is despawned.
    template <typename E, typename F>
    ObserverId add_entity_observer(Entity target, std::string name, F&& observer);

    /// Registers `observer(World&, const Trigger<ComponentChange>&)` for one lifecycle step
    /// of component T on any entity; the trigger's target is the entity. It runs right
    /// after T's hook for that step (see component.hpp), with the same world access.
    template <typename T, typename F>
    ObserverId add_component_observer(ComponentEvent step, std::string name, F&& observer) {
        return add_component_observer_erased(
            component_id<T>(), step, std::move(name),
            [fn = std::forward<F>(observer)](World& world, const void* change, std::optional<Entity> target,
                                             ObserverId id) mutable {
                fn(world, Trigger<ComponentChange>{*static_cast<const ComponentChange*>(change), target, id});
            });
    }

    /// Removes an observer; false when unknown.
    bool remove_observer(ObserverId observer);

    /// Delivers `event` to every global observer of E, now, in registration order.
    template <typename E>
    void trigger(const E& event) {
        trigger_erased(type_id<E>(), &event, std::nullopt);
    }
    /// Delivers `event` aimed at `target`: global observers and observers on `target`.
    template <typename E>
    void trigger_targets(const E& event, Entity target) {
        trigger_erased(type_id<E>(), &event, target);
    }

    /// Appends `event` to the buffered queue Events<E> (created when missing).
    template <typename E>
    void send_event(E event) {
        init_resource<Events<E>>().send(std::move(event));
    }

    // ---------------------------------------------------------------- commands

    /// A handle that queues deferred operations on this world (commands.hpp).
    Commands commands();
    /// The world's own queue of deferred operations.
    CommandQueue& command_queue() { return commands_; }
    /// Applies every queued command now. Commands are also applied after every system
    /// run, at the end of every schedule run and after every trigger made outside systems.
    void flush_commands();

    // ---------------------------------------------------------------- schedules

    /// Runs the schedule of `label` kept in the world's `Schedules` resource: takes it
    /// out, runs it, and puts it back (replacing, with a warning, one inserted meanwhile).
    /// Returns false, running nothing, when there is no such schedule.
    bool run_schedule(const ScheduleLabel& label);

    // ---------------------------------------------------------------- introspection

    /// Every registered component type, in registration order (index = ComponentId).
    std::span<const ComponentInfo> components() const { return components_; }
    /// The registration data of one component type.
    const ComponentInfo& component_info(ComponentId component) const { return components_.at(component); }
    /// Every registered resource type, in registration order (index = ResourceId).
    std::vector<ResourceInfo> resource_types() const;
    /// True when the resource with this id holds a value.
    bool resource_present(ResourceId resource) const {
        return resource < resources_.size() && resources_[resource].value != nullptr;
    }
    /// Type paths of the resources that hold a value, in registration order.
    std::vector<std::string_view> present_resource_names() const;
    /// The component types of a live entity (table and sparse-set ones) in ascending id
    /// order; empty for a missing entity.
    std::vector<ComponentId> entity_components(Entity entity) const;
    /// Calls `visit(Entity, std::span<const ComponentId>)` for every live entity in
    /// storage order: archetype by archetype in creation order, rows in stored order. The
    /// ids are the entity's component types in ascending order.
    template <typename F>
    void for_each_entity(F&& visit) const {
        std::vector<ComponentId> merged;
        for (const auto& archetype : archetypes_) {
            std::span<const ComponentId> ids(archetype->components);
            for (std::size_t row = 0; row < archetype->size(); ++row) {
                const Entity entity = archetype->entity(row);
                if (sparse_components_.empty()) {
                    visit(entity, ids);
                } else {
                    component_ids_of(*archetype, entity, merged);
                    visit(entity, std::span<const ComponentId>(merged));
                }
            }
        }
    }

private:
    template <typename... Terms>
    friend class QueryState;
    template <typename Term>
    friend class ComponentView;
    friend class BoxedComponent;
    friend class BulkLoader;
    friend struct HierarchyAccess;
    friend struct detail::QueryAccess;

    struct ResourceSlot {
        ResourceInfo info;
        const ComponentVTable* vtable = nullptr;
        void* value = nullptr;
        ComponentTicks ticks;
    };
    struct ObserverEntry;
    struct ObserverList;
    struct ObserverStore;
    template <typename... Ts>
    struct BundleTag {};

    // The slot that holds `entity` if any does: the slot of its index within the table (an
    // index past it falls on a slot of another index, which holds another identifier), or
    // null when that slot holds another identifier.
    const detail::EntityMeta* held_slot(Entity entity) const {
        const detail::EntityMeta& meta = slot_falling_to(entity);
        return meta.entity == entity ? &meta : nullptr;
    }
    // The slot of index `index`, below the table's size. The table keeps the slot of index
    // i at position slot_mask_ - i, which is the complemented index an identifier holds
    // in its low 32 bits, masked: a lookup by identifier masks those bits and needs no
    // complement (slot_falling_to).
    detail::EntityMeta& slot_at(std::uint32_t index) { return entities_[slot_mask_ - index]; }
    const detail::EntityMeta& slot_at(std::uint32_t index) const { return entities_[slot_mask_ - index]; }
    // The slot of an entity the world holds (slot_at of its index, from its bits).
    detail::EntityMeta& slot_of_live(Entity entity) { return const_cast<detail::EntityMeta&>(slot_falling_to(entity)); }
    // The slot an identifier's index falls on: its own slot, or for an index past the table
    // a slot of another index (which holds another identifier). The position is counted in
    // 8-byte words (twice the slot's position, masked with slot_word_mask_), which one
    // instruction doubles without changing the identifier and the load's addressing scales:
    // no copy of the bits to mask, no shift.
    const detail::EntityMeta& slot_falling_to(Entity entity) const {
        static_assert(sizeof(detail::EntityMeta) == 2 * sizeof(std::uint64_t));
        const std::uint64_t word = (entity.to_bits() * 2) & slot_word_mask_;
        return *reinterpret_cast<const detail::EntityMeta*>(reinterpret_cast<const std::byte*>(entities_.data()) +
                                                            word * sizeof(std::uint64_t));
    }
    // The slot of a live entity, or null.
    const detail::EntityMeta* live_meta(Entity entity) const {
        const detail::EntityMeta* meta = held_slot(entity);
        return meta && meta->archetype < detail::RESERVED_ARCHETYPE ? meta : nullptr;
    }
    // A type that never got an index has one past every table: no check of its own.
    template <typename T>
    ComponentId lookup_component() const {
        const std::uint32_t index = detail::stored_type_index<std::remove_cv_t<T>>();
        return index < component_type_count_ ? component_by_type_[index] : INVALID_COMPONENT;
    }
    template <typename R>
    const ResourceSlot* resource_slot() const {
        const std::uint32_t index = detail::stored_type_index<std::remove_cv_t<R>>();
        if (index >= resource_by_type_.size() || resource_by_type_[index] == UINT32_MAX) return nullptr;
        const ResourceSlot& slot = resources_[resource_by_type_[index]];
        return slot.value ? &slot : nullptr;
    }
    template <typename R>
    ResourceId resource_id();
    // component_id's registration on first use, kept out of the callers' fast path.
    template <typename T>
    [[gnu::noinline]] ComponentId register_on_first_use();

    // Value of component `component` of `entity`, or null; `changed` receives its tick slot.
    const void* locate(Entity entity, ComponentId component, Tick** changed) const {
        const detail::EntityMeta* meta = live_meta(entity);
        if (!meta) return nullptr;
        if (detail::Column* column = archetypes_[meta->archetype]->column_ptr(component)) {
            if (changed) *changed = &column->tick_rows()[meta->row].changed;
            return column->at(meta->row);
        }
        detail::SparseSet* set = sparse_set(component);
        const std::uint32_t row = set ? set->row_of(entity) : detail::SparseSet::NO_ROW;
        if (row == detail::SparseSet::NO_ROW) return nullptr;
        if (changed) *changed = &set->column().tick_rows()[row].changed;
        return set->column().at(row);
    }
    // The sparse set of `component`, or null for a table component.
    detail::SparseSet* sparse_set(ComponentId component) const {
        return component < sparse_sets_.size() ? sparse_sets_[component].get() : nullptr;
    }
    // The entity's component ids (those of `archetype`, its own, and its sparse-set ones),
    // ascending, into `out`.
    void component_ids_of(const detail::Archetype& archetype, Entity entity, std::vector<ComponentId>& out) const;
    // Adds a sparse-set value to a live entity that lacks one, where nothing runs on adding
    // it; false, leaving `value` alone, otherwise.
    template <typename C, typename U>
    bool insert_sparse_plainly(Entity entity, ComponentId id, U&& value) {
        if (component_work_[id] != 0 || !live_meta(entity)) return false;
        detail::SparseSet& set = *sparse_sets_[id];
        if (set.contains(entity)) return false;
        const std::uint32_t row = set.push(entity);
        ::new (reinterpret_cast<C*>(set.column().data()) + row) C(std::forward<U>(value));
        set.column().set_ticks(row, added_now_);
        ++structure_version_;
        return true;
    }
    // Drops every sparse-set value of an entity being despawned, recording the removals.
    void drop_sparse_values(Entity entity);

    ComponentId register_component_erased(TypeId type, const ComponentVTable* vtable, ComponentDesc desc,
                                          ComponentStorage storage);
    void add_requirement(ComponentId component, ComponentId required, std::function<void(World&, Entity)> insert);
    [[noreturn]] void panic_missing_entity(std::string_view what, ComponentId component, Entity entity) const;
    [[noreturn]] static void panic_unnamed_component();
    [[noreturn]] static void panic_missing_resource(std::string_view name);
    void insert_erased(Entity entity, ComponentId component, void* value);
    // Inserts several values as insert_erased of each in order does. They are moved from
    // and their owner destroys what is left, unless `relocate` is set and true is returned:
    // then they were relocated and their lifetimes ended.
    bool insert_many(Entity entity, std::span<const detail::BatchValue> values, bool relocate = false);
    // Moves an entity to `target`, which holds every component of its archetype and more;
    // the new columns' rows are left for the caller to construct. Returns the new row.
    std::size_t move_entity_to(Entity entity, detail::ArchetypeId target);
    // True when inserting `values` runs no hook, observer or required component and no
    // type comes twice.
    bool plain_values(std::span<const detail::BatchValue> values) const;
    // Moves (or, with `relocate`, relocates) `values` into `row` of `archetype`, replacing
    // the values of the components that `had` already held (their added ticks kept).
    void place_values(detail::Archetype& archetype, std::size_t row, const detail::Archetype& had,
                      std::span<const detail::BatchValue> values, bool relocate);
    // The archetype that inserting `values` in order leads to from `from` (cached).
    detail::ArchetypeId batch_target(detail::ArchetypeId from, std::span<const detail::BatchValue> values);
    bool remove_erased(Entity entity, ComponentId component, void* out);
    detail::ArchetypeId archetype_for(std::vector<ComponentId> sorted_ids);
    // The archetype of a spawn bundle, cached by the bundle type's index.
    template <typename Bundle>
    detail::ArchetypeId bundle_archetype(std::span<const ComponentId> ids) {
        const std::uint32_t key = detail::stored_type_index<Bundle>();
        if (key < bundle_cache_.size() && bundle_cache_[key] != detail::NO_ARCHETYPE) return bundle_cache_[key];
        return new_bundle_archetype(detail::type_index_of<Bundle>(), ids);
    }
    detail::ArchetypeId new_bundle_archetype(std::uint32_t bundle_key, std::span<const ComponentId> ids);
    // Places a new entity (or the reserved one) in a new row of `archetype`.
    std::pair<Entity, std::size_t> spawn_row(detail::ArchetypeId archetype, Entity reserved = Entity()) {
        const Entity entity = reserved.is_placeholder() ? allocate_entity() : reserved;
        const std::size_t row = archetypes_[archetype]->push_row(entity, layout_version_);
        detail::EntityMeta& meta = slot_of_live(entity);
        meta.archetype = archetype;
        meta.row = static_cast<std::uint32_t>(row);
        ++live_count_;
        ++structure_version_;
        return {entity, row};
    }
    bool is_reserved(Entity entity) const {
        const detail::EntityMeta* meta = held_slot(entity);
        return meta && meta->archetype == detail::RESERVED_ARCHETYPE;
    }
    template <typename... Ts>
    Entity spawn_into(Entity reserved, Ts&&... components);
    void finish_spawn(Entity entity, std::span<const ComponentId> ids);
    void run_added_hooks(Entity entity, ComponentId component);
    ResourceId register_resource_erased(TypeId type, const ComponentVTable* vtable, std::string name);
    void insert_resource_value(ResourceId id, void* value);
    void put_back_resource(ResourceId id, void* value, ComponentTicks ticks);
    void* take_resource(ResourceId id);
    // Every change of the change tick goes through here, which keeps added_now_ with it.
    void set_change_tick(Tick now) {
        change_tick_ = now;
        added_now_ = {now, now};
    }
    // Takes the most recently freed slot, or a new one.
    Entity allocate_entity() {
        if (free_head_ == NO_FREE_SLOT) return new_entity_slot();
        const std::uint32_t index = free_head_;
        free_head_ = slot_at(index).row;
        return slot_at(index).entity;
    }
    Entity new_entity_slot();
    // Makes `count` new slots (identifiers of generation 0, no archetype) past the used
    // ones, growing the table to the next power of two when it is full.
    void add_slots(std::size_t count);
    // The cached transition from `from` by adding or removing `component`, made on first use.
    const detail::Edge& edge(detail::ArchetypeId from, ComponentId component, bool adding) {
        if (const detail::Edge* cached = cached_edge(from, component)) return *cached;
        return new_edge(from, component, adding);
    }
    // The cached edge from archetype `from` (or from the markers of a slot without one,
    // which have none) for `component`, or null.
    const detail::Edge* cached_edge(detail::ArchetypeId from, ComponentId component) const {
        const EdgeTable& table = edge_tables_[static_cast<std::uint32_t>(from + 2)];
        return component < table.extent ? table.edges[component].get() : nullptr;
    }
    // The slot that holds `entity` (alive, reserved, or a retired slot without archetype),
    // or null.
    detail::EntityMeta* slot_of(Entity entity) { return const_cast<detail::EntityMeta*>(held_slot(entity)); }
    const detail::Edge& new_edge(detail::ArchetypeId from, ComponentId component, bool adding);
    // Makes and caches the edge from `from` to `target` (which differ by `component`).
    const detail::Edge& link_archetypes(detail::ArchetypeId from, detail::ArchetypeId target, ComponentId component,
                                        bool adding);
    // Moves an entity's row over `edge`. When removing, the dropped value is moved into
    // `out` (uninitialised) or, without one, destroyed. Returns the new row.
    template <bool ADDING>
    [[gnu::always_inline]] inline std::size_t move_entity(detail::EntityMeta& meta, Entity entity,
                                                          const detail::Edge& edge, void* out);
    // Adds a table component the entity lacks over `added`: moves the row, moves `value`
    // into the new column, and runs what adding it runs.
    [[gnu::noinline]] void add_by_edge(Entity entity, const detail::Edge& added, void* value);
    // Removes a table component over `removed` (its removal steps have run): records the
    // removal and moves the row, the value into `out` or destroyed.
    void remove_by_edge(Entity entity, const detail::Edge& removed, void* out);
    // Moves the row over `removed`, the value into `out` or destroyed; records nothing.
    [[gnu::noinline]] void drop_by_edge(detail::EntityMeta& meta, Entity entity, const detail::Edge& removed,
                                        void* out);
    // Inserts `value` (moved from) as component C of a live entity; a table component
    // added over a cached transition goes straight into its new slot.
    template <typename C>
    void insert_moving(Entity entity, C& value) {
        if constexpr (!IS_SPARSE_COMPONENT<C> && std::is_nothrow_move_constructible_v<C>) {
            if (add_table_quickly(entity, value)) [[likely]]
                return;
        }
        const ComponentId id = component_id<C>();
        if constexpr (!IS_SPARSE_COMPONENT<C> && std::is_nothrow_move_constructible_v<C>) {
            if (void* slot = add_table_slot(entity, id)) {
                ::new (slot) C(std::move(value));
                return;
            }
        }
        insert_erased(entity, id, &value);
    }
    // Inserting a table component where the entity is alive, lacks the component and has
    // taken this transition before, and nothing runs on adding it: moves the row over the
    // cached edge, stamps the new value's ticks and returns the uninitialised slot for the
    // value (the caller constructs it). Null otherwise, nothing done.
    void* add_table_slot(Entity entity, ComponentId component);
    // Remembers `edge` as its component's quick edge when it is quick.
    void note_quick_edge(const detail::Edge& edge);
    // Moves an entity's row over a quick `edge` (Edge::quick), where no stamp is pending in
    // the source, when the target has room for the row; `before(dest_row)` runs once the
    // entity is in its new row, before the shared columns move (so that little is live
    // across their loop). False, nothing done, where it does not apply. REMOVED_SIZE is the
    // size of a removed component's values where the caller knows it.
    template <bool ADDING, std::size_t REMOVED_SIZE = 0, typename Before>
    [[gnu::always_inline]] bool move_row_quickly(detail::EntityMeta& meta, Entity entity, const detail::Edge& edge,
                                                 Before&& before) {
        detail::Archetype& source = *edge.from;
        detail::Archetype& dest = *edge.to;
        if (!dest.has_room()) [[unlikely]]
            return false;
        const std::size_t dest_row = dest.push_row_in_room(entity);
        meta.archetype = edge.target;
        ++structure_version_;
        before(dest_row);
        const std::size_t row = meta.row;
        meta.row = static_cast<std::uint32_t>(dest_row);
        const std::size_t last = source.size() - 1;
        const Entity moved = source.drop_settled_last_row(last);
        // One test of whether the last row fills a hole, for the entity list and every column.
        if (row != last) [[likely]] {
            source.set_entity(row, moved);
            slot_of_live(moved).row = static_cast<std::uint32_t>(row);
            if constexpr (!ADDING) edge.column->fill_other_hole_bytes<REMOVED_SIZE>(row, last);
            edge.shared.apply_bytes<true>(row, last, dest_row);
        } else {
            edge.shared.apply_bytes<false>(row, last, dest_row);
        }
        return true;
    }
    // The slot of `entity` when it is alive in the archetype `edge` leaves and no stamp is
    // pending there (Edge::quick_source), else null.
    [[gnu::always_inline]] detail::EntityMeta* slot_leaving_by(Entity entity, const detail::Edge& edge) {
        detail::EntityMeta& meta = const_cast<detail::EntityMeta&>(slot_falling_to(entity));
        return meta.entity == entity && meta.archetype == edge.quick_source ? &meta : nullptr;
    }
    // The common case of inserting a table component C, inline: the entity's archetype
    // left over C's quick add edge last time, and the row moves the quick way. False
    // where that does not apply, nothing done.
    template <typename C>
    [[gnu::always_inline]] bool add_table_quickly(Entity entity, C& value) {
        const std::uint32_t type = detail::stored_type_index<C>();
        if (type >= component_type_count_) [[unlikely]]
            return false;
        const detail::Edge& added = *quick_adds_[type];
        detail::EntityMeta* meta = slot_leaving_by(entity, added);
        const auto place = [&](std::size_t row) {
            detail::Column& column = *added.column;
            column.set_ticks(row, added_now_);
            ::new (reinterpret_cast<C*>(column.data()) + row) C(std::move(value));
        };
        return meta && move_row_quickly<true>(*meta, entity, added, place);
    }
    // The common case of removing a table component T without `out`, inline, as
    // add_table_quickly; false where it does not apply, nothing done.
    template <typename T>
    [[gnu::always_inline]] bool remove_table_quickly(Entity entity) {
        const std::uint32_t type = detail::stored_type_index<T>();
        if (type >= quick_remove_bound_) [[unlikely]]
            return false;
        const detail::Edge& removed = *quick_removes_[type];
        detail::EntityMeta* meta = slot_leaving_by(entity, removed);
        if (!meta) [[unlikely]]
            return false;
        return move_row_quickly<false, sizeof(T)>(*meta, entity, removed,
                                                  [&](std::size_t) { removed.removals->push(entity); });
    }
    // insert_erased and remove_erased where the common case does not apply.
    void insert_otherwise(Entity entity, ComponentId component, void* value);
    bool remove_otherwise(Entity entity, ComponentId component, void* out);
    [[gnu::always_inline]] inline void close_entity_row(detail::Archetype& archetype, std::size_t row);
    // Recomputes a component's add and remove work and the flags of the archetypes holding
    // it and of the edges that add or remove it.
    void refresh_component_work(ComponentId component);
    // Sets whether taking `edge` runs nothing, from its component's work.
    void refresh_edge(detail::Edge& edge) const;
    bool has_add_work(ComponentId component) const { return (component_work_[component] & ADD_WORK) != 0; }
    bool has_remove_work(ComponentId component) const { return (component_work_[component] & REMOVE_WORK) != 0; }
    using ErasedObserver = std::function<void(World&, const void*, std::optional<Entity>, ObserverId)>;
    ObserverId add_observer_erased(std::uint64_t key, std::optional<Entity> target, std::string name,
                                   ErasedObserver fn);
    ObserverId add_component_observer_erased(ComponentId component, ComponentEvent step, std::string name,
                                             ErasedObserver fn);
    void trigger_erased(TypeId event, const void* payload, std::optional<Entity> target);
    void deliver(std::uint64_t key, const void* payload, std::optional<Entity> target);
    static std::uint64_t lifecycle_key(ComponentId component, ComponentEvent step);
    void lifecycle(ComponentId component, Entity entity, ComponentEvent step);
    void despawn_one(Entity entity);
    // Drops the row of an entity whose hooks have run and frees its slot.
    [[gnu::always_inline]] inline void remove_entity_row(Entity entity);
    bool despawn_with_descendants(Entity entity);
    // True when despawning an entity of `archetype` runs nothing: no removal hooks or
    // observers, no children, nothing leaving, no observers on entities.
    bool despawns_plainly(const detail::Archetype& archetype) const;
    // Despawns every entity of an archetype that despawns plainly, in stored order.
    void despawn_all_rows(detail::Archetype& archetype);
    // Runs the replace and remove steps of every component of an entity being despawned;
    // false when they despawned it themselves.
    bool run_despawn_hooks(Entity entity);
    void forget_entity_observers(Entity entity);
    bool is_leaving(Entity entity, ComponentId component) const;
    class LeavingScope;
    class SystemRunScope;

    template <typename C, typename U>
    void construct_in(detail::Archetype& archetype, ComponentId id, Entity entity, std::size_t row, U&& value,
                      ComponentTicks ticks) {
        if constexpr (IS_SPARSE_COMPONENT<C>) {
            detail::SparseSet& set = *sparse_sets_[id];
            const std::uint32_t at = set.push(entity);
            ::new (reinterpret_cast<C*>(set.column().data()) + at) C(std::forward<U>(value));
            set.column().set_ticks(at, ticks);
        } else {
            detail::Column& column = archetype.columns[archetype.column_of(id)];
            ::new (reinterpret_cast<C*>(column.data()) + row) C(std::forward<U>(value));
            column.set_ticks(row, ticks);
        }
    }

    static constexpr std::uint8_t ADD_WORK = 1;
    static constexpr std::uint8_t REMOVE_WORK = 2;

    std::uint64_t id_;
    std::vector<ComponentInfo> components_;
    // ADD_WORK / REMOVE_WORK per component, and its live observers of each lifecycle step.
    std::vector<std::uint8_t> component_work_;
    std::vector<std::array<std::uint32_t, 4>> lifecycle_observers_;
    std::vector<ComponentId> component_by_type_;
    // By type index, same extent: the edge that adding (removing) the type's component took
    // last, if that edge is quick (Edge::quick); the placeholder edge, which no slot's
    // archetype leaves, otherwise. Kept in step with the components' work by
    // refresh_component_work.
    std::vector<const detail::Edge*> quick_adds_;
    std::vector<const detail::Edge*> quick_removes_;
    // component_by_type_.size(), kept apart so that a lookup's bound check is one compare.
    std::uint32_t component_type_count_ = 0;
    // The bound of the type indices whose removes may take the quick way: the count above,
    // or 0 while a component is leaving an entity (leaving_, whose steps a quick remove
    // would skip), so that one compare checks both.
    std::uint32_t quick_remove_bound_ = 0;
    // The id of `Children`, whose holders despawn their descendants with them.
    ComponentId children_component_ = INVALID_COMPONENT;
    std::vector<CursorLog<Entity>> removed_;
    // By component id: the values of a sparse-set component, null for a table component.
    std::vector<std::unique_ptr<detail::SparseSet>> sparse_sets_;
    // The sparse-set component ids, ascending.
    std::vector<ComponentId> sparse_components_;
    // True when some sparse-set component has removal hooks or observers: despawns then
    // take the path that runs them.
    bool sparse_remove_work_ = false;
    std::vector<std::unique_ptr<detail::Archetype>> archetypes_;
    // Columns made so far: the colour of each new one (detail::Column) is 5 lines on from
    // the last one's.
    std::uint32_t columns_made_ = 0;
    // By archetype: its values by component id (Archetype::values_by_id, whose buffer
    // never moves), so that a read goes from the entity's slot to the value without
    // visiting the archetype.
    struct ValueTable {
        std::byte* const* values;
        std::size_t extent;
    };
    std::vector<ValueTable> value_tables_;
    // By archetype id + 2: its cached edges by component id (Archetype::edges). The two
    // markers of a slot without archetype, RESERVED_ARCHETYPE and NO_ARCHETYPE, wrap
    // around to the empty tables 0 and 1, so a lookup from any slot needs no check.
    static_assert(detail::NO_ARCHETYPE + 2u == 1u && detail::RESERVED_ARCHETYPE + 2u == 0u);
    struct EdgeTable {
        const std::unique_ptr<detail::Edge>* edges = nullptr;
        std::size_t extent = 0;
    };
    std::vector<EdgeTable> edge_tables_ = std::vector<EdgeTable>(2);
    std::map<std::vector<ComponentId>, detail::ArchetypeId> archetype_index_;
    std::vector<detail::ArchetypeId> bundle_cache_;
    // The entity slots: the used ones (slot_count_) and unused ones past them, a power of
    // two in all, so that a lookup masks the index (slot_mask_) instead of checking it;
    // by index from the end (slot_at).
    static constexpr std::size_t INITIAL_SLOTS = 64;
    std::vector<detail::EntityMeta> entities_ = std::vector<detail::EntityMeta>(INITIAL_SLOTS);
    std::uint32_t slot_mask_ = INITIAL_SLOTS - 1;
    // slot_mask_ counted in 8-byte words (twice it), for slot_falling_to; its bits above the
    // mask's clear the identifier's generation.
    std::uint64_t slot_word_mask_ = std::uint64_t{INITIAL_SLOTS - 1} * 2;
    std::uint32_t slot_count_ = 0;
    // The free slots form a stack threaded through their `row` fields.
    static constexpr std::uint32_t NO_FREE_SLOT = UINT32_MAX;
    std::uint32_t free_head_ = NO_FREE_SLOT;
    std::size_t live_count_ = 0;
    // Number of live observers that watch one entity (dropped when it is despawned).
    std::size_t entity_observers_ = 0;
    std::uint64_t structure_version_ = 0;
    // Changes (to a value never used before, see detail::next_layout_version) whenever
    // an archetype is made or its columns grow: the values of any column may have moved.
    std::uint64_t layout_version_ = detail::next_layout_version();
    // What is leaving while its hooks and observers run: (entity, component) for a
    // component being removed, (entity, INVALID_COMPONENT) for an entity being despawned.
    // A hook that removes or despawns the same thing again then does nothing more, instead
    // of running the same hooks again without end.
    std::vector<std::pair<Entity, ComponentId>> leaving_;

    std::vector<ResourceSlot> resources_;
    std::vector<std::uint32_t> resource_by_type_;

    Tick change_tick_{1};
    // The ticks of a value added now ({change_tick_, change_tick_}), kept beside it so that
    // an insert stores them with one word (set_change_tick keeps both).
    ComponentTicks added_now_{Tick(1), Tick(1)};
    Tick last_change_tick_{0};
    Tick last_check_tick_{0};
    int system_depth_ = 0;
    int trigger_depth_ = 0;

    CommandQueue commands_;
    std::unique_ptr<ObserverStore> observers_;
};

// ==================================================================== implementation

template <typename T>
ComponentId BoxedComponent::register_in(World& world) {
    return world.component_id<T>();
}

template <typename T>
ComponentId World::register_component(ComponentDesc desc) {
    static_assert(!std::is_reference_v<T> && !std::is_const_v<T>, "register the plain component type");
    if (desc.name.empty()) {
        if constexpr (HasTypePath<T>) {
            desc.name = type_path<T>();
        } else {
            panic_unnamed_component();
        }
    }
    return register_component_erased(type_id<T>(), detail::vtable_of<T>(), std::move(desc), StorageOf<T>::value);
}

template <typename T>
ComponentId World::component_id() {
    const ComponentId id = lookup_component<T>();
    if (id != INVALID_COMPONENT) [[likely]]
        return id;
    return register_on_first_use<T>();
}

template <typename T>
ComponentId World::register_on_first_use() {
    if constexpr (HasTypePath<T>) {
        return register_component<T>();
    } else {
        panic_unnamed_component();
    }
}

template <typename T, typename R>
void World::register_required_component() {
    static_assert(std::is_default_constructible_v<R>, "a required component must be default-constructible");
    add_requirement(component_id<T>(), component_id<R>(), [](World& world, Entity entity) {
        if (!world.has<R>(entity)) world.insert(entity, R{});
    });
}

template <typename... Ts>
Entity World::spawn(Ts&&... components) {
    return spawn_into(Entity(), std::forward<Ts>(components)...);
}

template <typename... Ts>
bool World::spawn_reserved(Entity entity, Ts&&... components) {
    if (!is_reserved(entity)) return false;
    spawn_into(entity, std::forward<Ts>(components)...);
    return true;
}

template <typename... Ts>
Entity World::spawn_into(Entity reserved, Ts&&... components) {
    if constexpr (sizeof...(Ts) == 0) {
        return spawn_row(0, reserved).first;
    } else {
        const ComponentId ids[] = {component_id<std::remove_cvref_t<Ts>>()...};
        detail::ArchetypeId archetype = bundle_archetype<BundleTag<std::remove_cvref_t<Ts>...>>(ids);
        auto [entity, row] = spawn_row(archetype, reserved);
        detail::Archetype& a = *archetypes_[archetype];
        const ComponentTicks ticks = added_now_;
        std::size_t i = 0;
        (construct_in<std::remove_cvref_t<Ts>>(a, ids[i++], entity, row, std::forward<Ts>(components), ticks), ...);
        // The archetype's flags know nothing of sparse-set components: those check their own.
        constexpr bool ANY_SPARSE = (IS_SPARSE_COMPONENT<std::remove_cvref_t<Ts>> || ...);
        if (ANY_SPARSE || a.add_work) finish_spawn(entity, ids);
        return entity;
    }
}

template <typename... Ts>
void World::insert(Entity entity, Ts&&... components) {
    if constexpr (sizeof...(Ts) > 1) {
        // Rvalues are moved from where they are, other values copied first.
        auto movable = [](auto&& value) -> decltype(auto) {
            using V = decltype(value);
            if constexpr (std::is_rvalue_reference_v<V> && !std::is_const_v<std::remove_reference_t<V>>) {
                return static_cast<V>(value);
            } else {
                return std::remove_cvref_t<V>(value);
            }
        };
        auto gathered =
            std::tuple<decltype(movable(std::forward<Ts>(components)))...>(movable(std::forward<Ts>(components))...);
        std::apply(
            [&](auto&&... values) {
                const detail::BatchValue batch[] = {
                    detail::BatchValue{component_id<std::remove_cvref_t<decltype(values)>>(),
                                       detail::vtable_of<std::remove_cvref_t<decltype(values)>>(),
                                       static_cast<void*>(std::addressof(values))}...};
                insert_many(entity, batch);
            },
            gathered);
        return;
    }
    auto one = [&](auto&& value) {
        using C = std::remove_cvref_t<decltype(value)>;
        using V = decltype(value);
        if constexpr (IS_SPARSE_COMPONENT<C>) {
            if (insert_sparse_plainly<C>(entity, component_id<C>(), std::forward<V>(value))) return;
        }
        // Rvalues are moved from where they are; other values are copied first, since
        // they may live in the world's own columns, which the insert can move.
        if constexpr (std::is_rvalue_reference_v<V> && !std::is_const_v<std::remove_reference_t<V>>) {
            insert_moving<C>(entity, value);
        } else {
            C copy(value);
            insert_moving<C>(entity, copy);
        }
    };
    (one(std::forward<Ts>(components)), ...);
}

template <typename... Ts>
bool World::try_insert(Entity entity, Ts&&... components) {
    if (!contains(entity)) return false;
    insert(entity, std::forward<Ts>(components)...);
    return true;
}

template <typename T>
bool World::remove(Entity entity) {
    // An unregistered type has INVALID_COMPONENT, which no entity holds: remove_erased
    // answers false.
    if constexpr (!IS_SPARSE_COMPONENT<T>) {
        if (remove_table_quickly<T>(entity)) return true;
    }
    ComponentId id = lookup_component<T>();
    if constexpr (IS_SPARSE_COMPONENT<T>) {
        if (id == INVALID_COMPONENT) return false;
        // Nothing to run: the value leaves its set, nothing else moves.
        if (component_work_[id] == 0 && leaving_.empty()) {
            if (!live_meta(entity)) return false;
            detail::SparseSet& set = *sparse_sets_[id];
            const std::uint32_t row = set.row_of(entity);
            if (row == detail::SparseSet::NO_ROW) return false;
            removed_[id].push(entity);
            std::destroy_at(reinterpret_cast<T*>(set.column().data()) + row);
            set.pop(row);
            ++structure_version_;
            return true;
        }
    }
    return remove_erased(entity, id, nullptr);
}

template <typename T>
std::optional<T> World::take(Entity entity) {
    ComponentId id = lookup_component<T>();
    if (id == INVALID_COMPONENT) return std::nullopt;
    alignas(T) std::byte buffer[sizeof(T)];
    if (!remove_erased(entity, id, buffer)) return std::nullopt;
    T* value = std::launder(reinterpret_cast<T*>(buffer));
    std::optional<T> out(std::move(*value));
    value->~T();
    return out;
}

template <typename R>
ResourceId World::register_resource(std::string name) {
    if (name.empty()) {
        if constexpr (HasTypePath<R>) {
            name = type_path<R>();
        } else {
            quillon::panic("a resource type without a declared type path needs a name at registration");
        }
    }
    return register_resource_erased(type_id<R>(), detail::vtable_of<R>(), std::move(name));
}

template <typename R>
ResourceId World::resource_id() {
    std::uint32_t index = type_id<R>().index();
    if (index < resource_by_type_.size() && resource_by_type_[index] != UINT32_MAX) return resource_by_type_[index];
    if constexpr (HasTypePath<R>) {
        return register_resource<R>();
    } else {
        quillon::panic(
            "a resource type without a declared type path was used before World::register_resource named it");
    }
}

template <typename R>
void World::insert_resource(R value) {
    insert_resource_value(resource_id<R>(), new R(std::move(value)));
}

template <typename R>
bool World::insert_resource_if_absent(R value) {
    if (contains_resource<R>()) return false;
    insert_resource<R>(std::move(value));
    return true;
}

template <typename R>
R& World::init_resource() {
    ResourceId id = resource_id<R>();
    ResourceSlot& slot = resources_[id];
    if (!slot.value) insert_resource_value(id, new R());
    return *static_cast<R*>(resources_[id].value);
}

template <typename R>
const R& World::resource() const {
    const R* value = get_resource<R>();
    if (!value) {
        if constexpr (HasTypePath<R>) {
            panic_missing_resource(type_path<R>());
        } else {
            std::uint32_t index = type_id<R>().index();
            if (index < resource_by_type_.size() && resource_by_type_[index] != UINT32_MAX) {
                panic_missing_resource(resources_[resource_by_type_[index]].info.name);
            }
            panic_missing_resource("<unregistered resource type>");
        }
    }
    return *value;
}

template <typename R>
R& World::resource_mut() {
    R* value = get_resource_mut<R>();
    if (!value) (void)resource<R>();  // panics with the missing-resource message
    return *value;
}

template <typename R>
std::optional<R> World::remove_resource() {
    const ResourceSlot* slot = resource_slot<R>();
    if (!slot) return std::nullopt;
    R* value = static_cast<R*>(take_resource(slot->info.id));
    std::optional<R> out(std::move(*value));
    delete value;
    return out;
}

template <typename R, typename F>
decltype(auto) World::resource_scope(F&& body) {
    const ResourceSlot* slot = resource_slot<R>();
    if (!slot) (void)resource<R>();  // panics with the missing-resource message
    ResourceId id = slot->info.id;
    ComponentTicks ticks = slot->ticks;
    R* value = static_cast<R*>(take_resource(id));
    struct PutBack {
        World& world;
        ResourceId id;
        R* value;
        ComponentTicks ticks;
        ~PutBack() { world.put_back_resource(id, value, ticks); }
    } put_back{*this, id, value, ticks};
    return std::forward<F>(body)(*this, *value);
}

template <typename R, typename F>
auto World::try_resource_scope(F&& body) {
    using Result = std::invoke_result_t<F, World&, R&>;
    if constexpr (std::is_void_v<Result>) {
        if (!contains_resource<R>()) return false;
        resource_scope<R>(std::forward<F>(body));
        return true;
    } else {
        if (!contains_resource<R>()) return std::optional<Result>();
        return std::optional<Result>(resource_scope<R>(std::forward<F>(body)));
    }
}

template <typename E, typename F>
ObserverId World::add_observer(std::string name, F&& observer) {
    return add_observer_erased(type_id<E>().index(), std::nullopt, std::move(name),
                               [fn = std::forward<F>(observer)](World& world, const void* event,
                                                                std::optional<Entity> target, ObserverId id) mutable {
                                   fn(world, Trigger<E>{*static_cast<const E*>(event), target, id});
                               });
}

template <typename E, typename F>
ObserverId World::add_entity_observer(Entity target, std::string name, F&& observer) {
    return add_observer_erased(type_id<E>().index(), target, std::move(name),
                               [fn = std::forward<F>(observer)](World& world, const void* event,
                                                                std::optional<Entity> aimed, ObserverId id) mutable {
                                   fn(world, Trigger<E>{*static_cast<const E*>(event), aimed, id});
                               });
}

}  // namespace quillon_ecs
