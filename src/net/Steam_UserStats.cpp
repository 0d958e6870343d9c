/*
 * Keeps the state behind Steam statistics and leaderboards and turns Steam's answers into events.
 * A leaderboard name leads through g_Leaderboards to a handle; while that handle is unknown,
 * uploads and downloads wait in g_LeaderboardQueue, and the find handler sends or drops them when
 * the look-up is answered. An upload ends in an event posted by its handler. A download instead
 * fills a request record found by id, whose completion function builds the event later.
 * Steam_UserStats_Init must run before the first look-up, because it allocates the table and
 * registers the callbacks.
 */
#include "net/Steam_UserStats.h"

#include "core/Base64.h"
#include "core/Console.h"
#include "files/Buffer_Pool.h"
#include "files/IBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

bool g_SteamStatsReady = false;
bool g_SteamStoreRequested = false;
UserStatCallbacks* g_UserStatCallbacks = nullptr;
// The first g_LeaderboardCount elements are in use. Adding can reallocate the array and removing
// moves an element, so a pointer into it must not be kept across either.
LeaderboardTableEntry* g_Leaderboards = nullptr;
int g_LeaderboardCount = 0;
LeaderboardRequest* g_LeaderboardQueue = nullptr;

namespace {

// Allocated length of g_Leaderboards, as opposed to g_LeaderboardCount, the part in use.
int g_LeaderboardCapacity = 0;
int32_t g_NextPostId = 1;

SteamUserStatsApi* Stats()
{
    return g_SteamInterfaces ? g_SteamInterfaces->userStats : nullptr;
}

bool LoggedOn()
{
    return g_SteamInterfaces && g_SteamInterfaces->user && g_SteamInterfaces->user->BLoggedOn();
}

// Cuts the name to kLeaderboardNameMax characters and always terminates it; null becomes an empty
// name. The destination must hold kLeaderboardNameMax + 1 bytes.
void CopyName(char* out, const char* name)
{
    std::snprintf(out, kLeaderboardNameMax + 1, "%s", name ? name : "");
}

// Compares no more characters than CopyName keeps, so a name of 200 characters still matches its
// stored copy of 128. Two names that differ only after the 128th character therefore count as the
// same board.
bool SameName(const char* a, const char* b)
{
    return std::strncmp(a, b ? b : "", kLeaderboardNameMax) == 0;
}

LeaderboardTableEntry* FindEntry(const char* name)
{
    for (int i = 0; i < g_LeaderboardCount; ++i)
        if (SameName(g_Leaderboards[i].name, name)) return &g_Leaderboards[i];
    return nullptr;
}

// Does not look for an existing entry, so callers try FindEntry first. The returned pointer holds
// until the next add or removal.
LeaderboardTableEntry* AddEntry(const char* name)
{
    // Growth goes in steps of 64: the 65th name moves the table to an array of 128. The old array
    // is freed only after its entries were copied.
    if (g_LeaderboardCount == g_LeaderboardCapacity) {
        const int capacity = g_LeaderboardCapacity + kLeaderboardTableGrowth;
        auto* grown = new LeaderboardTableEntry[size_t(capacity)];
        std::copy_n(g_Leaderboards, g_LeaderboardCount, grown);
        delete[] g_Leaderboards;
        g_Leaderboards = grown;
        g_LeaderboardCapacity = capacity;
    }
    LeaderboardTableEntry& e = g_Leaderboards[g_LeaderboardCount++];
    // The slot may still hold an entry that was removed earlier, so handle and flags are reset
    // before the name goes in.
    e = LeaderboardTableEntry{};
    CopyName(e.name, name);
    return &e;
}

// The last entry moves into the removed one's place.
void RemoveEntry(LeaderboardTableEntry* e)
{
    const int index = int(e - g_Leaderboards);
    // When the removed entry is itself the last one, this is a harmless self-assignment and the
    // smaller count does the removal.
    g_Leaderboards[index] = g_Leaderboards[g_LeaderboardCount - 1];
    --g_LeaderboardCount;
}

// The list also carries requests of other kinds. Checking the completion function as well as the
// id ensures that userData really is a LeaderboardDownload before callers cast it.
HTTP_REQ_CONTEXT* FindRequest(int32_t id)
{
    for (HTTP_REQ_CONTEXT* r = g_AsyncRequests; r; r = r->next)
        if (r->id == id && r->completion == Leaderboard_CompleteDownload) return r;
    return nullptr;
}

// A null request is accepted, since the record may no longer be in the list when the answer comes.
// The result is written before the status, so a record marked finished already has its outcome.
void FinishDownload(HTTP_REQ_CONTEXT* request, bool failed)
{
    if (!request) return;
    static_cast<LeaderboardDownload*>(request->userData)->failed = failed;
    request->status = kRequestFinished;
}

// Handed to the request record as its cleanup function; the pointer is cleared so that the record
// keeps no reference to the freed data.
void CleanupDownload(HTTP_REQ_CONTEXT* request)
{
    delete static_cast<LeaderboardDownload*>(request->userData);
    request->userData = nullptr;
}

void SendUpload(SteamLeaderboardHandle handle, int32_t score, int32_t postId, const int32_t* details, int count)
{
    auto* handler = new CLeaderboardUploadHandler(postId);
    handler->Start(Stats()->UploadLeaderboardScore(handle, 1, score, details, count));
}

void SendDownload(SteamLeaderboardHandle handle, int32_t requestId, int type, int start, int end)
{
    auto* handler = new CLeaderboardDownloadHandler(requestId);
    handler->Start(Stats()->DownloadLeaderboardEntries(handle, type, start, end));
}

// Replays a stored request with the arguments it was queued with. The ids were handed to the
// caller at queueing time, so they are passed on here and not drawn anew.
void SendQueued(const LeaderboardRequest& q, SteamLeaderboardHandle handle)
{
    if (q.kind == LeaderboardRequestKind::Upload) {
        g_DebugConsole->Output("Sending queued LB post: %s, %d \n", q.name, q.score);
        SendUpload(handle, q.score, q.postId, q.details, q.detailCount);
    } else {
        g_DebugConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", q.name, q.requestId, q.requestType,
                               q.start, q.end);
        SendDownload(handle, q.requestId, q.requestType, q.start, q.end);
    }
}

// Puts the new request at the head, which makes the list newest first. The caller fills in the
// fields of its kind through the returned pointer; the queue owns the object.
LeaderboardRequest* Queue(const char* name, LeaderboardRequestKind kind)
{
    auto* q = new LeaderboardRequest;
    CopyName(q->name, name);
    q->kind = kind;
    q->next = g_LeaderboardQueue;
    g_LeaderboardQueue = q;
    return q;
}

void FreeQueue()
{
    while (LeaderboardRequest* q = g_LeaderboardQueue) {
        // The head moves on before the delete, because next lies inside the object being freed.
        g_LeaderboardQueue = q->next;
        delete q;
    }
}

void AppendEscaped(std::string& out, const char* name)
{
    static const char kHex[] = "0123456789abcdef";
    for (const char* p = name ? name : ""; *p; ++p) {
        // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
        // fall into the control character branch. As it is, multi-byte UTF-8 names pass through
        // unchanged.
        const uint8_t c = uint8_t(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
}

void AppendInt(std::string& out, int32_t v)
{
    // The longest value, -2147483648, needs 11 characters and a terminator, so 16 are enough.
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", v);
    out.append(digits, size_t(n));
}

} // namespace

void UserStatCallbacks::OnStatsReceived(UserStatsReceived_t* p)
{
    // Results for another app are ignored here and in the two callbacks below, so they cannot mark
    // this game's statistics as ready.
    if (Steam_IsOtherApp(p->m_nGameID)) return;
    if (p->m_eResult == kSteamResultOK) {
        g_DebugConsole->Output("Received stats and achievements from Steam\n");
        g_SteamStatsReady = true;
    } else {
        g_DebugConsole->Output("RequestStats - failed: %d\n", p->m_eResult);
    }
}

void UserStatCallbacks::OnStatsStored(UserStatsStored_t* p)
{
    if (Steam_IsOtherApp(p->m_nGameID)) return;
    if (p->m_eResult == kSteamResultOK) g_DebugConsole->Output("StoreStats - success\n");
    else if (p->m_eResult == 8) g_DebugConsole->Output("StoreStats - some failed to validate\n");
    else g_DebugConsole->Output("Error storing stats\n");
}

void UserStatCallbacks::OnAchievementStored(UserAchievementStored_t* p)
{
    if (Steam_IsOtherApp(p->m_nGameID)) return;
    g_DebugConsole->Output("achievement store SUCCESS\n");
}

void Steam_UserStats_Init()
{
    // Dropping the old objects first lets this run again without a shutdown in between.
    delete g_UserStatCallbacks;
    g_UserStatCallbacks = new UserStatCallbacks;
    delete[] g_Leaderboards;
    g_Leaderboards = new LeaderboardTableEntry[kLeaderboardTableGrowth];
    g_LeaderboardCapacity = kLeaderboardTableGrowth;
    g_LeaderboardCount = 0;
    g_SteamStatsReady = g_SteamStoreRequested = false;
    g_NextPostId = 1;
    // Asked for last, when the callback object that receives the answer exists and the ready flag
    // has been reset.
    if (Stats()) Stats()->RequestCurrentStats();
}

void Steam_UserStats_Shutdown()
{
    delete g_UserStatCallbacks;
    g_UserStatCallbacks = nullptr;
    delete[] g_Leaderboards;
    g_Leaderboards = nullptr;
    g_LeaderboardCount = g_LeaderboardCapacity = 0;
    FreeQueue();
    g_SteamStatsReady = g_SteamStoreRequested = false;
}

void UserStats_StoreIfRequested()
{
    if (!g_SteamStatsReady || !g_SteamStoreRequested || !Stats()) return;
    g_DebugConsole->Output("StoreStats called\n");
    // The flag falls when Steam accepts the call. Whether the store succeeded is reported later to
    // OnStatsStored, which only logs it.
    if (Stats()->StoreStats()) g_SteamStoreRequested = false;
}

// Keeps its own copy of the name and the other arguments, because a retry repeats the call long
// after the caller has returned. The name is kept in full here, while the table holds a cut copy;
// SameName bridges the two.
CLeaderboardFindHandler::CLeaderboardFindHandler(const char* name, bool create, int sortMethod, int displayType)
    : m_name(name ? name : ""), m_create(create), m_sortMethod(sortMethod), m_displayType(displayType)
{
}

void CLeaderboardFindHandler::Send()
{
    Start(m_create ? Stats()->FindOrCreateLeaderboard(m_name.c_str(), m_sortMethod, m_displayType)
                   : Stats()->FindLeaderboard(m_name.c_str()));
}

// Settles a look-up in one of three ways: ask again after an I/O failure, store the handle and
// send what waited, or forget the name and fail what waited. The table entry is searched again by
// name, since the table may have moved while the call was under way.
bool CLeaderboardFindHandler::Handle(LeaderboardFindResult_t* p, bool ioFailure)
{
    LeaderboardTableEntry* entry = FindEntry(m_name.c_str());
    if (!entry) {
        g_DebugConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", m_name.c_str());
        return false;
    }
    if (ioFailure) {
        g_DebugConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", m_name.c_str());
        const SteamCallHandle call = m_create
                                         ? Stats()->FindOrCreateLeaderboard(m_name.c_str(), m_sortMethod, m_displayType)
                                         : Stats()->FindLeaderboard(m_name.c_str());
        if (!call) return false;
        // The same handler object is started on the new call, and this is the one path that
        // returns true. The entry stays pending and the queue is left as it is.
        Start(call);
        return true;
    }
    if (p->m_bLeaderboardFound) {
        g_DebugConsole->Output("found leaderboard: %s\n", m_name.c_str());
        // The handle is stored before the queue is walked, as the waiting requests are sent with
        // it.
        entry->handle = p->m_hSteamLeaderboard;
        entry->found = true;
        // Newest first; each sent request leaves the queue.
        for (LeaderboardRequest** link = &g_LeaderboardQueue; *link;) {
            LeaderboardRequest* q = *link;
            if (SameName(q->name, m_name.c_str())) {
                *link = q->next;
                SendQueued(*q, entry->handle);
                delete q;
            } else {
                link = &q->next;
            }
        }
        return false;
    }
    g_DebugConsole->Output("Failed to find leaderboard \"%s\"\n", m_name.c_str());
    for (LeaderboardRequest** link = &g_LeaderboardQueue; *link;) {
        LeaderboardRequest* q = *link;
        if (SameName(q->name, m_name.c_str())) {
            *link = q->next;
            // A waiting download has a request record that must be finished, here as failed, so
            // that its event can report status -1. An upload has no such record.
            if (q->kind == LeaderboardRequestKind::Download) FinishDownload(FindRequest(q->requestId), true);
            delete q;
        } else {
            link = &q->next;
        }
    }
    // With the entry gone, the next use of the name sends a fresh look-up instead of finding one
    // that stays pending.
    RemoveEntry(entry);
    return false;
}

bool CLeaderboardUploadHandler::Handle(LeaderboardScoreUploaded_t* p, bool ioFailure)
{
    const char* board = Stats() ? Stats()->GetLeaderboardName(p->m_hSteamLeaderboard) : "";
    bool success = false, updated = false;
    if (ioFailure) {
        g_DebugConsole->Output("IO Error uploading score %d to \"%s\"\n", p->m_nScore, board);
    } else if (p->m_bSuccess) {
        // Success and updated are separate: Steam can accept an upload and yet keep the score it
        // had, which gives success 1 and updated 0.
        updated = p->m_bScoreChanged != 0;
        g_DebugConsole->Output(updated ? "uploaded score %d to lb %s - score was updated\n"
                                       : "uploaded score %d to lb %s - score was not updated\n",
                               p->m_nScore, board);
        success = true;
    } else {
        g_DebugConsole->Output("Failed to upload score %d to \"%s\"\n", p->m_nScore, board);
    }
    const int map = g_SteamHost.createMap();
    // A negative index means that no map was created, so there is nothing to fill or post.
    if (map >= 0) {
        g_SteamHost.mapAddString(map, "event_type", "leaderboard_upload");
        g_SteamHost.mapAddString(map, "lb_name", board);
        g_SteamHost.mapAddReal(map, "success", success ? 1 : 0);
        g_SteamHost.mapAddReal(map, "updated", updated ? 1 : 0);
        g_SteamHost.mapAddReal(map, "post_id", m_postId);
        g_SteamHost.mapAddReal(map, "score", p->m_nScore);
        Async_PostMapEvent(map, kAsyncEventSteam);
    }
    return false;
}

// Copies the entries out of Steam into the request's LeaderboardDownload; the event itself is
// built later by Leaderboard_CompleteDownload.
bool CLeaderboardDownloadHandler::Handle(LeaderboardScoresDownloaded_t* p, bool ioFailure)
{
    HTTP_REQ_CONTEXT* request = FindRequest(m_requestId);
    if (!request) {
        g_DebugConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
        return false;
    }
    if (ioFailure) {
        g_DebugConsole->Output("Download leaderboard scores: IO Failure\n");
        FinishDownload(request, true);
        return false;
    }
    auto* d = static_cast<LeaderboardDownload*>(request->userData);
    d->handle = p->m_hSteamLeaderboard;
    d->name = Stats()->GetLeaderboardName(p->m_hSteamLeaderboard);
    if (d->name.size() > size_t(kLeaderboardNameMax)) d->name.resize(kLeaderboardNameMax);
    // The entry and detail arrays have room for kLeaderboardMaxEntries rows, so a larger answer is
    // cut to its first 100 entries and a negative count becomes 0.
    d->count = std::clamp(p->m_cEntryCount, 0, kLeaderboardMaxEntries);
    g_DebugConsole->Output("got scores for lb:%s %d entries\n", d->name.c_str(), d->count);
    for (int i = 0; i < d->count; ++i) {
        LeaderboardEntry_t& e = d->entries[i];
        // An entry that can't be read is zeroed but keeps its place, so the count and the order of
        // the others stay right.
        if (!Stats()->GetDownloadedLeaderboardEntry(p->m_hSteamLeaderboardEntries, i, &e, d->details[i],
                                                    kLeaderboardMaxDetails))
            e = LeaderboardEntry_t{};
        // Leaderboard_EntriesText uses this count to index the detail row and its own byte array,
        // both sized for 64 values.
        e.m_cDetails = std::clamp(e.m_cDetails, 0, kLeaderboardMaxDetails);
    }
    FinishDownload(request, false);
    return false;
}

// Also returns 0 for a board whose look-up was sent earlier, without sending a second one.
SteamLeaderboardHandle Leaderboard_Find(const char* name)
{
    if (LeaderboardTableEntry* e = FindEntry(name)) return e->found ? e->handle : 0;
    // The entry has to exist before the call goes out, because the handler drops an answer whose
    // name is not in the table.
    AddEntry(name);
    (new CLeaderboardFindHandler(name, false, 0, 0))->Send();
    return 0;
}

void Leaderboard_FindOrCreate(const char* name, int sortMethod, int displayType)
{
    LeaderboardTableEntry* e = FindEntry(name);
    // A pending plain look-up does not stop the call here, since that look-up would not create the
    // board. A found board or an earlier create request does.
    if (e && (e->found || e->createRequested)) return;
    if (!e) e = AddEntry(name);
    e->createRequested = true;
    (new CLeaderboardFindHandler(name, true, sortMethod, displayType))->Send();
}

int32_t Leaderboard_UploadScore(const char* name, int32_t score, int buffer)
{
    if (!LoggedOn()) {
        g_DebugConsole->Output("Upload score failed: must be logged on\n");
        return -1;
    }
    // Starts zeroed, so that the unused bytes of a partly filled last value are sent as 0.
    int32_t details[kLeaderboardDetailBytes / 4] = {};
    int count = 0;
    if (buffer >= 0) {
        IBuffer* b = Buffer_Lookup(buffer);
        if (!b) {
            g_DebugConsole->Output("buffer index %d does not exist - no data will be uploaded\n", buffer);
        } else {
            // The seek position counts the bytes, but never past the buffer's
            // own size.
            int bytes = std::min(b->Position(), b->Size());
            if (bytes >= 1) {
                if (bytes > kLeaderboardDetailBytes) {
                    g_DebugConsole->Output("steam_upload_score_buffer: requested upload of %d bytes was truncated "
                                           "to max of %d bytes\n",
                                           bytes, kLeaderboardDetailBytes);
                    bytes = kLeaderboardDetailBytes;
                }
                std::memcpy(details, b->GetData(), size_t(bytes));
                // Steam counts details in 32-bit values, so the bytes are rounded up: 10 bytes
                // give 3 values, and the full 256 give 64.
                count = (bytes + 3) / 4;
            }
        }
    }
    // Drawn before it is known whether the upload can go out now or must wait, so the caller gets
    // the same id either way and can match it with post_id in the event.
    const int32_t postId = g_NextPostId++;
    if (const SteamLeaderboardHandle handle = Leaderboard_Find(name)) {
        SendUpload(handle, score, postId, details, count);
    } else {
        LeaderboardRequest* q = Queue(name, LeaderboardRequestKind::Upload);
        q->score = score;
        q->postId = postId;
        std::copy_n(details, count, q->details);
        q->detailCount = count;
    }
    return postId;
}

int32_t Leaderboard_Download(const char* name, int requestType, int start, int end)
{
    if (!LoggedOn()) {
        g_DebugConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    // The record is made before the look-up because its id is the return value, and because the
    // handler finds its way back to it by that id.
    auto* request = new HTTP_REQ_CONTEXT(nullptr, 0, Leaderboard_CompleteDownload, CleanupDownload,
                                         new LeaderboardDownload, false);
    const int32_t id = request->id;
    if (const SteamLeaderboardHandle handle = Leaderboard_Find(name)) {
        SendDownload(handle, id, requestType, start, end);
    } else {
        LeaderboardRequest* q = Queue(name, LeaderboardRequestKind::Download);
        q->requestType = requestType;
        q->start = start;
        q->end = end;
        q->requestId = id;
    }
    return id;
}

std::string Leaderboard_EscapeName(const char* name)
{
    std::string out;
    AppendEscaped(out, name);
    return out;
}

// Builds JSON by hand, one object per entry, such as { "name":"Ann" , "score":50 , "rank":1 }. A
// "data" key with base64 text is added when the entry has details. With no entries the result is
// still a valid object holding an empty list.
std::string Leaderboard_EntriesText(const LeaderboardDownload& d)
{
    SteamFriendsApi* friends = g_SteamInterfaces ? g_SteamInterfaces->friends : nullptr;
    std::string text = "{\n\"entries\": [\n";
    // A full set of details is 256 bytes, or 344 base64 characters, so 420 per entry also leaves
    // room for the keys and a name. Longer text merely makes the string grow.
    text.reserve(size_t(d.count) * 420 + 32);
    uint8_t bytes[kLeaderboardMaxDetails * 4];
    char base64[Base64_EncodedSize(sizeof bytes) + 1];
    for (int i = 0; i < d.count; ++i) {
        const LeaderboardEntry_t& e = d.entries[i];
        text += "{ \"name\":\"";
        AppendEscaped(text, friends ? friends->GetFriendPersonaName(e.m_steamIDUser) : "");
        text += "\" , \"score\":";
        AppendInt(text, e.m_nScore);
        text += " , \"rank\":";
        AppendInt(text, e.m_nGlobalRank);
        if (e.m_cDetails > 0) {
            for (int k = 0; k < e.m_cDetails; ++k) {
                const uint32_t v = uint32_t(d.details[i][k]);
                // Lowest byte first, whatever the machine's own order: 0x04030201 is written as 01
                // 02 03 04. On a little-endian machine this gives back the bytes that
                // Leaderboard_UploadScore copied from the buffer.
                for (int b = 0; b < 4; ++b) bytes[k * 4 + b] = uint8_t(v >> (8 * b));
            }
            const size_t n = Base64_Encode(bytes, size_t(e.m_cDetails) * 4, base64);
            text += ", \"data\":\"";
            text.append(base64, n);
            text += "\" }";
        } else {
            text += " }";
        }
        text += i + 1 < d.count ? ",\n" : "\n";
    }
    text += "]}";
    return text;
}

// The map index goes out through asyncLoad and the event number is the return value. A failed
// download carries the same keys as a good one, with status -1 and the number 0 for the name and
// the entries.
int32_t Leaderboard_CompleteDownload(HTTP_REQ_CONTEXT* request, void* userData, int* asyncLoad)
{
    const auto* d = static_cast<const LeaderboardDownload*>(userData);
    const int map = g_SteamHost.createMap();
    *asyncLoad = map;
    if (map < 0 || !d) return kAsyncEventSteam;
    g_SteamHost.mapAddString(map, "event_type", "leaderboard_download");
    g_SteamHost.mapAddReal(map, "id", request->id);
    if (d->failed) {
        g_SteamHost.mapAddReal(map, "status", -1);
        g_SteamHost.mapAddReal(map, "lb_name", 0);
        g_SteamHost.mapAddReal(map, "num_entries", 0);
        g_SteamHost.mapAddReal(map, "entries", 0);
    } else {
        g_SteamHost.mapAddReal(map, "status", 0);
        g_SteamHost.mapAddString(map, "lb_name", d->name.c_str());
        g_SteamHost.mapAddReal(map, "num_entries", d->count);
        g_SteamHost.mapAddString(map, "entries", Leaderboard_EntriesText(*d).c_str());
    }
    return kAsyncEventSteam;
}
