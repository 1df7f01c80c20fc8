// quillon_demo's pages driven headless through the automation agent, as a keyboard player
// and a tool meet them: the focused widget takes Enter, Space and the arrows before the
// game's bindings do (Space ticks a check box and leaves the clock running, until Escape
// gives the keys back), the arrows walk the gallery's controls, the agent chooses the
// options of the gallery's and the saves page's selects, it types into a text box, and it
// selects a tree row and folds it with the arrows.
#include "quillon_test/temp_tree.hpp"

#include "agent_conversation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon_e2e::Conversation;
using quillon_e2e::converse;
using quillon_e2e::HEADLESS_END;
using quillon_e2e::ok_answer;
using quillon_e2e::Stage;

const std::vector<std::string> GALLERY = {"--headless", "--console-stdio", "--scene", "ui", "--sprites", "3"};

TEST(DemoAgentUi, EnterAndSpaceActivateTheFocusedWidgetAndNotTheGamesBindings) {
    const std::string check = R"(CheckBox \"Remember me\" [core:ui_gallery/check] actionable checked=)";
    const Conversation talk = converse(HEADLESS_END, GALLERY,
                                       {{R"(Button \"Toast\")", "", "ui.focus Toast", ""},
                                        {"focused: core:ui_gallery/toast", "", "input.key Enter tap", ""},
                                        // Enter pushed a toast.
                                        {"Toast #1", "", "ui.focus check", ""},
                                        {"focused: core:ui_gallery/check", "", "input.key Space tap", ""},
                                        // Space ticked the box and did not pause the clock.
                                        {check + "false", "", "", ""},
                                        {"paused=false", "", "input.key Escape tap", "", "tick"},
                                        // Escape gave the keys back: the next Space pauses.
                                        {check + "false", "focused:", "input.key Space tap", ""},
                                        {"paused=true", "", "", "input.key Space tap", "tick"}});
    EXPECT_EQ(talk.reached, 8u);
}

TEST(DemoAgentUi, TheArrowsStepTheSliderAndWalkToTheSpinButton) {
    // Arrow keys reach no text box (a click or a focus request does); from the slider Down
    // goes on to the spin button and the radio group.
    converse(HEADLESS_END, GALLERY,
             {{R"([core:ui_gallery/slider] actionable value=40")", "", "ui.focus slider", ""},
              {"focused: core:ui_gallery/slider", "", "input.key ArrowRight tap", ""},
              {R"([core:ui_gallery/slider] actionable value=41")", "", "input.key ArrowDown tap", ""},
              {"focused: core:ui_gallery/count", "", "input.key ArrowDown tap", ""},
              {"focused: core:ui_gallery/radio.", "", "input.key ArrowUp tap", ""},
              {"focused: core:ui_gallery/count", "", "", ""}});
}

TEST(DemoAgentUi, TabAndShiftTabMoveTheFocusAndLeaveTheSceneWhereItIs) {
    // Tab switches the scene only while no node holds the focus (F1 always does).
    const std::string scene_ui = R"({"level":"info","text":"Ui"})";
    converse(HEADLESS_END, GALLERY,
             {{R"([core:ui_gallery/slider] actionable)", "", "ui.focus slider", ""},
              {"focused: core:ui_gallery/slider", "", "input.key Tab tap", ""},
              {"focused: core:ui_gallery/count", "", "input.key ShiftLeft down", ""},
              {"", "", "input.key Tab tap", ""},
              {"focused: core:ui_gallery/slider", "", "input.key ShiftLeft up", ""},
              {scene_ui, "", "", "", "state"}});
}

TEST(DemoAgentUi, TheLanguageKeyMovesTheGallerysLanguageChoice) {
    // G switches the locale; the Language radio shows the language the page now speaks.
    converse(
        HEADLESS_END, GALLERY,
        {{R"(Tab \"Choosers\")", "", "ui.activate Choosers", ""},
         {R"(RadioButton \"English\" [core:ui_gallery/lang.0] actionable checked=true)", "", "input.key KeyG tap", ""},
         {R"([core:ui_gallery/lang.1] actionable checked=true)", "", "", "input.key KeyG tap"}});
}

TEST(DemoAgentUi, EscShowsTheMenuThatTheKeyboardWalksAndClosesAgain) {
    // Esc opens the menu with Resume focused; Esc closes it; the arrows and Enter reach a
    // scene button, which goes to that scene and closes the menu; Quit ends the run.
    const std::string menu = R"(Dialog \"Menu\" [core:ui_menu] modal)";
    const Conversation talk =
        converse(HEADLESS_END, {"--headless", "--console-stdio", "--sprites", "3"},
                 {{"[core:ui_stagebar]", "", "input.key Escape tap", ""},
                  {"focused: core:ui_menu/resume", "", "input.key Escape tap", ""},
                  {"[core:ui_stagebar]", "core:ui_menu", "input.key Escape tap", ""},
                  {menu, "", "", ""},
                  {"focused: core:ui_menu/resume", "", "input.key ArrowDown tap", ""},
                  {"focused: core:ui_menu/scenes.scene_sprites", "", "input.key ArrowRight tap", ""},
                  {"focused: core:ui_menu/scenes.scene_collision", "", "input.key Enter tap", ""},
                  {R"({"level":"info","text":"Collision"})", "", "", "", "state"},
                  {"[core:ui_stagebar]", "core:ui_menu", "input.key Escape tap", ""},
                  {R"(Button \"Quit\" [core:ui_menu/quit] actionable)", "", "ui.activate Quit", ""}});
    EXPECT_THAT(talk.result.err, ::testing::HasSubstr("UI action 'scene:collision' from core:ui_menu"));
    EXPECT_THAT(talk.result.err, ::testing::HasSubstr("UI action 'menu:quit' from core:ui_menu"));
}

TEST(DemoAgentUi, TheAgentChoosesTheOptionsOfSelects) {
    // By label and by the option's path; the list closes and the page is usable again.
    const Conversation talk =
        converse(HEADLESS_END, GALLERY,
                 {{R"(Tab \"Choosers\")", "", "ui.activate Choosers", ""},
                  {R"(ComboBox \"Beta\" [core:ui_gallery/select] actionable)", "", "ui.activate select", ""},
                  {R"(Option \"Gamma\" [core:ui_gallery/select.listbox.2] actionable)", "", "ui.activate Gamma", ""},
                  {R"(ComboBox \"Gamma\" [core:ui_gallery/select] actionable expanded=false)", "select.listbox",
                   "ui.activate theme", ""},
                  {"theme.listbox.2", "", "ui.activate theme.listbox.2", ""},
                  {R"(Text \"Theme: Light\")", "theme.listbox", "ui.activate scale", ""},
                  {"scale.listbox.2", "", "ui.activate scale.listbox.2", ""},
                  {R"(ComboBox \"125%\" [core:ui_gallery/scale] actionable expanded=false)", "scale.listbox", "", ""}});
    EXPECT_EQ(talk.answers,
              (std::vector<std::string>{ok_answer("ui.activate Choosers"), ok_answer("ui.activate select"),
                                        ok_answer("ui.activate Gamma"), ok_answer("ui.activate theme"),
                                        ok_answer("ui.activate theme.listbox.2"), ok_answer("ui.activate scale"),
                                        ok_answer("ui.activate scale.listbox.2")}));
}

TEST(DemoAgentUi, TheAgentPicksASlotToLoad) {
    quillon_test::TempDir data;
    converse(HEADLESS_END, {"--headless", "--console-stdio", "--scene", "saves", "--sprites", "3"},
             {{R"(Button \"Quick save\")", "", "ui.activate Quick save", ""},
              {"Saved 'quick'", "", "ui.activate pick", ""},
              {"[core:ui_saves/pick.listbox.0] actionable", "", "ui.activate pick.listbox.0", ""},
              {R"(ComboBox \"quick - tick )", "pick.listbox", "ui.activate Load picked slot", ""},
              {R"(Text \"Loaded 3 entities\")", "", "", ""}},
             {{"XDG_DATA_HOME", data.path().string()}});
}

TEST(DemoAgentUi, TheAgentFocusesTheTextBoxAndTypesIntoIt) {
    converse(HEADLESS_END, GALLERY,
             {{R"(TextBox \"Type something\" [core:ui_gallery/input] actionable text=\"\")", "", "ui.focus input", ""},
              {"focused: core:ui_gallery/input", "", "input.text hello", ""},
              {R"([core:ui_gallery/input] actionable text=\"hello\")", "", "input.key Enter tap", ""},
              // Enter ends the typing: later text goes nowhere.
              {R"(text=\"hello\")", "focused: core:ui_gallery/input", "input.text x", ""},
              {R"(text=\"hello\")", "", "", ""}});
}

TEST(DemoAgentUi, TheAgentSelectsATreeRowAndTheArrowsFoldIt) {
    // Activation selects a row, as a click on it does; the arrows fold and unfold it, as a
    // click on its chevron does.
    converse(HEADLESS_END, GALLERY,
             {{R"(Tab \"Data\")", "", "ui.activate Data", ""},
              {R"(TreeItem \"render\" [core:ui_gallery/tree.body.1] actionable expanded=true)", "",
               "ui.activate render", ""},
              {"focused: core:ui_gallery/tree.body.1", "", "input.key ArrowLeft tap", ""},
              {R"(TreeItem \"render\" [core:ui_gallery/tree.body.1] actionable expanded=false)", "sprites & atlas",
               "input.key ArrowRight tap", ""},
              {R"(TreeItem \"sprites & atlas\")", "", "", ""}});
}

}  // namespace
