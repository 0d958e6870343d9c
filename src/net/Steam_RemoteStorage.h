// Steam cloud files and workshop publishing. Cloud files are named by the
// game; the local files that feed them come from the save area first, then
// the game's own files. Sharing and publishing run asynchronously and
// report only through lines on the debug console: they raise no event.
#pragma once
#include "net/Steam.h"

#include <cstdint>
#include <string>

// The running publish: only one at a time.
struct WorkshopPublish {
    bool inProgress = false;
    bool shareFailed = false;
    int sharesOutstanding = 0;
    std::string file, preview, title, description;
};
extern WorkshopPublish g_WorkshopPublish;

// Owns the one call result of the publish.
class RemoteStorageCallbacks {
public:
    CCallResult<RemoteStorageCallbacks, RemoteStoragePublishFileResult_t> publish;
    void OnPublished(RemoteStoragePublishFileResult_t* payload, bool ioFailure);
};
extern RemoteStorageCallbacks* g_RemoteStorageCallbacks;

// One share's result: a plain share logs it; a share of a publish counts
// down the publish's outstanding shares.
class CFileShareResultHandler
    : public CSteamOneShotResult<CFileShareResultHandler, RemoteStorageFileShareResult_t> {
public:
    explicit CFileShareResultHandler(bool forPublish) : m_forPublish(forPublish) {}
    bool Handle(RemoteStorageFileShareResult_t* payload, bool ioFailure);

private:
    bool m_forPublish;
};

void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();

bool CloudFile_Write(const char* name, const void* bytes, int32_t length);
bool CloudFile_WriteFromFile(const char* name, const char* localName);
// The file's text up to its first zero byte; false (empty) when it is
// missing, empty or not read whole.
bool CloudFile_Read(const char* name, std::string& text);
bool CloudFile_Share(const char* name);
bool Workshop_Publish(const char* file, const char* preview, const char* title, const char* description);
