// Steam friends and user information: the overlay (logged by the local
// layer, which shows nothing), whether it is shown, and persona names.
#pragma once
#include "net/Steam.h"

#include <cstdint>

// Holds the overlay callback and whether the overlay is shown.
class CSteamFriendsCallbacks {
public:
    CSteamFriendsCallbacks() : m_overlay(this, &CSteamFriendsCallbacks::OnOverlayActivated) {}
    bool overlayShown = false;

private:
    void OnOverlayActivated(GameOverlayActivated_t* payload);
    CCallback<CSteamFriendsCallbacks, GameOverlayActivated_t> m_overlay;
};
extern CSteamFriendsCallbacks* g_SteamFriendsCallbacks;

// The dialogs of steam_activate_overlay, by index.
constexpr int kOverlayDialogCount = 6;
extern const char* const g_OverlayDialogs[kOverlayDialogCount];

void Steam_Friends_Init();
void Steam_Friends_Shutdown();

// A request id; when the name is known now, the "user_persona_name" event
// with that id is queued (an unknown name raises nothing).
int32_t Friends_RequestPersonaName(uint64_t user);
