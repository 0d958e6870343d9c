/*
 * Tracks whether the Steam overlay is shown, and answers persona name requests with an id plus,
 * when the name is already at hand, a queued event.
 */
#include "net/Steam_Friends.h"

#include "core/Console.h"
#include "runtime/AsyncRequests.h"

CSteamFriendsCallbacks* g_SteamFriendsCallbacks = nullptr;
const char* const g_OverlayDialogs[kOverlayDialogCount] = {"Friends",  "Community",         "Players",
                                                           "Settings", "OfficialGameGroup", "Achievements"};

void CSteamFriendsCallbacks::OnOverlayActivated(GameOverlayActivated_t* payload)
{
    overlayShown = payload->m_bActive != 0;
    g_DebugConsole->Output(overlayShown ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
}

void Steam_Friends_Init()
{
    // Deleting null does nothing, so a first and a repeated init both end with one live object.
    delete g_SteamFriendsCallbacks;
    g_SteamFriendsCallbacks = new CSteamFriendsCallbacks;
}

void Steam_Friends_Shutdown()
{
    delete g_SteamFriendsCallbacks;
    g_SteamFriendsCallbacks = nullptr;
}

int32_t Friends_RequestPersonaName(uint64_t user)
{
    SteamFriendsApi* friends = g_SteamInterfaces ? g_SteamInterfaces->friends : nullptr;
    if (!friends) return 0;
    // True means Steam must fetch the data first: the caller still gets a fresh id, but no event
    // is queued here for it.
    if (friends->RequestUserInformation(user, true)) return Async_TakeNextId();
    const int32_t id = Async_TakeNextId();
    const int map = g_SteamHost.createMap();
    if (map < 0) return id;
    g_SteamHost.mapAddReal(map, "id", id);
    g_SteamHost.mapAddString(map, "event_type", "user_persona_name");
    g_SteamHost.mapAddString(map, "persona_name", friends->GetFriendPersonaName(user));
    g_SteamHost.mapAddInt64(map, "steamid", int64_t(user));
    Async_PostMapEvent(map, kAsyncEventSteam);
    return id;
}
