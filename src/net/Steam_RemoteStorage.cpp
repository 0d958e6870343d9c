/*
 * Moves files between the game and Steam's cloud, and publishes a cloud file as a workshop item.
 * Reads and writes finish within the call, while sharing and publishing end in later results. A
 * publish first shares its file and optional preview, and each share counts down
 * g_WorkshopPublish.sharesOutstanding. The result that brings it to zero either starts the publish
 * call or, after a failed share, ends the attempt. Until then inProgress turns further publishes
 * away, so each path that ends one must clear it.
 */
#include "net/Steam_RemoteStorage.h"

#include "core/Console.h"
#include "files/LoadSave.h"

#include <cstdio>
#include <cstring>
#include <vector>

WorkshopPublish g_WorkshopPublish;
RemoteStorageCallbacks* g_RemoteStorageCallbacks = nullptr;

namespace {

SteamRemoteStorageApi* Storage()
{
    return g_SteamInterfaces ? g_SteamInterfaces->remoteStorage : nullptr;
}

bool LoggedOn()
{
    return g_SteamInterfaces && g_SteamInterfaces->user && g_SteamInterfaces->user->BLoggedOn();
}

// Storage() is used unchecked, so callers must have tested it first, as CloudFile_Share and
// Workshop_Publish do.
void Share(const char* name, bool forPublish)
{
    const SteamCallHandle call = Storage()->FileShare(name);
    if (call) {
        (new CFileShareResultHandler(forPublish))->Start(call);
        return;
    }
    // No call was made, so no result will come: a publish must not wait.
    if (forPublish && --g_WorkshopPublish.sharesOutstanding <= 0) g_WorkshopPublish.inProgress = false;
    // With a preview, the other share may still be running. Its result finds this flag when it
    // brings the count to zero, and ends the publish instead of going on with one file absent.
    if (forPublish) g_WorkshopPublish.shareFailed = true;
}

void PublishShared()
{
    WorkshopPublish& w = g_WorkshopPublish;
    const uint32_t app = g_SteamInterfaces && g_SteamInterfaces->utils ? g_SteamInterfaces->utils->GetAppID() : 0;
    const SteamCallHandle call = Storage()->PublishWorkshopFile(w.file.c_str(), w.preview.c_str(), app,
                                                                w.title.c_str(), w.description.c_str(), 0, nullptr, 0);
    // Without a call or an object to receive its result, OnPublished would never run to clear
    // inProgress, so it is cleared here.
    if (!call || !g_RemoteStorageCallbacks) {
        w.inProgress = false;
        return;
    }
    g_RemoteStorageCallbacks->publish.Set(call, g_RemoteStorageCallbacks, &RemoteStorageCallbacks::OnPublished);
}

} // namespace

void RemoteStorageCallbacks::OnPublished(RemoteStoragePublishFileResult_t* p, bool ioFailure)
{
    if (p->m_eResult == kSteamResultOK && !ioFailure) g_DebugConsole->Output("workshop publish success\n");
    else g_DebugConsole->Output("Error publishing to workshop - error code %d\n", p->m_eResult);
    // Cleared on success and failure alike, so the next Workshop_Publish is accepted.
    g_WorkshopPublish.inProgress = false;
}

bool CFileShareResultHandler::Handle(RemoteStorageFileShareResult_t* p, bool ioFailure)
{
    if (!m_forPublish) {
        if (ioFailure) g_DebugConsole->Output("File share failed : IO Failure\n");
        else if (p->m_eResult != kSteamResultOK) g_DebugConsole->Output("File share failed with error: %d\n", p->m_eResult);
        else g_DebugConsole->Output("File share success\n");
        return false;
    }
    WorkshopPublish& w = g_WorkshopPublish;
    if (ioFailure) {
        g_DebugConsole->Output("File share failed: IO Failure\n");
        w.shareFailed = true;
    } else if (p->m_eResult != kSteamResultOK) {
        g_DebugConsole->Output("File share failed with error: %d\n", p->m_eResult);
        w.shareFailed = true;
    } else {
        g_DebugConsole->Output("File share success\n");
    }
    // With a preview the count starts at 2: the first result leaves 1 and does nothing more, the
    // second reaches 0 and decides. A failure of either share is remembered in shareFailed, so the
    // order of the results doesn't matter.
    if (--w.sharesOutstanding == 0) {
        if (w.shareFailed) w.inProgress = false;
        else PublishShared();
    }
    return false;
}

void Steam_RemoteStorage_Init()
{
    delete g_RemoteStorageCallbacks;
    g_RemoteStorageCallbacks = new RemoteStorageCallbacks;
    g_WorkshopPublish = WorkshopPublish{};
}

void Steam_RemoteStorage_Shutdown()
{
    delete g_RemoteStorageCallbacks;
    g_RemoteStorageCallbacks = nullptr;
    g_WorkshopPublish = WorkshopPublish{};
}

bool CloudFile_Write(const char* name, const void* bytes, int32_t length)
{
    SteamRemoteStorageApi* s = Storage();
    if (!s) return false;
    s->FileForget(name);
    if (!s->FileWrite(name, bytes, length)) return false;
    s->SetSyncPlatforms(name, -1);
    return true;
}

bool CloudFile_WriteFromFile(const char* name, const char* localName)
{
    std::string path;
    if (localName && LoadSave_SaveFileExists(localName)) path = LoadSave_SavePath(localName);
    else if (localName && LoadSave_BundleFileExists(localName)) path = LoadSave_BundlePath(localName);
    if (path.empty()) {
        g_DebugConsole->Output("Failed to find local file %s\n", localName ? localName : "");
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> block;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        block.insert(block.end(), chunk, chunk + n);
        // The length is handed on as an int32_t, so reading stops as soon as the data can no
        // longer fit.
        if (block.size() > size_t(INT32_MAX)) break;
    }
    std::fclose(f);
    if (block.size() > size_t(INT32_MAX)) return false;
    const int32_t length = int32_t(block.size());
    // Added after the length is taken, so it is not written to the cloud: a 5-byte file gives a
    // 6-byte block and length 5. It also keeps the block from being empty for an empty file.
    block.push_back(0);
    return CloudFile_Write(name, block.data(), length);
}

bool CloudFile_Read(const char* name, std::string& text)
{
    text.clear();
    SteamRemoteStorageApi* s = Storage();
    if (!s) return false;
    if (!s->FileExists(name)) {
        g_DebugConsole->Output("File read failed: file does not exist\n");
        return false;
    }
    const int32_t size = s->GetFileSize(name);
    if (size <= 0) return false;
    // The extra zero byte ends the strlen below even when the file holds none. A file of "ab",
    // zero, "cd" has size 5 and yields "ab".
    std::vector<char> block(size_t(size) + 1, 0);
    if (s->FileRead(name, block.data(), size) < size) return false;
    text.assign(block.data(), std::strlen(block.data()));
    return true;
}

bool CloudFile_Share(const char* name)
{
    SteamRemoteStorageApi* s = Storage();
    if (!s) return false;
    if (!LoggedOn()) {
        g_DebugConsole->Output("File share failed: must be logged on\n");
        return false;
    }
    if (!s->FileExists(name)) {
        g_DebugConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name ? name : "");
        return false;
    }
    g_DebugConsole->Output("Uploading %s to cloud...\n", name);
    // From here on the return value only says that the share was attempted; its outcome appears on
    // the console.
    Share(name, false);
    return true;
}

bool Workshop_Publish(const char* file, const char* preview, const char* title, const char* description)
{
    SteamRemoteStorageApi* s = Storage();
    WorkshopPublish& w = g_WorkshopPublish;
    if (!s) return false;
    if (w.inProgress) {
        g_DebugConsole->Output("Workshop publish already in progress...\n");
        return false;
    }
    if (!s->FileExists(file)) {
        g_DebugConsole->Output("Write file \"%s\" to remote storage first\n", file ? file : "");
        return false;
    }
    const bool withPreview = preview && *preview;
    if (withPreview && !s->FileExists(preview)) {
        g_DebugConsole->Output("Write file \"%s\" to remote storage first\n", preview);
        return false;
    }
    if (!LoggedOn()) {
        g_DebugConsole->Output("Workshop publish error - user must be logged on\n");
        return false;
    }
    g_DebugConsole->Output("workshop publish - uploading to cloud...\n");
    // The whole state must be set before the first Share, which may fail at once and count down.
    // If both shares fail to start, the count goes 2, 1, 0 and inProgress is already false on
    // return, though the result is still true.
    w.inProgress = true;
    w.shareFailed = false;
    w.sharesOutstanding = withPreview ? 2 : 1;
    // Copies are kept because PublishShared runs from a later result, when the caller's strings
    // may be gone.
    w.file = file;
    w.preview = withPreview ? preview : "";
    w.title = title ? title : "";
    w.description = description ? description : "";
    Share(file, true);
    if (withPreview) Share(preview, true);
    return true;
}
