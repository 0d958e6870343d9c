// Asynchronous buffer saves and loads. buffer_save_async and
// buffer_load_async queue one file each; outside a group each call becomes a
// request at once, inside a group (buffer_async_group_begin .. _end) the
// files gather into one request whose files live in a folder of the group's
// name in the save area. The file work runs on the main thread when the
// asynchronous-events phase polls the request; its completion raises
// asynchronous event 72 with a map of "id", "status" (1 when every file
// succeeded) and "error" (0).
#pragma once
#include "runtime/AsyncRequests.h"

#include <cstdint>
#include <string>

class IBuffer;
struct RValue;
class CInstance;

constexpr int kAsyncEventBufferSaveLoad = 72;

// One file of a request.
struct AsyncSaveLoadEntry {
    AsyncSaveLoadEntry* next = nullptr;
    IBuffer* target = nullptr;   // loads: the buffer, whose in-use count the entry raises
    int targetId = -1;           // its pool id, to find whether it still lives
    char* name = nullptr;        // memory-manager copy
    uint8_t* data = nullptr;     // saves: memory-manager copy of the bytes
    int size = 0;                // saves: bytes; loads: bytes to copy, -1 the whole file
    int offset = 0;              // saves: where the bytes came from; loads: where they go
};

// Frees the entry, its name and data, and gives back its hold on the target.
void AsyncSaveLoadEntry_Free(AsyncSaveLoadEntry* entry);

struct BufferGroupOptions {
    std::string subtitle;
    std::string slotTitle;
    bool showDialog = false;
    int savePadIndex = 0;
    int saveSlotSize = 0;
    bool hasSubtitle = false;
    bool hasSlotTitle = false;
};

// The group under construction. Lists run newest first.
struct BufferGroup {
    char* name = nullptr;                 // null when no group is open
    AsyncSaveLoadEntry* saves = nullptr;
    AsyncSaveLoadEntry* loads = nullptr;
    BufferGroupOptions options;           // stored; nothing on this platform reads them
};
extern BufferGroup g_BufferGroup;

struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    ASYNC_SAVE_LOAD_REQ_CONTEXT(bool save, AsyncSaveLoadEntry* entries, const char* group, bool inGroup);
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

    AsyncSaveLoadEntry* entries = nullptr;
    char* groupName = nullptr;
    bool save = true;
    int32_t resultStatus = 1;
    int32_t errorValue = 0;
    bool inGroup = false;
};

// Makes the request (at the head of the list) over the entries, which it
// takes over; the request id.
int BufferAsync_Start(bool save, AsyncSaveLoadEntry* entries, const char* group, bool inGroup);
// The poll of the request: all its file work, then finished.
void BufferAsync_Process(HTTP_REQ_CONTEXT* request);
// The completion: the event map; 72.
int32_t BufferAsync_PostResult(HTTP_REQ_CONTEXT* request, void* userData, int* asyncLoad);

void F_BUFFER_Save_Async(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Load_Async(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Async_Group_Begin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Async_Group_End(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BUFFER_Async_Group_Option(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Closes the group and frees its queued entries and options.
void BufferAsync_ResetRunState();
