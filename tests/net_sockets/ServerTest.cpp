// Servers of the table against loopback peers: the greeting and the answer,
// raw servers, refusals, disconnects, a client that cannot be greeted,
// clients that outlive their server, UDP servers, and a blocking connect to a
// server of the same process.
#include "NetFixture.h"
#include "BuiltinCalls.h"

#include <sys/socket.h>

namespace {

// Fixture for the server tests: NewServer makes the server and records its port, Join connects a
// peer to that port and ticks until the server has dealt with it. A test stores the returned id in
// server itself, and must do so before Join, because Count reads zero while server is negative.
class Servers : public NetTest {
protected:
    int NewServer(int type, int maximum, bool raw = false)
    {
        // Port 0 lets the system pick a free port, so no test depends on a fixed one. The port
        // really bound is then read back from the server's main socket, for peers to connect to.
        const int id = int(CallBuiltinNumber(raw ? "network_create_server_raw" : "network_create_server", {type, 0, maximum}));
        EXPECT_GE(id, 0);
        port = uint16_t(g_SocketSlots[id].server->mainSocket->port);
        EXPECT_NE(port, 0);
        return id;
    }
    // A peer connected and accepted by the server (the tick that accepts it).
    SocketHandle Join()
    {
        SocketHandle h = PeerConnect(port);
        const int before = Count();
        // Two outcomes end the wait: the count rises on acceptance, or the peer has something to
        // read, which also covers a refusal that leaves the count as it was.
        EXPECT_TRUE(TickUntil([&] { return Count() > before || !Pending(h); }));
        return h;
    }
    // True while the peer has nothing to read. The zero timeout makes it a mere look, and a
    // connection closed by the other end counts as readable, so it gives false too.
    bool Pending(SocketHandle h)
    {
        SocketPollEntry e{h, kSocketPollIn, 0};
        return Socket_Poll(&e, 1, 0) == 0;
    }
    int Count() const { return server >= 0 ? g_SocketSlots[server].server->clientCount : 0; }
    // Stays -1 while there is no server; tests that destroy theirs set it back so that Count does
    // not look into a freed slot.
    int server = -1;
    uint16_t port = 0;
};

TEST_F(Servers, AGreetedClientGetsEighteenBytesAndConnectsOnItsAnswer)
{
    server = NewServer(0, 4);
    SocketHandle peer = Join();
    // Taking exactly the greeting's bytes off the stream is what lets the Pending check below
    // prove that nothing follows them.
    EXPECT_EQ(RecvUpTo(peer, kNetGreetingSize), Greeting());
    TickSome(3);
    EXPECT_TRUE(Pending(peer));    // exactly the greeting, nothing more
    EXPECT_TRUE(events.empty());   // not before the answer
    SendAll(peer, Answer());
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(RecvUpTo(peer, 12), Confirmation());
    const NetEvent& e = events[0];
    EXPECT_EQ(e.Keys(), "type,id,socket,port,ip");
    EXPECT_EQ(e.Get("type"), "1");
    EXPECT_EQ(e.Int("id"), server);
    EXPECT_EQ(e.Int("socket"), server + 1);   // the next free id
    EXPECT_EQ(e.Int("port"), port);           // the server's own port
    EXPECT_EQ(e.Get("ip"), "127.0.0.1");
    EXPECT_TRUE(g_SocketSlots[server + 1].serverClient);
    EXPECT_NE(Console().find("Client(1) Connected: 127.0.0.1\n"), std::string::npos) << Console();

    // Its packets arrive with its id, address and the server's port.
    SendAll(peer, Framed("from the client"));
    ASSERT_TRUE(TickUntilEvents(2));
    EXPECT_EQ(events[1].payload, "from the client");
    EXPECT_EQ(events[1].Int("id"), server + 1);
    EXPECT_EQ(events[1].Int("port"), port);

    // It leaves: the event names the index it had, free again by then.
    bool freeInEvent = false;
    // The slot is inspected inside the event, since a look after the tick could not tell whether
    // it was freed before or after the event ran. The flag starts false, so a missing disconnect
    // event fails as well.
    onEvent = [&](const NetEvent& ev) {
        if (ev.Get("type") == "2") freeInEvent = !g_SocketSlots[ev.Int("socket")].inUse;
    };
    Drop(peer);
    ASSERT_TRUE(TickUntilEvents(3));
    EXPECT_EQ(events[2].Get("type"), "2");
    EXPECT_EQ(events[2].Int("socket"), server + 1);
    EXPECT_EQ(events[2].Int("port"), port);
    EXPECT_TRUE(freeInEvent);
    EXPECT_EQ(Count(), 0);
    EXPECT_NE(Console().find("Client(1) Disconnected: 127.0.0.1\n"), std::string::npos);
}

TEST_F(Servers, AnAnswerSplitTwelveAndFourIsAcceptedOnTheTwelve)
{
    server = NewServer(0, 4);
    SocketHandle peer = Join();
    EXPECT_EQ(RecvUpTo(peer, kNetGreetingSize), Greeting());
    const std::string answer = Answer();
    // Twelve bytes are enough to log in, so the connect event comes before the rest has been sent.
    SendAll(peer, answer.substr(0, 12));
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].Get("type"), "1");
    // The login does not swallow the late remainder: it reaches the game as a data event holding
    // just those unframed bytes.
    SendAll(peer, answer.substr(12));
    ASSERT_TRUE(TickUntilEvents(2));
    EXPECT_EQ(events[1].Get("type"), "3");
    EXPECT_EQ(events[1].payload, answer.substr(12));
}

// A client's stream is read in pieces of its 4096-byte buffer: packets that
// a piece cuts, and many in one piece, reach the game whole, in order, in the
// tick that finds them waiting.
TEST_F(Servers, AClientsPacketsAreCutOutOfReadsOfItsBuffer)
{
    server = NewServer(0, 4);
    SocketHandle peer = Join();
    EXPECT_EQ(RecvUpTo(peer, kNetGreetingSize), Greeting());
    SendAll(peer, Answer());
    ASSERT_TRUE(TickUntilEvents(1));
    nxSocket* client = g_SocketSlots[server + 1].socket;
    ASSERT_NE(client, nullptr);
    std::string stream;
    std::vector<std::string> payloads;
    for (int i = 0; i < 200; ++i) {
        // Lengths run 0, 53, 106, 159, 212, 265, then 318 % 301 = 17, and so on, so packet borders
        // fall at shifting places in the buffer. The first packet is empty and must still raise
        // its event. The letter changes with each packet, which exposes swapped neighbours.
        payloads.push_back(std::string(size_t((i * 53) % 301), char('A' + i % 26)));
        stream += Framed(payloads.back());
    }
    // Guards the premise of the test: with more than four buffers' worth of data, a single read
    // cannot take it all.
    ASSERT_GT(stream.size(), size_t(4 * kNetClientBufferSize));
    SendAll(peer, stream);
    bool waiting = false;
    for (int i = 0; i < 1000 && !waiting; ++i) {
        // The whole stream has to be waiting before the one tick below, otherwise a slow loopback
        // would look like a packet left behind. A poll without entries serves as a 5 ms sleep, so
        // the wait gives up after about five seconds.
        waiting = Socket_BytesAvailable(client->handle) >= int(stream.size());
        if (!waiting) Socket_Poll(nullptr, 0, 5000);
    }
    ASSERT_TRUE(waiting);
    Network_Tick();
    // One more than the packets, because events[0] is the connect; packet i is therefore events[i
    // + 1].
    ASSERT_EQ(events.size(), payloads.size() + 1);
    for (size_t i = 0; i < payloads.size(); ++i) {
        ASSERT_EQ(events[i + 1].payload, payloads[i]) << i;
        ASSERT_EQ(events[i + 1].Int("id"), server + 1) << i;
    }
}

TEST_F(Servers, AWrongAnswerFailsTheLoginWithoutAnEvent)
{
    server = NewServer(0, 4);
    SocketHandle peer = Join();
    EXPECT_EQ(RecvUpTo(peer, kNetGreetingSize), Greeting());
    SendAll(peer, std::string(16, 'x'));
    // Join has already seen the client counted, so a count of zero here means it was admitted
    // first and then dropped for its answer.
    ASSERT_TRUE(TickUntil([&] { return Count() == 0; }));
    EXPECT_NE(Console().find("ERROR: login failed\n"), std::string::npos);
    EXPECT_FALSE(g_SocketSlots[server + 1].inUse);
    EXPECT_TRUE(RecvEnd(peer));
    // Extra ticks give a belated event the chance to show up before the list is checked.
    TickSome(3);
    EXPECT_TRUE(events.empty());   // nor a disconnect: it never logged in
}

TEST_F(Servers, ARawServerRaisesTheConnectInTheAcceptingTick)
{
    // Without a handshake there is no answer to wait for, so acceptance itself raises the connect,
    // and bytes without a frame are delivered as they came.
    server = NewServer(0, 4, true);
    SocketHandle peer = PeerConnect(port);
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].Get("type"), "1");
    EXPECT_EQ(Count(), 1);
    SendAll(peer, "raw bytes");
    ASSERT_TRUE(TickUntilEvents(2));
    EXPECT_EQ(events[1].payload, "raw bytes");
    // No greeting came.
    EXPECT_TRUE(Pending(peer));
}

TEST_F(Servers, AFullServerSaysGoodbyeAndAdmitsTheNextOnceOneLeft)
{
    server = NewServer(0, 1, true);
    SocketHandle first = PeerConnect(port);
    ASSERT_TRUE(TickUntilEvents(1));
    SocketHandle second = PeerConnect(port);
    // The refused peer never raises the count, so the wait is for its socket to become readable.
    ASSERT_TRUE(TickUntil([&] { return !Pending(second); }));
    EXPECT_EQ(RecvUpTo(second, 64), "TQ:BYE");
    EXPECT_NE(Console().find("Client Refused: 127.0.0.1\n"), std::string::npos);
    EXPECT_EQ(Count(), 1);
    Drop(first);
    // The place becomes free only when a tick notices that the first peer has gone, so the third
    // must not connect earlier.
    ASSERT_TRUE(TickUntil([&] { return Count() == 0; }));
    SocketHandle third = PeerConnect(port);
    ASSERT_TRUE(TickUntil([&] { return Count() == 1; }));
    (void)third;
    // Raw: connect, disconnect, connect.
    ASSERT_EQ(events.size(), 3u);
    // The refused peer raised no event at all, neither a connect nor a disconnect.
    EXPECT_EQ(events[1].Get("type"), "2");
    EXPECT_EQ(events[2].Get("type"), "1");
}

TEST_F(Servers, AClientThatCannotBeGreetedIsFreed)
{
    server = NewServer(0, 1);
    // The peer resets the connection before the server greets it.
    SocketHandle peer = PeerConnect(port);
    // Linger on with a time of zero makes the close send a reset instead of an orderly end.
    ASSERT_EQ(Socket_SetLinger(peer, true, 0), 0);
    Drop(peer);
    // A fixed number of ticks, as no event announces this failure and there is nothing to wait
    // for.
    TickSome(10);
    EXPECT_EQ(Count(), 0);
    for (int i = server + 1; i < kNetSlotCount; ++i) EXPECT_FALSE(g_SocketSlots[i].inUse) << i;
    // The one place is free for the next client.
    SocketHandle next = Join();
    // With a maximum of one, a place still held by the lost client would bring the refusal text
    // here instead of the greeting.
    EXPECT_EQ(RecvUpTo(next, kNetGreetingSize), Greeting());
    EXPECT_EQ(Count(), 1);
}

TEST_F(Servers, ClientsOutliveTheirServer)
{
    server = NewServer(0, 4, true);
    SocketHandle peer = PeerConnect(port);
    ASSERT_TRUE(TickUntilEvents(1));
    const int client = events[0].Int("socket");
    CallBuiltin("network_destroy", {server});
    server = -1;
    EXPECT_TRUE(g_SocketSlots[client].inUse);
    // The entry survives but is no longer marked as belonging to a server; the tick goes on
    // reading it as the data below shows.
    EXPECT_FALSE(g_SocketSlots[client].serverClient);
    SendAll(peer, "still here");
    ASSERT_TRUE(TickUntilEvents(2));
    EXPECT_EQ(events[1].payload, "still here");
    EXPECT_EQ(events[1].Int("id"), client);
}

TEST_F(Servers, DestroyingTheServerInItsEventIsSafe)
{
    server = NewServer(0, 4, true);
    onEvent = [&](const NetEvent& e) {
        // In a connect event "id" is the server and "socket" the new client, so this destroys the
        // server while its own tick is still accepting.
        if (e.Get("type") == "1") CallBuiltin("network_destroy", {e.Int("id")});
    };
    SocketHandle a = PeerConnect(port);
    // The second peer is connected before the first tick, so it is already waiting when the event
    // destroys the server. It must not get an event of its own.
    SocketHandle b = PeerConnect(port);
    ASSERT_TRUE(TickUntilEvents(1));
    TickSome(5);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(g_SocketSlots[server].inUse);
    server = -1;
    (void)a;
    (void)b;
}

TEST_F(Servers, AUdpServerReportsEachSender)
{
    server = NewServer(1, 4);
    uint16_t portA = 0, portB = 0;
    SocketHandle a = PeerUdp(&portA);
    SocketHandle b = PeerUdp(&portB);
    const SocketAddress to{Socket_LoopbackIp(), port};
    ASSERT_EQ(Socket_SendTo(a, "from a", 6, to), 6);
    // Waiting for the first datagram before sending the second fixes the order of the events.
    ASSERT_TRUE(TickUntilEvents(1));
    const std::string framed = Framed("from b");
    ASSERT_EQ(Socket_SendTo(b, framed.data(), framed.size(), to), long(framed.size()));
    ASSERT_TRUE(TickUntilEvents(2));
    EXPECT_EQ(events[0].payload, "from a");
    EXPECT_EQ(events[0].Int("port"), portA);
    // A UDP sender gets no entry of its own: the id is the server's, and only the address and port
    // tell senders apart. The unframed and the framed datagram both arrive as the bare payload.
    EXPECT_EQ(events[0].Int("id"), server);
    EXPECT_EQ(events[1].payload, "from b");
    EXPECT_EQ(events[1].Int("port"), portB);
    EXPECT_EQ(events[1].Get("ip"), "127.0.0.1");
    // The server answers the last sender through its entry.
    const int buffer = BufferOf("answer");
    EXPECT_EQ(CallBuiltinNumber("network_send_udp_raw", {server, "127.0.0.1", portB, buffer, 6}), 6);
    SocketPollEntry e{b, kSocketPollIn, 0};
    ASSERT_EQ(Socket_Poll(&e, 1, 5000000), 1);
    char got[16];
    EXPECT_EQ(Socket_RecvFrom(b, got, sizeof got, nullptr), 6);
}

TEST_F(Servers, ABlockingConnectToAServerOfThisProcessSucceeds)
{
    server = NewServer(0, 4);
    const int client = int(CallBuiltinNumber("network_create_socket", {0}));
    // Both ends live on this one thread, so the connect has to serve the server while it waits.
    // The connect event is therefore expected before any tick is made here.
    EXPECT_EQ(CallBuiltinNumber("network_connect", {client, "127.0.0.1", port}), 0);
    // The server accepted, greeted and confirmed during the connect's waits.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Get("type"), "1");
    const int accepted = events[0].Int("socket");
    const int buffer = BufferOf("loop");
    // The result counts the 12 bytes of framing: 4 + 12 = 16 here, and 3 + 12 = 15 for the shorter
    // packet sent back from the same buffer.
    EXPECT_EQ(CallBuiltinNumber("network_send_packet", {client, buffer, 4}), 16);
    ASSERT_TRUE(TickUntilEvents(2));
    EXPECT_EQ(events[1].Int("id"), accepted);
    EXPECT_EQ(events[1].payload, "loop");
    EXPECT_EQ(CallBuiltinNumber("network_send_packet", {accepted, buffer, 3}), 15);
    ASSERT_TRUE(TickUntilEvents(3));
    EXPECT_EQ(events[2].Int("id"), client);
    EXPECT_EQ(events[2].payload, "loo");
}

TEST_F(Servers, ServerArgumentsAndTheTableLimits)
{
    EXPECT_EQ(CallBuiltinNumber("network_create_server", {3, 0, 4}), -1);   // no such kind
    // The table holds 1,024 entries.
    std::vector<int> ids;
    for (int i = 0; i < kNetSlotCount; ++i) ids.push_back(int(CallBuiltinNumber("network_create_socket", {0})));
    // The first id is 0, so the refused server above has not kept a slot.
    EXPECT_EQ(ids.front(), 0);
    EXPECT_EQ(ids.back(), kNetSlotCount - 1);
    // The table is full at this point, which makes the freed slot the only one that can be handed
    // out.
    CallBuiltin("network_destroy", {10});
    EXPECT_EQ(CallBuiltinNumber("network_create_socket", {0}), 10);   // lowest first
}

TEST(SocketSet, HandlesStayCompactAndFollowTheirEntries)
{
    SSocketSet set;
    nxSocket a(kNetTcp), b(kNetTcp), c(kNetTcp);
    // Made-up numbers that only tell the entries apart; the set is exercised without opening a
    // socket.
    a.handle = 40;
    b.handle = 41;
    c.handle = 42;
    set.Add(&a);
    set.Add(&b);
    set.Add(&c);
    EXPECT_EQ(set.count, 3);
    b.handle = kNoSocket;   // closed since: still removed by the handle it came with
    EXPECT_TRUE(set.Remove(&b));
    EXPECT_FALSE(set.Remove(&b));
    EXPECT_EQ(set.count, 2);
    EXPECT_EQ(set.handles[0].handle, 40);
    // The two arrays behave differently on removal: handles close up to 40, 42, while sockets
    // keeps a hole at index 1. An index into one is thus not an index into the other.
    EXPECT_EQ(set.handles[1].handle, 42);
    EXPECT_EQ(set.sockets[1], nullptr);
    nxSocket d(kNetTcp);
    d.handle = 43;
    set.Add(&d);
    // The new socket fills the hole at index 1, yet its handle is appended as the third, after 42.
    EXPECT_EQ(set.sockets[1], &d);
    EXPECT_EQ(set.handles[2].handle, 43);
    a.handle = b.handle = c.handle = d.handle = kNoSocket;   // none of them is open
}

} // namespace
