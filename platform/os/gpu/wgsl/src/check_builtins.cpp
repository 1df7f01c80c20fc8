// The WGSL checker's built-in functions: the table of their signatures and the checks of
// each call.

#include "check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace quillon_wgsl::detail {

// Types calls to WGSL's built-in functions. The table maps a name to a signature group, an
// argument count and a fragment-only flag, and check_builtin switches on the group to convert the
// arguments and set the call's result type. Most groups first use unify to bring arguments to one
// concrete type and then require to accept or refuse that type; texture groups go through
// resource_arg, which also notes module-scope textures and samplers as used by the function. The
// arguments must already carry their types, because the checks here read them and convert them in
// place. An error ends in refuse, and the code after it relies on not being reached.
const Checker::BuiltinInfo* Checker::builtin_info(const std::string& name) {
    // Each entry holds the group, the argument count and, where true, the fragment-only flag. A
    // count of -1 means that the group's own case counts the arguments. Names whose arguments are
    // typed alike share a group: pack4x8snorm is listed under Pack4x8Unorm and pack4xI8Clamp under
    // Pack4xI8, so the group alone does not tell which function was called; the name does.
    static const std::map<std::string, BuiltinInfo, std::less<>> table = {
        {"acos", {Sig::FloatSame, 1}},
        {"acosh", {Sig::FloatSame, 1}},
        {"asinh", {Sig::FloatSame, 1}},
        {"atanh", {Sig::FloatSame, 1}},
        {"asin", {Sig::FloatSame, 1}},
        {"atan", {Sig::FloatSame, 1}},
        {"atan2", {Sig::FloatSame, 2}},
        {"ceil", {Sig::FloatSame, 1}},
        {"cos", {Sig::FloatSame, 1}},
        {"cosh", {Sig::FloatSame, 1}},
        {"degrees", {Sig::FloatSame, 1}},
        {"exp", {Sig::FloatSame, 1}},
        {"exp2", {Sig::FloatSame, 1}},
        {"floor", {Sig::FloatSame, 1}},
        {"fract", {Sig::FloatSame, 1}},
        {"inverseSqrt", {Sig::FloatSame, 1}},
        {"log", {Sig::FloatSame, 1}},
        {"log2", {Sig::FloatSame, 1}},
        {"radians", {Sig::FloatSame, 1}},
        {"round", {Sig::FloatSame, 1}},
        {"saturate", {Sig::FloatSame, 1}},
        {"sin", {Sig::FloatSame, 1}},
        {"sinh", {Sig::FloatSame, 1}},
        {"sqrt", {Sig::FloatSame, 1}},
        {"tan", {Sig::FloatSame, 1}},
        {"tanh", {Sig::FloatSame, 1}},
        {"trunc", {Sig::FloatSame, 1}},
        {"quantizeToF16", {Sig::FloatSame, 1}},
        {"pow", {Sig::FloatSame, 2}},
        {"step", {Sig::FloatSame, 2}},
        {"smoothstep", {Sig::FloatSame, 3}},
        {"fma", {Sig::FloatSame, 3}},
        {"dpdx", {Sig::FloatSame, 1, true}},
        {"dpdy", {Sig::FloatSame, 1, true}},
        {"fwidth", {Sig::FloatSame, 1, true}},
        {"dpdxCoarse", {Sig::FloatSame, 1, true}},
        {"dpdxFine", {Sig::FloatSame, 1, true}},
        {"dpdyCoarse", {Sig::FloatSame, 1, true}},
        {"dpdyFine", {Sig::FloatSame, 1, true}},
        {"fwidthCoarse", {Sig::FloatSame, 1, true}},
        {"fwidthFine", {Sig::FloatSame, 1, true}},
        {"countOneBits", {Sig::IntegerSame, 1}},
        {"countLeadingZeros", {Sig::IntegerSame, 1}},
        {"countTrailingZeros", {Sig::IntegerSame, 1}},
        {"firstLeadingBit", {Sig::IntegerSame, 1}},
        {"firstTrailingBit", {Sig::IntegerSame, 1}},
        {"reverseBits", {Sig::IntegerSame, 1}},
        {"extractBits", {Sig::ExtractBits, 3}},
        {"insertBits", {Sig::InsertBits, 4}},
        {"ldexp", {Sig::Ldexp, 2}},
        {"abs", {Sig::NumericSame, 1}},
        {"max", {Sig::NumericSame, 2}},
        {"min", {Sig::NumericSame, 2}},
        {"clamp", {Sig::NumericSame, 3}},
        {"sign", {Sig::SignedSame, 1}},
        {"length", {Sig::FloatToScalar, 1}},
        {"distance", {Sig::FloatToScalar, 2}},
        {"normalize", {Sig::VectorFloat, 1}},
        {"reflect", {Sig::VectorFloat, 2}},
        {"faceForward", {Sig::VectorFloat, 3}},
        {"dot", {Sig::Dot, 2}},
        {"cross", {Sig::Cross, 2}},
        {"mix", {Sig::Mix, 3}},
        {"refract", {Sig::Refract, 3}},
        {"select", {Sig::Select, 3}},
        {"all", {Sig::AllAny, 1}},
        {"any", {Sig::AllAny, 1}},
        {"determinant", {Sig::Determinant, 1}},
        {"transpose", {Sig::Transpose, 1}},
        {"unpack2x16float", {Sig::Unpack2x16Float, 1}},
        {"pack2x16float", {Sig::Pack2x16Float, 1}},
        {"unpack4x8unorm", {Sig::Unpack4x8Unorm, 1}},
        {"pack4x8unorm", {Sig::Pack4x8Unorm, 1}},
        {"unpack4x8snorm", {Sig::Unpack4x8Unorm, 1}},
        {"pack4x8snorm", {Sig::Pack4x8Unorm, 1}},
        {"pack4xI8", {Sig::Pack4xI8, 1}},
        {"pack4xI8Clamp", {Sig::Pack4xI8, 1}},
        {"pack4xU8", {Sig::Pack4xU8, 1}},
        {"pack4xU8Clamp", {Sig::Pack4xU8, 1}},
        {"unpack4xI8", {Sig::Unpack4xI8, 1}},
        {"unpack4xU8", {Sig::Unpack4xU8, 1}},
        {"dot4I8Packed", {Sig::Dot4I8Packed, 2}},
        {"dot4U8Packed", {Sig::Dot4U8Packed, 2}},
        {"unpack2x16unorm", {Sig::Unpack2x16Unorm, 1}},
        {"unpack2x16snorm", {Sig::Unpack2x16Unorm, 1}},
        {"pack2x16unorm", {Sig::Pack2x16Unorm, 1}},
        {"pack2x16snorm", {Sig::Pack2x16Unorm, 1}},
        {"textureSample", {Sig::TextureSample, 3, true}},
        {"textureSampleLevel", {Sig::TextureSampleLevel, 4}},
        {"textureSampleBias", {Sig::TextureSampleBias, 4, true}},
        {"textureSampleGrad", {Sig::TextureSampleGrad, 5}},
        {"textureSampleCompare", {Sig::TextureSampleCompare, 4, true}},
        {"textureSampleCompareLevel", {Sig::TextureSampleCompareLevel, 4}},
        {"textureDimensions", {Sig::TextureDimensions, -1}},
        {"textureLoad", {Sig::TextureLoad, 3}},
    };
    auto it = table.find(name);
    // The pointer leads into the static table, so it stays valid after the call. Null means that
    // the name has no entry, which check_builtin turns into an error.
    return it == table.end() ? nullptr : &it->second;
}

// Works in two passes, since a later argument can decide the type of an earlier one. In max(1, x)
// with a u32 x, the running type starts as an abstract integer and becomes u32 at x; then the
// second pass converts the 1 to u32. Needs a count of at least one and arguments up to first +
// count, which the arity check in check_builtin provides.
TypeRef Checker::unify(Expr& e, std::size_t first, std::size_t count, bool float_only) {
    TypeRef t = e.args[first]->type;
    for (std::size_t i = first + 1; i < first + count; ++i) {
        TypeRef c = common_type(t, e.args[i]->type);
        if (!c)
            refuse(e.args[i]->pos, fmt::format("arguments of '{}' have mismatched types {} and {}", e.name,
                                               type_name(t), type_name(e.args[i]->type)));
        t = c;
    }
    // Still abstract means that no argument fixed a concrete type. With float_only the scalar
    // becomes f32 and the shape is kept, so sqrt(4) is typed as f32; without it the defaults
    // apply, so max(1, 2) is i32. A concrete type passes through unchanged, so an i32 variable
    // given to sqrt stays i32 and is left for the caller's require to refuse.
    if (is_abstract(t)) t = float_only ? with_scalar(t, f32()) : default_concrete(t);
    for (std::size_t i = first; i < first + count; ++i) materialize(*e.args[i], t);
    return t;
}

// Reports the type after unification, so the message names the concrete type that the arguments
// were converted to.
void Checker::require(Expr& e, bool ok, TypeRef t) {
    if (!ok) refuse(e.pos, fmt::format("'{}' cannot be applied to {}", e.name, type_name(t)));
}

// Returns the declaration behind the argument, not null, so callers can read the texture's element
// type from it. The argument has to be a plain name: an expression of another kind is refused
// before its variable is looked at. Positions in the messages count from 1, while i counts from 0.
const VarDecl* Checker::resource_arg(Expr& e, std::size_t i, std::initializer_list<TypeKind> kinds,
                                     std::string_view what, Scope& s) {
    Expr& a = *e.args[i];
    // A module-scope texture or sampler, or a function's parameter that stands for one.
    const bool handle = a.kind == ExprKind::Ident && a.var &&
                        (a.var->kind == VarKind::Handle || (a.var->kind == VarKind::Param && is_handle(a.var->type)));
    if (!handle)
        refuse(a.pos, fmt::format("argument {} of '{}' must be a {} variable or parameter", i + 1, e.name, what));
    if (std::find(kinds.begin(), kinds.end(), a.var->type->kind) == kinds.end())
        refuse(a.pos,
               fmt::format("argument {} of '{}' must be a {}, not {}", i + 1, e.name, what, type_name(a.var->type)));
    if (a.var->kind == VarKind::Handle) use_global(a.var, s);
    return a.var;
}

// Expects a call whose arguments have been checked, as it reads their types without checking them
// itself. On return the call is marked as a built-in, its arguments are converted and its type is
// set.
void Checker::check_builtin(Expr& e, Scope& s) {
    const BuiltinInfo* info = builtin_info(e.name);
    if (!info) {
        // WGSL's built-in functions that are refused (the README lists them too).
        static const std::set<std::string, std::less<>> known = {
            "arrayLength",
            "atomicAdd",
            "atomicAnd",
            "atomicCompareExchangeWeak",
            "atomicExchange",
            "atomicLoad",
            "atomicMax",
            "atomicMin",
            "atomicOr",
            "atomicStore",
            "atomicSub",
            "atomicXor",
            "frexp",
            "modf",
            "quadBroadcast",
            "quadSwapDiagonal",
            "quadSwapX",
            "quadSwapY",
            "storageBarrier",
            "subgroupAdd",
            "subgroupAll",
            "subgroupAnd",
            "subgroupAny",
            "subgroupBallot",
            "subgroupBroadcast",
            "subgroupBroadcastFirst",
            "subgroupElect",
            "subgroupExclusiveAdd",
            "subgroupExclusiveMul",
            "subgroupInclusiveAdd",
            "subgroupInclusiveMul",
            "subgroupMax",
            "subgroupMin",
            "subgroupMul",
            "subgroupOr",
            "subgroupShuffle",
            "subgroupShuffleDown",
            "subgroupShuffleUp",
            "subgroupShuffleXor",
            "subgroupXor",
            "textureBarrier",
            "textureGather",
            "textureGatherCompare",
            "textureNumLayers",
            "textureNumLevels",
            "textureNumSamples",
            "textureSampleBaseClampToEdge",
            "textureStore",
            "workgroupBarrier",
            "workgroupUniformLoad",
        };
        // Both branches refuse the call; the set just picks the message, so that a real WGSL
        // function is reported as unsupported and a misspelled name as unknown. A name belongs
        // either in this set or in the table, since the table is consulted first.
        if (known.contains(e.name)) refuse(e.pos, fmt::format("built-in function '{}' is not supported", e.name));
        refuse(e.pos, fmt::format("unknown function '{}'", e.name));
    }
    // The cases below index the arguments without further bounds checks, so this has to come
    // first: clamp(x, 0) stops here with 2 arguments instead of 3. The negative count of
    // textureDimensions skips the test.
    if (info->arity >= 0 && static_cast<int>(e.args.size()) != info->arity)
        refuse(e.pos, fmt::format("'{}' takes {} arguments, got {}", e.name, info->arity, e.args.size()));
    // Notes the need for a fragment stage on the enclosing function rather than refusing the call
    // here. The flag is tested first so that the position stays that of the first such call in the
    // function. Outside a function there is nothing to mark.
    if (info->fragment_only && s.fn && s.fn->function && !s.fn->function->uses_derivatives_or_implicit_sampling) {
        s.fn->function->uses_derivatives_or_implicit_sampling = true;
        s.fn->function->implicit_sampling_pos = e.pos;
    }
    e.call_kind = CallKind::Builtin;
    auto& a = e.args;
    // Meant for types that unify has already made concrete: an abstract float would fail the F32
    // test. Matrices fail too, being neither scalar nor vector.
    auto float_like = [](TypeRef t) {
        return (is_scalar(t) || t->kind == TypeKind::Vector) && scalar_of(t)->kind == TypeKind::F32;
    };
    switch (info->sig) {
        case Sig::FloatSame: {
            TypeRef t = unify(e, 0, a.size(), true);
            require(e, float_like(t), t);
            e.type = t;
            break;
        }
        // Defaults without a preference for floats, so integer calls keep integer results:
        // clamp(5, 0, 3) is i32, while max(1, 2.5) becomes f32. Booleans are refused by the
        // numeric test.
        case Sig::NumericSame: {
            TypeRef t = unify(e, 0, a.size(), false);
            require(e, (is_scalar(t) || t->kind == TypeKind::Vector) && is_numeric_scalar(scalar_of(t)), t);
            e.type = t;
            break;
        }
        // Like the numeric group but without u32. An abstract integer argument defaults to i32 and
        // so passes.
        case Sig::SignedSame: {
            TypeRef t = unify(e, 0, a.size(), false);
            require(e,
                    (is_scalar(t) || t->kind == TypeKind::Vector) &&
                        (scalar_of(t)->kind == TypeKind::F32 || scalar_of(t)->kind == TypeKind::I32),
                    t);
            e.type = t;
            break;
        }
        // Scalars are accepted as well as vectors, and the result is a single f32 whatever the
        // width.
        case Sig::FloatToScalar: {
            TypeRef t = unify(e, 0, a.size(), true);
            require(e, float_like(t), t);
            e.type = f32();
            break;
        }
        case Sig::VectorFloat: {
            TypeRef t = unify(e, 0, a.size(), true);
            require(e, t->kind == TypeKind::Vector && t->elem->kind == TypeKind::F32, t);
            e.type = t;
            break;
        }
        // Integer vectors are allowed, so floats are not preferred: two vectors of abstract
        // integers become vectors of i32 and the result is i32.
        case Sig::Dot: {
            TypeRef t = unify(e, 0, 2, false);
            require(e, t->kind == TypeKind::Vector && is_numeric_scalar(t->elem), t);
            e.type = t->elem;
            break;
        }
        // Compares the whole type at once, which fixes both the f32 element and the width of 3.
        case Sig::Cross: {
            TypeRef t = unify(e, 0, 2, true);
            require(e, t == t_.vector(f32(), 3), t);
            e.type = t;
            break;
        }
        // The third argument stays out of the unification because it may be a scalar beside two
        // vectors. For vec3<f32> operands, 0.5 becomes f32, while a vector factor is converted to
        // vec3<f32>.
        case Sig::Mix: {
            TypeRef t = unify(e, 0, 2, true);
            require(e, float_like(t), t);
            TypeRef third = a[2]->type;
            if (is_scalar(third) && t->kind == TypeKind::Vector)
                materialize(*a[2], f32());
            else
                materialize(*a[2], t);
            e.type = t;
            break;
        }
        // The ratio is a scalar f32 even though the first two arguments are vectors, so it is
        // converted separately.
        case Sig::Refract: {
            TypeRef t = unify(e, 0, 2, true);
            require(e, t->kind == TypeKind::Vector && t->elem->kind == TypeKind::F32, t);
            materialize(*a[2], f32());
            e.type = t;
            break;
        }
        // The two values are unified without the condition, which has its own type. A single bool
        // can choose between values of a constructible type, including i32 vectors; a vector of
        // bool needs value vectors of the same width and, further, f32 elements.
        case Sig::Select: {
            TypeRef t = unify(e, 0, 2, false);
            require(e, constructible(t), t);
            TypeRef c = a[2]->type;
            if (c->kind == TypeKind::Vector) {
                if (c->elem->kind != TypeKind::Bool || t->kind != TypeKind::Vector || t->n != c->n)
                    refuse(a[2]->pos, fmt::format("the condition of 'select' must be bool or vec{}<bool>", t->n));
                if (t->elem->kind != TypeKind::F32)
                    refuse(e.pos, "'select' with a vector condition is only supported on f32 vectors");
            } else if (c->kind != TypeKind::Bool) {
                refuse(a[2]->pos, fmt::format("the condition of 'select' must be bool, not {}", type_name(c)));
            }
            e.type = t;
            break;
        }
        // Bool has no abstract form to resolve, so the argument's type is tested directly without
        // unify.
        case Sig::AllAny: {
            TypeRef t = a[0]->type;
            require(e, t->kind == TypeKind::Bool || (t->kind == TypeKind::Vector && t->elem->kind == TypeKind::Bool),
                    t);
            e.type = boolean();
            break;
        }
        // A one-argument unify merely settles an abstract matrix as f32. The matrix must have as
        // many columns as rows.
        case Sig::Determinant: {
            TypeRef t = unify(e, 0, 1, true);
            require(e, t->kind == TypeKind::Matrix && t->n == t->rows, t);
            e.type = f32();
            break;
        }
        case Sig::Transpose: {
            TypeRef t = unify(e, 0, 1, true);
            require(e, t->kind == TypeKind::Matrix, t);
            // The column and row counts trade places: a mat2x3 gives a mat3x2.
            e.type = t_.matrix(f32(), t->rows, t->n);
            break;
        }
        case Sig::Unpack2x16Float:
        case Sig::Unpack2x16Unorm:
            materialize(*a[0], u32());
            e.type = t_.vector(f32(), 2);
            break;
        case Sig::Unpack4x8Unorm:
            materialize(*a[0], u32());
            e.type = t_.vector(f32(), 4);
            break;
        case Sig::Pack2x16Float:
        case Sig::Pack2x16Unorm:
            materialize(*a[0], t_.vector(f32(), 2));
            e.type = u32();
            break;
        case Sig::Pack4x8Unorm:
            materialize(*a[0], t_.vector(f32(), 4));
            e.type = u32();
            break;
        case Sig::IntegerSame:
        case Sig::ExtractBits:
        case Sig::InsertBits: {
            // The number of leading arguments that share the result type; the rest are bit
            // positions and are u32 whatever that type is. In insertBits(x, 5, 0, 8) with an i32
            // x, the 5 becomes i32, and the 0 and 8 become u32. For the one-argument functions the
            // loop below does not run.
            const std::size_t values = info->sig == Sig::InsertBits ? 2 : 1;
            TypeRef t = unify(e, 0, values, false);
            require(e,
                    (is_scalar(t) || t->kind == TypeKind::Vector) &&
                        (scalar_of(t)->kind == TypeKind::I32 || scalar_of(t)->kind == TypeKind::U32),
                    t);
            for (std::size_t i = values; i < a.size(); ++i) materialize(*a[i], u32());  // offset and count
            e.type = t;
            break;
        }
        case Sig::Ldexp: {
            TypeRef t = unify(e, 0, 1, true);
            require(e, float_like(t), t);
            // The exponent takes the shape of the first argument: vec3<f32> needs vec3<i32>, a
            // scalar needs i32.
            materialize(*a[1], t->kind == TypeKind::Vector ? t_.vector(i32(), t->n) : i32());
            e.type = t;
            break;
        }
        case Sig::Pack4xI8:
        case Sig::Pack4xU8:
            materialize(*a[0], t_.vector(info->sig == Sig::Pack4xI8 ? i32() : u32(), 4));
            e.type = u32();
            break;
        case Sig::Unpack4xI8:
        case Sig::Unpack4xU8:
            materialize(*a[0], u32());
            e.type = t_.vector(info->sig == Sig::Unpack4xI8 ? i32() : u32(), 4);
            break;
        case Sig::Dot4I8Packed:
        case Sig::Dot4U8Packed:
            materialize(*a[0], u32());
            materialize(*a[1], u32());
            e.type = info->sig == Sig::Dot4I8Packed ? i32() : u32();
            break;
        case Sig::TextureSample:
        case Sig::TextureSampleLevel:
        case Sig::TextureSampleBias:
        case Sig::TextureSampleGrad: {
            const VarDecl* tex = resource_arg(e, 0, {TypeKind::Texture2d, TypeKind::TextureDepth2d}, "texture", s);
            bool depth = tex->type->kind == TypeKind::TextureDepth2d;
            // Depth is tested first, so the element type is read just for colour textures.
            // Textures with integer elements are refused for sampling; textureLoad accepts them.
            if (!depth && tex->type->elem->kind != TypeKind::F32)
                refuse(a[0]->pos, fmt::format("'{}' needs a texture_2d<f32>", e.name));
            resource_arg(e, 1, {TypeKind::Sampler}, "sampler", s);
            materialize(*a[2], t_.vector(f32(), 2));
            if (info->sig == Sig::TextureSampleLevel) {
                if (depth) {
                    if (!is_integer_scalar(a[3]->type))
                        refuse(a[3]->pos, "the level of a depth texture must be an integer");
                    // A concrete i32 or u32 level keeps its type, and an abstract one becomes i32.
                    // Colour textures take an f32 level instead, so the two kinds cannot share one
                    // conversion.
                    materialize(*a[3], is_abstract(a[3]->type) ? i32() : a[3]->type);
                } else {
                    materialize(*a[3], f32());
                }
            } else if (info->sig == Sig::TextureSampleBias) {
                // The shared texture lookup above admits depth textures for all four groups, so
                // the bias and gradient forms have to turn them away themselves.
                if (depth) refuse(e.pos, "'textureSampleBias' needs a texture_2d<f32>");
                materialize(*a[3], f32());
            } else if (info->sig == Sig::TextureSampleGrad) {
                if (depth) refuse(e.pos, "'textureSampleGrad' needs a texture_2d<f32>");
                materialize(*a[3], t_.vector(f32(), 2));
                materialize(*a[4], t_.vector(f32(), 2));
            }
            // Sampling a depth texture gives one f32, a colour texture a vec4<f32>.
            e.type = depth ? f32() : t_.vector(f32(), 4);
            break;
        }
        // Both forms take the same arguments and give one f32; they differ in the table, where the
        // form without an explicit level is fragment-only.
        case Sig::TextureSampleCompare:
        case Sig::TextureSampleCompareLevel:
            resource_arg(e, 0, {TypeKind::TextureDepth2d}, "texture_depth_2d", s);
            resource_arg(e, 1, {TypeKind::SamplerComparison}, "sampler_comparison", s);
            materialize(*a[2], t_.vector(f32(), 2));
            materialize(*a[3], f32());
            e.type = f32();
            break;
        case Sig::TextureDimensions: {
            // Stands in for the arity check that the count of -1 skipped, and must precede the
            // read of the first argument.
            if (a.empty() || a.size() > 2) refuse(e.pos, "'textureDimensions' takes a texture and an optional level");
            resource_arg(e, 0, {TypeKind::Texture2d, TypeKind::TextureDepth2d}, "texture", s);
            if (a.size() == 2) {
                if (!is_integer_scalar(a[1]->type)) refuse(a[1]->pos, "the level must be an integer");
                // Just an abstract level is converted, to u32; an i32 or u32 level is left as
                // written. The result type does not depend on the level.
                if (is_abstract(a[1]->type)) materialize(*a[1], u32());
            }
            e.type = t_.vector(u32(), 2);
            break;
        }
        // Depth textures are not accepted here. Coordinates and level are each checked for an
        // integer type, then converted to i32 if still abstract, so i32 and u32 may be mixed
        // between them.
        case Sig::TextureLoad: {
            const VarDecl* tex = resource_arg(e, 0, {TypeKind::Texture2d}, "texture_2d", s);
            TypeRef ct = a[1]->type;
            if (!(ct->kind == TypeKind::Vector && ct->n == 2 && is_integer_scalar(ct->elem)))
                refuse(a[1]->pos, "the coordinates of 'textureLoad' must be vec2<i32> or vec2<u32>");
            if (is_abstract(ct)) materialize(*a[1], t_.vector(i32(), 2));
            if (!is_integer_scalar(a[2]->type)) refuse(a[2]->pos, "the level of 'textureLoad' must be an integer");
            if (is_abstract(a[2]->type)) materialize(*a[2], i32());
            // The result follows the texture's element type: a texture_2d<u32> gives vec4<u32>.
            e.type = t_.vector(tex->type->elem, 4);
            break;
        }
    }
}

}  // namespace quillon_wgsl::detail
