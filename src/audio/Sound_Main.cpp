/*
 * Opens and closes the sound device, drives both sound systems from start to end, and routes each
 * package chunk to the loader the game's options choose. Sound_Prepare takes the device from
 * g_Opening if a thread is already opening it, otherwise opens it itself; a failure turns audio
 * off and the start goes on. g_Started then lets SoundTick and Sound_Quit do their work, and
 * Sound_Quit ends both systems before it closes the device they play on.
 */
#include "audio/Sound_Main.h"
#include "core/Profile.h"

#include "audio/Audio_Group.h"
#include "audio/Audio_Main.h"
#include "core/Console.h"
#include "core/StartTrace.h"
#include "platform/mci/Mci.h"
#include "runtime/CommandLine.h"
#include "runtime/Options.h"

#include <AL/alut.h>

#include <future>

SoundDeviceHooks g_SoundDevice;

namespace {

bool g_Started = false;
bool g_DeviceOpen = false;
std::future<bool> g_Opening;   // the device being opened ahead of "Sound_Prepare"

} // namespace

bool Sound_OpenDefaultDevice()
{
    // Drops an error left by an earlier call, so the message below reports this alutInit.
    alutGetError();
    if (alutInit(nullptr, nullptr)) return true;
    g_DebugConsole->Output("No sound device could be opened (%s): running without audio\n",
                           alutGetErrorString(alutGetError()));
    return false;
}

void Sound_CloseDefaultDevice() { alutExit(); }

void Sound_StartOpeningDevice()
{
    if (g_Started || g_Opening.valid() || g_Settings.noAudio) return;
    // The pointer is copied here, so the thread does not read g_SoundDevice itself.
    const auto open = g_SoundDevice.open;
    g_Opening = std::async(std::launch::async, open);
}

bool Sound_Prepare()
{
    g_AudioDisabled = g_Settings.noAudio;
    g_UseNewAudio = g_GameOptions.newAudio;
    if (!g_AudioDisabled) {
        // get() leaves g_Opening invalid, so Sound_Quit cannot take the same result and close the
        // device twice.
        g_DeviceOpen = g_Opening.valid() ? g_Opening.get() : g_SoundDevice.open();
        if (!g_DeviceOpen) g_AudioDisabled = true;
    } else if (g_Opening.valid() && g_Opening.get()) {
        // Audio was turned off after the opening had begun, so the device is given back at once.
        g_SoundDevice.close();
    }
    StartTrace_Mark("sound: device opened");
    g_Started = true;
    // The legacy back end (its tick also serves music for both systems),
    // then the audio system, then every legacy sound marked for preloading.
    if (!g_SoundHardware) g_SoundHardware = new SoundHardware;
    g_SoundHardware->Init();
    Audio_Init();
    StartTrace_Mark("sound: audio system started");
    Sound_PreloadAll();
    return true;
}

void Sound_PrepareAudio() { Audio_PrepareSounds(); }

void SoundTick()
{
    ProfileScope profile(kProfSoundTick);
    if (!g_Started || g_AudioDisabled) return;
    if (g_SoundHardware) g_SoundHardware->Tick();
    Audio_Tick();
}

void Sound_Quit()
{
    // A device opened ahead for a start that never reached "Sound_Prepare".
    if (g_Opening.valid() && g_Opening.get()) g_SoundDevice.close();
    if (!g_Started) return;
    // Music and samples go while the device is still open.
    if (g_SoundHardware) g_SoundHardware->Quit();
    Audio_Shutdown();
    if (g_DeviceOpen) g_SoundDevice.close();
    g_DeviceOpen = false;
    g_Started = false;
}

bool Sound_IsStarted() { return g_Started; }

void Sound_ResetRunState()
{
    // Must come first: it ends the back end while the device is open, and Sound_ResetLegacyState
    // deletes that back end.
    Sound_Quit();
    Audio_ResetRunState();
    Sound_ResetLegacyState();
    MCI_ResetRunState();
}

void Sound_ResetResources()
{
    Audio_FreeSounds();
    AudioGroups_Destroy();
    Sound_Clear();
}

bool Sound_LoadSOND(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    g_UseNewAudio = g_GameOptions.newAudio;
    if (!g_GameOptions.newAudio) return Sound_Init(chunk, package, size);
    return Audio_Load(chunk, package, size);
}

bool Sound_LoadAGRP(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    // Only the new audio system has groups.
    if (!g_GameOptions.newAudio) return true;
    return AudioGroup_Load(chunk, package, size);
}

bool Sound_LoadAUDO(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    if (!g_GameOptions.newAudio) return Wave_Init(chunk, package, size);
    return Audio_LoadWAVs(chunk, package, size);
}

int Sound_FindAsset(const char* name) { return Audio_FindSoundByName(name); }
