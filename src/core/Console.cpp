#include "core/Console.h"
#include "core/MemoryManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

bool g_bOutputLog = false;
std::string g_OutputLogName;
bool g_bDebugOutputLog = false;
std::string g_DebugOutputLogName;
bool g_bNoStdout = false;
bool g_bHeadless = false;
void (*g_pDebugAppendOutput)(const char* text) = Console_NoDebuggerCopy;

namespace {
TConsole g_DebugConsoleObj(true);
TConsole g_OutputConsoleObj(false);

// Worker threads log through the same consoles; one lock keeps lines whole.
std::mutex& ConsoleLock()
{
    static std::mutex m;
    return m;
}

// Formats into a stack buffer, falling back to the heap for long text, so a
// line is never cut on its way to standard output or a log file.
struct Formatted {
    char small[kConsoleLineLimit];
    std::vector<char> big;
    const char* text = small;
    size_t len = 0;

    Formatted(const char* format, va_list ap)
    {
        va_list copy;
        va_copy(copy, ap);
        int n = std::vsnprintf(small, sizeof small, format, ap);
        if (n < 0) {
            small[0] = 0;
            n = 0;
        } else if (size_t(n) >= sizeof small) {
            big.resize(size_t(n) + 1);
            std::vsnprintf(big.data(), big.size(), format, copy);
            text = big.data();
        }
        va_end(copy);
        len = size_t(n);
    }
};
} // namespace

tagIConsole* g_DebugConsole = &g_DebugConsoleObj;
tagIConsole* g_OutputConsole = &g_OutputConsoleObj;

void TConsole::Write(const char* text, size_t len)
{
    std::lock_guard<std::mutex> lk(ConsoleLock());
    if (!g_bNoStdout) std::fwrite(text, 1, len, stdout);
    char cut[kConsoleLineLimit]; // the debugger's copy is cut at the line limit
    size_t n = len < sizeof cut - 1 ? len : sizeof cut - 1;
    std::memcpy(cut, text, n);
    cut[n] = 0;
    g_pDebugAppendOutput(cut);
    const bool toFile = m_isDebug ? g_bDebugOutputLog : g_bOutputLog;
    const std::string& name = m_isDebug ? g_DebugOutputLogName : g_OutputLogName;
    if (toFile && !name.empty()) {
        // Opened for this one line and closed again: the file is complete even
        // if the process dies straight after. A file that cannot be opened just
        // misses the line.
        if (FILE* f = std::fopen(name.c_str(), "a+")) {
            std::fwrite(text, 1, len, f);
            std::fclose(f);
        }
    }
    std::fflush(stdout);
}

void TConsole::Output(const char* format, ...)
{
    if (!format) return;
    va_list ap;
    va_start(ap, format);
    Formatted f(format, ap);
    va_end(ap);
    Write(f.text, f.len);
}

static constexpr size_t kErrStreamInitial = 102400;
static constexpr size_t kErrStreamPiece = 16384;

TErrStreamConsole::TErrStreamConsole()
    : m_text(static_cast<char*>(MEM_ALLOC(kErrStreamInitial))), m_length(0), m_capacity(kErrStreamInitial)
{
    m_text[0] = 0;
}

TErrStreamConsole::~TErrStreamConsole()
{
    MEM_FREE(m_text);
}

void TErrStreamConsole::Clear()
{
    m_length = 0;
    m_text[0] = 0;
}

void TErrStreamConsole::Output(const char* format, ...)
{
    if (!format) return;
    char piece[kErrStreamPiece];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(piece, sizeof piece, format, ap);
    va_end(ap);
    if (n < 0) return;
    size_t add = size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1;
    if (m_length + add + 2 >= m_capacity) {
        m_capacity += add + 1024;
        m_text = static_cast<char*>(MEM_REALLOC(m_text, m_capacity));
    }
    std::memcpy(m_text + m_length, piece, add);
    m_length += add;
    m_text[m_length] = 0;
}
