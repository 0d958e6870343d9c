// Steam statistics, achievements and leaderboards. Statistics work on what
// Steam delivered after start-up and are stored by the tick when a change
// asked for it. Leaderboards are known by name: the first use of a name
// looks the board up, and uploads and downloads made before the answer wait
// in a queue and are sent when the board is found. Results come back as
// Steam events (69) whose map carries "event_type".
#pragma once
#include "net/Steam.h"
#include "runtime/AsyncRequests.h"

#include <cstdint>
#include <string>

extern bool g_SteamStatsReady;        // this game's statistics have arrived
extern bool g_SteamStoreRequested;    // a change waits for the tick's store

class UserStatCallbacks {
public:
    UserStatCallbacks()
        : m_stored(this, &UserStatCallbacks::OnStatsStored),
          m_achievementStored(this, &UserStatCallbacks::OnAchievementStored),
          m_received(this, &UserStatCallbacks::OnStatsReceived)
    {
    }

private:
    void OnStatsStored(UserStatsStored_t* payload);
    void OnAchievementStored(UserAchievementStored_t* payload);
    void OnStatsReceived(UserStatsReceived_t* payload);
    CCallback<UserStatCallbacks, UserStatsStored_t> m_stored;
    CCallback<UserStatCallbacks, UserAchievementStored_t> m_achievementStored;
    CCallback<UserStatCallbacks, UserStatsReceived_t> m_received;
};
extern UserStatCallbacks* g_UserStatCallbacks;

constexpr int kLeaderboardNameMax = 128;
constexpr int kLeaderboardTableGrowth = 64;
constexpr int kLeaderboardMaxDetails = 64;
constexpr int kLeaderboardMaxEntries = 100;
constexpr int kLeaderboardDetailBytes = 256;

struct LeaderboardTableEntry {
    SteamLeaderboardHandle handle = 0;
    char name[kLeaderboardNameMax + 1] = {};
    bool found = false;
    bool createRequested = false;
};
extern LeaderboardTableEntry* g_Leaderboards;
extern int g_LeaderboardCount;

enum class LeaderboardRequestKind { Upload, Download };
struct LeaderboardRequest {
    LeaderboardRequest* next = nullptr;
    char name[kLeaderboardNameMax + 1] = {};
    LeaderboardRequestKind kind = LeaderboardRequestKind::Upload;
    int32_t score = 0;
    int32_t postId = 0;
    int32_t details[kLeaderboardMaxDetails] = {};
    int detailCount = 0;
    int requestType = 0;
    int start = 0, end = 0;
    int32_t requestId = -1;   // the download's request record
};
extern LeaderboardRequest* g_LeaderboardQueue;   // newest first

// One-shot handlers of the board look-ups, uploads and downloads.
class CLeaderboardFindHandler : public CSteamOneShotResult<CLeaderboardFindHandler, LeaderboardFindResult_t> {
public:
    CLeaderboardFindHandler(const char* name, bool create, int sortMethod, int displayType);
    void Send();
    bool Handle(LeaderboardFindResult_t* payload, bool ioFailure);

private:
    std::string m_name;
    bool m_create;
    int m_sortMethod, m_displayType;
};
class CLeaderboardUploadHandler
    : public CSteamOneShotResult<CLeaderboardUploadHandler, LeaderboardScoreUploaded_t> {
public:
    explicit CLeaderboardUploadHandler(int32_t postId) : m_postId(postId) {}
    bool Handle(LeaderboardScoreUploaded_t* payload, bool ioFailure);

private:
    int32_t m_postId;
};
class CLeaderboardDownloadHandler
    : public CSteamOneShotResult<CLeaderboardDownloadHandler, LeaderboardScoresDownloaded_t> {
public:
    explicit CLeaderboardDownloadHandler(int32_t requestId) : m_requestId(requestId) {}
    bool Handle(LeaderboardScoresDownloaded_t* payload, bool ioFailure);

private:
    int32_t m_requestId;
};

void Steam_UserStats_Init();
void Steam_UserStats_Shutdown();
// From the tick: when the statistics are ready and a store was requested,
// "StoreStats called" and the store; the request stays when it fails.
void UserStats_StoreIfRequested();

// The board of that name: its handle when found; 0 while it is pending
// (the first use sends the look-up).
SteamLeaderboardHandle Leaderboard_Find(const char* name);
void Leaderboard_FindOrCreate(const char* name, int sortMethod, int displayType);
// The post id, or -1 when not logged on. buffer -1: no details.
int32_t Leaderboard_UploadScore(const char* name, int32_t score, int buffer);
// A download's request id, or -1 when not logged on.
int32_t Leaderboard_Download(const char* name, int requestType, int start, int end);
// The persona name as the entries text holds it: '"' and '\' after a
// backslash, characters below 0x20 as \u00XX.
std::string Leaderboard_EscapeName(const char* name);
// The completion of a download's request: the "leaderboard_download" map.
int32_t Leaderboard_CompleteDownload(HTTP_REQ_CONTEXT* request, void* userData, int* asyncLoad);

// What a finished download holds (the request's user data).
struct LeaderboardDownload {
    bool failed = false;
    SteamLeaderboardHandle handle = 0;
    std::string name;
    int count = 0;
    LeaderboardEntry_t entries[kLeaderboardMaxEntries] = {};
    int32_t details[kLeaderboardMaxEntries][kLeaderboardMaxDetails] = {};
};
// The entries text of a finished download.
std::string Leaderboard_EntriesText(const LeaderboardDownload& download);
