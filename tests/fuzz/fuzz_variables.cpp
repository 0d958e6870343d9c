// Game-save readers of variables from arbitrary bytes. The first byte picks the
// reader: 0 an instance's variable list, 1 the global variables, 2 the
// code-local names of a package. Whatever is accepted must be usable and
// release cleanly; refusals report through the error path, never crash.
#include "core/ByteReader.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "core/Variable.h"
#include "core/VariableList.h"

#include <cstddef>
#include <cstdint>

namespace {

void AddNames()
{
    for (const char* n : {"hp", "name", "score", "x", "y"}) Code_Variable_FindOrAddName(n);
}

struct Setup {
    Setup()
    {
        g_bHeadless = true;
        g_bNoStdout = true;
        g_ErrorHost.exitProcess = [](int) {};
        AddNames();
        g_GlobalObject = new NXObjectBase(3, VALUE_REAL);
        Variable_InitGlobalFlags();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1) return 0;
    ByteReader r(data + 1, size - 1);
    Error_ResetForRestart();
    switch (data[0] % 3) {
    case 0: {
        CVariableList list;
        if (list.Load(r)) {
            ByteValueWriter w;
            list.Save(w);
        }
        break;
    }
    case 1: {
        ValueReader values(data + 1, size - 1);
        if (Variable_Global_Load(values)) {
            ByteValueWriter w;
            Variable_Global_Save(w);
        }
        break;
    }
    default: {
        ByteReader section = r;
        Code_Variable_LoadLocals(section, r);
        (void)Code_Variable_GetName("tql_Script_a", kScopeLocal, 100000);
        // The locals table belongs to one package: each input starts from an
        // empty one, or the entries of millions of inputs pile up.
        Code_Variable_Reset();
        AddNames();
        break;
    }
    }
    return 0;
}
