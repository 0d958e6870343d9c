// Steam services: start-up when the package gives an app id, the tick once
// a game step, and the shut-down at the end of a run. The client library is
// the local layer of platform/steam, bound by name as a loaded library's
// entry points would be. Every steam_* builtin first asks
// Steam_IsInitialised and otherwise answers its not-initialised value.
//
// Callbacks and call results reach the program only inside the tick's
// SteamAPI_RunCallbacks, on the main thread.
#pragma once
#include "platform/steam/SteamLayer.h"

#include <cstdint>
#include <string>

extern bool g_SteamEnabled;        // the app id is not 0
extern bool g_SteamInitialised;    // from a successful start-up until shut-down
extern bool g_SteamInitFailed;     // a start-up failed: no second attempt this process
extern const char* g_SteamError;   // the last start-up failure's text, or null

// The library's handle and entry points.
struct SteamLibrary {
    void* module = nullptr;
    SteamFn_Bool SteamAPI_Init = nullptr;   // looked up, never called
    SteamFn_Bool SteamAPI_InitSafe = nullptr;
    SteamFn_Client SteamClient = nullptr;
    SteamFn_Handle SteamAPI_GetHSteamUser = nullptr;
    SteamFn_Handle SteamAPI_GetHSteamPipe = nullptr;
    SteamFn_Void SteamAPI_RunCallbacks = nullptr;
    SteamFn_Void SteamAPI_Shutdown = nullptr;
    SteamFn_RegisterCallback SteamAPI_RegisterCallback = nullptr;
    SteamFn_UnregisterCallback SteamAPI_UnregisterCallback = nullptr;
    SteamFn_CallResult SteamAPI_RegisterCallResult = nullptr;
    SteamFn_CallResult SteamAPI_UnregisterCallResult = nullptr;
};
extern SteamLibrary g_SteamLibrary;

// One pointer per interface, null until asked for (and after a refusal).
struct SteamInterfaces {
    SteamUserApi* user = nullptr;
    SteamFriendsApi* friends = nullptr;
    SteamUtilsApi* utils = nullptr;
    void* matchmaking = nullptr;
    SteamUserStatsApi* userStats = nullptr;
    SteamAppsApi* apps = nullptr;
    void* matchmakingServers = nullptr;
    void* networking = nullptr;
    SteamRemoteStorageApi* remoteStorage = nullptr;
    SteamScreenshotsApi* screenshots = nullptr;
    void* http = nullptr;
    void* unifiedMessages = nullptr;
    void* controller = nullptr;
    SteamUGCApi* ugc = nullptr;
    void* appList = nullptr;
    void* music = nullptr;
    void* musicRemote = nullptr;
    void* htmlSurface = nullptr;
    void* inventory = nullptr;
    void* video = nullptr;

    // Asks the client for every interface in order, stopping at the first
    // refusal (that one and the later ones stay null).
    void Request(SteamClientApi* client, SteamUserHandle user, SteamPipeHandle pipe);
};
extern SteamInterfaces* g_SteamInterfaces;

// What the Steam modules need of the runner. The maps and lists of their
// events are made through the data-structure pools (the wiring connects
// them); without them no map is made (-1) and nothing is added.
std::string Steam_ProgramDirectoryDefault();
inline int Steam_NoMap() { return -1; }
inline void Steam_NoMapReal(int, const char*, double) {}
inline void Steam_NoMapString(int, const char*, const char*) {}
inline void Steam_NoMapInt64(int, const char*, int64_t) {}
inline void Steam_NoMapList(int, const char*, int) {}
inline void Steam_NoListInt64(int, int64_t) {}
inline void Steam_NoListMap(int, int) {}
inline void Steam_NoClear(int) {}
inline bool Steam_NoSuchStructure(int) { return false; }

struct SteamHost {
    // The folder "steam_appid.txt" is written to (the executable's).
    std::string (*programDirectory)() = Steam_ProgramDirectoryDefault;
    int (*createMap)() = Steam_NoMap;
    void (*mapAddReal)(int map, const char* key, double value) = Steam_NoMapReal;
    void (*mapAddString)(int map, const char* key, const char* value) = Steam_NoMapString;
    void (*mapAddInt64)(int map, const char* key, int64_t value) = Steam_NoMapInt64;
    void (*mapAddList)(int map, const char* key, int list) = Steam_NoMapList;   // a nested list
    void (*mapClear)(int map) = Steam_NoClear;
    bool (*mapExists)(int map) = Steam_NoSuchStructure;
    int (*createList)() = Steam_NoMap;
    void (*listAddInt64)(int list, int64_t value) = Steam_NoListInt64;
    void (*listAddMap)(int list, int map) = Steam_NoListMap;                    // a nested map
    void (*listClear)(int list) = Steam_NoClear;
    bool (*listExists)(int list) = Steam_NoSuchStructure;
};
extern SteamHost g_SteamHost;

// The asynchronous event number of every Steam event.
constexpr int kAsyncEventSteam = 69;

// ---------------------------------------------------------------------------
// Callback objects.

class CCallbackBase : public SteamListener {
public:
    CCallbackBase() = default;
    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;
    virtual ~CCallbackBase() = default;

protected:
    enum { k_ECallbackFlagsRegistered = 1 };
    uint8_t m_nCallbackFlags = 0;
};

// A callback of payload P: the call-result form forwards to the plain one.
template <class P>
class CCallbackImpl : public CCallbackBase {
public:
    void Run(void* payload, bool, SteamCallHandle) override { Run(payload); }
    using CCallbackBase::Run;
    int GetCallbackSizeBytes() override { return int(sizeof(P)); }
};

// A callback registered for P's id while it lives, calling owner's handler.
template <class Owner, class P>
class CCallback : public CCallbackImpl<P> {
public:
    using Handler = void (Owner::*)(P* payload);
    CCallback(Owner* owner, Handler handler) : m_owner(owner), m_handler(handler)
    {
        if (g_SteamLibrary.SteamAPI_RegisterCallback) {
            this->m_nCallbackFlags |= CCallbackBase::k_ECallbackFlagsRegistered;
            g_SteamLibrary.SteamAPI_RegisterCallback(this, P::k_iCallback);
        }
    }
    ~CCallback() override
    {
        if ((this->m_nCallbackFlags & CCallbackBase::k_ECallbackFlagsRegistered) &&
            g_SteamLibrary.SteamAPI_UnregisterCallback)
            g_SteamLibrary.SteamAPI_UnregisterCallback(this);
    }
    void Run(void* payload) override { (m_owner->*m_handler)(static_cast<P*>(payload)); }
    using CCallbackImpl<P>::Run;

private:
    Owner* m_owner;
    Handler m_handler;
};

// The result of one pending call, delivered to owner's handler once.
template <class Owner, class P>
class CCallResult : public CCallbackBase {
public:
    using Handler = void (Owner::*)(P* payload, bool ioFailure);
    CCallResult() { m_iCallback = P::k_iCallback; }
    ~CCallResult() override { Cancel(); }

    // A pending call is unregistered first; a zero handle is not registered.
    void Set(SteamCallHandle call, Owner* owner, Handler handler)
    {
        Cancel();
        m_owner = owner;
        m_handler = handler;
        m_call = call;
        if (call && g_SteamLibrary.SteamAPI_RegisterCallResult) g_SteamLibrary.SteamAPI_RegisterCallResult(this, call);
    }
    bool IsActive() const { return m_call != 0; }
    void Cancel()
    {
        if (m_call && g_SteamLibrary.SteamAPI_UnregisterCallResult)
            g_SteamLibrary.SteamAPI_UnregisterCallResult(this, m_call);
        m_call = 0;
    }

    // The handler may delete the object: nothing is touched after it.
    void Run(void* payload, bool ioFailure, SteamCallHandle call) override
    {
        if (call != m_call) return;
        m_call = 0;
        (m_owner->*m_handler)(static_cast<P*>(payload), ioFailure);
    }
    void Run(void* payload) override
    {
        m_call = 0;
        (m_owner->*m_handler)(static_cast<P*>(payload), false);
    }
    int GetCallbackSizeBytes() override { return int(sizeof(P)); }

private:
    SteamCallHandle m_call = 0;
    Owner* m_owner = nullptr;
    Handler m_handler = nullptr;
};

// The base of one-shot handler objects: each lives from its call until its
// result has been handled (or until Steam shuts down) and is then deleted.
class CSteamOneShot {
public:
    CSteamOneShot();
    virtual ~CSteamOneShot();
    CSteamOneShot(const CSteamOneShot&) = delete;
    CSteamOneShot& operator=(const CSteamOneShot&) = delete;
};

// A one-shot object waiting for a result of payload P: Start sets the call
// (a zero handle deletes the object at once: no result will come); Handle
// returns true to keep the object (it has set a new call), else it is
// deleted.
template <class Derived, class P>
class CSteamOneShotResult : public CSteamOneShot {
public:
    void Start(SteamCallHandle call)
    {
        if (!call) {
            delete this;
            return;
        }
        m_result.Set(call, this, &CSteamOneShotResult::OnResult);
    }

private:
    void OnResult(P* payload, bool ioFailure)
    {
        if (!static_cast<Derived*>(this)->Handle(payload, ioFailure)) delete this;
    }
    CCallResult<CSteamOneShotResult, P> m_result;
};

// Deletes every one-shot object still waiting (shut-down).
void Steam_DeleteOneShots();
// The number of one-shot objects waiting (tests).
int Steam_OneShotCount();

// True when a payload's app or game id is not this game's (utils app id):
// the handlers of per-game payloads ignore it.
bool Steam_IsOtherApp(uint64_t id);

// ---------------------------------------------------------------------------
// Start-up, tick and shut-down.

void Steam_Init();
bool Steam_LoadLibrary();
bool Steam_Startup();
void Steam_WarningHook(int severity, const char* text);
bool Steam_IsInitialised();
void Steam_Tick();
void Steam_Shutdown();

// The process's Steam state as a new process has it (tests: the failed
// start-up is remembered for the whole process otherwise).
void Steam_ResetProcessState();
