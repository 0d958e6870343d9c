// The remote debugger's VM-state answer (command 11) with every section
// asked, paused, for a room of 1,000 instances, beside json-c writing the
// same room as text: an array of 1,000 objects holding the fields the answer
// lists per instance (id and object index), json_object_to_json_string of
// the tree built beforehand. Both timed in each iteration, alternated; best
// of each. Goal: ratio_answer_to_json at most 1.
#include "LuaClock.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/ByteReader.h"
#include "core/Console.h"
#include "files/IBuffer.h"
#include "net/Debug_NetworkInterface.h"
#include "runtime/Command.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/Wiring.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Drops all text unformatted, so neither console pointer prints into the benchmark's output.
class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

// Has no socket behind it: the benchmark hands its request straight to Debug_ReadCommand, so
// nothing has to arrive through Service.
struct IdleDebugServer : DebugServer {
    void Service() override {}
    int Port() const override { return 0; }
};

constexpr int kInstances = 1000;
constexpr int kRepeats = 200;   // answers (and texts) per timed sample

// At namespace scope so that the package bytes outlive LoadRoom, whose loader calls get only a raw
// pointer to them.
pkgw::Bytes g_Bytes;

void LoadRoom()
{
    // Static because the two global console pointers still hold its address after this function
    // returns.
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    Runner_Connect();
    pkgw::SpriteRecord s;
    s.name = "box";
    s.width = s.height = 16;
    s.bboxRight = s.bboxBottom = 15;
    s.frames = {-1};
    s.masks = {std::vector<uint8_t>(16 * 16, 1)};
    pkgw::ObjectInfo o;
    o.name = "thing";
    o.sprite = 0;
    pkgw::RoomInfo r;
    r.name = "r";
    r.width = r.height = 4000;
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::WriteSPRT(w, {s}, {});
    pkgw::WriteOBJT(w, {o}, 15);
    pkgw::WriteROOM(w, {r});
    w.AddStrings();
    g_Bytes = w.Build();
    LoadGameData_FirstPass(g_Bytes.data(), uint32_t(g_Bytes.size()));
    LoadGameData_ProcessChunks(g_Bytes.data(), uint32_t(g_Bytes.size()));
    Object_LinkParents();
    ObjectLists_Build();
    Room_StartGame();
    // The fixed seed scatters the instances alike in every run; 3900 keeps a 16 pixel box inside
    // the 4000 pixel room (3900 + 15 = 3915).
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> place(0, 3900);
    for (int i = 0; i < kInstances; ++i) Command_InstanceCreate(0, float(place(rng)), float(place(rng)));
}

void BM_VMStateAgainstJson(benchmark::State& state)
{
    LoadRoom();
    static IdleDebugServer server;
    Debug_SetServer(&server);
    Debug_ClientConnected();
    g_DebuggerPause = true;
    Buffer_Standard reply(0x10000, buffer_grow, 1);
    const uint8_t request[4] = {0x7F, 0, 0, 0};

    json_object* array = json_object_new_array();
    // The tree is built once, outside the timed loops, so json-c is charged only for writing text.
    // Empty slots in the active array are skipped.
    for (CInstance* inst : g_RunRoom->ActiveArray()) {
        if (!inst) continue;
        json_object* o = json_object_new_object();
        json_object_object_add(o, "id", json_object_new_int(inst->id));
        json_object_object_add(o, "object_index", json_object_new_int(inst->object_index));
        // The array takes over the reference to o, so the single json_object_put at the end frees
        // the whole tree.
        json_object_array_add(array, o);
    }
    double answerSeconds = -1, jsonSeconds = -1;
    size_t answerBytes = 0, jsonBytes = 0;
    for (auto _ : state) {
        double t0 = ThreadCpuSeconds();
        for (int i = 0; i < kRepeats; ++i) {
            // Rewinding makes each answer overwrite the last; otherwise the buffer would grow with
            // every repeat and Position would no longer give the size of one answer.
            reply.Seek(0, 0);
            ByteReader r(request, sizeof request);
            Debug_ReadCommand(11, &reply, r);
        }
        const double answer = ThreadCpuSeconds() - t0;
        answerBytes = size_t(reply.Position());
        t0 = ThreadCpuSeconds();
        for (int i = 0; i < kRepeats; ++i) {
            // The text belongs to array and is written anew on each call, so it must not be freed
            // here.
            const char* text = json_object_to_json_string_ext(array, JSON_C_TO_STRING_PLAIN);
            jsonBytes = std::strlen(text);
            benchmark::DoNotOptimize(text);
        }
        const double json = ThreadCpuSeconds() - t0;
        KeepBest(answerSeconds, answer / kRepeats);
        KeepBest(jsonSeconds, json / kRepeats);
        // Only the answer's share becomes the reported time: 200 answers in 10 ms count as 50 us.
        // The json time shows up in the counters alone.
        state.SetIterationTime(answer / kRepeats);
    }
    json_object_put(array);
    g_DebuggerPause = false;
    Debug_ResetState();
    state.counters["answer_us"] = answerSeconds * 1e6;
    state.counters["json_us"] = jsonSeconds * 1e6;
    state.counters["answer_bytes"] = double(answerBytes);
    state.counters["json_bytes"] = double(jsonBytes);
    state.counters["ratio_answer_to_json"] = jsonSeconds > 0 ? answerSeconds / jsonSeconds : -1;
}
// The fixed count keeps the library from calling the function again with growing iteration counts,
// which would load the room each time.
BENCHMARK(BM_VMStateAgainstJson)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
