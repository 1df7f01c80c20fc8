#pragma once
// The whole entity-component-system framework in one include.

#include "quillon_ecs/command_queue.hpp"
#include "quillon_ecs/commands.hpp"
#include "quillon_ecs/component.hpp"
#include "quillon_ecs/component_view.hpp"
#include "quillon_ecs/cursor_log.hpp"
#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/entity_format.hpp"
#include "quillon_ecs/event.hpp"
#include "quillon_ecs/fwd.hpp"
#include "quillon_ecs/hierarchy.hpp"
#include "quillon_ecs/observer.hpp"
#include "quillon_ecs/query.hpp"
#include "quillon_ecs/schedule.hpp"
#include "quillon_ecs/tick.hpp"
#include "quillon_ecs/type_path.hpp"
#include "quillon_ecs/world.hpp"
