// The two forms of the interpreter must agree. Each verified unit (tables
// chosen by the first four bytes, as in fuzz_bytecode) runs on its bytecode,
// on its prepared form, and on a prepared form without combined
// instructions; the results, error texts, globals written, branch counts and
// pumps must be the same. Runs stopped by the heap budget are not compared:
// the forms may hold different temporaries when the budget is crossed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/BytecodeVerify.h"
#include "fuzz/FuzzBytecodeRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const VMVerifyTables t = fuzzrun::FuzzBytecodeTables(data);
    const uint8_t* code = data + 4;
    const size_t n = size - 4;
    VMVerifyInfo info;
    std::string err;
    if (!VM_Verify(code, n, 0, t, info, err)) return 0;

    const std::string bytecode = FuzzBytecodeRunOnce(code, n, t, info, false);
    bool memoryStop = fuzzrun::g_MemoryStop;
    const std::string prepared = FuzzBytecodeRunOnce(code, n, t, info, true);
    memoryStop = memoryStop || fuzzrun::g_MemoryStop;
    g_VMPrepareCombined = false;
    const std::string plain = FuzzBytecodeRunOnce(code, n, t, info, true);
    memoryStop = memoryStop || fuzzrun::g_MemoryStop;
    g_VMPrepareCombined = true;
    if (!memoryStop && (bytecode != prepared || bytecode != plain)) {
        std::fprintf(stderr, "bytecode form:\n%s\nprepared form:\n%s\nprepared, not combined:\n%s\n", bytecode.c_str(),
                     prepared.c_str(), plain.c_str());
        std::abort();
    }
    return 0;
}
