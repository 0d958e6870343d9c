/*
 * Answers dialog forms in one of three ways: from a queue of prepared answers, through a native
 * box or window, or with a fixed headless reply. The on-screen path yields to the script once that
 * is installed, and falls back to the headless reply when a box or window reports failure. An
 * empty script queue ends in the same reply. Queue, log of kinds and installed flag are file-level
 * state shared by the script functions.
 */
#include "files/DialogAnswers.h"

#include <cstring>
#include <deque>

#include "core/Console.h"
#include "core/MessageBox.h"
#include "files/InputQuery.h"
#include "platform/DialogWindow.h"
#include "platform/QuestionBox.h"

DialogHost g_DialogHost;

// The bytes are zeroed before clear(), since afterwards size() is 0 and the loop would touch
// nothing.
void Dialog_Wipe(std::string& text)
{
    // A volatile walk, so the stores are not dropped as dead before the free.
    volatile char* bytes = text.data();
    for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
    text.clear();
}

// Presenters take the form by const reference, so its password lasts until the form's owner
// destroys it.
DialogForm::~DialogForm()
{
    Dialog_Wipe(password);
}

DialogAnswer::DialogAnswer(bool accepted_, std::string text_, std::string password_)
    : accepted(accepted_), text(std::move(text_)), password(std::move(password_))
{
}

DialogAnswer::~DialogAnswer()
{
    Dialog_Wipe(password);
}

// Walks UTF-8 by lead byte while counting UTF-16 units. With 4096 ASCII letters and then a
// four-byte character, 4096 + 2 exceeds 4097, so that character is dropped whole and 4096 bytes
// remain.
std::string Dialog_LimitField(const std::string& text)
{
    size_t units = 0;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A byte that is no valid lead counts as one character, so the walk always advances.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is clamped to the bytes left.
        if (i + len > text.size()) len = text.size() - i;
        const size_t need = len == 4 ? 2 : 1;   // beyond the basic plane: a surrogate pair
        if (units + need > kDialogFieldUnits) break;
        units += need;
        i += len;
    }
    return text.substr(0, i);
}

namespace {

const char* KindName(DialogKind kind)
{
    switch (kind) {
    case kDialogInput: return "input";
    case kDialogQuestion: return "question";
    case kDialogMessage: return "message";
    case kDialogLogin: return "login";
    case kDialogOpenFile: return "open file";
    case kDialogSaveFile: return "save file";
    }
    // Reached only by a value outside the enum.
    return "dialog";
}

} // namespace

DialogAnswer Dialog_AnswerHeadless(const DialogForm& form)
{
    // The caption and prompt are the game's; the password is never written.
    const bool ok = form.kind == kDialogMessage;
    g_DebugConsole->Output("Dialog (%s) \"%s\" not shown: answered %s\n", KindName(form.kind), form.prompt.c_str(),
                           ok ? "OK" : form.kind == kDialogQuestion ? "No" : "Cancel");
    return DialogAnswer(ok, ok ? "OK" : "");
}

namespace {
bool OpensAnInputWindow(const DialogForm& form)
{
    return form.kind == kDialogInput || form.kind == kDialogOpenFile || form.kind == kDialogSaveFile;
}
} // namespace

DialogAnswer Dialog_AnswerOnScreen(const DialogForm& form)
{
    if (Dialog_Script_Installed()) return Dialog_AnswerScripted(form);
    if (form.kind == kDialogMessage) {
        std::string text = form.prompt;
        // Carriage returns serve as line breaks in prompts; the box gets newlines instead.
        for (char& c : text)
            if (c == '\r') c = '\n';
        if (OS_MessageBox(form.caption.c_str(), text.c_str(), kMessageBoxInfo)) return DialogAnswer(true, "OK");
    } else if (form.kind == kDialogQuestion) {
        std::string text = form.prompt;
        for (char& c : text)
            if (c == '\r') c = '\n';
        const int answer = Platform_QuestionBox(form.caption.c_str(), text.c_str());
        // 1 is Yes and any other non-negative result No; a negative one falls through to the
        // headless answer.
        if (answer >= 0) return DialogAnswer(answer == 1, answer == 1 ? "1" : "");
    } else if (form.kind == kDialogLogin) {
        DialogLayout layout = Dialog_LoginLayout(form.text, form.password);
        const int button = DialogWindow_RunModal(layout, 1, 2, kDialogFieldUnits);
        if (button >= 0) {
            DialogAnswer answer(button == 1, layout.Find(1070)->text, layout.Find(1062)->text);
            // The layout holds its own copy of the password, wiped only after the answer has taken
            // it.
            Dialog_Wipe(layout.Find(1062)->text);
            return answer;
        }
    } else if (OpensAnInputWindow(form)) {
        // Text input, and the file names: a path field under the folder's
        // matching entries.
        std::string prompt = form.prompt;
        std::string text = form.text;
        if (form.kind == kDialogOpenFile || form.kind == kDialogSaveFile) {
            const std::string folder = form.folder.empty() ? std::string(".") : form.folder;
            prompt = folder + ":";
            for (const std::string& name : Dialog_FolderEntries(folder, form.filter, 12)) prompt += "\r  " + name;
            // A name not starting with '/' is put under the folder: "saves" and "a.txt" give
            // "saves/a.txt".
            if (text.empty() || text[0] != '/') text = folder + "/" + text;
        }
        // A file dialog's title is in form.prompt, because the prompt shown is the folder listing.
        DialogLayout layout = Dialog_InputLayout(form.kind == kDialogInput ? form.caption : form.prompt, prompt, text);
        const int button = DialogWindow_RunModal(layout, 1, 2, kDialogFieldUnits);
        if (button >= 0) return DialogAnswer(button == 1, layout.Find(1061)->text);
    }
    return Dialog_AnswerHeadless(form);
}

namespace {
std::deque<DialogAnswer> g_Script;
std::string g_ScriptSeen;
bool g_ScriptInstalled = false;
} // namespace

void Dialog_Script_Install()
{
    g_ScriptInstalled = true;
    g_DialogHost.ask = Dialog_AnswerScripted;
}

bool Dialog_Script_Installed()
{
    return g_ScriptInstalled;
}

void Dialog_Script_Push(DialogAnswer answer)
{
    g_Script.push_back(std::move(answer));
}

// The script stays installed; only its queue and log are emptied.
void Dialog_Script_Clear()
{
    g_Script.clear();
    g_ScriptSeen.clear();
}

size_t Dialog_Script_Left()
{
    return g_Script.size();
}

const std::string& Dialog_Script_Seen()
{
    return g_ScriptSeen;
}

DialogAnswer Dialog_AnswerScripted(const DialogForm& form)
{
    // One digit per form, logged even when the queue is empty: a login then a message gives "32".
    g_ScriptSeen += char('0' + form.kind);
    if (g_Script.empty()) return Dialog_AnswerHeadless(form);
    DialogAnswer answer = std::move(g_Script.front());
    g_Script.pop_front();
    return answer;
}
