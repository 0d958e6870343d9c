/*
 * Lets tests hear the sound system without a sound card. Installing stores the channel count and
 * the two hooks; the open hook then makes a device and context with that count, and rendering
 * pulls samples from the same device until the close hook drops it.
 */
#include "AudioLoopback.h"

#include "audio/Sound_Main.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alut.h>

namespace {

int g_Channels = 1;
ALCdevice* g_Device = nullptr;
ALCcontext* g_Context = nullptr;

bool OpenLoopback()
{
    // The sound system makes plain sounds with ALUT, which wants to be started.
    if (!alutInitWithoutContext(nullptr, nullptr)) return false;
    g_Device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!g_Device) {
        alutExit();
        return false;
    }
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, g_Channels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,     ALC_SHORT_SOFT,
                            ALC_FREQUENCY,            kLoopbackRate,
                            0};
    g_Context = alcCreateContext(g_Device, attrs);
    if (!g_Context || !alcMakeContextCurrent(g_Context)) {
        // A failed open undoes its steps and leaves both pointers null, as if it had not been
        // tried.
        if (g_Context) alcDestroyContext(g_Context);
        alcCloseDevice(g_Device);
        g_Context = nullptr;
        g_Device = nullptr;
        alutExit();
        return false;
    }
    return true;
}

void CloseLoopback()
{
    // The context must stop being current before it can be destroyed.
    alcMakeContextCurrent(nullptr);
    if (g_Context) alcDestroyContext(g_Context);
    if (g_Device) alcCloseDevice(g_Device);
    g_Context = nullptr;
    g_Device = nullptr;
    alutExit();
}

} // namespace

void AudioLoopback_Install(int channels)
{
    g_Channels = channels;
    g_SoundDevice.open = OpenLoopback;
    g_SoundDevice.close = CloseLoopback;
}

std::vector<int16_t> AudioLoopback_Render(int frames)
{
    std::vector<int16_t> out(size_t(frames) * size_t(g_Channels));
    // With no device open the zeroed buffer goes back as it is: silence of the length asked for.
    if (g_Device && frames > 0) alcRenderSamplesSOFT(g_Device, out.data(), frames);
    return out;
}
