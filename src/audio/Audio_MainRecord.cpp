// Recording: OpenAL capture devices opened at 16,000 Hz, 16-bit mono, whose
// audio the tick hands to the scripts in new buffers (asynchronous event 73).
// Every capture call goes through g_AudioCapture.
#include "audio/Audio_Main.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "files/Buffer_Pool.h"
#include "runtime/AsyncRequests.h"

#include <AL/alc.h>

#include <algorithm>
#include <cstring>
#include <iterator>

// The index into this list is the recorder id that scripts hold, so a closed recorder leaves a
// null slot behind. Erasing the slot would renumber the recorders after it.
std::vector<CAudioRecorder*> g_AudioRecorders;
// Holds copies made with VM_StrDup, freed with VM_Free. Device numbers given to the info and start
// calls index this list, so they mean what the last Audio_GetRecorderCount found.
std::vector<char*> g_AudioRecorderNames;

namespace {

// Asked with a null device, OpenAL returns the names of all capture devices in one block: each
// name ends in a zero byte and a further zero ends the block.
const char* OpenALDeviceNames() { return alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER); }

// The last argument is the ring's size in samples, not in bytes.
void* OpenALOpen(const char* name, uint32_t rate, int format, int samples)
{
    return alcCaptureOpenDevice(name, ALCuint(rate), ALCenum(format), ALCsizei(samples));
}

void OpenALClose(void* device) { alcCaptureCloseDevice(static_cast<ALCdevice*>(device)); }
void OpenALStart(void* device) { alcCaptureStart(static_cast<ALCdevice*>(device)); }
void OpenALStop(void* device) { alcCaptureStop(static_cast<ALCdevice*>(device)); }

int OpenALAvailable(void* device)
{
    ALCint samples = 0;
    alcGetIntegerv(static_cast<ALCdevice*>(device), ALC_CAPTURE_SAMPLES, 1, &samples);
    return samples;
}

void OpenALTake(void* device, void* out, int samples)
{
    alcCaptureSamples(static_cast<ALCdevice*>(device), out, ALCsizei(samples));
}

// Leaves the caller's slot pointing at freed memory, so each caller sets it to null right after.
void CloseRecorder(CAudioRecorder* r)
{
    if (r->device) {
        if (r->recording) g_AudioCapture.stop(r->device);
        g_AudioCapture.close(r->device);
    }
    VM_Free(r->deviceName);
    delete r;
}

} // namespace

AudioCaptureCalls AudioCapture_OpenAL()
{
    return {OpenALDeviceNames, OpenALOpen, OpenALClose, OpenALStart, OpenALStop, OpenALAvailable, OpenALTake};
}

AudioCaptureCalls g_AudioCapture = AudioCapture_OpenAL();

int Audio_GetRecorderCount()
{
    for (char* n : g_AudioRecorderNames) VM_Free(n);
    g_AudioRecorderNames.clear();
    const char* names = g_AudioCapture.deviceNames();
    if (names) {
        // Steps over each name and its zero. For "Mic", "Line" and the closing zero, n moves 4
        // bytes to "Line", then 5 to the closing zero, which ends the loop with two names.
        for (const char* n = names; *n; n += std::strlen(n) + 1) g_AudioRecorderNames.push_back(VM_StrDup(n));
    }
    return int(g_AudioRecorderNames.size());
}

int Audio_GetRecorderCountWrap() { return Audio_GetRecorderCount(); }

int Audio_GetRecorderInfo(int device)
{
    const int count = int(g_AudioRecorderNames.size());
    if (device < 0 || device > count) {
        g_DebugConsole->Output("audio_get_recorder_info: device %d not available\n", device);
        return -1;
    }
    // A number equal to count gets past the range test above, so it has to be caught here, before
    // the list is indexed.
    if (device == count || !g_AudioRecorderNames[size_t(device)]) {
        g_DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", device);
        return -1;
    }
    const AsyncPair pairs[] = {
        {"name", true, 0.0, g_AudioRecorderNames[size_t(device)]},
        {"index", false, double(device), nullptr},
        {"data_format", false, double(buffer_s16), nullptr},
        {"sample_rate", false, double(kRecorderRate), nullptr},
        {"channels", false, 0.0, nullptr},
    };
    return g_AsyncHooks.createMap(pairs, int(std::size(pairs)));
}

int Audio_StartRecording(int device)
{
    const int count = int(g_AudioRecorderNames.size());
    if (device < 0 || device > count) {
        g_DebugConsole->Output("audio_start_recording: device %d out of range\n", device);
        return -1;
    }
    const char* name = device < count ? g_AudioRecorderNames[size_t(device)] : nullptr;
    if (!name) {
        g_DebugConsole->Output("audio_start_recording: device %d not available\n", device);
        return -1;
    }
    CAudioRecorder* recorder = nullptr;
    size_t slot = 0;
    // Recorders are matched by device name, since a device's number can change when the names are
    // listed again.
    for (; slot < g_AudioRecorders.size(); ++slot) {
        CAudioRecorder* r = g_AudioRecorders[slot];
        if (r && r->deviceName && std::strcmp(r->deviceName, name) == 0) {
            if (r->recording) {
                g_DebugConsole->Output("audio_start_recording: device %d already recording\n", device);
                return -1;
            }
            recorder = r;
            break;
        }
    }
    if (!recorder) {
        // Takes the lowest free slot: with slots 0 and 2 in use, the new recorder gets 1. If the
        // open below fails, the slot stays null and the next start can take it.
        slot = 0;
        while (slot < g_AudioRecorders.size() && g_AudioRecorders[slot]) ++slot;
        if (slot == g_AudioRecorders.size()) g_AudioRecorders.push_back(nullptr);
        void* handle = g_AudioCapture.open(name, kRecorderRate, AL_FORMAT_MONO16, kRecorderRingSamples);
        Audio_CheckError("alcCaptureOpenDevice");
        if (!handle) {
            g_DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name);
            return -1;
        }
        recorder = new CAudioRecorder;
        recorder->device = handle;
        recorder->deviceName = VM_StrDup(name);
        g_AudioRecorders[slot] = recorder;
    }
    g_AudioCapture.start(recorder->device);
    Audio_CheckError("alcCaptureStart");
    recorder->recording = true;
    return int(slot);
}

// Closes the device as well as stopping it, so samples captured since the last tick are not
// delivered. The freed id may be given to a later recorder.
int Audio_StopRecording(int recorder)
{
    CAudioRecorder* r = recorder >= 0 && size_t(recorder) < g_AudioRecorders.size()
                            ? g_AudioRecorders[size_t(recorder)]
                            : nullptr;
    if (!r || !r->recording) {
        g_DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", recorder);
        return -1;
    }
    CloseRecorder(r);
    g_AudioRecorders[size_t(recorder)] = nullptr;
    return 0;
}

void Audio_RecordingTick()
{
    for (size_t i = 0; i < g_AudioRecorders.size(); ++i) {
        CAudioRecorder* r = g_AudioRecorders[i];
        if (!r || !r->recording || !r->device) continue;
        int samples = g_AudioCapture.available(r->device);
        // Waits for more than a tenth of a second: at 16,000 Hz, 1,600 samples wait and 1,601 go
        // out. Written as a negation, the test also skips a recorder whose division gives NaN.
        if (!(float(samples) / float(r->sampleRate) > 0.1f)) continue;
        // A device may claim more than the ring it was opened with holds.
        samples = std::min(samples, kRecorderRingSamples);
        const int bytes = samples * 2;
        const int id = Buffer_Create(bytes, buffer_fast, 0);
        IBuffer* buffer = Buffer_Lookup(id);
        // Nothing has been taken from the device yet, so without a buffer the samples wait there
        // for the next tick.
        if (!buffer) continue;
        g_AudioCapture.take(r->device, buffer->GetData(), samples);
        const AsyncPair pairs[] = {
            {"buffer_id", false, double(id), nullptr},
            {"channel_index", false, double(i), nullptr},
            {"data_len", false, double(bytes), nullptr},
        };
        // The buffer goes with the event: scripts copy what they keep.
        Async_PostMapBufferEvent(g_AsyncHooks.createMap(pairs, int(std::size(pairs))), kAsyncEventRecording, id);
    }
}

// Clears the slots too, so recorder ids start again at 0 afterwards.
void Audio_FreeRecorders()
{
    for (CAudioRecorder*& r : g_AudioRecorders) {
        if (r) CloseRecorder(r);
        r = nullptr;
    }
    g_AudioRecorders.clear();
    for (char* n : g_AudioRecorderNames) VM_Free(n);
    g_AudioRecorderNames.clear();
}
