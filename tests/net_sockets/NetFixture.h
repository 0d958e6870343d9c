// The socket table in this process, over loopback only: the network tick
// driven by hand, its events recorded (the map's keys and values in order,
// the data buffer's bytes) instead of run on objects, the debug console in
// memory, a clock the test moves, and peers made of plain sockets.
#pragma once
#include "ConsoleText.h"
#include "RunnerReset.h"

#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Timing.h"
#include "files/Buffer_Pool.h"
#include "files/IBuffer.h"
#include "net/Function_Network.h"
#include "net/NetworkProtocol.h"
#include "net/nxServer.h"
#include "net/nxSocket.h"
#include "platform/Socket.h"
#include "runtime/AsyncRequests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A clock that moves only when the test says so.
class NetTestClock : public ITimeSource {
public:
    int64_t NowMicros() override { return now; }
    // Does not move the clock either, so code that sleeps brings no timeout nearer.
    void SleepMicros(int64_t) override {}
    int64_t now = 1000000;
};

struct NetEvent {
    // A list and not a std::map, so that the order of the keys, and a key added twice, stay
    // visible.
    std::vector<std::pair<std::string, std::string>> pairs;   // in the order they were added
    std::string payload;                                      // data events: the buffer's bytes
    int map = -1;
    int asyncLoad = -1;
    std::string Get(const std::string& key) const
    {
        for (const auto& p : pairs)
            if (p.first == key) return p.second;
        return "<none>";
    }
    int Int(const std::string& key) const { return std::stoi(Get(key)); }
    std::string Keys() const
    {
        std::string k;
        for (const auto& p : pairs) k += (k.empty() ? "" : ",") + p.first;
        return k;
    }
};

class NetTest : public ::testing::Test {
public:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        // The hooks below capture nothing and find the running test through this pointer, so it
        // must be set before any of them is called.
        s_current = this;
        m_savedSocketHooks = g_SocketHooks;
        m_savedHost = g_NetworkHost;
        m_savedSerial = g_AsyncHooks.mapSerial;
        // Ids only count up within a test, and each map gets a new serial from 1 on, which leaves
        // 0 to mean that there is no such map.
        g_NetworkHost.createMap = [] {
            const int id = s_current->m_nextMap++;
            s_current->m_maps[id] = {};
            s_current->m_serials[id] = ++s_current->m_serialCount;
            return id;
        };
        g_NetworkHost.clearMap = [](int map) { s_current->m_maps[map].clear(); };
        g_NetworkHost.addReal = [](int map, const char* key, double value) {
            char text[64];
            // Whole numbers come out without a decimal point, so tests can compare with texts such
            // as "4"; 17 digits are enough to keep any double exact.
            std::snprintf(text, sizeof text, "%.17g", value);
            s_current->m_maps[map].push_back({key, text});
        };
        g_NetworkHost.addString = [](int map, const char* key, const char* value) {
            s_current->m_maps[map].push_back({key, value});
        };
        g_NetworkHost.raiseEvent = [](bool) { s_current->Record(); };
        g_AsyncHooks.mapSerial = [](int id) -> uint64_t {
            auto it = s_current->m_serials.find(id);
            return it == s_current->m_serials.end() ? 0 : it->second;
        };
        Timing_SetSource(&m_clock);
        Timing_Init();
        m_savedConsole = g_DebugConsole;
        g_DebugConsole = &m_console;
        // The builtins stay registered for the whole process, so only the first test to run has to
        // add them.
        if (!Code_Function_Find("network_create_socket", &m_unused)) InitNetworkingFunctions();
        Network_ResetRunState();
    }
    void TearDown() override
    {
        // The sockets are reset while the fixture's hooks, clock and console are still in place;
        // s_current is cleared only after the hooks that use it have been replaced.
        Network_ResetRunState();
        for (SocketHandle h : m_peers) Socket_Close(h);
        g_DebugConsole = m_savedConsole;
        Timing_SetSource(nullptr);
        Timing_Init();
        g_SocketHooks = m_savedSocketHooks;
        g_NetworkHost = m_savedHost;
        g_AsyncHooks.mapSerial = m_savedSerial;
        s_current = nullptr;
        TestSupport_ResetRunState();
    }

    void Record()
    {
        NetEvent e;
        e.map = g_NetworkEventMap;
        e.asyncLoad = g_AsyncLoad;
        // A copy, because the next event clears and fills the same map.
        e.pairs = m_maps[g_NetworkEventMap];
        if (e.Get("type") == "3") {
            IBuffer* b = Buffer_Lookup(e.Int("buffer"));
            // Goes by the event's size and not the buffer's: an empty payload comes in a buffer of
            // one byte with the size 0. The bytes are copied now because the buffer normally goes
            // after the event.
            if (b) e.payload.assign(reinterpret_cast<const char*>(b->GetData()), size_t(e.Int("size")));
            else e.payload = "<no buffer>";
        }
        events.push_back(e);
        // The event is recorded first, so the handler already finds it in events. The reference
        // points into that vector: a handler that causes another event must not use it afterwards.
        if (onEvent) onEvent(events.back());
    }
    // Forgets a map as a script's ds_map_destroy would.
    void DestroyMap(int id)
    {
        // With its serial gone too, the mapSerial hook answers 0 for this id, which tells that the
        // map no longer exists.
        m_maps.erase(id);
        m_serials.erase(id);
    }
    int MapCount() const { return int(m_maps.size()); }

    // Ticks until pred holds, waiting up to 5 ms between ticks; false when
    // 1,000 ticks did not make it.
    bool TickUntil(const std::function<bool()>& pred, int ticks = 1000)
    {
        // Ticks before it asks, so at least one tick runs even when pred already holds. The waits
        // take real time and leave m_clock alone.
        for (int i = 0; i < ticks; ++i) {
            Network_Tick();
            if (pred()) return true;
            Socket_Poll(nullptr, 0, 5000);
        }
        return false;
    }
    // Counts the events recorded so far in all, not those that are new since the call.
    bool TickUntilEvents(size_t count) { return TickUntil([&] { return events.size() >= count; }); }
    // Ticks a few times for what should not come.
    void TickSome(int ticks = 20)
    {
        for (int i = 0; i < ticks; ++i) {
            Network_Tick();
            Socket_Poll(nullptr, 0, 2000);
        }
    }

    std::string Console() const { return TestSupport_ConsoleText(m_console); }

    // Peers: plain loopback sockets that the fixture closes.
    SocketHandle Keep(SocketHandle h)
    {
        m_peers.push_back(h);
        return h;
    }
    void Drop(SocketHandle h)
    {
        // Blanked so that TearDown does not close the handle again, when the system may have given
        // its number to another socket.
        for (SocketHandle& p : m_peers)
            if (p == h) p = kNoSocket;
        Socket_Close(h);
    }
    SocketHandle PeerListen(uint16_t* port)
    {
        SocketHandle h = Keep(Socket_Open(SocketType::Stream));
        Socket_SetReuseAddress(h, true);
        SocketAddress at{Socket_LoopbackIp(), 0};
        EXPECT_EQ(Socket_Bind(h, at), 0);
        // The backlog lets the system finish up to several connects before the test accepts them.
        EXPECT_EQ(Socket_Listen(h, 8), 0);
        SocketAddress local;
        EXPECT_TRUE(Socket_LocalAddress(h, &local));
        *port = local.port;
        return h;
    }
    SocketHandle PeerUdp(uint16_t* port)
    {
        SocketHandle h = Keep(Socket_Open(SocketType::Datagram));
        SocketAddress at{Socket_LoopbackIp(), 0};
        EXPECT_EQ(Socket_Bind(h, at), 0);
        SocketAddress local;
        EXPECT_TRUE(Socket_LocalAddress(h, &local));
        *port = local.port;
        return h;
    }
    SocketHandle PeerConnect(uint16_t port)
    {
        SocketHandle h = Keep(Socket_Open(SocketType::Stream));
        EXPECT_EQ(Socket_Connect(h, SocketAddress{Socket_LoopbackIp(), port}), 0);
        return h;
    }
    SocketHandle PeerAccept(SocketHandle listener)
    {
        SocketPollEntry e{listener, kSocketPollIn, 0};
        if (Socket_Poll(&e, 1, 5000000) != 1) return kNoSocket;
        return Keep(Socket_Accept(listener, nullptr));
    }
    static void SendAll(SocketHandle h, const std::string& bytes)
    {
        // Expects one send to take everything, which suits writes that fit the system's buffers. A
        // failed ASSERT leaves only this function, not the test that called it.
        ASSERT_EQ(Socket_Send(h, bytes.data(), bytes.size()), long(bytes.size()));
    }
    // Reads until n bytes came, the stream ended, or 5 s passed.
    static std::string RecvUpTo(SocketHandle h, size_t n)
    {
        std::string out;
        while (out.size() < n) {
            SocketPollEntry e{h, kSocketPollIn, 0};
            // The 5 s begin anew for each piece that arrives.
            if (Socket_Poll(&e, 1, 5000000) != 1) break;
            char buf[4096];
            // Never asks for more than is missing, so bytes past n stay for the next call.
            const long got = Socket_Recv(h, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) break;
            out.append(buf, size_t(got));
        }
        return out;
    }
    // True when the peer's stream ends (within 5 s) with nothing more read.
    // Ticks until n bytes wait at the peer (the runner's side answers only
    // in its ticks), then reads them.
    std::string TickAndRecv(SocketHandle h, size_t n)
    {
        TickUntil([&] { return size_t(Socket_BytesAvailable(h)) >= n; });
        return RecvUpTo(h, n);
    }
    static bool RecvEnd(SocketHandle h)
    {
        SocketPollEntry e{h, kSocketPollIn, 0};
        if (Socket_Poll(&e, 1, 5000000) != 1) return false;
        char c;
        // Both an orderly end (0) and a reset (negative) count as the end. If a byte comes
        // instead, it is consumed and the result is false.
        return Socket_Recv(h, &c, 1, 0) <= 0;
    }

    static std::string Word(uint32_t v)
    {
        std::string s(4, '\0');
        // Lowest byte first: 12 becomes 0c 00 00 00.
        for (int i = 0; i < 4; ++i) s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
        return s;
    }
    static std::string Framed(const std::string& payload)
    {
        // The size word counts the payload alone: Framed("one") has 15 bytes and says 3.
        return Word(kNetPacketMagic) + Word(kNetPacketHeaderSize) + Word(uint32_t(payload.size())) + payload;
    }
    static std::string Greeting() { return std::string(kNetGreeting, kNetGreetingSize); }
    static std::string Answer() { return Word(kNetAnswerWord1) + Word(kNetAnswerWord2) + Word(16) + Word(0); }
    static std::string Confirmation() { return Word(kNetConfirmWord1) + Word(kNetConfirmWord2) + Word(12); }

    // A buffer holding the bytes; its id.
    static int BufferOf(const std::string& bytes)
    {
        // The test script owns this buffer; nothing here deletes it.
        const int id = Buffer_Create(int(bytes.size()), 0, 1);
        std::memcpy(Buffer_Lookup(id)->GetData(), bytes.data(), bytes.size());
        return id;
    }

    std::vector<NetEvent> events;
    std::function<void(const NetEvent&)> onEvent;
    NetTestClock m_clock;

private:
    static inline NetTest* s_current = nullptr;
    SocketHooks m_savedSocketHooks;
    NetworkHost m_savedHost;
    uint64_t (*m_savedSerial)(int) = nullptr;
    TErrStreamConsole m_console;
    tagIConsole* m_savedConsole = nullptr;
    std::map<int, std::vector<std::pair<std::string, std::string>>> m_maps;
    std::map<int, uint64_t> m_serials;
    uint64_t m_serialCount = 0;
    int m_nextMap = 0;
    int m_unused = 0;
    std::vector<SocketHandle> m_peers;
};
