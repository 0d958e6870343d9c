// INI files held in memory: the text is parsed once when a file is opened,
// reads and writes of (section, key) values go to linked lists, and the
// whole file is written back in one piece when it is flushed.
//
// Two instances exist in a run: g_OptionsIni, the game's options.ini (opened
// by the game loader, read by the start-up options and the virtual buttons),
// and g_IniFile, the one file the ini_* builtins work on.
//
// Both lists grow at the head: the parser and WriteString put new sections
// and keys in front, and Flush writes from the head, so a file that is read
// and written back comes out with its sections (and the keys inside each) in
// reverse order. Names compare case-sensitively, byte by byte.
//
// The text is outside input: every position is checked against its length,
// and any bytes parse to something (possibly nothing) without failing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct IniKey {
    IniKey* next = nullptr;
    std::string name;
    std::string value;   // stored without quotes
};

struct IniSection {
    IniSection* next = nullptr;
    IniKey* keys = nullptr;   // newest first
    std::string name;
};

class IniFile {
public:
    IniFile() = default;   // empty, unnamed, unchanged
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Names the file and parses it. With logContents the text is read at
    // once and logged as "%s file contents: %s\n" on the debug console.
    // False (and no sections) when the file exists nowhere.
    bool Open(const char* name, bool logContents);
    // Parses a copy of text; the file stays unnamed, so it is never written.
    void OpenFromString(const char* text, size_t length);
    // Reads the file when no text is held yet, then parses it; false when
    // there is no text.
    bool Parse();

    IniSection* FindSection(const char* section) const;
    IniKey* FindKey(const char* section, const char* key) const;
    // The value, or def when the key is missing.
    const char* ReadString(const char* section, const char* key, const char* def) const;
    // The value's leading decimal integer (0 when it starts with none, clamped
    // to the int range), or def when the key is missing.
    int ReadInt(const char* section, const char* key, int def) const;

    // Sets a value (a null value stores the empty text), creating the
    // section and key at the heads of their lists when missing. The section
    // "SYSTEM_COMMAND" is a command: key "INI_FILE_FLUSH" with value "NOW"
    // flushes at once, anything else there stores nothing. False for a
    // missing section or key name. Every call marks the file changed.
    bool WriteString(const char* section, const char* key, const char* value);
    // Unlink and free; false (and unchanged) when not found.
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);

    // The file's text: per section "[name]" CR LF, then per key
    // name="value" CR LF, from the heads. A value holding a CR or LF is
    // written up to that character, so it cannot start lines of its own.
    // When changed and named the text also replaces the file (through
    // g_IniFileStorage) and the changed flag clears; a failed write is silent.
    std::string Flush();

    const std::string& Name() const { return m_name; }
    bool Named() const { return m_named; }
    bool Changed() const { return m_changed; }
    IniSection* Sections() const { return m_sections; }

    // The parser's blanks: space, tab, LF, CR, and the comment starters
    // '#' and ';'.
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == ';'; }

private:
    void SkipBlanks();
    IniSection* ParseSection();
    IniKey* ParseKey();
    void FreeSections();
    bool ReadText();

    std::string m_name;
    bool m_named = false;
    IniSection* m_sections = nullptr;
    // Parser state: the text is held only while parsing.
    std::string m_text;
    bool m_hasText = false;
    size_t m_pos = 0;
    uint32_t m_line = 0;   // tells only whether a value stands on its key's line
    bool m_changed = false;
};

// Where named files are read from and written to. Reads find the name in the
// save area, else the game folder; writes replace the file in the save area.
// Until the file layer connects them, a name is read as a path of its own
// (regular files up to kIniFileMaxBytes) and nothing is written.
constexpr size_t kIniFileMaxBytes = size_t(64) << 20;
bool IniFile_ReadPlainPath(const char* name, std::string& text);
inline bool IniFile_NoWrite(const char*, const void*, size_t) { return false; }
struct IniFileStorage {
    bool (*read)(const char* name, std::string& text) = IniFile_ReadPlainPath;
    bool (*write)(const char* name, const void* data, size_t size) = IniFile_NoWrite;
};
extern IniFileStorage g_IniFileStorage;

// The game's options.ini (null when it has none) and the ini_* builtins' file
// (null until ini_open or ini_open_from_string).
extern IniFile* g_OptionsIni;
extern IniFile* g_IniFile;
