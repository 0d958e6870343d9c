/*
 * Connects the game to Steam's user-generated content: creating, updating, subscribing to,
 * querying and downloading items. A request function takes an async id, starts the Steam call with
 * a one-shot handler holding that id, and returns it; the handler later posts an event map with
 * the same id. Subscription and install notices come through CUGCCallbacks instead and post events
 * without an id. Folders of installed items are also added to the save whitelist, at init, on
 * install and when install info is asked for. The item functions that fill a caller's map or list
 * work at once and post nothing.
 */
#include "net/Steam_UGC.h"

#include "core/Console.h"
#include "files/LoadSave.h"
#include "files/Support_FileM.h"
#include "runtime/AsyncRequests.h"

#include <cstring>
#include <vector>

CUGCCallbacks* g_UGCCallbacks = nullptr;

namespace {

// Null when Steam or its UGC interface is absent. The request functions and most of the item
// functions call through it directly, so they may be used only while the interface exists;
// InstallInfo and UGC_WhitelistItem test it themselves.
SteamUGCApi* Ugc()
{
    return g_SteamInterfaces ? g_SteamInterfaces->ugc : nullptr;
}

// A new event map: "id" first when there is one, then "event_type".
int EventMap(int32_t id, const char* type)
{
    const int map = g_SteamHost.createMap();
    // The negative handle goes back to the caller, which must add nothing to it.
    if (map < 0) return map;
    // Ids from 0 up are written; ItemEvent passes -1 to leave the key out.
    if (id >= 0) g_SteamHost.mapAddReal(map, "id", id);
    g_SteamHost.mapAddString(map, "event_type", type);
    return map;
}

void Post(int map)
{
    // Ignoring a negative map lets the query handler call this without a test of its own.
    if (map >= 0) Async_PostMapEvent(map, kAsyncEventSteam);
}

int Result(int32_t result, bool ioFailure)
{
    // On an IO failure the payload's code is not used. The 0 reported in its place differs from
    // kSteamResultOK, so handlers that test for success also skip the details.
    return ioFailure ? 0 : result;
}

// Handler and call both exist before Start ties them together. The id returned must be the one
// given to the handler, since that is how the game matches the later event to its request.
template <class Handler>
int32_t Ask(Handler* handler, SteamCallHandle call, int32_t id)
{
    handler->Start(call);
    return id;
}

// For notices that no request of the game caused: the event has no "id", so it is told apart by
// its type and item.
void ItemEvent(const char* type, SteamPublishedFileId item)
{
    const int map = EventMap(-1, type);
    if (map < 0) return;
    g_SteamHost.mapAddInt64(map, "published_file_id", int64_t(item));
    Post(map);
}

// The folder is assigned only on success; on false the caller must not use the outputs. A missing
// UGC interface counts as not installed.
bool InstallInfo(SteamPublishedFileId item, uint64_t& size, std::string& folder, uint32_t& stamp)
{
    char path[4096] = {};
    if (!Ugc() || !Ugc()->GetItemInstallInfo(item, &size, path, sizeof path, &stamp)) return false;
    folder = path;
    return true;
}

} // namespace

CUGCDownloadResultHandler::CUGCDownloadResultHandler(int32_t id, const char* destination) : m_id(id)
{
    m_destination = destination ? destination : "";
    // Cuts an overlong name so that at most kUGCDestinationMax - 1 characters are kept. This copy
    // serves only the event; the download itself uses the path resolved in UGC_Download.
    if (m_destination.size() > kUGCDestinationMax - 1) m_destination.resize(kUGCDestinationMax - 1);
}

bool CUGCDownloadResultHandler::Handle(RemoteStorageDownloadUGCResult_t* p, bool ioFailure)
{
    const int map = EventMap(m_id, "ugc_download");
    if (map < 0) return false;
    g_SteamHost.mapAddReal(map, "result", Result(p->m_eResult, ioFailure));
    g_SteamHost.mapAddString(map, "original_filename", p->m_pchFileName);
    // The name as the caller gave it, not the full path in the save area.
    g_SteamHost.mapAddString(map, "dest_filename", m_destination.c_str());
    g_SteamHost.mapAddInt64(map, "ugc_handle", int64_t(p->m_hFile));
    Post(map);
    return false;
}

bool CCreateItemResultHandler::Handle(CreateItemResult_t* p, bool ioFailure)
{
    const int map = EventMap(m_id, "ugc_create_item");
    if (map < 0) return false;
    g_SteamHost.mapAddReal(map, "result", Result(p->m_eResult, ioFailure));
    g_SteamHost.mapAddReal(map, "legal_agreement_required", p->m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
    // Item ids go in as 64-bit integers: a double is exact for whole numbers only up to 2^53, and
    // a larger id could come back changed.
    g_SteamHost.mapAddInt64(map, "published_file_id", int64_t(p->m_nPublishedFileId));
    Post(map);
    return false;
}

// The event names no item, so the game has to match it to its update through the request id.
bool CSubmitItemUpdateResultHandler::Handle(SubmitItemUpdateResult_t* p, bool ioFailure)
{
    const int map = EventMap(m_id, "ugc_update_item");
    if (map < 0) return false;
    g_SteamHost.mapAddReal(map, "result", Result(p->m_eResult, ioFailure));
    g_SteamHost.mapAddReal(map, "legal_agreement_required", p->m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
    Post(map);
    return false;
}

bool CSubscribeItemResultHandler::Handle(RemoteStorageSubscribePublishedFileResult_t* p, bool ioFailure)
{
    const int map = EventMap(m_id, "ugc_subscribe_item");
    if (map < 0) return false;
    // Both this handler and the unsubscribe handler report the item id whatever the result, so the
    // game must check "result" before acting on it.
    g_SteamHost.mapAddReal(map, "result", Result(p->m_eResult, ioFailure));
    g_SteamHost.mapAddInt64(map, "published_file_id", int64_t(p->m_nPublishedFileId));
    Post(map);
    return false;
}

bool CUnsubscribeItemResultHandler::Handle(RemoteStorageUnsubscribePublishedFileResult_t* p, bool ioFailure)
{
    const int map = EventMap(m_id, "ugc_unsubscribe_item");
    if (map < 0) return false;
    g_SteamHost.mapAddReal(map, "result", Result(p->m_eResult, ioFailure));
    g_SteamHost.mapAddInt64(map, "published_file_id", int64_t(p->m_nPublishedFileId));
    Post(map);
    return false;
}

bool CRequestUGCDetailsResultHandler::Handle(SteamUGCRequestUGCDetailsResult_t* p, bool ioFailure)
{
    const int map = EventMap(m_id, "ugc_item_details");
    if (map < 0) return false;
    const int result = Result(p->m_details.m_eResult, ioFailure);
    g_SteamHost.mapAddReal(map, "result", result);
    g_SteamHost.mapAddReal(map, "cached_data", p->m_bCachedData ? 1 : 0);
    // Fields of a failed request are left out. On success UGC_DetailsToMap writes "result" again,
    // with the same value, since the code came from these details.
    if (result == kSteamResultOK) UGC_DetailsToMap(map, p->m_details);
    Post(map);
    return false;
}

// Unlike the other handlers, this one does not return early when no map can be made, because the
// query still has to be released.
bool CQueryUGCResultHandler::Handle(SteamUGCQueryCompleted_t* p, bool ioFailure)
{
    const int map = EventMap(m_id, "ugc_query");
    const int result = Result(p->m_eResult, ioFailure);
    if (map >= 0) {
        g_SteamHost.mapAddReal(map, "result", result);
        g_SteamHost.mapAddReal(map, "num_results", p->m_unNumResultsReturned);
        g_SteamHost.mapAddReal(map, "total_matching", p->m_unTotalMatchingResults);
        g_SteamHost.mapAddInt64(map, "ugc_query_handle", int64_t(p->m_handle));
        g_SteamHost.mapAddReal(map, "cached_data", p->m_bCachedData ? 1 : 0);
        if (result == kSteamResultOK && p->m_unNumResultsReturned > 0 && Ugc()) {
            const int list = g_SteamHost.createList();
            if (list >= 0) {
                g_SteamHost.mapAddList(map, "results_list", list);
                for (uint32_t i = 0; i < p->m_unNumResultsReturned; ++i) {
                    SteamUGCDetails_t details{};
                    // Unreadable entries are skipped, so "results_list" can be shorter than
                    // "num_results": 3 results with one unreadable give num_results 3 and a list
                    // of 2. With no results or a failed query the key is absent. The item map is
                    // created only after a good read, so a failed one leaves no unused map.
                    if (!Ugc()->GetQueryUGCResult(p->m_handle, i, &details)) continue;
                    const int item = g_SteamHost.createMap();
                    if (item < 0) continue;
                    UGC_DetailsToMap(item, details);
                    g_SteamHost.listAddMap(list, item);
                }
            }
        }
    }
    // Released after the loop, which still reads results through the handle, and before the event
    // is posted. The "ugc_query_handle" in the event therefore only identifies the query.
    if (Ugc()) Ugc()->ReleaseQueryUGCRequest(p->m_handle);
    Post(map);
    return false;
}

void CUGCCallbacks::OnSubscribed(RemoteStoragePublishedFileSubscribed_t* p)
{
    // Notices about another app's items are dropped before anything is logged or posted.
    if (Steam_IsOtherApp(p->m_nAppID)) return;
    g_DebugConsole->Output("Steam UGC - an item was subscribed (%lld)\n", static_cast<long long>(p->m_nPublishedFileId));
    ItemEvent("ugc_item_subscribed", p->m_nPublishedFileId);
}

void CUGCCallbacks::OnUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* p)
{
    if (Steam_IsOtherApp(p->m_nAppID)) return;
    g_DebugConsole->Output("Steam UGC - an item was unsubscribed (%lld)\n",
                           static_cast<long long>(p->m_nPublishedFileId));
    ItemEvent("ugc_item_unsubscribed", p->m_nPublishedFileId);
}

void CUGCCallbacks::OnInstalled(ItemInstalled_t* p)
{
    if (Steam_IsOtherApp(p->m_unAppID)) return;
    g_DebugConsole->Output("SteamUGC - an item was installed (%llx)\n",
                           static_cast<unsigned long long>(p->m_nPublishedFileId));
    // Done before the event is posted, so the folder is already on the whitelist when the game
    // learns of the install.
    UGC_WhitelistItem(p->m_nPublishedFileId);
    ItemEvent("ugc_item_installed", p->m_nPublishedFileId);
}

void Steam_UGC_Init()
{
    delete g_UGCCallbacks;
    // Created before the interface check below, so the object exists even when init stops early.
    g_UGCCallbacks = new CUGCCallbacks;
    if (g_SteamInterfaces && g_SteamInterfaces->user && g_SteamInterfaces->user->BLoggedOn())
        g_DebugConsole->Output("Logged in steam user id %lld\n",
                               static_cast<long long>(g_SteamInterfaces->user->GetSteamID()));
    if (!Ugc()) {
        g_DebugConsole->Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    const uint32_t count = Ugc()->GetNumSubscribedItems();
    g_DebugConsole->Output("Found %d subscribed items\n", int(count));
    std::vector<SteamPublishedFileId> items(count);
    // Steam may fill in fewer ids than it counted, so only the first "got" entries are used. With
    // none subscribed the call is skipped.
    const uint32_t got = count ? Ugc()->GetSubscribedItems(items.data(), count) : 0;
    // Items installed before this run need not raise an install notice now, so they are
    // whitelisted here. Those not installed yet are passed over by UGC_WhitelistItem.
    for (uint32_t i = 0; i < got; ++i) UGC_WhitelistItem(items[i]);
}

void Steam_UGC_Shutdown()
{
    delete g_UGCCallbacks;
    g_UGCCallbacks = nullptr;
}

// Adds the fields of one item to a map that must already be valid; it neither clears nor posts it.
// Used both for a single details request and for each entry of a query's list.
void UGC_DetailsToMap(int map, const SteamUGCDetails_t& d)
{
    SteamHost& h = g_SteamHost;
    h.mapAddInt64(map, "published_file_id", int64_t(d.m_nPublishedFileId));
    h.mapAddReal(map, "result", d.m_eResult);
    h.mapAddReal(map, "file_type", d.m_eFileType);
    h.mapAddReal(map, "creator_app_id", d.m_nCreatorAppID);
    h.mapAddReal(map, "consumer_app_id", d.m_nConsumerAppID);
    // The text fields are fixed arrays. Bounding the length by the array size keeps the read
    // inside even when no zero byte ends the text, and the std::string supplies the terminator.
    h.mapAddString(map, "title", std::string(d.m_rgchTitle, strnlen(d.m_rgchTitle, sizeof d.m_rgchTitle)).c_str());
    h.mapAddString(map, "description",
                   std::string(d.m_rgchDescription, strnlen(d.m_rgchDescription, sizeof d.m_rgchDescription)).c_str());
    h.mapAddInt64(map, "steam_id_owner", int64_t(d.m_ulSteamIDOwner));
    h.mapAddReal(map, "time_created", d.m_rtimeCreated);
    h.mapAddReal(map, "time_updated", d.m_rtimeUpdated);
    h.mapAddReal(map, "time_added_to_user_list", d.m_rtimeAddedToUserList);
    h.mapAddReal(map, "visibility", d.m_eVisibility);
    h.mapAddReal(map, "banned", d.m_bBanned ? 1 : 0);
    h.mapAddReal(map, "accepted_for_use", d.m_bAcceptedForUse ? 1 : 0);
    h.mapAddReal(map, "tags_truncated", d.m_bTagsTruncated ? 1 : 0);
    h.mapAddString(map, "tags", std::string(d.m_rgchTags, strnlen(d.m_rgchTags, sizeof d.m_rgchTags)).c_str());
    h.mapAddInt64(map, "handle_file", int64_t(d.m_hFile));
    h.mapAddInt64(map, "handle_preview_file", int64_t(d.m_hPreviewFile));
    h.mapAddString(map, "filename",
                   std::string(d.m_pchFileName, strnlen(d.m_pchFileName, sizeof d.m_pchFileName)).c_str());
    h.mapAddReal(map, "file_size", d.m_nFileSize);
    h.mapAddReal(map, "preview_file_size", d.m_nPreviewFileSize);
    h.mapAddString(map, "url", std::string(d.m_rgchURL, strnlen(d.m_rgchURL, sizeof d.m_rgchURL)).c_str());
    h.mapAddReal(map, "votes_up", d.m_unVotesUp);
    h.mapAddReal(map, "votes_down", d.m_unVotesDown);
    h.mapAddReal(map, "score", double(d.m_flScore));
    h.mapAddReal(map, "num_children", d.m_unNumChildren);
    // The account id is the low 32 bits of the owner's Steam id: 0x0000000100000007 gives 7. At
    // that size it fits a double exactly.
    h.mapAddReal(map, "account_id_owner", double(uint32_t(d.m_ulSteamIDOwner)));
}

bool UGC_GetItemUpdateProgress(SteamUpdateHandle update, int map)
{
    uint64_t processed = 0, total = 0;
    const int status = Ugc()->GetItemUpdateProgress(update, &processed, &total);
    // True is returned whatever the status, so the caller has to read "status_code" to see how the
    // update stands.
    if (map < 0) return true;
    g_SteamHost.mapClear(map);
    static const char* const kStatus[] = {"Invalid",          "PreparingConfig",      "PreparingContent",
                                          "UploadingContent", "UploadingPreviewFile", "CommittingChanges"};
    g_SteamHost.mapAddReal(map, "status_code", status);
    // The table is indexed by Steam's status number, so its order must not change. Status 3 gives
    // "UploadingContent", while -1 or 6 gives "unknown".
    g_SteamHost.mapAddString(map, "status_string", status >= 0 && status <= 5 ? kStatus[status] : "unknown");
    g_SteamHost.mapAddReal(map, "bytes_processed", double(processed));
    g_SteamHost.mapAddReal(map, "bytes_total", double(total));
    return true;
}

// Fills the map and also whitelists the folder, which happens even when the map is negative. For
// an item that is not installed the map is left empty and the result is false.
bool UGC_GetItemInstallInfo(SteamPublishedFileId item, int map)
{
    // Read once and used twice: for "legacy_item" and to tell Workshop_WhitelistFolder how to
    // treat the path.
    const uint32_t state = Ugc()->GetItemState(item);
    uint64_t size = 0;
    uint32_t stamp = 0;
    std::string folder;
    const bool installed = InstallInfo(item, size, folder, stamp);
    if (map >= 0) {
        g_SteamHost.mapClear(map);
        if (installed) {
            g_SteamHost.mapAddReal(map, "size_on_disk", double(size));
            g_SteamHost.mapAddReal(map, "legacy_item", (state & kItemStateLegacy) ? 1 : 0);
            g_SteamHost.mapAddString(map, "folder", folder.c_str());
        }
    }
    if (installed) Workshop_WhitelistFolder(folder.c_str(), state);
    return installed;
}

bool UGC_GetItemUpdateInfo(SteamPublishedFileId item, int map)
{
    const uint32_t state = Ugc()->GetItemState(item);
    uint64_t downloaded = 0, total = 0;
    const bool known = Ugc()->GetItemDownloadInfo(item, &downloaded, &total);
    if (map >= 0) {
        // Cleared even when Steam has no download info, so values from an earlier call do not
        // remain.
        g_SteamHost.mapClear(map);
        if (known) {
            // The state is a set of bits, so an item can need an update and be downloading at the
            // same time.
            g_SteamHost.mapAddReal(map, "needs_update", (state & kItemStateNeedsUpdate) ? 1 : 0);
            g_SteamHost.mapAddReal(map, "is_downloading", (state & kItemStateDownloading) ? 1 : 0);
            g_SteamHost.mapAddReal(map, "bytes_downloaded", double(downloaded));
            g_SteamHost.mapAddReal(map, "bytes_total", double(total));
        }
    }
    return known;
}

bool UGC_SetItemContent(SteamUpdateHandle update, const char* folder)
{
    // The save area wins when both places hold the folder; the game's own files are tried only if
    // no such directory exists there.
    std::string path = LoadSave_SavePath(folder ? folder : "");
    if (path.empty() || !Directory_Exists(path.c_str())) {
        path = LoadSave_BundlePath(folder ? folder : "");
        if (path.empty() || !Directory_Exists(path.c_str())) {
            g_DebugConsole->Output("ERROR:failed to find content directory %s\n", folder ? folder : "");
            return false;
        }
    }
    g_DebugConsole->Output("Found content directory: %s\n", path.c_str());
    const bool ok = Ugc()->SetItemContent(update, path.c_str());
    g_DebugConsole->Output("SetItemContent result=%d\n", ok ? 1 : 0);
    return ok;
}

bool UGC_SetItemPreview(SteamUpdateHandle update, const char* file)
{
    std::string path;
    // Same order as for content folders, but the lookup is by file name, and a null name goes
    // straight to the error below.
    if (file && LoadSave_SaveFileExists(file)) path = LoadSave_SavePath(file);
    else if (file && LoadSave_BundleFileExists(file)) path = LoadSave_BundlePath(file);
    if (path.empty()) {
        g_DebugConsole->Output("ERROR:failed to find preview file %s\n", file ? file : "");
        return false;
    }
    g_DebugConsole->Output("found preview file: %s\n", path.c_str());
    const bool ok = Ugc()->SetItemPreview(update, path.c_str());
    g_DebugConsole->Output("SetItemPreview result=%d\n", ok ? 1 : 0);
    return ok;
}

int UGC_GetSubscribedItems(int list)
{
    const uint32_t count = Ugc()->GetNumSubscribedItems();
    if (list < 0) return 0;
    // Cleared before the zero test, so a list used again does not keep old ids when nothing is
    // subscribed.
    g_SteamHost.listClear(list);
    if (count == 0) return 0;
    std::vector<SteamPublishedFileId> items(count);
    const uint32_t got = Ugc()->GetSubscribedItems(items.data(), count);
    for (uint32_t i = 0; i < got; ++i) g_SteamHost.listAddInt64(list, int64_t(items[i]));
    return int(got);
}

// May be called for items in any state: without the interface or an installed copy it does
// nothing.
void UGC_WhitelistItem(SteamPublishedFileId item)
{
    if (!Ugc()) return;
    const uint32_t state = Ugc()->GetItemState(item);
    uint64_t size = 0;
    uint32_t stamp = 0;
    std::string folder;
    if (InstallInfo(item, size, folder, stamp)) Workshop_WhitelistFolder(folder.c_str(), state);
}

void Workshop_WhitelistFolder(const char* folder, uint32_t state)
{
    if (!folder || !*folder) return;
    // A legacy item reports its file: its folder is what is opened.
    const std::string path = (state & kItemStateLegacy) ? FilePath_GetDirectory(folder) : std::string(folder);
    // A path already covered by a whitelist entry is not added again. This matters because the
    // same item can come here from init, from an install notice and from each install info call.
    if (path.empty() || Whitelist_MatchPrefix(g_SaveWhitelist, path)) return;
    g_DebugConsole->Output("Adding Workshop Item to whitelist: %s\n", path.c_str());
    Whitelist_Add(g_SaveWhitelist, path.c_str(), true);
}

// The id returned reappears as "id" in the "ugc_create_item" event. The request functions below
// follow the same pattern with their own handlers.
int32_t UGC_CreateItem(uint32_t app, int fileType)
{
    const int32_t id = Async_TakeNextId();
    return Ask(new CCreateItemResultHandler(id), Ugc()->CreateItem(app, fileType), id);
}

int32_t UGC_SubmitItemUpdate(SteamUpdateHandle update, const char* note)
{
    const int32_t id = Async_TakeNextId();
    return Ask(new CSubmitItemUpdateResultHandler(id), Ugc()->SubmitItemUpdate(update, note), id);
}

int32_t UGC_SubscribeItem(SteamPublishedFileId item)
{
    const int32_t id = Async_TakeNextId();
    return Ask(new CSubscribeItemResultHandler(id), Ugc()->SubscribeItem(item), id);
}

int32_t UGC_UnsubscribeItem(SteamPublishedFileId item)
{
    const int32_t id = Async_TakeNextId();
    return Ask(new CUnsubscribeItemResultHandler(id), Ugc()->UnsubscribeItem(item), id);
}

int32_t UGC_RequestItemDetails(SteamPublishedFileId item, uint32_t maxAge)
{
    const int32_t id = Async_TakeNextId();
    return Ask(new CRequestUGCDetailsResultHandler(id), Ugc()->RequestUGCDetails(item, maxAge), id);
}

// The result handler releases the query, so the handle must not be used again once its result has
// come in.
int32_t UGC_SendQuery(SteamQueryHandle query)
{
    const int32_t id = Async_TakeNextId();
    return Ask(new CQueryUGCResultHandler(id), Ugc()->SendQueryUGCRequest(query), id);
}

int32_t UGC_Download(SteamUGCHandle content, const char* destination)
{
    SteamRemoteStorageApi* storage = g_SteamInterfaces ? g_SteamInterfaces->remoteStorage : nullptr;
    if (!storage) return -1;
    // The name resolves in the save area like every file a game writes:
    // content from other players never lands outside it.
    const std::string path = LoadSave_SavePath(destination ? destination : "");
    if (path.empty()) {
        g_DebugConsole->Output("steam_ugc_download: the destination %s is not in the save area\n",
                               destination ? destination : "");
        return -1;
    }
    // Taken only after the checks, so a refused download uses up no id and posts no event; the
    // caller sees -1 instead.
    const int32_t id = Async_TakeNextId();
    return Ask(new CUGCDownloadResultHandler(id, destination), storage->UGCDownloadToLocation(content, path.c_str(), 0),
               id);
}
