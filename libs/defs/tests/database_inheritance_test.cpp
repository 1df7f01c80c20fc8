// Inheritance expansion: effective components, removed names, memoized chains, broken chains.
#include "database_inheritance.hpp"

#include "mod_tree.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_defs::database;
using quillon_defs::testing::loaded_def;
using quillon_defs::testing::loaded_defs;
using quillon_defs::testing::loaded_location;

std::map<std::string, std::string> texts_of(const ComponentMap& components) {
    std::map<std::string, std::string> out;
    for (const auto& [name, entry] : components) out.emplace(name, entry.text);
    return out;
}

TEST(Inheritance, OwnComponentsReplaceInheritedOnesWhole) {
    LoadedDefs loaded = loaded_defs(
        {loaded_def("a:base", std::nullopt, {{"Sprite", "Sprite(size: 1, tint: red)"}, {"Collider", "(r: 1)"}}),
         loaded_def("a:x", "a:base", {{"Sprite", "Sprite(size: 2)"}}), loaded_def("a:y", "a:base", {}),
         loaded_def("a:plain", std::nullopt, {{"Size", "(value: 1)"}})});
    loaded.at("a:y").removed_components.insert("Collider");
    ExpandedMap expanded;
    for (const char* id : {"a:x", "a:y", "a:plain"})
        ASSERT_TRUE(expand_inheritance(id, loaded, expanded).has_value()) << id;
    using Texts = std::map<std::string, std::string>;
    EXPECT_EQ(texts_of(expanded.at("a:x")), (Texts{{"Collider", "(r: 1)"}, {"Sprite", "Sprite(size: 2)"}}));
    // A patch removed Collider from a:y; a:base keeps it.
    EXPECT_EQ(texts_of(expanded.at("a:y")), (Texts{{"Sprite", "Sprite(size: 1, tint: red)"}}));
    EXPECT_EQ(texts_of(expanded.at("a:base")),
              (Texts{{"Collider", "(r: 1)"}, {"Sprite", "Sprite(size: 1, tint: red)"}}));
    EXPECT_EQ(expanded.at("a:plain"), loaded.at("a:plain").components);
    // The inherited entry is the parent's, location included.
    EXPECT_EQ(expanded.at("a:x").at("Collider"), loaded.at("a:base").components.at("Collider"));

    // The taking form gives the same result and leaves the own components empty.
    ExpandedMap taken;
    for (const char* id : {"a:x", "a:y", "a:plain"})
        ASSERT_TRUE(expand_inheritance_taking(id, loaded, taken).has_value()) << id;
    EXPECT_EQ(taken, expanded);
    for (const auto& [id, def] : loaded) EXPECT_TRUE(def.components.empty()) << id;
}

TEST(Inheritance, ChainIsStoredOnceAndReused) {
    LoadedDefs loaded = loaded_defs({loaded_def("a:x", "a:y", {{"X", "1"}}), loaded_def("a:y", "a:z", {{"Y", "2"}}),
                                     loaded_def("a:z", std::nullopt, {{"Z", "3"}})});
    ExpandedMap expanded;
    ASSERT_TRUE(expand_inheritance("a:x", loaded, expanded).has_value());
    ASSERT_EQ(expanded.size(), 3u);
    EXPECT_EQ(expanded.at("a:x").size(), 3u);
    EXPECT_EQ(expanded.at("a:y").size(), 2u);
    // An entry already there is used as it is: a later call for a:y changes nothing, and a
    // new child of a:y builds on the stored entry.
    expanded.at("a:y").erase("Z");
    loaded.emplace("a:w", loaded_def("a:w", "a:y"));
    ASSERT_TRUE(expand_inheritance("a:y", loaded, expanded).has_value());
    ASSERT_TRUE(expand_inheritance("a:w", loaded, expanded).has_value());
    EXPECT_EQ(texts_of(expanded.at("a:w")), (std::map<std::string, std::string>{{"Y", "2"}}));
}

TEST(Inheritance, BrokenChains) {
    const LoadedDefs loaded =
        loaded_defs({loaded_def("a:self", "a:self"), loaded_def("a:x", "a:y"), loaded_def("a:y", "a:x"),
                     loaded_def("a:z", "a:x"), loaded_def("b:y", "b:missing"), loaded_def("b:x", "b:y")});
    struct Case {
        const char* id;
        const char* message;
        const char* at;  // the id whose location carries the diagnostic
    };
    const Case cases[] = {
        {"a:self", "inheritance cycle: a:self -> a:self", "a:self"},
        {"a:x", "inheritance cycle: a:x -> a:y -> a:x", "a:x"},
        {"a:y", "inheritance cycle: a:y -> a:x -> a:y", "a:y"},
        {"a:z", "inheritance cycle: a:z -> a:x -> a:y -> a:x", "a:x"},
        {"b:x", "unknown parent 'b:missing'", "b:y"},
        {"b:y", "unknown parent 'b:missing'", "b:y"},
    };
    for (const Case& c : cases) {
        ExpandedMap expanded;
        const auto result = expand_inheritance(c.id, loaded, expanded);
        ASSERT_FALSE(result.has_value()) << c.id;
        EXPECT_EQ(result.error(), Diagnostic(loaded_location(c.at), c.message)) << c.id;
        // A failure stores nothing, not even for sound ancestors.
        EXPECT_TRUE(expanded.empty()) << c.id;
    }
}

}  // namespace
