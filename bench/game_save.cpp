// Game save and load of 1,000 instances with 20 real variables each, spread
// over three live rooms (two kept persistent rooms and the current one),
// beside the same values written to and read from a plain byte vector.
//
//   BM_SaveToBuffer   the save through a buffer's typed writes (game_save_buffer)
//   BM_SaveToVector   the same values appended to a std::vector<uint8_t>
//   BM_LoadFromBuffer the whole load: read, check, delete the old instances,
//                     make the saved ones (the queued load's work)
//   BM_ReadVector     the reading pass alone over the same bytes in a vector
//                     (decoding every value, making nothing)
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Code.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/NXObjectBase.h"
#include "core/ObjectLookup.h"
#include "core/Variable.h"
#include "files/Buffer_GameSave.h"
#include "runtime/GameSave.h"
#include "runtime/Instance.h"
#include "runtime/Layer.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

#include <benchmark/benchmark.h>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

constexpr int kInstances = 1000;
constexpr int kVariables = 20;

pkgw::Bytes g_Bytes;

// Three persistent rooms of about 333 instances each, every room entered so
// that all three states are live; the game ends in the last one.
void MakeGame()
{
    static QuietConsole quiet;
    static bool made = false;
    if (made) return;
    made = true;
    g_DebugConsole = &quiet;
    pkgw::ObjectInfo a;
    a.name = "a";
    pkgw::ObjectInfo b = a;
    b.name = "b";
    b.depth = -5;
    std::vector<pkgw::RoomInfo> rooms(3);
    for (int r = 0; r < 3; ++r) {
        rooms[size_t(r)].name = "r" + std::to_string(r);
        rooms[size_t(r)].persistent = 1;
    }
    for (int i = 0; i < kInstances; ++i) {
        pkgw::RoomInstanceInfo e;
        e.id = 100000 + i;
        e.object = i % 2;
        e.x = i;
        e.y = i / 3;
        rooms[size_t(i % 3)].instances.push_back(e);
    }
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.roomOrder = {0, 1, 2};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::WriteOBJT(w, {a, b}, 15);
    pkgw::WriteROOM(w, rooms);
    w.AddStrings();
    g_Bytes = w.Build();
    Object_RegisterLoader();
    Room_RegisterLoader();
    Room_InstallHooks();
    LoadGameData_FirstPass(g_Bytes.data(), uint32_t(g_Bytes.size()));
    LoadGameData_ProcessChunks(g_Bytes.data(), uint32_t(g_Bytes.size()));
    ObjectLists_Build();
    Code_Variable_AllocNameTables(0, kVariables);
    g_GlobalObject = new NXObjectBase(0, VALUE_REAL);
    GameSaveBuffer_Connect();
    Room_StartGame();
    for (int r = 1; r < 3; ++r) {
        g_NewRoom = r;
        SwitchRoom(r);
    }
    for (int r = 0; r < 3; ++r)
        for (CInstance* i = g_RoomStates[r]->activeHead; i; i = i->next)
            for (int v = 0; v < kVariables; ++v) i->slots[v] = RValue_MakeReal(i->id * 0.5 + v);
}

std::vector<uint8_t> SavedBytes()
{
    ByteValueWriter w;
    GameSave_Write(w);
    return w.bytes;
}

void BM_SaveToBuffer(benchmark::State& state)
{
    MakeGame();
    Buffer_Standard buffer(kGameSaveFileBufferSize, buffer_grow, 1);
    for (auto _ : state) {
        buffer.Seek(0, 0);
        BufferValueWriter out(&buffer);
        GameSave_Write(out);
        benchmark::DoNotOptimize(buffer.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * buffer.Position());
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}

void BM_SaveToVector(benchmark::State& state)
{
    MakeGame();
    ByteValueWriter out;
    for (auto _ : state) {
        out.bytes.clear();
        GameSave_Write(out);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.bytes.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}

void BM_LoadFromBuffer(benchmark::State& state)
{
    MakeGame();
    const std::vector<uint8_t> saved = SavedBytes();
    Buffer_Standard buffer(int(saved.size()), buffer_grow, 1);
    buffer.CopyFromMemory(saved.data(), int(saved.size()), 0, int(saved.size()), 0);
    for (auto _ : state) {
        if (!GameLoad_FromBytes(buffer.GetData(), size_t(buffer.Size()), 0, 1, nullptr)) {
            state.SkipWithError("the save did not load");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(saved.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}

void BM_ReadVector(benchmark::State& state)
{
    MakeGame();
    const std::vector<uint8_t> saved = SavedBytes();
    for (auto _ : state) {
        ValueReader in(saved.data(), saved.size());
        GameSaveImage image;
        if (GameSave_Read(in, image, nullptr) != GameSaveRead::kOk) {
            state.SkipWithError("the save did not read");
            break;
        }
        benchmark::DoNotOptimize(image.rooms.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(saved.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}

} // namespace

BENCHMARK(BM_SaveToBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveToVector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFromBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadVector)->Unit(benchmark::kMicrosecond);
