// The POSIX socket layer, over loopback only: streams and datagrams, the
// non-blocking connect and its pending error, readiness through poll (also
// for descriptors above 1023), the error mapping and the resolver seam.
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int64_t kWaitMicros = 5000000;   // the longest a test waits for loopback

SocketAddress Loopback(uint16_t port)
{
    SocketAddress a;
    a.ip = Socket_LoopbackIp();
    a.port = port;
    return a;
}

// A loopback socket bound to a port the system picks; its port.
SocketHandle BoundLoopback(SocketType type, uint16_t* port)
{
    SocketHandle h = Socket_Open(type);
    // The helper returns a value, so it has to use EXPECT: the fatal ASSERT macros of GoogleTest
    // compile only in functions returning void. A failure here is recorded and the test goes on.
    EXPECT_NE(h, kNoSocket);
    EXPECT_EQ(Socket_Bind(h, Loopback(0)), 0);
    SocketAddress local;
    EXPECT_TRUE(Socket_LocalAddress(h, &local));
    *port = local.port;
    return h;
}

// Waits for one handle and is true when the poll counts it as ready; a timeout counts 0 and gives
// false. The poll also counts a handle it reports as not open, so true alone does not prove that
// the wanted condition holds.
bool WaitFor(SocketHandle h, short want)
{
    SocketPollEntry e;
    e.handle = h;
    e.want = want;
    return Socket_Poll(&e, 1, kWaitMicros) == 1;
}

// Saves the hook table and puts it back afterwards, so a test may install its own resolver without
// affecting the next one. The last error is cleared first, so a code left by an earlier test
// cannot satisfy a check here.
class SocketLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = g_SocketHooks;
        Socket_ClearError();
    }
    void TearDown() override { g_SocketHooks = m_saved; }

private:
    SocketHooks m_saved;
};

TEST_F(SocketLayer, StreamConnectsWithoutBlockingAndCarriesBytes)
{
    uint16_t port = 0;
    SocketHandle server = BoundLoopback(SocketType::Stream, &port);
    ASSERT_EQ(Socket_SetReuseAddress(server, true), 0);
    ASSERT_EQ(Socket_Listen(server, 5), 0);

    SocketHandle client = Socket_Open(SocketType::Stream);
    ASSERT_NE(client, kNoSocket);
    ASSERT_EQ(Socket_SetNoDelay(client, true), 0);
    ASSERT_EQ(Socket_SetNonBlocking(client, true), 0);
    const int rc = Socket_Connect(client, Loopback(port));
    // Loopback may complete at once; otherwise the connect is in progress,
    // which reads as would-block.
    if (rc != 0) {
        EXPECT_EQ(Socket_LastError(), SocketError::WouldBlock);
    }
    // A connect in progress ends by turning the socket writable, whether it succeeded or failed.
    // That is why the pending error is read next: only 0 there means connected.
    ASSERT_TRUE(WaitFor(client, kSocketPollOut));
    EXPECT_EQ(Socket_PendingError(client), 0);

    // A listening socket reads as readable when a connection waits to be accepted, so the accept
    // below does not block.
    ASSERT_TRUE(WaitFor(server, kSocketPollIn));
    SocketAddress peer;
    SocketHandle accepted = Socket_Accept(server, &peer);
    ASSERT_NE(accepted, kNoSocket);
    EXPECT_EQ(peer.ip, Socket_LoopbackIp());
    SocketAddress clientLocal;
    // The client was never bound, so the system chose its port during the connect. The address the
    // server saw has to carry that same port.
    ASSERT_TRUE(Socket_LocalAddress(client, &clientLocal));
    EXPECT_EQ(peer.port, clientLocal.port);
    SocketAddress clientPeer;
    ASSERT_TRUE(Socket_PeerAddress(client, &clientPeer));
    EXPECT_EQ(clientPeer.port, port);

    const char text[] = "twelve bytes";
    EXPECT_EQ(Socket_Send(client, text, 12), 12);
    ASSERT_TRUE(WaitFor(accepted, kSocketPollIn));
    // Loopback hands the whole write over at once.
    EXPECT_EQ(Socket_BytesAvailable(accepted), 12);
    char got[16] = {};
    // Peeking copies 4 bytes and leaves them queued, so the count stays at 12 and the next read
    // starts again at the first byte. An ordinary read would have left 8.
    EXPECT_EQ(Socket_Recv(accepted, got, 4, kSocketPeek), 4);
    EXPECT_EQ(Socket_BytesAvailable(accepted), 12);
    EXPECT_EQ(Socket_Recv(accepted, got, sizeof got, 0), 12);
    EXPECT_EQ(std::memcmp(got, text, 12), 0);
    EXPECT_EQ(Socket_BytesAvailable(accepted), 0);

    // The peer's close reads as readable with end of stream.
    EXPECT_EQ(Socket_Close(client), 0);
    ASSERT_TRUE(WaitFor(accepted, kSocketPollIn));
    EXPECT_EQ(Socket_Recv(accepted, got, sizeof got, 0), 0);
    EXPECT_EQ(Socket_Close(accepted), 0);
    EXPECT_EQ(Socket_Close(server), 0);
}

TEST_F(SocketLayer, RefusedConnectLeavesItsErrorPendingOnce)
{
    // A bound socket that does not listen refuses connections.
    uint16_t port = 0;
    // The socket stays open until the end of the test. Being bound, it keeps the port reserved, so
    // no other process can start listening there and turn the refusal into a connection.
    SocketHandle closed = BoundLoopback(SocketType::Stream, &port);

    SocketHandle client = Socket_Open(SocketType::Stream);
    ASSERT_EQ(Socket_SetNonBlocking(client, true), 0);
    const int rc = Socket_Connect(client, Loopback(port));
    if (rc != 0 && Socket_LastError() == SocketError::WouldBlock) {
        // The socket turns writable with the refusal pending; reading it
        // clears it, after which SO_ERROR says 0.
        ASSERT_TRUE(WaitFor(client, kSocketPollOut));
        EXPECT_EQ(Socket_PendingError(client), ECONNREFUSED);
        EXPECT_EQ(Socket_PendingError(client), 0);
    } else {
        // The refusal can be known before the connect returns. It is then the call's own result,
        // and there is no wait for writability.
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(Socket_LastError(), SocketError::ConnectionRefused);
    }
    Socket_Close(client);

    // Blocking: the refusal is the connect's own result.
    SocketHandle blocking = Socket_Open(SocketType::Stream);
    EXPECT_EQ(Socket_Connect(blocking, Loopback(port)), -1);
    EXPECT_EQ(Socket_LastError(), SocketError::ConnectionRefused);
    Socket_Close(blocking);
    Socket_Close(closed);
}

TEST_F(SocketLayer, SendToAClosedPeerIsAnErrorNotASignal)
{
    uint16_t port = 0;
    SocketHandle server = BoundLoopback(SocketType::Stream, &port);
    ASSERT_EQ(Socket_Listen(server, 1), 0);
    SocketHandle client = Socket_Open(SocketType::Stream);
    // The system completes this connect against the listen queue, before Socket_Accept is called.
    // One thread can therefore play both sides even with a blocking client.
    ASSERT_EQ(Socket_Connect(client, Loopback(port)), 0);
    SocketHandle accepted = Socket_Accept(server, nullptr);
    ASSERT_NE(accepted, kNoSocket);
    // Closing with unread data resets the connection.
    char byte = 'x';
    ASSERT_EQ(Socket_Send(client, &byte, 1), 1);
    // The byte must have arrived before the close. With nothing unread the close would be an
    // orderly end of stream and the client would see no reset.
    ASSERT_TRUE(WaitFor(accepted, kSocketPollIn));
    close(accepted);
    // The reset makes the client readable, so after this wait it has reached the client and the
    // sends below meet it.
    ASSERT_TRUE(WaitFor(client, kSocketPollIn));
    // Without MSG_NOSIGNAL the second send would end the test process.
    long last = 0;
    // Stops at the first failing send, with 100 tries as the upper bound. A broken pipe is
    // expected to map to ConnectionReset as well, as the errno table further down shows, so the
    // check below does not depend on which of the two errors the system gives.
    for (int i = 0; i < 100 && last >= 0; ++i) last = Socket_Send(client, "abcd", 4);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(Socket_LastError(), SocketError::ConnectionReset);
    Socket_Close(client);
    Socket_Close(server);
}

TEST_F(SocketLayer, DatagramsKeepTheirSenderAndSize)
{
    uint16_t portA = 0, portB = 0;
    SocketHandle a = BoundLoopback(SocketType::Datagram, &portA);
    SocketHandle b = BoundLoopback(SocketType::Datagram, &portB);
    EXPECT_EQ(Socket_SendTo(a, "first", 5, Loopback(portB)), 5);
    // On a stream the two sends could be read as 12 bytes. Here they come back one at a time and
    // in order, first 5 bytes and then 7, although the buffer has room for both.
    EXPECT_EQ(Socket_SendTo(a, "second!", 7, Loopback(portB)), 7);
    ASSERT_TRUE(WaitFor(b, kSocketPollIn));
    // FIONREAD on a datagram socket is the size of the next datagram.
    EXPECT_EQ(Socket_BytesAvailable(b), 5);
    char got[32] = {};
    SocketAddress from;
    EXPECT_EQ(Socket_RecvFrom(b, got, sizeof got, &from), 5);
    EXPECT_EQ(std::string(got, 5), "first");
    EXPECT_EQ(from.ip, Socket_LoopbackIp());
    EXPECT_EQ(from.port, portA);
    ASSERT_TRUE(WaitFor(b, kSocketPollIn));
    EXPECT_EQ(Socket_BytesAvailable(b), 7);
    // The sender's address is optional, so a null pointer is passed when it is not wanted.
    EXPECT_EQ(Socket_RecvFrom(b, got, sizeof got, nullptr), 7);
    // Nothing waits: a non-blocking read would block.
    ASSERT_EQ(Socket_SetNonBlocking(b, true), 0);
    EXPECT_EQ(Socket_RecvFrom(b, got, sizeof got, &from), -1);
    EXPECT_EQ(Socket_LastError(), SocketError::WouldBlock);
    EXPECT_EQ(Socket_BytesAvailable(b), 0);
    EXPECT_EQ(Socket_SetBroadcast(a, true), 0);
    Socket_Close(a);
    Socket_Close(b);
}

TEST_F(SocketLayer, PollSeesHandlesAboveTheSelectLimit)
{
    rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // A descriptor number has to lie below the soft limit, so 1600 leaves room for the 1500 used
    // below. That number is beyond the 1024 descriptors select can handle on common systems.
    const rlim_t wanted = 1600;
    ASSERT_GE(lim.rlim_max, wanted) << "the hard descriptor limit is too low for this test";
    // Copied before the soft limit is raised, so the last line of the test can put the old limit
    // back for the tests that follow in this process.
    const rlimit saved = lim;
    if (lim.rlim_cur < wanted) {
        lim.rlim_cur = wanted;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    }
    uint16_t portA = 0, portB = 0;
    SocketHandle a = BoundLoopback(SocketType::Datagram, &portA);
    SocketHandle low = BoundLoopback(SocketType::Datagram, &portB);
    // Gives the same socket a second descriptor with a chosen high number. Closing the low one
    // leaves the socket open and still bound to portB, so the datagram sent there arrives at the
    // high one.
    SocketHandle high = dup2(low, 1500);
    ASSERT_EQ(high, 1500);
    close(low);
    ASSERT_EQ(Socket_SendTo(a, "x", 1, Loopback(portB)), 1);
    SocketPollEntry entries[2];
    entries[0].handle = a;
    entries[0].want = kSocketPollIn;
    entries[1].handle = high;
    entries[1].want = kSocketPollIn;
    // The result is the number of ready entries, not an index. Nothing was sent to the first
    // socket, so the count is 1 and the entries themselves tell which one it was.
    ASSERT_EQ(Socket_Poll(entries, 2, kWaitMicros), 1);
    EXPECT_FALSE(Socket_PolledReadable(entries[0]));
    EXPECT_TRUE(Socket_PolledReadable(entries[1]));
    Socket_Close(a);
    Socket_Close(high);
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(SocketLayer, PollWithoutReadyHandlesTimesOutAndSkipsNegativeOnes)
{
    uint16_t port = 0;
    SocketHandle a = BoundLoopback(SocketType::Datagram, &port);
    SocketPollEntry entries[2];
    entries[0].handle = a;
    entries[0].want = kSocketPollIn;
    // The system's poll ignores negative descriptors, so an entry without a socket may stay in the
    // array. It neither counts as ready nor gets any result bits.
    entries[1].handle = kNoSocket;
    entries[1].want = kSocketPollIn;
    EXPECT_EQ(Socket_Poll(entries, 2, 0), 0);
    EXPECT_EQ(Socket_Poll(entries, 2, 100), 0);
    EXPECT_EQ(entries[1].got, 0);
    // A handle that is not open is reported, not waited on.
    SocketPollEntry stale;
    stale.handle = a;
    stale.want = kSocketPollIn;
    // The entry keeps the old number after the close. No descriptor is opened before the poll, so
    // that number still refers to nothing.
    Socket_Close(a);
    EXPECT_EQ(Socket_Poll(&stale, 1, 0), 1);
    EXPECT_TRUE(stale.got & kSocketPollNval);
}

TEST_F(SocketLayer, TimeoutsAreSetInMilliseconds)
{
    SocketHandle h = Socket_Open(SocketType::Stream);
    ASSERT_EQ(Socket_SetTimeouts(h, 120, 2500), 0);
    timeval tv;
    socklen_t len = sizeof tv;
    ASSERT_EQ(getsockopt(h, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    // A timeval splits the time into seconds and microseconds. 2500 ms is stored as 2 s and 500000
    // us, which gives 2000 + 500 here; 120 ms is 0 s and 120000 us.
    EXPECT_EQ(tv.tv_sec * 1000 + tv.tv_usec / 1000, 120);
    ASSERT_EQ(getsockopt(h, SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec * 1000 + tv.tv_usec / 1000, 2500);
    EXPECT_EQ(Socket_SetLinger(h, false, 0), 0);
    Socket_Close(h);
    // Options on a handle that is not open fail with its error.
    EXPECT_EQ(Socket_SetTimeouts(h, 1, 1), -1);
    EXPECT_EQ(Socket_LastError(), SocketError::BadHandle);
    EXPECT_EQ(Socket_SetNonBlocking(h, true), -1);
}

TEST_F(SocketLayer, CloseWithoutAHandleDoesNothing)
{
    // The two calls answer a missing handle differently: closing it reports failure, while asking
    // for its waiting bytes gives 0, the same as an idle socket.
    EXPECT_EQ(Socket_Close(kNoSocket), -1);
    EXPECT_EQ(Socket_BytesAvailable(kNoSocket), 0);
}

TEST(SocketErrors, ErrnoValuesMapOntoTheCallersCodes)
{
    struct Case {
        int err;
        // Whether the errno came from a connect. It decides the meaning of EINPROGRESS: WouldBlock
        // when true, InProgress when false.
        bool connecting;
        SocketError expect;
    };
    // Several errno values may share one code, so the mapping cannot be reversed. EAGAIN and
    // EWOULDBLOCK are the same number on some systems and different on others, and both rows hold
    // either way.
    static const Case kCases[] = {
        {0, false, SocketError::None},
        {EINTR, false, SocketError::Interrupted},
        {EBADF, false, SocketError::BadHandle},
        {EACCES, false, SocketError::Access},
        {EFAULT, false, SocketError::Fault},
        {EINVAL, false, SocketError::Invalid},
        {EMFILE, false, SocketError::TooManyFiles},
        {EAGAIN, false, SocketError::WouldBlock},
        {EWOULDBLOCK, false, SocketError::WouldBlock},
        {EINPROGRESS, true, SocketError::WouldBlock},
        {EINPROGRESS, false, SocketError::InProgress},
        {EALREADY, false, SocketError::Already},
        {ENOTSOCK, false, SocketError::NotSocket},
        {EDESTADDRREQ, false, SocketError::DestinationRequired},
        {EMSGSIZE, false, SocketError::MessageTooLong},
        {EPROTOTYPE, false, SocketError::ProtocolType},
        {ENOPROTOOPT, false, SocketError::NoProtocolOption},
        {EPROTONOSUPPORT, false, SocketError::ProtocolNotSupported},
        {EOPNOTSUPP, false, SocketError::OperationNotSupported},
        {ETIMEDOUT, false, SocketError::TimedOut},
        {ECONNREFUSED, true, SocketError::ConnectionRefused},
        {EADDRINUSE, false, SocketError::AddressInUse},
        {EPIPE, false, SocketError::ConnectionReset},
        {ENOMEM, false, SocketError::Other},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Socket_MapErrno(c.err, c.connecting), c.expect) << c.err << " " << c.connecting;
}

TEST(SocketNames, DottedAddressesParseAsInetAddrDoes)
{
    struct Case {
        const char* text;
        bool parses;
        // Null in the rows that do not parse, where the loop moves on before using it.
        const char* formatted;
    };
    static const Case kCases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"10.1.2.3", true, "10.1.2.3"},
        {"0.0.0.0", true, "0.0.0.0"},
        {"255.255.255.254", true, "255.255.255.254"},
        {"255.255.255.255", false, nullptr},   // the error value itself
        {"localhost", false, nullptr},
        {"1.2.3.4.5", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : kCases) {
        uint32_t ip = 0;
        ASSERT_EQ(Socket_ParseDotted(c.text, &ip), c.parses) << c.text;
        if (!c.parses) continue;
        // The longest dotted address has 15 characters, four groups of three digits and three
        // dots, so 16 bytes hold it with its terminator.
        char text[16];
        Socket_FormatIp(ip, text);
        EXPECT_STREQ(text, c.formatted);
    }
    // Null text is turned down without writing a result; the output pointer is null here too.
    EXPECT_FALSE(Socket_ParseDotted(nullptr, nullptr));
}

int g_resolverCalls = 0;
// Knows a single name and fails for others without touching the output. Counting the calls lets a
// test tell a name that was refused here from one that never got this far.
int FakeResolve(const char* host, uint32_t* ip)
{
    ++g_resolverCalls;
    if (std::strcmp(host, "peer.test") != 0) return EAI_NONAME;
    *ip = Socket_LoopbackIp();
    return 0;
}

TEST_F(SocketLayer, NamesGoThroughTheResolverSeam)
{
    g_SocketHooks.resolve = FakeResolve;
    // The counter is global and the fixture does not reset it, so a repeated run in the same
    // process needs this to count from 0.
    g_resolverCalls = 0;
    uint32_t ip = 0;
    EXPECT_EQ(Socket_Resolve("peer.test", &ip), 0);
    EXPECT_EQ(ip, Socket_LoopbackIp());
    EXPECT_NE(Socket_Resolve("other.test", &ip), 0);
    EXPECT_NE(Socket_Resolve(nullptr, &ip), 0);
    // Three lookups but two calls: the null name is refused before the hook runs. The hook depends
    // on that, because it passes the name straight to strcmp.
    EXPECT_EQ(g_resolverCalls, 2);
}

TEST(SocketNames, TheSystemResolverTakesIPv4Numbers)
{
    // A numeric host needs no name service.
    uint32_t ip = 0;
    EXPECT_EQ(Socket_SystemResolve("127.0.0.1", &ip), 0);
    EXPECT_EQ(ip, Socket_LoopbackIp());
    // Unlike Socket_ParseDotted, which turns this text down because its value doubles as the error
    // value, the resolver returns its status separately and can deliver the address.
    EXPECT_EQ(Socket_SystemResolve("255.255.255.255", &ip), 0);
    EXPECT_EQ(ip, 0xFFFFFFFFu);
    // An IPv6 number has no IPv4 address.
    EXPECT_NE(Socket_SystemResolve("::1", &ip), 0);
}

} // namespace
