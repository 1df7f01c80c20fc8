#pragma once
// A compiled script: its top-level statements and its functions, with the source name that
// errors report. Copies share the compiled program.

#include "quillon_rhai/module.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_rhai {

namespace detail {
struct Program;
}

class Ast {
public:
    /// An empty program (no statements, no functions).
    Ast();
    explicit Ast(std::shared_ptr<detail::Program> program);

    /// The source name given to errors ("" when none).
    const std::string& source() const;
    /// Sets the source name (shared by copies of this Ast).
    void set_source(std::string source);

    /// The script's named functions in definition order.
    std::vector<ScriptFunctionInfo> functions() const;
    /// True when the script defines `name` with `arity` parameters.
    bool has_function(std::string_view name, std::size_t arity) const;

    const std::shared_ptr<detail::Program>& program() const { return program_; }

private:
    std::shared_ptr<detail::Program> program_;
};

}  // namespace quillon_rhai
