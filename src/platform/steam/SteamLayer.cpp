#include "platform/steam/SteamLayer.h"

#include "core/Console.h"
#include "platform/steam/SteamControl.h"
#include "platform/steam/SteamStore.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

SteamLayerHost g_SteamLayerHost;

namespace {

constexpr uint64_t kCloudQuota = 100ull * 1024 * 1024;
constexpr size_t kMaxKeptDownloads = 64;

// A queued payload; its bytes lie in the queue's byte store at offset.
struct Pending {
    int callback = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    bool ioFailure = false;
    SteamCallHandle call = 0;   // 0: a callback for every listener of the id
    int wait = 0;               // runs to let pass first
};

// Payload offsets keep the alignment a payload struct may need.
constexpr size_t kPayloadAlign = 16;

struct RankedEntry {
    SteamBoardEntry entry;
    int32_t rank = 0;
};

struct Query {
    std::vector<SteamPublishedFileId> results;
};

struct Content {
    std::string fileName;
    std::string bytes;
};

struct Layer {
    bool running = false;
    std::vector<Pending> queue;
    std::vector<uint8_t> queueBytes;   // the payloads of queue, one after another
    std::vector<std::pair<int, SteamListener*>> callbacks;
    // Counts registrations and removals of callbacks, so a run of callbacks
    // knows when the listeners it found may have changed.
    uint64_t listenerChanges = 0;
    // Storage a run of callbacks reuses (a run inside a handler takes its own).
    std::vector<Pending> spareQueue;
    std::vector<uint8_t> spareBytes;
    std::vector<SteamListener*> spareListeners;
    std::map<SteamCallHandle, SteamListener*> calls;
    SteamCallHandle nextCall = 1;
    SteamWarningHook warning = nullptr;

    // Controls.
    std::set<std::string> withheld;
    bool refuseInit = false;
    std::set<std::string> refusedVersions;
    bool loggedOn = true;
    int overrideCount = 0;
    bool overrideIo = false;
    int overrideResult = 0;
    int overrideDelay = 0;
    int refuseStores = 0;
    int failWrites = 0;
    std::map<uint64_t, std::string> personas;
    std::string lastOverlay;

    // Statistics and achievements.
    bool statsRead = false;
    bool statsBad = false;
    bool statsRequested = false;   // answered by the next run of callbacks
    SteamStats stats;
    std::set<std::string> achievedSinceStore;

    // Leaderboards.
    bool boardsRead = false;
    std::vector<SteamBoard> boards;
    std::map<SteamEntriesHandle, std::vector<RankedEntry>> downloads;
    SteamEntriesHandle nextEntries = 1;

    // Screenshots and cloud files.
    bool hooked = false;
    SteamScreenshotHandle nextScreenshot = 1;
    std::set<std::string> forgotten;

    // The workshop.
    int workshopResult = kSteamResultFail;
    std::vector<SteamCannedItem> items;
    std::vector<SteamPublishedFileId> queryItems;
    uint32_t queryTotal = 0;
    std::map<SteamUGCHandle, Content> content;
    std::map<SteamQueryHandle, Query> queries;
    SteamQueryHandle nextQuery = 1;
    std::set<SteamUpdateHandle> updates;
    SteamUpdateHandle nextUpdate = 1;
    SteamPublishedFileId nextItem = 1000;
    std::vector<std::string> lastTags;
};

Layer& L()
{
    static Layer layer;
    return layer;
}

std::string Folder()
{
    return g_SteamLayerHost.folder();
}

uint32_t AppId()
{
    return g_SteamLayerHost.appId();
}

void CopyText(char* out, size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

// Queues a payload: a callback (call 0) or the result of a new call, whose
// handle is returned. The test controls may turn a call result into an I/O
// failure, give it another result code or hold it back.
void Enqueue(Pending p, const void* payload, size_t size)
{
    Layer& l = L();
    const size_t offset = (l.queueBytes.size() + kPayloadAlign - 1) / kPayloadAlign * kPayloadAlign;
    l.queueBytes.resize(offset + size);
    if (size) std::memcpy(l.queueBytes.data() + offset, payload, size);
    p.offset = uint32_t(offset);
    p.size = uint32_t(size);
    l.queue.push_back(p);
}

template <class T>
SteamCallHandle Post(const T& payload, SteamCallHandle call, int32_t T::*result = nullptr)
{
    Pending p;
    p.callback = T::k_iCallback;
    p.call = call;
    T copy = payload;
    if (call && L().overrideCount > 0) {
        --L().overrideCount;
        p.ioFailure = L().overrideIo;
        p.wait = L().overrideDelay;
        if (result && L().overrideResult != 0) copy.*result = L().overrideResult;
    }
    Enqueue(p, &copy, sizeof(T));
    return call;
}

template <class T>
SteamCallHandle PostCall(const T& payload, int32_t T::*result = nullptr)
{
    return Post(payload, L().nextCall++, result);
}

template <class T>
void PostCallback(const T& payload)
{
    Post(payload, 0);
}

// Statistics.

void ReadStats()
{
    Layer& l = L();
    l.stats = {};
    l.statsBad = false;
    l.statsRead = true;
    const std::string folder = Folder();
    if (folder.empty()) return;
    std::vector<uint8_t> bytes;
    if (!SteamStore_ReadFile(folder + "stats.json", bytes, kSteamStoreMaxFile + 1)) {
        struct stat st {};
        // A file that is there and cannot be read counts as a bad one.
        l.statsBad = lstat((folder + "stats.json").c_str(), &st) == 0;
        return;
    }
    if (!SteamStore_ParseStats(bytes.data(), bytes.size(), l.stats)) l.statsBad = true;
}

SteamStats& Stats()
{
    if (!L().statsRead) ReadStats();
    return L().stats;
}

SteamStat* FindStat(const char* name)
{
    if (!name || !*name) return nullptr;
    auto it = Stats().stats.find(SteamStore_CutName(name));
    return it == Stats().stats.end() ? nullptr : &it->second;
}

SteamStat* MakeStat(const char* name)
{
    if (!name || !*name) return nullptr;
    SteamStats& s = Stats();
    const std::string key = SteamStore_CutName(name);
    if (!s.stats.count(key) && s.stats.size() + s.achievements.size() >= kSteamMaxStats) return nullptr;
    return &s.stats[key];
}

// Leaderboards.

void SaveBoards()
{
    const std::string folder = Folder();
    if (folder.empty()) return;
    const std::string text = SteamStore_WriteBoards(L().boards);
    if (!SteamStore_WriteFile(folder + "leaderboards.json", text.data(), text.size()))
        g_DebugConsole->Output("Steam: could not write %sleaderboards.json\n", folder.c_str());
}

std::vector<SteamBoard>& Boards()
{
    Layer& l = L();
    if (!l.boardsRead) {
        l.boardsRead = true;
        l.boards.clear();
        const std::string folder = Folder();
        std::vector<uint8_t> bytes;
        if (!folder.empty() && SteamStore_ReadFile(folder + "leaderboards.json", bytes, kSteamStoreMaxFile + 1) &&
            !SteamStore_ParseBoards(bytes.data(), bytes.size(), l.boards)) {
            g_DebugConsole->Output("Steam: %sleaderboards.json is not readable, no boards\n", folder.c_str());
            l.boards.clear();
        }
    }
    return l.boards;
}

SteamBoard* Board(SteamLeaderboardHandle handle)
{
    std::vector<SteamBoard>& boards = Boards();
    if (handle == 0 || handle > boards.size()) return nullptr;
    return &boards[size_t(handle - 1)];
}

SteamLeaderboardHandle FindBoard(const char* name)
{
    if (!name) return 0;
    const std::string key = SteamStore_CutName(name);
    std::vector<SteamBoard>& boards = Boards();
    for (size_t i = 0; i < boards.size(); ++i)
        if (boards[i].name == key) return i + 1;
    return 0;
}

int UserIndex(const SteamBoard& board)
{
    for (size_t i = 0; i < board.entries.size(); ++i)
        if (board.entries[i].user == kSteamLocalUserId) return int(i);
    return -1;
}

// Cloud files.

std::string CloudFolder()
{
    const std::string folder = Folder();
    return folder.empty() ? folder : folder + "cloud/";
}

std::string CloudPath(const char* name)
{
    const std::string folder = CloudFolder();
    if (folder.empty() || !name) return std::string();
    const std::string file = SteamStore_EncodeCloudName(name);
    return file.empty() ? file : folder + file;
}

int64_t RegularSize(const std::string& path)
{
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

uint64_t CloudBytes()
{
    uint64_t total = 0;
    const std::string folder = CloudFolder();
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir) return 0;
    while (dirent* e = readdir(dir)) {
        std::string name;
        if (!SteamStore_DecodeCloudName(e->d_name, name)) continue;
        const int64_t size = RegularSize(folder + e->d_name);
        if (size > 0) total += uint64_t(size);
    }
    closedir(dir);
    return total;
}

// A content handle for a shared file: a counter kept with the cloud files.
SteamUGCHandle NextShareHandle()
{
    const std::string path = CloudFolder() + ".share_counter";
    std::vector<uint8_t> bytes;
    uint64_t n = 0;
    if (SteamStore_ReadFile(path, bytes, 32)) {
        for (uint8_t c : bytes) {
            if (c < '0' || c > '9' || n > 1000000000000000ull) break;
            n = n * 10 + (c - '0');
        }
    }
    ++n;
    const std::string text = std::to_string(n);
    SteamStore_WriteFile(path, text.data(), text.size());
    return n;
}

// The workshop.

SteamCannedItem* Item(SteamPublishedFileId id)
{
    for (SteamCannedItem& item : L().items)
        if (item.details.m_nPublishedFileId == id) return &item;
    return nullptr;
}

// Entry points.

bool Api_InitSafe()
{
    Layer& l = L();
    if (l.refuseInit || !g_SteamLayerHost.asked()) return false;
    l.running = true;
    l.statsRead = l.boardsRead = false;
    l.nextScreenshot = 1;
    return true;
}

SteamClientApi s_client;
SteamUserApi s_user;
SteamFriendsApi s_friends;
SteamUtilsApi s_utils;
SteamUserStatsApi s_userStats;
SteamAppsApi s_apps;
SteamRemoteStorageApi s_remoteStorage;
SteamScreenshotsApi s_screenshots;
SteamUGCApi s_ugc;
// The versions without operations here still answer, with an object of
// their own.
struct SteamUnusedApi {
    char unused;
};
SteamUnusedApi s_unused[12];

SteamClientApi* Api_Client()
{
    return &s_client;
}

int32_t Api_User()
{
    return 1;
}

int32_t Api_Pipe()
{
    return 1;
}

void Api_RunCallbacks()
{
    Layer& l = L();
    // The statistics are read when their answer goes out: the folder they
    // live in is known only once the game has started.
    if (l.statsRequested) {
        l.statsRequested = false;
        ReadStats();
        UserStatsReceived_t p{};
        p.m_nGameID = AppId();
        p.m_eResult = l.statsBad ? kSteamResultFail : kSteamResultOK;
        p.m_steamIDUser = kSteamLocalUserId;
        PostCallback(p);
    }
    // Take the queue; what handlers queue now waits for the next run. The
    // storage goes back for the next run, so a run allocates nothing once
    // the queue has been this long before.
    std::vector<Pending> now;
    std::vector<uint8_t> nowBytes;
    now.swap(l.spareQueue);
    nowBytes.swap(l.spareBytes);
    now.clear();
    nowBytes.clear();
    now.swap(l.queue);
    nowBytes.swap(l.queueBytes);
    // Payloads held back go back first, ahead of anything handlers queue.
    size_t due = 0;
    for (Pending& p : now) {
        if (p.wait > 0) {
            --p.wait;
            Enqueue(p, nowBytes.data() + p.offset, p.size);
        } else {
            now[due++] = p;
        }
    }
    now.resize(due);
    // Handlers may register, unregister and delete listeners and queue new
    // payloads. The listeners of an id are looked up again only when the id
    // changes or a listener came or went; a listener is run only while it is
    // still registered.
    std::vector<SteamListener*> listeners;
    listeners.swap(l.spareListeners);
    listeners.clear();
    int listed = -1;
    uint64_t listedAt = 0;
    for (const Pending& p : now) {
        void* payload = nowBytes.data() + p.offset;
        if (p.call) {
            auto it = l.calls.find(p.call);
            if (it == l.calls.end()) continue;
            SteamListener* listener = it->second;
            l.calls.erase(it);
            listener->Run(payload, p.ioFailure, p.call);
            continue;
        }
        if (p.callback != listed || l.listenerChanges != listedAt || listed == -1) {
            listeners.clear();
            for (const auto& [id, listener] : l.callbacks)
                if (id == p.callback) listeners.push_back(listener);
            listed = p.callback;
            listedAt = l.listenerChanges;
        }
        for (SteamListener* listener : listeners) {
            const bool still = l.listenerChanges == listedAt ||
                               std::any_of(l.callbacks.begin(), l.callbacks.end(), [&](const auto& c) {
                                   return c.first == p.callback && c.second == listener;
                               });
            if (still) listener->Run(payload);
        }
    }
    listeners.clear();
    l.spareListeners.swap(listeners);
    now.clear();
    nowBytes.clear();
    l.spareQueue.swap(now);
    l.spareBytes.swap(nowBytes);
}

void Api_Shutdown()
{
    Layer& l = L();
    l.running = false;
    l.queue.clear();
    l.queueBytes.clear();
    l.calls.clear();
    l.downloads.clear();
    l.queries.clear();
    l.updates.clear();
    l.statsRead = l.boardsRead = l.statsRequested = false;
    l.achievedSinceStore.clear();
    l.hooked = false;
    l.warning = nullptr;
}

void Api_RegisterCallback(SteamListener* listener, int callback)
{
    listener->m_iCallback = callback;
    L().callbacks.emplace_back(callback, listener);
    ++L().listenerChanges;
}

void Api_UnregisterCallback(SteamListener* listener)
{
    auto& list = L().callbacks;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return c.second == listener; }),
               list.end());
    ++L().listenerChanges;
}

void Api_RegisterCallResult(SteamListener* listener, SteamCallHandle call)
{
    if (call) L().calls[call] = listener;
}

void Api_UnregisterCallResult(SteamListener* listener, SteamCallHandle call)
{
    auto it = L().calls.find(call);
    if (it != L().calls.end() && it->second == listener) L().calls.erase(it);
}

struct Entry {
    const char* name;
    SteamEntryPoint fn;
};
const Entry kEntries[] = {
    {"SteamAPI_Init", reinterpret_cast<SteamEntryPoint>(&Api_InitSafe)},
    {"SteamAPI_InitSafe", reinterpret_cast<SteamEntryPoint>(&Api_InitSafe)},
    {"SteamClient", reinterpret_cast<SteamEntryPoint>(&Api_Client)},
    {"SteamAPI_GetHSteamUser", reinterpret_cast<SteamEntryPoint>(&Api_User)},
    {"SteamAPI_GetHSteamPipe", reinterpret_cast<SteamEntryPoint>(&Api_Pipe)},
    {"SteamAPI_RunCallbacks", reinterpret_cast<SteamEntryPoint>(&Api_RunCallbacks)},
    {"SteamAPI_Shutdown", reinterpret_cast<SteamEntryPoint>(&Api_Shutdown)},
    {"SteamAPI_RegisterCallback", reinterpret_cast<SteamEntryPoint>(&Api_RegisterCallback)},
    {"SteamAPI_UnregisterCallback", reinterpret_cast<SteamEntryPoint>(&Api_UnregisterCallback)},
    {"SteamAPI_RegisterCallResult", reinterpret_cast<SteamEntryPoint>(&Api_RegisterCallResult)},
    {"SteamAPI_UnregisterCallResult", reinterpret_cast<SteamEntryPoint>(&Api_UnregisterCallResult)},
};

int s_libraryToken;

} // namespace

void* SteamLayer_Open()
{
    return &s_libraryToken;
}

SteamEntryPoint SteamLayer_Find(void* library, const char* name)
{
    if (library != &s_libraryToken || !name || L().withheld.count(name)) return nullptr;
    for (const Entry& e : kEntries)
        if (std::strcmp(e.name, name) == 0) return e.fn;
    return nullptr;
}

void SteamLayer_Close(void*) {}

// ---------------------------------------------------------------------------
// The client.

void* SteamClientApi::GetInterface(SteamUserHandle, SteamPipeHandle, const char* version)
{
    if (!L().running || !version || L().refusedVersions.count(version)) return nullptr;
    struct Version {
        const char* name;
        void* api;
    };
    const Version kVersions[] = {
        {"SteamUser018", &s_user},
        {"SteamFriends015", &s_friends},
        {"SteamUtils007", &s_utils},
        {"SteamMatchMaking009", &s_unused[0]},
        {"SteamMatchMakingServers002", &s_unused[1]},
        {"STEAMUSERSTATS_INTERFACE_VERSION011", &s_userStats},
        {"STEAMAPPS_INTERFACE_VERSION007", &s_apps},
        {"SteamNetworking005", &s_unused[2]},
        {"STEAMREMOTESTORAGE_INTERFACE_VERSION013", &s_remoteStorage},
        {"STEAMSCREENSHOTS_INTERFACE_VERSION002", &s_screenshots},
        {"STEAMHTTP_INTERFACE_VERSION002", &s_unused[3]},
        {"STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001", &s_unused[4]},
        {"SteamController003", &s_unused[5]},
        {"STEAMUGC_INTERFACE_VERSION007", &s_ugc},
        {"STEAMAPPLIST_INTERFACE_VERSION001", &s_unused[6]},
        {"STEAMMUSIC_INTERFACE_VERSION001", &s_unused[7]},
        {"STEAMMUSICREMOTE_INTERFACE_VERSION001", &s_unused[8]},
        {"STEAMHTMLSURFACE_INTERFACE_VERSION_003", &s_unused[9]},
        {"STEAMINVENTORY_INTERFACE_V001", &s_unused[10]},
        {"STEAMVIDEO_INTERFACE_V001", &s_unused[11]},
    };
    for (const Version& v : kVersions)
        if (std::strcmp(v.name, version) == 0) return v.api;
    return nullptr;
}

void SteamClientApi::SetWarningMessageHook(SteamWarningHook hook)
{
    L().warning = hook;
}

// ---------------------------------------------------------------------------
// User, friends, utils, apps, screenshots.

bool SteamUserApi::BLoggedOn()
{
    return L().running && L().loggedOn;
}

uint64_t SteamUserApi::GetSteamID()
{
    return kSteamLocalUserId;
}

const char* SteamFriendsApi::GetPersonaName()
{
    return kSteamLocalPersona;
}

const char* SteamFriendsApi::GetFriendPersonaName(uint64_t user)
{
    if (user == kSteamLocalUserId) return kSteamLocalPersona;
    auto it = L().personas.find(user);
    if (it != L().personas.end()) return it->second.c_str();
    for (const SteamBoard& b : Boards())
        for (const SteamBoardEntry& e : b.entries)
            if (e.user == user) return e.persona.c_str();
    return "";
}

bool SteamFriendsApi::RequestUserInformation(uint64_t user, bool)
{
    if (user == kSteamLocalUserId || L().personas.count(user)) return false;
    for (const SteamBoard& b : Boards())
        for (const SteamBoardEntry& e : b.entries)
            if (e.user == user) return false;
    return true;
}

void SteamFriendsApi::ActivateGameOverlay(const char* dialog)
{
    L().lastOverlay = dialog ? dialog : "";
    g_DebugConsole->Output("Steam overlay: no overlay here, \"%s\" not shown\n", L().lastOverlay.c_str());
}

void SteamFriendsApi::ActivateGameOverlayToWebPage(const char* url)
{
    L().lastOverlay = std::string("web page ") + (url ? url : "");
    g_DebugConsole->Output("Steam overlay: no overlay here, web page \"%s\" not opened\n", url ? url : "");
}

void SteamFriendsApi::ActivateGameOverlayToUser(const char* dialog, uint64_t user)
{
    L().lastOverlay = std::string(dialog ? dialog : "") + " " + std::to_string(user);
    g_DebugConsole->Output("Steam overlay: no overlay here, \"%s\" of user %llu not shown\n", dialog ? dialog : "",
                           static_cast<unsigned long long>(user));
}

void SteamFriendsApi::ActivateGameOverlayToStore(uint32_t app, int)
{
    L().lastOverlay = "store " + std::to_string(app);
    g_DebugConsole->Output("Steam overlay: no overlay here, store page of app %u not shown\n", app);
}

uint32_t SteamUtilsApi::GetAppID()
{
    return AppId();
}

bool SteamUtilsApi::IsOverlayEnabled()
{
    return false;
}

void SteamUtilsApi::SetWarningMessageHook(SteamWarningHook hook)
{
    L().warning = hook;
}

const char* SteamAppsApi::GetCurrentGameLanguage()
{
    return kSteamLocalLanguage;
}

const char* SteamAppsApi::GetAvailableGameLanguages()
{
    return kSteamLocalLanguage;
}

void SteamScreenshotsApi::HookScreenshots(bool hook)
{
    L().hooked = hook;
}

SteamScreenshotHandle SteamScreenshotsApi::AddScreenshotToLibrary(const char* path, const char*, int, int)
{
    const std::string folder = Folder();
    std::vector<uint8_t> bytes;
    if (folder.empty() || !path || !SteamStore_ReadFile(path, bytes, size_t(256) << 20)) return 0;
    // The copy keeps the file's extension when it is a plain one.
    std::string extension;
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(slash ? slash : path, '.');
    if (dot && std::strlen(dot + 1) <= 8 &&
        std::all_of(dot + 1, dot + std::strlen(dot), [](char c) { return std::isalnum(uint8_t(c)) != 0; }))
        extension = dot;
    const SteamScreenshotHandle handle = L().nextScreenshot;
    const std::string copy = folder + "screenshots/screenshot_" + std::to_string(handle) + extension;
    if (!SteamStore_WriteFile(copy, bytes.data(), bytes.size())) return 0;
    ++L().nextScreenshot;
    return handle;
}

// ---------------------------------------------------------------------------
// User statistics and leaderboards.

bool SteamUserStatsApi::RequestCurrentStats()
{
    if (!L().running) return false;
    L().statsRequested = true;
    return true;
}

bool SteamUserStatsApi::GetStat(const char* name, int32_t* value)
{
    const SteamStat* s = FindStat(name);
    if (!s || !value) return false;
    const double v = s->value;
    *value = v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
    return true;
}

bool SteamUserStatsApi::GetStat(const char* name, float* value)
{
    const SteamStat* s = FindStat(name);
    if (!s || !value) return false;
    *value = float(s->value);
    return true;
}

bool SteamUserStatsApi::SetStat(const char* name, int32_t value)
{
    SteamStat* s = MakeStat(name);
    if (!s) return false;
    *s = SteamStat{kSteamStatInt, double(value), 0, 0};
    return true;
}

bool SteamUserStatsApi::SetStat(const char* name, float value)
{
    SteamStat* s = MakeStat(name);
    if (!s || !std::isfinite(value)) return false;
    *s = SteamStat{kSteamStatFloat, double(value), 0, 0};
    return true;
}

bool SteamUserStatsApi::UpdateAvgRateStat(const char* name, float count, double seconds)
{
    if (!std::isfinite(count) || !std::isfinite(seconds) || seconds < 0) return false;
    SteamStat* s = MakeStat(name);
    if (!s) return false;
    if (s->kind != kSteamStatAvgRate) *s = SteamStat{kSteamStatAvgRate, 0, 0, 0};
    s->count += count;
    s->seconds += seconds;
    s->value = s->seconds > 0 ? float(s->count / s->seconds) : 0.0;
    return true;
}

bool SteamUserStatsApi::GetAchievement(const char* name, bool* achieved)
{
    if (!name || !achieved) return false;
    auto it = Stats().achievements.find(SteamStore_CutName(name));
    if (it == Stats().achievements.end()) return false;
    *achieved = it->second;
    return true;
}

bool SteamUserStatsApi::SetAchievement(const char* name)
{
    if (!name || !*name) return false;
    SteamStats& s = Stats();
    const std::string key = SteamStore_CutName(name);
    if (!s.achievements.count(key) && s.stats.size() + s.achievements.size() >= kSteamMaxStats) return false;
    if (!s.achievements[key]) L().achievedSinceStore.insert(key);
    s.achievements[key] = true;
    return true;
}

bool SteamUserStatsApi::ClearAchievement(const char* name)
{
    if (!name || !*name) return false;
    SteamStats& s = Stats();
    const std::string key = SteamStore_CutName(name);
    if (!s.achievements.count(key) && s.stats.size() + s.achievements.size() >= kSteamMaxStats) return false;
    s.achievements[key] = false;
    L().achievedSinceStore.erase(key);
    return true;
}

bool SteamUserStatsApi::ResetAllStats(bool achievementsToo)
{
    SteamStats& s = Stats();
    s.stats.clear();
    if (achievementsToo) {
        s.achievements.clear();
        L().achievedSinceStore.clear();
    }
    return true;
}

bool SteamUserStatsApi::StoreStats()
{
    Layer& l = L();
    if (!l.running) return false;
    if (l.refuseStores > 0) {
        --l.refuseStores;
        return false;
    }
    const std::string folder = Folder();
    const std::string text = SteamStore_WriteStats(Stats());
    if (folder.empty() || !SteamStore_WriteFile(folder + "stats.json", text.data(), text.size())) return false;
    l.statsBad = false;
    UserStatsStored_t stored{};
    stored.m_nGameID = AppId();
    stored.m_eResult = kSteamResultOK;
    PostCallback(stored);
    for (const std::string& name : l.achievedSinceStore) {
        UserAchievementStored_t a{};
        a.m_nGameID = AppId();
        CopyText(a.m_rgchAchievementName, sizeof a.m_rgchAchievementName, name.c_str());
        PostCallback(a);
    }
    l.achievedSinceStore.clear();
    return true;
}

SteamCallHandle SteamUserStatsApi::FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType)
{
    if (!L().running || !name || !*name) return 0;
    SteamLeaderboardHandle handle = FindBoard(name);
    if (!handle && Boards().size() < kSteamMaxBoards) {
        SteamBoard board;
        board.name = SteamStore_CutName(name);
        board.sortMethod = sortMethod;
        board.displayType = displayType;
        Boards().push_back(board);
        handle = Boards().size();
        SaveBoards();
    }
    LeaderboardFindResult_t p{};
    p.m_hSteamLeaderboard = handle;
    p.m_bLeaderboardFound = handle != 0;
    return PostCall(p);
}

SteamCallHandle SteamUserStatsApi::FindLeaderboard(const char* name)
{
    if (!L().running || !name) return 0;
    LeaderboardFindResult_t p{};
    p.m_hSteamLeaderboard = FindBoard(name);
    p.m_bLeaderboardFound = p.m_hSteamLeaderboard != 0;
    return PostCall(p);
}

const char* SteamUserStatsApi::GetLeaderboardName(SteamLeaderboardHandle handle)
{
    const SteamBoard* b = Board(handle);
    return b ? b->name.c_str() : "";
}

SteamCallHandle SteamUserStatsApi::UploadLeaderboardScore(SteamLeaderboardHandle handle, int method, int32_t score,
                                                          const int32_t* details, int detailCount)
{
    if (!L().running) return 0;
    SteamBoard* b = Board(handle);
    LeaderboardScoreUploaded_t p{};
    p.m_hSteamLeaderboard = handle;
    p.m_nScore = score;
    if (b) {
        detailCount = std::clamp(detailCount, 0, kSteamMaxDetails);
        int at = UserIndex(*b);
        p.m_nGlobalRankPrevious = at < 0 ? 0 : at + 1;
        bool changed;
        if (at < 0) {
            changed = b->entries.size() < kSteamMaxBoardEntries;
        } else {
            const int32_t old = b->entries[size_t(at)].score;
            const bool better = b->sortMethod == 1 ? score < old : score > old;
            // Method 1 keeps the best score; any other forces the new one.
            changed = method == 1 ? better : score != old;
        }
        if (changed) {
            if (at < 0) {
                b->entries.push_back({});
                at = int(b->entries.size() - 1);
            }
            SteamBoardEntry& e = b->entries[size_t(at)];
            e.user = kSteamLocalUserId;
            e.persona = kSteamLocalPersona;
            e.score = score;
            e.details.assign(details, details + (details ? detailCount : 0));
            SteamStore_SortBoard(*b);
            SaveBoards();
        }
        p.m_bSuccess = 1;
        p.m_bScoreChanged = changed;
        const int now = UserIndex(*b);
        p.m_nGlobalRankNew = now < 0 ? 0 : now + 1;
    }
    return PostCall(p);
}

SteamCallHandle SteamUserStatsApi::DownloadLeaderboardEntries(SteamLeaderboardHandle handle, int requestType,
                                                              int start, int end)
{
    Layer& l = L();
    if (!l.running) return 0;
    const SteamBoard* b = Board(handle);
    std::vector<RankedEntry> picked;
    if (b) {
        const int64_t n = int64_t(b->entries.size());
        int64_t first = 0, last = -1;   // ranks from 1, inclusive
        if (requestType == 0) {
            first = std::max<int64_t>(start, 1);
            last = std::min<int64_t>(end, n);
        } else if (requestType == 1) {
            const int user = UserIndex(*b);
            if (user >= 0) {
                first = std::max<int64_t>(int64_t(user) + 1 + start, 1);
                last = std::min<int64_t>(int64_t(user) + 1 + end, n);
            }
        } else if (requestType == 2) {
            const int user = UserIndex(*b);
            if (user >= 0) first = last = user + 1;
        }
        for (int64_t r = first; r <= last && r >= 1; ++r) picked.push_back({b->entries[size_t(r - 1)], int32_t(r)});
    }
    while (l.downloads.size() >= kMaxKeptDownloads) l.downloads.erase(l.downloads.begin());
    const SteamEntriesHandle entries = l.nextEntries++;
    LeaderboardScoresDownloaded_t p{};
    p.m_hSteamLeaderboard = handle;
    p.m_hSteamLeaderboardEntries = entries;
    p.m_cEntryCount = int32_t(picked.size());
    l.downloads[entries] = std::move(picked);
    return PostCall(p);
}

bool SteamUserStatsApi::GetDownloadedLeaderboardEntry(SteamEntriesHandle entries, int index,
                                                      LeaderboardEntry_t* entry, int32_t* details, int detailMax)
{
    auto it = L().downloads.find(entries);
    if (it == L().downloads.end() || index < 0 || size_t(index) >= it->second.size() || !entry) return false;
    const RankedEntry& r = it->second[size_t(index)];
    entry->m_steamIDUser = r.entry.user;
    entry->m_nGlobalRank = r.rank;
    entry->m_nScore = r.entry.score;
    entry->m_cDetails = int32_t(r.entry.details.size());
    entry->m_hUGC = r.entry.content;
    if (details && detailMax > 0) {
        const size_t n = std::min(r.entry.details.size(), size_t(detailMax));
        std::copy_n(r.entry.details.begin(), n, details);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Remote storage.

bool SteamRemoteStorageApi::FileWrite(const char* name, const void* data, int32_t size)
{
    Layer& l = L();
    const std::string path = CloudPath(name);
    if (!l.running || path.empty() || size < 0 || (size > 0 && !data)) return false;
    const int64_t old = std::max<int64_t>(RegularSize(path), 0);
    if (CloudBytes() - uint64_t(old) + uint64_t(size) > kCloudQuota) return false;
    if (l.failWrites > 0) {
        --l.failWrites;
        return false;
    }
    if (!SteamStore_WriteFile(path, data, size_t(size))) return false;
    l.forgotten.erase(name);
    return true;
}

int32_t SteamRemoteStorageApi::FileRead(const char* name, void* data, int32_t size)
{
    const std::string path = CloudPath(name);
    std::vector<uint8_t> bytes;
    if (!L().running || path.empty() || size <= 0 || !data || !SteamStore_ReadFile(path, bytes, kCloudQuota))
        return 0;
    const size_t n = std::min(bytes.size(), size_t(size));
    std::memcpy(data, bytes.data(), n);
    return int32_t(n);
}

bool SteamRemoteStorageApi::FileForget(const char* name)
{
    if (!FileExists(name)) return false;
    L().forgotten.insert(name);
    return true;
}

bool SteamRemoteStorageApi::FileDelete(const char* name)
{
    const std::string path = CloudPath(name);
    if (!L().running || RegularSize(path) < 0) return false;
    L().forgotten.erase(name);
    return unlink(path.c_str()) == 0;
}

SteamCallHandle SteamRemoteStorageApi::FileShare(const char* name)
{
    if (!L().running) return 0;
    RemoteStorageFileShareResult_t p{};
    CopyText(p.m_rgchFilename, sizeof p.m_rgchFilename, name);
    if (FileExists(name)) {
        p.m_eResult = kSteamResultOK;
        p.m_hFile = NextShareHandle();
    } else {
        p.m_eResult = kSteamResultFail;
    }
    return PostCall(p, &RemoteStorageFileShareResult_t::m_eResult);
}

bool SteamRemoteStorageApi::SetSyncPlatforms(const char* name, int)
{
    return FileExists(name);
}

bool SteamRemoteStorageApi::FileExists(const char* name)
{
    return L().running && RegularSize(CloudPath(name)) >= 0;
}

bool SteamRemoteStorageApi::FilePersisted(const char* name)
{
    return FileExists(name) && !L().forgotten.count(name);
}

int32_t SteamRemoteStorageApi::GetFileSize(const char* name)
{
    if (!L().running) return 0;
    const int64_t size = RegularSize(CloudPath(name));
    return size < 0 ? 0 : int32_t(std::min<int64_t>(size, INT32_MAX));
}

bool SteamRemoteStorageApi::GetQuota(uint64_t* total, uint64_t* available)
{
    if (!L().running || !total || !available) return false;
    const uint64_t used = CloudBytes();
    *total = kCloudQuota;
    *available = used >= kCloudQuota ? 0 : kCloudQuota - used;
    return true;
}

bool SteamRemoteStorageApi::IsCloudEnabledForAccount()
{
    return L().running;
}

bool SteamRemoteStorageApi::IsCloudEnabledForApp()
{
    return L().running;
}

SteamCallHandle SteamRemoteStorageApi::PublishWorkshopFile(const char*, const char*, uint32_t, const char*,
                                                           const char*, int, const void*, int)
{
    if (!L().running) return 0;
    RemoteStoragePublishFileResult_t p{};
    p.m_eResult = L().workshopResult;
    if (p.m_eResult == kSteamResultOK) p.m_nPublishedFileId = L().nextItem++;
    return PostCall(p, &RemoteStoragePublishFileResult_t::m_eResult);
}

bool SteamLayer_WriteDownloadInPlace(const std::string& path, const void* data, size_t size)
{
    return SteamStore_WriteFile(path, data, size);
}

SteamCallHandle SteamRemoteStorageApi::UGCDownloadToLocation(SteamUGCHandle handle, const char* location, uint32_t)
{
    Layer& l = L();
    if (!l.running || !location) return 0;
    RemoteStorageDownloadUGCResult_t p{};
    p.m_hFile = handle;
    p.m_nAppID = AppId();
    p.m_eResult = l.workshopResult;
    auto it = l.content.find(handle);
    if (p.m_eResult == kSteamResultOK) {
        if (it == l.content.end() ||
            !g_SteamLayerHost.writeDownload(location, it->second.bytes.data(), it->second.bytes.size())) {
            p.m_eResult = kSteamResultFail;
        } else {
            p.m_nSizeInBytes = int32_t(it->second.bytes.size());
            CopyText(p.m_pchFileName, sizeof p.m_pchFileName, it->second.fileName.c_str());
        }
    }
    return PostCall(p, &RemoteStorageDownloadUGCResult_t::m_eResult);
}

// ---------------------------------------------------------------------------
// The workshop: no service behind it; requests complete with the workshop
// result (a failure until a test cans a success).

SteamCallHandle SteamUGCApi::CreateItem(uint32_t, int)
{
    if (!L().running) return 0;
    CreateItemResult_t p{};
    p.m_eResult = L().workshopResult;
    if (p.m_eResult == kSteamResultOK) p.m_nPublishedFileId = L().nextItem++;
    return PostCall(p, &CreateItemResult_t::m_eResult);
}

SteamUpdateHandle SteamUGCApi::StartItemUpdate(uint32_t, SteamPublishedFileId)
{
    if (!L().running) return 0;
    const SteamUpdateHandle h = L().nextUpdate++;
    L().updates.insert(h);
    return h;
}

bool SteamUGCApi::SetItemTitle(SteamUpdateHandle update, const char*)
{
    return L().updates.count(update) != 0;
}

bool SteamUGCApi::SetItemDescription(SteamUpdateHandle update, const char*)
{
    return L().updates.count(update) != 0;
}

bool SteamUGCApi::SetItemVisibility(SteamUpdateHandle update, int)
{
    return L().updates.count(update) != 0;
}

bool SteamUGCApi::SetItemTags(SteamUpdateHandle update, const std::vector<std::string>& tags)
{
    if (!L().updates.count(update)) return false;
    L().lastTags = tags;
    return true;
}

bool SteamUGCApi::SetItemContent(SteamUpdateHandle update, const char*)
{
    return L().updates.count(update) != 0;
}

bool SteamUGCApi::SetItemPreview(SteamUpdateHandle update, const char*)
{
    return L().updates.count(update) != 0;
}

SteamCallHandle SteamUGCApi::SubmitItemUpdate(SteamUpdateHandle update, const char*)
{
    if (!L().running || !L().updates.erase(update)) return 0;
    SubmitItemUpdateResult_t p{};
    p.m_eResult = L().workshopResult;
    return PostCall(p, &SubmitItemUpdateResult_t::m_eResult);
}

int SteamUGCApi::GetItemUpdateProgress(SteamUpdateHandle, uint64_t* processed, uint64_t* total)
{
    if (processed) *processed = 0;
    if (total) *total = 0;
    return 0;
}

SteamCallHandle SteamUGCApi::SubscribeItem(SteamPublishedFileId id)
{
    if (!L().running) return 0;
    RemoteStorageSubscribePublishedFileResult_t p{};
    p.m_eResult = L().workshopResult;
    p.m_nPublishedFileId = id;
    if (p.m_eResult == kSteamResultOK)
        if (SteamCannedItem* item = Item(id)) item->state |= kItemStateSubscribed;
    return PostCall(p, &RemoteStorageSubscribePublishedFileResult_t::m_eResult);
}

SteamCallHandle SteamUGCApi::UnsubscribeItem(SteamPublishedFileId id)
{
    if (!L().running) return 0;
    RemoteStorageUnsubscribePublishedFileResult_t p{};
    p.m_eResult = L().workshopResult;
    p.m_nPublishedFileId = id;
    if (p.m_eResult == kSteamResultOK)
        if (SteamCannedItem* item = Item(id)) item->state &= ~kItemStateSubscribed;
    return PostCall(p, &RemoteStorageUnsubscribePublishedFileResult_t::m_eResult);
}

uint32_t SteamUGCApi::GetNumSubscribedItems()
{
    uint32_t n = 0;
    for (const SteamCannedItem& item : L().items) n += (item.state & kItemStateSubscribed) ? 1 : 0;
    return n;
}

uint32_t SteamUGCApi::GetSubscribedItems(SteamPublishedFileId* items, uint32_t max)
{
    uint32_t n = 0;
    for (const SteamCannedItem& item : L().items)
        if ((item.state & kItemStateSubscribed) && n < max && items) items[n++] = item.details.m_nPublishedFileId;
    return n;
}

uint32_t SteamUGCApi::GetItemState(SteamPublishedFileId id)
{
    const SteamCannedItem* item = Item(id);
    return item ? item->state : 0;
}

bool SteamUGCApi::GetItemInstallInfo(SteamPublishedFileId id, uint64_t* sizeOnDisk, char* folder,
                                     uint32_t folderSize, uint32_t* timeStamp)
{
    const SteamCannedItem* item = Item(id);
    if (!item || !(item->state & kItemStateInstalled) || item->folder.size() + 1 > folderSize) return false;
    if (sizeOnDisk) *sizeOnDisk = item->sizeOnDisk;
    if (folder) CopyText(folder, folderSize, item->folder.c_str());
    if (timeStamp) *timeStamp = item->timeStamp;
    return true;
}

bool SteamUGCApi::GetItemDownloadInfo(SteamPublishedFileId id, uint64_t* downloaded, uint64_t* total)
{
    const SteamCannedItem* item = Item(id);
    if (!item || !(item->state & kItemStateSubscribed)) return false;
    if (downloaded) *downloaded = item->downloaded;
    if (total) *total = item->total;
    return true;
}

SteamCallHandle SteamUGCApi::RequestUGCDetails(SteamPublishedFileId id, uint32_t)
{
    if (!L().running) return 0;
    SteamUGCRequestUGCDetailsResult_t p{};
    const SteamCannedItem* item = Item(id);
    if (L().workshopResult == kSteamResultOK && item) {
        p.m_details = item->details;
        p.m_details.m_eResult = kSteamResultOK;
    } else {
        p.m_details.m_nPublishedFileId = id;
        p.m_details.m_eResult = L().workshopResult == kSteamResultOK ? kSteamResultFail : L().workshopResult;
    }
    return PostCall(p);
}

SteamQueryHandle SteamUGCApi::CreateQueryUserUGCRequest(uint32_t, int, int, int, uint32_t, uint32_t, uint32_t)
{
    if (!L().running) return 0;
    const SteamQueryHandle q = L().nextQuery++;
    L().queries[q] = {};
    return q;
}

SteamQueryHandle SteamUGCApi::CreateQueryAllUGCRequest(int, int, uint32_t, uint32_t, uint32_t)
{
    return CreateQueryUserUGCRequest(0, 0, 0, 0, 0, 0, 0);
}

bool SteamUGCApi::SetCloudFileNameFilter(SteamQueryHandle q, const char*)
{
    return L().queries.count(q) != 0;
}

bool SteamUGCApi::SetMatchAnyTag(SteamQueryHandle q, bool)
{
    return L().queries.count(q) != 0;
}

bool SteamUGCApi::SetSearchText(SteamQueryHandle q, const char*)
{
    return L().queries.count(q) != 0;
}

bool SteamUGCApi::SetRankedByTrendDays(SteamQueryHandle q, uint32_t)
{
    return L().queries.count(q) != 0;
}

bool SteamUGCApi::AddRequiredTag(SteamQueryHandle q, const char*)
{
    return L().queries.count(q) != 0;
}

bool SteamUGCApi::AddExcludedTag(SteamQueryHandle q, const char*)
{
    return L().queries.count(q) != 0;
}

bool SteamUGCApi::SetReturnLongDescription(SteamQueryHandle q, bool)
{
    return L().queries.count(q) != 0;
}

bool SteamUGCApi::SetReturnTotalOnly(SteamQueryHandle q, bool)
{
    return L().queries.count(q) != 0;
}

bool SteamUGCApi::SetAllowCachedResponse(SteamQueryHandle q, uint32_t)
{
    return L().queries.count(q) != 0;
}

SteamCallHandle SteamUGCApi::SendQueryUGCRequest(SteamQueryHandle q)
{
    Layer& l = L();
    auto it = l.queries.find(q);
    if (!l.running || it == l.queries.end()) return 0;
    SteamUGCQueryCompleted_t p{};
    p.m_handle = q;
    p.m_eResult = l.workshopResult;
    if (p.m_eResult == kSteamResultOK) {
        it->second.results = l.queryItems;
        p.m_unNumResultsReturned = uint32_t(l.queryItems.size());
        p.m_unTotalMatchingResults = l.queryTotal;
    }
    return PostCall(p, &SteamUGCQueryCompleted_t::m_eResult);
}

bool SteamUGCApi::GetQueryUGCResult(SteamQueryHandle q, uint32_t index, SteamUGCDetails_t* details)
{
    auto it = L().queries.find(q);
    if (it == L().queries.end() || index >= it->second.results.size() || !details) return false;
    const SteamCannedItem* item = Item(it->second.results[index]);
    if (!item) return false;
    *details = item->details;
    details->m_eResult = kSteamResultOK;
    return true;
}

bool SteamUGCApi::ReleaseQueryUGCRequest(SteamQueryHandle q)
{
    return L().queries.erase(q) != 0;
}

// ---------------------------------------------------------------------------
// Controls.

void SteamControl_Reset()
{
    L() = Layer{};
}

void SteamControl_WithholdEntry(const char* name)
{
    L().withheld.insert(name);
}

void SteamControl_RefuseInit(bool refuse)
{
    L().refuseInit = refuse;
}

void SteamControl_RefuseInterface(const char* version)
{
    L().refusedVersions.insert(version);
}

void SteamControl_SetLoggedOn(bool loggedOn)
{
    L().loggedOn = loggedOn;
}

void SteamControl_AddKnownPersona(uint64_t user, const char* name)
{
    L().personas[user] = SteamStore_CutName(name ? name : "");
}

void SteamControl_NextCallResults(int count, bool ioFailure, int result, int delay)
{
    L().overrideCount = count;
    L().overrideIo = ioFailure;
    L().overrideResult = result;
    L().overrideDelay = delay;
}

void SteamControl_RefuseStores(int count)
{
    L().refuseStores = count;
}

void SteamControl_FailWrites(int count)
{
    L().failWrites = count;
}

void SteamControl_RaiseOverlay(bool active)
{
    GameOverlayActivated_t p{};
    p.m_bActive = active;
    PostCallback(p);
}

void SteamControl_RaiseScreenshotRequest()
{
    PostCallback(ScreenshotRequested_t{});
}

void SteamControl_Raise(int callback, const void* payload, size_t size)
{
    Pending p;
    p.callback = callback;
    Enqueue(p, payload, size);
}

void SteamControl_PostWarning(int severity, const char* text)
{
    if (L().warning) L().warning(severity, text);
}

std::string SteamControl_LastOverlay()
{
    return L().lastOverlay;
}

void SteamControl_SetWorkshopResult(int result)
{
    L().workshopResult = result;
}

void SteamControl_AddItem(const SteamCannedItem& item)
{
    L().items.push_back(item);
}

void SteamControl_SetQueryResults(const std::vector<SteamPublishedFileId>& items, uint32_t totalMatching)
{
    L().queryItems = items;
    L().queryTotal = totalMatching;
}

void SteamControl_AddContent(SteamUGCHandle content, const char* fileName, const std::string& bytes)
{
    L().content[content] = {fileName ? fileName : "", bytes};
}

std::vector<std::string> SteamControl_LastTags()
{
    return L().lastTags;
}
