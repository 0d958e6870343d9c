/*
 * Implements the script builtins for messages, questions, text prompts, file names and splash
 * settings, and registers them. A handler converts its arguments with ShownText or PlainText,
 * calls the Dialog_, InputQuery_ or Splash_ function that does the work, and puts the outcome in
 * result. Blocking messages and text prompts run between the host's beforeModal and afterModal
 * hooks, and many handlers finish with IO_Clear. Splash handlers share g_SplashSettings, so a
 * value set by one call stays for later ones. Unsupported builtins come from a table whose rows
 * only log a line and return a fixed value.
 */
#include "files/Function_Dialogs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/Utf8.h"
#include "files/InputQuery.h"
#include "runtime/IO.h"
#include "runtime/LoadGameData.h"

std::string Dialog_Caption()
{
    return g_GameHeader.displayName;
}

bool Dialog_ActionQuestion(const char* text)
{
    // The temporary caption lives until the end of the full expression, so its c_str() stays valid
    // for the whole call.
    return Dialog_Question(Dialog_Caption().c_str(), text);
}

void Dialog_ActionMessage(const char* text)
{
    Dialog_Message(Dialog_Caption().c_str(), text);
}

namespace {

// The text of a value as it appears in a dialog: its text form with "#" as
// a line break and "\#" as "#".
std::string ShownText(const RValue& value)
{
    std::string text = RValue_ToText(value);
    Text_HashToNewline(text.data());
    // The conversion works in place and can shorten the text: the four characters a\#b become the
    // three of a#b. The string object still has its old length, so it is cut back to the new
    // terminator.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The text of a value as given (defaults, names, filters): a string's own
// bytes, undefined as nothing, anything else its text form.
std::string PlainText(const RValue& value)
{
    if (value.Kind() == VALUE_UNDEFINED) return {};
    if (value.Kind() == VALUE_STRING) {
        const char* s = RValue_GetString(value);
        // A null pointer is replaced by an empty literal, because building a std::string from null
        // is undefined.
        return s ? s : "";
    }
    return RValue_ToText(value);
}

void SetText(RValue& result, const std::string& text)
{
    RValue_SetString(result, text.c_str());
}

void Log(const char* line)
{
    // The line is passed as an argument and not as the format, so a percent sign in it would be
    // printed literally.
    g_DebugConsole->Output("%s", line);
}

// ---------------------------------------------------------------------------
// Messages and questions

void F_ShowMessage(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    // The two hooks must stay paired around the blocking call; a return between them would leave
    // the host without its afterModal.
    g_DialogHost.beforeModal();
    Dialog_Message(Dialog_Caption().c_str(), ShownText(args[0]).c_str());
    g_DialogHost.afterModal();
    // Clearing comes after the box has closed, so that the key or click that dismissed it is
    // covered too.
    IO_Clear();
}

void F_ShowQuestion(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_DialogHost.beforeModal();
    // The answer waits in a local so that afterModal runs before result is written.
    const bool yes = Dialog_Question(Dialog_Caption().c_str(), ShownText(args[0]).c_str());
    g_DialogHost.afterModal();
    result = RValue_MakeReal(yes ? 1 : 0);
    IO_Clear();
}

void F_ShowMessageAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The asynchronous forms don't use the modal hooks. The script receives the number returned by
    // the InputQuery call.
    result = RValue_MakeReal(InputQuery_ShowMessageAsync(Dialog_Caption().c_str(), ShownText(args[0]).c_str()));
    IO_Clear();
}

void F_ShowQuestionAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(InputQuery_ShowQuestionAsync(Dialog_Caption().c_str(), ShownText(args[0]).c_str()));
    IO_Clear();
}

void F_ShowError(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    // The message goes through PlainText, so a "#" in it stays a "#". The second argument counts
    // as true from 0.5 upwards.
    Error_Show_Action(PlainText(args[0]).c_str(), RValue_ToReal(args[1]) >= 0.5);
}

// ---------------------------------------------------------------------------
// Text input

void F_GetString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string answer;
    g_DialogHost.beforeModal();
    // The prompt has its "#" converted but the default answer does not, so a default containing
    // "#" reaches the user unchanged. The return value is not consulted: result becomes a string
    // with whatever answer holds.
    Dialog_InputQuery(Dialog_Caption().c_str(), ShownText(args[0]).c_str(), PlainText(args[1]).c_str(), answer);
    g_DialogHost.afterModal();
    SetText(result, answer);
    IO_Clear();
}

void F_GetInteger(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    std::string answer;
    g_DialogHost.beforeModal();
    const bool entered =
        Dialog_InputQuery(Dialog_Caption().c_str(), ShownText(args[0]).c_str(), PlainText(args[1]).c_str(), answer);
    g_DialogHost.afterModal();
    // When nothing was entered, result stays undefined, which a script can tell from an entered 0.
    // The number is not rounded: "12.7" gives 12.7, while text without a leading number, such as
    // "abc", gives 0.
    if (entered) result = RValue_MakeReal(std::strtod(answer.c_str(), nullptr));
    IO_Clear();
}

// Serves both get_string_async and get_integer_async, since the default is passed on as text in
// either case.
void F_GetStringAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(InputQuery_GetStringAsync(Dialog_Caption().c_str(), ShownText(args[0]).c_str(),
                                                       PlainText(args[1]).c_str()));
}

void F_GetLoginAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Kept in a named string, not a temporary, so that this copy can be wiped after the call that
    // reads it has returned.
    std::string password = PlainText(args[1]);
    result = RValue_MakeReal(InputQuery_GetLoginAsync(PlainText(args[0]).c_str(), password.c_str()));
    Dialog_Wipe(password);
}

// ---------------------------------------------------------------------------
// File names

void FileResult(RValue& result, const std::string& path)
{
    SetText(result, path);
    IO_Clear();
}

void F_GetOpenFilename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The last two parameters are null here, while the ext form passes text for both, even when
    // that text is empty.
    FileResult(result, Dialog_OpenFileName(PlainText(args[0]).c_str(), PlainText(args[1]).c_str(), nullptr, nullptr));
}

void F_GetSaveFilename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FileResult(result, Dialog_SaveFileName(PlainText(args[0]).c_str(), PlainText(args[1]).c_str(), nullptr, nullptr));
}

void F_GetOpenFilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FileResult(result, Dialog_OpenFileName(PlainText(args[0]).c_str(), PlainText(args[1]).c_str(),
                                           PlainText(args[2]).c_str(), PlainText(args[3]).c_str()));
}

void F_GetSaveFilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FileResult(result, Dialog_SaveFileName(PlainText(args[0]).c_str(), PlainText(args[1]).c_str(),
                                           PlainText(args[2]).c_str(), PlainText(args[3]).c_str()));
}

// ---------------------------------------------------------------------------
// Rows that only log their line. Each entry: the line, the result (0: a
// real 0, 1: a real 1, 'u': undefined, 's': an empty string) and whether
// the input is cleared afterwards.

struct LoggedRow {
    const char* name;
    int argc;
    const char* line;
    // 0 and 1 are the numeric values, not the characters '0' and '1', whereas 'u' and 's' are
    // characters. The switch in F_Logged depends on this distinction.
    char result;
    bool clearInput;
};

// A row's position is its template index. Both the handlers and their registration are derived
// from the table, so a new row needs no further code.
const LoggedRow kLoggedRows[] = {
    {"show_info", 0, "show_info(str) not supported\n", 'u', true},
    {"load_info", 1, "load_info(str) not supported\n", 0, false},
    {"show_message_ext", 4, "show_message_ext(str,but1,but2,but3) not impleneted\n", 1, true},
    {"show_menu", 2, "show_menu(str,default) not implemented.\n", 0, true},
    {"show_menu_pos", 4, "show_menu_pos(X,Y,str,default) not implemented.\n", 0, true},
    {"get_color", 1, "get_color(def) is not implemented\n", 0, true},
    {"get_directory", 1, "get_directory(dname) not implemented.\n", 's', true},
    {"get_directory_alt", 2, "get_directory_alt(capt,root) not implemented.\n", 's', true},
    {"message_background", 1, "message_background(back) not impleneted\n", 'u', false},
    {"message_button", 1, "message_button(spr) not impleneted\n", 'u', false},
    {"message_alpha", 1, "message_alpha(alpha) not impleneted\n", 'u', false},
    {"message_text_font", 4, "message_text_font(name,size,color,style) not impleneted\n", 'u', false},
    {"message_button_font", 4, "message_button_font(name,size,color,style) not impleneted\n", 'u', false},
    {"message_input_font", 4, "message_input_font(name,size,color,style) not impleneted\n", 'u', false},
    {"message_mouse_color", 1, "message_mouse_color(col) not impleneted\n", 'u', false},
    {"message_input_color", 1, "message_input_color(col) not impleneted\n", 'u', false},
    {"message_position", 2, "message_position(x,y) not impleneted\n", 'u', false},
    {"message_size", 2, "message_size(w,h)not impleneted\n", 'u', false},
    {"message_caption", 2, "message_caption(show,str) not impleneted\n", 'u', false},
};

// A handler gets no hint of the name it was called by, so each row has its own instantiation, with
// N fixing the row at compile time.
template <int N>
void F_Logged(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const LoggedRow& row = kLoggedRows[N];
    Log(row.line);
    switch (row.result) {
    case 0: result = RValue_MakeReal(0); break;
    case 1: result = RValue_MakeReal(1); break;
    case 's': RValue_SetString(result, ""); break;
    // Covers 'u', and would give undefined for any code not listed above.
    default: RValue_SetUndefined(result); break;
    }
    if (row.clearInput) IO_Clear();
}

// The fold over the comma operator expands to one registration per index, in table order.
template <int... I>
void AddLoggedRows(std::integer_sequence<int, I...>)
{
    (Code_Function_Add(kLoggedRows[I].name, F_Logged<I>, kLoggedRows[I].argc, false), ...);
}

// ---------------------------------------------------------------------------
// Splash and show: the settings are kept, nothing is shown.

bool Flag(const RValue& v)
{
    // Negative numbers count as false, so -1 does not switch a setting on.
    return RValue_ToReal(v) >= 0.5;
}

int32_t Int(const RValue& v)
{
    // Rounds to the nearest integer, with halves going away from zero: 2.5 gives 3 and -2.5 gives
    // -3.
    return int32_t(std::lround(RValue_ToReal(v)));
}

void F_SplashSetCaption(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    g_SplashSettings.caption = PlainText(args[0]);
}

// The member pointer is a template argument, so one body serves all the bool settings while each
// instantiation keeps the plain handler signature.
template <bool SplashSettings::*Field>
void F_SplashSetFlag(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    g_SplashSettings.*Field = Flag(args[0]);
}

void F_SplashSetSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    // Both numbers are stored as rounded, with no range check, so zero and negative sizes are kept
    // too.
    g_SplashSettings.width = Int(args[0]);
    g_SplashSettings.height = Int(args[1]);
}

void F_SplashSetColor(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    g_SplashSettings.colour = Int(args[0]);
}

void F_SplashSetScale(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    // Unlike the size and colour, the scale is kept as a real, so 0.5 is preserved.
    g_SplashSettings.scale = RValue_ToReal(args[0]);
}

void F_SplashShowVideo(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    Splash_ShowVideo(PlainText(args[0]).c_str(), Flag(args[1]));
    IO_Clear();
}

void F_SplashShowImage(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    Splash_ShowImage(PlainText(args[0]).c_str(), Int(args[1]));
    IO_Clear();
}

void F_SplashShowText(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    Splash_ShowText(PlainText(args[0]).c_str(), Int(args[1]));
    IO_Clear();
}

// Sets fullscreen and main as opposites, replacing whatever splash_set_fullscreen or
// splash_set_main stored before. The choice persists after the show call.
void SetShowMode(const RValue& full)
{
    g_SplashSettings.fullscreen = Flag(full);
    g_SplashSettings.main = !g_SplashSettings.fullscreen;
}

void F_ShowImage(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    // The mode is stored before the show call so that it is already in place when Splash_ShowImage
    // runs.
    SetShowMode(args[1]);
    Splash_ShowImage(PlainText(args[0]).c_str(), Int(args[2]));
    IO_Clear();
}

void F_ShowVideo(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    SetShowMode(args[1]);
    Splash_ShowVideo(PlainText(args[0]).c_str(), Flag(args[2]));
    IO_Clear();
}

void F_ShowText(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetUndefined(result);
    SetShowMode(args[1]);
    // This overwrites the colour given to splash_set_color, and it remains in force for later
    // calls.
    g_SplashSettings.colour = Int(args[2]);
    Splash_ShowText(PlainText(args[0]).c_str(), Int(args[3]));
    IO_Clear();
}

} // namespace

void InitDialogFunctions()
{
    // The handlers ignore the argc they receive, so a row's count must cover the highest index its
    // handler reads. F_ShowText, for instance, reads args[3] and is listed with 4.
    struct Row { const char* name; BuiltinHandler handler; int argc; };
    static const Row kRows[] = {
        {"show_message", F_ShowMessage, 1},
        {"show_question", F_ShowQuestion, 1},
        {"show_message_async", F_ShowMessageAsync, 1},
        {"show_question_async", F_ShowQuestionAsync, 1},
        {"show_error", F_ShowError, 2},
        {"get_string", F_GetString, 2},
        {"get_integer", F_GetInteger, 2},
        {"get_string_async", F_GetStringAsync, 2},
        {"get_integer_async", F_GetStringAsync, 2},
        {"get_login_async", F_GetLoginAsync, 2},
        {"get_open_filename", F_GetOpenFilename, 2},
        {"get_save_filename", F_GetSaveFilename, 2},
        {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
        {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
    };
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.argc, false);
    // The quotient of the sizes is the row count, 19 for the present table, so the sequence runs
    // from 0 to 18.
    AddLoggedRows(std::make_integer_sequence<int, int(sizeof(kLoggedRows) / sizeof(kLoggedRows[0]))>());

    // The splash and show rows carry the builtin flag.
    static const Row kSplashRows[] = {
        {"splash_set_caption", F_SplashSetCaption, 1},
        {"splash_set_fullscreen", F_SplashSetFlag<&SplashSettings::fullscreen>, 1},
        {"splash_set_border", F_SplashSetFlag<&SplashSettings::border>, 1},
        {"splash_set_size", F_SplashSetSize, 2},
        {"splash_set_adapt", F_SplashSetFlag<&SplashSettings::adapt>, 1},
        {"splash_set_top", F_SplashSetFlag<&SplashSettings::top>, 1},
        {"splash_set_color", F_SplashSetColor, 1},
        {"splash_set_main", F_SplashSetFlag<&SplashSettings::main>, 1},
        {"splash_set_scale", F_SplashSetScale, 1},
        {"splash_set_cursor", F_SplashSetFlag<&SplashSettings::cursor>, 1},
        {"splash_set_interrupt", F_SplashSetFlag<&SplashSettings::interrupt>, 1},
        {"splash_set_stop_key", F_SplashSetFlag<&SplashSettings::stopKey>, 1},
        {"splash_set_stop_mouse", F_SplashSetFlag<&SplashSettings::stopMouse>, 1},
        {"splash_show_video", F_SplashShowVideo, 2},
        {"splash_show_image", F_SplashShowImage, 2},
        {"splash_show_text", F_SplashShowText, 2},
        {"show_image", F_ShowImage, 3},
        {"show_video", F_ShowVideo, 3},
        {"show_text", F_ShowText, 4},
    };
    for (const Row& r : kSplashRows) Code_Function_Add(r.name, r.handler, r.argc, true);
}
