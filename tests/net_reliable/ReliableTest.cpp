// Reliable UDP between loopback sockets of the table and plain peers, under
// a clock the test moves: numbering from 1, checksums, duplicates, batched
// and periodic acknowledgements, resends one a tick oldest first, and the
// bounds on what a peer can make the layer keep or cancel.
#include "BuiltinCalls.h"
#include "net_sockets/NetFixture.h"

#include "core/Crc32.h"
#include "net/Reliable.h"

namespace {

// Checks the reliable UDP layer from both ends: table sockets are driven through the script
// builtins and Network_Tick, while plain peer sockets send hand-built datagrams and read the raw
// replies. The datagrams used here start with a checksum, a kind and an id of four bytes each,
// followed by the body; kind 1 carries data and kind 2 acknowledged ids. Ids, the pending list and
// the peer records belong to the process, so the fixture resets them around each test. Two tests
// skip the sockets and call RELY_CheckPacket directly.
class ReliableUdp : public NetTest {
protected:
    // The base fixture comes first; the reset then makes the next id 1 again, which several tests
    // rely on. TearDown goes the other way round.
    void SetUp() override
    {
        NetTest::SetUp();
        RELY_ResetProcessState();
    }
    void TearDown() override
    {
        RELY_ResetProcessState();
        NetTest::TearDown();
    }
    // A UDP socket of the table on a port of its own, reliable unless asked.
    int NewSocket(uint16_t* port, bool reliable = true)
    {
        // Port 0 lets the system pick a free port, which is read back below, so tests running side
        // by side do not collide.
        const int id = int(CallBuiltinNumber("network_create_socket_ext", {1, 0}));
        // The function returns a value, so the fatal ASSERT forms, which return nothing, cannot be
        // used here.
        EXPECT_GE(id, 0);
        SocketAddress local;
        EXPECT_TRUE(Socket_LocalAddress(g_SocketSlots[id].socket->handle, &local));
        *port = local.port;
        if (reliable) CallBuiltin("network_set_config", {2, id});
        return id;
    }
    // The checksum covers everything after its own four bytes: kind, id and body. For a damaged
    // datagram one bit of it is flipped, so that it cannot match while the length and the other
    // fields stay valid.
    static std::string Datagram(uint32_t kind, uint32_t id, const std::string& body, bool damaged = false)
    {
        std::string d = Word(0) + Word(kind) + Word(id) + body;
        uint32_t crc = CRC32_Buffer(d.data() + 4, d.size() - 4);
        if (damaged) crc ^= 1;
        return Word(crc) + d.substr(4);
    }
    // The body of an acknowledgement: one word for each id, without a count, so the length of the
    // datagram tells how many there are.
    static std::string Ids(std::initializer_list<uint32_t> ids)
    {
        std::string s;
        for (uint32_t id : ids) s += Word(id);
        return s;
    }
    // The next datagram at a plain peer within 5 s ("" when none came).
    static std::string Next(SocketHandle peer, int64_t wait = 5000000)
    {
        SocketPollEntry e{peer, kSocketPollIn, 0};
        if (Socket_Poll(&e, 1, wait) != 1) return "";
        // Larger than the biggest UDP payload, so no datagram is cut short.
        char buf[65536];
        const long n = Socket_RecvFrom(peer, buf, sizeof buf, nullptr);
        return n > 0 ? std::string(buf, size_t(n)) : "";
    }
    // Reads a little-endian word: the bytes 02 01 00 00 give 258. The cast to uint8_t keeps bytes
    // from 0x80 up from being sign-extended. There is no length check, so callers check the size
    // first.
    static uint32_t WordAt(const std::string& d, size_t at)
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(d[at + size_t(i)]);
        return v;
    }
    static void SendTo(SocketHandle from, uint16_t port, const std::string& d)
    {
        ASSERT_EQ(Socket_SendTo(from, d.data(), d.size(), SocketAddress{Socket_LoopbackIp(), port}), long(d.size()));
    }
    int Send(int socket, uint16_t port, const std::string& payload, bool framed = true)
    {
        const int buffer = BufferOf(payload);
        const int rc = int(CallBuiltinNumber(framed ? "network_send_udp" : "network_send_udp_raw",
                                             {socket, "127.0.0.1", port, buffer, int(payload.size())}));
        // The buffer goes as soon as the send returns, so a later resend has to work from a copy
        // held by the reliable layer.
        Buffer_Delete(buffer);
        return rc;
    }
};

TEST_F(ReliableUdp, TwoSocketsExchangeOnceAndAcknowledge)
{
    uint16_t portA = 0, portB = 0;
    const int a = NewSocket(&portA);
    const int b = NewSocket(&portB);
    EXPECT_EQ(Send(a, portB, "hello"), 5);   // the payload size
    ASSERT_EQ(RELY_PendingCount(), 1);
    EXPECT_EQ(g_RELYPending->id, 1u);
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].payload, "hello");
    EXPECT_EQ(events[0].Int("id"), b);
    EXPECT_EQ(events[0].Int("port"), portA);
    EXPECT_EQ(RELY_PeerCount(b), 1);
    // After the acknowledgement interval b acknowledges with id 2; a drops
    // the pending packet and in its turn will acknowledge id 2.
    m_clock.now += 1100000;
    ASSERT_TRUE(TickUntil([] {
        for (RELYPending* r = g_RELYPending; r; r = r->next)
            if (r->id == 1) return false;
        return true;
    }));
    // Each socket now has a record of the other: b since the data arrived, a since the
    // acknowledgement did.
    EXPECT_EQ(RELY_PeerCount(-1), 2);
    EXPECT_EQ(events.size(), 1u);   // acknowledgements are not delivered
    // With id 1 gone the acknowledgement heads the list. It waits there like data until it is
    // acknowledged in its turn.
    RELYPending* ack = g_RELYPending;
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->id, 2u);
    EXPECT_TRUE(ack->acknowledgement);
    EXPECT_EQ(ack->socket, b);
}

TEST_F(ReliableUdp, TheFirstResendComesAfterThreeSecondsOneATickOldestFirst)
{
    uint16_t port = 0, peerPort = 0;
    const int a = NewSocket(&port);
    SocketHandle peer = PeerUdp(&peerPort);
    for (const char* text : {"one", "two", "three"}) EXPECT_EQ(Send(a, peerPort, text), int(std::strlen(text)));
    for (uint32_t id : {1u, 2u, 3u}) {
        const std::string d = Next(peer);
        // Twelve bytes of header and the text: 15 for "one" and "two", 17 for "three".
        ASSERT_EQ(d.size(), 12u + (id == 3 ? 5 : 3));
        EXPECT_EQ(WordAt(d, 4), 1u);
        EXPECT_EQ(WordAt(d, 8), id);
        EXPECT_EQ(WordAt(d, 0), CRC32_Buffer(d.data() + 4, d.size() - 4));
    }
    // 2.9 s after the sends nothing may be repeated; the 0.2 s added below make it 3.1 s, and the
    // three packets are due together.
    m_clock.now += 2900000;
    Network_Tick();
    EXPECT_EQ(Next(peer, 50000), "");
    m_clock.now += 200000;
    for (uint32_t id : {1u, 2u, 3u}) {
        Network_Tick();
        const std::string d = Next(peer);
        ASSERT_GE(d.size(), 12u);
        EXPECT_EQ(WordAt(d, 8), id);
        EXPECT_EQ(Next(peer, 20000), "");   // one a tick
    }
    // A resend does not take a packet off the list; only an acknowledgement would, and this peer
    // sends none.
    EXPECT_EQ(RELY_PendingCount(), 3);
}

TEST_F(ReliableUdp, DuplicatesAndDamagedDatagramsAreNotDelivered)
{
    uint16_t port = 0, peerPort = 0;
    const int a = NewSocket(&port);
    SocketHandle peer = PeerUdp(&peerPort);
    // Five datagrams go out below: id 500 twice, one with a bad checksum, one of kind 0 and one of
    // kind 7. Only the first 500 and the kind 0 one may become events.
    const std::string d = Datagram(1, 500, "payload");
    SendTo(peer, port, d);
    SendTo(peer, port, d);
    SendTo(peer, port, Datagram(1, 501, "damaged", true));
    SendTo(peer, port, Datagram(0, 0, "plain"));
    SendTo(peer, port, Datagram(7, 502, "odd kind"));
    ASSERT_TRUE(TickUntilEvents(2));
    // Further ticks give a wrongly accepted datagram the time to show up before the events are
    // counted.
    TickSome(5);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, "payload");
    // For kind 0 the id word is part of the payload, hence the four zero bytes before the text.
    EXPECT_EQ(events[1].payload, Word(0) + "plain");   // a plain datagram's payload starts at 8
    const std::string sender = "127.0.0.1:" + std::to_string(peerPort);
    EXPECT_NE(Console().find("Already received packet 500 from " + sender + "\n"), std::string::npos) << Console();
    EXPECT_NE(Console().find("RELY: crc on incoming packet from " + sender + " does not match, discarding!\n"),
              std::string::npos);
    EXPECT_NE(Console().find("RELY: malformed packet from " + sender + " (unknown type).  discarding!\n"),
              std::string::npos);
    (void)a;
}

TEST_F(ReliableUdp, WithoutReliableModeTheDatagramArrivesWhole)
{
    uint16_t port = 0, peerPort = 0;
    NewSocket(&port, false);
    SocketHandle peer = PeerUdp(&peerPort);
    const std::string d = Datagram(1, 9, "whole");
    SendTo(peer, port, d);
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].payload, d);
    // A framed send is a framed datagram, not a reliable one.
    uint16_t plainPort = 0;
    const int plain = NewSocket(&plainPort, false);
    // The result here is the whole datagram, 12 bytes of header and 6 of text; a reliable send
    // returns the payload size alone.
    EXPECT_EQ(Send(plain, peerPort, "framed"), 18);
    EXPECT_EQ(Next(peer), Framed("framed"));
    EXPECT_EQ(RELY_PendingCount(), 0);
}

TEST_F(ReliableUdp, A254thUnacknowledgedIdAcknowledgesAllAtOnce)
{
    uint16_t port = 0, peerPort = 0;
    NewSocket(&port);
    SocketHandle peer = PeerUdp(&peerPort);
    // Ids 1000 to 1253 are 254 packets. The first pause comes at 1023, when 1023 - 999 = 24 events
    // must have arrived.
    for (uint32_t id = 1000; id < 1254; ++id) {
        SendTo(peer, port, Datagram(1, id, "x"));
        if (id % 32 == 31) {
            ASSERT_TRUE(TickUntilEvents(size_t(id - 999)));   // keep the queue short
        }
    }
    // The last pause was at id 1247, so six packets may still be on their way.
    ASSERT_TRUE(TickUntilEvents(254));
    const std::string ack = Next(peer);
    // One datagram carries all the ids: 12 + 4 * 254 = 1028 bytes, in the order in which they
    // arrived.
    ASSERT_EQ(ack.size(), 12u + 4 * 254);
    EXPECT_EQ(WordAt(ack, 4), 2u);
    EXPECT_EQ(WordAt(ack, 8), 1u);   // the first id of this process
    for (uint32_t i = 0; i < 254; ++i) EXPECT_EQ(WordAt(ack, 12 + 4 * i), 1000 + i);
    EXPECT_EQ(WordAt(ack, 0), CRC32_Buffer(ack.data() + 4, ack.size() - 4));
}

TEST_F(ReliableUdp, AcknowledgementsOnlyCancelWhatWentToTheirSender)
{
    uint16_t port = 0, peerPort = 0, otherPort = 0;
    const int a = NewSocket(&port);
    SocketHandle peer = PeerUdp(&peerPort);
    SocketHandle other = PeerUdp(&otherPort);
    EXPECT_EQ(Send(a, peerPort, "to peer"), 7);
    const uint32_t id = g_RELYPending->id;
    SendTo(other, port, Datagram(2, 900, Ids({id})));   // forged, from another port
    // The peer record shows that the acknowledgement from the wrong port has been handled; only
    // then does a packet still pending prove that it was ignored.
    ASSERT_TRUE(TickUntil([] { return RELY_PeerCount(-1) == 1; }));
    EXPECT_EQ(RELY_PendingCount(), 1);
    SendTo(peer, port, Datagram(2, 901, Ids({id})));
    ASSERT_TRUE(TickUntil([] { return RELY_PendingCount() == 0; }));
}

TEST_F(ReliableUdp, ADestroyedSocketStopsResendingAndItsIndexStartsAfresh)
{
    uint16_t port = 0, peerPort = 0;
    const int a = NewSocket(&port);
    SocketHandle peer = PeerUdp(&peerPort);
    EXPECT_EQ(Send(a, peerPort, "lost"), 4);
    EXPECT_EQ(Next(peer).size(), 16u);
    SendTo(peer, port, Datagram(1, 42, "first life"));
    ASSERT_TRUE(TickUntilEvents(1));
    // Destroying the socket must drop both its unacknowledged packets and its memory of peers; the
    // ten seconds that follow are well past the resend time and must stay silent.
    CallBuiltin("network_destroy", {a});
    EXPECT_EQ(RELY_PendingCount(), 0);
    EXPECT_EQ(RELY_PeerCount(a), 0);
    m_clock.now += 10000000;
    TickSome(3);
    EXPECT_EQ(Next(peer, 20000), "");
    // The same index again: the peer's id 42 is new to it.
    uint16_t again = 0;
    // The test depends on the freed index being handed out again, since what the layer remembers
    // is kept by index.
    EXPECT_EQ(NewSocket(&again), a);
    SendTo(peer, again, Datagram(1, 42, "second life"));
    ASSERT_TRUE(TickUntilEvents(2));
    EXPECT_EQ(events[1].payload, "second life");
}

TEST_F(ReliableUdp, ASocketKeepsAtMost256Peers)
{
    for (int port = 1; port <= 10000; ++port)
        RELY_CheckPacket(5, reinterpret_cast<const uint8_t*>(Datagram(1, 7, "x").data()), 13, "127.0.0.1", port);
    EXPECT_EQ(RELY_PeerCount(5), kRELYMaxPeersPerSocket);
    // The ones kept are those heard from last.
    EXPECT_NE(RELY_FindPeer(5, "127.0.0.1", 10000), nullptr);
    EXPECT_EQ(RELY_FindPeer(5, "127.0.0.1", 1), nullptr);
    // The bound counts for each socket alone: index 6 takes a first peer although index 5 is full.
    RELY_CheckPacket(6, reinterpret_cast<const uint8_t*>(Datagram(1, 7, "x").data()), 13, "127.0.0.1", 1);
    EXPECT_EQ(RELY_PeerCount(6), 1);
}

TEST_F(ReliableUdp, ShortDatagramsAreDiscardedWithTheirLine)
{
    const std::string full = Datagram(1, 3, "");
    for (int length = 0; length < 12; ++length) {
        // Each prefix carries a correct checksum of its own bytes.
        std::string d = full.substr(0, size_t(length));
        // Below four bytes there is no room for a checksum, and size() - 4 would wrap round to a
        // huge length.
        if (length >= 4) {
            const uint32_t crc = CRC32_Buffer(d.data() + 4, d.size() - 4);
            d = Word(crc) + d.substr(4);
        }
        EXPECT_EQ(RELY_CheckPacket(0, reinterpret_cast<const uint8_t*>(d.data()), length, "10.0.0.1", 5), nullptr)
            << length;
    }
    size_t lines = 0;
    for (size_t at = 0; (at = Console().find("RELY: malformed packet from 10.0.0.1:5", at)) != std::string::npos; ++at)
        ++lines;
    // One line for each length from 0 to 11. As the checksums are right where there is one, the
    // length alone is the reason, and no peer may be recorded for it.
    EXPECT_EQ(lines, 12u);
    EXPECT_EQ(RELY_PeerCount(-1), 0);
}

} // namespace
