// The sound system's start, frame tick and end, and the device it plays on.
// The start opens the device (alutInit in the runner; tests put OpenAL Soft's
// loopback device in its place), then starts the audio system; a device that
// cannot be opened leaves the run as with "-noaudio", with one log line.
#pragma once
#include "core/Package.h"

// Opening and closing the OpenAL device and its current context.
bool Sound_OpenDefaultDevice();
void Sound_CloseDefaultDevice();
struct SoundDeviceHooks {
    bool (*open)() = Sound_OpenDefaultDevice;
    void (*close)() = Sound_CloseDefaultDevice;
};
extern SoundDeviceHooks g_SoundDevice;

// The start-up step "Sound_Prepare": reads "-noaudio" and the game's choice of
// audio system, opens the device and starts the audio system. Always true.
bool Sound_Prepare();
// The audio system's own sounds, once every resource is prepared.
void Sound_PrepareAudio();
// Once a frame: the audio tick (nothing with audio off).
void SoundTick();
// Stops every voice, joins the streaming workers and closes the device; does
// nothing when the system is not started, so every exit path may call it.
void Sound_Quit();
bool Sound_IsStarted();
// At the end of a run and before a test: the system stopped, the tables
// emptied, the switches and ids back at their start.
void Sound_ResetRunState();
// Before a package is read: its sounds are forgotten.
void Sound_ResetResources();

// The chunk loaders: SOND, AGRP and AUDO as the game's choice of audio system
// reads them.
bool Sound_LoadSOND(const PackageChunk& chunk, uint8_t* package, uint32_t size);
bool Sound_LoadAGRP(const PackageChunk& chunk, uint8_t* package, uint32_t size);
bool Sound_LoadAUDO(const PackageChunk& chunk, uint8_t* package, uint32_t size);
// asset_get_index for sounds.
int Sound_FindAsset(const char* name);
