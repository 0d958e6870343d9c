// Sounds made while the game runs, on the loopback device: buffers made
// here, the asynchronous events the tick posts recorded with their maps
// (and, for recording events, the bytes of their buffers while the event
// runs), the debug console kept for the lines the operations log.
#pragma once
#include "AudioFixture.h"
#include "BuiltinCalls.h"
#include "ConsoleText.h"

#include "audio/Function_Sound.h"
#include "core/ArgConvert.h"
#include "core/Error.h"
#include "files/Buffer_Pool.h"
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures.h"
#include "runtime/AsyncRequests.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

struct RaisedEvent {
    int event = 0;
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
    std::vector<uint8_t> bufferBytes;   // event 73: the buffer's bytes
    double Get(const char* key) const
    {
        auto it = numbers.find(key);
        return it == numbers.end() ? -999.0 : it->second;
    }
};

inline std::vector<RaisedEvent>& RaisedEvents()
{
    static std::vector<RaisedEvent> s_events;
    return s_events;
}

// The keys and values of a ds_map.
inline void ReadMap(int id, RaisedEvent& out)
{
    CDS_Map* m = DS_GetMap(id);
    if (!m) return;
    for (const char* key : {"queue_id", "buffer_id", "queue_shutdown", "channel_index", "data_len", "index",
                            "data_format", "sample_rate", "channels", "name"}) {
        RValue k = RValue_MakeUndefined();
        RValue_SetString(k, key);
        DsMapEntry* e = m->Find(k);
        RValue_Release(k);
        if (!e) continue;
        if (RValue_GetString(e->value)) out.texts[key] = RValue_GetString(e->value);
        else out.numbers[key] = RValue_ToReal(e->value);
    }
}

inline void RecordEvent(int n)
{
    RaisedEvent e;
    e.event = n;
    ReadMap(g_AsyncLoad, e);
    if (n == kAsyncEventRecording) {
        if (IBuffer* b = Buffer_Lookup(int(e.Get("buffer_id"))))
            e.bufferBytes.assign(b->GetData(), b->GetData() + b->GetUsedSize());
    }
    RaisedEvents().push_back(std::move(e));
}

class RuntimeSoundsTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        g_DebugConsole = &m_debug;
        g_ShowErrors = false;
        g_AsyncHooks.createMap = DS_CreateAsyncMap;
        g_AsyncHooks.mapSerial = DS_MapSerial;
        g_AsyncHooks.destroyMap = DS_MapDestroy;
        g_AsyncHooks.deleteBuffer = Buffer_Delete;
        g_AsyncHooks.performAsyncEvent = RecordEvent;
        RaisedEvents().clear();
        int found = -1;
        if (!Code_Function_Find("audio_create_buffer_sound", &found)) InitSoundFunctions();
        if (!Code_Function_Find("buffer_delete", &found)) InitBufferFunctions();
    }
    void TearDown() override
    {
        RaisedEvents().clear();
        AudioTest::TearDown();
    }
    // The new audio system on the loopback device, with no package sounds.
    void StartAudio() { Start({Sound("sndNothing", 0, 1.0f, -1)}); }

    // A buffer of the bytes (a fixed buffer: its used size is its size).
    static int MakeBuffer(const std::vector<uint8_t>& bytes)
    {
        const int id = Buffer_Create(int(bytes.size()), buffer_fixed, 1);
        if (IBuffer* b = Buffer_Lookup(id); b && !bytes.empty()) std::memcpy(b->GetData(), bytes.data(), bytes.size());
        return id;
    }
    static int MakeBuffer(const std::vector<int16_t>& samples)
    {
        std::vector<uint8_t> bytes(samples.size() * 2);
        if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
        return MakeBuffer(bytes);
    }
    // One 60-frames-a-second game frame: what was played is rendered, then
    // the sound tick and the asynchronous phase run.
    std::vector<int16_t> Frame()
    {
        std::vector<int16_t> out = AudioLoopback_Render(kLoopbackFramesPerTick);
        SoundTick();
        HandleAsyncEvents();
        return out;
    }
    static int UseCount(int buffer)
    {
        const IBuffer* b = Buffer_Lookup(buffer);
        return b ? b->UseCount() : -1;
    }
    static ALint BufferInt(int soundId, ALenum what)
    {
        const CSoundAsset* s = Audio_GetSound(soundId);
        ALint v = -1;
        if (s && s->alBuffer > 0) alGetBufferi(ALuint(s->alBuffer), what, &v);
        return v;
    }
    static std::vector<RaisedEvent> EventsOf(int n)
    {
        std::vector<RaisedEvent> out;
        for (const RaisedEvent& e : RaisedEvents())
            if (e.event == n) out.push_back(e);
        return out;
    }
    std::string Debug() const { return TestSupport_ConsoleText(m_debug); }
    static std::string LastError() { return g_ErrorLast && g_ErrorLast->text ? g_ErrorLast->text : ""; }

    TErrStreamConsole m_debug;
};
