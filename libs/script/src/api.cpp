/*
 * Builds the interpreter engine that scripts run on. Standard packages go in first, then some
 * symbols are disabled and the hooks and limits are set, and finally the script functions are
 * registered. The hooks and most of the registered functions share one SharedCallContext, through
 * which they find the running call and its operation budget.
 */
#include "quillon_script/api.hpp"

#include "quillon_script/values.hpp"
#include "quillon_script/world_api.hpp"

#include <quillon_base/log.hpp>
#include <quillon_rhai/packages.hpp>

#include <algorithm>
#include <utility>

namespace quillon_script::api {

quillon_rhai::Engine register_script_api(const ScriptLimits& limits, std::shared_ptr<SharedCallContext> context) {
    quillon_rhai::Engine engine;
    quillon_rhai::packages::register_standard(engine);
    engine.disable_symbol("**");
    engine.disable_symbol("**=");
    engine.disable_symbol("eval");
    // Standard output belongs to the program: script prints go to the log instead.
    engine.on_print([context](std::string_view text) {
        // Checked first so that a message nobody will see costs neither the lock nor the copy of
        // the script's name.
        if (!quillon::log::would_log(quillon::log::Level::Debug)) return;
        std::string script;
        {
            // The name is copied out under the lock and the message logged after its release, so
            // logging never holds up the running call's data. With no current call the name stays
            // empty.
            const std::lock_guard<std::mutex> lock(context->current_lock);
            if (context->current) script = context->current->script;
        }
        quillon::log::debug(SCRIPTS_LOG_TARGET, "[{}] {}", script, text);
    });
    engine.on_debug([](std::string_view text, std::string_view source, quillon_rhai::Position) {
        quillon::log::debug(SCRIPTS_LOG_TARGET, "[{}] {}", source, text);
    });
    engine.set_progress_hook(budget_hook(context));

    quillon_rhai::Limits engine_limits;
    engine_limits.max_call_levels = limits.max_call_depth;
    engine_limits.max_expr_depth = limits.max_expression_depth;
    // Functions get the smaller of the two depths, so a configured limit below
    // MAX_FUNCTION_EXPRESSION_DEPTH lowers this one too.
    engine_limits.max_function_expr_depth = std::min(limits.max_expression_depth, MAX_FUNCTION_EXPRESSION_DEPTH);
    // This limit covers the engine's own count; work charged by native functions is added to that
    // count in budget_hook.
    engine_limits.max_operations = limits.max_operations_per_call;
    engine_limits.max_functions = MAX_SCRIPT_FUNCTIONS;
    engine_limits.max_modules = MAX_SCRIPT_MODULES;
    engine_limits.max_string_size = limits.max_string_len;
    engine_limits.max_array_size = limits.max_array_len;
    engine_limits.max_map_size = limits.max_map_len;
    engine.set_limits(engine_limits);
    engine.set_fail_on_invalid_map_property(true);

    register_math_api(engine);
    register_call_modules(engine, context);
    engine.register_type<values::Column>("Column");
    engine.register_type<values::Ids>("Ids");
    engine.register_type<values::Mask>("Mask");
    values::register_column_api(engine, context);
    values::register_ids_and_mask_api(engine, context);
    // The last use of the pointer, so it may be moved; the registrations above needed their own
    // copies.
    world_api::register_world_api(engine, std::move(context));
    return engine;
}

}  // namespace quillon_script::api
