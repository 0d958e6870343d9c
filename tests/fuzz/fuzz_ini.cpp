// INI text from outside: the reader must take any bytes. Whatever it parses
// is written back by a flush, and that text must parse to the same number of
// sections and keys (the order turned round), with every value readable.
#include "core/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Count(const IniFile& ini, size_t& sections, size_t& keys)
{
    sections = keys = 0;
    for (IniSection* s = ini.Sections(); s; s = s->next) {
        ++sections;
        for (IniKey* k = s->keys; k; k = k->next) ++keys;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniFile ini;
    ini.OpenFromString(reinterpret_cast<const char*>(data), size);
    for (IniSection* s = ini.Sections(); s; s = s->next)
        for (IniKey* k = s->keys; k; k = k->next) (void)ini.ReadInt(s->name.c_str(), k->name.c_str(), 0);
    ini.WriteString("fuzz", "key", "value");
    ini.DeleteKey("fuzz", "key");
    const std::string text = ini.Flush();
    // Names holding the file's own syntax ("=" in a header, "]" or a line
    // break in a name) may re-read differently; a plain file keeps its shape.
    bool plain = true;
    for (IniSection* s = ini.Sections(); s && plain; s = s->next) {
        if (s->name.find_first_of("[]\r\n") != std::string::npos) plain = false;
        for (IniKey* k = s->keys; k && plain; k = k->next) {
            const std::string& n = k->name;
            if (n.empty() || n.find_first_of("=[]\r\n\t #;") != std::string::npos) plain = false;
            if (k->value.find('"') != std::string::npos) plain = false;
        }
    }
    if (plain && ini.Sections()) {
        IniFile back;
        back.OpenFromString(text.data(), text.size());
        size_t s1, k1, s2, k2;
        Count(ini, s1, k1);
        Count(back, s2, k2);
        if (s1 != s2 || k1 != k2) __builtin_trap();
    }
    return 0;
}
