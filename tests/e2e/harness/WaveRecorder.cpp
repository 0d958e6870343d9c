#include "harness/WaveRecorder.h"

#include "AudioLoopback.h"
#include "WaveSamples.h"
#include "audio/Audio_Ogg.h"
#include "audio/Sound_Main.h"
#include "core/Timing.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSliceFrames = 1024;
// How long one worker cycle may take before the recorder gives up on it.
constexpr int kWorkerWaitMs = 10000;

FILE* g_File = nullptr;
uint32_t g_DataBytes = 0;
std::atomic<bool> g_DeviceOpen{false};   // set on the thread that opens the device
bool g_Started = false;   // the clock's first reading with the device open is taken
int64_t g_StartMicros = 0;
int64_t g_RenderedFrames = 0;
bool (*g_LoopbackOpen)() = nullptr;
void (*g_LoopbackClose)() = nullptr;

// The header for the samples written so far, so that the file is whole
// after every frame, also when the run ends without closing the device.
void WriteHeader()
{
    const auto h = WaveHeader(g_DataBytes, uint32_t(kLoopbackRate));
    std::fseek(g_File, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), g_File);
    std::fseek(g_File, 0, SEEK_END);
    std::fflush(g_File);
}

bool Open()
{
    g_DeviceOpen = g_LoopbackOpen();
    return g_DeviceOpen;
}

void Close()
{
    g_DeviceOpen = false;
    g_LoopbackClose();
}

}  // namespace

bool WaveRecorder_Start(const std::string& path)
{
    g_File = std::fopen(path.c_str(), "wb");
    if (!g_File) return false;
    WriteHeader();
    AudioLoopback_Install(1);
    g_LoopbackOpen = g_SoundDevice.open;
    g_LoopbackClose = g_SoundDevice.close;
    g_SoundDevice.open = Open;
    g_SoundDevice.close = Close;
    return true;
}

void WaveRecorder_Frame()
{
    if (!g_File || !g_DeviceOpen) return;
    const int64_t now = Timing_GetSource()->NowMicros();
    if (!g_Started) {
        g_Started = true;
        g_StartMicros = now;
    }
    const int64_t due = (now - g_StartMicros) * kLoopbackRate / 1000000;
    // Before each slice, what the last one played is refilled and plays
    // posted since have started; after the frame's last, streams it played
    // out have ended before the next step asks whether they play.
    auto awaitWorkers = [] {
        if (!g_OggAudio.AwaitWorkerCycles(kWorkerWaitMs))
            std::fprintf(stderr, "wave recorder: a streaming worker did not run its cycle\n");
    };
    bool written = false;
    while (g_RenderedFrames < due) {
        awaitWorkers();
        const int n = int(std::min<int64_t>(kSliceFrames, due - g_RenderedFrames));
        const std::vector<int16_t> samples = AudioLoopback_Render(n);
        std::fwrite(samples.data(), sizeof(int16_t), samples.size(), g_File);
        g_DataBytes += uint32_t(samples.size() * sizeof(int16_t));
        g_RenderedFrames += n;
        written = true;
    }
    if (!written) return;
    awaitWorkers();
    WriteHeader();
}
