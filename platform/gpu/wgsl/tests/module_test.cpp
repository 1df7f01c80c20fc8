/*
 * Runs WGSL text through Module::parse and checks both outcomes. Shader files loaded with
 * read_shader must parse, and the resulting module is then queried for entry points, stage inputs,
 * bindings and uniform sizes. Short inline sources must be refused with an exact message, for most
 * of them at an exact line and column. Two parameterized fixtures carry the tables of cases, and
 * the plain tests cover what does not fit a table. No state is shared, since each test parses its
 * own module.
 */
#include "quillon_wgsl/module.hpp"

#include "shader_files.hpp"

#include <gtest/gtest.h>

namespace quillon_wgsl {
namespace {

using quillon_gpu::testing::read_shader;

// One shader file and the entry points it must declare. The list has to be complete, because the
// test compares its length with what the parser found.
struct ShaderCase {
    const char* file;
    std::vector<std::pair<const char*, Stage>> entries;
};

class RendererShaders : public ::testing::TestWithParam<ShaderCase> {};

// Runs once per ShaderCase. The ASSERT checks end the case early, since what follows reads the
// value they guard.
TEST_P(RendererShaders, ParseAndValidate) {
    const ShaderCase& c = GetParam();
    std::string source = read_shader(c.file);
    // An empty text stops the case here and names the file, before the parser sees it.
    ASSERT_FALSE(source.empty()) << c.file;
    auto module = Module::parse(source);
    // The streamed message is evaluated only when the assertion fails, so error() is not read from
    // a module that parsed.
    ASSERT_TRUE(module.has_value()) << c.file << ": " << module.error().to_string();
    // Equal counts, together with the lookup of each name below, also catch an entry point that
    // the table does not list.
    ASSERT_EQ(module->entry_points().size(), c.entries.size());
    for (const auto& [name, stage] : c.entries) {
        const EntryPoint* ep = module->find_entry_point(name);
        ASSERT_NE(ep, nullptr) << name;
        EXPECT_EQ(ep->stage, stage) << name;
        // The position output is checked for vertex entry points alone; a fragment entry point is
        // accepted without a look at that flag.
        if (stage == Stage::Vertex) {
            EXPECT_TRUE(ep->writes_position) << name;
        }
    }
}

// A file may hold several entry points of one stage: vector.wgsl and lines.wgsl have two vertex
// ones sharing fs_main. mesh3d_shadow.wgsl shows that a module without a fragment stage is valid.
// Adding an entry point to one of these shaders means extending its row here.
INSTANTIATE_TEST_SUITE_P(
    All, RendererShaders,
    ::testing::Values(
        ShaderCase{"sprite.wgsl", {{"vs_main", Stage::Vertex}, {"fs_main", Stage::Fragment}}},
        ShaderCase{"shape.wgsl", {{"vs_main", Stage::Vertex}, {"fs_main", Stage::Fragment}}},
        ShaderCase{"vector.wgsl",
                   {{"vs_main", Stage::Vertex}, {"vs_stamp", Stage::Vertex}, {"fs_main", Stage::Fragment}}},
        ShaderCase{"lines.wgsl", {{"vs_3d", Stage::Vertex}, {"vs_2d", Stage::Vertex}, {"fs_main", Stage::Fragment}}},
        ShaderCase{"billboard.wgsl", {{"vs_main", Stage::Vertex}, {"fs_main", Stage::Fragment}}},
        ShaderCase{"mesh3d.wgsl", {{"vs_main", Stage::Vertex}, {"fs_main", Stage::Fragment}}},
        ShaderCase{"mesh3d_shadow.wgsl", {{"vs_main", Stage::Vertex}}}));

TEST(Module, SpriteInterfaceAndBindings) {
    auto module = Module::parse(read_shader("sprite.wgsl"));
    ASSERT_TRUE(module.has_value()) << module.error().to_string();
    const EntryPoint* vs = module->find_entry_point("vs_main");
    // Must be an ASSERT: the loop below indexes five inputs without a further check.
    ASSERT_EQ(vs->inputs.size(), 5u);
    // The array index doubles as the expected @location, so locations 0 and 1 are two-component
    // and 2 to 4 four-component floats.
    const IoType expected[] = {
        {ScalarKind::F32, 2}, {ScalarKind::F32, 2}, {ScalarKind::F32, 4}, {ScalarKind::F32, 4}, {ScalarKind::F32, 4}};
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(vs->inputs[i].location, i);
        EXPECT_EQ(vs->inputs[i].type, expected[i]) << i;
    }
    // Stops before the indexing below. The kinds are compared by position, so the order of
    // bindings() is part of what is tested.
    ASSERT_EQ(module->bindings().size(), 3u);
    EXPECT_EQ(module->bindings()[0].kind, ResourceKind::UniformBuffer);
    EXPECT_EQ(module->bindings()[0].uniform_size, 32u);
    EXPECT_EQ(module->bindings()[1].kind, ResourceKind::Texture2d);
    EXPECT_EQ(module->bindings()[2].kind, ResourceKind::Sampler);
    // Usage is counted per entry point, not per module: of the three bindings vs_main reaches one
    // and fs_main two.
    EXPECT_EQ(module->bindings_used_by("vs_main").size(), 1u);
    EXPECT_EQ(module->bindings_used_by("fs_main").size(), 2u);
}

// Checks the byte size computed for each uniform by parsing the file and looking the variable up
// by name. Each expected size is a multiple of 16, for example 784 = 49 * 16. A change to a
// uniform struct in a shader needs its number changed here.
TEST(Module, UniformSizesFollowWgslLayout) {
    struct Case {
        const char* file;
        const char* name;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"mesh3d.wgsl", "camera", 784},      {"vector.wgsl", "camera", 80},  {"vector.wgsl", "run", 32},
        {"lines.wgsl", "camera3d", 80},      {"lines.wgsl", "camera2d", 48}, {"billboard.wgsl", "camera", 128},
        {"mesh3d_shadow.wgsl", "light", 64},
    };
    for (const Case& c : cases) {
        auto module = Module::parse(read_shader(c.file));
        ASSERT_TRUE(module.has_value()) << c.file;
        // Without this flag a renamed or missing variable would match nothing in the loop, and the
        // case would pass without comparing a size.
        bool found = false;
        for (const auto& b : module->bindings()) {
            if (b.name == c.name) {
                EXPECT_EQ(b.uniform_size, c.size) << c.file << " " << c.name;
                found = true;
            }
        }
        EXPECT_TRUE(found) << c.name;
    }
}

// Inputs 3 and 4 of the fragment stage sit on either side of the change from interpolated to flat.
// Input 4 is a u32, and the table of type errors below holds the matching rule that integer
// members need '@interpolate(flat)'.
TEST(Module, MeshFlatOutputsAreFlat) {
    auto module = Module::parse(read_shader("mesh3d.wgsl"));
    ASSERT_TRUE(module.has_value());
    const EntryPoint* fs = module->find_entry_point("fs_main");
    // Guards the indexing of inputs 3 and 4 below.
    ASSERT_EQ(fs->inputs.size(), 8u);
    EXPECT_FALSE(fs->inputs[3].flat);
    EXPECT_TRUE(fs->inputs[4].flat);
    EXPECT_EQ(fs->inputs[4].type, (IoType{ScalarKind::U32, 1}));
}

// A source that must fail, with the position and full message of its error. Lines and columns
// count from 1: the 'enable' at the very start of a source is at 1, 1.
struct Refusal {
    const char* source;
    std::uint32_t line;
    std::uint32_t column;
    const char* message;
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

// Compares position and message with EXPECT, so one run shows all that differs. A source that
// parses ends the case at the ASSERT, because there would be no error to read.
TEST_P(Refusals, NameTheConstructAndItsPosition) {
    const Refusal& r = GetParam();
    auto module = Module::parse(r.source);
    ASSERT_FALSE(module.has_value()) << r.source;
    EXPECT_EQ(module.error().line, r.line) << module.error().to_string();
    EXPECT_EQ(module.error().column, r.column) << module.error().to_string();
    EXPECT_EQ(module.error().message, r.message);
}

// Bodies shared by the cases below.
#define VS_HEAD "@vertex fn vs() -> @builtin(position) vec4<f32> {\n"

INSTANTIATE_TEST_SUITE_P(
    Unsupported, Refusals,
    ::testing::Values(
        Refusal{"enable f16;", 1, 1, "the 'enable' directive is not supported"},
        Refusal{"@group(0) @binding(0) var<storage> b: array<f32, 4>;", 1, 27, "storage buffers are not supported"},
        Refusal{"@compute @workgroup_size(1) fn main() {}", 1, 1, "compute shaders are not supported"},
        Refusal{"override scale: f32 = 1.0;", 1, 1, "'override' declarations are not supported"},
        Refusal{"fn f(p: ptr<function, f32>) {}", 1, 9, "pointers are not supported"},
        Refusal{"@group(0) @binding(0) var t: texture_3d<f32>;", 1, 30, "texture type 'texture_3d' is not supported"},
        Refusal{VS_HEAD "  switch 1 { default: {} }\n  return vec4<f32>();\n}", 2, 3,
                "'switch' statements are not supported"},
        Refusal{VS_HEAD "  loop { continuing { } }\n}", 2, 10, "'continuing' blocks are not supported"},
        Refusal{"struct S { @size(16) a: f32 };", 1, 12, "attribute '@size' is not supported"},
        Refusal{"struct V { @builtin(position) p: vec4<f32>, @location(0) @interpolate(linear) a: f32 };", 1, 58,
                "interpolation type 'linear' is not supported"},
        Refusal{"fn f() -> f32 { return f32(countOneBits(1u)); }", 1, 28,
                "built-in function 'countOneBits' is not supported"},
        Refusal{"fn f() -> f32 { let x = 1.0h; return 0.0; }", 1, 25, "f16 literals are not supported"},
        Refusal{"@group(0) @binding(0) var<uniform> u: array<f32, 4>;", 1, 23,
                "array<f32, 4> in a uniform buffer needs an element stride that is a multiple of 16 (it is 4)"},
        Refusal{"struct U { v: vec4<f32>, m: mat2x2<f32> };\n@group(0) @binding(0) var<uniform> u: U;", 1, 26,
                "mat2x2<f32> in a uniform buffer is not supported (its columns are 8 bytes apart, 16 in GLSL)"},
        Refusal{"@group(0) @binding(0) var<uniform> u: array<mat4x2<f32>, 2>;", 1, 23,
                "mat4x2<f32> in a uniform buffer is not supported (its columns are 8 bytes apart, 16 in GLSL)"},
        Refusal{"@group(0) @binding(0) var<uniform> u: mat3x2<f32>;", 1, 23,
                "mat3x2<f32> in a uniform buffer is not supported (its columns are 8 bytes apart, 16 in GLSL)"}));

INSTANTIATE_TEST_SUITE_P(
    TypeErrors, Refusals,
    ::testing::Values(
        Refusal{"fn f() -> f32 { return 1u; }", 1, 24, "expected f32, found u32"},
        Refusal{"fn f() -> f32 { let a = 1.0; let b = 2u; return a + f32(b) + b; }", 1, 60,
                "operator '+' cannot be applied to f32 and u32"},
        Refusal{"fn f() -> vec2<f32> { var v = vec4<f32>(); v.xy = vec2<f32>(1.0); return v.xy; }", 1, 45,
                "cannot assign to the multi-component swizzle '.xy'"},
        Refusal{"fn f() { let a = 1; a = 2; }", 1, 21, "'a' is a 'let' and cannot be assigned"},
        Refusal{"fn f() -> f32 { return missing; }", 1, 24, "unknown identifier 'missing'"},
        Refusal{"fn f() -> f32 { return sqrt(1.0, 2.0); }", 1, 24, "'sqrt' takes 1 arguments, got 2"},
        Refusal{"fn f() -> f32 { if (1.0) { return 1.0; } return 0.0; }", 1, 21,
                "the condition of 'if' must be bool, not abstract-float"},
        Refusal{"fn f() -> f32 { let v = vec3<f32>(1.0, 2.0); return v.x; }", 1, 25,
                "vec3<f32> needs 3 components, got 2"},
        Refusal{"fn f() -> f32 { let v = vec2<f32>(); return v.z; }", 1, 46, "invalid swizzle 'z' of vec2<f32>"},
        Refusal{"fn f(x: f32) -> f32 { if (x > 0.0) { return 1.0; } }", 1, 1,
                "function 'f' must return a value on every path"},
        Refusal{"fn f() -> u32 { return 5000000000; }", 1, 24, "value 5000000000 does not fit in u32"},
        Refusal{"fn f() { break; }", 1, 10, "'break' outside of a loop"},
        Refusal{"fn a() -> f32 { return b(); }\nfn b() -> f32 { return a(); }", 1, 1,
                "function 'a' calls itself (recursion is not allowed)"},
        Refusal{"const A = array<f32, 2>(1.0, 2.0);\nfn f() -> f32 { return A[2]; }", 2, 26,
                "index 2 is out of bounds for array<f32, 2>"},
        Refusal{VS_HEAD "  let x: i32 = 1u;\n  return vec4<f32>();\n}", 2, 16, "expected i32, found u32"},
        Refusal{"@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n" VS_HEAD
                "  return textureSample(t, s, vec2<f32>());\n}",
                4, 10, "this built-in is only available in fragment shaders (reached from vertex entry point 'vs')"},
        Refusal{"struct V { @location(0) c: vec4<f32> };\n@vertex fn vs() -> V { return V(vec4<f32>()); }", 2, 9,
                "vertex entry point 'vs' must return '@builtin(position)'"},
        Refusal{"struct V { @builtin(position) p: vec4<f32>, @location(0) i: u32 };\n"
                "@vertex fn vs() -> V { return V(vec4<f32>(), 0u); }",
                1, 58, "integer member 'i' needs '@interpolate(flat)'"},
        Refusal{"@group(0) @binding(0) var<uniform> a: vec4<f32>;\n@group(0) @binding(0) var<uniform> b: "
                "vec4<f32>;\n" VS_HEAD "  return a + b;\n}",
                2, 23, "'a' and 'b' share @group(0) @binding(0) in entry point 'vs'"},
        Refusal{"fn f() -> f32 { return 1.0 }", 1, 28, "expected ';', found '}'"}));

// The 5000 parentheses on each side balance, so depth is the one thing wrong with the source. The
// parser has to return an error instead of recursing until the stack runs out.
TEST(Module, DeepNestingIsRefusedNotOverflowed) {
    std::string source = "fn f() -> f32 { return " + std::string(5000, '(') + "1.0" + std::string(5000, ')') + "; }";
    auto module = Module::parse(source);
    ASSERT_FALSE(module.has_value());
    EXPECT_EQ(module.error().message, "nesting is too deep");
}

TEST(Module, DiagnosticText) {
    auto module = Module::parse("fn f() -> f32 {\n  return true;\n}");
    ASSERT_FALSE(module.has_value());
    EXPECT_EQ(module.error().to_string(), "2:10: expected f32, found bool");
}

// Untyped constants take the type of the other operand: HALF becomes f32 beside x, and COUNT
// becomes u32 beside i. In 7 / 2 neither side has a concrete type, and the result must still be
// usable in f32(c). Only acceptance is checked, not the computed values.
TEST(Module, AbstractConstantsTakeTheirUseType) {
    const char* source = R"(
const HALF = 0.5;
const COUNT = 3;
fn f(x: f32, i: u32) -> f32 {
    let a = x * HALF;
    let b = i + COUNT;
    let c = 7 / 2;
    return a + f32(b) + f32(c);
}
)";
    auto module = Module::parse(source);
    EXPECT_TRUE(module.has_value()) << module.error().to_string();
}

}  // namespace
}  // namespace quillon_wgsl
