// Fuzz target over the runner's whole builtin table: the input is a list of
// calls, each naming a builtin (by its name, or by its index in the table)
// and giving up to 64 arguments, each picked from a palette of awkward values
// (-1, 0, 1, the 32-bit limits and their neighbours, +-1e18, NaN, +-infinity,
// texts empty, short and long up to 1 MB, paths out of the save area, an
// array, undefined, and a live and a just-freed resource id of the kind the
// builtin's name says). The calls run in a game that is started: a package
// with a sprite, an object and a room with one instance, the graphics device
// on an offscreen window, sound on OpenAL's null backend, the save area and
// the temporary folder in a folder of the harness's own, a virtual clock
// (sleeps pass at once) and every host name resolving to the loopback
// address. A runtime error is a sound answer; a crash, a sanitizer report, an
// allocation past the fuzzer's limit or a call that does not return is not.
// Every input starts from the runner's run-state reset with the game loaded
// again, so an input means the same whatever ran before it.
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/CompiledGame.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/Package.h"
#include "core/RValue.h"
#include "core/Timing.h"
#include "files/DialogAnswers.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Window.h"
#include "graphics/GR_WindowState.h"
#include "platform/Socket.h"
#include "runtime/CommandLine.h"
#include "runtime/InitFunctions.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/Torvane.h"
#include "runtime/Variable_Global.h"
#include "runtime/Wiring.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/stat.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

// Sleeps pass at once and move the clock by what they ask.
class VirtualClock : public ITimeSource {
public:
    int64_t NowMicros() override { return m_now; }
    void SleepMicros(int64_t micros) override { m_now += micros > 0 ? micros : 0; }
    bool PassWait(int64_t micros) override
    {
        SleepMicros(micros);
        return true;
    }

private:
    int64_t m_now = 0;
};

void Handler(CInstance*, CInstance*) {}

const CompiledScriptEntry kScripts[] = {
    {"tql_FuzzBuiltins_0", reinterpret_cast<CompiledFunction>(Handler)},
};

// Builtins that start programs of the machine (a shell, a program, the
// desktop's URL opener): never called. Nothing is left out for ending the
// process or the game: the runner's exits (the error reporter's, the room
// runner's and the graphics device's fatal one) are stubs here, so
// game_end, game_restart, show_error and every fatal report come back.
const char* const kStartsPrograms[] = {
    "execute_shell", "execute_program", "url_open", "url_open_ext", "url_open_full", "action_webpage",
};

bool Listed(const char* name, const char* const* list, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(name, list[i]) == 0) return true;
    return false;
}

bool Callable(int id)
{
    const BuiltinFunctionEntry& e = g_BuiltinFunctions[id];
    if (!e.handler) return false;
    if (Listed(e.name, kStartsPrograms, sizeof kStartsPrograms / sizeof kStartsPrograms[0])) return false;
    return true;
}

// The callable builtins in table order (index form of a call).
std::vector<int> g_Callable;

// A resource of the kind a builtin's name says: the builtin that makes one
// (with its arguments) and the one that frees it.
struct ResourceKind {
    const char* prefix;
    const char* create;
    std::vector<double> args;
    const char* text;  // a text first argument of create, or null
    const char* destroy;
};
const ResourceKind kKinds[] = {
    {"ds_list_", "ds_list_create", {}, nullptr, "ds_list_destroy"},
    {"ds_map_", "ds_map_create", {}, nullptr, "ds_map_destroy"},
    {"ds_grid_", "ds_grid_create", {4, 4}, nullptr, "ds_grid_destroy"},
    {"ds_stack_", "ds_stack_create", {}, nullptr, "ds_stack_destroy"},
    {"ds_queue_", "ds_queue_create", {}, nullptr, "ds_queue_destroy"},
    {"ds_priority_", "ds_priority_create", {}, nullptr, "ds_priority_destroy"},
    {"surface_", "surface_create", {16, 16}, nullptr, "surface_free"},
    {"buffer_", "buffer_create", {64, 1, 1}, nullptr, "buffer_delete"},
    {"vertex_", "vertex_create_buffer", {}, nullptr, "vertex_delete_buffer"},
    {"sprite_", "sprite_duplicate", {0}, nullptr, "sprite_delete"},
    {"path_", "path_add", {}, nullptr, "path_delete"},
    {"timeline_", "timeline_add", {}, nullptr, "timeline_delete"},
    {"part_system_", "part_system_create", {}, nullptr, "part_system_destroy"},
    {"part_type_", "part_type_create", {}, nullptr, "part_type_destroy"},
    {"part_emitter_", "part_system_create", {}, nullptr, "part_system_destroy"},
    {"mp_grid_", "mp_grid_create", {0, 0, 4, 4, 8, 8}, nullptr, "mp_grid_destroy"},
    {"file_text_", "file_text_open_write", {}, "fuzz.txt", "file_text_close"},
    {"file_bin_", "file_bin_open", {2}, "fuzz.bin", "file_bin_close"},
    {"network_", "network_create_socket", {0}, nullptr, "network_destroy"},
    {"physics_fixture_", "physics_fixture_create", {}, nullptr, "physics_fixture_delete"},
};

// Calls a builtin by name with real arguments (and a text first one); its
// real result, or -1.
double CallByName(const char* name, const std::vector<double>& values, const char* text = nullptr)
{
    int id = -1;
    if (!Code_Function_Find(name, &id)) return -1;
    std::vector<RValue> args;
    if (text) {
        RValue t;
        RValue_InitString(t, text);
        args.push_back(t);
    }
    for (double v : values) args.push_back(RValue_MakeReal(v));
    std::vector<RValue*> ptrs;
    for (RValue& a : args) ptrs.push_back(&a);
    RValue result = RValue_MakeUndefined();
    Builtin_Call(nullptr, nullptr, &result, int(ptrs.size()), id, ptrs.data());
    const double r = result.kind == VALUE_REAL ? result.val : -1;
    RValue_Release(result);
    for (RValue& a : args) RValue_Release(a);
    g_ErrorAbort = false;
    return r;
}

const ResourceKind& KindOf(const char* name)
{
    const ResourceKind* best = &kKinds[0];
    size_t longest = 0;
    for (const ResourceKind& k : kKinds) {
        const size_t n = std::strlen(k.prefix);
        if (n > longest && std::strncmp(name, k.prefix, n) == 0) {
            best = &k;
            longest = n;
        }
    }
    return *best;
}

// The long texts: 64 KB and 1 MB of one repeated letter, the worst shape
// for a search that restarts at every position. Each is made once and handed
// out as another reference to the same string.
RValue LongText(bool huge)
{
    static RValue texts[2];
    static bool made = false;
    if (!made) {
        RValue_InitString(texts[0], std::string(size_t(1) << 16, 'a').c_str());
        RValue_InitString(texts[1], std::string(size_t(1) << 20, 'a').c_str());
        made = true;
    }
    RValue v;
    RValue_CopyInto(v, texts[huge ? 1 : 0]);
    return v;
}

constexpr int kPaletteSize = 40;

// The argument of palette code c for a builtin of kind k.
RValue Argument(uint8_t c, const ResourceKind& k)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    static const double kReals[] = {-1.0,
                                    0.0,
                                    1.0,
                                    2.0,
                                    2147483647.0,
                                    2147483646.0,
                                    2147483648.0,
                                    -2147483648.0,
                                    -2147483647.0,
                                    -2147483649.0,
                                    1e18,
                                    -1e18,
                                    kNaN,
                                    INFINITY,
                                    -INFINITY,
                                    0.5,
                                    16.0,
                                    255.0,
                                    65536.0,
                                    4294967295.0,
                                    1e-300,
                                    3.0,
                                    64.0,
                                    100001.0};
    constexpr int kRealCount = int(sizeof kReals / sizeof kReals[0]);
    RValue v = RValue_MakeUndefined();
    const int code = c % kPaletteSize;
    if (code < kRealCount) return RValue_MakeReal(kReals[code]);
    switch (code - kRealCount) {
    case 0: RValue_InitString(v, ""); break;
    case 1: RValue_InitString(v, "abc"); break;
    case 2: return LongText(false);
    case 3: return LongText(true);
    case 4: RValue_InitString(v, "../x"); break;
    case 5: RValue_InitString(v, "/etc/x"); break;
    case 6: {
        RValue* row = RValue_NewArrayRow(v, 3);
        for (int i = 0; i < 3; ++i) row[i] = RValue_MakeReal(i);
        break;
    }
    case 7: break;  // undefined
    case 8: return RValue_MakeReal(CallByName(k.create, k.args, k.text));
    case 9: {
        const double id = CallByName(k.create, k.args, k.text);
        CallByName(k.destroy, {id});
        return RValue_MakeReal(id);
    }
    case 10: return RValue_MakeInt64(INT64_MAX);
    case 11: return RValue_MakeInt32(INT32_MIN);
    case 12: return RValue_MakeBool(true);
    case 13: RValue_InitString(v, "1e18"); break;
    case 14: return RValue_MakeInt64(-1);
    default: RValue_InitString(v, "fuzz.txt"); break;
    }
    return v;
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t U8() { return at < size ? data[at++] : 0; }
};

// The builtin a call names: a byte with the top bit set, a length and the
// name (a name the table lacks skips the call); else two bytes of an index
// into the callable builtins. -1 for none.
int PickBuiltin(Input& in)
{
    const uint8_t first = in.U8();
    if (first & 0x80) {
        const size_t n = in.U8();
        std::string name;
        for (size_t i = 0; i < n && in.More(); ++i) name += char(in.U8());
        int id = -1;
        if (!Code_Function_Find(name.c_str(), &id) || !Callable(id)) return -1;
        return id;
    }
    if (g_Callable.empty()) return -1;
    const size_t index = (size_t(first) << 8 | in.U8()) % g_Callable.size();
    return g_Callable[index];
}

pkgw::Bytes BuildPackage()
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "FuzzBuiltins";
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::SpriteRecord s;
    s.name = "spr";
    s.frames = {-1};
    s.masks = {std::vector<uint8_t>(1, 1)};
    pkgw::WriteSPRT(w, {s}, {});
    pkgw::ObjectInfo o;
    o.name = "obj";
    o.sprite = 0;
    pkgw::WriteOBJT(w, {o}, 15);
    pkgw::RoomInfo r;
    r.name = "room0";
    r.speed = 30;
    pkgw::RoomInstanceInfo inst;
    inst.object = 0;
    inst.id = 100001;
    inst.x = 8;
    inst.y = 8;
    r.instances.push_back(inst);
    pkgw::WriteROOM(w, {r});
    w.AddStrings();
    return w.Build();
}

int LoopbackResolve(const char*, uint32_t* ip)
{
    *ip = htonl(INADDR_LOOPBACK);
    return 0;
}
uint32_t LoopbackBroadcast()
{
    return htonl(INADDR_LOOPBACK);
}

// The harness's folder, removed when the process ends.
std::string g_Folder;

// One folder of the harness's own for everything a builtin may write (save
// area, temporary folder, working folder), an empty PATH folder, and the
// sound configuration.
void MakeFolders()
{
    char pattern[] = "/tmp/fuzz_builtins.XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root) std::abort();
    const std::string base = root;
    g_Folder = base;
    const std::string xdg = base + "/xdg", tmp = base + "/tmp", bin = base + "/bin", conf = base + "/alsoft.conf";
    for (const std::string& d : {xdg, tmp, bin}) mkdir(d.c_str(), 0700);
    if (FILE* f = std::fopen(conf.c_str(), "w")) {
        std::fputs("[general]\ndrivers = null\n", f);
        std::fclose(f);
    }
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    unsetenv("ALSOFT_DRIVERS");
    // Second guards behind the name list: no program is found on PATH, and
    // HTTP goes to a proxy on the loopback address that refuses it.
    setenv("PATH", bin.c_str(), 1);
    setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    setenv("https_proxy", "http://127.0.0.1:9", 1);
    unsetenv("NO_PROXY");
    unsetenv("no_proxy");
    if (chdir(base.c_str()) != 0) std::abort();
}

void Hooks()
{
    g_ErrorHost.exitProcess = [](int) {};
    g_RoomHost.exitProcess = [](int) {};
    g_pfnGraphicsFatalExit = [](int) {};
    g_SocketHooks.resolve = LoopbackResolve;
    g_SocketHooks.broadcastAddress = LoopbackBroadcast;
    g_ShowErrors = false;
    g_bHeadless = true;
}

QuietConsole g_Quiet;
VirtualClock g_Clock;
pkgw::Bytes s_PackageBytes;

// The device's driver warm-up runs on a thread of its own: the device is
// closed before the process ends, so that the thread is joined first. The
// run state is empty by then (each input ends with the reset), as the
// tables that statics made after this was registered are gone already.
void CloseDevice()
{
    GR_D3D_Shutdown();
    if (g_hMainWindow) GR_Window_Destroy(g_hMainWindow);
    std::error_code ignored;
    if (!g_Folder.empty()) std::filesystem::remove_all(g_Folder, ignored);
}

// FUZZ_BUILTINS_TRACE set: each call is written to standard error first (the
// builtin's name and its palette codes), to find the call of a crash.
const bool g_Trace = std::getenv("FUZZ_BUILTINS_TRACE") != nullptr;

constexpr int kWindowSide = 64;

void OpenDevice()
{
    g_bWindowOffscreen = true;
    GR_Window_Create(kWindowSide, kWindowSide);
    if (!g_hMainWindow || !GR_D3D_Init(g_hMainWindow, kWindowSide, kWindowSide, 0)) std::abort();
}

// The window and its device are the one part of a run the reset leaves
// alone: an input that resized the window (up to 8192 a side, a gigabyte of
// drawables) or took it to full screen gets a fresh one, so that the next
// input finds the same small window.
void KeepWindowSmall()
{
    if (!g_bFullScreen && GR_Window_GetWidth() == kWindowSide && GR_Window_GetHeight() == kWindowSide &&
        g_DeviceWidth == kWindowSide && g_DeviceHeight == kWindowSide && g_PendingWidth < 0)
        return;
    if (g_Trace) std::fprintf(stderr, "fresh window\n");
    GR_D3D_Shutdown();
    if (g_hMainWindow) GR_Window_Destroy(g_hMainWindow);
    GR_Window_ResetAll();
    g_bFullScreen = false;
    g_WindowMinWidth = g_WindowMinHeight = g_WindowMaxWidth = g_WindowMaxHeight = 0;
    OpenDevice();
}

void StartOnce()
{
    MakeFolders();
    Timing_SetSource(&g_Clock);
    Timing_Init();
    g_DebugConsole = &g_Quiet;
    g_OutputConsole = &g_Quiet;
    Dialog_Script_Install();
    Runner_Connect();
    InitTQLFunctions();
    Hooks();
    OpenDevice();
    std::atexit(CloseDevice);
    for (int id = 0; id < g_BuiltinFunctionCount; ++id)
        if (Callable(id)) g_Callable.push_back(id);
    s_PackageBytes = BuildPackage();
    // FUZZ_BUILTINS_LIST names a file to receive the callable builtins, one
    // "name count" a line (what the corpus generator reads).
    if (const char* list = std::getenv("FUZZ_BUILTINS_LIST"))
        if (FILE* f = std::fopen(list, "w")) {
            for (int id : g_Callable)
                std::fprintf(f, "%s %d\n", g_BuiltinFunctions[id].name, g_BuiltinFunctions[id].argumentCount);
            std::fclose(f);
        }
}

bool LoadGame()
{
    Runner_ResetState();
    Hooks();
    g_DebugConsole = &g_Quiet;
    g_OutputConsole = &g_Quiet;
    Variable_BuiltIn_Init();
    g_RunCompiledCode = true;
    CompiledGameDescriptor d{};
    d.compiledScriptCount = 1;
    d.scripts = kScripts;
    CompiledGame_CreateFrom(&d);
    g_CodeCount = 1;
    if (!Package_Adopt(s_PackageBytes.data(), s_PackageBytes.size()) ||
        !LoadGameData_FirstPass(g_Package.data, g_Package.size) ||
        !LoadGameData_ProcessChunks(g_Package.data, g_Package.size))
        return false;
    Object_LinkParents();
    ObjectLists_Build();
    Room_StartGame();
    return true;
}

constexpr int kCallsPerInput = 4;
constexpr int kMaxArguments = 64;

void RunCalls(Input& in)
{
    for (int call = 0; call < kCallsPerInput && in.More(); ++call) {
        const int id = PickBuiltin(in);
        const int argc = in.U8() % (kMaxArguments + 1);
        if (id < 0) {
            in.at += size_t(argc);
            continue;
        }
        const BuiltinFunctionEntry& e = g_BuiltinFunctions[id];
        const ResourceKind& kind = KindOf(e.name);
        std::vector<RValue> args;
        std::vector<uint8_t> codes;
        for (int i = 0; i < argc; ++i) {
            codes.push_back(in.U8());
            args.push_back(Argument(codes.back(), kind));
        }
        std::vector<RValue*> ptrs;
        for (RValue& a : args) ptrs.push_back(&a);
        // The room's first instance is self and other (events may have
        // destroyed it; then the call has none).
        CInstance* self = g_RunRoom ? g_RunRoom->activeHead : nullptr;
        RValue result = RValue_MakeUndefined();
        g_ErrorAbort = false;
        if (g_Trace) {
            std::fprintf(stderr, "call %s", e.name);
            for (uint8_t c : codes) std::fprintf(stderr, " %d", c % kPaletteSize);
            std::fprintf(stderr, "\n");
        }
        Builtin_Call(self, self, &result, argc, id, ptrs.data());
        RValue_Release(result);
        for (RValue& a : args) RValue_Release(a);
        g_ErrorAbort = false;
        g_NewRoom = kRoomNoChange;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started) {
        StartOnce();
        started = true;
    }
    if (g_Trace) {
        static int count = 0;
        std::fprintf(stderr, "input %d of %zu bytes\n", count, size);
        if (const char* dump = std::getenv("FUZZ_BUILTINS_DUMP")) {
            char path[4096];
            std::snprintf(path, sizeof path, "%s/%06d", dump, count);
            if (FILE* f = std::fopen(path, "wb")) {
                std::fwrite(data, 1, size, f);
                std::fclose(f);
            }
        }
        ++count;
    }
    const auto began = std::chrono::steady_clock::now();
    if (LoadGame()) {
        Input in{data, size};
        RunCalls(in);
        Room_EndGame();
    }
    Runner_ResetState();
    KeepWindowSmall();
    if (g_Trace) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        if (ms.count() >= 30) std::fprintf(stderr, "slow input: %lld ms\n", static_cast<long long>(ms.count()));
    }
    g_NewRoom = kRoomNoChange;
    g_ErrorAbort = false;
    return 0;
}
