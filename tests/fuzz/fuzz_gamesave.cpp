// Fuzz target for the reading pass of game saves. A small game (two objects,
// three rooms, three globals, two instance variables, four global flags)
// reads the input as a save; the first byte picks the alignment the values
// are read with (1, 2, 4 or 8). A save the pass accepts is applied, and the
// game it makes must save and read back.
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/Variable.h"
#include "runtime/GameSave.h"
#include "runtime/Instance.h"
#include "runtime/Layer.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

struct Game {
    Game()
    {
        g_DebugConsole = &quiet;
        g_OutputConsole = &quiet;
        Code_Variable_AllocNameTables(3, 2);
        Code_Variable_FindOrAddName("bonus");
        g_GlobalObject = new NXObjectBase(3, VALUE_REAL);
        MemoryManager_SetLengthT(g_GlobalVarFlags, 4, __FILE__, __LINE__);
        std::memset(g_GlobalVarFlags, 0, 4);
        g_GlobalVarFlagCount = 4;
        Object_Add();
        Object_Add();
        for (int i = 0; i < 3; ++i) Room_Add();
    }
    ~Game()
    {
        Room_Free();
        Layer_FreePools();
        InstanceIdHash_FreeAll();
        Object_FreeAll();
        delete g_GlobalObject;
        g_GlobalObject = nullptr;
        Variable_BuiltIn_Free();
        Code_Variable_Reset();
    }
    QuietConsole quiet;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Game game;
    if (size < 1) return 0;
    const int alignment = 1 << (data[0] & 3);
    ValueReader in(data + 1, size - 1, 0, alignment);
    GameSaveImage image;
    std::string why;
    if (GameSave_Read(in, image, &why) != GameSaveRead::kOk) return 0;
    GameSave_Apply(image);
    ByteValueWriter again;
    GameSave_Write(again);
    ValueReader back(again.bytes.data(), again.bytes.size());
    GameSaveImage second;
    if (GameSave_Read(back, second, &why) != GameSaveRead::kOk) std::abort();
    return 0;
}
