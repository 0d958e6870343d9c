// Arbitrary bytes opened as a text file from a string and read to the end
// with each reader. The first byte picks the readers: read_string and readln
// in turn, readln alone, or read_real, read_string and readln in turn; each
// loop must reach the end within a bounded number of calls, and the readers
// never look outside the file's buffer. Reading line by line gives back the
// whole content when it holds no zero byte.
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "files/Function_File.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct Builtins {
    int open, close, readString, readln, readReal, eof, eoln;
};

int Find(const char* name)
{
    int id = -1;
    if (!Code_Function_Find(name, &id)) __builtin_trap();
    return id;
}

const Builtins& Ids()
{
    static const Builtins ids = [] {
        g_ShowErrors = false;
        InitFileFunctions();
        return Builtins{Find("file_text_open_from_string"), Find("file_text_close"), Find("file_text_read_string"),
                        Find("file_text_readln"), Find("file_text_read_real"), Find("file_text_eof"),
                        Find("file_text_eoln")};
    }();
    return ids;
}

// Calls a builtin with one argument; the result is left in out.
void Call(int id, const RValue& arg, RValue& out)
{
    RValue copy = RValue_MakeUndefined();
    RValue_CopyInto(copy, arg);
    RValue* args[] = {&copy};
    Builtin_Call(nullptr, nullptr, &out, 1, id, args);
    RValue_Release(copy);
}

std::string TextOf(const RValue& v)
{
    const char* s = RValue_GetString(v);
    return s ? std::string(s, RValue_GetStringLength(v)) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const Builtins& ids = Ids();
    const int mode = data[0] % 3;
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);

    RValue text = RValue_MakeUndefined();
    RValue_SetStringLength(text, content.data(), content.size());
    RValue slot = RValue_MakeUndefined();
    Call(ids.open, text, slot);
    RValue_Release(text);
    if (slot.Kind() != VALUE_REAL || slot.val < 1) __builtin_trap();

    RValue out = RValue_MakeUndefined();
    std::string lines;
    const size_t limit = 3 * content.size() + 8;
    size_t calls = 0;
    for (;;) {
        Call(ids.eof, slot, out);
        if (out.val != 0) break;
        if (++calls > limit) __builtin_trap();   // a reader that stopped moving
        Call(ids.eoln, slot, out);
        if (mode == 2) Call(ids.readReal, slot, out);
        if (mode != 1) {
            Call(ids.readString, slot, out);
            if (TextOf(out).find('\xFF') != std::string::npos) __builtin_trap();
        }
        Call(ids.readln, slot, out);
        lines += TextOf(out);
    }
    // At the end every reader gives nothing.
    Call(ids.readln, slot, out);
    if (!TextOf(out).empty()) __builtin_trap();
    Call(ids.readString, slot, out);
    if (!TextOf(out).empty()) __builtin_trap();
    if (mode == 1 && content.find('\0') == std::string::npos && lines != content) __builtin_trap();

    Call(ids.close, slot, out);
    RValue_Release(out);
    RValue_Release(slot);
    return 0;
}
