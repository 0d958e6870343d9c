/*
 * Turns INI text into a linked list of sections, each holding its own list of keys, and back into
 * text. Open and OpenFromString both end in Parse, which moves one cursor, m_pos, through m_text:
 * ParseSection and ParseKey each start where the last call stopped. Lookups walk the lists from
 * the head, so when names repeat, the entry added last is the one found. Edits touch only the
 * lists and set m_changed; Flush uses that flag and m_named to decide whether its text also goes
 * to storage.
 */
#include "core/IniFile.h"

#include "core/Console.h"
#include "core/FileRead.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

IniFileStorage g_IniFileStorage;
IniFile* g_OptionsIni = nullptr;
IniFile* g_IniFile = nullptr;

namespace {

// A null text matches nothing. The comparison covers the name's whole length, so a parsed name
// that holds a NUL byte matches no C string.
bool Same(const std::string& name, const char* text) { return text && name == text; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The number of value bytes a flush writes: up to the first CR or LF.
size_t WrittenValueLength(const std::string& value)
{
    // For "ab\r\ncd" this gives 2. The value in memory keeps all its characters, so ReadString
    // still returns what the flushed text leaves out.
    size_t n = 0;
    while (n < value.size() && !IsLineEnd(value[n])) ++n;
    return n;
}

// Frees a section that is no longer linked, with its keys.
void FreeSection(IniSection* s)
{
    while (s->keys) {
        IniKey* k = s->keys;
        // The next key is linked in first, because k->next is gone once k is deleted.
        s->keys = k->next;
        delete k;
    }
    delete s;
}

} // namespace

bool IniFile_ReadPlainPath(const char* name, std::string& text)
{
    if (!name || !*name) return false;
    std::vector<uint8_t> bytes;
    // text is assigned only after a successful read, so on failure the caller's string keeps its
    // contents.
    if (File_ReadRegular(name, kIniFileMaxBytes, bytes) != FileReadResult::Ok) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

IniFile::~IniFile() { FreeSections(); }

void IniFile::FreeSections()
{
    while (m_sections) {
        IniSection* s = m_sections;
        // The head moves on first: FreeSection deletes s and its keys but does not follow s->next.
        m_sections = s->next;
        FreeSection(s);
    }
}

bool IniFile::ReadText()
{
    std::string text;
    if (!m_named || !g_IniFileStorage.read(m_name.c_str(), text)) return false;
    m_text = std::move(text);
    m_hasText = true;
    return true;
}

bool IniFile::Open(const char* name, bool logContents)
{
    m_name = name ? name : "";
    // Stays set when the read fails: Open then returns false, yet values written later can still
    // be flushed under this name.
    m_named = true;
    // ReadText leaves m_hasText set, so Parse uses the text logged here instead of reading the
    // file a second time.
    if (logContents && ReadText()) g_DebugConsole->Output("%s file contents: %s\n", m_name.c_str(), m_text.c_str());
    return Parse();
}

void IniFile::OpenFromString(const char* text, size_t length)
{
    m_text.assign(text ? text : "", text ? length : 0);
    // With text marked as held, Parse does not turn to storage, even when the text is empty.
    m_hasText = true;
    Parse();
}

void IniFile::SkipBlanks()
{
    const size_t size = m_text.size();
    if (m_pos >= size || !IsBlank(m_text[m_pos])) return;
    while (m_pos < size) {
        if (m_text[m_pos] == '#' || m_text[m_pos] == ';') {
            // A comment runs to the end of its line.
            while (m_pos < size && !IsLineEnd(m_text[m_pos])) ++m_pos;
            // The end of a comment counts as a line, and a '\n' after it counts again below.
            // ParseKey only asks whether the number changed, so the double count does not matter,
            // and "a=;x" at the very end of the text still drops its key.
            ++m_line;
            if (m_pos >= size) return;
        }
        if (m_text[m_pos] == '\n') ++m_line;
        ++m_pos;
        if (m_pos >= size || !IsBlank(m_text[m_pos])) return;
    }
}

IniSection* IniFile::ParseSection()
{
    const size_t size = m_text.size();
    SkipBlanks();
    while (m_pos < size && m_text[m_pos] != '[') ++m_pos;
    if (m_pos >= size) return nullptr;
    const size_t start = m_pos + 1;
    const size_t close = m_text.find(']', start);
    if (close == std::string::npos) {
        m_pos = size;
        return nullptr;
    }
    IniSection* s = new IniSection;
    s->name.assign(m_text, start, close - start);
    m_pos = close + 1;
    return s;
}

IniKey* IniFile::ParseKey()
{
    const size_t size = m_text.size();
    SkipBlanks();
    // The '[' is left unread, so that Parse sees it and calls ParseSection.
    if (m_pos >= size || m_text[m_pos] == '[') return nullptr;
    const size_t start = m_pos;
    const size_t equals = m_text.find('=', start);
    if (equals == std::string::npos) {
        m_pos = size;
        return nullptr;
    }
    size_t nameEnd = equals;
    while (nameEnd > start && IsBlank(m_text[nameEnd - 1])) --nameEnd;

    m_pos = equals + 1;
    const uint32_t line = m_line;
    SkipBlanks();
    // A value must stand on its key's line: a line break or a comment after
    // the '=' drops the key.
    if (m_line != line) return nullptr;

    // Inside quotes '#' and ';' belong to the value, and the rest of the line after the closing
    // quote is skipped; without quotes either character ends the value. So a="x;y" z gives x;y,
    // while a=x;y gives x. A quote left open ends at the line break.
    size_t valueStart = m_pos, valueEnd = m_pos;
    if (m_pos < size && (m_text[m_pos] == '"' || m_text[m_pos] == '\'')) {
        const char quote = m_text[m_pos++];
        valueStart = m_pos;
        while (m_pos < size && m_text[m_pos] != quote && !IsLineEnd(m_text[m_pos])) ++m_pos;
        valueEnd = m_pos;
        if (m_pos < size && m_text[m_pos] == quote) {
            while (m_pos < size && !IsLineEnd(m_text[m_pos])) ++m_pos;
        }
    } else {
        while (m_pos < size && m_text[m_pos] != '#' && m_text[m_pos] != ';' && !IsLineEnd(m_text[m_pos])) ++m_pos;
        valueEnd = m_pos;
    }
    while (valueEnd > valueStart && (m_text[valueEnd - 1] == ' ' || m_text[valueEnd - 1] == '\t')) --valueEnd;

    IniKey* k = new IniKey;
    k->name.assign(m_text, start, nameEnd - start);
    k->value.assign(m_text, valueStart, valueEnd - valueStart);
    return k;
}

bool IniFile::Parse()
{
    if (!m_hasText && !ReadText()) return false;
    m_pos = 0;
    m_line = 0;
    const size_t size = m_text.size();
    // Skips a UTF-8 byte order mark. Left in place, it would hide a comment starter right after it
    // from SkipBlanks, and a '[' in that comment would open a section. The size test keeps memcmp
    // inside the text.
    if (size > 2 && std::memcmp(m_text.data(), "\xEF\xBB\xBF", 3) == 0) m_pos = 3;

    // Everything before the first '[' is ignored.
    IniSection* current = ParseSection();
    if (current) {
        current->next = m_sections;
        m_sections = current;
    }
    while (m_pos < size) {
        if (IniKey* k = ParseKey()) {
            if (current) {
                k->next = current->keys;
                current->keys = k;
            } else {
                delete k;
            }
            continue;
        }
        if (m_pos < size && m_text[m_pos] == '[') {
            IniSection* s = ParseSection();
            if (!s) break;   // a '[' without ']' ends the parse
            s->next = m_sections;
            m_sections = s;
            current = s;
        }
        // Otherwise a dropped key: its '=' was passed, so the loop moves on.
    }
    m_text.clear();
    m_text.shrink_to_fit();
    // The next Parse has to fetch the text again through ReadText.
    m_hasText = false;
    m_pos = 0;
    return true;
}

IniSection* IniFile::FindSection(const char* section) const
{
    if (!section) return nullptr;
    for (IniSection* s = m_sections; s; s = s->next)
        if (Same(s->name, section)) return s;
    return nullptr;
}

IniKey* IniFile::FindKey(const char* section, const char* key) const
{
    if (!key) return nullptr;
    IniSection* s = FindSection(section);
    if (!s) return nullptr;
    for (IniKey* k = s->keys; k; k = k->next)
        if (Same(k->name, key)) return k;
    return nullptr;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* def) const
{
    IniKey* k = FindKey(section, key);
    // The pointer leads into the key's own string, so it holds only until that value is rewritten
    // or the key is freed.
    return k ? k->value.c_str() : def;
}

int IniFile::ReadInt(const char* section, const char* key, int def) const
{
    IniKey* k = FindKey(section, key);
    if (!k) return def;
    const char* text = k->value.c_str();
    char* end = nullptr;
    // strtoll stops at the first non-digit and saturates on overflow, so the clamps below also
    // catch longer numbers: "12px" gives 12 and "3000000000" gives 2147483647.
    long long v = std::strtoll(text, &end, 10);
    if (end == text) return 0;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

bool IniFile::WriteString(const char* section, const char* key, const char* value)
{
    // Set before the command test, so INI_FILE_FLUSH writes a named file even when nothing was
    // edited since the last flush.
    m_changed = true;
    if (section && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key && value && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0) Flush();
        return true;
    }
    if (!section || !key) return false;
    IniKey* k = FindKey(section, key);
    if (!k) {
        IniSection* s = FindSection(section);
        if (!s) {
            s = new IniSection;
            s->name = section;
            s->next = m_sections;
            m_sections = s;
        }
        k = new IniKey;
        k->name = key;
        k->next = s->keys;
        s->keys = k;
    }
    // An existing key is updated where it stands, so overwriting a value does not change the order
    // Flush writes.
    k->value = value ? value : "";
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    IniSection* s = FindSection(section);
    if (!s || !key) return false;
    // link is the address of the pointer leading to the key, so the head needs no special case.
    // Only the first match goes; an older key of the same name then becomes the one found.
    for (IniKey** link = &s->keys; *link; link = &(*link)->next) {
        if (Same((*link)->name, key)) {
            IniKey* k = *link;
            *link = k->next;
            delete k;
            m_changed = true;
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* section)
{
    if (!section) return false;
    for (IniSection** link = &m_sections; *link; link = &(*link)->next) {
        if (Same((*link)->name, section)) {
            IniSection* s = *link;
            *link = s->next;
            FreeSection(s);
            m_changed = true;
            return true;
        }
    }
    return false;
}

std::string IniFile::Flush()
{
    size_t total = 0;
    for (IniSection* s = m_sections; s; s = s->next) {
        // The 4 covers the brackets, CR and LF; the 5 below covers '=', two quotes, CR and LF.
        // Section a with k="12" makes (1 + 4) + (1 + 2 + 5) = 13 bytes.
        total += s->name.size() + 4;
        for (IniKey* k = s->keys; k; k = k->next) total += k->name.size() + WrittenValueLength(k->value) + 5;
    }
    std::string text;
    text.reserve(total + 1);
    for (IniSection* s = m_sections; s; s = s->next) {
        text += '[';
        text += s->name;
        text += "]\r\n";
        for (IniKey* k = s->keys; k; k = k->next) {
            text += k->name;
            text += "=\"";
            text.append(k->value, 0, WrittenValueLength(k->value));
            text += "\"\r\n";
        }
    }
    // The text is returned whether or not it is stored, so a file opened from a string can still
    // be flushed to get its contents.
    if (m_changed && m_named) {
        g_IniFileStorage.write(m_name.c_str(), text.data(), text.size());
        m_changed = false;
    }
    return text;
}
