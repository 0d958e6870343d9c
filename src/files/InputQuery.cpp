/*
 * Asks the user for input, confirmation, logins and file names, either blocking until g_DialogHost
 * answers or through a queued request whose id is returned at once. Queued requests share the list
 * g_DialogQueue, and InputQuery_ShowNext hands the oldest unshown one to the presenter in
 * g_pfnDialogShowModeless. The answer comes back by id, is stored in the request and marks it
 * finished. The request's completion function then builds the async map and calls
 * InputQuery_Finish, which takes the request off the list and shows the next, so a later dialog
 * waits for the earlier one's completion. The rest builds the window layouts and the filtered
 * folder listing.
 */
#include "files/InputQuery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/Console.h"
#include "files/LoadSave.h"
#include "platform/DialogWindow.h"

// Newest first, linked through nextDialog, so the request being shown is the last one. The list
// does not own its requests: taking one off never deletes it.
DIALOG_REQ_CONTEXT* g_DialogQueue = nullptr;
// With this default the answer is already stored when the call returns. InputQuery_ShowInWindow
// has the same signature and leaves the answer for later when it can open a window.
void (*g_pfnDialogShowModeless)(DIALOG_REQ_CONTEXT* request) = InputQuery_ShowAtOnce;
SplashSettings g_SplashSettings;

namespace {

// Reads as far as the text is a number: "12abc" gives 12, and a text that does not start with a
// number, or an empty one, gives 0.
double LeadingNumber(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}

DIALOG_REQ_CONTEXT* FindQueued(int id)
{
    for (DIALOG_REQ_CONTEXT* r = g_DialogQueue; r; r = r->nextDialog)
        if (r->id == id) return r;
    return nullptr;
}

// Walks the links rather than the nodes, so removing the head needs no case of its own. A request
// that is not on the list is left alone, which lets the destructor call this after
// InputQuery_Finish has already done so.
void Unqueue(DIALOG_REQ_CONTEXT* request)
{
    for (DIALOG_REQ_CONTEXT** link = &g_DialogQueue; *link; link = &(*link)->nextDialog) {
        if (*link == request) {
            *link = request->nextDialog;
            request->nextDialog = nullptr;
            return;
        }
    }
}

int MakeMap(const AsyncPair* pairs, int count, int* asyncLoad)
{
    *asyncLoad = g_AsyncHooks.createMap(pairs, count);
    return *asyncLoad;
}

// Serves both text input and questions. A question's value comes from its status, an input's from
// the number its text starts with; a cancelled input has an empty text and so gives value 0 with
// status 0.
int32_t CompleteInput(HTTP_REQ_CONTEXT* base, void*, int* asyncLoad)
{
    auto* r = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const bool question = r->kind == kDialogQuestion;
    const double value = question ? (r->httpStatus == 1 ? 1.0 : 0.0) : LeadingNumber(r->answer);
    const AsyncPair pairs[] = {
        {"id", false, double(r->id), nullptr},
        {"result", true, 0, r->answer.c_str()},
        {"value", false, value, nullptr},
        {"status", false, double(r->httpStatus), nullptr},
    };
    // The pairs point into the request's own strings, so the map is made while the request is
    // certain to be unchanged, before InputQuery_Finish moves on to the next dialog.
    MakeMap(pairs, 4, asyncLoad);
    InputQuery_Finish(r);
    return kAsyncEventDialog;
}

int32_t CompleteMessage(HTTP_REQ_CONTEXT* base, void*, int* asyncLoad)
{
    auto* r = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const AsyncPair pairs[] = {
        {"id", false, double(r->id), nullptr},
        {"status", false, 1.0, nullptr},
    };
    MakeMap(pairs, 2, asyncLoad);
    InputQuery_Finish(r);
    return kAsyncEventDialog;
}

// The status here is the length of the user name plus one, or 0, as InputQuery_SetLoginResult
// computes it, not the plain 0 or 1 of the other dialogs.
int32_t CompleteLogin(HTTP_REQ_CONTEXT* base, void*, int* asyncLoad)
{
    auto* r = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const AsyncPair pairs[] = {
        {"id", false, double(r->id), nullptr},
        {"username", true, 0, r->answer.c_str()},
        {"password", true, 0, r->password.c_str()},
        {"status", false, double(r->httpStatus), nullptr},
    };
    MakeMap(pairs, 4, asyncLoad);
    InputQuery_Finish(r);
    return kAsyncEventDialog;
}

AsyncCompletionFn CompletionFor(DialogKind kind)
{
    switch (kind) {
    case kDialogMessage: return CompleteMessage;
    case kDialogLogin: return CompleteLogin;
    default: return CompleteInput;
    }
}

// Puts the request at the head of the list; null texts become empty ones. What first and second
// mean depends on the kind, see FormOf.
int Queue(DialogKind kind, const char* first, const char* second, const char* defaultText)
{
    g_DialogHost.prepareWindow();
    auto* r = new DIALOG_REQ_CONTEXT(kind, first ? first : "", second ? second : "", defaultText ? defaultText : "");
    r->nextDialog = g_DialogQueue;
    g_DialogQueue = r;
    const int id = r->id;
    // Shown now only when no older request is queued. Otherwise InputQuery_Finish brings it up in
    // its turn.
    if (!r->nextDialog) InputQuery_ShowNext();
    return id;
}

// For a login, first and second are the proposed user name and password; for the other kinds they
// are the caption and the prompt.
DialogForm FormOf(const DIALOG_REQ_CONTEXT* r)
{
    DialogForm form;
    form.kind = r->kind;
    if (r->kind == kDialogLogin) {
        form.caption = "Login";
        form.text = Dialog_LimitField(r->first);
        form.password = Dialog_LimitField(r->second);
    } else {
        form.caption = r->first;
        form.prompt = r->second;
        form.text = Dialog_LimitField(r->defaultText);
    }
    return form;
}

// True for regular files only, so a folder of that name counts as not existing.
bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives an empty string when the user cancels, when a file to open does not exist, or when
// replacing a file is refused. A path enters the read or save whitelist only after it has passed
// these tests.
std::string FileDialog(DialogKind kind, const char* filter, const char* name, const char* folder, const char* title)
{
    DialogForm form;
    form.kind = kind;
    form.filter = filter ? filter : "";
    form.text = name ? name : "";
    form.folder = folder ? folder : "";
    form.prompt = title ? title : "";
    DialogAnswer answer = g_DialogHost.ask(form);
    if (!answer.accepted || answer.text.empty()) return {};
    std::string path = answer.text;   // sized to the path: never cut
    if (kind == kDialogOpenFile) {
        if (!FileExists(path)) {
            g_DebugConsole->Output("Dialog (open file): \"%s\" does not exist\n", path.c_str());
            return {};
        }
        Whitelist_Add(g_ReadWhitelist, path.c_str(), false);
    } else {
        const size_t slash = path.rfind('/');
        const size_t base = slash == std::string::npos ? 0 : slash + 1;
        const std::string ext = Dialog_DefaultExtension(filter);
        // With the filter "Text|*.txt", "/my.dir/notes" becomes "/my.dir/notes.txt": the search
        // for a dot starts after the last slash, so the one in the folder name does not count. A
        // path ending in a slash has no name to extend and stays as it is.
        if (!ext.empty() && base < path.size() && path.find('.', base) == std::string::npos) path += "." + ext;
        // Tested after the extension is added, so the question is about the file that would really
        // be written.
        if (FileExists(path)) {
            const std::string question = path + " already exists.\rDo you want to replace it?";
            if (!Dialog_Question(form.prompt.empty() ? "Save As" : form.prompt.c_str(), question.c_str())) return {};
        }
        Whitelist_Add(g_SaveWhitelist, path.c_str(), false);
    }
    return path;
}

} // namespace

// The completion function is chosen from the parameter kind_, because the base class is built
// before the member kind has a value.
DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(DialogKind kind_, std::string first_, std::string second_,
                                       std::string defaultText_)
    : HTTP_REQ_CONTEXT(nullptr, 0, CompletionFor(kind_), nullptr, nullptr, false),
      first(std::move(first_)),
      second(std::move(second_)),
      defaultText(std::move(defaultText_)),
      kind(kind_)
{
}

// Leaves the list first, so the queue never keeps a pointer to a destroyed request. For a login,
// second holds the proposed password and is wiped along with the entered one.
DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT()
{
    Unqueue(this);
    Dialog_Wipe(password);
    if (kind == kDialogLogin) Dialog_Wipe(second);
}

// The result tells a cancelled dialog from an accepted empty text, since out is empty in both
// cases. The field limit is applied to the proposed text and again to the answer.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string& out)
{
    DialogForm form;
    form.kind = kDialogInput;
    form.caption = caption ? caption : "";
    form.prompt = prompt ? prompt : "";
    form.text = Dialog_LimitField(defaultText ? defaultText : "");
    DialogAnswer answer = g_DialogHost.ask(form);
    if (!answer.accepted) {
        out.clear();
        return false;
    }
    out = Dialog_LimitField(answer.text);
    return true;
}

bool Dialog_Question(const char* caption, const char* prompt)
{
    DialogForm form;
    form.kind = kDialogQuestion;
    form.caption = caption ? caption : "";
    form.prompt = prompt ? prompt : "";
    const bool yes = g_DialogHost.ask(form).accepted;
    g_DebugConsole->Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

void Dialog_Message(const char* caption, const char* text)
{
    DialogForm form;
    form.kind = kDialogMessage;
    form.caption = caption ? caption : "";
    form.prompt = text ? text : "";
    g_DialogHost.ask(form);
}

// Takes what follows the first dot after the first bar, up to the next ';' or '|':
// "Text|*.txt;*.md" gives "txt", and "Archive|*.tar.gz" gives "tar.gz". A filter without a bar or
// a dot gives an empty string.
std::string Dialog_DefaultExtension(const char* filter)
{
    if (!filter) return {};
    const char* bar = std::strchr(filter, '|');
    if (!bar) return {};
    const char* dot = std::strchr(bar + 1, '.');
    if (!dot) return {};
    const char* end = dot + 1;
    while (*end && *end != '|' && *end != ';') ++end;
    std::string ext(dot + 1, end);
    // "*.*" proposes no extension.
    if (ext.find('*') != std::string::npos || ext.find('?') != std::string::npos) return {};
    return ext;
}

std::string Dialog_OpenFileName(const char* filter, const char* name, const char* folder, const char* title)
{
    return FileDialog(kDialogOpenFile, filter, name, folder, title);
}

std::string Dialog_SaveFileName(const char* filter, const char* name, const char* folder, const char* title)
{
    return FileDialog(kDialogSaveFile, filter, name, folder, title);
}

int InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText)
{
    return Queue(kDialogInput, caption, prompt, defaultText);
}

int InputQuery_ShowQuestionAsync(const char* caption, const char* prompt)
{
    return Queue(kDialogQuestion, caption, prompt, nullptr);
}

int InputQuery_ShowMessageAsync(const char* caption, const char* text)
{
    return Queue(kDialogMessage, caption, text, nullptr);
}

int InputQuery_GetLoginAsync(const char* userName, const char* password)
{
    return Queue(kDialogLogin, userName, password, nullptr);
}

// The oldest request is at the end of the list. Its shown flag keeps a second call from presenting
// it again while it waits for an answer or for its completion.
void InputQuery_ShowNext()
{
    DIALOG_REQ_CONTEXT* oldest = g_DialogQueue;
    while (oldest && oldest->nextDialog) oldest = oldest->nextDialog;
    if (!oldest || oldest->shown) return;
    oldest->shown = true;
    g_pfnDialogShowModeless(oldest);
}

// Finds the request by id, so one that has already left the list is simply passed over. It is not
// freed here.
void InputQuery_Finish(HTTP_REQ_CONTEXT* request)
{
    if (DIALOG_REQ_CONTEXT* r = FindQueued(request->id)) Unqueue(r);
    InputQuery_ShowNext();
}

// The first answer counts: one for a finished request, or for an id no longer queued, is dropped.
void InputQuery_SetResult(int id, int status, const std::string& text)
{
    DIALOG_REQ_CONTEXT* r = FindQueued(id);
    if (!r || r->status.load(std::memory_order_acquire) == kRequestFinished) return;
    r->httpStatus = status;
    r->answer = text;
    // Stored last and with release order, so a thread that sees kRequestFinished through an
    // acquire load also sees the status and text written above.
    r->status.store(kRequestFinished, std::memory_order_release);
}

// Splits by the given length instead of looking for "#", so a user name may itself contain one.
// For "ann#pw" with length 3 the name is "ann", the status 4 and the password "pw". An empty name
// gives status 0, the same as a cancelled login.
void InputQuery_SetLoginResult(int id, int nameLength, const std::string& text)
{
    DIALOG_REQ_CONTEXT* r = FindQueued(id);
    if (!r || r->status.load(std::memory_order_acquire) == kRequestFinished) return;
    size_t n = nameLength < 0 ? 0 : size_t(nameLength);
    // Keeps both substr calls in range: when n reaches the end of the text there is no separator
    // to skip and the password is empty.
    if (n > text.size()) n = text.size();
    r->httpStatus = n == 0 ? 0 : int(n) + 1;
    r->answer = text.substr(0, n);
    // The user name's "#" separator is dropped; the rest is the password.
    r->password = n < text.size() ? text.substr(n + 1) : std::string();
    r->status.store(kRequestFinished, std::memory_order_release);
}

namespace {

// Hands a presenter's answer to the request of that id, as its kind wants it.
void AnswerRequest(int id, DialogKind kind, const DialogAnswer& answer)
{
    switch (kind) {
    case kDialogInput:
        InputQuery_SetResult(id, answer.accepted ? 1 : 0, answer.accepted ? Dialog_LimitField(answer.text) : "");
        break;
    case kDialogQuestion:
        InputQuery_SetResult(id, answer.accepted ? 1 : 0, answer.accepted ? "1" : "");
        break;
    case kDialogMessage:
        // A message can only be confirmed.
        InputQuery_SetResult(id, 1, "OK");
        break;
    case kDialogLogin: {
        if (!answer.accepted) {
            InputQuery_SetLoginResult(id, 0, "");
            break;
        }
        const std::string name = Dialog_LimitField(answer.text);
        std::string joined = name + "#" + Dialog_LimitField(answer.password);
        InputQuery_SetLoginResult(id, int(name.size()), joined);
        // The joined text contains the password, so it is wiped as soon as the request has its own
        // copy.
        Dialog_Wipe(joined);
        break;
    }
    default:
        break;
    }
}

// A modeless window's button: the request (if still queued) takes the
// fields' texts. The context is the request's id.
void ModelessAnswered(void* context, int button, DialogLayout& layout)
{
    // The context carries the id and not a pointer, so a window that outlives its request finds
    // nothing in the queue and its answer is dropped.
    const int id = int(reinterpret_cast<intptr_t>(context));
    const DIALOG_REQ_CONTEXT* r = FindQueued(id);
    if (!r) return;
    if (r->kind == kDialogLogin) {
        // The item numbers here and below are those given out by Dialog_LoginLayout and
        // Dialog_InputLayout, where button 1 is OK; they must change together.
        DialogItem* password = layout.Find(1062);
        const DialogItem* name = layout.Find(1070);
        DialogAnswer answer(button == 1, name ? name->text : "", password ? password->text : "");
        if (password) Dialog_Wipe(password->text);
        AnswerRequest(id, r->kind, answer);
        return;
    }
    const DialogItem* field = layout.Find(1061);
    AnswerRequest(id, r->kind, DialogAnswer(button == 1, field ? field->text : ""));
}

} // namespace

void InputQuery_ShowAtOnce(DIALOG_REQ_CONTEXT* request)
{
    DialogForm form = FormOf(request);
    AnswerRequest(request->id, request->kind, g_DialogHost.ask(form));
}

void InputQuery_ShowInWindow(DIALOG_REQ_CONTEXT* request)
{
    // Scripted answers come at once, and so do messages and questions, which
    // SDL2's own (modal) boxes show.
    if (Dialog_Script_Installed() || (request->kind != kDialogInput && request->kind != kDialogLogin)) {
        InputQuery_ShowAtOnce(request);
        return;
    }
    const DialogForm form = FormOf(request);
    const DialogLayout layout = request->kind == kDialogLogin ? Dialog_LoginLayout(form.text, form.password)
                                                              : Dialog_InputLayout(form.caption, form.prompt, form.text);
    void* context = reinterpret_cast<void*>(intptr_t(request->id));
    if (!DialogWindow_OpenModeless(layout, 1, 2, kDialogFieldUnits, ModelessAnswered, context))
        InputQuery_ShowAtOnce(request);   // no display: the presenter's answer
}

// Empties the list without showing or deleting anything. Requests that still exist can no longer
// be found by id, so late answers to them have no effect.
void InputQuery_ResetRunState()
{
    DialogWindow_CloseModeless();
    while (g_DialogQueue) Unqueue(g_DialogQueue);
}

// Counts rows per piece between '\r' characters, each piece taking its width divided by the
// control's, plus one. At width 248 a piece of 300 takes 2 rows, an empty one 1, and one of
// exactly 248 already 2. grow is negative when the text needs less height than the control has.
DialogFit Dialog_FitToText(const std::string& text, int controlWidth, int controlHeight, int lineHeight,
                           int (*measure)(const std::string& piece, void* context), void* context)
{
    DialogFit fit;
    // Keeps the division below from dividing by zero.
    if (controlWidth <= 0) controlWidth = 1;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\r', start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        fit.rows += measure(piece, context) / controlWidth + 1;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    fit.controlHeight = fit.rows * lineHeight;
    fit.grow = fit.controlHeight - controlHeight;
    return fit;
}

// A constant, in keeping with the assertion in IBuffer.h that the host is little-endian.
bool Platform_IsBigEndian()
{
    return false;
}

void Splash_ResetRunState()
{
    g_SplashSettings = SplashSettings{};
}

bool Splash_ShowVideo(const char*, bool)
{
    return true;
}

bool Splash_ShowImage(const char*, int)
{
    return true;
}

bool Splash_ShowText(const char*, int)
{
    return true;
}

namespace {

int MeasureUnits(const std::string& piece, void*)
{
    return DialogFont_WidthUnits(piece);
}

// A glob of '*' and '?' against a name.
bool Matches(const char* pattern, const char* name)
{
    // A '*' either stands for nothing or takes one more character and tries again, so every split
    // is tested. Letter case matters, and "*.*" does not match a name without a dot.
    if (!*pattern) return !*name;
    if (*pattern == '*') return Matches(pattern + 1, name) || (*name && Matches(pattern, name + 1));
    if (!*name) return false;
    return (*pattern == '?' || *pattern == *name) && Matches(pattern + 1, name + 1);
}

} // namespace

DialogLayout Dialog_InputLayout(const std::string& caption, const std::string& prompt, const std::string& text)
{
    DialogLayout l;
    l.title = caption;
    l.width = 319;
    l.height = 74;
    l.items = {
        {DialogItem::kText, 1055, 17, 16, 248, 8, prompt, false},
        {DialogItem::kEdit, 1061, 17, 27, 282, 14, text, false},
        {DialogItem::kButton, 1, 205, 53, 50, 14, "OK", true},
        {DialogItem::kButton, 2, 262, 53, 50, 14, "Cancel", false},
    };
    // The prompt starts as one row of 8 units and is fitted to its text; the window and all items
    // below it then move by the same amount. If the text needed 16 units, grow would be 8, the
    // height 82 and the edit field's top 35.
    const DialogFit fit = Dialog_FitToText(prompt, 248, 8, DialogFont_LineUnits(), MeasureUnits, nullptr);
    l.height += fit.grow;
    l.Find(1055)->h = fit.controlHeight;
    for (int id : {1, 2, 1061}) l.Find(id)->y += fit.grow;
    return l;
}

DialogLayout Dialog_LoginLayout(const std::string& name, const std::string& password)
{
    DialogLayout l;
    l.title = "Login";
    l.width = 197;
    l.height = 82;
    l.items = {
        {DialogItem::kText, 1068, 7, 22, 46, 8, "Username", false},
        {DialogItem::kEdit, 1070, 55, 20, 135, 14, name, false},
        {DialogItem::kText, 1069, 7, 40, 46, 8, "Password", false},
        {DialogItem::kPassword, 1062, 55, 38, 135, 14, password, false},
        {DialogItem::kButton, 1, 7, 61, 50, 14, "OK", true},
        {DialogItem::kButton, 2, 140, 61, 50, 14, "Cancel", false},
    };
    return l;
}

// Uses only the first pattern group of the filter: "Text|*.txt;*.md|All|*.*" gives the patterns
// "*.txt" and "*.md", and a filter without a bar gives "*". Subfolders are matched like files, and
// a folder that cannot be opened gives an empty list.
std::vector<std::string> Dialog_FolderEntries(const std::string& folder, const std::string& filter, size_t limit)
{
    std::vector<std::string> patterns;
    const size_t bar = filter.find('|');
    std::string list = bar == std::string::npos ? std::string("*") : filter.substr(bar + 1);
    list = list.substr(0, list.find('|'));
    for (size_t start = 0;;) {
        const size_t end = list.find(';', start);
        patterns.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            // Leaves out "." and ".." together with hidden files.
            if (e->d_name[0] == '.') continue;
            for (const std::string& p : patterns)
                if (Matches(p.c_str(), e->d_name)) {
                    names.push_back(e->d_name);
                    // One match is enough; going on would list a name once for each pattern it
                    // fits.
                    break;
                }
        }
        closedir(dir);
    }
    // readdir gives names in no particular order, so they are sorted before the cut: the limit
    // then keeps the first names in byte order, not a random selection.
    std::sort(names.begin(), names.end());
    if (names.size() > limit) names.resize(limit);
    return names;
}
