// RON reading speed on a generated definition text of about 10 MB: typed records through
// schemas, the self-describing value tree, validation only; and float writing.
#include "quillon_ron/schema.hpp"
#include "quillon_ron/value.hpp"
#include "quillon_ron/writer.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bench {

using namespace quillon_ron;

// The member initialisers are the values a new SpriteDef starts with. The generated text names all
// four fields in every record, so the timings cover full records and not the cost of filling in
// absent ones.
struct SpriteDef {
    std::string texture;
    std::array<float, 2> origin{0.5f, 0.5f};
    std::optional<std::array<float, 2>> size;
    std::array<float, 4> tint{1, 1, 1, 1};
};
// Each schema overload sits in the namespace of the type it describes, where argument-dependent
// lookup can reach it through Tag's template argument. Only `texture` lacks `with_default`.
constexpr auto ron_schema(Tag<SpriteDef>) {
    return record<SpriteDef>(
        "SpriteDef", field<&SpriteDef::texture>("texture"), field<&SpriteDef::origin>("origin", with_default),
        field<&SpriteDef::size>("size", with_default), field<&SpriteDef::tint>("tint", with_default));
}
struct Circle {
    double radius = 0;
};
constexpr auto ron_schema(Tag<Circle>) { return record<Circle>("Circle", field<&Circle::radius>("radius")); }
// Written for odd record numbers, with the width in exponent form: record 47 has `47e-1`, which is
// 4.7.
struct Rect {
    double width = 0, height = 0;
};
constexpr auto ron_schema(Tag<Rect>) {
    return record<Rect>("Rect", field<&Rect::width>("width"), field<&Rect::height>("height"));
}
using Shape = std::variant<Circle, Rect>;
// Shape is an alias of a std::variant, but lookup still reaches this namespace through the
// alternatives Circle and Rect.
constexpr auto ron_schema(Tag<Shape>) {
    return enumeration<Shape>("Shape", struct_variant<Shape, Circle>("Circle"), struct_variant<Shape, Rect>("Rect"));
}
struct Def {
    std::string id;
    std::optional<std::string> parent;
    bool is_abstract = false;
    std::vector<std::string> tags;
    SpriteDef sprite;
    // Three keys per record, so the typed read also pays for three map nodes; `weight` is written
    // in hexadecimal and the other two in decimal.
    std::map<std::string, std::int64_t> stats;
    Shape shape;
};
constexpr auto ron_schema(Tag<Def>) {
    return record<Def>("Def", field<&Def::id>("id"), field<&Def::parent>("parent", with_default),
                       field<&Def::is_abstract>("abstract", with_default), field<&Def::tags>("tags", with_default),
                       field<&Def::sprite>("sprite"), field<&Def::stats>("stats", with_default),
                       field<&Def::shape>("shape"));
}
struct Defs {
    std::vector<Def> defs;
};
constexpr auto ron_schema(Tag<Defs>) { return record<Defs>("Defs", field<&Defs::defs>("defs")); }

// Built on the first call and kept for the whole process. The benchmarks take the reference before
// their loops, so generating the text is never timed.
const std::string& definition_text() {
    static const std::string text = [] {
        std::string out = "// generated definitions\nDefs(defs: [\n";
        // The size is tested before a record is added, so the last one is always whole and the
        // text ends slightly above 10,000,000 bytes.
        for (int i = 0; out.size() < 10 * 1000 * 1000; ++i) {
            // Record 100, for example, gets parent `core:base_15`, abstract true, `tier_2`, size
            // 20.0, tint 0.82, hp 200, weight 0xc1c and `Circle(radius: 0.5)`. Doubled braces come
            // out as single ones.
            out += fmt::format(
                "    Def(\n"
                "        id: \"core:item_{0}\",\n"
                "        parent: {1},\n"
                "        abstract: {2},\n"
                "        tags: [\"weapon\", \"tier_{3}\", \"r{0}\"],\n"
                "        sprite: SpriteDef(texture: \"items/{0}.png\", origin: (0.5, 0.5), size: Some(({4}.0, {4}.0)), "
                "tint: (1.0, 0.8{3}, 0.25, 1.0)),\n"
                "        stats: {{\"hp\": {5}, \"speed\": {3}, \"weight\": 0x{6:x}}},\n"
                "        shape: {7},\n"
                "    ),\n",
                i, i % 3 == 0 ? "None" : fmt::format("Some(\"core:base_{}\")", i % 17), i % 5 == 0 ? "true" : "false",
                i % 7, 16 + i % 48, 100 + i % 900, i * 31 % 4096,
                i % 2 == 0 ? fmt::format("Circle(radius: {}.5)", i % 10)
                           : fmt::format("Rect(width: {}e-1, height: 2.25)", i % 90));
        }
        out += "])\n";
        return out;
    }();
    return text;
}

// The records are destroyed at the end of each iteration, inside the timed region, so the figure
// includes freeing them.
void BM_ReadRecords(benchmark::State& state) {
    const std::string& text = definition_text();
    for (auto _ : state) {
        auto defs = read<Defs>(text);
        if (!defs.has_value()) {
            state.SkipWithError(defs.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(defs->defs.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void BM_ReadValueTree(benchmark::State& state) {
    const std::string& text = definition_text();
    for (auto _ : state) {
        auto tree = read_value_tree(text);
        // A new tree per iteration: its allocation and release are timed too, unlike in the reused
        // variant below.
        if (!tree.has_value()) {
            state.SkipWithError(tree.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(tree->node_count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadValueTree)->Unit(benchmark::kMillisecond);

// The same into one tree reused across runs: parsing without fresh-memory page faults.
void BM_ReadValueTreeReused(benchmark::State& state) {
    const std::string& text = definition_text();
    // Declared outside the loop so that its storage can carry over; a new call of this function
    // starts again with an empty tree.
    ValueTree tree;
    for (auto _ : state) {
        // A reader advances through its text, so each iteration needs a new one to start from the
        // beginning.
        Reader reader(text);
        if (!reader.read_value(tree) || !reader.end()) {
            state.SkipWithError(reader.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(tree.node_count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadValueTreeReused)->Unit(benchmark::kMillisecond);

// No tree or record is filled here, so the gap to BM_ReadValueTree shows what storing the values
// costs.
void BM_SkipValue(benchmark::State& state) {
    const std::string& text = definition_text();
    for (auto _ : state) {
        Reader reader(text);
        const bool ok = reader.skip_value() && reader.end();
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SkipValue)->Unit(benchmark::kMillisecond);

void BM_WriteF64(benchmark::State& state) {
    std::vector<double> values;
    std::srand(7);
    // The fixed seed repeats the same values with the same C library. A draw of 0 gives -1000 and
    // 977,000 gives 0; most quotients by 977 have no short decimal form, so many digits must be
    // written.
    for (int i = 0; i < 4096; ++i) values.push_back(static_cast<double>(std::rand()) / 977.0 - 1000.0);
    std::string out;
    for (auto _ : state) {
        // Without this the output would grow with every pass; the buffer's capacity normally
        // stays, so later passes need no new memory.
        out.clear();
        for (const double v : values) write_f64(out, v);
        benchmark::DoNotOptimize(out.data());
    }
    // Items are single numbers, while the reported time is for one pass over all 4096.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_WriteF64);

}  // namespace bench
