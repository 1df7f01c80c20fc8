/*
 * Checks the WGSL front end by passing source text to `Module::parse` and inspecting what comes
 * back. On success the tests read entry points, their inputs, the resource bindings and which
 * bindings an entry point reaches; on failure they compare the diagnostic's message and often its
 * line and column, both counted from 1. Two table-driven suites cover the renderer's shader files
 * and short refused snippets, while the remaining tests build their sources inline. Many of those
 * are generated in loops to land exactly on a limit, one step past it, or far beyond it. The tests
 * share no mutable state, so they can run in any order.
 */
#include "quillon_wgsl/module.hpp"

#include "shader_files.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace quillon_wgsl {
namespace {

using quillon_gpu::testing::read_shader;

// One shader file with the full set of entry points it must declare. The count is compared too, so
// adding an entry point to a shader means adding it here.
struct ShaderCase {
    const char* file;
    std::vector<std::pair<const char*, Stage>> entries;
};

// Carries no fixture state; it exists so that each `ShaderCase` becomes a test of its own and one
// broken shader does not hide the others.
class RendererShaders : public ::testing::TestWithParam<ShaderCase> {};

TEST_P(RendererShaders, ParseAndValidate) {
    const ShaderCase& c = GetParam();
    std::string source = read_shader(c.file);
    // Stops on an empty text and names the file, so a shader that yields no source is not mistaken
    // for a parser problem.
    ASSERT_FALSE(source.empty()) << c.file;
    auto module = Module::parse(source);
    // The streamed operands of a gtest assertion are evaluated only when it fails, so `error()` is
    // called here only if there is no module. The same holds for the success checks further down
    // that print the error.
    ASSERT_TRUE(module.has_value()) << c.file << ": " << module.error().to_string();
    // Equal counts plus a successful lookup of each distinct name below mean that the two sets
    // match: a surplus entry point fails here, a renamed one in the loop.
    ASSERT_EQ(module->entry_points().size(), c.entries.size());
    for (const auto& [name, stage] : c.entries) {
        const EntryPoint* ep = module->find_entry_point(name);
        // Has to be fatal, because the next lines dereference `ep`.
        ASSERT_NE(ep, nullptr) << name;
        EXPECT_EQ(ep->stage, stage) << name;
        // A vertex stage has to produce the clip-space position; fragment entry points are not
        // held to this.
        if (stage == Stage::Vertex) {
            EXPECT_TRUE(ep->writes_position) << name;
        }
    }
}

// `vector.wgsl` and `lines.wgsl` have two vertex entry points sharing a fragment one, and
// `mesh3d_shadow.wgsl` has no fragment stage at all, so a module is not assumed to hold one of
// each.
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
    ASSERT_EQ(vs->inputs.size(), 5u);
    // Scalar kind and component count for locations 0 to 4: two vec2<f32>, then three vec4<f32>.
    // Changing a vertex input of `sprite.wgsl` requires changing this table in step.
    const IoType expected[] = {
        {ScalarKind::F32, 2}, {ScalarKind::F32, 2}, {ScalarKind::F32, 4}, {ScalarKind::F32, 4}, {ScalarKind::F32, 4}};
    for (std::uint32_t i = 0; i < 5; ++i) {
        // The index is compared with the location, so the inputs must be listed in ascending
        // location order without gaps.
        EXPECT_EQ(vs->inputs[i].location, i);
        EXPECT_EQ(vs->inputs[i].type, expected[i]) << i;
    }
    // The checks below index the list directly, so they depend on its order as well as its
    // content: uniform buffer, texture, sampler.
    ASSERT_EQ(module->bindings().size(), 3u);
    EXPECT_EQ(module->bindings()[0].kind, ResourceKind::UniformBuffer);
    EXPECT_EQ(module->bindings()[0].uniform_size, 32u);
    EXPECT_EQ(module->bindings()[1].kind, ResourceKind::Texture2d);
    EXPECT_EQ(module->bindings()[2].kind, ResourceKind::Sampler);
    // Use is tracked per entry point: of the three bindings the vertex stage reaches one and the
    // fragment stage two, so neither is charged with the whole module's list.
    EXPECT_EQ(module->bindings_used_by("vs_main").size(), 1u);
    EXPECT_EQ(module->bindings_used_by("fs_main").size(), 2u);
}

// Pins the byte size computed for uniform buffers in the real shaders. A size that drifts from the
// WGSL layout would no longer match the data the CPU side uploads.
TEST(Module, UniformSizesFollowWgslLayout) {
    struct Case {
        const char* file;
        const char* name;
        std::uint64_t size;
    };
    // Bindings are looked up by variable name, because `vector.wgsl` and `lines.wgsl` each hold
    // two uniforms of different sizes. Each expected size is a multiple of 16, for example 784 =
    // 49 × 16.
    const Case cases[] = {
        {"mesh3d.wgsl", "camera", 784},      {"vector.wgsl", "camera", 80},  {"vector.wgsl", "run", 32},
        {"lines.wgsl", "camera3d", 80},      {"lines.wgsl", "camera2d", 48}, {"billboard.wgsl", "camera", 128},
        {"mesh3d_shadow.wgsl", "light", 64},
    };
    for (const Case& c : cases) {
        auto module = Module::parse(read_shader(c.file));
        ASSERT_TRUE(module.has_value()) << c.file;
        // Without this flag a renamed uniform would match nothing, and the loop would end without
        // having compared a size.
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

// Integer values cannot be interpolated between vertices, so the u32 input at index 4 must carry
// the flat flag, while its neighbour at index 3 must not have picked it up.
TEST(Module, MeshFlatOutputsAreFlat) {
    auto module = Module::parse(read_shader("mesh3d.wgsl"));
    ASSERT_TRUE(module.has_value());
    const EntryPoint* fs = module->find_entry_point("fs_main");
    ASSERT_EQ(fs->inputs.size(), 8u);
    EXPECT_FALSE(fs->inputs[3].flat);
    EXPECT_TRUE(fs->inputs[4].flat);
    EXPECT_EQ(fs->inputs[4].type, (IoType{ScalarKind::U32, 1}));
}

// A source that must be rejected, with the place and the wording of its diagnostic. The message is
// compared in full, so rewording a diagnostic means editing the tables below.
struct Refusal {
    const char* source;
    std::uint32_t line;
    // Counted from 1. In `@group(0) @binding(0) var<storage> b` the two attributes and their
    // spaces take 22 characters, `var` starts in column 23 and `storage` in 27, which is where the
    // error points.
    std::uint32_t column;
    const char* message;
};

// Stateless, and instantiated twice below: once for constructs that are refused as unsupported,
// once for type and semantic errors.
class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, NameTheConstructAndItsPosition) {
    const Refusal& r = GetParam();
    auto module = Module::parse(r.source);
    // Prints the source because a snippet that parses has no diagnostic to show.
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
        Refusal{VS_HEAD "  continuing { }\n}", 2, 3, "'continuing' blocks are not supported"},
        Refusal{"fn f() -> f32 { return 0x1.8p1f; }", 1, 24, "hexadecimal float literals are not supported"},
        Refusal{"fn f() -> f32 { let \u00e9 = 1.0; return 1.0; }", 1, 21,
                "non-ASCII characters are not supported outside comments"},
        Refusal{"@group(0) @binding(0) var t: texture_depth_2d;\nfn f() -> f32 { return textureLoad(t, vec2<i32>(0), "
                "0); }",
                2, 36, "argument 1 of 'textureLoad' must be a texture_2d, not texture_depth_2d"},
        Refusal{"struct vec4f { a: f32 }", 1, 1, "'vec4f' is a predeclared type and cannot be redeclared"},
        Refusal{"alias f32 = i32;", 1, 1, "'f32' is a predeclared type and cannot be redeclared"},
        Refusal{"fn sampler() {}", 1, 1, "'sampler' is a predeclared type and cannot be redeclared"},
        Refusal{"struct S { @size(16) a: f32 };", 1, 12, "attribute '@size' is not supported"},
        Refusal{"struct V { @builtin(position) p: vec4<f32>, @location(0) @interpolate(linear) a: f32 };", 1, 58,
                "interpolation type 'linear' is not supported"},
        Refusal{"fn f() -> f32 { return f32(modf(1.5)); }", 1, 28, "built-in function 'modf' is not supported"},
        Refusal{"fn f() -> f32 { let x = 1.0h; return 0.0; }", 1, 25, "f16 literals are not supported"},
        Refusal{"@group(0) @binding(0) var<uniform> u: array<f32, 4>;", 1, 23,
                "array<f32, 4> in a uniform buffer needs an element stride that is a multiple of 16 (it is 4)"},
        Refusal{"struct U { v: vec4<f32>, m: mat2x2<f32> };\n@group(0) @binding(0) var<uniform> u: U;", 1, 26,
                "mat2x2<f32> in a uniform buffer is not supported (its columns are 8 bytes apart, 16 in GLSL)"},
        Refusal{"@group(0) @binding(0) var<uniform> u: array<mat4x2<f32>, 2>;", 1, 23,
                "mat4x2<f32> in a uniform buffer is not supported (its columns are 8 bytes apart, 16 in GLSL)"},
        Refusal{"@group(0) @binding(0) var<uniform> u: mat3x2<f32>;", 1, 23,
                "mat3x2<f32> in a uniform buffer is not supported (its columns are 8 bytes apart, 16 in GLSL)"}));

// The position names the token at fault, not the start of the statement. In `return a + f32(b) +
// b` the first `+` is valid and the second, in column 60, is reported, since only there do f32 and
// u32 meet. Errors without one such token fall back to a declaration: a missing return points at
// the function, and a binding clash at the second `var`, naming the entry point that uses both.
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

// A recursive descent parser spends native stack on each parenthesis, so 5000 of them must end in
// a diagnostic and not in a crash. Only the message is checked here; the exact bound and position
// are pinned further down.
TEST(Module, DeepNestingIsRefusedNotOverflowed) {
    std::string source = "fn f() -> f32 { return " + std::string(5000, '(') + "1.0" + std::string(5000, ')') + "; }";
    auto module = Module::parse(source);
    ASSERT_FALSE(module.has_value());
    EXPECT_EQ(module.error().message, "nesting is too deep");
}

/// `count` copies of `piece` joined by `separator`.
std::string repeated(std::string_view piece, std::size_t count, std::string_view separator = "") {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        // The separator goes between pieces only, so `count` pieces get `count - 1` separators:
        // three "1" joined by "+" give "1+1+1".
        if (i > 0) out += separator;
        out += piece;
    }
    return out;
}

/// A vertex entry point whose body nests `levels` statements: each level is `opener` on a
/// line of its own (the first on line 2, unindented) and closed by `closer`.
std::string nested_statements(std::string_view opener, std::string_view closer, int levels) {
    std::string body;
    for (int i = 0; i < levels; ++i) body += std::string(opener) + "\n";
    // The closers are identical, so they can be appended in a plain loop although the innermost
    // level closes first.
    for (int i = 0; i < levels; ++i) body += std::string(closer) + "\n";
    return "@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> { var c = i > 1u;\n" + body +
           "return vec4<f32>(); }";
}

TEST(Module, EveryStatementThatNestsCountsOneLevelOfOneBound) {
    // 128 levels of each kind (the function's own body not counted) pass; the 129th is
    // refused at its first token, the first of its line.
    struct Case {
        const char* name;
        const char* opener;
        const char* closer;
        // How many levels one opener adds. Callers divide the bound by it, so it must divide 128
        // evenly.
        int levels_per_line;
    };
    // An `if` together with its `else` block takes one level, not two. The `loop` closer holds a
    // `break;` so that the code after the loop can be reached. The last row mixes four kinds on a
    // line, which shows that they draw on one shared count and not on one each.
    const Case cases[] = {
        {"blocks", "{", "}", 1},
        {"if", "if c {", "}", 1},
        {"else", "if c { } else {", "}", 1},
        {"for", "for (var k = 0; k < 2; k++) {", "}", 1},
        {"while", "while c {", "}", 1},
        {"loop", "loop {", "break; }", 1},
        {"the kinds in turn", "{ loop { while c { for (;c;) {", "} } break; } }", 4},
    };
    for (const Case& c : cases) {
        // 128 lines for the single kinds, 32 for the mixed row.
        const int lines = 128 / c.levels_per_line;
        auto at_bound = Module::parse(nested_statements(c.opener, c.closer, lines));
        EXPECT_TRUE(at_bound.has_value()) << c.name << ": " << at_bound.error().to_string();
        auto past = Module::parse(nested_statements(c.opener, c.closer, lines + 1));
        ASSERT_FALSE(past.has_value()) << c.name;
        EXPECT_EQ(past.error().message, "nesting is too deep") << c.name;
        EXPECT_EQ(past.error().line, 2u + static_cast<std::uint32_t>(lines)) << c.name;
        EXPECT_EQ(past.error().column, 1u) << c.name;
    }
    // An `else if` chain nests one level for each `else if`.
    std::string chain = "fn f(x: i32) -> i32 {\nif x == 0 { return 0; }\n";
    for (int i = 1; i < 128; ++i) chain += fmt::format("else if x == {} {{ return {}; }}\n", i, i);
    EXPECT_TRUE(Module::parse(chain + "return 2; }").has_value());
    auto past = Module::parse(chain + "else if x == 128 { return 128; }\nreturn 2; }");
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().message, "nesting is too deep");
    EXPECT_EQ(past.error().line, 2u + 128u);
    // `else ` takes five characters, so the column is that of the `if`: the nested statement is
    // refused, not the `else` before it.
    EXPECT_EQ(past.error().column, 6u);
    // Far past the bound, nothing recurses beyond it.
    auto deep = Module::parse(nested_statements("loop {", "}", 20'000));
    ASSERT_FALSE(deep.has_value());
    // The same line as with a single level too many: parsing gives up at the 129th `loop` and does
    // not go on to the other 19,871.
    EXPECT_EQ(deep.error().line, 2u + 128u);
}

TEST(Module, EveryExpressionThatNestsCountsOneLevelOfOneBound) {
    // 128 parentheses (calls, indices, unary operators, template lists) inside one another
    // pass; the 129th is refused at its token, column 24 + 128 × (the length of one level).
    struct Case {
        // A source is put together as `head`, n times `open`, `inner`, n times `close`, `tail`, so
        // only the number of levels varies between the accepted and the refused text.
        const char* name;
        std::string_view head;
        std::string_view open;
        std::string_view inner;
        std::string_view close;
        std::string_view tail;
        std::uint32_t refused_at;  // offset of the refused token within its level
    };
    // The index row uses a one-element array holding 0, so `a[a[0]]` stays in range at any depth.
    // The unary row keeps a space after each minus, since `--` would be read as a single token.
    // For calls and template lists the refused token is the bracket after the name, hence the
    // offsets 3 and 5.
    const Case cases[] = {
        {"parentheses", "fn f() -> i32 { return ", "(", "1", ")", "; }", 0},
        {"calls", "fn f() -> i32 { return ", "abs(", "1", ")", "; }", 3},
        {"indices", "const a = array<i32, 1>(0); fn f() -> i32 { return ", "a[", "0", "]", "; }", 1},
        {"unary operators", "fn f() -> i32 { return ", "- ", "1", "", "; }", 0},
        {"template lists", "fn f() { var v: ", "array<", "f32", ", 1>", "; }", 5},
    };
    for (const Case& c : cases) {
        auto text = [&](int levels) {
            return std::string(c.head) + repeated(c.open, levels) + std::string(c.inner) + repeated(c.close, levels) +
                   std::string(c.tail);
        };
        auto at_bound = Module::parse(text(128));
        EXPECT_TRUE(at_bound.has_value()) << c.name << ": " << at_bound.error().to_string();
        auto past = Module::parse(text(129));
        ASSERT_FALSE(past.has_value()) << c.name;
        EXPECT_EQ(past.error().message, "nesting is too deep") << c.name;
        // With the 23-character head, the parentheses row gives 23 + 1 + 128 × 1 + 0 = 152, and
        // the calls row 23 + 1 + 128 × 4 + 3 = 539.
        EXPECT_EQ(past.error().column, c.head.size() + 1 + 128 * c.open.size() + c.refused_at) << c.name;
    }
}

// Chains such as `1+1+1` nest nothing in the text, yet each operator puts the expression before it
// one level deeper in the tree. They therefore need a bound separate from the one on nesting, or a
// later recursive walk over the tree would run as deep as the chain is long.
TEST(Module, LongChainsAreRefusedWithTheirPositionNotOverflowed) {
    const std::string too_deep =
        "expression is too deep: more than 256 levels of operators, calls, indices and members";
    const std::string head = "fn f() -> i32 { return ";  // 23 characters: the chain starts in column 24
    struct Case {
        const char* name;
        std::string source;
        // A line or column of 0 means that this part of the position is not compared.
        std::uint32_t line;
        std::uint32_t column;
        std::string message;
    };
    // In `1+1+…` from column 24 the k-th `+` is in column 23 + 2k, so the 256th is in 535. With
    // `true&&` from column 25 the k-th operator starts at 24 + 6k - 1. For `[0]` and `.x` the
    // first link directly follows the variable, so 255 links precede the refused one. From the
    // second link on these two chains index or select from a scalar, yet the depth is what gets
    // reported.
    const Case cases[] = {
        // A chain is refused at the operator, `[` or `.` that makes its 257th level: the 256th one.
        {"an operator chain", head + repeated("1", 100'000, "+") + "; }", 1, 23 + 256 * 2, too_deep},
        {"a chain of each binary level", head + repeated("1", 100'000, "*") + "; }", 1, 23 + 256 * 2, too_deep},
        {"a bitwise chain", head + repeated("1", 100'000, "|") + "; }", 1, 23 + 256 * 2, too_deep},
        {"a logical chain", "fn f() -> bool { return " + repeated("true", 100'000, "&&") + "; }", 1, 24 + 256 * 6 - 1,
         too_deep},
        {"an index chain", "const A = array<i32, 1>(1);\nfn f() -> i32 { return A" + repeated("[0]", 100'000) + "; }",
         2, 25 + 255 * 3, too_deep},
        {"a member chain", "fn f() -> f32 { let v = vec4<f32>(); return v" + repeated(".x", 100'000) + "; }", 1,
         46 + 255 * 2, too_deep},
        {"an else-if chain",
         "fn f(x: i32) -> i32 { if x == 0 { return 0; }" + repeated(" else if x == 1 { return 1; }", 100'000) +
             " return 2; }",
         1, 0, "nesting is too deep"},
        {"calls inside calls",
         "fn f() -> f32 { return " + repeated("abs(", 100'000) + "1.0" + std::string(100'000, ')') + "; }", 1, 0,
         "nesting is too deep"},
        {"aliases naming later aliases",
         [] {
             // The text is flat, but resolving `a0` needs `a1`, which needs `a2`, and so on to the
             // last line. Since names may be used before they are declared, the depth here comes
             // from resolving declarations and has a bound of its own.
             std::string s;
             for (int i = 0; i < 20'000; ++i) s += fmt::format("alias a{} = a{};\n", i, i + 1);
             return s + "alias a20000 = f32;";
         }(),
         0, 0, "declarations refer to one another too deeply (more than 1024 levels)"},
        {"constants reading later constants",
         [] {
             // The same forward chain through constant evaluation: the value of `c0` is not known
             // until the last declaration has been evaluated.
             std::string s;
             for (int i = 0; i < 20'000; ++i) s += fmt::format("const c{} = c{} + 1;\n", i, i + 1);
             return s + "const c20000 = 1;";
         }(),
         0, 0, "declarations refer to one another too deeply (more than 1024 levels)"},
        {"structs holding later structs",
         [] {
             // Here the link is a member's type: the layout of `S0` depends on that of `S1`, down
             // to the single f32 at the end.
             std::string s;
             for (int i = 0; i < 20'000; ++i) s += fmt::format("struct S{} {{ m: S{} }}\n", i, i + 1);
             return s + "struct S20000 { m: f32 }";
         }(),
         0, 0, "declarations refer to one another too deeply (more than 1024 levels)"},
    };
    for (const Case& c : cases) {
        auto module = Module::parse(c.source);
        ASSERT_FALSE(module.has_value()) << c.name;
        EXPECT_EQ(module.error().message, c.message) << c.name;
        // Skips the comparison for rows that leave the line open, as the declaration chains do.
        if (c.line != 0) {
            EXPECT_EQ(module.error().line, c.line) << c.name;
        }
        if (c.column != 0) {
            EXPECT_EQ(module.error().column, c.column) << c.name;
        }
    }

    // At the bound, a chain is accepted: 256 terms are 256 levels.
    EXPECT_TRUE(Module::parse(head + repeated("1", 256, "+") + "; }").has_value());
    // 257 terms hold 256 operators, and the 256th is the one refused in the table above. This pair
    // of checks fixes the bound from both sides.
    EXPECT_FALSE(Module::parse(head + repeated("1", 257, "+") + "; }").has_value());
}

TEST(Module, ALongChainOfCallsIsWalkedWithoutRecursion) {
    // Each function calls the next: the ordering and the reachability walks go 50,000 deep.
    constexpr int count = 50'000;
    std::string source = "@group(0) @binding(0) var<uniform> u: vec4<f32>;\n";
    // Each function calls one declared after it, so the text order is the reverse of the order in
    // which callees come before callers.
    for (int i = 0; i < count; ++i) source += fmt::format("fn step{}() -> f32 {{ return step{}(); }}\n", i, i + 1);
    source += fmt::format("fn step{}() -> f32 {{ return u.x; }}\n", count);
    source += "@vertex fn vs() -> @builtin(position) vec4<f32> { return vec4<f32>(step0()); }";
    auto module = Module::parse(source);
    ASSERT_TRUE(module.has_value()) << module.error().to_string();
    // The uniform is read only in the last function, `step50000`, so finding it from `vs` proves
    // that the walk followed the whole chain.
    EXPECT_EQ(module->bindings_used_by("vs").size(), 1u);

    // And a call back into the chain is recursion, named at the function re-entered.
    std::string cycle = source;
    // 11 is the length of `return u.x;`, which occurs once in the source. The replacement makes
    // the last function call the first and closes the loop.
    cycle.replace(cycle.find("return u.x;"), 11, "return step0();");
    auto refused = Module::parse(cycle);
    ASSERT_FALSE(refused.has_value());
    // `vs` calls into the cycle without being part of it, so the message must name `step0`.
    EXPECT_EQ(refused.error().message, "function 'step0' calls itself (recursion is not allowed)");
}

// A few characters of source can ask for gigabytes of constant data, so sizes are limited by the
// number of scalars and not by the length of the text.
TEST(Module, TypesAndConstantsTooLargeToBuildAreRefused) {
    struct Case {
        const char* source;
        const char* message;
    };
    // The nested array would hold 65536 × 65536 = 2^32 scalars. In the struct each member array
    // holds 65536 × 4 = 2^18, so the four together reach exactly 2^20 and the lone f32 `e` is the
    // one too many.
    const Case cases[] = {
        {"const A = array<array<f32, 65536>, 65536>();",
         "array<array<f32, 65536>, 65536> holds more than 1048576 scalars"},
        {"struct S { a: array<vec4<f32>, 65536>, b: array<vec4<f32>, 65536>, c: array<vec4<f32>, 65536>,"
         " d: array<vec4<f32>, 65536>, e: f32 }",
         "struct 'S' holds more than 1048576 scalars"},
    };
    for (const Case& c : cases) {
        auto module = Module::parse(c.source);
        ASSERT_FALSE(module.has_value()) << c.source;
        EXPECT_EQ(module.error().message, c.message) << c.source;
    }
    // Each constant below holds 2^20 scalars, the most one type may hold; copies and the two
    // length literals count as well, so the fourth copy passes 2^22.
    const std::string largest = "const A = array<array<vec4<f32>, 65536>, 4>();\n";
    // Three constants and the two literals make 3 × 1048576 + 2 = 3145730 scalars, still within
    // the total of 4194304.
    EXPECT_TRUE(Module::parse(largest + "const B = A;\nconst C = A;").has_value());
    // A fourth constant brings the sum to 4194306. Without the two literals it would be exactly
    // 4194304, so they are what tips it over.
    auto module = Module::parse(largest + "const B = A;\nconst C = A;\nconst D = A;");
    ASSERT_FALSE(module.has_value());
    EXPECT_EQ(module.error().message, "the constant values of this module hold more than 4194304 scalars together");
    EXPECT_EQ(module.error().line, 4u);
}

// Comparing each new member with those before it would take about five billion comparisons at this
// size, so the test also shows up a linear search by its running time.
TEST(Module, AStructOfManyMembersIsReadAndAccessedByName) {
    // 100,000 members, one a line from line 2: each access and the check for a repeated
    // name find the member by its name.
    std::string members;
    for (int i = 0; i < 100'000; ++i) members += fmt::format("m{}: u32,\n", i);
    // Reads the last, the first and a middle member, so a lookup that works only near one end
    // would be noticed.
    const std::string reader = "fn f(s: S) -> u32 { return s.m99999 + s.m0 + s.m4711; }";
    auto module = Module::parse("struct S {\n" + members + "}\n" + reader);
    ASSERT_TRUE(module.has_value()) << module.error().to_string();
    // The second `m4711` has another type than the first, which shows that the name alone decides.
    // The source is a temporary that is gone after this statement, so the error read below must
    // not refer to the caller's text.
    auto repeated_name = Module::parse("struct S {\n" + members + "m4711: f32 }\n" + reader);
    ASSERT_FALSE(repeated_name.has_value());
    EXPECT_EQ(repeated_name.error().message, "struct 'S' has two members named 'm4711'");
    EXPECT_EQ(repeated_name.error().line, 100'002u);
    EXPECT_EQ(repeated_name.error().column, 1u);
    // `m100000` is one past the last member that was generated.
    auto unknown = Module::parse("struct S {\n" + members + "}\nfn f(s: S) -> u32 { return s.m100000; }");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "struct 'S' has no member 'm100000'");
}

TEST(Module, IdentifiersMayHoldDoubleUnderscoresButNotStartWithThem) {
    // Covers double underscores inside and at the end of struct, member, function, parameter and
    // `let` names, and also a single leading underscore in `_x`.
    EXPECT_TRUE(Module::parse("struct ivfr_f__f { a__b: f32 }\n"
                              "fn f__g(_x: f32, y__: ivfr_f__f) -> f32 { let a__ = _x; return a__ + y__.a__b; }")
                    .has_value());
    // The rule is tried at three kinds of declaration: a function, a local `let` and a struct.
    const char* refused[] = {"fn __f() {}", "fn f() { let __a = 1; }", "struct __S { a: f32 }"};
    for (const char* source : refused) {
        auto module = Module::parse(source);
        ASSERT_FALSE(module.has_value()) << source;
        EXPECT_EQ(module.error().message, "identifiers must not start with '__'") << source;
    }
}

TEST(Module, InvariantAppliesToThePositionOnly) {
    // Together with the next source this accepts the attribute before and after
    // `@builtin(position)`, on a return value, a struct member and a fragment input.
    EXPECT_TRUE(Module::parse("@vertex fn vs() -> @invariant @builtin(position) vec4<f32> { return vec4<f32>(); }")
                    .has_value());
    EXPECT_TRUE(Module::parse("struct V { @builtin(position) @invariant p: vec4<f32> }\n"
                              "@vertex fn vs() -> V { return V(vec4<f32>()); }\n"
                              "@fragment fn fs(@invariant @builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> "
                              "{ return p; }")
                    .has_value());
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"struct V { @builtin(position) p: vec4<f32>, @invariant @location(0) c: f32 }",
         "'@invariant' applies only to '@builtin(position)'"},
        {"@vertex fn vs() -> @invariant(1) @builtin(position) vec4<f32> { return vec4<f32>(); }",
         "'@invariant' takes no arguments"},
    };
    for (const Case& c : cases) {
        auto module = Module::parse(c.source);
        ASSERT_FALSE(module.has_value()) << c.source;
        EXPECT_EQ(module.error().message, c.message) << c.source;
    }
}

TEST(Module, BitPackingAndDerivativeBuiltinsAreTyped) {
    // The type annotations do the checking: each `let` names the type its right-hand side must
    // have, so a built-in with a wrong result type makes the parse fail. Literals without a
    // suffix, such as the `2, 3` passed to `insertBits` next to u32 arguments, must convert to the
    // type the parameter asks for.
    const char* accepted = R"(
fn f(i: i32, u: u32, v: vec3<i32>, w: vec2<u32>, x: f32, y: vec4<f32>) -> f32 {
    let a: i32 = countOneBits(i) + countLeadingZeros(i) + countTrailingZeros(i) + reverseBits(i);
    let b: u32 = firstLeadingBit(u) + firstTrailingBit(u) + extractBits(u, 1u, 3u) + insertBits(u, 5u, 2, 3);
    let c: vec3<i32> = firstLeadingBit(v) + extractBits(v, 0u, 4u) + insertBits(v, v, 1u, 2u);
    let d: vec2<u32> = countOneBits(w) + reverseBits(w);
    let e: i32 = countOneBits(7);
    let g: vec4<f32> = ldexp(y, vec4<i32>(1)) + unpack4x8snorm(pack4x8snorm(y)) + vec4<f32>(ldexp(x, -2));
    let h: u32 = pack4xI8(vec4<i32>(-1)) + pack4xU8Clamp(vec4<u32>(300u)) + pack4xI8Clamp(v.xyzz) + pack4xU8(w.xyxy);
    let k: vec4<i32> = unpack4xI8(u) + vec4<i32>(unpack4xU8(u)) + vec4<i32>(dot4I8Packed(u, u));
    let m: u32 = dot4U8Packed(u, 1u);
    return x + acosh(x) + asinh(x) + atanh(x) + quantizeToF16(x) + f32(a + e + k.x) + f32(b + d.x + h + m + u32(c.y))
        + g.x;
}
@fragment fn fs(@location(0) x: f32) -> @location(0) vec4<f32> {
    let d = dpdxCoarse(x) + dpdxFine(x) + dpdyCoarse(x) + dpdyFine(x) + fwidthCoarse(x) + fwidthFine(x);
    return vec4<f32>(d);
}
)";
    auto module = Module::parse(accepted);
    EXPECT_TRUE(module.has_value()) << module.error().to_string();

    struct Case {
        const char* body;
        const char* message;
    };
    // An offset with an `i` suffix is refused where a plain literal would convert, because a
    // suffix fixes the type. The last two rows are refused by name: `textureGather(0, 1, 2)` draws
    // no complaint about its arguments.
    const Case cases[] = {
        {"let a = countOneBits(1.0);", "'countOneBits' cannot be applied to f32"},
        {"let a = extractBits(1u, 1i, 2u);", "expected u32, found i32"},
        {"let a = insertBits(1u, 2i, 0u, 1u);", "arguments of 'insertBits' have mismatched types u32 and i32"},
        {"let a = ldexp(1.0, 1u);", "expected i32, found u32"},
        {"let a = ldexp(vec2<f32>(), 1);", "expected vec2<i32>, found abstract-int"},
        {"let a = pack4xI8(vec4<u32>());", "expected vec4<i32>, found vec4<u32>"},
        {"let a = frexp(1.0);", "built-in function 'frexp' is not supported"},
        {"let a = textureGather(0, 1, 2);", "built-in function 'textureGather' is not supported"},
    };
    for (const Case& c : cases) {
        // The body is wrapped in a plain function that no entry point calls, so these errors are
        // found in unreachable code as well.
        auto refused = Module::parse(std::string("fn f() { ") + c.body + " }");
        ASSERT_FALSE(refused.has_value()) << c.body;
        EXPECT_EQ(refused.error().message, c.message) << c.body;
    }
    // Derivatives of every variant are for fragment shaders only.
    auto vertex = Module::parse("@vertex fn vs() -> @builtin(position) vec4<f32> { return vec4<f32>(dpdxFine(1.0)); }");
    ASSERT_FALSE(vertex.has_value());
    EXPECT_EQ(vertex.error().message,
              "this built-in is only available in fragment shaders (reached from vertex entry point 'vs')");
}

TEST(Module, TexturesAndSamplersMayBeFunctionParameters) {
    // `both` receives one texture as a parameter and names the global `other` directly, then hands
    // both on to `tap`, so a resource reaches its use by either route and through two calls.
    const char* source = R"(
@group(0) @binding(0) var atlas: texture_2d<f32>;
@group(0) @binding(1) var other: texture_2d<f32>;
@group(0) @binding(2) var smp: sampler;
@group(1) @binding(0) var shadow: texture_depth_2d;
@group(1) @binding(1) var cmp: sampler_comparison;
fn tap(t: texture_2d<f32>, s: sampler, uv: vec2<f32>) -> vec4<f32> {
    return textureSample(t, s, uv) * f32(textureDimensions(t).x);
}
fn lit(d: texture_depth_2d, c: sampler_comparison, uv: vec2<f32>) -> f32 { return textureSampleCompare(d, c, uv, 0.5); }
fn both(t: texture_2d<f32>, s: sampler, uv: vec2<f32>) -> vec4<f32> { return tap(t, s, uv) + tap(other, s, uv); }
@vertex fn vs() -> @builtin(position) vec4<f32> { return vec4<f32>(); }
@fragment fn fs(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
    return both(atlas, smp, p.xy) * lit(shadow, cmp, p.xy);
}
)";
    auto module = Module::parse(source);
    ASSERT_TRUE(module.has_value()) << module.error().to_string();
    // Four of the five are passed on from `fs` as arguments: `atlas`, `smp`, `shadow` and `cmp`.
    // The fifth, `other`, is named only inside `both`, so it counts only if the functions called
    // are searched too.
    EXPECT_EQ(module->bindings_used_by("fs").size(), 5u);
    // Declaring the resources in the same module is not enough; `vs` touches none of them.
    EXPECT_EQ(module->bindings_used_by("vs").size(), 0u);

    struct Case {
        const char* source;
        const char* message;
    };
    // Marks the limits of what is allowed: an entry point cannot take a texture parameter, a
    // sampler does not pass for a texture, a `let` cannot hold a texture, and swapping texture and
    // sampler in a built-in is reported at the first wrong argument.
    const Case cases[] = {
        {"@group(0) @binding(0) var t: texture_2d<f32>;\n"
         "@fragment fn fs(t2: texture_2d<f32>) -> @location(0) vec4<f32> { return vec4<f32>(); }",
         "parameters of type texture_2d<f32> are not supported"},
        {"@group(0) @binding(0) var s: sampler;\nfn f(t: texture_2d<f32>) {}\nfn g() { f(s); }",
         "expected texture_2d<f32>, found sampler"},
        {"fn f(t: texture_2d<f32>) { let u = t; }", "'u' cannot hold a value of type texture_2d<f32>"},
        {"fn f(t: texture_2d<f32>, s: sampler) -> vec4<f32> { return textureSample(s, t, vec2<f32>()); }",
         "argument 1 of 'textureSample' must be a texture, not sampler"},
    };
    for (const Case& c : cases) {
        auto refused = Module::parse(c.source);
        ASSERT_FALSE(refused.has_value()) << c.source;
        EXPECT_EQ(refused.error().message, c.message) << c.source;
    }
}

TEST(Module, DiagnosticText) {
    auto module = Module::parse("fn f() -> f32 {\n  return true;\n}");
    ASSERT_FALSE(module.has_value());
    EXPECT_EQ(module.error().to_string(), "2:10: expected f32, found bool");
}

TEST(Module, AbstractConstantsTakeTheirUseType) {
    // Constants without a suffix or a declared type stay abstract until used: `HALF` becomes f32
    // next to `x`, and `COUNT` becomes u32 next to `i`. Had `COUNT` been fixed as i32 where it is
    // declared, `i + COUNT` would mix u32 and i32 and be refused. `7 / 2` has no typed operand, so
    // the `let` itself settles on i32. Only acceptance is checked, not the computed values.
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
