/*
 * Registers the UI's resource types with an ECS world. The compile-time checks pin down which of
 * them can be copied, so adding or losing a copy constructor stops the build instead of silently
 * changing what a cloned world contains.
 */
#include "resources.hpp"

#include "quillon_ui/model.hpp"
#include "quillon_ui/scale.hpp"
#include "quillon_ui/screens.hpp"
#include "quillon_ui/system.hpp"

#include <quillon_ecs/world.hpp>

#include <type_traits>

namespace quillon_ui {

// The world clones exactly the copyable resources.
static_assert(!std::is_copy_constructible_v<model::UiModel>);
static_assert(!std::is_copy_constructible_v<system::UiSystem>);
static_assert(std::is_copy_constructible_v<scale::UiScale>);
static_assert(std::is_copy_constructible_v<screens::ScreenStack>);

void register_ui_resources(quillon_ecs::World& world) {
    world.register_resource<model::UiModel>();
    world.register_resource<scale::UiScale>();
    world.register_resource<system::UiSystem>();
    world.register_resource<screens::ScreenStack>();
}

}  // namespace quillon_ui
