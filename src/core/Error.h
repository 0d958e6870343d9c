// Runtime error reporting. A runtime error is a formatted message handed to
// Error_Show_Action(message, abort): the reporter frames it with where it
// happened (the running event or timeline moment, the running bytecode line,
// the chain of running compiled functions), shows it in the "Code Error"
// dialog, keeps it for error_last, logs "ERROR!!! :: %s\n" on the output
// console and, on abort, ends the game at the end of the frame. After an abort
// every further report is dropped. Main thread only.
#pragma once
#include <cstdarg>
#include <cstdlib>
#include <string>

struct CountedString;

// One running compiled function: pushed on entry, its line updated before each
// statement, popped on exit. g_CallTrace is the innermost one.
struct CallTraceNode {
    CallTraceNode* previous;
    const char* name;
    int line; // below 0: unknown
};
extern CallTraceNode* g_CallTrace;
inline void CallTrace_Push(CallTraceNode* node, const char* name, int line = -1)
{
    node->previous = g_CallTrace;
    node->name = name;
    node->line = line;
    g_CallTrace = node;
}
void CallTrace_Pop(CallTraceNode* node);

extern CountedString* g_ErrorLast; // text of the last report (error_last), or null
extern bool g_ErrorOccurred;       // set by every report (error_occurred)
extern bool g_ErrorAbort;          // an abort was chosen: further reports are dropped
extern bool g_CodeError;           // set when code fails; cleared when code starts running
extern bool g_ShowErrors;          // the dialog is shown ("-noerrors" and the options clear it)
extern bool g_AbortOnAllErrors;    // the game option that makes every report an abort
extern bool g_SuppressErrorLog;    // set while the debugger evaluates a watch
extern bool g_VMSuppressErrors;    // set while the debugger evaluates a watch

// Where an error happened. The event code and the interpreter describe the
// running event and bytecode through g_pfnErrorLocation; until they connect it
// the location stays empty and the report names no event.
constexpr int kEventTypeShader = -1;
constexpr int kEventTypeTimeline = 100000;
struct ErrorLocation {
    int eventType = 0;
    int eventNumber = 0;                 // for a timeline moment: its time step
    int actionIndex = 0;                 // the running action, from 0
    const char* eventName = nullptr;     // readable name of the event
    const char* objectName = nullptr;    // object, timeline or shader name; null: "<undefined>"
    bool fragmentShader = false;         // shader errors: fragment (else vertex) stage
    bool inBytecode = false;             // bytecode is running
    bool hasDebugInfo = false;           // ...and its code unit has line information
    const char* codeName = nullptr;
    const char* lineDirective = nullptr; // name of a "#line" directive in force, or null
    int line = 0;
    const char* lineText = nullptr;
};
// The action number a report shows for where: the number that ends a
// "#line" directive of an object's code in force, else the action index + 1.
int Error_ActionNumber(const ErrorLocation& where);
inline void Error_NoLocation(ErrorLocation*) {}
extern void (*g_pfnErrorLocation)(ErrorLocation* where);

// What the reporter asks of the rest of the runner. Until an entry is
// connected its step is skipped, the run counts as not launched from another
// game, and the process ends through the C library's exit.
inline void Error_SkipStep() {}
inline bool Error_NotLaunchedFromAnotherGame() { return false; }
inline void Error_ExitAtOnce(int code) { std::exit(code); }

struct ErrorHost {
    void (*prepareWindowForDialog)() = Error_SkipStep; // show the window, leave full screen
    void (*clearInput)() = Error_SkipStep;             // forget keys held while the dialog was open
    void (*endGame)() = Error_SkipStep;                // pending room -400 and a quit message
    bool (*launchedFromAnotherGame)() = Error_NotLaunchedFromAnotherGame;
    void (*gameEnd)() = Error_SkipStep;                // the run command that requests the end of the game
    // Ends the process through the runner's shut-down (files flushed, the
    // temporary folder removed) with this exit code. Normally does not return.
    void (*exitProcess)(int code) = Error_ExitAtOnce;
};
extern ErrorHost g_ErrorHost;

// While a remote debugger is connected its pause loop takes the error in place
// of the dialog: the hook returns true when it did (the report is then no abort).
// With no debugger the dialog shows.
struct ErrorDialogRecord;
inline bool Error_NoDebuggerTakesIt(ErrorDialogRecord*) { return false; }
extern bool (*g_pfnDebuggerTakesError)(ErrorDialogRecord* record);

// Frames the message and, unless an abort happened already, hands it to Error_Show.
void Error_Show_Action(const char* message, bool abort);
// Builds the framed text alone (what Error_Show_Action hands on).
std::string Error_FormatReport(const char* message, bool abort);
// Shows, records and acts on an error (see the module comment).
void Error_Show(const char* text, bool abort);
// Lays the text out for the dialog and shows it; true when the user chose Abort.
bool ErrorDialog_Open(const char* text, bool ignoreAllowed);
// The dialog's text: "\r\n", 43 '_', "\r\n", then the message's lines ended by
// "\r\n" (the last one not), tabs as seven spaces, cut at twice the message's
// length plus 256 bytes.
std::string ErrorDialog_LayoutText(const char* message);

// The error entry of the runtime outside bytecode: reports with abort, then
// ends the game (a run launched from another game) or the process (code 1).
// While the debugger evaluates a watch it only sets g_CodeError.
void Runtime_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Runtime_ErrorV(const char* format, va_list ap);
// The common tail of the error entries: game end or process exit with code.
void Error_EndRun(int exitCode);

// Clears the reporter's state for a restart of the runner.
void Error_ResetForRestart();
