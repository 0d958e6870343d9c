// Console objects: every line of text the runner writes goes through one of
// them. g_DebugConsole carries the runner's progress and diagnostics,
// g_OutputConsole the game's show_debug_message text and error reports. Each
// line goes to standard output (unless headless), to the log file named by
// "-debugoutput" or "-output", and to the remote debugger's buffer when one is
// connected. TErrStreamConsole collects text in memory.
#pragma once
#include <cstddef>
#include <string>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool Ready() { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

class TConsole : public tagIConsole {
public:
    explicit TConsole(bool isDebug) : m_isDebug(isDebug) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // Writes text that is already formatted (no % processing).
    void Write(const char* text, size_t len);

private:
    bool m_isDebug;
};

class TErrStreamConsole : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* Text() const { return m_text; }
    size_t Length() const { return m_length; }
    size_t Capacity() const { return m_capacity; }
    void Clear();

private:
    char* m_text;
    size_t m_length;
    size_t m_capacity;
};

extern tagIConsole* g_DebugConsole;
extern tagIConsole* g_OutputConsole;

// Settings the consoles read; the command line sets them.
extern bool g_bOutputLog;          // "-output" given
extern std::string g_OutputLogName;
extern bool g_bDebugOutputLog;     // "-debugoutput" given
extern std::string g_DebugOutputLogName;
extern bool g_bNoStdout;           // "-headless": nothing printed to standard output
extern bool g_bHeadless;           // "-headless": no dialogs, no message boxes

// Where the remote debugger receives console text while it is connected; with
// no debugger attached the text goes nowhere (the start-up leaves it so).
inline void Console_NoDebuggerCopy(const char*) {}
extern void (*g_pDebugAppendOutput)(const char* text);

// The size at which a line is cut for the debugger copy.
constexpr size_t kConsoleLineLimit = 4096;
