#pragma once
// Reads and runs the conformance corpus: text files of scripts with their expected results.
//
//   === name of the case
//   @max_operations 100        optional settings (see apply_setting)
//   let x = 1 + 2;             the script, up to the expectation line
//   x * 2
//   --- 6                      the result's debug text
//
// Other expectations: "--- error: <message> @ <line>:<column>" for a run-time error and
// "--- parse error: <message> @ <line>:<column>" for a compile error ("@ ..." may be left out),
// "--- print: <text>|<text>" for the lines printed (joined by "|").

#include "quillon_rhai/engine.hpp"
#include "quillon_rhai/packages.hpp"

#include "engine_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corpus {

struct Case {
    std::string file;
    std::string name;
    int line = 0;
    std::vector<std::string> settings;
    std::string script;
    std::string expect;
};

inline std::vector<Case> load(const std::string& directory) {
    std::vector<Case> cases;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path);
        std::string line;
        int number = 0;
        Case current;
        bool open = false;
        bool in_script = false;
        while (std::getline(in, line)) {
            ++number;
            if (line.rfind("=== ", 0) == 0) {
                current = Case{path.filename().string(), line.substr(4), number, {}, {}, {}};
                open = true;
                in_script = false;
                continue;
            }
            if (!open) continue;
            if (!in_script && line.rfind("@", 0) == 0) {
                current.settings.push_back(line.substr(1));
                continue;
            }
            if (line.rfind("---", 0) == 0) {
                current.expect = line.size() > 4 ? line.substr(4) : "";
                if (!current.script.empty() && current.script.back() == '\n') current.script.pop_back();
                cases.push_back(current);
                open = false;
                continue;
            }
            in_script = true;
            current.script += line + "\n";
        }
    }
    return cases;
}

/// Shows a case by where it is, not by its bytes.
inline void PrintTo(const Case& c, std::ostream* out) { *out << c.file << ":" << c.line << " (" << c.name << ")"; }

/// Test names: the case name with everything but letters and digits made '_'.
inline std::string test_name(const Case& c) {
    std::string out = c.file.substr(0, c.file.find('.')) + "_";
    for (char ch : c.name) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return out;
}

inline void apply_setting(quillon_rhai::Engine& engine, const std::string& setting,
                          const std::shared_ptr<quillon_rhai::StaticModuleResolver>& resolver) {
    std::istringstream words(setting);
    std::string key;
    words >> key;
    std::uint64_t number = 0;
    quillon_rhai::Limits limits = engine.limits();
    auto set_limit = [&](std::uint64_t quillon_rhai::Limits::*field) {
        words >> number;
        limits.*field = number;
        engine.set_limits(limits);
    };
    if (key == "max_operations")
        set_limit(&quillon_rhai::Limits::max_operations);
    else if (key == "max_call_levels")
        set_limit(&quillon_rhai::Limits::max_call_levels);
    else if (key == "max_expr_depth")
        set_limit(&quillon_rhai::Limits::max_expr_depth);
    else if (key == "max_function_expr_depth")
        set_limit(&quillon_rhai::Limits::max_function_expr_depth);
    else if (key == "max_functions")
        set_limit(&quillon_rhai::Limits::max_functions);
    else if (key == "max_modules")
        set_limit(&quillon_rhai::Limits::max_modules);
    else if (key == "max_string_size")
        set_limit(&quillon_rhai::Limits::max_string_size);
    else if (key == "max_array_size")
        set_limit(&quillon_rhai::Limits::max_array_size);
    else if (key == "max_map_size")
        set_limit(&quillon_rhai::Limits::max_map_size);
    else if (key == "max_data_depth")
        set_limit(&quillon_rhai::Limits::max_data_depth);
    else if (key == "strict_maps")
        engine.set_fail_on_invalid_map_property(true);
    else if (key == "no_packages")
        return;
    else if (key == "disable") {
        std::string symbol;
        while (words >> symbol) engine.disable_symbol(symbol);
    } else if (key == "terminate_at") {
        words >> number;
        engine.set_progress_hook([number](std::uint64_t ops) {
            quillon_rhai::ProgressReply reply{std::nullopt, number};
            if (ops >= number) reply.stop = quillon_rhai::Value("stopped");
            return reply;
        });
    } else if (key == "module") {
        // "@module <path> <source...>": a module the script can import under <path>.
        std::string path;
        words >> path;
        std::string source;
        std::getline(words, source);
        auto ast = engine.compile(source, path);
        if (!ast) throw std::runtime_error("module does not compile: " + ast.error().to_string());
        engine.set_module_resolver(resolver);
        auto module = engine.eval_as_module(*ast);
        if (!module) throw std::runtime_error("module does not run: " + module.error().to_string());
        (*module)->set_id(path);
        resolver->insert(path, *module);
    } else {
        throw std::runtime_error("unknown setting " + key);
    }
}

inline std::string position_suffix(quillon_rhai::Position p) {
    return p.is_none() ? std::string() : " @ " + std::to_string(p.line) + ":" + std::to_string(p.column);
}

/// Runs a case; `compiled` false runs it on the tree evaluator alone.
inline void run(const Case& c, bool compiled = true) {
    quillon_rhai::Engine engine;
    engine.state().compile = compiled;
    std::vector<std::string> printed;
    engine.on_print([&](std::string_view text) { printed.emplace_back(text); });
    bool packages = true;
    for (const std::string& setting : c.settings) {
        if (setting.rfind("no_packages", 0) == 0) packages = false;
    }
    if (packages) quillon_rhai::packages::register_standard(engine);
    auto resolver = std::make_shared<quillon_rhai::StaticModuleResolver>();
    engine.set_module_resolver(resolver);
    for (const std::string& setting : c.settings) apply_setting(engine, setting, resolver);
    std::string actual;
    auto ast = engine.compile(c.script, "test");
    if (!ast) {
        actual = "parse error: " + ast.error().message + position_suffix(ast.error().position);
    } else {
        auto result = engine.run(*ast);
        if (result)
            actual = engine.to_debug(*result);
        else
            actual = "error: " + result.error().message + position_suffix(result.error().position);
    }
    std::string expected = c.expect;
    if (expected.rfind("print: ", 0) == 0) {
        std::string joined;
        for (std::size_t i = 0; i < printed.size(); ++i) joined += (i > 0 ? "|" : "") + printed[i];
        actual = "print: " + joined;
    }
    // The two evaluators count operations alike, but not always at the same node.
    if (!compiled && expected.rfind("error: Too many operations", 0) == 0) expected = "error: Too many operations";
    // An expectation without a position accepts any position.
    if ((expected.rfind("error: ", 0) == 0 || expected.rfind("parse error: ", 0) == 0) &&
        expected.find(" @ ") == std::string::npos) {
        const std::size_t at = actual.find(" @ ");
        if (at != std::string::npos) actual = actual.substr(0, at);
    }
    EXPECT_EQ(actual, expected) << c.file << ":" << c.line << " (" << c.name << ")"
                                << (compiled ? "" : " on the tree evaluator") << "\n"
                                << c.script;
}

}  // namespace corpus
