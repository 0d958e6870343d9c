// Bytecode from a package is outside input. The first four bytes choose the
// sizes of the tables ids are checked against (and object mode), the rest is the code unit.
// Every input goes through the listing, the source form (which must assemble
// back to the same bytes) and the verifier; code the verifier accepts runs in
// the interpreter with a budget of instructions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BytecodeAsm.h"
#include "core/BytecodeListing.h"
#include "core/BytecodeVerify.h"
#include "fuzz/FuzzBytecodeRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const VMVerifyTables t = fuzzrun::FuzzBytecodeTables(data);
    const uint8_t* code = data + 4;
    size_t n = size - 4;

    std::string listing;
    for (size_t off = 0; off < n;) {
        size_t next = VM_FormatInstruction("fuzz", code, n, off, listing);
        if (next <= off) std::abort();
        off = next;
    }

    std::vector<std::string> strings(t.stringCount, "s");
    std::string source = VM_DisassembleSource(code, n, &strings);
    VMAsmUnit unit;
    std::string err;
    if (!VM_Assemble(source, unit, err)) std::abort();
    size_t whole = n - n % 4;
    if (unit.code.size() != whole || (whole && std::memcmp(unit.code.data(), code, whole) != 0)) std::abort();

    VMVerifyInfo info;
    if (VM_Verify(code, n, 0, t, info, err)) FuzzBytecodeRun(code, n, t, info);
    return 0;
}
