#pragma once
// What a script call raised: the message of the script error a callable throws.

#include <quillon_rhai/error.hpp>

#include <string>

namespace quillon_script::testing {

/// The message of the script error `f` raises, "not a message" when its value is not a
/// string, "nothing raised" when it returns.
template <typename F>
std::string raised(F&& f) {
    try {
        f();
    } catch (const quillon_rhai::EvalError& error) {
        return error.value.is_string() ? std::string(error.value.as_string()) : "not a message";
    }
    return "nothing raised";
}

}  // namespace quillon_script::testing
