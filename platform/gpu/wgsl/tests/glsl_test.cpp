/*
 * Checks the translation of WGSL modules to GLSL ES 3.00 by parsing a shader, calling
 * translate_to_glsl with a vertex entry name and an optional fragment entry name, and inspecting
 * the returned sources, uniform blocks and samplers. Shader files loaded through read_shader cover
 * whole programs, while short inline sources pin single expressions and error messages. Nothing is
 * compiled by a GL driver here: the checks are substring searches and reflection counts, so they
 * depend on the exact spelling and spacing of the generated text.
 */
#include "quillon_wgsl/glsl.hpp"

#include "shader_files.hpp"

#include <gtest/gtest.h>

namespace quillon_wgsl {
namespace {

using quillon_gpu::testing::read_shader;

struct ProgramCase {
    const char* file;
    const char* vertex;
    const char* fragment;  // null: depth only
    // Expected counts belong to the chosen pair of entry points, not to the file: vector.wgsl
    // gives 1 block with vs_main but 2 with vs_stamp.
    std::size_t blocks;
    std::size_t samplers;
};

class RendererPrograms : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(RendererPrograms, Translate) {
    const ProgramCase& c = GetParam();
    auto module = Module::parse(read_shader(c.file));
    ASSERT_TRUE(module.has_value()) << module.error().to_string();
    // A string_view must not be built from a null pointer, so a null name becomes nullopt before
    // the call.
    auto fragment = c.fragment ? std::optional<std::string_view>(c.fragment) : std::nullopt;
    auto program = translate_to_glsl(*module, c.vertex, fragment);
    ASSERT_TRUE(program.has_value()) << program.error().to_string();
    EXPECT_TRUE(program->vertex_source.starts_with("#version 300 es\n"));
    // This also runs for the depth-only case, so a program without a fragment entry must still
    // carry a fragment source with the version header.
    EXPECT_TRUE(program->fragment_source.starts_with("#version 300 es\n"));
    EXPECT_NE(program->vertex_source.find("gl_Position = "), std::string::npos);
    EXPECT_EQ(program->uniform_blocks.size(), c.blocks);
    EXPECT_EQ(program->samplers.size(), c.samplers);
}

INSTANTIATE_TEST_SUITE_P(All, RendererPrograms,
                         ::testing::Values(ProgramCase{"sprite.wgsl", "vs_main", "fs_main", 1, 1},
                                           ProgramCase{"shape.wgsl", "vs_main", "fs_main", 1, 0},
                                           ProgramCase{"vector.wgsl", "vs_main", "fs_main", 1, 1},
                                           ProgramCase{"vector.wgsl", "vs_stamp", "fs_main", 2, 1},
                                           ProgramCase{"lines.wgsl", "vs_2d", "fs_main", 1, 0},
                                           ProgramCase{"lines.wgsl", "vs_3d", "fs_main", 1, 0},
                                           ProgramCase{"billboard.wgsl", "vs_main", "fs_main", 1, 1},
                                           ProgramCase{"mesh3d.wgsl", "vs_main", "fs_main", 1, 2},
                                           ProgramCase{"mesh3d_shadow.wgsl", "vs_main", nullptr, 1, 0}));

TEST(Glsl, BindingsMapToNamedBlocksAndCombinedSamplers) {
    auto module = Module::parse(read_shader("mesh3d.wgsl"));
    ASSERT_TRUE(module.has_value());
    auto program = translate_to_glsl(*module, "vs_main", "fs_main");
    ASSERT_TRUE(program.has_value()) << program.error().to_string();
    ASSERT_EQ(program->uniform_blocks.size(), 1u);
    EXPECT_EQ(program->uniform_blocks[0].block_name, "qb_0_0");
    EXPECT_EQ(program->uniform_blocks[0].size, 784u);
    // Both flags start false, so a sampler missing from the list fails the test just as one with
    // the wrong depth flag does.
    bool shadow = false, atlas = false;
    for (const auto& s : program->samplers) {
        if (s.name == "qs_2_0_2_1") shadow = s.depth;
        if (s.name == "qs_1_0_1_1") atlas = !s.depth;
    }
    EXPECT_TRUE(shadow);
    EXPECT_TRUE(atlas);
    EXPECT_NE(program->fragment_source.find("uniform sampler2DShadow qs_2_0_2_1;"), std::string::npos);
    // GLSL ES 3.00 does not interpolate integers, so an integer fragment input must be declared
    // flat; the test expects the qualifier in both stages.
    EXPECT_NE(program->vertex_source.find("flat out uint qv_4;"), std::string::npos);
    EXPECT_NE(program->fragment_source.find("flat in uint qv_4;"), std::string::npos);
}

TEST(Glsl, TranslationDetails) {
    struct Case {
        const char* body;      // inside a fragment entry with input `p`, returning vec4<f32>
        const char* expected;  // must appear in the fragment source
    };
    // The rows cover places where WGSL and GLSL differ or where constants are folded. Float %
    // needs a helper because GLSL ES has % for integers only, and vector comparisons need
    // lessThan. Shift counts are masked with 31u since GLSL leaves shifts of 32 or more undefined,
    // and roundEven fixes ties, which GLSL's round leaves to the implementation. Folding turns 7 /
    // 2 into the integer 3, 0.5 * 2 into 1.0, and 0x3c00u is printed in decimal as 15360u.
    const Case cases[] = {
        {"let a = p % vec4<f32>(0.5); return a;", "q_frem(v_p, vec4(0.5))"},
        {"return vec4<f32>(p.x % 2.0);", "q_frem(v_p.x, 2.0)"},
        {"let b = p.xy < vec2<f32>(2.0); return vec4<f32>(select(0.0, 1.0, all(b)));", "lessThan(v_p.xy, vec2(2.0))"},
        {"let u = bitcast<u32>(1.0); return vec4<f32>(f32(u));", "floatBitsToUint(1.0)"},
        {"let h = unpack2x16float(0x3c00u); return vec4<f32>(h, 0.0, 1.0);", "unpackHalf2x16(15360u)"},
        {"let x = 7 / 2; return vec4<f32>(f32(x));", "int v_x = 3;"},
        {"return vec4<f32>(0.5 * 2);", "vec4(1.0)"},
        {"var i = 1u; i <<= 3u; return vec4<f32>(f32(i));", "v_i <<= (3u & 31u)"},
        {"return vec4<f32>(round(1.5));", "roundEven(1.5)"},
    };
    for (const Case& c : cases) {
        // Each body is spliced into a complete fragment entry, with a minimal vertex entry beside
        // it because the translation takes a vertex name as well.
        std::string source = std::string(
                                 "@vertex fn vs() -> @builtin(position) vec4<f32> { return vec4<f32>(); }\n"
                                 "@fragment fn fs(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> { ") +
                             c.body + " }";
        auto module = Module::parse(source);
        ASSERT_TRUE(module.has_value()) << c.body << ": " << module.error().to_string();
        auto program = translate_to_glsl(*module, "vs", "fs");
        ASSERT_TRUE(program.has_value()) << program.error().to_string();
        EXPECT_NE(program->fragment_source.find(c.expected), std::string::npos) << c.body << "\n"
                                                                                << program->fragment_source;
    }
}

TEST(Glsl, InstanceIndexAddsBaseInstance) {
    auto module = Module::parse(
        "@vertex fn vs(@builtin(instance_index) i: u32) -> @builtin(position) vec4<f32> { return vec4<f32>(f32(i)); }");
    ASSERT_TRUE(module.has_value()) << module.error().to_string();
    auto program = translate_to_glsl(*module, "vs", std::nullopt);
    ASSERT_TRUE(program.has_value());
    EXPECT_TRUE(program->uses_base_instance);
    // gl_InstanceID counts from zero whatever the first instance of the draw, whereas WGSL's
    // instance_index includes it, so the sum has to appear in the shader and uses_base_instance
    // must be set.
    EXPECT_NE(program->vertex_source.find("uint(gl_InstanceID) + q_base_instance"), std::string::npos);
}

TEST(Glsl, StageInterfacesMustMatch) {
    struct Case {
        const char* source;
        const char* message;
    };
    // The first case reads location 1 when the vertex stage writes only location 0; the second
    // reads location 0 with a different type. Each module parses on its own, and the mismatch
    // shows up only when the two stages are paired.
    const Case cases[] = {
        {"struct V { @builtin(position) p: vec4<f32>, @location(0) c: vec4<f32> };\n"
         "@vertex fn vs() -> V { return V(vec4<f32>(), vec4<f32>()); }\n"
         "@fragment fn fs(@location(1) c: vec4<f32>) -> @location(0) vec4<f32> { return c; }",
         "fragment input at location 1 has no vertex output"},
        {"struct V { @builtin(position) p: vec4<f32>, @location(0) c: vec4<f32> };\n"
         "@vertex fn vs() -> V { return V(vec4<f32>(), vec4<f32>()); }\n"
         "@fragment fn fs(@location(0) c: vec2<f32>) -> @location(0) vec4<f32> { return vec4<f32>(c, 0.0, 1.0); }",
         "location 0 is vec4<f32> in the vertex stage but vec2<f32> in the fragment stage"},
    };
    for (const Case& c : cases) {
        auto module = Module::parse(c.source);
        ASSERT_TRUE(module.has_value()) << module.error().to_string();
        auto program = translate_to_glsl(*module, "vs", "fs");
        ASSERT_FALSE(program.has_value());
        EXPECT_EQ(program.error().message, c.message);
        EXPECT_EQ(program.error().line, 3u);
    }
    auto module = Module::parse(read_shader("sprite.wgsl"));
    ASSERT_TRUE(module.has_value());
    // The name exists in the module but belongs to the wrong stage, so the lookup must check the
    // stage as well as the name.
    auto wrong = translate_to_glsl(*module, "fs_main", "fs_main");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message, "'fs_main' is not a vertex entry point");
}

}  // namespace
}  // namespace quillon_wgsl
