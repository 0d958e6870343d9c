// Client sockets of the table: names, connects (blocking, non-blocking,
// refused), the non-blocking handshake, framing on both sides, UDP and
// broadcasts, and the mends of what a peer could do to the reader.
#include "NetFixture.h"
#include "BuiltinCalls.h"

#include <thread>

namespace {

// Raised on each call of TestResolve, so that a test can tell a name settled by the parser alone
// from one that went to the resolver.
int g_resolverCalls = 0;
// Put in g_SocketHooks.resolve, so no test depends on the machine's name service. The comparison
// is exact, and *ip is written only on success, so a caller has to look at the result first.
int TestResolve(const char* host, uint32_t* ip)
{
    ++g_resolverCalls;
    if (std::strcmp(host, "LocalHost") == 0 || std::strcmp(host, "peer.test") == 0) {
        *ip = Socket_LoopbackIp();
        return 0;
    }
    return -2;   // as getaddrinfo's "no such name"
}

class ClientSockets : public NetTest {
protected:
    void SetUp() override
    {
        // The base saves g_SocketHooks here and restores it in TearDown. Set before this call, the
        // test's resolver would be saved as the original and outlive the test.
        NetTest::SetUp();
        g_SocketHooks.resolve = TestResolve;
        g_resolverCalls = 0;
    }
    // Type 0 is used here for stream sockets and 1 for datagram sockets; the result is an index
    // into g_SocketSlots.
    int NewSocket(int type) { return int(CallBuiltinNumber("network_create_socket", {type})); }
    // Does no checking: the id has to be that of a client socket, since a server's slot is reached
    // through its server member instead.
    nxSocket* SocketAt(int id) { return g_SocketSlots[id].socket; }
};

TEST_F(ClientSockets, NamesResolveWithoutTheSystemResolver)
{
    struct Case {
        const char* host;
        bool resolves;
        const char* text;
        // Counts the calls of the first lookup only; the check stands before the second one.
        int resolverCalls;
    };
    static const Case kCases[] = {
        {"localhost", true, "127.0.0.1", 0},   // exactly this spelling skips the resolver
        {"LocalHost", true, "127.0.0.1", 1},
        {"peer.test", true, "127.0.0.1", 1},
        {"10.20.30.40", true, "10.20.30.40", 0},
        {"255.255.255.255", false, "", 1},    // not a dotted address to the parser
        {"no.such.name", false, "", 1},
    };
    for (const Case& c : kCases) {
        g_resolverCalls = 0;
        // Room for the longest dotted address, 15 characters, and its terminator.
        char text[16] = {};
        EXPECT_EQ(Network_ResolveToText(c.host, text), c.resolves) << c.host;
        if (c.resolves) {
            EXPECT_STREQ(text, c.text) << c.host;
        }
        // Has to come before network_resolve below, which looks the same name up again and could
        // raise the count.
        EXPECT_EQ(g_resolverCalls, c.resolverCalls) << c.host;
        EXPECT_EQ(CallBuiltin("network_resolve", {c.host}).Text(), c.text) << c.host;
    }
}

TEST_F(ClientSockets, ABadNameGivesMinusOneAndNoHandle)
{
    const int id = NewSocket(0);
    EXPECT_EQ(CallBuiltinNumber("network_connect_raw", {id, "no.such.name", 80}), -1);
    EXPECT_EQ(SocketAt(id)->handle, kNoSocket);
    // A datagram to a name that does not resolve fails too (the resolver's
    // own code is not a success).
    const int udp = NewSocket(1);
    const int buffer = BufferOf("abc");
    EXPECT_EQ(CallBuiltinNumber("network_send_udp_raw", {udp, "no.such.name", 9, buffer, 3}), -1);
    // The same failure one layer down, on the socket itself without the builtin.
    EXPECT_EQ(SocketAt(udp)->SendTo("no.such.name", 9, "x", 1), -1);
}

TEST_F(ClientSockets, ARefusedBlockingConnectLeavesNoHandleAndTheNextMakesOne)
{
    // A bound socket that does not listen refuses.
    SocketHandle closed = Keep(Socket_Open(SocketType::Stream));
    // Port 0 lets the system choose a free port, which Socket_LocalAddress then reads back.
    // Staying bound keeps that port taken, so no other program can start listening there and
    // accept the connect.
    ASSERT_EQ(Socket_Bind(closed, SocketAddress{Socket_LoopbackIp(), 0}), 0);
    SocketAddress refusing;
    ASSERT_TRUE(Socket_LocalAddress(closed, &refusing));
    const int id = NewSocket(0);
    // Non-blocking connects are not switched on in this test, so the call itself reports the
    // refusal.
    EXPECT_EQ(CallBuiltinNumber("network_connect_raw", {id, "127.0.0.1", refusing.port}), -1);
    EXPECT_EQ(SocketAt(id)->handle, kNoSocket);
    EXPECT_NE(Console().find("Connection refused"), std::string::npos) << Console();

    uint16_t port = 0;
    SocketHandle listener = PeerListen(&port);
    // The same id connects after its failure, so a refusal must leave the slot usable. The system
    // completes the connection into the listener's backlog, which is why this returns before
    // PeerAccept has run.
    EXPECT_EQ(CallBuiltinNumber("network_connect_raw", {id, "127.0.0.1", port}), 0);
    EXPECT_NE(SocketAt(id)->handle, kNoSocket);
    EXPECT_NE(PeerAccept(listener), kNoSocket);
    EXPECT_STREQ(SocketAt(id)->addressText, "127.0.0.1");
    EXPECT_EQ(SocketAt(id)->port, port);
}

TEST_F(ClientSockets, ARefusedNonBlockingConnectEndsAtOnceWithoutAHandle)
{
    SocketHandle closed = Keep(Socket_Open(SocketType::Stream));
    ASSERT_EQ(Socket_Bind(closed, SocketAddress{Socket_LoopbackIp(), 0}), 0);
    SocketAddress refusing;
    ASSERT_TRUE(Socket_LocalAddress(closed, &refusing));
    // Setting 1 with the value 1 makes the connects that follow non-blocking.
    EXPECT_EQ(CallBuiltinNumber("network_set_config", {1, 1}), 0);
    const int id = NewSocket(0);
    // Here 0 only says that the connect was begun; its outcome comes later as an event of type 4.
    EXPECT_EQ(CallBuiltinNumber("network_connect", {id, "127.0.0.1", refusing.port}), 0);
    // The clock stands still: only the refusal can end it.
    ASSERT_TRUE(TickUntilEvents(1));
    // The fixture keeps the pairs as they were added, so this checks the order of the keys as well
    // as their names.
    EXPECT_EQ(events[0].Keys(), "type,socket,id,succeeded,ip,port");
    EXPECT_EQ(events[0].Get("type"), "4");
    EXPECT_EQ(events[0].Get("succeeded"), "0");
    EXPECT_EQ(events[0].Int("socket"), id);
    EXPECT_EQ(events[0].Get("ip"), "127.0.0.1");
    EXPECT_EQ(events[0].Int("port"), refusing.port);
    EXPECT_EQ(SocketAt(id)->handle, kNoSocket);
    // Twenty more ticks, to show that the failure is reported once and not again on each tick.
    TickSome();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ClientSockets, CloseWithoutAHandleGivesMinusOne)
{
    const int id = NewSocket(0);
    EXPECT_EQ(SocketAt(id)->Close(), -1);
    EXPECT_EQ(SocketAt(id)->loginState, kLoginNone);
}

TEST_F(ClientSockets, IdsThatNameNoClientSocketDoNotConnect)
{
    struct Case {
        double id;
        double expect;
    };
    const int udp = NewSocket(1);
    // A server takes its id from the same table, so this is a number in use that a connect must
    // still turn down.
    const int server = int(CallBuiltinNumber("network_create_server", {0, 0, 2}));
    ASSERT_GE(server, 0);
    const Case kCases[] = {{1023, -1}, {1024, -1}, {5000, -1}, {double(server), -1}};
    for (const Case& c : kCases) {
        EXPECT_EQ(CallBuiltinNumber("network_connect", {c.id, "127.0.0.1", 1}), c.expect) << c.id;
        EXPECT_EQ(CallBuiltinNumber("network_connect_raw", {c.id, "127.0.0.1", 1}), c.expect) << c.id;
    }
    for (double free : {-1.0, 1023.0, 1024.0, 5000.0}) EXPECT_EQ(CallBuiltinNumber("network_destroy", {free}), -1);
    // The refused ids must not have touched the live slots beside them.
    EXPECT_TRUE(g_SocketSlots[udp].inUse);
    EXPECT_TRUE(g_SocketSlots[server].inUse);
}

TEST_F(ClientSockets, BroadcastsGoThroughTheSeamOnOneHandleOfTheirOwn)
{
    // Broadcasts are sent to the loopback address instead, where the peer below can receive them.
    g_SocketHooks.broadcastAddress = Socket_LoopbackIp;
    uint16_t port = 0;
    SocketHandle peer = PeerUdp(&port);
    const int id = NewSocket(1);
    const SocketHandle main = SocketAt(id)->handle;
    const int buffer = BufferOf("ping!");
    EXPECT_EQ(CallBuiltinNumber("network_send_broadcast", {id, port, buffer, 5}), 5);
    // The first broadcast makes a second handle. The next has to reuse it, and the socket's main
    // handle has to stay as it was, which the three checks after the sends compare.
    const SocketHandle broadcast = SocketAt(id)->broadcastHandle;
    EXPECT_NE(broadcast, kNoSocket);
    EXPECT_EQ(CallBuiltinNumber("network_send_broadcast", {id, port, buffer, 4}), 4);
    EXPECT_EQ(SocketAt(id)->broadcastHandle, broadcast);
    EXPECT_EQ(SocketAt(id)->handle, main);
    // Both sends use the same buffer but 5 and 4 bytes of it, so the two datagrams can be told
    // apart.
    for (const char* expect : {"ping!", "ping"}) {
        SocketPollEntry e{peer, kSocketPollIn, 0};
        // Poll timeouts are in microseconds: this waits 5 s at most, and normally far less.
        ASSERT_EQ(Socket_Poll(&e, 1, 5000000), 1);
        char got[16] = {};
        const long n = Socket_RecvFrom(peer, got, sizeof got, nullptr);
        EXPECT_EQ(std::string(got, size_t(n)), expect);
    }
}

// A peer that accepts and, from a thread, runs a server's side of the
// handshake (or says something else), so that the blocking connect of the
// main thread has someone to talk to.
struct HandshakePeer {
    SocketHandle listener = kNoSocket;
    uint16_t port = 0;
    // Has to be joined before the struct goes, since destroying a std::thread that is still
    // joinable ends the program.
    std::thread thread;
    // Written by the thread, so read it only after the join.
    std::string answer;   // what the client sent back
    // Set listener before the call. The strings are copied into the thread but the struct is held
    // by pointer, so it must stay in place until the join.
    void Run(std::string greeting, std::string confirmation, std::string after)
    {
        thread = std::thread([this, greeting, confirmation, after] {
            SocketPollEntry e{listener, kSocketPollIn, 0};
            // The wait is bounded so that a client that never connects cannot make the join hang.
            if (Socket_Poll(&e, 1, 5000000) != 1) return;
            SocketHandle c = Socket_Accept(listener, nullptr);
            Socket_Send(c, greeting.data(), greeting.size());
            // Comes back short when the client closes first; a client that rejects the greeting
            // therefore leaves this empty.
            answer = NetTest::RecvUpTo(c, 16);
            // Both go in one send, so the first packet can already lie behind the confirmation
            // when the client reads it.
            Socket_Send(c, (confirmation + after).data(), confirmation.size() + after.size());
            // Keeps the connection open until the client closes its side, or 5 s pass, so that the
            // client does not meet the end of the stream while it still has data to read.
            NetTest::RecvEnd(c);
            Socket_Close(c);
        });
    }
};

TEST_F(ClientSockets, TheBlockingHandshakeReadsTheConfirmationAndLeavesWhatFollows)
{
    HandshakePeer peer;
    peer.listener = PeerListen(&peer.port);
    // The thread has to be started first: the connect below blocks this thread until the peer has
    // greeted and confirmed.
    peer.Run(Greeting(), Confirmation(), Framed("after"));
    const int id = NewSocket(0);
    EXPECT_EQ(CallBuiltinNumber("network_connect", {id, "127.0.0.1", peer.port}), 0);
    EXPECT_NE(Console().find("Socket Connected.\n"), std::string::npos);
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].Get("type"), "3");
    EXPECT_EQ(events[0].payload, "after");
    // Destroy before joining: the peer's thread sits in RecvEnd until this side closes, and would
    // otherwise hold the join until its 5 s are over.
    CallBuiltin("network_destroy", {id});
    peer.thread.join();
    EXPECT_EQ(peer.answer, Answer());
}

TEST_F(ClientSockets, TheBlockingHandshakeFailsOnAWrongGreeting)
{
    HandshakePeer peer;
    peer.listener = PeerListen(&peer.port);
    std::string wrong = Greeting();
    // One byte differs and the length stays the same, so it is the content that must be compared.
    wrong[3] = 'X';
    peer.Run(wrong, Confirmation(), "");
    const int id = NewSocket(0);
    EXPECT_EQ(CallBuiltinNumber("network_connect", {id, "127.0.0.1", peer.port}), -1);
    EXPECT_EQ(SocketAt(id)->handle, kNoSocket);
    // No destroy is needed before this join, because the failed connect has already given up its
    // handle and the peer sees the stream end.
    peer.thread.join();
    // The client hung up without sending its answer.
    EXPECT_EQ(peer.answer, "");
}

class NonBlockingHandshake : public ClientSockets {
protected:
    // Starts a non-blocking connect to a listening peer; the peer's side.
    SocketHandle Start(int* id)
    {
        uint16_t port = 0;
        SocketHandle listener = PeerListen(&port);
        CallBuiltin("network_set_config", {1, 1});
        *id = NewSocket(0);
        EXPECT_EQ(CallBuiltinNumber("network_connect", {*id, "127.0.0.1", port}), 0);
        // The system accepts the connection on its own, so the peer's side can be fetched before
        // the first tick.
        SocketHandle peer = PeerAccept(listener);
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_NE(peer, kNoSocket);
        // The TCP connect ends; the handshake starts.
        EXPECT_TRUE(TickUntil([&] { return SocketAt(*id)->handshakeRunning; }));
        // The peer has not sent anything yet; what it says first is up to the test.
        return peer;
    }
};

TEST_F(NonBlockingHandshake, EndsWithTheConfirmationAndLeavesWhatFollowsToTheReader)
{
    int id = -1;
    SocketHandle peer = Start(&id);
    SendAll(peer, Greeting());
    // The runner answers only inside its ticks, so a plain RecvUpTo would wait in vain. The 16
    // bytes are the four words of Answer().
    EXPECT_EQ(TickAndRecv(peer, 16), Answer());
    // One write of 29 bytes: 12 of confirmation, then a packet of 12 + 5. The handshake must take
    // exactly its 12 and leave the other 17.
    SendAll(peer, Confirmation() + Framed("first"));
    ASSERT_TRUE(TickUntilEvents(2));
    EXPECT_EQ(events[0].Get("type"), "4");
    EXPECT_EQ(events[0].Get("succeeded"), "1");
    EXPECT_EQ(events[1].Get("type"), "3");
    EXPECT_EQ(events[1].payload, "first");
    EXPECT_NE(Console().find("handshake start "), std::string::npos);
    EXPECT_NE(Console().find("Socket Connected.\n"), std::string::npos);
}

TEST_F(NonBlockingHandshake, NineteenGreetingBytesFail)
{
    int id = -1;
    SocketHandle peer = Start(&id);
    // The right greeting with one byte more. Even a correct beginning fails when something follows
    // it before the client has answered.
    SendAll(peer, Greeting() + "!");
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].Get("type"), "4");
    EXPECT_EQ(events[0].Get("succeeded"), "0");
    EXPECT_EQ(SocketAt(id)->handle, kNoSocket);
    EXPECT_TRUE(RecvEnd(peer));
}

TEST_F(NonBlockingHandshake, APeerThatNeverGreetsEndsAtTheTimeout)
{
    // Setting 0 is the timeout in milliseconds, while the test clock below counts microseconds.
    CallBuiltin("network_set_config", {0, 1000});
    int id = -1;
    SocketHandle peer = Start(&id);
    (void)peer;
    // These ticks take real time, but the test clock stands still, so they must not bring the
    // timeout nearer.
    TickSome(5);
    EXPECT_TRUE(events.empty());
    // 0.9 s of the 1 s allowed, so nothing may be reported yet.
    m_clock.now += 900000;
    TickSome(2);
    EXPECT_TRUE(events.empty());
    m_clock.now += 200000;   // 1.1 s after the handshake began
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].Get("type"), "4");
    EXPECT_EQ(events[0].Get("succeeded"), "0");
    // The log line shows that it was the wait that ran out, as a failure for some other reason
    // would give the same event.
    EXPECT_NE(Console().find("handshake wait1 time_expired"), std::string::npos);
}

TEST_F(NonBlockingHandshake, APartialConfirmationEndsAtTheTimeout)
{
    CallBuiltin("network_set_config", {0, 1000});
    int id = -1;
    SocketHandle peer = Start(&id);
    SendAll(peer, Greeting());
    EXPECT_EQ(TickAndRecv(peer, 16), Answer());
    // 7 of the 12 bytes: too few to accept, and no reason yet to fail.
    SendAll(peer, Confirmation().substr(0, 7));
    TickSome(5);
    EXPECT_TRUE(events.empty());
    // The clock has not moved since the connect began, so 1.1 s is past the limit whichever step
    // started the wait.
    m_clock.now += 1100000;
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].Get("succeeded"), "0");
}

TEST_F(ClientSockets, ARawNonBlockingConnectReportsAtOnce)
{
    uint16_t port = 0;
    SocketHandle listener = PeerListen(&port);
    CallBuiltin("network_set_config", {1, 1});
    const int id = NewSocket(0);
    // A raw connect has no handshake, so the TCP connection alone is a success.
    EXPECT_EQ(CallBuiltinNumber("network_connect_raw", {id, "127.0.0.1", port}), 0);
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].Get("type"), "4");
    EXPECT_EQ(events[0].Get("succeeded"), "1");
    // Accepted only now, to show that the event did not wait for the peer to do anything.
    EXPECT_NE(PeerAccept(listener), kNoSocket);
}

// A client socket connected raw to a peer that the test drives.
class ConnectedClient : public ClientSockets {
protected:
    void SetUp() override
    {
        ClientSockets::SetUp();
        uint16_t port = 0;
        SocketHandle listener = PeerListen(&port);
        id = NewSocket(0);
        // Raw and blocking: when SetUp ends the socket is connected, and no handshake bytes come
        // between those the tests send and read. If an ASSERT here fails, gtest does not run the
        // test body.
        ASSERT_EQ(CallBuiltinNumber("network_connect_raw", {id, "127.0.0.1", port}), 0);
        peer = PeerAccept(listener);
        ASSERT_NE(peer, kNoSocket);
    }
    int id = -1;
    SocketHandle peer = kNoSocket;
};

TEST_F(ConnectedClient, AFramedSendIsTheHeaderAndThePayload)
{
    const int buffer = BufferOf("hello, world");
    // The result counts the header too: 12 + 12 = 24.
    EXPECT_EQ(CallBuiltinNumber("network_send_packet", {id, buffer, 12}), 24);
    EXPECT_EQ(RecvUpTo(peer, 24), Framed("hello, world"));
    // Sizes past the buffer are cut to it; negative ones send nothing.
    EXPECT_EQ(CallBuiltinNumber("network_send_packet", {id, buffer, 100}), 24);
    EXPECT_EQ(RecvUpTo(peer, 24), Framed("hello, world"));
    EXPECT_EQ(CallBuiltinNumber("network_send_packet", {id, buffer, -1}), -1);
    // The raw send adds no header, so the result is the 5 bytes alone.
    EXPECT_EQ(CallBuiltinNumber("network_send_raw", {id, buffer, 5}), 5);
    EXPECT_EQ(RecvUpTo(peer, 5), "hello");
    // A buffer id that does not exist, and below it a socket id that was not handed out, both give
    // -1.
    EXPECT_EQ(CallBuiltinNumber("network_send_packet", {id, 999, 5}), -1);
    EXPECT_EQ(CallBuiltinNumber("network_send_raw", {id + 1, buffer, 5}), -1);
}

TEST_F(ConnectedClient, APacketSplitAcrossTicksArrivesOnceWhole)
{
    // 26 bytes, 12 of header and 14 of payload, sent as 14, 6 and 6. The first piece is the header
    // with two bytes of payload.
    const std::string packet = Framed("split in three");
    // The header comes whole (fewer than 12 bytes would read as unframed).
    SendAll(peer, packet.substr(0, 14));
    TickSome(3);
    SendAll(peer, packet.substr(14, 6));
    TickSome(3);
    EXPECT_TRUE(events.empty());
    SendAll(peer, packet.substr(20));
    ASSERT_TRUE(TickUntilEvents(1));
    // More ticks after the event, to catch the packet being handed over a second time.
    TickSome(3);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, "split in three");
    EXPECT_EQ(events[0].Keys(), "type,id,buffer,size,ip,port");
    EXPECT_EQ(events[0].Int("id"), id);
    EXPECT_EQ(events[0].Int("size"), 14);
    EXPECT_EQ(events[0].Get("ip"), "127.0.0.1");
}

TEST_F(ConnectedClient, TwoPacketsInOneWriteAreTwoEventsOfOneTick)
{
    // The middle packet is a header alone. It has to give an event of its own and not be skipped
    // as nothing.
    SendAll(peer, Framed("one") + Framed("") + Framed("three"));
    // Wait until all of it waits, then one tick reads it.
    ASSERT_TRUE(TickUntil([&] { return !events.empty(); }));
    // TickUntil stops after the first tick that brought an event, so finding three here means that
    // one tick delivered them all.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].payload, "one");
    EXPECT_EQ(events[1].payload, "");
    EXPECT_EQ(events[1].Get("size"), "0");   // in a buffer of one byte
    EXPECT_EQ(events[2].payload, "three");
    // Every event fills the same map.
    EXPECT_EQ(events[0].map, events[2].map);
    EXPECT_EQ(MapCount(), 1);
}

// Waits, bounded, until the runner's socket has count bytes waiting, so that
// the next tick finds the whole write there.
bool WaitUntilWaiting(nxSocket* s, int count)
{
    for (int i = 0; i < 1000; ++i) {
        // Counts what the system still holds for the socket, not what an earlier tick has already
        // moved into the runner's buffer.
        if (Socket_BytesAvailable(s->handle) >= count) return true;
        // A poll without sockets is only a sleep, here of 5 ms. Ticking instead would read the
        // very bytes being waited for.
        Socket_Poll(nullptr, 0, 5000);
    }
    return false;
}

// The reader reads in pieces as large as its buffer and cuts the packets out
// of them: with a buffer far smaller than what waits, headers and payloads are
// cut by the end of a read at every kind of place, and one tick still hands
// over every packet, whole and in order.
TEST_F(ConnectedClient, OneTickCutsEveryPacketOutOfReadsOfAnySize)
{
    struct Case {
        int capacity;
    };
    // With 16 bytes a read holds a header and 4 bytes more; the largest is the size the tests know
    // as the socket's usual buffer.
    const Case kCases[] = {{16}, {61}, {4096}, {kNetSocketBufferSize}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.capacity);
        events.clear();
        SocketAt(id)->AllocReceiveBuffer(c.capacity);
        std::string stream;
        std::vector<std::string> payloads;
        for (int i = 0; i < 300; ++i) {
            // Since 211 is prime, the first 211 packets take each size from 0 to 210 once, in a
            // mixed order: 0, 37, 74, 111, 148, 185, 11 and so on.
            std::string payload(size_t((i * 37) % 211), '\0');
            // Each payload starts one letter further on than the one before, so a packet that is
            // swapped or shifted by a byte does not compare equal.
            for (size_t k = 0; k < payload.size(); ++k) payload[k] = char('a' + (i + int(k)) % 26);
            payloads.push_back(payload);
            stream += Framed(payload);
        }
        SendAll(peer, stream);
        ASSERT_TRUE(WaitUntilWaiting(SocketAt(id), int(stream.size())));
        // A single tick on purpose; looping until the events came would hide a reader that leaves
        // packets for later.
        Network_Tick();
        // An ASSERT, because the loop below indexes events by payload.
        ASSERT_EQ(events.size(), payloads.size());
        for (size_t i = 0; i < payloads.size(); ++i) {
            ASSERT_EQ(events[i].payload, payloads[i]) << i;
            ASSERT_EQ(events[i].Int("size"), int(payloads[i].size())) << i;
        }
        // Nothing is held back for a later tick.
        TickSome(2);
        EXPECT_EQ(events.size(), payloads.size());
    }
}

// A packet that ends in a later tick, in the same write as the start of the
// next one: each event comes in the tick whose bytes complete it.
TEST_F(ConnectedClient, PacketsEndInTheTickThatCompletesThem)
{
    struct Case {
        int capacity;
        size_t firstCut, secondCut;   // where the three writes are cut
    };
    const std::string first = Framed(std::string(100, 'p'));
    const std::string second = Framed("the second packet");
    const std::string stream = first + second;
    // The first packet has 112 bytes and the second 29, 141 together. The first case writes 30,
    // 102 and 9 bytes: its middle write ends the first packet with 82 bytes and brings 20 of the
    // second. The last case writes 111, 29 and 1.
    const Case kCases[] = {
        {16, 30, first.size() + 20},
        {4096, 30, first.size() + 20},
        {16, 12, first.size() + 12},    // cut right after each header
        {4096, first.size() - 1, stream.size() - 1},   // one byte short of each end
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.firstCut);
        events.clear();
        SocketAt(id)->AllocReceiveBuffer(c.capacity);
        const std::string writes[3] = {stream.substr(0, c.firstCut), stream.substr(c.firstCut, c.secondCut - c.firstCut),
                                       stream.substr(c.secondCut)};
        // Events seen in all after each write: none, the first packet, then both.
        const size_t expected[3] = {0, 1, 2};
        for (int w = 0; w < 3; ++w) {
            // What a tick left is in the runner's buffer: only this write waits.
            SendAll(peer, writes[w]);
            ASSERT_TRUE(WaitUntilWaiting(SocketAt(id), int(writes[w].size())));
            Network_Tick();
            ASSERT_EQ(events.size(), expected[w]) << "after write " << w;
        }
        EXPECT_EQ(events[0].payload, std::string(100, 'p'));
        EXPECT_EQ(events[1].payload, "the second packet");
    }
}

TEST_F(ConnectedClient, FewerThanTwelveBytesAndRawStreamsAreUnframed)
{
    SendAll(peer, "short");
    // The event has to come before the next send: a TCP stream has no boundaries, and two unframed
    // texts waiting together could be read as one.
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].payload, "short");
    // 23 bytes, enough for a header, but they do not begin with a packet's magic word.
    SendAll(peer, std::string("not a header, just text"));
    ASSERT_TRUE(TickUntilEvents(2));
    EXPECT_EQ(events[1].payload, "not a header, just text");
}

TEST_F(ConnectedClient, APeerCannotMakeTheReaderHoldMoreThanTheLimit)
{
    struct Case {
        const char* name;
        std::string header;
    };
    // In the first case the payload alone is as large as the limit, so the packet with its header
    // is 12 bytes over. In the second, 0xFFFFFFF8 + 12 wraps to 4 in 32 bits and would look tiny.
    // In the third the size is the largest signed 32-bit number, where adding anything overflows.
    const Case kCases[] = {
        {"past the limit", Word(kNetPacketMagic) + Word(12) + Word(kNetMaxPacketBytes)},
        {"wrapping", Word(kNetPacketMagic) + Word(12) + Word(0xFFFFFFF8u)},
        {"debugger past the limit", Word(kNetDebugMagic) + Word(44) + Word(0x7FFFFFFFu)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SendAll(peer, c.header + "tail");
        // Waits for the close and not for an event, as none may come.
        ASSERT_TRUE(TickUntil([&] { return SocketAt(id)->handle == kNoSocket; }));
        // The buffer must not have grown to fit the size that the header claims.
        EXPECT_LE(SocketAt(id)->receiveCapacity, kNetSocketBufferSize);
        EXPECT_TRUE(events.empty());
        EXPECT_NE(Console().find("connection closed"), std::string::npos);
        EXPECT_TRUE(RecvEnd(peer));
        // Again, on a new connection of the same socket.
        uint16_t port = 0;
        SocketHandle listener = PeerListen(&port);
        ASSERT_EQ(CallBuiltinNumber("network_connect_raw", {id, "127.0.0.1", port}), 0);
        peer = PeerAccept(listener);
    }
}

TEST_F(ConnectedClient, ADebuggerHeaderUnderTwelveIsUnframed)
{
    // The header gives a size of 0, less than its own 12 bytes, so all 12 come out as plain data.
    SendAll(peer, Word(kNetDebugMagic) + Word(44) + Word(0));
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].payload.size(), 12u);
}

TEST_F(ConnectedClient, UnframedBytesGoOutAtTheLimitAtTheLatest)
{
    // 17 MB of text without a header, all waiting before the tick.
    const size_t total = kNetMaxPacketBytes + 1024 * 1024;
    // A thread of its own, because the send blocks once the system's buffers are full and goes on
    // only when the ticks on the main thread read.
    std::thread writer([&] {
        std::string chunk(65536, 'u');
        size_t sent = 0;
        while (sent < total) {
            // A send may take fewer bytes than offered, so the loop goes by what was really sent;
            // the minimum trims the last chunk to end exactly at total.
            const long n = Socket_Send(peer, chunk.data(), std::min(chunk.size(), total - sent));
            if (n <= 0) break;
            sent += size_t(n);
        }
    });
    size_t seen = 0;
    TickUntil([&] {
        // The predicate runs after each tick and adds up all events again, so the sum starts from
        // zero.
        seen = 0;
        for (const NetEvent& e : events) {
            EXPECT_LE(e.payload.size(), kNetMaxPacketBytes);
            seen += e.payload.size();
        }
        return seen >= total;
    }, 5000);
    // The thread uses this function's variables by reference and has to end before they go.
    writer.join();
    EXPECT_EQ(seen, total);
    // The buffer may grow past the limit while it gathers bytes, but not beyond twice the limit.
    EXPECT_LE(SocketAt(id)->receiveCapacity, int(2 * kNetMaxPacketBytes));
}

TEST_F(ConnectedClient, DestroyingTheSocketInItsEventStopsTheRead)
{
    // Runs inside the tick, while the second packet may already have been read. The reader must
    // notice that its socket is gone and not deliver that packet.
    onEvent = [&](const NetEvent&) { CallBuiltin("network_destroy", {id}); };
    SendAll(peer, Framed("one") + Framed("two"));
    ASSERT_TRUE(TickUntilEvents(1));
    TickSome(3);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(g_SocketSlots[id].inUse);
    EXPECT_TRUE(RecvEnd(peer));
}

TEST_F(ConnectedClient, AsyncLoadComesBackAndADestroyedMapIsNotReused)
{
    // Any value that is not a map id of this test will do; the event must put it back when it
    // ends.
    g_AsyncLoad = 77;   // as inside another asynchronous event
    SendAll(peer, Framed("a"));
    ASSERT_TRUE(TickUntilEvents(1));
    EXPECT_EQ(events[0].asyncLoad, events[0].map);
    EXPECT_EQ(g_AsyncLoad, 77);
    // The script destroys the map; the next event makes its own.
    DestroyMap(events[0].map);
    SendAll(peer, Framed("b"));
    ASSERT_TRUE(TickUntilEvents(2));
    // The fixture never gives a map id twice within a test, so a different id means a new map.
    EXPECT_NE(events[1].map, events[0].map);
    EXPECT_EQ(events[1].Keys(), "type,id,buffer,size,ip,port");
    g_AsyncLoad = -1;
}

TEST_F(ClientSockets, DatagramsFramedAndRawAndTheirSenders)
{
    uint16_t port = 0;
    SocketHandle peer = PeerUdp(&port);
    const int id = int(CallBuiltinNumber("network_create_socket_ext", {1, 0}));
    ASSERT_GE(id, 0);
    SocketAddress local;
    // The socket was made with port 0, so the port that the peer must send to has to be read back.
    ASSERT_TRUE(Socket_LocalAddress(SocketAt(id)->handle, &local));
    const int buffer = BufferOf("datagram");
    // 12 bytes of header and 8 of payload.
    EXPECT_EQ(CallBuiltinNumber("network_send_udp", {id, "127.0.0.1", port, buffer, 8}), 20);
    EXPECT_EQ(CallBuiltinNumber("network_send_udp_raw", {id, "peer.test", port, buffer, 4}), 4);
    char got[64];
    SocketPollEntry e{peer, kSocketPollIn, 0};
    ASSERT_EQ(Socket_Poll(&e, 1, 5000000), 1);
    // Each receive takes one whole datagram, so the two sends can be checked one after the other
    // without counting bytes.
    EXPECT_EQ(std::string(got, size_t(Socket_RecvFrom(peer, got, sizeof got, nullptr))), Framed("datagram"));
    ASSERT_EQ(Socket_Poll(&e, 1, 5000000), 1);
    EXPECT_EQ(std::string(got, size_t(Socket_RecvFrom(peer, got, sizeof got, nullptr))), "data");

    // Back: framed, raw, one that claims more than it holds, and an empty one.
    const SocketAddress to{Socket_LoopbackIp(), local.port};
    // The third datagram claims 1000 bytes and holds 3. The fourth is empty and gives no event,
    // hence three events for four datagrams.
    for (const std::string& d : {Framed("framed back"), std::string("raw back"),
                                 Word(kNetPacketMagic) + Word(12) + Word(1000) + "abc", std::string()})
        ASSERT_EQ(Socket_SendTo(peer, d.data(), d.size(), to), long(d.size()));
    ASSERT_TRUE(TickUntilEvents(3));
    TickSome(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].payload, "framed back");
    EXPECT_EQ(events[1].payload, "raw back");
    EXPECT_EQ(events[2].payload, "abc");   // never past the bytes received
    // The port is that of the sender, the peer, and not the socket's own.
    EXPECT_EQ(events[2].Get("port"), std::to_string(port));
    EXPECT_EQ(events[2].Get("ip"), "127.0.0.1");
    // Something sent after the empty datagram still comes.
    ASSERT_EQ(Socket_SendTo(peer, "later", 5, to), 5);
    ASSERT_TRUE(TickUntilEvents(4));
    EXPECT_EQ(events[3].payload, "later");
}

TEST_F(ClientSockets, ReliableModeIsAFlagOfClientSocketsOnly)
{
    const int udp = NewSocket(1);
    const int server = int(CallBuiltinNumber("network_create_server", {1, 0, 1}));
    // For settings 2 and 3 the value is a socket id: 2 sets the flag and 3 clears it.
    EXPECT_EQ(CallBuiltinNumber("network_set_config", {2, udp}), 0);
    EXPECT_TRUE(SocketAt(udp)->reliable);
    // For a server the call also returns 0, but it must leave the flag of the server's main socket
    // alone.
    EXPECT_EQ(CallBuiltinNumber("network_set_config", {2, server}), 0);
    EXPECT_FALSE(g_SocketSlots[server].server->mainSocket->reliable);
    EXPECT_EQ(CallBuiltinNumber("network_set_config", {3, udp}), 0);
    EXPECT_FALSE(SocketAt(udp)->reliable);
    EXPECT_EQ(CallBuiltinNumber("network_set_config", {0, 1234}), 0);
    EXPECT_EQ(g_NetworkTimeout, 1234);
}

TEST(NetworkHexDump, BlocksOfSixteenWithTheirText)
{
    TErrStreamConsole out;
    // 26 bytes, one full row of 16 and one of 10, ending in two bytes that are not text.
    const std::string bytes = "Hello, world! 0123456789\x01\xff";
    Network_HexDump(&out, reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
    // In the text column the comma, the spaces and the exclamation mark become dots, just as the
    // bytes 01 and ff do. The short second row is not padded before its tab.
    EXPECT_EQ(TestSupport_ConsoleText(out),
              "00000000 ::  48 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21 20 30 31\t H e l l o . . w o r l d . . 0 1\n"
              "00000010 ::  32 33 34 35 36 37 38 39 01 ff\t 2 3 4 5 6 7 8 9 . .\n");
}

} // namespace
