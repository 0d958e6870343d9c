// The modal dialogs and the rows that only log, store settings or clear the
// input; the answers without a presenter.
#include "DialogFixture.h"

#include "library/Function_Action.h"
#include "runtime/LoadGameData.h"
#include "runtime/Torvane.h"

namespace {

using ModalDialogs = DialogTest;

TEST_F(ModalDialogs, GetStringAndGetInteger)
{
    Dialog_Script_Push(DialogAnswer(true, "hello"));
    EXPECT_EQ(Text("get_string", {"Name?", "x"}), "hello");
    // Cancel gives an empty string, neither the default "x" nor the text carried by the answer.
    Dialog_Script_Push(DialogAnswer(false, "ignored"));
    EXPECT_EQ(Text("get_string", {"Name?", "x"}), "");

    struct Case { const char* typed; double value; };
    // The number at the start of the text counts and the rest is dropped: "12abc" gives 12.
    // Leading blanks, a sign and an exponent are read, so " -3.5e1" gives -35. Text without a
    // number, or no text, gives 0.
    const Case kCases[] = {{"12abc", 12}, {"42", 42}, {"abc", 0}, {" -3.5e1", -35}, {"", 0}};
    for (const Case& c : kCases) {
        Dialog_Script_Push(DialogAnswer(true, c.typed));
        EXPECT_EQ(Real("get_integer", {"How many?", 3}), c.value) << c.typed;
    }
    // Cancel gives undefined although "12" was typed, so a script can tell it from a typed 0.
    Dialog_Script_Push(DialogAnswer(false, "12"));
    EXPECT_EQ(Call("get_integer", {"How many?", 3}).v.kind, VALUE_UNDEFINED);
}

TEST_F(ModalDialogs, TheFormsCarryCaptionPromptWithLineBreaksAndDefault)
{
    static DialogForm s_form;
    g_DialogHost.ask = [](const DialogForm& form) {
        s_form = form;
        return DialogAnswer(true, "");
    };
    // The game header is a global that other tests read too, so its name is put back at the end.
    const std::string saved = g_GameHeader.displayName;
    g_GameHeader.displayName = "Fennick";
    // In the prompt a plain # becomes a carriage return, while a # after a backslash stays as a
    // character and loses the backslash. The default text is passed on untouched, so "a#b" keeps
    // its #.
    Text("get_string", {"first#second \\# third", "a#b"});
    EXPECT_EQ(s_form.kind, kDialogInput);
    EXPECT_EQ(s_form.caption, "Fennick");
    EXPECT_EQ(s_form.prompt, "first\rsecond # third");
    EXPECT_EQ(s_form.text, "a#b");
    // The argument is a real, and the form carries it as the text "12".
    Call("show_message", {12});
    EXPECT_EQ(s_form.kind, kDialogMessage);
    EXPECT_EQ(s_form.prompt, "12");
    g_GameHeader.displayName = saved;
}

TEST_F(ModalDialogs, QuestionsAnswerOneForYesAndLogHowTheyFinished)
{
    // The log is not cleared between the two questions. The searches stay distinct because OK and
    // Cancel write different endings.
    Dialog_Script_Push(DialogAnswer(true, ""));
    EXPECT_EQ(Real("show_question", {"Quit?"}), 1);
    EXPECT_NE(Log().find("Finished dialog - IDOK\n"), std::string::npos);
    Dialog_Script_Push(DialogAnswer(false, ""));
    EXPECT_EQ(Real("show_question", {"Quit?"}), 0);
    EXPECT_NE(Log().find("Finished dialog - IDCANCEL\n"), std::string::npos);
}

TEST_F(ModalDialogs, TheQuestionActionAsksTheSameCore)
{
    // The action's question takes its answers from the same script queue as show_question, so a
    // pushed OK comes back as true and a pushed cancel as false.
    Dialog_Script_Push(DialogAnswer(true, ""));
    EXPECT_TRUE(g_ActionHost.question("Again?"));
    Dialog_Script_Push(DialogAnswer(false, ""));
    EXPECT_FALSE(g_ActionHost.question("Again?"));
    EXPECT_EQ(Dialog_Script_Seen(), "11");
}

TEST_F(ModalDialogs, WithoutAPresenterMessagesAnswerOkQuestionsNoAndTheRestCancel)
{
    // This replaces the scripted presenter that SetUp installed, so the answers below come from
    // the headless routine and no script entry is needed.
    g_DialogHost.ask = Dialog_AnswerHeadless;
    Call("show_message", {"hi"});
    EXPECT_EQ(Real("show_question", {"?"}), 0);
    // The headless answer counts as a cancel, so the defaults, "default" here and 5 below, are not
    // returned.
    EXPECT_EQ(Text("get_string", {"?", "default"}), "");
    EXPECT_EQ(Call("get_integer", {"?", 5}).v.kind, VALUE_UNDEFINED);
    EXPECT_EQ(Text("get_open_filename", {"All|*.*", ""}), "");
    const std::string log = Log();
    EXPECT_NE(log.find("Dialog (message) \"hi\" not shown: answered OK\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Dialog (question) \"?\" not shown: answered No\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Dialog (input) \"?\" not shown: answered Cancel\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Dialog (open file)"), std::string::npos) << log;
}

TEST_F(ModalDialogs, LoggingRowsLogTheirLineAndGiveTheirResult)
{
    // result: 'r' a real, 's' a string, 'u' undefined.
    struct Case { const char* name; int argc; const char* line; char kind; double real; };
    // Each line is compared whole with the console's text, so spelling, spacing and the final
    // newline all belong to the expected result. A changed letter in a builtin's message fails its
    // row.
    const Case kCases[] = {
        {"show_info", 0, "show_info(str) not supported\n", 'u', 0},
        {"load_info", 1, "load_info(str) not supported\n", 'r', 0},
        {"show_message_ext", 4, "show_message_ext(str,but1,but2,but3) not impleneted\n", 'r', 1},
        {"show_menu", 2, "show_menu(str,default) not implemented.\n", 'r', 0},
        {"show_menu_pos", 4, "show_menu_pos(X,Y,str,default) not implemented.\n", 'r', 0},
        {"get_color", 1, "get_color(def) is not implemented\n", 'r', 0},
        {"get_directory", 1, "get_directory(dname) not implemented.\n", 's', 0},
        {"get_directory_alt", 2, "get_directory_alt(capt,root) not implemented.\n", 's', 0},
        {"message_background", 1, "message_background(back) not impleneted\n", 'u', 0},
        {"message_button", 1, "message_button(spr) not impleneted\n", 'u', 0},
        {"message_alpha", 1, "message_alpha(alpha) not impleneted\n", 'u', 0},
        {"message_text_font", 4, "message_text_font(name,size,color,style) not impleneted\n", 'u', 0},
        {"message_button_font", 4, "message_button_font(name,size,color,style) not impleneted\n", 'u', 0},
        {"message_input_font", 4, "message_input_font(name,size,color,style) not impleneted\n", 'u', 0},
        {"message_mouse_color", 1, "message_mouse_color(col) not impleneted\n", 'u', 0},
        {"message_input_color", 1, "message_input_color(col) not impleneted\n", 'u', 0},
        {"message_position", 2, "message_position(x,y) not impleneted\n", 'u', 0},
        {"message_size", 2, "message_size(w,h)not impleneted\n", 'u', 0},
        {"message_caption", 2, "message_caption(show,str) not impleneted\n", 'u', 0},
    };
    for (const Case& c : kCases) {
        // Clearing the debug console for each row lets the comparison be exact: it then holds the
        // output of this one call.
        m_debug.Clear();
        // Call takes an initializer list, whose length is fixed in the source, so the argument
        // list is built by hand here. All the arguments are the real 1. The pointers refer into
        // args, which must not grow once they are taken.
        std::vector<DialogValue> args(size_t(c.argc), DialogValue(1.0));
        std::vector<RValue*> ptrs;
        for (DialogValue& a : args) ptrs.push_back(&a.v);
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id)) << c.name;
        DialogValue result;
        Builtin_Call(nullptr, nullptr, &result.v, c.argc, id, ptrs.data());
        EXPECT_EQ(TestSupport_ConsoleText(m_debug), c.line) << c.name;
        switch (c.kind) {
        case 'r':
            EXPECT_EQ(result.v.kind, VALUE_REAL) << c.name;
            EXPECT_EQ(result.v.val, c.real) << c.name;
            break;
        case 's':
            // This is an ASSERT because the length below is meaningful only for a string value.
            ASSERT_EQ(result.v.kind, VALUE_STRING) << c.name;
            EXPECT_EQ(RValue_GetStringLength(result.v), 0u) << c.name;
            break;
        // The rows marked 'u' must leave the result undefined, not a real 0.
        default: EXPECT_EQ(result.v.kind, VALUE_UNDEFINED) << c.name; break;
        }
    }
}

TEST_F(ModalDialogs, SplashAndShowRowsStoreTheirSettingsAndShowNothing)
{
    Call("splash_set_caption", {"Intro"});
    Call("splash_set_size", {320, 200});
    Call("splash_set_color", {255});
    Call("splash_set_scale", {1.5});
    Call("splash_set_interrupt", {1});
    Call("splash_set_border", {0});
    EXPECT_EQ(g_SplashSettings.caption, "Intro");
    EXPECT_EQ(g_SplashSettings.width, 320);
    EXPECT_EQ(g_SplashSettings.height, 200);
    EXPECT_EQ(g_SplashSettings.colour, 255);
    EXPECT_EQ(g_SplashSettings.scale, 1.5);
    EXPECT_TRUE(g_SplashSettings.interrupt);
    EXPECT_FALSE(g_SplashSettings.border);

    // The second argument is the full-screen flag, stored here as true, and main becomes false.
    // show_text below turns both round: its 0 clears fullscreen and main becomes true.
    Call("show_image", {"title.png", 1, 100});
    EXPECT_TRUE(g_SplashSettings.fullscreen);
    EXPECT_FALSE(g_SplashSettings.main);
    Call("show_text", {"readme.txt", 0, 65280, 10});
    EXPECT_FALSE(g_SplashSettings.fullscreen);
    EXPECT_TRUE(g_SplashSettings.main);
    // The colour passed to show_text replaces the 255 stored by splash_set_color, as both write
    // the same field.
    EXPECT_EQ(g_SplashSettings.colour, 65280);
    for (const char* row : {"splash_show_video", "splash_show_image", "splash_show_text"})
        EXPECT_EQ(Call(row, {"missing.file", 1}).v.kind, VALUE_UNDEFINED) << row;
    // Leaving out the first letter lets the search find both "Error" and "error". The files named
    // above do not exist, and that must not be reported.
    EXPECT_EQ(Log().find("rror"), std::string::npos) << Log();

    // The settings are global, so the reset of the run state has to clear them as well.
    Runner_ResetState();
    EXPECT_EQ(g_SplashSettings.caption, "");
}

TEST_F(ModalDialogs, FitToTextGrowsByTheRowsEachPieceNeeds)
{
    // Every byte 4 units wide; the control is 40 units wide and one 8-unit row high.
    auto measure = [](const std::string& piece, void*) { return int(piece.size()) * 4; };
    struct Case { const char* text; int rows; int grow; };
    // Each piece between carriage returns needs its width / 40 + 1 rows, in whole numbers, and an
    // empty piece still takes one. In the last case 31 bytes are 124 units, so 124 / 40 + 1 = 4
    // rows, and the two empty pieces make it 6. One row is already there, so the form grows by 5 *
    // 8 = 40.
    const Case kCases[] = {
        {"short", 1, 0},
        {"exactly ten", 2, 8},             // 44 / 40 + 1
        {"one\rtwo", 2, 8},
        {"", 1, 0},
        {"0123456789012345678901234567890\r\r", 4 + 1 + 1, 40},
    };
    for (const Case& c : kCases) {
        DialogFit fit = Dialog_FitToText(c.text, 40, 8, 8, measure, nullptr);
        EXPECT_EQ(fit.rows, c.rows) << c.text;
        EXPECT_EQ(fit.grow, c.grow) << c.text;
        EXPECT_EQ(fit.controlHeight, c.rows * 8) << c.text;
    }
}

TEST(DialogPlatform, IsLittleEndian)
{
    EXPECT_FALSE(Platform_IsBigEndian());
}

} // namespace
