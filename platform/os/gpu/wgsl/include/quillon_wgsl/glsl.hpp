#pragma once
// Translation of a validated WGSL module into a GLSL ES 3.00 program: one vertex and one
// fragment shader, plus the map from WGSL's groups and bindings to what GL binds.
//
// Names in the GLSL text that the GL side looks up:
// - vertex inputs use `layout(location = N)` as in WGSL;
// - each uniform buffer becomes the std140 block "qb_<group>_<binding>";
// - each pair of a texture and a sampler used together becomes one combined sampler
//   "qs_<tg>_<tb>_<sg>_<sb>" (WGSL keeps them apart, GLSL ES cannot);
// - `@builtin(instance_index)` adds the uniform uint "q_base_instance" (GL's instance id
//   does not include the first instance of a draw).
// The vertex stage writes clip space unchanged: the GL backend sets clip control to a
// top-left origin and a 0..1 depth range, which are WebGPU's conventions.

#include "quillon_wgsl/module.hpp"

#include <optional>

namespace quillon_wgsl {

struct GlslUniformBlock {
    std::string block_name;
    std::uint32_t group = 0;
    std::uint32_t binding = 0;
    std::uint64_t size = 0;
};

struct GlslCombinedSampler {
    std::string name;
    std::uint32_t texture_group = 0;
    std::uint32_t texture_binding = 0;
    std::uint32_t sampler_group = 0;
    std::uint32_t sampler_binding = 0;
    bool depth = false;  ///< a shadow sampler (texture_depth_2d with sampler_comparison)
};

struct GlslProgram {
    std::string vertex_source;
    std::string fragment_source;
    std::vector<GlslUniformBlock> uniform_blocks;
    std::vector<GlslCombinedSampler> samplers;
    bool uses_base_instance = false;  ///< the program has the "q_base_instance" uniform
};

/// Translates the two entry points (no fragment entry: a depth-only program). Entry points
/// must exist with the right stage and the stages' interfaces must match.
quillon::Expected<GlslProgram, Diagnostic> translate_to_glsl(const Module& module, std::string_view vertex_entry,
                                                             std::optional<std::string_view> fragment_entry);

}  // namespace quillon_wgsl
