// Recording from a real capture device: a private PulseAudio daemon of the
// test's own (its own runtime folder and socket, no default script) with a
// null sink of 16,000 Hz mono s16 named "TestMic". OpenAL, told to use only
// its PulseAudio driver, lists the sink's monitor as "Monitor of TestMic";
// what paplay plays into the sink comes back through the recorder's events,
// bit for bit. The daemon is ended by its process id. Without the PulseAudio
// packages the test is skipped.
#include "ChildWatchdog.h"
#include "RunnerReset.h"

#include "audio/Audio_Main.h"
#include "core/ArgConvert.h"
#include "core/Thread.h"
#include "files/Buffer_Pool.h"
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures.h"
#include "runtime/AsyncRequests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSignalSamples = 16000;   // one second at 16 kHz
constexpr int kLeadSamples = 8000;
// Processor-time budget of the sound server and the player: both do little work.
constexpr double kSoundProcessorSeconds = 60;

std::vector<uint8_t> s_captured;

// The program's full path on PATH, or empty.
std::string FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= rest.size();) {
        const size_t end = rest.find(':', at);
        const std::string dir = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::string full = dir + "/" + name;
        if (!dir.empty() && access(full.c_str(), X_OK) == 0) return full;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "";
}

// Starts a program with the environment given (added to this process's);
// its process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const std::string& log)
{
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& x : extraEnv) replaced = replaced || x.rfind(key, 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for a child to end; its exit status, or -1.
int WaitFor(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void KeepRecording(int n)
{
    if (n != kAsyncEventRecording) return;
    CDS_Map* m = DS_GetMap(g_AsyncLoad);
    RValue k = RValue_MakeUndefined();
    RValue_SetString(k, "buffer_id");
    DsMapEntry* e = m ? m->Find(k) : nullptr;
    RValue_Release(k);
    if (!e) return;
    if (IBuffer* b = Buffer_Lookup(int(RValue_ToReal(e->value))))
        s_captured.insert(s_captured.end(), b->GetData(), b->GetData() + b->GetUsedSize());
}

class CaptureDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        m_daemon = FindProgram("pulseaudio");
        m_paplay = FindProgram("paplay");
        m_pactl = FindProgram("pactl");
        if (m_daemon.empty() || m_paplay.empty() || m_pactl.empty())
            GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/capturedXXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        m_dir = name.data();
        m_socket = m_dir + "/native";
        std::ofstream(m_dir + "/client.conf") << "autospawn = no\n";
        std::ofstream(m_dir + "/alsoft.conf") << "[general]\ndrivers = pulse\n";
        // This process's OpenAL and every client it starts talk to the
        // private daemon only, and never start one of their own.
        setenv("ALSOFT_CONF", (m_dir + "/alsoft.conf").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", (m_dir + "/client.conf").c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", m_dir.c_str(), 1);
        m_env = {"HOME=" + m_dir, "XDG_RUNTIME_DIR=" + m_dir, "XDG_CONFIG_HOME=" + m_dir,
                 "PULSE_STATE_PATH=" + m_dir, "PULSE_RUNTIME_PATH=" + m_dir};
        m_pid = Spawn({m_daemon, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                       "--disable-shm=yes", "--log-target=stderr",
                       "-L", "module-native-protocol-unix socket=" + m_socket + " auth-anonymous=1",
                       "-L", "module-null-sink sink_name=TestMic rate=16000 channels=1 format=s16le "
                             "sink_properties=device.description=TestMic"},
                      m_env, m_dir + "/daemon.log");
        ASSERT_GT(m_pid, 0);
        // Ready once a client can talk to it, however long a loaded machine
        // takes; a server that ends first, or that the watchdog ends
        // (ChildWatchdog.h), is reaped and the test says how.
        bool ready = false;
        const TestSupport_ChildEnd end = TestSupport_WatchChild(
            m_pid, kSoundProcessorSeconds,
            [&] {
                if (access(m_socket.c_str(), F_OK) != 0) return false;
                const pid_t probe = Spawn({m_pactl, "info"}, m_env, m_dir + "/pactl.log");
                ready = probe > 0 && WaitFor(probe) == 0;
                return ready;
            },
            "the private sound server");
        if (!ready) m_pid = -1;
        ASSERT_TRUE(ready) << "the private sound server did not start: " << end.how;
        g_AsyncHooks.createMap = DS_CreateAsyncMap;
        g_AsyncHooks.mapSerial = DS_MapSerial;
        g_AsyncHooks.destroyMap = DS_MapDestroy;
        g_AsyncHooks.deleteBuffer = Buffer_Delete;
        g_AsyncHooks.performAsyncEvent = KeepRecording;
        s_captured.clear();
    }
    void TearDown() override
    {
        TestSupport_ResetRunState();
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            WaitFor(m_pid);
        }
        for (const char* v : {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_RUNTIME_PATH"}) unsetenv(v);
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
        s_captured.clear();
    }
    std::string m_daemon, m_paplay, m_pactl, m_dir, m_socket;
    std::vector<std::string> m_env;
    pid_t m_pid = -1;
};

TEST_F(CaptureDaemonTest, WhatIsPlayedIntoTheSinkComesBackBitForBit)
{
    const int count = Audio_GetRecorderCount();
    int device = -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(g_AudioRecorderNames[size_t(i)], "Monitor of TestMic") == 0) device = i;
    ASSERT_GE(device, 0) << "OpenAL does not list the monitor of the private sink";
    const int recorder = Audio_StartRecording(device);
    ASSERT_GE(recorder, 0);

    // A signal that cannot be mistaken for silence or for itself shifted.
    std::vector<int16_t> signal(kSignalSamples);
    uint32_t x = 12345;
    for (int16_t& s : signal) {
        x = x * 1103515245u + 12345u;
        s = int16_t((x >> 16) & 0x7fff) - 16384;
        if (s == 0) s = 1;
    }
    // Half a second of silence goes first: the sink wakes with the first
    // thing played, and the first 50 ms after that never reach its monitor.
    std::vector<int16_t> played(kLeadSamples, 0);
    played.insert(played.end(), signal.begin(), signal.end());
    const std::string raw = m_dir + "/signal.raw";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(played.data()), std::streamsize(played.size() * 2));
    const pid_t player = Spawn({m_paplay, "--raw", "--rate=16000", "--channels=1", "--format=s16le",
                                "--device=TestMic", raw},
                               m_env, m_dir + "/paplay.log");
    ASSERT_GT(player, 0);

    // Frames while paplay plays (the server keeps only a little of what
    // nobody takes), until the whole signal and a little after it have come
    // back, however long a loaded machine takes. The watchdog ends a player
    // that uses more than its processor-time budget; the wait for the signal
    // once it has ended is bounded by the wall-clock backstop only.
    int playerStatus = -2;
    std::string watchdog;
    const auto start = std::chrono::steady_clock::now();
    auto signalAt = [&]() -> long {
        const size_t n = s_captured.size() / 2;
        const auto* got = reinterpret_cast<const int16_t*>(s_captured.data());
        for (size_t i = 0; i + 1 < n; ++i)
            if (got[i] == signal[0] && got[i + 1] == signal[1]) return long(i);
        return -1;
    };
    long at = -1;
    for (;;) {
        Audio_RecordingTick();
        HandleAsyncEvents();
        if (playerStatus == -2) {
            int status = 0;
            if (waitpid(player, &status, WNOHANG) == player) playerStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        at = signalAt();
        if (playerStatus != -2 && at >= 0 && s_captured.size() / 2 >= size_t(at) + kSignalSamples + 1600) break;
        const double used = playerStatus == -2 ? TestSupport_ProcessorSeconds(player) : 0;
        if (used > kSoundProcessorSeconds) {
            watchdog = "the watchdog ended paplay: it used " + std::to_string(used) + " s of processor time";
            break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kTestSupport_WallBackstopSeconds)) {
            watchdog = "the wait for the signal reached the wall-clock backstop";
            break;
        }
        Thread_Sleep(20);
    }
    if (playerStatus == -2) {
        kill(player, SIGTERM);
        WaitFor(player);
    }
    EXPECT_EQ(watchdog, "");
    EXPECT_EQ(playerStatus, 0) << "paplay failed " << watchdog;
    if (at < 0) {
        const auto* got = reinterpret_cast<const int16_t*>(s_captured.data());
        size_t first = 0, nonzero = 0;
        for (size_t i = 0; i < s_captured.size() / 2; ++i)
            if (got[i] != 0 && nonzero++ == 0) first = i;
        std::string head;
        for (size_t i = first; i < first + 8 && i < s_captured.size() / 2; ++i) head += std::to_string(got[i]) + " ";
        FAIL() << "the signal never came back (" << s_captured.size() << " bytes captured, " << nonzero
               << " samples not silent, from " << first << ": " << head << "; sent " << signal[0] << " "
               << signal[1] << " " << signal[2] << ")";
    }
    ASSERT_GE(s_captured.size() / 2, size_t(at) + kSignalSamples);
    const auto* got = reinterpret_cast<const int16_t*>(s_captured.data()) + at;
    for (int i = 0; i < kSignalSamples; ++i) ASSERT_EQ(got[i], signal[size_t(i)]) << "sample " << i;
    EXPECT_EQ(Audio_StopRecording(recorder), 0);
}

} // namespace
