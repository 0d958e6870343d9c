// Framed packets of 64 bytes from a loopback sender (a thread writing as
// fast as it can) delivered as networking events by the network tick: each
// event puts its payload into a buffer of the pool, refills the event map
// (the data-structure maps, as the runner's wiring connects them) and calls a
// native handler; against a plain poll and recv loop that parses the same
// stream's headers. Goal: at least a third of the plain loop's packets per
// second (the floor is the recv calls). The machine's load moves both, so
// compare them within one run, alternated:
//   bench_network --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "core/Console.h"
#include "library/Function_Data_Structures.h"
#include "net/Function_Network.h"
#include "net/NetworkProtocol.h"
#include "net/nxSocket.h"
#include "platform/Socket.h"
#include "runtime/Wiring.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kPayload = 64;

int64_t g_Handled = 0;

// The runner's own event-map hosts (the data-structure maps, as the wiring
// connects them), with a native handler in place of the objects' events.
void UseRunnerHosts()
{
    g_bNoStdout = true;
    static bool connected = false;
    if (!connected) Runner_Connect();
    connected = true;
    g_NetworkHost.raiseEvent = [](bool) { ++g_Handled; };
}

// A sender thread writing framed packets into a loopback connection.
struct Sender {
    SocketHandle listener = kNoSocket, peer = kNoSocket;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
    Sender()
    {
        listener = Socket_Open(SocketType::Stream);
        Socket_Bind(listener, SocketAddress{Socket_LoopbackIp(), 0});
        Socket_Listen(listener, 1);
        SocketAddress local;
        Socket_LocalAddress(listener, &local);
        port = local.port;
    }
    void Start()
    {
        peer = Socket_Accept(listener, nullptr);
        thread = std::thread([this] {
            std::vector<uint8_t> block;
            for (int i = 0; i < 256; ++i) {
                uint8_t packet[kPayload + 12];
                const uint32_t words[3] = {kNetPacketMagic, kNetPacketHeaderSize, kPayload};
                std::memcpy(packet, words, 12);
                std::memset(packet + 12, i, kPayload);
                block.insert(block.end(), packet, packet + sizeof packet);
            }
            while (!stop.load(std::memory_order_relaxed)) {
                SocketPollEntry e{peer, kSocketPollOut, 0};
                if (Socket_Poll(&e, 1, 10000) != 1) continue;
                if (Socket_Send(peer, block.data(), block.size()) < 0) break;
            }
        });
    }
    ~Sender()
    {
        stop = true;
        if (thread.joinable()) thread.join();
        Socket_Close(peer);
        Socket_Close(listener);
    }
};

void BM_TickDeliversFramedPackets(benchmark::State& state)
{
    UseRunnerHosts();
    Sender sender;
    const int slot = Network_AllocSlot();
    auto* s = new nxSocket(kNetTcp);
    g_SocketSlots[slot].socket = s;
    s->id = slot;
    s->AllocReceiveBuffer(kNetSocketBufferSize);
    if (s->ConnectRaw("127.0.0.1", sender.port) != 0) {
        state.SkipWithError("no connection");
        return;
    }
    sender.Start();
    g_Handled = 0;
    for (auto _ : state) {
        SocketPollEntry e{s->handle, kSocketPollIn, 0};
        Socket_Poll(&e, 1, 10000);
        Network_Tick();
    }
    state.SetItemsProcessed(g_Handled);
    sender.stop = true;
    Network_ResetRunState();
}
BENCHMARK(BM_TickDeliversFramedPackets)->UseRealTime()->MinTime(2.0);

// What one data event costs without any socket: the buffer filled and put in
// the pool, the event map refilled with its six keys, the handler called, the
// buffer taken out again; the same hosts as the tick above.
void BM_DataEventWithoutSocket(benchmark::State& state)
{
    UseRunnerHosts();
    nxSocket from(kNetTcp);
    std::memcpy(from.addressText, "127.0.0.1", 10);
    uint8_t payload[kPayload];
    std::memset(payload, 7, sizeof payload);
    g_Handled = 0;
    for (auto _ : state) Network_DeliverPayload(from, payload, kPayload);
    state.SetItemsProcessed(g_Handled);
    Network_ResetRunState();
}
BENCHMARK(BM_DataEventWithoutSocket)->UseRealTime()->MinTime(2.0);

void BM_PlainRecvLoop(benchmark::State& state)
{
    Sender sender;
    SocketHandle h = Socket_Open(SocketType::Stream);
    if (Socket_Connect(h, SocketAddress{Socket_LoopbackIp(), sender.port}) != 0) {
        state.SkipWithError("no connection");
        return;
    }
    Socket_SetNonBlocking(h, true);
    sender.Start();
    std::vector<uint8_t> buffer(65536);
    size_t held = 0;
    int64_t packets = 0;
    for (auto _ : state) {
        SocketPollEntry e{h, kSocketPollIn, 0};
        Socket_Poll(&e, 1, 10000);
        for (;;) {
            const long n = Socket_Recv(h, buffer.data() + held, buffer.size() - held, 0);
            if (n <= 0) break;
            held += size_t(n);
            size_t at = 0;
            while (held - at >= 12) {
                uint32_t words[3];
                std::memcpy(words, buffer.data() + at, 12);
                const size_t whole = 12 + words[2];
                if (words[0] != kNetPacketMagic || held - at < whole) break;
                benchmark::DoNotOptimize(buffer.data() + at + 12);
                ++packets;
                at += whole;
            }
            std::memmove(buffer.data(), buffer.data() + at, held - at);
            held -= at;
        }
    }
    state.SetItemsProcessed(packets);
    sender.stop = true;
    Socket_Close(h);
}
BENCHMARK(BM_PlainRecvLoop)->UseRealTime()->MinTime(2.0);

} // namespace
