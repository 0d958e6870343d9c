// The local Steam layer: the client library's entry points, interfaces and
// payloads, served on this machine alone. It keeps statistics,
// achievements, leaderboards and cloud files in a "steam" folder of the
// save area, has one fixed logged-on user and no workshop service behind
// it (workshop requests complete with a failure result).
//
// The layer runs only when its host says the game asked for Steam; until
// then SteamAPI_InitSafe is false, as on a machine where Steam is not
// running. Callbacks and call results are queued and delivered only inside
// SteamAPI_RunCallbacks, on the caller's thread. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using SteamUserHandle = int32_t;
using SteamPipeHandle = int32_t;
using SteamCallHandle = uint64_t;        // 0: no call
using SteamLeaderboardHandle = uint64_t;
using SteamEntriesHandle = uint64_t;
using SteamUGCHandle = uint64_t;         // content handle of a shared file
using SteamPublishedFileId = uint64_t;
using SteamUpdateHandle = uint64_t;
using SteamQueryHandle = uint64_t;
using SteamScreenshotHandle = uint32_t;

// The local user.
constexpr uint64_t kSteamLocalUserId = 76561197960265729ull;
constexpr const char* kSteamLocalPersona = "Player";
constexpr const char* kSteamLocalLanguage = "english";

// Result codes the layer answers with.
constexpr int kSteamResultOK = 1;
constexpr int kSteamResultFail = 2;

// Receives callbacks (by callback id) or one call result (by call handle).
// The layer calls the first form for call results and the second for
// callbacks; the size is the payload's in bytes.
class SteamListener {
public:
    virtual void Run(void* payload, bool ioFailure, SteamCallHandle call) = 0;
    virtual void Run(void* payload) = 0;
    virtual int GetCallbackSizeBytes() = 0;
    int m_iCallback = 0;

protected:
    ~SteamListener() = default;
};

// ---------------------------------------------------------------------------
// Payloads, with their callback ids.

struct GameOverlayActivated_t {
    enum { k_iCallback = 331 };
    uint8_t m_bActive;
};
struct UserStatsReceived_t {
    enum { k_iCallback = 1101 };
    uint64_t m_nGameID;
    int32_t m_eResult;
    uint64_t m_steamIDUser;
};
struct UserStatsStored_t {
    enum { k_iCallback = 1102 };
    uint64_t m_nGameID;
    int32_t m_eResult;
};
struct UserAchievementStored_t {
    enum { k_iCallback = 1103 };
    uint64_t m_nGameID;
    bool m_bGroupAchievement;
    char m_rgchAchievementName[128];
    uint32_t m_nCurProgress;
    uint32_t m_nMaxProgress;
};
struct LeaderboardFindResult_t {
    enum { k_iCallback = 1104 };
    SteamLeaderboardHandle m_hSteamLeaderboard;   // 0 when not found
    uint8_t m_bLeaderboardFound;
};
struct LeaderboardScoresDownloaded_t {
    enum { k_iCallback = 1105 };
    SteamLeaderboardHandle m_hSteamLeaderboard;
    SteamEntriesHandle m_hSteamLeaderboardEntries;
    int32_t m_cEntryCount;
};
struct LeaderboardScoreUploaded_t {
    enum { k_iCallback = 1106 };
    uint8_t m_bSuccess;
    SteamLeaderboardHandle m_hSteamLeaderboard;
    int32_t m_nScore;
    uint8_t m_bScoreChanged;
    int32_t m_nGlobalRankNew;
    int32_t m_nGlobalRankPrevious;
};
struct LeaderboardEntry_t {
    uint64_t m_steamIDUser;
    int32_t m_nGlobalRank;
    int32_t m_nScore;
    int32_t m_cDetails;
    SteamUGCHandle m_hUGC;
};
struct RemoteStorageFileShareResult_t {
    enum { k_iCallback = 1307 };
    int32_t m_eResult;
    SteamUGCHandle m_hFile;
    char m_rgchFilename[260];
};
struct RemoteStoragePublishFileResult_t {
    enum { k_iCallback = 1309 };
    int32_t m_eResult;
    SteamPublishedFileId m_nPublishedFileId;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct RemoteStorageSubscribePublishedFileResult_t {
    enum { k_iCallback = 1313 };
    int32_t m_eResult;
    SteamPublishedFileId m_nPublishedFileId;
};
struct RemoteStorageUnsubscribePublishedFileResult_t {
    enum { k_iCallback = 1315 };
    int32_t m_eResult;
    SteamPublishedFileId m_nPublishedFileId;
};
struct RemoteStorageDownloadUGCResult_t {
    enum { k_iCallback = 1317 };
    int32_t m_eResult;
    SteamUGCHandle m_hFile;
    uint32_t m_nAppID;
    int32_t m_nSizeInBytes;
    char m_pchFileName[260];
    uint64_t m_ulSteamIDOwner;
};
struct RemoteStoragePublishedFileSubscribed_t {
    enum { k_iCallback = 1321 };
    SteamPublishedFileId m_nPublishedFileId;
    uint32_t m_nAppID;
};
struct RemoteStoragePublishedFileUnsubscribed_t {
    enum { k_iCallback = 1322 };
    SteamPublishedFileId m_nPublishedFileId;
    uint32_t m_nAppID;
};
struct ScreenshotRequested_t {
    enum { k_iCallback = 2302 };
    uint8_t m_bUnused;
};
struct SteamUGCDetails_t {
    SteamPublishedFileId m_nPublishedFileId;
    int32_t m_eResult;
    int32_t m_eFileType;
    uint32_t m_nCreatorAppID;
    uint32_t m_nConsumerAppID;
    char m_rgchTitle[129];
    char m_rgchDescription[8000];
    uint64_t m_ulSteamIDOwner;
    uint32_t m_rtimeCreated;
    uint32_t m_rtimeUpdated;
    uint32_t m_rtimeAddedToUserList;
    int32_t m_eVisibility;
    bool m_bBanned;
    bool m_bAcceptedForUse;
    bool m_bTagsTruncated;
    char m_rgchTags[1025];
    SteamUGCHandle m_hFile;
    SteamUGCHandle m_hPreviewFile;
    char m_pchFileName[260];
    int32_t m_nFileSize;
    int32_t m_nPreviewFileSize;
    char m_rgchURL[256];
    uint32_t m_unVotesUp;
    uint32_t m_unVotesDown;
    float m_flScore;
    uint32_t m_unNumChildren;
};
struct SteamUGCQueryCompleted_t {
    enum { k_iCallback = 3401 };
    SteamQueryHandle m_handle;
    int32_t m_eResult;
    uint32_t m_unNumResultsReturned;
    uint32_t m_unTotalMatchingResults;
    bool m_bCachedData;
};
struct SteamUGCRequestUGCDetailsResult_t {
    enum { k_iCallback = 3402 };
    SteamUGCDetails_t m_details;
    bool m_bCachedData;
};
struct CreateItemResult_t {
    enum { k_iCallback = 3403 };
    int32_t m_eResult;
    SteamPublishedFileId m_nPublishedFileId;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct SubmitItemUpdateResult_t {
    enum { k_iCallback = 3404 };
    int32_t m_eResult;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct ItemInstalled_t {
    enum { k_iCallback = 3405 };
    uint32_t m_unAppID;
    SteamPublishedFileId m_nPublishedFileId;
};

// Item state bits.
constexpr uint32_t kItemStateSubscribed = 1;
constexpr uint32_t kItemStateLegacy = 2;
constexpr uint32_t kItemStateInstalled = 4;
constexpr uint32_t kItemStateNeedsUpdate = 8;
constexpr uint32_t kItemStateDownloading = 16;

// ---------------------------------------------------------------------------
// Interfaces. Each is one object for the run of the layer.

using SteamWarningHook = void (*)(int severity, const char* text);

class SteamUserApi {
public:
    bool BLoggedOn();
    uint64_t GetSteamID();
};

class SteamFriendsApi {
public:
    const char* GetPersonaName();
    const char* GetFriendPersonaName(uint64_t user);
    // True when the name must still be fetched (a callback would follow);
    // false when it is known now.
    bool RequestUserInformation(uint64_t user, bool nameOnly);
    void ActivateGameOverlay(const char* dialog);
    void ActivateGameOverlayToWebPage(const char* url);
    void ActivateGameOverlayToUser(const char* dialog, uint64_t user);
    void ActivateGameOverlayToStore(uint32_t app, int flag);
};

class SteamUtilsApi {
public:
    uint32_t GetAppID();
    bool IsOverlayEnabled();
    void SetWarningMessageHook(SteamWarningHook hook);
};

class SteamAppsApi {
public:
    const char* GetCurrentGameLanguage();
    const char* GetAvailableGameLanguages();
};

class SteamScreenshotsApi {
public:
    void HookScreenshots(bool hook);
    // Copies the file into the layer's screenshot folder; 0 on failure.
    SteamScreenshotHandle AddScreenshotToLibrary(const char* path, const char* thumbnail, int width, int height);
};

class SteamUserStatsApi {
public:
    bool RequestCurrentStats();
    bool GetStat(const char* name, int32_t* value);
    bool GetStat(const char* name, float* value);
    bool SetStat(const char* name, int32_t value);
    bool SetStat(const char* name, float value);
    bool UpdateAvgRateStat(const char* name, float count, double seconds);
    bool GetAchievement(const char* name, bool* achieved);
    bool SetAchievement(const char* name);
    bool ClearAchievement(const char* name);
    bool ResetAllStats(bool achievementsToo);
    bool StoreStats();

    SteamCallHandle FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType);
    SteamCallHandle FindLeaderboard(const char* name);
    const char* GetLeaderboardName(SteamLeaderboardHandle board);
    SteamCallHandle UploadLeaderboardScore(SteamLeaderboardHandle board, int method, int32_t score,
                                           const int32_t* details, int detailCount);
    SteamCallHandle DownloadLeaderboardEntries(SteamLeaderboardHandle board, int requestType, int start, int end);
    bool GetDownloadedLeaderboardEntry(SteamEntriesHandle entries, int index, LeaderboardEntry_t* entry,
                                       int32_t* details, int detailMax);
};

class SteamRemoteStorageApi {
public:
    bool FileWrite(const char* name, const void* data, int32_t size);
    int32_t FileRead(const char* name, void* data, int32_t size);
    bool FileForget(const char* name);
    bool FileDelete(const char* name);
    SteamCallHandle FileShare(const char* name);
    bool SetSyncPlatforms(const char* name, int platforms);
    bool FileExists(const char* name);
    bool FilePersisted(const char* name);
    int32_t GetFileSize(const char* name);
    bool GetQuota(uint64_t* total, uint64_t* available);
    bool IsCloudEnabledForAccount();
    bool IsCloudEnabledForApp();
    SteamCallHandle PublishWorkshopFile(const char* file, const char* preview, uint32_t app, const char* title,
                                        const char* description, int visibility, const void* tags, int fileType);
    // location is a resolved path the caller chose.
    SteamCallHandle UGCDownloadToLocation(SteamUGCHandle content, const char* location, uint32_t priority);
};

class SteamUGCApi {
public:
    SteamCallHandle CreateItem(uint32_t consumerApp, int fileType);
    SteamUpdateHandle StartItemUpdate(uint32_t consumerApp, SteamPublishedFileId item);
    bool SetItemTitle(SteamUpdateHandle update, const char* title);
    bool SetItemDescription(SteamUpdateHandle update, const char* description);
    bool SetItemVisibility(SteamUpdateHandle update, int visibility);
    bool SetItemTags(SteamUpdateHandle update, const std::vector<std::string>& tags);
    bool SetItemContent(SteamUpdateHandle update, const char* folder);
    bool SetItemPreview(SteamUpdateHandle update, const char* file);
    SteamCallHandle SubmitItemUpdate(SteamUpdateHandle update, const char* changeNote);
    int GetItemUpdateProgress(SteamUpdateHandle update, uint64_t* processed, uint64_t* total);
    SteamCallHandle SubscribeItem(SteamPublishedFileId item);
    SteamCallHandle UnsubscribeItem(SteamPublishedFileId item);
    uint32_t GetNumSubscribedItems();
    uint32_t GetSubscribedItems(SteamPublishedFileId* items, uint32_t max);
    uint32_t GetItemState(SteamPublishedFileId item);
    bool GetItemInstallInfo(SteamPublishedFileId item, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                            uint32_t* timeStamp);
    bool GetItemDownloadInfo(SteamPublishedFileId item, uint64_t* downloaded, uint64_t* total);
    SteamCallHandle RequestUGCDetails(SteamPublishedFileId item, uint32_t maxAgeSeconds);
    SteamQueryHandle CreateQueryUserUGCRequest(uint32_t account, int listType, int matchingType, int sortOrder,
                                               uint32_t creatorApp, uint32_t consumerApp, uint32_t page);
    SteamQueryHandle CreateQueryAllUGCRequest(int queryType, int matchingType, uint32_t creatorApp,
                                              uint32_t consumerApp, uint32_t page);
    bool SetCloudFileNameFilter(SteamQueryHandle query, const char* name);
    bool SetMatchAnyTag(SteamQueryHandle query, bool any);
    bool SetSearchText(SteamQueryHandle query, const char* text);
    bool SetRankedByTrendDays(SteamQueryHandle query, uint32_t days);
    bool AddRequiredTag(SteamQueryHandle query, const char* tag);
    bool AddExcludedTag(SteamQueryHandle query, const char* tag);
    bool SetReturnLongDescription(SteamQueryHandle query, bool on);
    bool SetReturnTotalOnly(SteamQueryHandle query, bool on);
    bool SetAllowCachedResponse(SteamQueryHandle query, uint32_t maxAgeSeconds);
    SteamCallHandle SendQueryUGCRequest(SteamQueryHandle query);
    bool GetQueryUGCResult(SteamQueryHandle query, uint32_t index, SteamUGCDetails_t* details);
    bool ReleaseQueryUGCRequest(SteamQueryHandle query);
};

// What the client hands out for a version string: one of the interfaces
// above (the caller knows which from the string), or an empty object for
// the versions that have no operations here; null when refused.
class SteamClientApi {
public:
    void* GetInterface(SteamUserHandle user, SteamPipeHandle pipe, const char* version);
    void SetWarningMessageHook(SteamWarningHook hook);
};

// ---------------------------------------------------------------------------
// Entry points, looked up by name as in a loaded library.

using SteamFn_Bool = bool (*)();
using SteamFn_Client = SteamClientApi* (*)();
using SteamFn_Handle = int32_t (*)();
using SteamFn_Void = void (*)();
using SteamFn_RegisterCallback = void (*)(SteamListener* listener, int callback);
using SteamFn_UnregisterCallback = void (*)(SteamListener* listener);
using SteamFn_CallResult = void (*)(SteamListener* listener, SteamCallHandle call);
using SteamEntryPoint = void (*)();

// The layer as a library: a handle (never null) and its entry points by
// name (null for a name it does not have, or one withheld by a test).
void* SteamLayer_Open();
SteamEntryPoint SteamLayer_Find(void* library, const char* name);
void SteamLayer_Close(void* library);

// The layer's needs of the runner. Every entry starts at a named default.
inline bool SteamLayer_NotAsked() { return false; }
inline std::string SteamLayer_NoFolder() { return std::string(); }
inline uint32_t SteamLayer_NoApp() { return 0; }
// Writes a downloaded item's bytes at the path the game named, through the
// layer's own file store (SteamStore_WriteFile).
bool SteamLayer_WriteDownloadInPlace(const std::string& path, const void* data, size_t size);

struct SteamLayerHost {
    // True when the game asked for Steam this run.
    bool (*asked)() = SteamLayer_NotAsked;
    // The folder the layer keeps its files in, ending in '/', asked when a
    // file is first touched; empty: nothing can be kept.
    std::string (*folder)() = SteamLayer_NoFolder;
    // The game's app id.
    uint32_t (*appId)() = SteamLayer_NoApp;
    // Writes a workshop download at an already resolved path (the runner
    // connects its save area's writer, which follows no link below the save
    // and temporary folders).
    bool (*writeDownload)(const std::string& path, const void* data, size_t size) = SteamLayer_WriteDownloadInPlace;
};
extern SteamLayerHost g_SteamLayerHost;
