// The dialogs that ask the player something, modal and asynchronous.
//
// Modal forms (get_string, get_integer, show_question, the question action)
// ask g_DialogHost and return the answer. Asynchronous forms queue a
// DIALOG_REQ_CONTEXT, a request of the asynchronous request list: the queue
// shows one dialog at a time, the oldest first; the answer is handed to the
// request (InputQuery_SetResult), and the asynchronous-event phase then runs
// the request's completion, which builds event 63's map, takes the request
// off the queue and shows the next one. So the second of two dialogs opens
// in the step after the first one's event was delivered.
//
// Answers are kept as std::string (any length the fields allow, a login's
// two fields apart); a login's password is wiped when its request goes.
// The queue and the request list are walked linearly: there are only ever a
// few dialogs waiting at human pace.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "files/DialogAnswers.h"
#include "platform/DialogWindow.h"
#include "runtime/AsyncRequests.h"

constexpr int kAsyncEventDialog = 63;

struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    DIALOG_REQ_CONTEXT(DialogKind kind, std::string first, std::string second, std::string defaultText);
    ~DIALOG_REQ_CONTEXT() override;

    DIALOG_REQ_CONTEXT* nextDialog = nullptr;
    std::string first;         // the caption; a login's default user name
    std::string second;        // the prompt or message; a login's default password
    std::string defaultText;   // an input's default text
    DialogKind kind;
    bool shown = false;
    // The answer: the text entered (the user name of a login) and a login's
    // password. httpStatus holds the status value.
    std::string answer;
    std::string password;
};

extern DIALOG_REQ_CONTEXT* g_DialogQueue;   // newest first; the oldest is shown

// Modal forms.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string& out);
bool Dialog_Question(const char* caption, const char* prompt);
void Dialog_Message(const char* caption, const char* text);
// The file-name dialogs: the chosen path, or empty when cancelled. An open
// path must name an existing file; a save path without an extension takes
// the filter's first one. The chosen path is put on the read (open) or save
// whitelist as an exact entry.
std::string Dialog_OpenFileName(const char* filter, const char* name, const char* folder, const char* title);
std::string Dialog_SaveFileName(const char* filter, const char* name, const char* folder, const char* title);
// The text after the first '.' after the first '|' of a filter, up to the
// next '|' or ';' ("txt" for "Text|*.txt"); empty when there is none.
std::string Dialog_DefaultExtension(const char* filter);

// Asynchronous forms: the request id.
int InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText);
int InputQuery_ShowQuestionAsync(const char* caption, const char* prompt);
int InputQuery_ShowMessageAsync(const char* caption, const char* text);
int InputQuery_GetLoginAsync(const char* userName, const char* password);

// Shows the oldest queued dialog unless it is already open.
void InputQuery_ShowNext();
// Takes the request off the queue and shows the next one.
void InputQuery_Finish(HTTP_REQ_CONTEXT* request);
// Hands an answer to the queued dialog request of that id; an id no longer
// queued, or already answered, is ignored.
void InputQuery_SetResult(int id, int status, const std::string& text);
// text is the user name, "#", the password; nameLength the user name's bytes
// (0 on Cancel). The status value is 0 for an empty name, else nameLength + 1.
void InputQuery_SetLoginResult(int id, int nameLength, const std::string& text);

// The way an open asynchronous dialog is shown. The default asks
// g_DialogHost at once and hands the answer in. InputQuery_ShowInWindow (the
// wiring's choice) opens text input and logins as modeless windows that the
// runner's message pump serves while frames go on, answering through
// InputQuery_SetResult when a button is pressed; scripted answers, messages
// and questions (SDL2's boxes), and runs without a display are answered at
// once as by the default.
void InputQuery_ShowAtOnce(DIALOG_REQ_CONTEXT* request);
void InputQuery_ShowInWindow(DIALOG_REQ_CONTEXT* request);
extern void (*g_pfnDialogShowModeless)(DIALOG_REQ_CONTEXT* request);

// Closes an open modeless window and empties the queue (the requests
// themselves belong to the request list).
void InputQuery_ResetRunState();

// Rows of a dialog growing to fit a text: text rows of lineHeight, each piece
// between carriage returns taking (its width / controlWidth) + 1 rows. Gives
// the growth d of the dialog (the control's new height less its old one) and
// the control's new height; controls below move down by d.
struct DialogFit {
    int rows = 0;
    int controlHeight = 0;
    int grow = 0;
};
DialogFit Dialog_FitToText(const std::string& text, int controlWidth, int controlHeight, int lineHeight,
                           int (*measure)(const std::string& piece, void* context), void* context);

// The forms as our dialog windows lay them out, in dialog units: the input
// form (319 x 74; OK 1 and Cancel 2 under edit 1061, prompt 1055) grown to
// its prompt by Dialog_FitToText, and the login form (197 x 82; user name
// 1070, password 1062). The file-name form is an input form whose prompt
// lists the folder's entries that match the filter.
DialogLayout Dialog_InputLayout(const std::string& caption, const std::string& prompt, const std::string& text);
DialogLayout Dialog_LoginLayout(const std::string& name, const std::string& password);
// The entries of a folder that match a filter's first pattern list ("*.png"
// or "*.sav;*.bak"), sorted; at most limit of them.
std::vector<std::string> Dialog_FolderEntries(const std::string& folder, const std::string& filter, size_t limit);

bool Platform_IsBigEndian();

// The splash and show settings; nothing reads them, and nothing is shown.
struct SplashSettings {
    std::string caption;
    bool fullscreen = false;
    bool border = true;
    int32_t width = 0;
    int32_t height = 0;
    bool adapt = true;
    bool top = true;
    int32_t colour = 0;
    bool main = true;
    double scale = 0;
    bool cursor = true;
    bool interrupt = false;
    bool stopKey = true;
    bool stopMouse = true;
};
extern SplashSettings g_SplashSettings;
void Splash_ResetRunState();
bool Splash_ShowVideo(const char* file, bool loop);
bool Splash_ShowImage(const char* file, int delay);
bool Splash_ShowText(const char* file, int delay);
