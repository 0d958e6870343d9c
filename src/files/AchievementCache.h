// The achievement cache: a queue of score and achievement posts waiting for
// an online service to confirm them, kept in a file of the save area so that
// nothing is lost while the service cannot be reached. A failed post goes to
// the back of the queue and is retried after a pause of 600 frames.
//
// The file ("player" + "achievementcache.dat") holds the entries from head to
// tail without header or count; each entry is its kind (4 bytes, little-
// endian), its name and a zero byte, its value (4 bytes, little-endian).
//
// This platform has no achievement service: posting is switched off when the
// platform builtins are registered, and the two posting hooks answer false,
// so a cache file found at start is carried unchanged to the next run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Mutex;

constexpr int kAchievementScore = 1;   // kinds 2 and 3 are achievement posts
constexpr int kAchievementCacheLimit = 2049;
constexpr int kAchievementRetryFrames = 600;
constexpr const char* kAchievementCacheFileSuffix = "achievementcache.dat";

enum AchievementCacheState {
    kCacheIdle = 0,
    kCachePosting = 1,
    kCachePosted = 2,
    kCacheFailed = 3,
    kCacheWaiting = 4,
};

struct AchievementCacheEntry {
    AchievementCacheEntry* next;
    AchievementCacheEntry* prev;
    int32_t kind;
    int32_t value;
    char* name;   // in the same block as the record
};

struct AchievementCache {
    AchievementCacheEntry* head = nullptr;
    AchievementCacheEntry* tail = nullptr;
    int count = 0;
    int state = kCacheIdle;
    AchievementCacheEntry* posting = nullptr;   // the entry handed to the service
    int countdown = 0;                           // frames left in the waiting state
    bool enabled = false;
    bool changed = false;                        // set by every change, cleared by a save
    Mutex* lock = nullptr;                       // "comsachievementcache", while the module is set up
};
extern AchievementCache g_AchievementCache;

// The service: a post handed over answers true and later reports through
// AchievementCache_SetResult; a post not handed over answers false and is
// retried like a failed one. None exists on this platform.
inline bool Achievement_NoScorePost(const char*, int32_t) { return false; }
inline bool Achievement_NoAchievementPost(int32_t, const char*) { return false; }
struct AchievementHooks {
    bool (*postScore)(const char* name, int32_t value) = Achievement_NoScorePost;
    bool (*postAchievement)(int32_t kind, const char* name) = Achievement_NoAchievementPost;
};
extern AchievementHooks g_AchievementHooks;

// The player the file is named by: "player" on this platform.
const char* Achievement_GetPlayerId();
// The file's name in the save area: the player id and the suffix.
std::string AchievementCache_FileName();

// Fills an empty queue from the file and writes it back once when what it
// holds differs from what was read (a cut-off last entry, entries past the
// limit); nothing when the queue holds entries or the file cannot be read.
void AchievementCache_Load();
// Appends an entry with a copy of name and rewrites the file; ignored when
// the queue already holds kAchievementCacheLimit entries.
void AchievementCache_Add(int32_t kind, const char* name, int32_t value);
// Writes the file when the queue holds entries; when a removal emptied it,
// deletes the file, so a confirmed post is not sent again next run.
void AchievementCache_Save();
// Unlinks and frees an entry, then rewrites the file.
void AchievementCache_Remove(AchievementCacheEntry* entry);
// Takes an entry out of the queue / puts one at its tail, keeping the count.
void AchievementCache_Unlink(AchievementCacheEntry* entry);
void AchievementCache_Append(AchievementCacheEntry* entry);
// One frame of the posting state machine; nothing while posting is off or
// the queue is empty.
void AchievementCache_Step();
void AchievementCache_SetEnabled(bool enabled);
// The service's answer for the entry being posted (from any thread).
void AchievementCache_SetResult(bool posted);
// Frees every entry without writing anything and puts the state back.
void AchievementCache_Clear();

// The file's bytes for the queue as it stands, and the entries parsed from
// bytes (kind, name, value); parsing stops before an entry that runs past
// the end.
struct AchievementRecord {
    int32_t kind;
    std::string name;
    int32_t value;
};
std::vector<uint8_t> AchievementCache_Serialise();
std::vector<AchievementRecord> AchievementCache_Parse(const uint8_t* data, size_t size);
