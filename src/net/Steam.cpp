/*
 * Brings the Steam client library up, pumps its callbacks and takes it down again. Steam_Init
 * checks the app id, then has Steam_LoadLibrary fill the table of entry points and Steam_Startup
 * initialise the API, fetch the interfaces and start the feature modules. Steam_Tick and
 * Steam_Shutdown do nothing until that has succeeded. The library table, the interface set and the
 * state flags are globals shared with the callback classes, which register and unregister
 * themselves through the table, so those objects must go before the table is cleared.
 */
#include "net/Steam.h"

#include "core/Console.h"
#include "net/Steam_Friends.h"
#include "net/Steam_RemoteStorage.h"
#include "net/Steam_Screenshots.h"
#include "net/Steam_UGC.h"
#include "net/Steam_UserStats.h"
#include "runtime/LoadGameData.h"
#include "runtime/RunnerPaths.h"

#include <cstdio>
#include <cstdlib>
#include <set>

// Says only that an app id was found: after a failed start-up this is true while
// g_SteamInitialised is false.
bool g_SteamEnabled = false;
bool g_SteamInitialised = false;
bool g_SteamInitFailed = false;
const char* g_SteamError = nullptr;
SteamLibrary g_SteamLibrary;
SteamInterfaces* g_SteamInterfaces = nullptr;
SteamHost g_SteamHost;

namespace {

// Holds the live one-shot objects. A local static is built on first use, so it exists however
// early the first object is constructed.
std::set<CSteamOneShot*>& OneShots()
{
    static std::set<CSteamOneShot*> live;
    return live;
}

// The app id as the package gives it: a signed 32-bit number, widened so
// that the most negative one has an absolute value too.
int64_t AppId()
{
    return int64_t(int32_t(g_GameHeader.steamAppId));
}

// Works with no module open too. Clearing the table turns every entry point null, and the callback
// destructors test for that before unregistering.
void FreeLibrary()
{
    if (g_SteamLibrary.module) SteamLayer_Close(g_SteamLibrary.module);
    g_SteamLibrary = SteamLibrary{};
}

template <class Fn>
bool Bind(Fn& slot, const char* name)
{
    slot = reinterpret_cast<Fn>(SteamLayer_Find(g_SteamLibrary.module, name));
    if (slot) return true;
    // 127: the code the system loader gives a missing export.
    g_DebugConsole->Output("ERROR: Failed to find function %s error %d\n", name, 127);
    return false;
}

} // namespace

std::string Steam_ProgramDirectoryDefault()
{
    return Runner_GetProgramDirectory();
}

// Enters the object in the live set from its construction, even before Start gives it a call to
// wait for.
CSteamOneShot::CSteamOneShot()
{
    OneShots().insert(this);
}

CSteamOneShot::~CSteamOneShot()
{
    OneShots().erase(this);
}

// Each destructor takes its object out of the set, so the loop fetches a fresh first element every
// time; an iterator kept across the delete would be invalid.
void Steam_DeleteOneShots()
{
    while (!OneShots().empty()) delete *OneShots().begin();
}

int Steam_OneShotCount()
{
    return int(OneShots().size());
}

// Answers false while the utils interface is missing, so payloads then count as this game's.
bool Steam_IsOtherApp(uint64_t id)
{
    if (!g_SteamInterfaces || !g_SteamInterfaces->utils) return false;
    return id != uint64_t(g_SteamInterfaces->utils->GetAppID());
}

// Fills the members through one table, so the order of its rows decides what a refusal costs: if
// the controller interface is refused, ugc stays null without being asked for. Nothing is reported
// to the caller, and start-up goes on, so users of an interface have to test its pointer.
void SteamInterfaces::Request(SteamClientApi* client, SteamUserHandle userHandle, SteamPipeHandle pipe)
{
    // The member is held as void** because the interface pointers have different types; pipeOnly
    // rows pass 0 in place of the user handle.
    struct Slot {
        void** member;
        const char* version;
        bool pipeOnly;
    };
    const Slot slots[] = {
        {reinterpret_cast<void**>(&user), "SteamUser018", false},
        {reinterpret_cast<void**>(&friends), "SteamFriends015", false},
        {reinterpret_cast<void**>(&utils), "SteamUtils007", true},
        {&matchmaking, "SteamMatchMaking009", false},
        {&matchmakingServers, "SteamMatchMakingServers002", false},
        {reinterpret_cast<void**>(&userStats), "STEAMUSERSTATS_INTERFACE_VERSION011", false},
        {reinterpret_cast<void**>(&apps), "STEAMAPPS_INTERFACE_VERSION007", false},
        {&networking, "SteamNetworking005", false},
        {reinterpret_cast<void**>(&remoteStorage), "STEAMREMOTESTORAGE_INTERFACE_VERSION013", false},
        {reinterpret_cast<void**>(&screenshots), "STEAMSCREENSHOTS_INTERFACE_VERSION002", false},
        {&http, "STEAMHTTP_INTERFACE_VERSION002", false},
        {&unifiedMessages, "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001", false},
        {&controller, "SteamController003", false},
        {reinterpret_cast<void**>(&ugc), "STEAMUGC_INTERFACE_VERSION007", false},
        {&appList, "STEAMAPPLIST_INTERFACE_VERSION001", false},
        {&music, "STEAMMUSIC_INTERFACE_VERSION001", false},
        {&musicRemote, "STEAMMUSICREMOTE_INTERFACE_VERSION001", false},
        {&htmlSurface, "STEAMHTMLSURFACE_INTERFACE_VERSION_003", false},
        {&inventory, "STEAMINVENTORY_INTERFACE_V001", false},
        {&video, "STEAMVIDEO_INTERFACE_V001", false},
    };
    if (!client) return;
    for (const Slot& s : slots) {
        *s.member = client->GetInterface(s.pipeOnly ? 0 : userHandle, pipe, s.version);
        if (!*s.member) return;
    }
}

// Succeeds only with the module open and every name bound. On a missing name the module stays
// open, and Steam_Init's failure path closes it.
bool Steam_LoadLibrary()
{
    g_SteamLibrary.module = SteamLayer_Open();
    if (!g_SteamLibrary.module) {
        g_DebugConsole->Output("ERROR: Failed to load steam_api.dll error %d\n", 126);
        g_SteamError = "Error loading steam_api.dll";
        return false;
    }
    // Every entry point is looked up, so that each missing one is logged.
    bool all = true;
    // Its absence fails the load like any other, although start-up goes through SteamAPI_InitSafe.
    all &= Bind(g_SteamLibrary.SteamAPI_Init, "SteamAPI_Init");
    all &= Bind(g_SteamLibrary.SteamAPI_InitSafe, "SteamAPI_InitSafe");
    all &= Bind(g_SteamLibrary.SteamClient, "SteamClient");
    all &= Bind(g_SteamLibrary.SteamAPI_GetHSteamUser, "SteamAPI_GetHSteamUser");
    all &= Bind(g_SteamLibrary.SteamAPI_GetHSteamPipe, "SteamAPI_GetHSteamPipe");
    all &= Bind(g_SteamLibrary.SteamAPI_RunCallbacks, "SteamAPI_RunCallbacks");
    all &= Bind(g_SteamLibrary.SteamAPI_Shutdown, "SteamAPI_Shutdown");
    all &= Bind(g_SteamLibrary.SteamAPI_RegisterCallback, "SteamAPI_RegisterCallback");
    all &= Bind(g_SteamLibrary.SteamAPI_UnregisterCallback, "SteamAPI_UnregisterCallback");
    all &= Bind(g_SteamLibrary.SteamAPI_RegisterCallResult, "SteamAPI_RegisterCallResult");
    all &= Bind(g_SteamLibrary.SteamAPI_UnregisterCallResult, "SteamAPI_UnregisterCallResult");
    if (!all) g_SteamError = "Failed to find steam api functions";
    return all;
}

void Steam_WarningHook(int, const char* text)
{
    // The text is Steam's own: written as it comes, never used as a format,
    // so that a '%' in it cannot read arguments that are not there.
    g_DebugConsole->Output("%s", text ? text : "");
}

// Needs a fully bound library, since the entry points are called without a null test. The API is
// initialised before the client and the handles are asked for, and the interfaces are requested
// before the modules start.
bool Steam_Startup()
{
    g_DebugConsole->Output("Steam - SteamAPI_InitSafe\n");
    if (!g_SteamLibrary.SteamAPI_InitSafe()) {
        g_DebugConsole->Output("SteamAPI_InitSafe() failed\n");
        g_SteamError = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
        return false;
    }
    delete g_SteamInterfaces;
    g_SteamInterfaces = new SteamInterfaces;
    g_SteamInterfaces->Request(g_SteamLibrary.SteamClient(), g_SteamLibrary.SteamAPI_GetHSteamUser(),
                               g_SteamLibrary.SteamAPI_GetHSteamPipe());
    g_DebugConsole->Output("Steam - SteamClient()->SetWarningMessageHook()\n");
    if (SteamClientApi* client = g_SteamLibrary.SteamClient()) client->SetWarningMessageHook(Steam_WarningHook);
    g_DebugConsole->Output("Steam - Steam_UserStats_Init()\n");
    Steam_UserStats_Init();
    g_DebugConsole->Output("Steam - Steam_RemoteStorage_Init()\n");
    Steam_RemoteStorage_Init();
    g_DebugConsole->Output("Steam - Steam_Screenshots_Init()\n");
    Steam_Screenshots_Init();
    g_DebugConsole->Output("Steam - Steam_Friends_Init()\n");
    Steam_Friends_Init();
    g_DebugConsole->Output("Steam - Steam_UGC_Init()\n");
    Steam_UGC_Init();
    // Set after the module start-ups, so Steam_IsInitialised still answers false while they run.
    g_SteamInitialised = true;
    g_DebugConsole->Output("g_bSteamInitialised being set to true");
    return true;
}

// Runs the start-up at most once at a time: a success blocks further calls until Steam_Shutdown, a
// failure blocks them until the process state is reset. With app id 0 neither flag is set, so a
// later call looks at the id again.
void Steam_Init()
{
    if (g_SteamInitialised || g_SteamInitFailed) {
        g_DebugConsole->Output("Steam already initialised\n");
        return;
    }
    const int64_t app = AppId();
    g_SteamEnabled = app != 0;
    if (app == 0) return;
    // A positive id such as 480 is written to the file as bare digits. A negative one, such as
    // -480, writes no file and is logged as 480.
    if (app > 0) {
        const std::string path = g_SteamHost.programDirectory() + "/steam_appid.txt";
        g_DebugConsole->Output("steamfile:%s\n", path.c_str());
        // Failing to write the file is only logged; the start-up carries on.
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fprintf(f, "%lld", static_cast<long long>(app));
            std::fclose(f);
        } else {
            g_DebugConsole->Output("Failed to open %s\n", path.c_str());
        }
    } else {
        g_DebugConsole->Output("Steam being initialised with appId %lld\n", static_cast<long long>(-app));
    }
    g_DebugConsole->Output("Steam_Init\n");
    // Cleared so that the failure text logged below belongs to this attempt.
    g_SteamError = nullptr;
    bool ok = Steam_LoadLibrary();
    if (!ok) {
        g_DebugConsole->Output("Failed LoadSteamLib() call: %s\n", g_SteamError ? g_SteamError : "");
    } else {
        ok = Steam_Startup();
        g_DebugConsole->Output("Steam_Init\n");
        if (ok) g_DebugConsole->Output("LoadSteamLib and _steamInit both ok\n");
    }
    // Reached from a failed load as well as a failed start-up, so the clean-up copes with a
    // missing module and with no interfaces.
    if (!ok) {
        g_SteamInitFailed = true;
        if (g_SteamError) g_DebugConsole->Output("SteamInit failed: %s\n", g_SteamError);
        else g_DebugConsole->Output("SteamInit failed with no msg\n");
        delete g_SteamInterfaces;
        g_SteamInterfaces = nullptr;
        FreeLibrary();
    }
}

bool Steam_IsInitialised()
{
    return g_SteamInitialised;
}

// Callbacks run first, so the stats step after them sees whatever their handlers changed in this
// tick.
void Steam_Tick()
{
    if (!g_SteamInitialised) return;
    g_SteamLibrary.SteamAPI_RunCallbacks();
    UserStats_StoreIfRequested();
}

// Leaves g_SteamInitFailed alone and clears g_SteamInitialised, so a later Steam_Init can start
// Steam again.
void Steam_Shutdown()
{
    if (!g_SteamInitialised) return;
    g_DebugConsole->Output("Steam_Shutdown\n");
    Steam_UserStats_Shutdown();
    Steam_RemoteStorage_Shutdown();
    Steam_Screenshots_Shutdown();
    Steam_Friends_Shutdown();
    Steam_UGC_Shutdown();
    // Deleting a waiting one-shot cancels its call through the library table, so this has to come
    // before the API is shut down and the table cleared.
    Steam_DeleteOneShots();
    g_SteamLibrary.SteamAPI_Shutdown();
    g_SteamInitialised = false;
    delete g_SteamInterfaces;
    g_SteamInterfaces = nullptr;
    FreeLibrary();
}

void Steam_ResetProcessState()
{
    // Must come before the flags are cleared: with g_SteamInitialised already false it would
    // return at once and leave the library open.
    Steam_Shutdown();
    g_SteamEnabled = g_SteamInitialised = g_SteamInitFailed = false;
    g_SteamError = nullptr;
    // Puts the default functions back, so the host's own have to be connected again afterwards.
    g_SteamHost = SteamHost{};
}
