#pragma once
// A parsed and type-checked WGSL module with the facts a pipeline needs about it: its
// entry points with their inputs and outputs, and its resource bindings.
//
//     auto module = quillon_wgsl::Module::parse(source);
//     if (!module) log::error("gpu", "{}", module.error().to_string());  // "12:5: ..."
//
// The supported language is the part of WGSL that render shaders use: structs with
// `@location`, `@builtin` and `@interpolate`, module-scope `const`, `var<uniform>`,
// textures and samplers (comparison samplers included), functions with `let`, `var`,
// `if`, `for`, `while`, `loop`, `break`, `continue`, `return` and `discard`, scalar,
// vector, matrix and array types with their operators, and the common built-in
// functions. Everything else (storage buffers, compute, pointers, overrides, …) is
// refused with the position and the name of the construct.

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_wgsl {

/// A refusal: where in the source (1-based line and column) and why.
struct Diagnostic {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::string message;
    /// "line:column: message".
    std::string to_string() const;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

enum class ScalarKind : std::uint8_t { F32, I32, U32, Bool };

/// A scalar or vector type crossing a stage boundary.
struct IoType {
    ScalarKind scalar = ScalarKind::F32;
    std::uint32_t components = 1;  ///< 1 for scalars, 2 to 4 for vectors
    friend bool operator==(const IoType&, const IoType&) = default;
};
/// "f32", "vec3<u32>", …
std::string io_type_name(IoType type);

enum class Stage : std::uint8_t { Vertex, Fragment };

/// A user-defined input or output of an entry point.
struct EntryIo {
    std::uint32_t location = 0;
    IoType type;
    bool flat = false;      ///< `@interpolate(flat)`
    bool centroid = false;  ///< `@interpolate(perspective, centroid)`
};

struct EntryPoint {
    std::string name;
    Stage stage = Stage::Vertex;
    std::vector<EntryIo> inputs;   ///< by location, ascending
    std::vector<EntryIo> outputs;  ///< by location, ascending
    bool writes_position = false;  ///< vertex: `@builtin(position)` output
    bool writes_frag_depth = false;
};

enum class ResourceKind : std::uint8_t {
    UniformBuffer,
    Texture2d,          ///< texture_2d<T>
    TextureDepth2d,     ///< texture_depth_2d
    Sampler,            ///< sampler
    ComparisonSampler,  ///< sampler_comparison
};

/// A module-scope resource variable with `@group` and `@binding`.
struct ResourceBinding {
    std::uint32_t group = 0;
    std::uint32_t binding = 0;
    std::string name;
    ResourceKind kind = ResourceKind::UniformBuffer;
    ScalarKind sampled_type = ScalarKind::F32;  ///< texture_2d's T
    std::uint64_t uniform_size = 0;             ///< byte size of the uniform's type
};

namespace detail {
struct ModuleData;
}

class Module {
public:
    /// Parses and validates `source`; the first problem found is returned.
    static quillon::Expected<Module, Diagnostic> parse(std::string_view source);

    const std::vector<EntryPoint>& entry_points() const;
    /// The entry point of that name, or null.
    const EntryPoint* find_entry_point(std::string_view name) const;
    /// Every resource binding of the module, ordered by group and binding.
    const std::vector<ResourceBinding>& bindings() const;
    /// The bindings that the entry point's call tree uses.
    std::vector<ResourceBinding> bindings_used_by(std::string_view entry_point) const;

    /// The module's internals, for the translators.
    const detail::ModuleData& data() const { return *data_; }

private:
    std::shared_ptr<const detail::ModuleData> data_;
};

}  // namespace quillon_wgsl
