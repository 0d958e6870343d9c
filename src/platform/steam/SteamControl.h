// Controls of the local Steam layer that only tests use: they withhold or
// refuse parts of it, change what its next answers are, raise the
// callbacks a user's actions would raise, and can the workshop's items
// and query results so that the paths where a workshop answers are
// reachable.
#pragma once
#include "platform/steam/SteamLayer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Every control back to its start; the layer's queue, listeners and
// in-memory state dropped (as a new process has them).
void SteamControl_Reset();

// Start-up.
void SteamControl_WithholdEntry(const char* name);
void SteamControl_RefuseInit(bool refuse);
void SteamControl_RefuseInterface(const char* version);

// The user.
void SteamControl_SetLoggedOn(bool loggedOn);
void SteamControl_AddKnownPersona(uint64_t user, const char* name);

// The next count call results made: an I/O failure, another result code
// (0 keeps the layer's own) and a delivery delay of delay more runs.
void SteamControl_NextCallResults(int count, bool ioFailure, int result, int delay);
// The next count StoreStats calls return false.
void SteamControl_RefuseStores(int count);
// The next count cloud file writes fail.
void SteamControl_FailWrites(int count);

// Callbacks, delivered by the next SteamAPI_RunCallbacks.
void SteamControl_RaiseOverlay(bool active);
void SteamControl_RaiseScreenshotRequest();
void SteamControl_Raise(int callback, const void* payload, size_t size);
void SteamControl_PostWarning(int severity, const char* text);

// What the overlay was last asked to show ("" when nothing).
std::string SteamControl_LastOverlay();

// The workshop. Requests complete with result (2 until set).
void SteamControl_SetWorkshopResult(int result);
struct SteamCannedItem {
    SteamUGCDetails_t details{};
    uint32_t state = 0;            // kItemState* bits
    std::string folder;            // install folder (or file, for a legacy item)
    uint64_t sizeOnDisk = 0;
    uint32_t timeStamp = 0;
    uint64_t downloaded = 0, total = 0;
};
void SteamControl_AddItem(const SteamCannedItem& item);
// What a sent query returns: these items (added above) of total matching.
void SteamControl_SetQueryResults(const std::vector<SteamPublishedFileId>& items, uint32_t totalMatching);
// Content a download of the handle delivers, with the name it reports.
void SteamControl_AddContent(SteamUGCHandle content, const char* fileName, const std::string& bytes);
// Tags the last SetItemTags call sent.
std::vector<std::string> SteamControl_LastTags();
