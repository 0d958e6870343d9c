#include "files/AchievementCache.h"

#include <cstring>

#include "core/ByteReader.h"
#include "core/MemoryManager.h"
#include "core/Thread.h"
#include "files/LoadSave.h"

AchievementCache g_AchievementCache;
AchievementHooks g_AchievementHooks;

namespace {

// Holds the cache's lock for a scope when the module made one.
class CacheLock {
public:
    CacheLock() : m_lock(g_AchievementCache.lock)
    {
        if (m_lock) m_lock->Lock();
    }
    ~CacheLock()
    {
        if (m_lock) m_lock->Unlock();
    }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

private:
    Mutex* m_lock;
};

uint8_t* PutLE32(uint8_t* at, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(u >> (8 * i));
    return at + 4;
}

// Appends without writing the file.
bool AddEntry(int32_t kind, const char* name, int32_t value)
{
    AchievementCache& c = g_AchievementCache;
    if (c.count >= kAchievementCacheLimit) return false;
    const size_t length = name ? std::strlen(name) : 0;
    auto* e = static_cast<AchievementCacheEntry*>(MEM_ALLOC(sizeof(AchievementCacheEntry) + length + 1));
    e->kind = kind;
    e->value = value;
    e->name = reinterpret_cast<char*>(e + 1);
    if (length) std::memcpy(e->name, name, length);
    e->name[length] = '\0';
    AchievementCache_Append(e);
    ++c.count;
    c.changed = true;
    return true;
}

// Walks the whole entries of a cache file from its start, handing each to
// take(kind, name, length, value); returns the bytes they span. An entry that
// would run past the end is not taken.
template <typename Take>
size_t ParseEntries(const uint8_t* data, size_t size, Take take)
{
    ByteReader r(data, size);
    size_t consumed = 0;
    while (r.remaining() > 0) {
        const int32_t kind = r.i32();
        const uint8_t* text = r.cur();
        const void* nul = r.ok() ? std::memchr(text, 0, r.remaining()) : nullptr;
        if (!nul) break;
        const size_t length = size_t(static_cast<const uint8_t*>(nul) - text);
        r.skip(length + 1);
        const int32_t value = r.i32();
        if (!r.ok()) break;
        take(kind, reinterpret_cast<const char*>(text), length, value);
        consumed = r.pos();
    }
    return consumed;
}

} // namespace

const char* Achievement_GetPlayerId()
{
    return "player";
}

std::string AchievementCache_FileName()
{
    const char* player = Achievement_GetPlayerId();
    return std::string(player ? player : "") + kAchievementCacheFileSuffix;
}

std::vector<uint8_t> AchievementCache_Serialise()
{
    size_t total = 0;
    for (AchievementCacheEntry* e = g_AchievementCache.head; e; e = e->next) total += std::strlen(e->name) + 9;
    std::vector<uint8_t> out(total);
    uint8_t* at = out.data();
    for (AchievementCacheEntry* e = g_AchievementCache.head; e; e = e->next) {
        at = PutLE32(at, e->kind);
        const size_t n = std::strlen(e->name) + 1;
        std::memcpy(at, e->name, n);
        at = PutLE32(at + n, e->value);
    }
    return out;
}

std::vector<AchievementRecord> AchievementCache_Parse(const uint8_t* data, size_t size)
{
    std::vector<AchievementRecord> records;
    ParseEntries(data, size, [&](int32_t kind, const char* name, size_t length, int32_t value) {
        records.push_back({kind, std::string(name, length), value});
    });
    return records;
}

void AchievementCache_Load()
{
    AchievementCache& c = g_AchievementCache;
    if (c.count > 0 || !Achievement_GetPlayerId()) return;
    const std::string name = AchievementCache_FileName();
    size_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(name.c_str(), &size);
    if (!data) return;
    // The names end with their zero byte in the file, so they are copied
    // from there as they stand. Entries are taken in file order until the
    // queue is full, so the queue always holds the file's first entries, and
    // its bytes are the file's up to the end of the last entry taken.
    size_t takenEnd = 0;
    const uint8_t* const start = data;
    bool allTaken = true;
    const size_t consumed = ParseEntries(data, size, [&](int32_t kind, const char* text, size_t length, int32_t value) {
        if (AddEntry(kind, text, value))
            takenEnd = size_t(reinterpret_cast<const uint8_t*>(text) - start) + length + 1 + 4;
        else
            allTaken = false;
    });
    // One rewrite for the whole file, and only when the queue does not hold
    // exactly the bytes that were read: every entry taken and nothing after
    // them means the file already is what the queue would write. Otherwise
    // the queue's bytes are written straight from what was read (the same
    // bytes its serialisation would give), through the usual replace-by-
    // rename of a temporary file.
    if (consumed == size && allTaken) {
        c.changed = false;
    } else if (c.count > 0) {
        LoadSave_WriteFile(name.c_str(), data, takenEnd);
        c.changed = false;
    } else {
        AchievementCache_Save();
    }
    MEM_FREE(data);
}

void AchievementCache_Add(int32_t kind, const char* name, int32_t value)
{
    if (AddEntry(kind, name, value)) AchievementCache_Save();
}

void AchievementCache_Save()
{
    AchievementCache& c = g_AchievementCache;
    const std::string name = AchievementCache_FileName();
    if (c.count > 0) {
        const std::vector<uint8_t> bytes = AchievementCache_Serialise();
        LoadSave_WriteFile(name.c_str(), bytes.data(), bytes.size());
    } else if (c.changed && LoadSave_SaveFileExists(name.c_str())) {
        LoadSave_DeleteFile(name.c_str());
    }
    c.changed = false;
}

void AchievementCache_Unlink(AchievementCacheEntry* entry)
{
    AchievementCache& c = g_AchievementCache;
    if (!entry) return;
    if (entry->prev) entry->prev->next = entry->next;
    else c.head = entry->next;
    if (entry->next) entry->next->prev = entry->prev;
    else c.tail = entry->prev;
    entry->next = entry->prev = nullptr;
    c.changed = true;
}

void AchievementCache_Append(AchievementCacheEntry* entry)
{
    AchievementCache& c = g_AchievementCache;
    if (!entry) return;
    entry->next = nullptr;
    entry->prev = c.tail;
    if (c.tail) c.tail->next = entry;
    else c.head = entry;
    c.tail = entry;
    c.changed = true;
}

void AchievementCache_Remove(AchievementCacheEntry* entry)
{
    AchievementCache& c = g_AchievementCache;
    if (!entry) return;
    AchievementCache_Unlink(entry);
    if (c.posting == entry) c.posting = nullptr;
    MEM_FREE(entry);
    --c.count;
    AchievementCache_Save();
}

void AchievementCache_SetEnabled(bool enabled)
{
    g_AchievementCache.enabled = enabled;
}

void AchievementCache_SetResult(bool posted)
{
    CacheLock hold;
    if (g_AchievementCache.state == kCachePosting) g_AchievementCache.state = posted ? kCachePosted : kCacheFailed;
}

void AchievementCache_Step()
{
    AchievementCache& c = g_AchievementCache;
    if (!c.enabled || c.count == 0) return;
    CacheLock hold;
    switch (c.state) {
    case kCacheIdle: {
        AchievementCacheEntry* e = c.head;
        c.posting = e;
        c.state = kCachePosting;
        bool handedOver;
        if (e->kind == kAchievementScore) {
            handedOver = g_AchievementHooks.postScore(e->name, e->value);
        } else if (e->kind == 2 || e->kind == 3) {
            handedOver = g_AchievementHooks.postAchievement(e->kind, e->name);
        } else {
            AchievementCache_Remove(e);
            c.countdown = kAchievementRetryFrames;
            c.state = kCacheWaiting;
            break;
        }
        // A post nobody took will never be answered: it is retried as a
        // failed one instead of holding the queue for good.
        if (!handedOver && c.state == kCachePosting) c.state = kCacheFailed;
        break;
    }
    case kCachePosting:
        break;
    case kCachePosted:
        AchievementCache_Remove(c.posting);
        c.posting = nullptr;
        c.state = kCacheIdle;
        break;
    case kCacheFailed:
        c.countdown = kAchievementRetryFrames;
        c.state = kCacheWaiting;
        if (c.posting) {
            AchievementCache_Unlink(c.posting);
            AchievementCache_Append(c.posting);
            AchievementCache_Save();
        }
        break;
    case kCacheWaiting:
        if (c.countdown >= 1) --c.countdown;
        else c.state = kCacheIdle;
        break;
    default:
        c.state = kCacheIdle;
        break;
    }
}

void AchievementCache_Clear()
{
    AchievementCache& c = g_AchievementCache;
    for (AchievementCacheEntry* e = c.head; e;) {
        AchievementCacheEntry* next = e->next;
        MEM_FREE(e);
        e = next;
    }
    c.head = c.tail = c.posting = nullptr;
    c.count = 0;
    c.state = kCacheIdle;
    c.countdown = 0;
    c.changed = false;
}
