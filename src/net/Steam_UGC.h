// Steam workshop items: creating and updating items, subscribing,
// querying, item details and install state, and downloads of attached
// content. Each asynchronous builtin returns a request id at once; its
// handler object raises the Steam event (69) with the same "id" when the
// result arrives. Installed items' folders join the save whitelist so that
// the file builtins can reach them.
#pragma once
#include "net/Steam.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kUGCDestinationMax = 1024;

// The seven handler kinds: each holds its request id and builds its map.
class CUGCDownloadResultHandler
    : public CSteamOneShotResult<CUGCDownloadResultHandler, RemoteStorageDownloadUGCResult_t> {
public:
    CUGCDownloadResultHandler(int32_t id, const char* destination);
    bool Handle(RemoteStorageDownloadUGCResult_t* payload, bool ioFailure);

private:
    int32_t m_id;
    std::string m_destination;
};
class CCreateItemResultHandler : public CSteamOneShotResult<CCreateItemResultHandler, CreateItemResult_t> {
public:
    explicit CCreateItemResultHandler(int32_t id) : m_id(id) {}
    bool Handle(CreateItemResult_t* payload, bool ioFailure);

private:
    int32_t m_id;
};
class CSubmitItemUpdateResultHandler
    : public CSteamOneShotResult<CSubmitItemUpdateResultHandler, SubmitItemUpdateResult_t> {
public:
    explicit CSubmitItemUpdateResultHandler(int32_t id) : m_id(id) {}
    bool Handle(SubmitItemUpdateResult_t* payload, bool ioFailure);

private:
    int32_t m_id;
};
class CSubscribeItemResultHandler
    : public CSteamOneShotResult<CSubscribeItemResultHandler, RemoteStorageSubscribePublishedFileResult_t> {
public:
    explicit CSubscribeItemResultHandler(int32_t id) : m_id(id) {}
    bool Handle(RemoteStorageSubscribePublishedFileResult_t* payload, bool ioFailure);

private:
    int32_t m_id;
};
class CUnsubscribeItemResultHandler
    : public CSteamOneShotResult<CUnsubscribeItemResultHandler, RemoteStorageUnsubscribePublishedFileResult_t> {
public:
    explicit CUnsubscribeItemResultHandler(int32_t id) : m_id(id) {}
    bool Handle(RemoteStorageUnsubscribePublishedFileResult_t* payload, bool ioFailure);

private:
    int32_t m_id;
};
class CRequestUGCDetailsResultHandler
    : public CSteamOneShotResult<CRequestUGCDetailsResultHandler, SteamUGCRequestUGCDetailsResult_t> {
public:
    explicit CRequestUGCDetailsResultHandler(int32_t id) : m_id(id) {}
    bool Handle(SteamUGCRequestUGCDetailsResult_t* payload, bool ioFailure);

private:
    int32_t m_id;
};
class CQueryUGCResultHandler : public CSteamOneShotResult<CQueryUGCResultHandler, SteamUGCQueryCompleted_t> {
public:
    explicit CQueryUGCResultHandler(int32_t id) : m_id(id) {}
    bool Handle(SteamUGCQueryCompleted_t* payload, bool ioFailure);

private:
    int32_t m_id;
};

class CUGCCallbacks {
public:
    CUGCCallbacks()
        : m_subscribed(this, &CUGCCallbacks::OnSubscribed), m_unsubscribed(this, &CUGCCallbacks::OnUnsubscribed),
          m_installed(this, &CUGCCallbacks::OnInstalled)
    {
    }

private:
    void OnSubscribed(RemoteStoragePublishedFileSubscribed_t* payload);
    void OnUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* payload);
    void OnInstalled(ItemInstalled_t* payload);
    CCallback<CUGCCallbacks, RemoteStoragePublishedFileSubscribed_t> m_subscribed;
    CCallback<CUGCCallbacks, RemoteStoragePublishedFileUnsubscribed_t> m_unsubscribed;
    CCallback<CUGCCallbacks, ItemInstalled_t> m_installed;
};
extern CUGCCallbacks* g_UGCCallbacks;

void Steam_UGC_Init();
void Steam_UGC_Shutdown();

// The item keys of details into map (keys already there keep their value).
void UGC_DetailsToMap(int map, const SteamUGCDetails_t& details);
bool UGC_GetItemUpdateProgress(SteamUpdateHandle update, int map);
bool UGC_GetItemInstallInfo(SteamPublishedFileId item, int map);
bool UGC_GetItemUpdateInfo(SteamPublishedFileId item, int map);
bool UGC_SetItemContent(SteamUpdateHandle update, const char* folder);
bool UGC_SetItemPreview(SteamUpdateHandle update, const char* file);
int UGC_GetSubscribedItems(int list);
void UGC_WhitelistItem(SteamPublishedFileId item);
void Workshop_WhitelistFolder(const char* folder, uint32_t state);

// The asynchronous builtins' work: the request id (the event follows).
int32_t UGC_CreateItem(uint32_t app, int fileType);
int32_t UGC_SubmitItemUpdate(SteamUpdateHandle update, const char* note);
int32_t UGC_SubscribeItem(SteamPublishedFileId item);
int32_t UGC_UnsubscribeItem(SteamPublishedFileId item);
int32_t UGC_RequestItemDetails(SteamPublishedFileId item, uint32_t maxAge);
int32_t UGC_SendQuery(SteamQueryHandle query);
// -1 (nothing asked) when the save area refuses the destination name.
int32_t UGC_Download(SteamUGCHandle content, const char* destination);
