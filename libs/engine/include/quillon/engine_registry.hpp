#pragma once
// `collect_engine_registry`: the definition component registry of the engine plugins,
// taken from a throwaway application built with them, so that start-up and every reload
// start from the same engine registry without touching the running application.

#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_defs/registry.hpp>

namespace quillon::content {

/// Builds an application with the default simulation settings and the engine plugins,
/// takes the registry out of its `DefComponents` (empty when no plugin made one) and drops
/// the rest. A creation failure is a text error; a plugin's build error is returned as is.
quillon::Expected<quillon_defs::registry::ComponentRegistry, quillon::BoxedError> collect_engine_registry();

}  // namespace quillon::content
