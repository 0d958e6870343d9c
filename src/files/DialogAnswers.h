// Who answers a dialog. Every dialog the game opens (messages, questions,
// text input, logins, file names) is described as a DialogForm and handed to
// g_DialogHost, whose presenter answers it. The presenter starts at the
// headless one: messages answer OK, questions No, everything else Cancel,
// and each is logged on the debug console. The wiring puts the on-screen
// presenter in its place (SDL2's boxes for messages and questions); tests and
// the capture runner install the scripted one, which gives answers in the
// order they were queued.
//
// A login's password is never logged; answers wipe it from memory when they
// are destroyed.
#pragma once
#include <cstdint>
#include <string>

enum DialogKind : int32_t {
    kDialogInput = 0,
    kDialogQuestion = 1,
    kDialogMessage = 2,
    kDialogLogin = 3,
    kDialogOpenFile = 4,
    kDialogSaveFile = 5,
};

// What a dialog shows. text is the default text of an input, the default
// user name of a login, the proposed file name of a file dialog.
struct DialogForm {
    DialogKind kind = kDialogMessage;
    std::string caption;
    std::string prompt;      // the prompt, question or message; a file dialog's title
    std::string text;
    std::string password;    // a login's default password
    std::string filter;      // a file dialog's "description|pattern|..." list
    std::string folder;      // a file dialog's first folder
    ~DialogForm();
};

// What came back: accepted is OK or Yes; text is the text entered, the user
// name or the chosen path; password is a login's password.
struct DialogAnswer {
    bool accepted = false;
    std::string text;
    std::string password;
    DialogAnswer() = default;
    DialogAnswer(bool accepted_, std::string text_, std::string password_ = {});
    DialogAnswer(const DialogAnswer&) = default;
    DialogAnswer(DialogAnswer&&) = default;
    DialogAnswer& operator=(const DialogAnswer&) = default;
    DialogAnswer& operator=(DialogAnswer&&) = default;
    ~DialogAnswer();
};

// Overwrites a text's bytes before it is freed (passwords).
void Dialog_Wipe(std::string& text);

// The edit fields of the dialogs hold at most this many UTF-16 units.
constexpr size_t kDialogFieldUnits = 4097;
// The text cut to the edit field's limit, at a character boundary.
std::string Dialog_LimitField(const std::string& text);

DialogAnswer Dialog_AnswerHeadless(const DialogForm& form);
// SDL2's boxes for messages and questions; the rest as headless.
DialogAnswer Dialog_AnswerOnScreen(const DialogForm& form);
inline void Dialog_NoWindowToPrepare() {}
inline void Dialog_NothingAroundModal() {}

struct DialogHost {
    // Shows the form and waits for its answer.
    DialogAnswer (*ask)(const DialogForm& form) = Dialog_AnswerHeadless;
    // Before an asynchronous dialog: a full-screen game goes to a window.
    void (*prepareWindow)() = Dialog_NoWindowToPrepare;
    // Around the modal boxes of show_message, show_question, get_string and
    // get_integer: the remote debugger keeps its link serviced meanwhile
    // (they act only while a debugger is connected).
    void (*beforeModal)() = Dialog_NothingAroundModal;
    void (*afterModal)() = Dialog_NothingAroundModal;
};
extern DialogHost g_DialogHost;

// The scripted presenter: each form takes the next queued answer (the
// headless answer once the queue is empty). Dialog_Script_Install points
// g_DialogHost.ask at it and holds for the process: the on-screen presenter
// the wiring connects hands every form to the script from then on, so a
// harness installs it before the runner starts. The queue belongs to
// whoever filled it (tests empty it with Dialog_Script_Clear).
void Dialog_Script_Install();
bool Dialog_Script_Installed();
void Dialog_Script_Push(DialogAnswer answer);
void Dialog_Script_Clear();
size_t Dialog_Script_Left();
DialogAnswer Dialog_AnswerScripted(const DialogForm& form);
// The kinds of the forms the scripted presenter answered, oldest first.
const std::string& Dialog_Script_Seen();
