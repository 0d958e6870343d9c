// Every data-structure text reader on arbitrary input. The first byte picks
// the reader and the legacy flag; the rest is the record's bytes (shown to
// the reader as hexadecimal) or, for maps, the text itself. What a reader
// takes must write a text that reads back and writes the same bytes again.
#include "library/Support_Data_Structures.h"
#include "library/Support_Data_Structures_Grid.h"
#include "core/MemoryManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string Hex(const uint8_t* data, size_t size)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) out += kDigits[data[i] >> 4], out += kDigits[data[i] & 15];
    return out;
}

template <typename T, typename... A>
void Check(const std::string& text, bool legacy, A... a)
{
    T first(a...);
    if (!first.ReadText(text.c_str(), legacy)) return;
    char* once = first.WriteText();
    T second(a...);
    if (!second.ReadText(once, false)) __builtin_trap();
    char* twice = second.WriteText();
    if (std::strcmp(once, twice) != 0) __builtin_trap();
    MEM_FREE(once);
    MEM_FREE(twice);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int which = data[0] % 6;
    const bool legacy = (data[0] & 0x80) != 0;
    const std::string hex = Hex(data + 1, size - 1);
    switch (which) {
    case 0: Check<CDS_List>(hex, legacy); break;
    case 1: Check<CDS_Stack>(hex, legacy); break;
    case 2: Check<CDS_Queue>(hex, legacy); break;
    case 3: Check<CDS_Priority>(hex, legacy); break;
    case 4: Check<CDS_Grid>(hex, legacy, 0, 0); break;
    default: Check<CDS_Map>(std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str(), legacy, 1); break;
    }
    return 0;
}
