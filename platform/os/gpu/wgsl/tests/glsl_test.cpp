/*
 * Translates WGSL to GLSL ES 3.00 and checks the generated text together with the reported uniform
 * blocks and samplers. Source comes from shader files or inline strings, goes through
 * Module::parse, and then to translate_to_glsl with the entry point names. Both steps return a
 * value or an error, so success is checked before the result is dereferenced. Most checks search
 * for exact substrings, so a change to generated names, spacing or parentheses shows up here even
 * when the GLSL means the same.
 */
#include "quillon_wgsl/glsl.hpp"

#include "shader_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_wgsl {
namespace {

using quillon_gpu::testing::read_shader;

// One pairing of entry points, with the exact number of uniform blocks and samplers its program
// must report.
struct ProgramCase {
    const char* file;
    const char* vertex;
    const char* fragment;  // null: depth only
    std::size_t blocks;
    std::size_t samplers;
};

class RendererPrograms : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(RendererPrograms, Translate) {
    const ProgramCase& c = GetParam();
    auto module = Module::parse(read_shader(c.file));
    ASSERT_TRUE(module.has_value()) << module.error().to_string();
    // The null test comes first because a string_view must not be built from a null pointer.
    auto fragment = c.fragment ? std::optional<std::string_view>(c.fragment) : std::nullopt;
    auto program = translate_to_glsl(*module, c.vertex, fragment);
    ASSERT_TRUE(program.has_value()) << program.error().to_string();
    // GLSL wants the version directive ahead of everything else, so the test asks for a prefix and
    // not just for its presence.
    EXPECT_TRUE(program->vertex_source.starts_with("#version 300 es\n"));
    // Also runs for the depth-only case: a program translated without a fragment entry still
    // carries a fragment shader with a version line.
    EXPECT_TRUE(program->fragment_source.starts_with("#version 300 es\n"));
    EXPECT_NE(program->vertex_source.find("gl_Position = "), std::string::npos);
    EXPECT_EQ(program->uniform_blocks.size(), c.blocks);
    EXPECT_EQ(program->samplers.size(), c.samplers);
}

// The counts follow the chosen entry points, not the whole module: vector.wgsl gives 1 block with
// vs_main but 2 with vs_stamp, under the same fragment entry.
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
    // Both flags start false, so a sampler that is absent from the list fails the test just as one
    // with the wrong depth flag does.
    bool shadow = false, atlas = false;
    for (const auto& s : program->samplers) {
        // A combined sampler is named by the texture's group and binding, then the sampler's:
        // qs_2_0_2_1 joins the texture at group 2, binding 0 with the sampler at group 2, binding
        // 1.
        if (s.name == "qs_2_0_2_1") shadow = s.depth;
        if (s.name == "qs_1_0_1_1") atlas = !s.depth;
    }
    EXPECT_TRUE(shadow);
    EXPECT_TRUE(atlas);
    EXPECT_NE(program->fragment_source.find("uniform sampler2DShadow qs_2_0_2_1;"), std::string::npos);
    // GLSL ES 3.00 requires integer varyings to be flat and links them by name, so both stages
    // must declare the same qv_4 with the same qualifier.
    EXPECT_NE(program->vertex_source.find("flat out uint qv_4;"), std::string::npos);
    EXPECT_NE(program->fragment_source.find("flat in uint qv_4;"), std::string::npos);
}

TEST(Glsl, TranslationDetails) {
    struct Case {
        const char* body;      // inside a fragment entry with input `p`, returning vec4<f32>
        const char* expected;  // must appear in the fragment source
    };
    // Each row pins one place where the languages differ or a constant is folded. GLSL ES has no %
    // on floats and no < on vectors, so these become q_frem and lessThan. Constants are computed
    // beforehand: 7 / 2 is an integer division giving 3, 0.5 * 2 gives 1.0, and 0x3c00u is written
    // as 15360u. The shift amount is masked with 31 because GLSL leaves shifts of 32 or more
    // undefined. WGSL's round takes ties to the even neighbour, which GLSL's plain round does not
    // promise, hence roundEven.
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
        // The vertex entry is a stub that lets the pair translate; the body under test goes into
        // the fragment entry and must return a vec4<f32> itself.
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

/// The fragment source of a module whose fragment entry `fs` has input `p` and runs `body`.
std::string fragment_of(std::string_view prelude, std::string_view body) {
    // The prelude goes at module scope ahead of both entries, so it can hold structs, constants
    // and functions that the body uses.
    std::string source = std::string(prelude) +
                         "@vertex fn vs() -> @builtin(position) vec4<f32> { return vec4<f32>(); }\n"
                         "@fragment fn fs(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> { " +
                         std::string(body) + " }";
    auto module = Module::parse(source);
    // The ASSERT macros return without a value and so can't be used in a function that returns a
    // string. EXPECT records the failure and carries on, which is why the next line has to leave
    // before the module is dereferenced.
    EXPECT_TRUE(module.has_value()) << body << ": " << module.error().to_string();
    if (!module) return {};
    auto program = translate_to_glsl(*module, "vs", "fs");
    EXPECT_TRUE(program.has_value()) << body << ": " << program.error().to_string();
    // After a failure the caller gets an empty string. Its searches for expected text then fail
    // too, while its checks for absent text pass.
    return program ? program->fragment_source : std::string();
}

TEST(Glsl, BuiltinsGlslEs300LacksBecomeHelpersOrTheirPlainForms) {
    struct Case {
        const char* body;
        std::vector<const char*> expected;  // each must appear in the fragment source
        const char* absent;                 // must not appear, or null
    };
    // Derivatives with a Fine or Coarse suffix fall back to the plain dFdx, dFdy and fwidth, while
    // the other rows expect a q_ helper. Where a row lists a definition, the helper must be
    // written out as well as called. Vector forms call the scalar helper for each component, as
    // q_extractBits does with e.x and e.y. Helpers that other helpers need must come along: the
    // dot4I8Packed row also expects q_unpack4xI8 and q_pack4xI8, which its body never names. Its
    // literal 0x01020304u is written in decimal as 16909060u.
    const Case cases[] = {
        {"return vec4<f32>(dpdxFine(p.x), dpdyCoarse(p.y), fwidthFine(p.z), dpdxCoarse(p.w));",
         {"dFdx(v_p.x)", "dFdy(v_p.y)", "fwidth(v_p.z)", "dFdx(v_p.w)"},
         "Fine"},
        {"return vec4<f32>(f32(countOneBits(u32(p.x))));",
         {"q_countOneBits(uint(v_p.x))", "uint q_countOneBits(uint v)"},
         "bitCount"},
        {"return vec4<f32>(f32(firstLeadingBit(i32(p.x))));",
         {"q_firstLeadingBit(int(v_p.x))", "int q_firstLeadingBit(int v)", "uint q_firstLeadingBit(uint v)"},
         "findMSB"},
        {"let v = vec2<u32>(p.xy); return vec4<f32>(vec2<f32>(extractBits(v, 1u, 3u)), 0.0, 1.0);",
         {"uvec2 q_extractBits(uvec2 e, uint o, uint c) { return uvec2(q_extractBits(e.x, o, c), "
          "q_extractBits(e.y, o, c)); }"},
         "bitfieldExtract"},
        {"return vec4<f32>(ldexp(p.x, 3), 0.0, 0.0, 1.0);",
         {"q_ldexp(v_p.x, 3)", "float q_ldexp(float x, int e)"},
         nullptr},
        {"return unpack4x8snorm(pack4x8snorm(p));",
         {"q_unpack4x8snorm(q_pack4x8snorm(v_p))", "uint q_pack4x8snorm(vec4 c)"},
         "packSnorm4x8"},
        {"return vec4<f32>(f32(dot4I8Packed(pack4xI8Clamp(vec4<i32>(p)), 0x01020304u)));",
         {"q_dot4I8Packed(q_pack4xI8Clamp(ivec4(v_p)), 16909060u)", "ivec4 q_unpack4xI8(uint v)",
          "uint q_pack4xI8(ivec4 e)"},
         nullptr},
        {"return vec4<f32>(quantizeToF16(p.xy), 0.0, 1.0);",
         {"vec2 q_quantizeToF16(vec2 e) { return vec2(q_quantizeToF16(e.x), q_quantizeToF16(e.y)); }"},
         nullptr},
    };
    for (const Case& c : cases) {
        const std::string fragment = fragment_of("", c.body);
        for (const char* expected : c.expected)
            EXPECT_NE(fragment.find(expected), std::string::npos) << c.body << " lacks " << expected << "\n"
                                                                  << fragment;
        // A null pointer can't be passed to find, so rows without a forbidden word skip this
        // check. The search covers the helper bodies too, so a helper may not use the forbidden
        // builtin either.
        if (c.absent) {
            EXPECT_EQ(fragment.find(c.absent), std::string::npos) << c.body << "\n" << fragment;
        }
    }
}

TEST(Glsl, NamesWithDoubleUnderscoresAreEscaped) {
    // GLSL reserves every name holding "__": such WGSL names are escaped, `_` as `_0`,
    // behind an `x` no plain name has in that place.
    const std::string fragment =
        fragment_of("struct a__S { m__x: f32 }\nconst c__k = 2.0;\nfn f__g(_v: f32) -> f32 { return _v * c__k; }\n",
                    "let v__ = a__S(p.x); let v_ = f__g(v__.m__x); return vec4<f32>(v_);");
    // In a__S the struct prefix S is followed by the x, then a, _0 for each underscore, and S:
    // Sxa_0_0S. The parameter _v has a single underscore but is escaped to vx_0v, since the plain
    // prefix v_ in front of it would form a pair. The variable v_ makes no pair with its prefix
    // and stays v_v_.
    for (const char* expected : {"struct Sxa_0_0S", "float mxm_0_0x;", "float fxf_0_0g(float vx_0v)",
                                 "Sxa_0_0S vxv_0_0 = Sxa_0_0S(v_p.x);", "float v_v_ = fxf_0_0g(vxv_0_0.mxm_0_0x);"})
        EXPECT_NE(fragment.find(expected), std::string::npos) << expected << "\n" << fragment;
    // Covers the whole output, so it also catches a pair of underscores in names the list above
    // leaves out.
    EXPECT_EQ(fragment.find("__"), std::string::npos) << fragment;
}

TEST(Glsl, InvariantPositionIsDeclaredInvariant) {
    auto module =
        Module::parse("@vertex fn vs() -> @invariant @builtin(position) vec4<f32> { return vec4<f32>(1.0); }");
    ASSERT_TRUE(module.has_value()) << module.error().to_string();
    auto program = translate_to_glsl(*module, "vs", std::nullopt);
    ASSERT_TRUE(program.has_value()) << program.error().to_string();
    // The attribute on the WGSL return value has to become a redeclaration of the builtin, because
    // gl_Position has no declaration of its own in the shader to qualify.
    EXPECT_NE(program->vertex_source.find("invariant gl_Position;"), std::string::npos) << program->vertex_source;
}

TEST(Glsl, UntypedConstantsAreWrittenAtEachUseInItsType) {
    struct Case {
        const char* prelude;
        const char* body;
        const char* expected;
    };
    // An untyped constant keeps its abstract value until a use fixes the type: N = 4 becomes 4u
    // where a u32 is wanted. The value 3000000000 is above the i32 limit of 2147483647 but fits in
    // u32, so a[0] works while the array is still abstract, both in a function and at module
    // scope. In the for row K is replaced by 3, which leaves the loop's initializer empty.
    const Case cases[] = {
        {"", "const PI = 3.14159; return vec4<f32>(PI);", "return vec4(3.14159);"},
        {"", "const N = 4; let u: u32 = N; let f: f32 = N; return vec4<f32>(f32(u) + f);", "uint v_u = 4u;"},
        {"", "const a = array(3000000000, 1); let x: u32 = a[0]; return vec4<f32>(f32(x));", "uint v_x = 3000000000u;"},
        {"const a = array(3000000000, 1);", "let x: u32 = a[0]; return vec4<f32>(f32(x));", "uint v_x = 3000000000u;"},
        // At run time the index needs a concrete array: the abstract one becomes f32's.
        {"", "const L = array(0.25, 0.5); return vec4<f32>(L[u32(p.x) % 2u]);",
         "float[2](0.25, 0.5)[(uint(v_p.x) % 2u)]"},
        {"", "const M = mat2x2(1.0, 2.0, 3.0, 4.0); return vec4<f32>(M * p.xy, 0.0, 1.0);",
         "(mat2(1.0, 2.0, 3.0, 4.0) * v_p.xy)"},
        {"", "var s = 0; for (const K = 3; s < K; s++) { } return vec4<f32>(f32(s));", "for (; (v_s < 3); v_s++)"},
    };
    for (const Case& c : cases) {
        const std::string fragment = fragment_of(c.prelude, c.body);
        EXPECT_NE(fragment.find(c.expected), std::string::npos) << c.body << "\n" << fragment;
        // The constants must vanish into their uses, so no row may leave a declaration behind. The
        // search takes in the whole fragment source, so generated helper code must not contain
        // this word either.
        EXPECT_EQ(fragment.find("const "), std::string::npos) << c.body << "\n" << fragment;
    }
    // Made concrete for a run-time index, an abstract integer must fit in i32.
    auto refused = Module::parse("fn f(i: u32) -> u32 { const a = array(3000000000, 1); return u32(a[i]); }");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "value 3000000000 does not fit in i32");
}

TEST(Glsl, StatementsNestedToTheBoundTranslate) {
    std::string body;
    // Even steps open a while and odd steps a loop, giving 64 of each, with a loop innermost at i
    // = 127.
    for (int i = 0; i < 128; ++i) body += i % 2 ? "loop {\n" : "while c {\n";
    // Blocks close from the inside out, so step i closes the block opened at step 127 - i. An even
    // step therefore closes a loop and gives it the break it needs to end; without it the code
    // after the loop could not be reached. The while blocks end through c.
    for (int i = 0; i < 128; ++i) body += i % 2 ? "}\n" : "break; }\n";
    auto module = Module::parse(
        "@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {\n"
        "var c = i > 1u;\n" +
        body + "return vec4<f32>(); }");
    ASSERT_TRUE(module.has_value()) << module.error().to_string();
    auto program = translate_to_glsl(*module, "vs", std::nullopt);
    ASSERT_TRUE(program.has_value()) << program.error().to_string();
    const std::string& glsl = program->vertex_source;
    std::size_t loops = 0;
    for (std::size_t at = glsl.find("for (;;) {"); at != std::string::npos; at = glsl.find("for (;;) {", at + 1))
        ++loops;
    // Counts the 64 WGSL loop statements; the while statements must be written in another form, or
    // the count would be higher.
    EXPECT_EQ(loops, 64u);
    // The innermost loop sits 128 levels inside the function's body.
    EXPECT_NE(glsl.find("\n" + std::string(4 * 128, ' ') + "for (;;) {"), std::string::npos);
}

TEST(Glsl, FunctionsTakingTexturesAreWrittenOncePerSetOfBindings) {
    // GLSL ES passes no samplers between functions: each distinct set of bindings a
    // function is called with gets its own copy, which samples that binding directly.
    const std::string fragment = fragment_of(
        "@group(0) @binding(0) var ta: texture_2d<f32>;\n"
        "@group(0) @binding(1) var sa: sampler;\n"
        "@group(0) @binding(2) var tb: texture_2d<f32>;\n"
        "fn sample(t: texture_2d<f32>, s: sampler, uv: vec2<f32>) -> vec4<f32> { return textureSample(t, s, uv); }\n"
        "fn twice(t: texture_2d<f32>, s: sampler, uv: vec2<f32>) -> vec4<f32> {"
        " return sample(t, s, uv) + sample(ta, s, uv); }\n",
        "return twice(ta, sa, p.xy) + twice(tb, sa, p.xy) + sample(tb, sa, p.xy);");
    // The copies are numbered in the order the calls are written, which the compiler
    // chooses: find the numbering under which every copy samples and calls the right one.
    auto holds_all = [&](const std::vector<std::string>& pieces) {
        return std::all_of(pieces.begin(), pieces.end(),
                           [&](const std::string& p) { return fragment.find(p) != std::string::npos; });
    };
    // Two copies of each function can be numbered in 2 x 2 = 4 ways, and each way that fits the
    // text adds one.
    int numberings = 0;
    for (const auto& [sa, sb] : {std::pair{"f1_sample", "f2_sample"}, std::pair{"f2_sample", "f1_sample"}}) {
        for (const auto& [ta, tb] : {std::pair{"f1_twice", "f2_twice"}, std::pair{"f2_twice", "f1_twice"}}) {
            // The names become std::string because two C strings can't be joined with +.
            const std::string a = sa, b = sb, twice_a = ta, twice_b = tb;
            // a samples ta and b samples tb, both through sa. Called with ta, twice samples ta in
            // both terms, so it calls a twice; called with tb, it calls b for its parameter and a
            // for the global ta. The final direct call to sample with tb must reuse b.
            numberings += holds_all({
                "vec4 " + a + "(vec2 v_uv) {\n    return texture(qs_0_0_0_1, v_uv);",
                "vec4 " + b + "(vec2 v_uv) {\n    return texture(qs_0_2_0_1, v_uv);",
                "vec4 " + twice_a + "(vec2 v_uv) {\n    return (" + a + "(v_uv) + " + a + "(v_uv));",
                "vec4 " + twice_b + "(vec2 v_uv) {\n    return (" + b + "(v_uv) + " + a + "(v_uv));",
                "return ((" + twice_a + "(v_p.xy) + " + twice_b + "(v_p.xy)) + " + b + "(v_p.xy));",
            });
        }
    }
    EXPECT_EQ(numberings, 1) << fragment;
    // The calls use sample with two distinct sets of bindings, so a third copy would mean that
    // equal sets are not being shared.
    EXPECT_EQ(fragment.find("f3_sample"), std::string::npos) << fragment;
}

TEST(Glsl, InstanceIndexAddsBaseInstance) {
    auto module = Module::parse(
        "@vertex fn vs(@builtin(instance_index) i: u32) -> @builtin(position) vec4<f32> { return vec4<f32>(f32(i)); }");
    ASSERT_TRUE(module.has_value()) << module.error().to_string();
    auto program = translate_to_glsl(*module, "vs", std::nullopt);
    ASSERT_TRUE(program.has_value());
    // WGSL's instance_index includes the draw's first instance, while gl_InstanceID counts from 0.
    // With a first instance of 5, the third instance has gl_InstanceID 2 and must see 7. The flag
    // tells the caller that the shader reads q_base_instance.
    EXPECT_TRUE(program->uses_base_instance);
    EXPECT_NE(program->vertex_source.find("uint(gl_InstanceID) + q_base_instance"), std::string::npos);
}

TEST(Glsl, StageInterfacesMustMatch) {
    struct Case {
        const char* source;
        const char* message;
    };
    // In the first row the vertex output at location 0 goes unread as well, yet the error expected
    // is the one for the fragment input that nothing feeds. In the second row the locations agree
    // and the types differ.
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
        // Each module is valid by itself, so parsing must succeed. The mismatch appears once
        // translation pairs the two entries.
        ASSERT_TRUE(module.has_value()) << module.error().to_string();
        auto program = translate_to_glsl(*module, "vs", "fs");
        ASSERT_FALSE(program.has_value());
        EXPECT_EQ(program.error().message, c.message);
        // Both sources put the fragment entry on their third line, so the error must point at the
        // fragment side and not at the vertex output.
        EXPECT_EQ(program.error().line, 3u);
    }
    auto module = Module::parse(read_shader("sprite.wgsl"));
    ASSERT_TRUE(module.has_value());
    // The name exists in the module but belongs to the other stage, so finding an entry by name is
    // not enough: its stage has to be checked too.
    auto wrong = translate_to_glsl(*module, "fs_main", "fs_main");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message, "'fs_main' is not a vertex entry point");
}

}  // namespace
}  // namespace quillon_wgsl
