// Tests of the legacy sound system on OpenAL Soft's loopback device: a
// writer-made package whose options leave the new audio system off, read
// through the sound loaders, then the system started as the start-up step
// does. The game folder is tests/data/audio; the save area is a temporary
// folder of the test's own. Builtins are called through their handlers.
#pragma once
#include "AudioFixture.h"
#include "ConsoleText.h"

#include "audio/Function_Sound.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "platform/mci/Mci.h"
#include "runtime/MainLoop.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>

class LegacyTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        char folder[] = "/tmp/audio_legacy_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_save = folder;
        s_roots.save = m_save + "/";
        g_DebugConsole = &m_debug;
        g_OutputConsole = &m_output;
        g_bHeadless = true;
        int id = -1;
        if (!Code_Function_Find("sound_play", &id)) InitSoundFunctions();
    }
    void TearDown() override
    {
        AudioTest::TearDown();
        s_roots.save.clear();
        std::filesystem::remove_all(m_save);
    }

    // Loads the sounds into the legacy table and starts the system.
    void StartLegacy(const std::vector<pkgw::SoundRecord>& sounds, const std::vector<pkgw::Bytes>& files = {})
    {
        ASSERT_TRUE(Load(Package(sounds, files), false));
        ASSERT_TRUE(Sound_Prepare());
        Sound_PrepareAudio();
        ASSERT_FALSE(g_UseNewAudio);
        ASSERT_FALSE(g_AudioDisabled);
    }
    // A legacy record: kind 0 (wave), preload on.
    static pkgw::SoundRecord Legacy(const std::string& name, int32_t audo, const std::string& file = "",
                                    float volume = 1.0f, uint32_t kind = 0, const std::string& extension = ".wav")
    {
        pkgw::SoundRecord r = Sound(name, kind, volume, audo, file.empty() ? name + extension : file);
        r.extension = extension;
        r.group = 1;   // the legacy system reads this word as "preload"
        return r;
    }
    // A 440 Hz tone of amplitude 20000, n samples.
    static std::vector<int16_t> Tone(int n)
    {
        std::vector<int16_t> s(size_t(n), 0);
        for (int i = 0; i < n; ++i)
            s[size_t(i)] = int16_t(std::lround(20000.0 * std::sin(2 * M_PI * 440.0 * i / 44100.0)));
        return s;
    }
    static double Rms(const std::vector<int16_t>& s, size_t from = 0)
    {
        double sum = 0;
        for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
        return s.size() > from ? std::sqrt(sum / double(s.size() - from)) : 0.0;
    }

    // Calls a builtin by name with real arguments (or texts), padded with
    // undefined to its registered count; the result as a value.
    RValue Call(const char* name, std::initializer_list<RValue> values)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        BuiltinHandler handler = nullptr;
        int arguments = 0;
        Code_Function_GetInfo(id, nullptr, &handler, &arguments, nullptr);
        std::vector<RValue> args(std::max<size_t>(size_t(std::max(arguments, 1)), values.size()),
                                 RValue_MakeUndefined());
        size_t i = 0;
        for (const RValue& v : values) args[i++] = v;
        RValue result = RValue_MakeUndefined();
        handler(result, nullptr, nullptr, int(values.size()), args.data());
        for (RValue& a : args) RValue_Release(a);
        return result;
    }
    double Real(const char* name, std::initializer_list<RValue> values)
    {
        RValue r = Call(name, values);
        const double v = r.Kind() == VALUE_REAL ? r.val : NAN;
        RValue_Release(r);
        return v;
    }
    static RValue R(double v) { return RValue_MakeReal(v); }
    static RValue S(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(v, text);
        return v;
    }
    std::string Debug() const { return TestSupport_ConsoleText(m_debug); }
    std::string Output() const { return TestSupport_ConsoleText(m_output); }
    // Sets the speed the fades count frames at (0: no room).
    static void RoomSpeed(int speed)
    {
        static int s_speed;
        s_speed = speed;
        g_MainLoopHooks.roomSpeed = [](int* s) {
            *s = s_speed;
            return s_speed != 0;
        };
    }

    std::string m_save;
    TErrStreamConsole m_debug;
    TErrStreamConsole m_output;
};
