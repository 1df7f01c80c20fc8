// The four UI definition components as the definition database meets them: registration,
// records built from entries, and the one diagnostic of a failed read, placed in the file.
#include "quillon_ui/def/factories.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillon_ui::def;
using quillon_defs::RefContext;
using quillon_defs::database::ComponentEntry;
using quillon_defs::diagnostic::SourceLocation;
using quillon_defs::registry::ComponentRegistry;
using quillon_defs::registry::DefFactory;
using quillon_ui::screens::UiScreenDef;

// An entry whose text starts at line 7, column 20 of its file.
ComponentEntry entry(std::string_view name, std::string text) {
    // The path is built from the component name, giving for example "components.UiScreenDef", the
    // prefix that the expected diagnostics show in parentheses. No override location is set, so
    // positions come from the file until a test adds one.
    return ComponentEntry{std::move(text),
                          SourceLocation{"m", "defs/ui.ron", "components." + std::string(name), 7, 20},
                          std::nullopt,
                          {}};
}

// Success returns the word "built" instead of failing here, so an input that unexpectedly parses
// shows up as a plain mismatch against the expected diagnostic.
template <typename T>
std::string diagnostic_of(std::string_view name, std::string text) {
    auto built = DefFactory<T>::build(entry(name, std::move(text)), RefContext{});
    if (built) return "built";
    return built.error().to_string();
}

template <typename T>
T record_of(std::string_view name, std::string text) {
    auto built = DefFactory<T>::build(entry(name, std::move(text)), RefContext{});
    // The conditional keeps error() from being called on a successful result, because the message
    // operand may be evaluated either way.
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().to_string());
    // The built record is type-erased, so it is taken out by its concrete type. The template
    // keyword is needed because the expression depends on T.
    return *std::move(built).value().into_any().template take<T>();
}

TEST(UiDefFactories, RegistersTheFourKindsInOrder) {
    ComponentRegistry registry;
    ASSERT_TRUE(register_ui_def_types(registry).has_value());
    EXPECT_EQ(registry.size(), 4u);
    EXPECT_EQ(registry.find("UiWindowDef")->type_path, "quillon_ui::def::UiWindowDef");
    EXPECT_EQ(registry.find("UiThemeDef")->type_path, "quillon_ui::def::UiThemeDef");
    EXPECT_EQ(registry.find("UiTemplateDef")->type_path, "quillon_ui::def::UiTemplateDef");
    EXPECT_EQ(registry.find("UiScreenDef")->type_path, "quillon_ui::screens::UiScreenDef");

    // A taken name stops the registration at that kind.
    ComponentRegistry taken;
    // An int registered under the window's name is enough to force the clash, since names must be
    // unique whatever the type.
    ASSERT_TRUE(taken.add("UiWindowDef", {}, quillon_ecs::type_id<int>(), "int").has_value());
    const auto refused = register_ui_def_types(taken);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "component name 'UiWindowDef' is empty or already registered");
    // A size of 1 shows that the refusal came at the first kind and that none of the other three
    // was added after it.
    EXPECT_EQ(taken.size(), 1u);
}

TEST(UiDefFactories, Records) {
    const UiScreenDef screen{{"m:hud", "m:map"}, true};
    // The struct name before the parenthesis is optional: this form has it and the next one omits
    // it, with a trailing comment that must be ignored.
    EXPECT_EQ(record_of<UiScreenDef>("UiScreenDef", "UiScreenDef(windows: [\"m:hud\", \"m:map\"], transparent: true)"),
              screen);
    EXPECT_EQ(record_of<UiScreenDef>("UiScreenDef", "(windows: [\"m:hud\", \"m:map\"], transparent: true) // done"),
              screen);
    // Leaving out transparent is allowed and yields the default, so the record equals a
    // default-constructed one; windows, by contrast, must be written.
    EXPECT_EQ(record_of<UiScreenDef>("UiScreenDef", "(windows: [])"), UiScreenDef{});
    EXPECT_EQ(record_of<UiThemeDef>("UiThemeDef", "UiThemeDef(styles: {})"), UiThemeDef{});
    EXPECT_EQ(record_of<UiTemplateDef>("UiTemplateDef", "(root: Panel())").root, NodeDef(Panel{}));
    EXPECT_EQ(record_of<UiWindowDef>("UiWindowDef", "(theme: \"m:t\", root: Panel())").theme, "m:t");
}

TEST(UiDefFactories, Diagnostics) {
    // The shared start of the expected strings, made of the mod and file that entry() puts in its
    // location.
    const std::string at = "[mod m] defs/ui.ron:";
    struct Case {
        std::string diagnostic;
        std::string expected;
    };
    // On the first line of the text the column is 20 plus the offset of the fault. In "(windows:
    // [5])" the 5 is at offset 11, hence 7:31. A missing field is placed at the closing
    // parenthesis, so "(params: [])" gives offset 11 and also 7:31. On later lines the column
    // counts from the start of that line.
    const Case cases[] = {
        {diagnostic_of<UiScreenDef>("UiScreenDef", "Screen(windows: [])"),
         at + "7:20 (components.UiScreenDef): Expected struct `UiScreenDef` but found `Screen`"},
        {diagnostic_of<UiScreenDef>("UiScreenDef", "(windows: []) (windows: [])"),
         at + "7:34 (components.UiScreenDef): Non-whitespace trailing characters"},
        {diagnostic_of<UiScreenDef>("UiScreenDef", ""),
         at + "7:20 (components.UiScreenDef): Expected opening `(` for struct `UiScreenDef`"},
        {diagnostic_of<UiScreenDef>("UiScreenDef", "(transparent: true)"),
         at + "7:38 (components.UiScreenDef.windows): Unexpected missing field named `windows` in `UiScreenDef`"},
        {diagnostic_of<UiScreenDef>("UiScreenDef", "(windows: [], transparent: 1)"),
         at + "7:47 (components.UiScreenDef.transparent): Expected boolean"},
        {diagnostic_of<UiScreenDef>("UiScreenDef", "(windows: [5])"),
         at + "7:31 (components.UiScreenDef.windows[0]): Expected string"},
        {diagnostic_of<UiScreenDef>("UiScreenDef", "(windows: [], modal: true)"),
         at + "7:34 (components.UiScreenDef.modal): Unexpected field named `modal` in `UiScreenDef`, expected either "
              "`windows` or `transparent` instead"},
        {diagnostic_of<UiTemplateDef>("UiTemplateDef", "(params: [])"),
         at + "7:31 (components.UiTemplateDef.root): Unexpected missing field named `root` in `UiTemplateDef`"},
        // An error on the third line of the text keeps its own column.
        {diagnostic_of<UiWindowDef>("UiWindowDef", "(\n  theme: \"m:t\",\n  root: Panel(children: [Label()]),\n)"),
         at + "9:32 (components.UiWindowDef.root.Panel.children[0].Label.text): Unexpected missing field named `text` "
              "in "
              "`Label`"},
        {diagnostic_of<UiThemeDef>("UiThemeDef", "(styles: {\"a\": (radius: 4)})"),
         at + "7:44 (components.UiThemeDef.styles.a.radius): Expected option"},
    };
    // EXPECT_EQ does not stop the loop, so one run lists each case that differs.
    for (const Case& c : cases) EXPECT_EQ(c.diagnostic, c.expected);
}

TEST(UiDefFactories, DiagnosticsMoveToWhereAPatchWroteTheValue) {
    ComponentEntry patched = entry("UiWindowDef", "(theme: \"m:t\", root: Panel(children: [Label()]))");
    // Two patch positions compete here: the override at 3:1 for the entry and a span at 5:9 for
    // the root field.
    patched.override_location = SourceLocation{"p", "patches/ui.ron", "", 3, 1};
    patched.spans.emplace("components.UiWindowDef.root", SourceLocation{"p", "patches/ui.ron", "", 5, 9});
    auto built = DefFactory<UiWindowDef>::build(patched, RefContext{});
    ASSERT_FALSE(built.has_value());
    // The missing text lies beneath root, so the span of that nearest written ancestor is used as
    // it stands: 5:9, not the override's 3:1 and not a position counted from 7:20. The path still
    // names the exact field.
    EXPECT_EQ(
        built.error().to_string(),
        "[mod p] patches/ui.ron:5:9 (components.UiWindowDef.root.Panel.children[0].Label.text): Unexpected missing "
        "field named `text` in `Label`");
}

TEST(UiDefFactories, RecordsAsComponents) {
    quillon_ecs::World world;
    const quillon_ecs::Entity entity = world.spawn();
    auto first = DefFactory<UiThemeDef>::build(entry("UiThemeDef", "(styles: {\"a\": ()})"), RefContext{});
    auto second = DefFactory<UiThemeDef>::build(entry("UiThemeDef", "(styles: {\"b\": ()})"), RefContext{});
    // Inserting consumes the built record, hence the moves. Both go to the same entity to see what
    // a second insertion does.
    std::move(first).value().insert(world, entity);
    std::move(second).value().insert(world, entity);
    EXPECT_TRUE(world.get<UiThemeDef>(entity)->styles.contains("b"));
    // The absence of "a" shows that the second theme replaced the first and that their styles were
    // not merged.
    EXPECT_FALSE(world.get<UiThemeDef>(entity)->styles.contains("a"));

    const quillon_ecs::Entity holder = world.spawn();
    auto template_def = DefFactory<UiTemplateDef>::build(
        entry("UiTemplateDef", "(root: Panel(children: [Label(text: Key(\"a\"))]))"), RefContext{});
    std::move(template_def).value().insert(world, holder);
    const quillon_ecs::Entity copy = world.clone_entity(holder);
    // The change is made deep in the copy's tree, at a label inside a panel, because a clone that
    // shared its child nodes would show it in the original too.
    world.get_mut<UiTemplateDef>(copy)->root.as<Panel>()->children[0].as<Label>()->text = TextSource::key("b");
    // The original still has its own key, so cloning the entity copied the whole node tree down to
    // the label.
    EXPECT_EQ(world.get<UiTemplateDef>(holder)->root.as<Panel>()->children[0].as<Label>()->text, TextSource::key("a"));
}

}  // namespace
