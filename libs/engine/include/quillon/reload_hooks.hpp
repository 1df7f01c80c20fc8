#pragma once
// How a game takes part in a hot reload: `ReloadHooks`, a resource of callbacks that the
// reload runs at four fixed points, and the four operations that run them. Each operation
// takes `ReloadHooks` out of the world while its hooks run (so a hook that looks for it
// finds nothing) and puts it back before it returns.
//
//     world.resource_mut<ReloadHooks>()
//         .add_prepare_hook([](World& w, const ReloadedContent& c) -> PrepareResult { ... })
//         .add_apply_hook([](World& w, const ReloadedContent& c) { ... });
//
// Order within a reload: `run_prepare_hooks` (an error cancels the reload), the engine's own
// steps (among them `swap_text_system`, reload_content.hpp), `run_apply_hooks`,
// `run_respawn_hook` when a respawn hook is set (otherwise the engine recreates entities of
// changed definitions itself), `run_finish_hooks`. Hooks of one list run in the order they
// were added; a hook added twice runs twice.

#include "quillon/reload_content.hpp"

#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_ecs/fwd.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quillon::reload {

/// What a prepare hook returns: nothing, or the error that cancels the reload.
using PrepareResult = quillon::Expected<void, quillon::BoxedError>;
/// May cancel the reload.
using PrepareHook = std::function<PrepareResult(quillon_ecs::World&, const ReloadedContent&)>;
/// Runs after the engine applied the content, or at the very end.
using PlainHook = std::function<void(quillon_ecs::World&, const ReloadedContent&)>;
/// Recreates entities in place of the engine; returns how many it recreated.
using RespawnHook = std::function<std::size_t(quillon_ecs::World&, const ReloadedContent&)>;

/// The game's reload callbacks (resource).
struct ReloadHooks {
    static constexpr std::string_view type_path = "quillon::reload::ReloadHooks";

    std::vector<PrepareHook> prepare;
    std::vector<PlainHook> apply;
    std::vector<PlainHook> finish;
    /// Empty when the engine recreates changed entities itself.
    RespawnHook respawn;

    /// Appends to `prepare`.
    ReloadHooks& add_prepare_hook(PrepareHook hook);
    /// Appends to `apply`.
    ReloadHooks& add_apply_hook(PlainHook hook);
    /// Appends to `finish`.
    ReloadHooks& add_finish_hook(PlainHook hook);
    /// Stores `hook` as `respawn`, dropping one stored earlier.
    ReloadHooks& set_respawn_hook(RespawnHook hook);
};

/// Calls the prepare hooks in order and stops at the first error, which it returns.
/// Without `ReloadHooks` the program stops with the missing-resource report.
PrepareResult run_prepare_hooks(quillon_ecs::World& world, const ReloadedContent& content);

/// Calls every apply hook in order; false (and nothing called) without `ReloadHooks`.
bool run_apply_hooks(quillon_ecs::World& world, const ReloadedContent& content);

/// Calls every finish hook in order; false (and nothing called) without `ReloadHooks`.
bool run_finish_hooks(quillon_ecs::World& world, const ReloadedContent& content);

/// Calls the respawn hook when one is set and returns its count (0 without one); nothing
/// without `ReloadHooks`.
std::optional<std::size_t> run_respawn_hook(quillon_ecs::World& world, const ReloadedContent& content);

}  // namespace quillon::reload
