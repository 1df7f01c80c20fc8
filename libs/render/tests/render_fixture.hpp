#pragma once
// Shared by the render tests: the component factories' inputs, the DejaVu fonts, and the
// test support's PNG files, in-memory file source and log capture under this namespace.

#include <quillon_base/bytes.hpp>
#include <quillon_defs/database_records.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_test/log_capture.hpp>
#include <quillon_test/memory_source.hpp>
#include <quillon_test/png.hpp>
#include <quillon_vfs/source.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace quillon_render::testing {

using quillon_test::encode_png;
using quillon_test::MemorySource;
using quillon_test::solid_pixels;
using quillon_test::solid_png;

/// The font file `path` of the Debian package `package`.
inline quillon::Bytes package_font(const std::string& path, std::string_view package) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing " << path << " (package " << package << ")";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A DejaVu font of the fonts-dejavu-core package.
inline quillon::Bytes dejavu(std::string_view file) {
    return package_font("/usr/share/fonts/truetype/dejavu/" + std::string(file), "fonts-dejavu-core");
}

/// A variable Inter font of the fonts-inter-variable package ("Inter-roman.var.ttf": a
/// weight axis with nine named instances).
inline quillon::Bytes inter(std::string_view file) {
    return package_font("/usr/share/fonts/truetype/inter-vf/" + std::string(file), "fonts-inter-variable");
}

/// The entry of component `name` with `text`, written at line 2, column 5 of
/// "defs/a.ron" of the mod "demo".
inline quillon_defs::database::ComponentEntry component_entry(std::string_view name, std::string_view text) {
    quillon_defs::database::ComponentEntry entry;
    entry.text = std::string(text);
    entry.location = {"demo", "defs/a.ron", "components." + std::string(name), 2, 5};
    return entry;
}

/// A reference context knowing `keys`, numbered in the given order.
inline quillon_defs::RefContext ref_context(std::initializer_list<std::string_view> keys) {
    quillon_defs::RefContext context;
    std::uint64_t next = 0;
    for (const std::string_view key : keys) context.ids.emplace(std::string(key), quillon_defs::DefId{next++});
    return context;
}

/// Runs T's factory on `text` as component `name`: the value, or the diagnostic's text.
template <typename T>
quillon::Expected<T, std::string> build_component(std::string_view name, std::string_view text,
                                                  const quillon_defs::RefContext& context = {}) {
    auto built = quillon_defs::registry::DefFactory<T>::build(component_entry(name, text), context);
    if (!built) return quillon::unexpected(built.error().to_string());
    auto boxed = std::move(built).value().into_any();
    const T* value = boxed.template get<T>();
    if (value == nullptr) return quillon::unexpected(std::string("factory returned another type"));
    return *value;
}

/// The diagnostic text of a failed build, or "ok".
template <typename T>
std::string build_error(std::string_view name, std::string_view text, const quillon_defs::RefContext& context = {}) {
    auto built = build_component<T>(name, text, context);
    return built ? std::string("ok") : built.error();
}

/// A text a definition must refuse, with the diagnostic it must give.
struct ErrorCase {
    std::string_view text;
    std::string_view expected;
};

/// Expects every case's text to build `T` under `name` to its diagnostic.
template <typename T>
void expect_errors(std::string_view name, const std::vector<ErrorCase>& cases,
                   const quillon_defs::RefContext& context = {}) {
    for (const ErrorCase& c : cases) EXPECT_EQ(build_error<T>(name, c.text, context), c.expected) << c.text;
}

using quillon_test::LogCapture;

}  // namespace quillon_render::testing
