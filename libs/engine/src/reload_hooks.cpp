/*
 * Collects callbacks for the stages of a content reload and runs them. The add and set methods
 * fill a `ReloadHooks` resource and return it for chaining; the run functions reach it through a
 * resource scope and pass each hook the world and the reloaded content.
 */
#include "quillon/reload_hooks.hpp"

#include <utility>

namespace quillon::reload {

ReloadHooks& ReloadHooks::add_prepare_hook(PrepareHook hook) {
    prepare.push_back(std::move(hook));
    return *this;
}

ReloadHooks& ReloadHooks::add_apply_hook(PlainHook hook) {
    apply.push_back(std::move(hook));
    return *this;
}

ReloadHooks& ReloadHooks::add_finish_hook(PlainHook hook) {
    finish.push_back(std::move(hook));
    return *this;
}

// There is one respawn hook: a second call replaces the first, while the lists keep their hooks in
// the order added.
ReloadHooks& ReloadHooks::set_respawn_hook(RespawnHook hook) {
    respawn = std::move(hook);
    return *this;
}

PrepareResult run_prepare_hooks(quillon_ecs::World& world, const ReloadedContent& content) {
    return world.resource_scope<ReloadHooks>([&](quillon_ecs::World& w, ReloadHooks& hooks) -> PrepareResult {
        for (const PrepareHook& hook : hooks.prepare) {
            // The first failing hook ends the stage with its error; the prepare hooks after it do
            // not run.
            if (PrepareResult result = hook(w, content); !result) return result;
        }
        return {};
    });
}

namespace {

// The member pointer picks the list, so apply and finish share this loop. No result is checked
// between hooks.
bool run_plain(quillon_ecs::World& world, const ReloadedContent& content, std::vector<PlainHook> ReloadHooks::*list) {
    return world.try_resource_scope<ReloadHooks>([&](quillon_ecs::World& w, ReloadHooks& hooks) {
        for (const PlainHook& hook : hooks.*list) hook(w, content);
    });
}

}  // namespace

bool run_apply_hooks(quillon_ecs::World& world, const ReloadedContent& content) {
    return run_plain(world, content, &ReloadHooks::apply);
}

bool run_finish_hooks(quillon_ecs::World& world, const ReloadedContent& content) {
    return run_plain(world, content, &ReloadHooks::finish);
}

std::optional<std::size_t> run_respawn_hook(quillon_ecs::World& world, const ReloadedContent& content) {
    return world.try_resource_scope<ReloadHooks>([&](quillon_ecs::World& w, ReloadHooks& hooks) -> std::size_t {
        // An unset hook gives 0, not an empty optional.
        return hooks.respawn ? hooks.respawn(w, content) : 0;
    });
}

}  // namespace quillon::reload
