/*
 * Turns an error message into a framed report and carries it to the dialog, the log and the end of
 * the game. Error_Show_Action has Error_FormatReport build the text from the location hook and the
 * call trace, then hands it to Error_Show, which shows it, records it and acts on an abort.
 * Runtime_ErrorV takes the same path with abort set and then ends the run. g_ErrorAbort is the
 * shared latch: once set, later reports are dropped until Error_ResetForRestart.
 */
#include "core/Error.h"
#include "core/ErrorLine.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/ErrorDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <string>
#include <unistd.h>

CallTraceNode* g_CallTrace = nullptr;
CountedString* g_ErrorLast = nullptr;
bool g_ErrorOccurred = false;
bool g_ErrorAbort = false;
bool g_CodeError = false;
bool g_ShowErrors = true;
bool g_AbortOnAllErrors = false;
bool g_SuppressErrorLog = false;
bool g_VMSuppressErrors = false;
void (*g_pfnErrorLocation)(ErrorLocation* where) = Error_NoLocation;
ErrorHost g_ErrorHost;
bool (*g_pfnDebuggerTakesError)(ErrorDialogRecord* record) = Error_NoDebuggerTakesIt;

namespace {

constexpr size_t kHeadingMax = 32767;
constexpr size_t kRuntimeMessageMax = 1024;
constexpr int kRuleWidth = 92;
constexpr int kDialogRuleWidth = 43;

void OutputRule(TErrStreamConsole& c, char ch)
{
    char line[kRuleWidth + 2];
    std::memset(line, ch, kRuleWidth);
    line[kRuleWidth] = '\n';
    line[kRuleWidth + 1] = 0;
    c.Output("%s", line);
}

// The number at the end of a "#line" name such as tql_Object_oCard_Mouse_4.
bool TrailingNumber(const char* name, int* out)
{
    size_t n = std::strlen(name);
    size_t i = n;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    // No digits at the end: out is left unset, and the caller must not read it.
    if (i == n) return false;
    *out = std::atoi(name + i);
    return true;
}

} // namespace

void CallTrace_Pop(CallTraceNode* node)
{
    // Unwinds to the node's predecessor, so nodes pushed after this one and not yet popped are
    // dropped with it.
    g_CallTrace = node ? node->previous : nullptr;
}

int Error_ActionNumber(const ErrorLocation& where)
{
    // A "#line" name such as tql_Object_oCard_Mouse_4 gives 4; without one, action index 2 gives
    // 3.
    int n;
    if (where.inBytecode && where.hasDebugInfo && where.lineDirective &&
        std::strncmp(where.lineDirective, "tql_Object", 10) == 0 && TrailingNumber(where.lineDirective, &n))
        return n;
    return where.actionIndex + 1;
}

std::string Error_FormatReport(const char* message, bool abort)
{
    if (!message) message = "";
    ErrorLocation where;
    g_pfnErrorLocation(&where);

    const char* prefix = abort ? "FATAL " : "";
    const int actionNumber = Error_ActionNumber(where);
    const char* codeName = where.codeName ? where.codeName : "";
    if (where.inBytecode && where.hasDebugInfo && where.lineDirective) codeName = where.lineDirective;

    // The call chain is collected on its own, innermost function first, and is appended below the
    // closing rule of the report.
    TErrStreamConsole trace;
    OutputRule(trace, '-');
    for (const CallTraceNode* n = g_CallTrace; n; n = n->previous) {
        const char* name = n->name ? n->name : "";
        if (n->line < 0) trace.Output("called from - %s\n", name);
        else trace.Output("called from - %s (line %d)\n", name, n->line);
    }

    // Static, so these 32 KB stay off the stack; the next report overwrites them, which is why the
    // result is returned as a separate string.
    static char heading[kHeadingMax + 1];
    const char* objectName = where.objectName ? where.objectName : "<undefined>";
    if (where.eventType == kEventTypeShader) {
        std::snprintf(heading, sizeof heading, "%s%s\n\n\n%s\n",
                      where.fragmentShader ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                           : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                      objectName, message);
    } else if (where.eventType == kEventTypeTimeline) {
        std::snprintf(heading, sizeof heading, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                      prefix, actionNumber, where.eventNumber, objectName, message);
    } else {
        std::snprintf(heading, sizeof heading, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix,
                      actionNumber, where.eventName ? where.eventName : "<Unknown Event>", objectName, message);
    }

    TErrStreamConsole full;
    OutputRule(full, '#');
    full.Output("%s\n", heading);
    if (where.inBytecode) {
        if (where.hasDebugInfo)
            full.Output(" at %s (line %d) - %s\n", codeName, where.line, where.lineText ? where.lineText : "");
        else
            full.Output("at %s\n", codeName);
    }
    OutputRule(full, '#');
    full.Output("%s", trace.Text());
    return std::string(full.Text(), full.Length());
}

void Error_Show_Action(const char* message, bool abort)
{
    if (g_ErrorAbort) return;
    std::string text = Error_FormatReport(message, abort);
    // Checked again because the location hook has run since the first check.
    if (!g_ErrorAbort) Error_Show(text.c_str(), abort);
}

std::string ErrorDialog_LayoutText(const char* message)
{
    if (!message) message = "";
    // Tabs grow sevenfold, so the limit can be reached: 100 tabs give 456 bytes, and after the 47
    // bytes of frame 408 of the 700 spaces fit beside the terminator.
    const size_t limit = std::strlen(message) * 2 + 256;
    std::string out;
    out.reserve(limit);
    auto put = [&](const char* s, size_t n) {
        // The laid-out text (with its terminator) stays within the limit.
        if (out.size() + n + 1 > limit) n = out.size() + 1 < limit ? limit - 1 - out.size() : 0;
        out.append(s, n);
    };
    put("\r\n", 2);
    put(std::string(kDialogRuleWidth, '_').c_str(), kDialogRuleWidth);
    put("\r\n", 2);
    for (const char* p = message; *p;) {
        char c = *p++;
        if (c == '\r' || c == '\n') {
            // Two neighbouring break characters count as one break, so "\r\n" is not doubled. A
            // break at the very end of the message is left out.
            if (*p == '\r' || *p == '\n') ++p;
            if (*p) put("\r\n", 2);
        } else if (c == '\t') {
            put("       ", 7);
        } else {
            put(&c, 1);
        }
    }
    return out;
}

bool ErrorDialog_Open(const char* text, bool ignoreAllowed)
{
    g_ErrorHost.prepareWindowForDialog();
    ErrorDialogRecord record;
    record.text = ErrorDialog_LayoutText(text);
    record.ignoreAllowed = ignoreAllowed;
    if (g_pfnDebuggerTakesError(&record)) return false;
    // A dialog that could not be shown counts as no abort.
    return ErrorDialog_Show(record) == kErrorDialogAbort;
}

void Error_HeadlessLine(const char* text)
{
    if (!g_bHeadless || !text) return;
    std::string line;
    for (const char* p = text; *p;) {
        const char* end = p + std::strcspn(p, "\r\n");
        // A line of its words; one made only of rule characters frames a report.
        std::string piece(p, size_t(end - p));
        for (char& c : piece)
            if (c == '\t') c = ' ';
        const size_t first = piece.find_first_not_of(' ');
        // Pieces made only of these characters are the report's frames and are dropped, so "####",
        // "ERROR in" and "action number 1" on three lines become "ERROR in action number 1".
        const bool rule = piece.find_first_not_of("#-_= ") == std::string::npos;
        if (first != std::string::npos && !rule) {
            const size_t last = piece.find_last_not_of(' ');
            if (!line.empty()) line += ' ';
            line.append(piece, first, last - first + 1);
        }
        p = *end ? end + 1 : end;
    }
    if (line.empty()) return;
    line += '\n';
    const char* at = line.data();
    size_t left = line.size();
    while (left > 0) {
        // A write may take just part of the line, so the loop goes on from where it stopped. An
        // interrupted call is repeated; another failure gives up quietly.
        const ssize_t w = write(STDERR_FILENO, at, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        at += w;
        left -= size_t(w);
    }
}

void Error_Show(const char* text, bool abort)
{
    if (g_ErrorAbort) return;
    if (!text) text = "";
    // Set before the dialog opens, so the user gets no choice to ignore the error.
    if (g_AbortOnAllErrors) abort = true;
    if (!g_bHeadless) {
        g_ErrorHost.prepareWindowForDialog();
        if (g_ShowErrors) {
            // With abort already decided the dialog's answer is not used; otherwise it decides.
            if (abort) ErrorDialog_Open(text, false);
            else abort = ErrorDialog_Open(text, true);
        }
    } else if (g_ShowErrors) {
        // No dialog without a screen, but a connected debugger still takes
        // the error in its place (as ErrorDialog_Open hands it over).
        ErrorDialogRecord record;
        record.text = ErrorDialog_LayoutText(text);
        record.ignoreAllowed = !abort;
        // The answer is ignored here: abort stays as the caller or the option set it.
        g_pfnDebuggerTakesError(&record);
    }
    g_ErrorHost.clearInput();
    // The new string is made before the old one is released, since text may point into the old
    // one.
    CountedString* last = CountedString_New(text);
    CountedString_ReleaseChecked(g_ErrorLast);
    g_ErrorLast = last;
    if (!g_SuppressErrorLog) g_OutputConsole->Output("ERROR!!! :: %s\n", text);
    g_ErrorOccurred = true;
    if (abort) {
        Error_HeadlessLine(text);
        // Set before endGame, so errors raised while the game is being ended are dropped.
        g_ErrorAbort = true;
        g_ErrorHost.endGame();
    }
}

void Error_EndRun(int exitCode)
{
    // This branch returns to the caller, so code after a Runtime_Error call can still run.
    if (g_ErrorHost.launchedFromAnotherGame()) {
        g_ErrorHost.gameEnd();
        return;
    }
    g_ErrorHost.exitProcess(exitCode);
}

void Runtime_ErrorV(const char* format, va_list ap)
{
    // The message is neither formatted nor shown, and the run goes on; the caller learns of the
    // failure from the flag.
    if (g_VMSuppressErrors) {
        g_CodeError = true;
        return;
    }
    char message[kRuntimeMessageMax];
    std::vsnprintf(message, sizeof message, format ? format : "", ap);
    Error_Show_Action(message, true);
    // Reached even when the report was dropped because of an earlier abort.
    Error_EndRun(1);
}

void Runtime_Error(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    Runtime_ErrorV(format, ap);
    va_end(ap);
}

void Error_ResetForRestart()
{
    // The text in g_ErrorLast is kept across the restart.
    g_ErrorAbort = false;
    g_ErrorOccurred = false;
    g_CodeError = false;
}
