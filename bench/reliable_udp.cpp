// Reliable packets of 64 bytes between two loopback UDP sockets of the
// table: RELY_SendReliable on one, nxSocket::ReceiveUDP (checksum, ring of
// ids, delivery) on the other, acknowledgements going back through the
// tick; against unframed datagrams between the same two sockets through the
// raw send and receive. Goal: at least half the raw rate (the floor is one
// sendto and one recvfrom a packet; acknowledgements add one datagram per
// 254 packets).
#include "core/Console.h"
#include "files/Buffer_Pool.h"
#include "files/IBuffer.h"
#include "net/Function_Network.h"
#include "net/Reliable.h"
#include "net/nxSocket.h"
#include "platform/Socket.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int kPayload = 64;
constexpr int kBatch = 64;   // packets sent before the receiver reads

int64_t g_Delivered = 0;

struct TwoSockets {
    int a = -1, b = -1;
    int portB = 0;
    int buffer = -1;
    TwoSockets(bool reliable)
    {
        g_bNoStdout = true;
        g_NetworkHost.raiseEvent = [](bool) { ++g_Delivered; };
        a = Make(reliable);
        b = Make(reliable);
        SocketAddress local;
        Socket_LocalAddress(g_SocketSlots[b].socket->handle, &local);
        portB = local.port;
        buffer = Buffer_Create(kPayload, 0, 1);
        std::memset(Buffer_Lookup(buffer)->GetData(), 'p', kPayload);
    }
    ~TwoSockets()
    {
        Buffer_Delete(buffer);
        Network_ResetRunState();
        RELY_ResetProcessState();
        g_NetworkHost = NetworkHost{};
    }
    static int Make(bool reliable)
    {
        const int slot = Network_AllocSlot();
        auto* s = new nxSocket(kNetUdp);
        g_SocketSlots[slot].socket = s;
        s->id = slot;
        s->AllocReceiveBuffer(kNetSocketBufferSize);
        s->CreateOSSocket();
        Socket_SetNonBlocking(s->handle, true);
        s->Bind(SocketAddress{Socket_LoopbackIp(), 0});
        s->reliable = reliable;
        return slot;
    }
};

void BM_ReliablePackets(benchmark::State& state)
{
    TwoSockets pair(true);
    nxSocket* receiver = g_SocketSlots[pair.b].socket;
    g_Delivered = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) RELY_SendReliable(pair.a, "127.0.0.1", pair.portB, pair.buffer, kPayload);
        receiver->ReceiveUDP();
        // Acknowledgements go back and are taken by the sender.
        g_SocketSlots[pair.a].socket->ReceiveUDP();
    }
    state.SetItemsProcessed(g_Delivered);
}
BENCHMARK(BM_ReliablePackets)->UseRealTime();

void BM_RawDatagrams(benchmark::State& state)
{
    TwoSockets pair(false);
    nxSocket* sender = g_SocketSlots[pair.a].socket;
    nxSocket* receiver = g_SocketSlots[pair.b].socket;
    const uint8_t* data = Buffer_Lookup(pair.buffer)->GetData();
    int64_t received = 0;
    uint8_t in[2048];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) sender->SendUDP("127.0.0.1", pair.portB, data, kPayload, false);
        for (int i = 0; i < kBatch; ++i) {
            if (receiver->RecvFrom(in, sizeof in, nullptr, nullptr) <= 0) break;
            ++received;
        }
    }
    state.SetItemsProcessed(received);
}
BENCHMARK(BM_RawDatagrams)->UseRealTime();

} // namespace
