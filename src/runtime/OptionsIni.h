// options.ini beside the game package: the sections "Windows" (texture,
// vertex-buffer and sync settings, the sleep margin), "DEFAULT" (orientation,
// debug and trace) and "IO_VIRTUAL_BUTTONS" (screen buttons, see
// VirtualKeys.h). Command-line switches win where both set the same thing.
//
// The file is outside input: the reader takes any bytes, keeps only what
// parses as "[section]" and "key=value" lines, and never fails.
#pragma once
#include <map>
#include <string>
#include <utility>

class OptionsIniFile {
public:
    // Parses text. Lines are "[section]", "key=value" (blanks around both
    // trimmed, one pair of surrounding double quotes removed from the value)
    // or comments beginning with ';' or '#'. Keys before the first section
    // belong to the section "". The first of equal keys in a section counts.
    void Parse(const char* text, size_t length);
    // Reads the file; false when it cannot be opened.
    bool Load(const std::string& path);
    // The value of a key (sections and keys compared case-sensitively); null
    // when the section or key is missing.
    const std::string* Find(const std::string& section, const std::string& key) const;
    // atoi of the value; false (value untouched) when the key is missing or
    // its value is empty.
    bool GetInt(const std::string& section, const std::string& key, int& value) const;

private:
    std::map<std::pair<std::string, std::string>, std::string> m_keys;
};

// The path of options.ini for a game file: the file's folder (up to its last
// '/', else its last '\\') followed by "/options.ini"; empty when the path
// has neither separator.
std::string OptionsIni_PathFor(const std::string& gameFile);

// Section "Windows".
void IniOptions_ReadWindows(const OptionsIniFile& ini);
// Section "Windows", then section "DEFAULT".
void IniOptions_ReadDefault(const OptionsIniFile& ini);

// Logs "Checking if INIFile %s Exists"; when the file opens, reads the virtual
// buttons and both sections, else logs "!!!!No INI File %s" and changes
// nothing. Returns whether the file was read.
bool OptionsIni_ReadBeside(const std::string& gameFile);
