/*
 * Gives scripts the steam_* builtins by pairing each table row with a small body function that
 * converts the script's arguments, calls a Steam interface or a helper of the Steam layer, and
 * writes the answer. Calls enter through Dispatch, which writes the row's preset answer, checks
 * the argument count and the initialised state, and then runs the body. A body that returns
 * without writing therefore leaves the preset as the answer. The bodies share the interface table
 * behind Api() and the flags g_SteamStatsReady and g_SteamStoreRequested, the latter telling the
 * tick that there is something to store.
 */
#include "net/Function_Steam.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "net/Steam.h"
#include "net/Steam_Friends.h"
#include "net/Steam_RemoteStorage.h"
#include "net/Steam_Screenshots.h"
#include "net/Steam_UGC.h"
#include "net/Steam_UserStats.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include <utility>

namespace {

// What a builtin answers while Steam is not initialised.
enum class Off : uint8_t { Minus1, Zero, Empty, Int64Minus1, Undefined };

using Body = void (*)(RValue& result, RValue* args);

// One builtin. argc is registered with the name and also compared exactly in Dispatch, so a body
// may read args[0] to args[argc - 1] without a check of its own. A body that starts reading one
// more argument needs its row's argc raised with it.
struct SteamRow {
    const char* name;
    int argc;
    // This value also stays in the result when a body returns early, for instance because its
    // interface pointer is null.
    Off off;
    Body body;
    // A body with this set can run before the interfaces exist, so it must not go through Api().
    bool always = false;   // runs whether Steam is initialised or not
};

// The old value is released before it is overwritten, because it may own a string: Dispatch has
// already stored a preset in r, and for Off::Empty that preset is text.
void SetReal(RValue& r, double d)
{
    RValue_Release(r);
    r = RValue_MakeReal(d);
}

// Scripts get truth values as the reals 1 and 0, not as a separate boolean kind.
void SetBool(RValue& r, bool b)
{
    SetReal(r, b ? 1 : 0);
}

// Ids and handles go back this way because a real holds whole numbers exactly only up to 2^53, and
// a 64-bit Steam id or handle can be larger. Rounding one would make it name something else.
void SetInt64(RValue& r, int64_t v)
{
    RValue_Release(r);
    r = RValue_MakeInt64(v);
}

// A null text from Steam becomes the empty string, so the script gets a string in either case.
void SetText(RValue& r, const char* text)
{
    RValue_SetString(r, text ? text : "");
}

// Minus1 and Int64Minus1 look alike to a script but differ in kind: rows whose normal answer is an
// int64 handle use the second, so that the kind stays the same when Steam is off.
void SetOff(RValue& r, Off off)
{
    switch (off) {
    case Off::Minus1: SetReal(r, -1); break;
    case Off::Zero: SetReal(r, 0); break;
    case Off::Empty: SetText(r, ""); break;
    case Off::Int64Minus1: SetInt64(r, -1); break;
    case Off::Undefined:
        RValue_Release(r);
        r = RValue_MakeUndefined();
        break;
    }
}

// Turns a null from the argument conversion into "", so the bodies can hand the pointer to Steam
// without a null test.
const char* Text(RValue* args, int n)
{
    const char* s = Arg_GetString(args, n);
    return s ? s : "";
}

// Dereferences without a check, which is valid only behind the initialised test in Dispatch. The
// single interfaces inside may still be null, and the bodies test those themselves.
SteamInterfaces& Api()
{
    return *g_SteamInterfaces;   // made by the start-up, before g_SteamInitialised
}

// ---------------------------------------------------------------------------
// Start-up.

void B_Initialised(RValue& r, RValue*)
{
    // Its row has always set, so this also runs before the start-up has made the interfaces and
    // asks nothing of Api().
    SetBool(r, Steam_IsInitialised());
}

// ---------------------------------------------------------------------------
// Statistics, achievements and leaderboards. The statistic builtins answer
// 0 until this game's statistics have arrived.

SteamUserStatsApi* ReadyStats(RValue& r)
{
    // Three outcomes: without the interface r keeps its preset and null comes back; with the
    // interface but no statistics yet r becomes 0 and null comes back; otherwise the interface
    // comes back and r holds 0 until the caller overwrites it.
    SteamUserStatsApi* stats = Api().userStats;
    if (stats) SetReal(r, 0);
    return stats && g_SteamStatsReady ? stats : nullptr;
}

// A change Steam accepted asks the tick for a store.
void Changed(RValue& r, bool accepted)
{
    // A refused change answers 0 and requests no store. Several accepted changes before the next
    // tick set the same flag, so they are covered by one request.
    SetBool(r, accepted);
    if (accepted) g_SteamStoreRequested = true;
}

void B_SetAchievement(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    if (SteamUserStatsApi* s = ReadyStats(r)) Changed(r, s->SetAchievement(name));
}

void B_GetAchievement(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    bool achieved = false;
    // The call's own result says whether the achievement could be read, and the out value whether
    // it is unlocked. Both must hold for 1, so a name Steam does not know answers 0, just like a
    // locked achievement.
    if (SteamUserStatsApi* s = ReadyStats(r)) SetBool(r, s->GetAchievement(name, &achieved) && achieved);
}

void B_ClearAchievement(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    if (SteamUserStatsApi* s = ReadyStats(r)) Changed(r, s->ClearAchievement(name));
}

void B_SetStatInt(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    const int32_t value = Arg_GetInt32(a, 1);
    // The int32_t local selects the integer overload of SetStat. Changing its type would silently
    // call the other overload, and Steam refuses a value whose type differs from the statistic's.
    if (SteamUserStatsApi* s = ReadyStats(r)) Changed(r, s->SetStat(name, value));
}

void B_SetStatFloat(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    const float value = Arg_GetFloat(a, 1);
    // Here the float local selects the float overload of SetStat.
    if (SteamUserStatsApi* s = ReadyStats(r)) Changed(r, s->SetStat(name, value));
}

void B_SetStatAvgRate(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    const float count = Arg_GetFloat(a, 1);
    const double seconds = Arg_GetReal(a, 2);
    // Steam works out the average itself: it is given the amount gathered in this session and the
    // session's length in seconds, not a finished rate.
    if (SteamUserStatsApi* s = ReadyStats(r)) Changed(r, s->UpdateAvgRateStat(name, count, seconds));
}

void B_GetStatInt(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    int32_t value = 0;
    // A failed read answers 0, which a script cannot tell from a statistic that really is 0.
    if (SteamUserStatsApi* s = ReadyStats(r)) SetReal(r, s->GetStat(name, &value) ? value : 0);
}

void B_GetStatFloat(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    float value = 0;
    // The float is widened to a real unchanged, so a stored 0.1 comes back as about 0.100000001.
    // The row steam_get_stat_avg_rate shares this body, because an average rate is read as a
    // float.
    if (SteamUserStatsApi* s = ReadyStats(r)) SetReal(r, s->GetStat(name, &value) ? double(value) : 0.0);
}

void ResetStats(RValue& r, bool achievementsToo)
{
    SteamUserStatsApi* s = Api().userStats;
    // Without the interface the preset -1 stays. With it the answer is undefined, whether or not a
    // reset took place, so the script learns nothing about success from the result.
    if (!s) return;
    RValue_Release(r);
    r = RValue_MakeUndefined();
    // Before the statistics have arrived nothing is reset and no store is requested.
    if (g_SteamStatsReady) {
        s->ResetAllStats(achievementsToo);
        // The reset itself has to be stored as well, so it asks the tick just as an accepted
        // change does in Changed.
        g_SteamStoreRequested = true;
    }
}

void B_ResetAllStats(RValue& r, RValue*)
{
    ResetStats(r, false);
}

void B_ResetAllStatsAchievements(RValue& r, RValue*)
{
    ResetStats(r, true);
}

void B_StatsReady(RValue& r, RValue*)
{
    // Answers 0 or 1 with the interface present, and the preset -1 without it.
    if (Api().userStats) SetBool(r, g_SteamStatsReady);
}

bool BoardsReachable()
{
    // The user interface is needed beside the statistics because B_CreateLeaderboard asks it for
    // the login state. The upload and download bodies use the same test.
    return Api().userStats && Api().user;
}

void B_CreateLeaderboard(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    const int32_t sort = Arg_GetInt32(a, 1), display = Arg_GetInt32(a, 2);
    // Three answers tell the cases apart: -1 when an interface is missing, 0 when the user is not
    // logged on, and 1 once the request has been handed over. The 1 does not say that the
    // leaderboard exists already.
    if (!BoardsReachable()) return;
    SetReal(r, 0);
    if (!Api().user->BLoggedOn()) return;
    Leaderboard_FindOrCreate(name, sort, display);
    SetReal(r, 1);
}

void B_UploadScore(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    const int32_t score = Arg_GetInt32(a, 1);
    // The -1 stands for an upload without an attached buffer.
    if (BoardsReachable()) SetReal(r, Leaderboard_UploadScore(name, score, -1));
}

void B_UploadScoreBuffer(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    const int32_t score = Arg_GetInt32(a, 1), buffer = Arg_GetInt32(a, 2);
    // Every negative buffer id is folded into the one value that means no buffer, so -7 uploads
    // just like steam_upload_score does.
    if (BoardsReachable()) SetReal(r, Leaderboard_UploadScore(name, score, buffer < 0 ? -1 : buffer));
}

void Download(RValue& r, RValue* a, int type)
{
    const char* name = Text(a, 0);
    // The friends download (type 2) is registered with one argument, so reading arguments 1 and 2
    // would run past the end of args. It passes 0 for both ends of the range instead.
    const int32_t start = type == 2 ? 0 : Arg_GetInt32(a, 1), end = type == 2 ? 0 : Arg_GetInt32(a, 2);
    if (BoardsReachable()) SetReal(r, Leaderboard_Download(name, type, start, end));
}

void B_DownloadScores(RValue& r, RValue* a)
{
    Download(r, a, 0);
}

void B_DownloadScoresAroundUser(RValue& r, RValue* a)
{
    Download(r, a, 1);
}

void B_DownloadFriendsScores(RValue& r, RValue* a)
{
    Download(r, a, 2);
}

// ---------------------------------------------------------------------------
// Cloud files and workshop publishing.

SteamRemoteStorageApi* Storage()
{
    // May be null, and each body that uses it tests for that first, leaving the row's preset as
    // the answer.
    return Api().remoteStorage;
}

void B_CloudEnabledForApp(RValue& r, RValue*)
{
    if (Storage()) SetBool(r, Storage()->IsCloudEnabledForApp());
}

void B_CloudEnabledForAccount(RValue& r, RValue*)
{
    if (Storage()) SetBool(r, Storage()->IsCloudEnabledForAccount());
}

void Quota(RValue& r, bool total)
{
    uint64_t all = 0, available = 0;
    // A failed query leaves the preset -1, so it cannot be mistaken for a quota of 0 bytes. The
    // byte counts become reals, exact up to 2^53.
    if (Storage() && Storage()->GetQuota(&all, &available)) SetReal(r, double(total ? all : available));
}

void B_QuotaTotal(RValue& r, RValue*)
{
    Quota(r, true);
}

void B_QuotaFree(RValue& r, RValue*)
{
    Quota(r, false);
}

void B_FilePersisted(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    if (Storage()) SetBool(r, Storage()->FilePersisted(name));
}

void B_FileExists(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    if (Storage()) SetBool(r, Storage()->FileExists(name));
}

void B_FileSize(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    if (Storage()) SetReal(r, Storage()->GetFileSize(name));
}

void B_FileDelete(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    if (Storage()) SetBool(r, Storage()->FileDelete(name));
}

// The length asked for is kept within the text: never a byte past it.
void B_FileWrite(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    const char* text = Text(a, 1);
    // The length comes from the string value itself rather than from a search for a zero byte. An
    // argument that is not a string counts as 0 bytes, even if Text made some text of it.
    const size_t available = a[1].Kind() == VALUE_STRING ? RValue_GetStringLength(a[1]) : 0;
    const double asked = Arg_GetReal(a, 2);
    // The clamp is done on reals, before the conversion to int32_t, so a huge request cannot
    // overflow. With the text "hello", asking for 10 writes 5 bytes, asking for 3 writes 3, and
    // asking for -1 writes 0.
    const int32_t length = int32_t(std::clamp(asked, 0.0, double(std::min<size_t>(available, INT32_MAX))));
    if (Storage()) SetBool(r, CloudFile_Write(name, text, length));
}

void B_FileWriteFile(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    const char* local = Text(a, 1);
    if (Storage()) SetBool(r, CloudFile_WriteFromFile(name, local));
}

void B_FileRead(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    std::string text;
    // The result is set with an explicit length, so zero bytes inside the file survive. When the
    // read fails the preset "" stays, which looks the same to the script as an empty file.
    if (Storage() && CloudFile_Read(name, text)) RValue_SetStringLength(r, text.data(), text.size());
}

void B_FileShare(RValue& r, RValue* a)
{
    const char* name = Text(a, 0);
    if (Storage()) SetBool(r, CloudFile_Share(name));
}

void B_PublishWorkshopFile(RValue& r, RValue* a)
{
    const char* file = Text(a, 0);
    const char* preview = Text(a, 1);
    const char* title = Text(a, 2);
    const char* description = Text(a, 3);
    if (Storage()) SetBool(r, Workshop_Publish(file, preview, title, description));
}

// ---------------------------------------------------------------------------
// Workshop items. Ids and handles are int64 values.

SteamUGCApi* Ugc()
{
    // May be null like Storage(). The bodies below then leave their row's preset.
    return Api().ugc;
}

uint64_t Id64(RValue* a, int n)
{
    // Only the type changes, not the bits, so a handle that SetInt64 gave to the script as a
    // negative number comes back as the same unsigned value.
    return uint64_t(Arg_GetInt64(a, n));
}

uint32_t App(RValue* a, int n)
{
    // Keeps the low 32 bits of the argument. The query builtins below use it for page numbers and
    // account ids too, not just for app ids.
    return uint32_t(Arg_GetInt64(a, n));
}

uint32_t OwnApp()
{
    // 0 takes the place of the app id when the utils interface is missing.
    return Api().utils ? Api().utils->GetAppID() : 0;
}

uint32_t OwnAccount()
{
    // The low 32 bits of a 64-bit Steam id are the account id, which is the form the user query
    // takes. The narrowing cast is therefore intended.
    return Api().user ? uint32_t(Api().user->GetSteamID()) : 0;
}

void B_UgcCreateItem(RValue& r, RValue* a)
{
    const uint32_t app = App(a, 0);
    const int32_t type = Arg_GetInt32(a, 1);
    if (Ugc()) SetReal(r, UGC_CreateItem(app, type));
}

void B_UgcStartItemUpdate(RValue& r, RValue* a)
{
    const uint32_t app = App(a, 0);
    const uint64_t item = Id64(a, 1);
    // The handle returned here is what the script passes back as the first argument of the
    // steam_ugc_set_item_* builtins and of the submit. It must stay an int64 all the way.
    if (Ugc()) SetInt64(r, int64_t(Ugc()->StartItemUpdate(app, item)));
}

void B_UgcSetItemTitle(RValue& r, RValue* a)
{
    const uint64_t h = Id64(a, 0);
    const char* text = Text(a, 1);
    if (Ugc()) SetBool(r, Ugc()->SetItemTitle(h, text));
}

void B_UgcSetItemDescription(RValue& r, RValue* a)
{
    const uint64_t h = Id64(a, 0);
    const char* text = Text(a, 1);
    if (Ugc()) SetBool(r, Ugc()->SetItemDescription(h, text));
}

void B_UgcSetItemVisibility(RValue& r, RValue* a)
{
    const uint64_t h = Id64(a, 0);
    const int32_t visibility = Arg_GetInt32(a, 1);
    if (Ugc()) SetBool(r, Ugc()->SetItemVisibility(h, visibility));
}

// The string elements of the array's first row, in order; a value that is
// not an array, or one without strings, sends nothing.
void B_UgcSetItemTags(RValue& r, RValue* a)
{
    const uint64_t h = Id64(a, 0);
    if (!Ugc()) return;
    // From here on the answer is 0 unless Steam takes the tags, while a missing interface has
    // already returned with the preset -1.
    SetReal(r, 0);
    std::vector<std::string> tags;
    // The kind is tested before pArr is looked at, because the pointer is meaningful only for an
    // array value. An array can also exist without any row.
    if (a[1].Kind() == VALUE_ARRAY && a[1].pArr && a[1].pArr->rowCount > 0 && a[1].pArr->rows) {
        const ArrayRow& row = a[1].pArr->rows[0];
        // Elements without a string are skipped, not sent as empty tags. The strings are copied
        // into the vector, which keeps them alive for the call below.
        for (int32_t i = 0; i < row.length && row.items; ++i)
            if (const char* s = RValue_GetString(row.items[i])) tags.emplace_back(s);
    }
    // Leaving here keeps the tags the item update already has: an empty array does not clear them.
    if (tags.empty()) return;
    SetBool(r, Ugc()->SetItemTags(h, tags));
}

void B_UgcSetItemContent(RValue& r, RValue* a)
{
    const uint64_t h = Id64(a, 0);
    const char* folder = Text(a, 1);
    if (Ugc()) SetBool(r, UGC_SetItemContent(h, folder));
}

void B_UgcSetItemPreview(RValue& r, RValue* a)
{
    const uint64_t h = Id64(a, 0);
    const char* file = Text(a, 1);
    if (Ugc()) SetBool(r, UGC_SetItemPreview(h, file));
}

void B_UgcSubmitItemUpdate(RValue& r, RValue* a)
{
    const uint64_t h = Id64(a, 0);
    const char* note = Text(a, 1);
    if (Ugc()) SetReal(r, UGC_SubmitItemUpdate(h, note));
}

void B_UgcGetItemUpdateProgress(RValue& r, RValue* a)
{
    const uint64_t h = Id64(a, 0);
    const int32_t map = Arg_GetInt32(a, 1);
    // The second argument names a script map for the helper to work with, and the truth value
    // tells the script whether the call succeeded.
    if (Ugc()) SetBool(r, UGC_GetItemUpdateProgress(h, map));
}

void B_UgcSubscribeItem(RValue& r, RValue* a)
{
    const uint64_t item = Id64(a, 0);
    if (Ugc()) SetReal(r, UGC_SubscribeItem(item));
}

void B_UgcUnsubscribeItem(RValue& r, RValue* a)
{
    const uint64_t item = Id64(a, 0);
    if (Ugc()) SetReal(r, UGC_UnsubscribeItem(item));
}

void B_UgcNumSubscribedItems(RValue& r, RValue*)
{
    if (Ugc()) SetReal(r, Ugc()->GetNumSubscribedItems());
}

void B_UgcGetSubscribedItems(RValue& r, RValue* a)
{
    const int32_t list = Arg_GetInt32(a, 0);
    if (Ugc()) SetReal(r, UGC_GetSubscribedItems(list));
}

void B_UgcGetItemInstallInfo(RValue& r, RValue* a)
{
    const uint64_t item = Id64(a, 0);
    const int32_t map = Arg_GetInt32(a, 1);
    if (Ugc()) SetBool(r, UGC_GetItemInstallInfo(item, map));
}

void B_UgcGetItemUpdateInfo(RValue& r, RValue* a)
{
    const uint64_t item = Id64(a, 0);
    const int32_t map = Arg_GetInt32(a, 1);
    if (Ugc()) SetBool(r, UGC_GetItemUpdateInfo(item, map));
}

void B_UgcRequestItemDetails(RValue& r, RValue* a)
{
    const uint64_t item = Id64(a, 0);
    // Negative ages are raised to 0 before the cast. Without that, -1 would turn into 4294967295
    // seconds, and practically any cached answer would be accepted.
    const uint32_t age = uint32_t(std::max(Arg_GetInt32(a, 1), 0));
    if (Ugc()) SetReal(r, UGC_RequestItemDetails(item, age));
}

void B_UgcDownload(RValue& r, RValue* a)
{
    const uint64_t content = Id64(a, 0);
    const char* destination = Text(a, 1);
    if (Ugc()) SetReal(r, UGC_Download(content, destination));
}

void B_UgcCreateQueryUser(RValue& r, RValue* a)
{
    const int32_t list = Arg_GetInt32(a, 0), matching = Arg_GetInt32(a, 1), sort = Arg_GetInt32(a, 2);
    const uint32_t page = App(a, 3);
    // The short form asks for the current user's own account, with 0 as the creator app and the
    // running game as the consumer app. The _ex form below takes all three from the script.
    if (Ugc())
        SetInt64(r, int64_t(Ugc()->CreateQueryUserUGCRequest(OwnAccount(), list, matching, sort, 0, OwnApp(), page)));
}

void B_UgcCreateQueryUserEx(RValue& r, RValue* a)
{
    const int32_t list = Arg_GetInt32(a, 0), matching = Arg_GetInt32(a, 1), sort = Arg_GetInt32(a, 2);
    const uint32_t page = App(a, 3), account = App(a, 4), creator = App(a, 5), consumer = App(a, 6);
    // The script's order is page, account, creator, consumer, which is not the order of Steam's
    // parameters, so the names matter here.
    if (Ugc())
        SetInt64(r, int64_t(Ugc()->CreateQueryUserUGCRequest(account, list, matching, sort, creator, consumer, page)));
}

void B_UgcCreateQueryAll(RValue& r, RValue* a)
{
    const int32_t type = Arg_GetInt32(a, 0), matching = Arg_GetInt32(a, 1);
    const uint32_t page = App(a, 2);
    // Same defaults as the user query: creator app 0, consumer app the running game.
    if (Ugc()) SetInt64(r, int64_t(Ugc()->CreateQueryAllUGCRequest(type, matching, 0, OwnApp(), page)));
}

void B_UgcCreateQueryAllEx(RValue& r, RValue* a)
{
    const int32_t type = Arg_GetInt32(a, 0), matching = Arg_GetInt32(a, 1);
    const uint32_t page = App(a, 2), creator = App(a, 3), consumer = App(a, 4);
    if (Ugc()) SetInt64(r, int64_t(Ugc()->CreateQueryAllUGCRequest(type, matching, creator, consumer, page)));
}

// The query setters: handle, then one text, flag or number.
template <bool (SteamUGCApi::*Set)(SteamQueryHandle, const char*)>
void B_QueryText(RValue& r, RValue* a)
{
    // The setter is a template argument, so one body serves the rows for the cloud file name, the
    // search text and the required and excluded tags. Every instance has the plain signature that
    // SteamRow::body needs.
    const uint64_t q = Id64(a, 0);
    const char* text = Text(a, 1);
    if (Ugc()) SetBool(r, (Ugc()->*Set)(q, text));
}

// The flag form, used for matching any tag, returning the long description and returning the total
// only.
template <bool (SteamUGCApi::*Set)(SteamQueryHandle, bool)>
void B_QueryFlag(RValue& r, RValue* a)
{
    const uint64_t q = Id64(a, 0);
    const bool on = Arg_GetBool(a, 1);
    if (Ugc()) SetBool(r, (Ugc()->*Set)(q, on));
}

// The number form, used for the trend days and the age of a cached response.
template <bool (SteamUGCApi::*Set)(SteamQueryHandle, uint32_t)>
void B_QueryNumber(RValue& r, RValue* a)
{
    const uint64_t q = Id64(a, 0);
    // As in B_UgcRequestItemDetails, a negative number becomes 0 instead of wrapping round to a
    // huge unsigned one.
    const uint32_t n = uint32_t(std::max(Arg_GetInt32(a, 1), 0));
    if (Ugc()) SetBool(r, (Ugc()->*Set)(q, n));
}

void B_UgcSendQuery(RValue& r, RValue* a)
{
    const uint64_t q = Id64(a, 0);
    if (Ugc()) SetReal(r, UGC_SendQuery(q));
}

// ---------------------------------------------------------------------------
// Overlay, screenshots and user information.

void B_ActivateOverlay(RValue& r, RValue* a)
{
    const int32_t index = Arg_GetInt32(a, 0);
    // Unlike the other overlay builtins this one writes 0 before its checks, so a missing
    // interface and an index outside the table both answer 0 instead of the preset -1.
    SetReal(r, 0);
    // The script's number indexes g_OverlayDialogs directly, so both ends are checked before the
    // table is read.
    if (!Api().friends || index < 0 || index >= kOverlayDialogCount) return;
    Api().friends->ActivateGameOverlay(g_OverlayDialogs[index]);
    SetReal(r, 1);
}

void B_ActivateOverlayBrowser(RValue& r, RValue* a)
{
    // The row's preset is 0, so a missing interface answers 0 here too. The 1 at the end says that
    // the request was made, not that the overlay opened.
    if (!Api().friends) return;
    Api().friends->ActivateGameOverlayToWebPage(Text(a, 0));
    SetReal(r, 1);
}

void B_ActivateOverlayUser(RValue& r, RValue* a)
{
    if (!Api().friends) return;
    Api().friends->ActivateGameOverlayToUser(Text(a, 0), uint64_t(Arg_GetInt64(a, 1)));
    SetReal(r, 1);
}

void B_ActivateOverlayStore(RValue& r, RValue* a)
{
    if (!Api().friends) return;
    // The final 0 is Steam's flag for showing the store page without putting anything into the
    // cart.
    Api().friends->ActivateGameOverlayToStore(uint32_t(Arg_GetInt64(a, 0)), 0);
    SetReal(r, 1);
}

void B_IsOverlayEnabled(RValue& r, RValue*)
{
    if (Api().utils) SetBool(r, Api().utils->IsOverlayEnabled());
}

void B_IsOverlayActivated(RValue& r, RValue*)
{
    // Reads the state recorded by the friends callbacks. Whether the overlay can be used at all is
    // the separate question answered by B_IsOverlayEnabled.
    if (g_SteamFriendsCallbacks) SetBool(r, g_SteamFriendsCallbacks->overlayShown);
}

void B_IsScreenshotRequested(RValue& r, RValue*)
{
    if (!g_ScreenshotCallbacks) return;
    SetBool(r, g_ScreenshotCallbacks->requested);
    // Reading the flag also clears it, so one request is reported to one caller. A second call in
    // the same step answers 0 unless another request has come in between.
    g_ScreenshotCallbacks->requested = false;
}

void B_SendScreenshot(RValue& r, RValue* a)
{
    const char* file = Text(a, 0);
    SetReal(r, double(Screenshots_Send(file, Arg_GetInt32(a, 1), Arg_GetInt32(a, 2))));
}

void B_GetPersonaName(RValue& r, RValue*)
{
    // The name "Unknown" appears when Steam runs without the friends interface, while an
    // uninitialised Steam gives the preset "".
    SetText(r, Api().friends ? Api().friends->GetPersonaName() : "Unknown");
}

void B_GetUserPersonaName(RValue& r, RValue* a)
{
    if (!Api().friends) return;
    SetReal(r, Friends_RequestPersonaName(uint64_t(Arg_GetInt64(a, 0))));
}

void B_IsUserLoggedOn(RValue& r, RValue*)
{
    if (Api().user) SetBool(r, Api().user->BLoggedOn());
}

void B_GetUserSteamId(RValue& r, RValue*)
{
    // The full 64-bit id, kept as int64 because its value lies well above 2^53.
    if (Api().user) SetInt64(r, int64_t(Api().user->GetSteamID()));
}

void B_GetUserAccountId(RValue& r, RValue*)
{
    // The low 32 bits of the same id, small enough for a real to hold exactly.
    if (Api().user) SetReal(r, double(uint32_t(Api().user->GetSteamID())));
}

void B_GetAppId(RValue& r, RValue*)
{
    if (Api().utils) SetReal(r, double(Api().utils->GetAppID()));
}

void B_CurrentGameLanguage(RValue& r, RValue*)
{
    if (Api().apps) SetText(r, Api().apps->GetCurrentGameLanguage());
}

void B_AvailableLanguages(RValue& r, RValue*)
{
    if (Api().apps) SetText(r, Api().apps->GetAvailableGameLanguages());
}

// ---------------------------------------------------------------------------
// The table.

constexpr SteamRow kRows[] = {
    {"steam_initialised", 0, Off::Zero, B_Initialised, true},
    // Statistics, achievements and leaderboards.
    {"steam_set_achievement", 1, Off::Minus1, B_SetAchievement},
    {"steam_get_achievement", 1, Off::Minus1, B_GetAchievement},
    {"steam_clear_achievement", 1, Off::Minus1, B_ClearAchievement},
    {"steam_set_stat_int", 2, Off::Minus1, B_SetStatInt},
    {"steam_set_stat_float", 2, Off::Minus1, B_SetStatFloat},
    {"steam_set_stat_avg_rate", 3, Off::Minus1, B_SetStatAvgRate},
    {"steam_get_stat_int", 1, Off::Minus1, B_GetStatInt},
    {"steam_get_stat_float", 1, Off::Minus1, B_GetStatFloat},
    {"steam_get_stat_avg_rate", 1, Off::Minus1, B_GetStatFloat},
    {"steam_reset_all_stats", 0, Off::Minus1, B_ResetAllStats},
    {"steam_reset_all_stats_achievements", 0, Off::Minus1, B_ResetAllStatsAchievements},
    {"steam_stats_ready", 0, Off::Minus1, B_StatsReady},
    {"steam_create_leaderboard", 3, Off::Minus1, B_CreateLeaderboard},
    {"steam_upload_score", 2, Off::Minus1, B_UploadScore},
    {"steam_upload_score_buffer", 3, Off::Minus1, B_UploadScoreBuffer},
    {"steam_download_scores", 3, Off::Minus1, B_DownloadScores},
    {"steam_download_scores_around_user", 3, Off::Minus1, B_DownloadScoresAroundUser},
    {"steam_download_friends_scores", 1, Off::Minus1, B_DownloadFriendsScores},
    // Cloud files and workshop publishing.
    {"steam_is_cloud_enabled_for_app", 0, Off::Minus1, B_CloudEnabledForApp},
    {"steam_is_cloud_enabled_for_account", 0, Off::Minus1, B_CloudEnabledForAccount},
    {"steam_get_quota_total", 0, Off::Minus1, B_QuotaTotal},
    {"steam_get_quota_free", 0, Off::Minus1, B_QuotaFree},
    {"steam_file_persisted", 1, Off::Minus1, B_FilePersisted},
    {"steam_file_exists", 1, Off::Minus1, B_FileExists},
    {"steam_file_size", 1, Off::Minus1, B_FileSize},
    {"steam_file_delete", 1, Off::Minus1, B_FileDelete},
    {"steam_file_write", 3, Off::Minus1, B_FileWrite},
    {"steam_file_write_file", 2, Off::Minus1, B_FileWriteFile},
    {"steam_file_read", 1, Off::Empty, B_FileRead},
    {"steam_file_share", 1, Off::Minus1, B_FileShare},
    {"steam_publish_workshop_file", 4, Off::Minus1, B_PublishWorkshopFile},
    // Overlay, screenshots and user information.
    {"steam_activate_overlay", 1, Off::Minus1, B_ActivateOverlay},
    {"steam_activate_overlay_browser", 1, Off::Zero, B_ActivateOverlayBrowser},
    {"steam_activate_overlay_user", 2, Off::Zero, B_ActivateOverlayUser},
    {"steam_activate_overlay_store", 1, Off::Zero, B_ActivateOverlayStore},
    {"steam_is_overlay_enabled", 0, Off::Minus1, B_IsOverlayEnabled},
    {"steam_is_overlay_activated", 0, Off::Minus1, B_IsOverlayActivated},
    {"steam_is_screenshot_requested", 0, Off::Minus1, B_IsScreenshotRequested},
    {"steam_send_screenshot", 3, Off::Minus1, B_SendScreenshot},
    {"steam_get_persona_name", 0, Off::Empty, B_GetPersonaName},
    {"steam_get_user_persona_name", 1, Off::Zero, B_GetUserPersonaName},
    {"steam_is_user_logged_on", 0, Off::Minus1, B_IsUserLoggedOn},
    {"steam_get_user_steam_id", 0, Off::Int64Minus1, B_GetUserSteamId},
    {"steam_get_user_account_id", 0, Off::Minus1, B_GetUserAccountId},
    {"steam_get_app_id", 0, Off::Minus1, B_GetAppId},
    {"steam_current_game_language", 1, Off::Empty, B_CurrentGameLanguage},
    {"steam_available_languages", 1, Off::Empty, B_AvailableLanguages},
    // Workshop items.
    {"steam_ugc_create_item", 2, Off::Minus1, B_UgcCreateItem},
    {"steam_ugc_start_item_update", 2, Off::Undefined, B_UgcStartItemUpdate},
    {"steam_ugc_set_item_title", 2, Off::Minus1, B_UgcSetItemTitle},
    {"steam_ugc_set_item_description", 2, Off::Minus1, B_UgcSetItemDescription},
    {"steam_ugc_set_item_visibility", 2, Off::Minus1, B_UgcSetItemVisibility},
    {"steam_ugc_set_item_tags", 2, Off::Minus1, B_UgcSetItemTags},
    {"steam_ugc_set_item_content", 2, Off::Minus1, B_UgcSetItemContent},
    {"steam_ugc_set_item_preview", 2, Off::Minus1, B_UgcSetItemPreview},
    {"steam_ugc_submit_item_update", 2, Off::Minus1, B_UgcSubmitItemUpdate},
    {"steam_ugc_get_item_update_progress", 2, Off::Minus1, B_UgcGetItemUpdateProgress},
    {"steam_ugc_subscribe_item", 1, Off::Minus1, B_UgcSubscribeItem},
    {"steam_ugc_unsubscribe_item", 1, Off::Minus1, B_UgcUnsubscribeItem},
    {"steam_ugc_num_subscribed_items", 0, Off::Minus1, B_UgcNumSubscribedItems},
    {"steam_ugc_get_subscribed_items", 1, Off::Minus1, B_UgcGetSubscribedItems},
    {"steam_ugc_get_item_install_info", 2, Off::Minus1, B_UgcGetItemInstallInfo},
    {"steam_ugc_get_item_update_info", 2, Off::Minus1, B_UgcGetItemUpdateInfo},
    {"steam_ugc_request_item_details", 2, Off::Minus1, B_UgcRequestItemDetails},
    {"steam_ugc_download", 2, Off::Minus1, B_UgcDownload},
    {"steam_ugc_create_query_user", 4, Off::Int64Minus1, B_UgcCreateQueryUser},
    {"steam_ugc_create_query_user_ex", 7, Off::Int64Minus1, B_UgcCreateQueryUserEx},
    {"steam_ugc_create_query_all", 3, Off::Int64Minus1, B_UgcCreateQueryAll},
    {"steam_ugc_create_query_all_ex", 5, Off::Int64Minus1, B_UgcCreateQueryAllEx},
    {"steam_ugc_query_set_cloud_filename_filter", 2, Off::Minus1, B_QueryText<&SteamUGCApi::SetCloudFileNameFilter>},
    {"steam_ugc_query_set_match_any_tag", 2, Off::Minus1, B_QueryFlag<&SteamUGCApi::SetMatchAnyTag>},
    {"steam_ugc_query_set_search_text", 2, Off::Minus1, B_QueryText<&SteamUGCApi::SetSearchText>},
    {"steam_ugc_query_set_ranked_by_trend_days", 2, Off::Minus1, B_QueryNumber<&SteamUGCApi::SetRankedByTrendDays>},
    {"steam_ugc_query_add_required_tag", 2, Off::Minus1, B_QueryText<&SteamUGCApi::AddRequiredTag>},
    {"steam_ugc_query_add_excluded_tag", 2, Off::Minus1, B_QueryText<&SteamUGCApi::AddExcludedTag>},
    {"steam_ugc_query_set_return_long_description", 2, Off::Minus1, B_QueryFlag<&SteamUGCApi::SetReturnLongDescription>},
    {"steam_ugc_query_set_return_total_only", 2, Off::Minus1, B_QueryFlag<&SteamUGCApi::SetReturnTotalOnly>},
    {"steam_ugc_query_set_allow_cached_response", 2, Off::Minus1, B_QueryNumber<&SteamUGCApi::SetAllowCachedResponse>},
    {"steam_ugc_send_query", 1, Off::Minus1, B_UgcSendQuery},
};
// Derived from the array, so a new row is registered without touching this line; the number in the
// assertion below has to follow it.
constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
static_assert(kRowCount == 80, "the Steam table has 80 builtins");

// Every row's handler: the preset answer first, then the count check, then
// the row's work when Steam is initialised.
template <size_t I>
void Dispatch(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Registered handlers are plain function pointers with no room for extra data, so the row
    // index is a template argument and each row gets a handler of its own.
    const SteamRow& row = kRows[I];
    // Has to come before the checks below, since each early return relies on the answer being
    // there already.
    SetOff(result, row.off);
    // The count must match exactly. A call with one argument too many is refused as well, and the
    // body does not run.
    if (argc != row.argc) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    // This test is what allows the bodies to use Api() without checking g_SteamInterfaces.
    if (!row.always && !Steam_IsInitialised()) return;
    row.body(result, args);
}

// Expands to one Code_Function_Add call per index. The comma fold runs from left to right, so the
// builtins are registered in table order.
template <size_t... I>
void RegisterRows(std::index_sequence<I...>)
{
    (Code_Function_Add(kRows[I].name, &Dispatch<I>, kRows[I].argc, false), ...);
}

} // namespace

void InitSteamFunctions()
{
    // The index sequence 0 to kRowCount - 1 picks the Dispatch instance for each row at compile
    // time.
    RegisterRows(std::make_index_sequence<kRowCount>{});
}

int Steam_BuiltinCount()
{
    return int(kRowCount);
}
