/*
 * Wraps the POSIX calls for IPv4 sockets, converting between the ip and port pair the callers hold
 * and the sockaddr_in the system takes. A failing socket call returns through Fail, which stores
 * errno in per-thread state; Socket_LastError later maps that to a SocketError. Success leaves the
 * stored error alone, so it is meaningful right after a failure or after Socket_ClearError. Name
 * lookup works differently: it goes through a replaceable function and returns the resolver's own
 * code without touching the stored error.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Socket_Poll casts an array of SocketPollEntry straight to pollfd, so size, member offsets and
// flag values have to agree with the system's; a mismatch stops the build here.
static_assert(sizeof(SocketPollEntry) == sizeof(pollfd));
static_assert(offsetof(SocketPollEntry, handle) == offsetof(pollfd, fd));
static_assert(offsetof(SocketPollEntry, want) == offsetof(pollfd, events));
static_assert(offsetof(SocketPollEntry, got) == offsetof(pollfd, revents));
static_assert(kSocketPollIn == POLLIN && kSocketPollOut == POLLOUT && kSocketPollErr == POLLERR &&
              kSocketPollHup == POLLHUP && kSocketPollNval == POLLNVAL);
static_assert(kSocketPeek == MSG_PEEK && kSocketDontWait == MSG_DONTWAIT);

// Starts out with the defaults declared in the struct. It has no lock, so swap a function while no
// other thread is resolving.
SocketHooks g_SocketHooks;

namespace {

// Per thread, so a failure on one thread cannot overwrite the error another is about to read. The
// second value records whether the failing call was a connect, which decides how EINPROGRESS is
// mapped.
thread_local int t_lastErrno = 0;
thread_local bool t_lastConnecting = false;

// Keeps errno of the call that just failed; returns result unchanged.
template <class T>
T Fail(T result, bool connecting = false)
{
    // errno is copied before anything else runs, since a later library call may change it. The
    // flag is written each time too, so a failure after a connect does not inherit its meaning.
    t_lastErrno = errno;
    t_lastConnecting = connecting;
    return result;
}

// The port is swapped to network order here, while the ip is already in that order and is copied
// as it is. Clearing the struct first also zeroes its padding.
sockaddr_in ToSockaddr(const SocketAddress& a)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.port);
    sa.sin_addr.s_addr = a.ip;
    return sa;
}

SocketAddress FromSockaddr(const sockaddr_in& sa)
{
    SocketAddress a;
    a.ip = sa.sin_addr.s_addr;
    a.port = ntohs(sa.sin_port);
    return a;
}

int SetIntOption(SocketHandle h, int level, int name, int value)
{
    if (setsockopt(h, level, name, &value, sizeof value) != 0) return Fail(-1);
    return 0;
}

// Splits milliseconds into seconds and microseconds: 2500 gives 2 s and 500000 us. Negative input
// becomes 0, which the socket time-out options read as no time limit.
timeval MillisToTimeval(int ms)
{
    if (ms < 0) ms = 0;
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

// Uses the monotonic clock so that a change of the wall clock cannot stretch or cut a wait in
// Socket_Poll.
int64_t MonotonicMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

uint32_t Socket_LoopbackIp()
{
    return htonl(INADDR_LOOPBACK);
}

uint32_t Socket_AnyIp()
{
    return htonl(INADDR_ANY);
}

SocketError Socket_MapErrno(int err, bool connecting)
{
    switch (err) {
    case 0: return SocketError::None;
    case EINTR: return SocketError::Interrupted;
    case EBADF: return SocketError::BadHandle;
    case EACCES:
    case EPERM: return SocketError::Access;
    case EFAULT: return SocketError::Fault;
    case EINVAL: return SocketError::Invalid;
    case EMFILE:
    // Where both names have the same value, as on Linux, a second case label would not compile.
    case ENFILE: return SocketError::TooManyFiles;
#if EAGAIN != EWOULDBLOCK
    case EWOULDBLOCK:
#endif
    case EAGAIN: return SocketError::WouldBlock;
    // A connect that has merely started is reported like other calls that would block; the flag
    // comes from Fail through Socket_LastError.
    case EINPROGRESS: return connecting ? SocketError::WouldBlock : SocketError::InProgress;
    case EALREADY: return SocketError::Already;
    case ENOTSOCK: return SocketError::NotSocket;
    case EDESTADDRREQ: return SocketError::DestinationRequired;
    case EMSGSIZE: return SocketError::MessageTooLong;
    case EPROTOTYPE: return SocketError::ProtocolType;
    case ENOPROTOOPT: return SocketError::NoProtocolOption;
    case EPROTONOSUPPORT: return SocketError::ProtocolNotSupported;
    case EOPNOTSUPP: return SocketError::OperationNotSupported;
    case ETIMEDOUT: return SocketError::TimedOut;
    case ECONNREFUSED: return SocketError::ConnectionRefused;
    case EADDRINUSE: return SocketError::AddressInUse;
    case ECONNRESET:
    case EPIPE: return SocketError::ConnectionReset;
    default: return SocketError::Other;
    }
}

SocketError Socket_LastError()
{
    return Socket_MapErrno(t_lastErrno, t_lastConnecting);
}

int Socket_LastErrno()
{
    return t_lastErrno;
}

void Socket_ClearError()
{
    t_lastErrno = 0;
    t_lastConnecting = false;
}

SocketHandle Socket_Open(SocketType type)
{
    const int kind = type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM;
    const int protocol = type == SocketType::Stream ? IPPROTO_TCP : IPPROTO_UDP;
    // Setting close-on-exec in the call itself leaves no moment in which another thread could
    // start a child that inherits the socket.
    const int h = socket(AF_INET, kind | SOCK_CLOEXEC, protocol);
    if (h < 0) return Fail(kNoSocket);
    return h;
}

int Socket_Close(SocketHandle h)
{
    if (h < 0) return -1;
    shutdown(h, SHUT_RDWR);   // fails harmlessly on an unconnected socket
    // Not repeated after EINTR: Linux has released the descriptor by then, and its number may
    // already belong to something another thread opened.
    if (close(h) != 0) return Fail(-1);
    return 0;
}

int Socket_SetNonBlocking(SocketHandle h, bool on)
{
    const int flags = fcntl(h, F_GETFL, 0);
    if (flags < 0) return Fail(-1);
    // The other status flags are kept by changing one bit of the value just read; the second call
    // is skipped when that bit already has the wanted state.
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && fcntl(h, F_SETFL, wanted) != 0) return Fail(-1);
    return 0;
}

int Socket_SetNoDelay(SocketHandle h, bool on)
{
    return SetIntOption(h, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

// seconds has a meaning only while on is true.
int Socket_SetLinger(SocketHandle h, bool on, int seconds)
{
    linger l;
    l.l_onoff = on ? 1 : 0;
    l.l_linger = seconds;
    if (setsockopt(h, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return Fail(-1);
    return 0;
}

int Socket_SetBroadcast(SocketHandle h, bool on)
{
    return SetIntOption(h, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int Socket_SetReuseAddress(SocketHandle h, bool on)
{
    return SetIntOption(h, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int Socket_SetTimeouts(SocketHandle h, int receiveMs, int sendMs)
{
    // The two options are set one after the other, so when the send time-out fails the new receive
    // time-out stays in force.
    timeval rcv = MillisToTimeval(receiveMs);
    if (setsockopt(h, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv) != 0) return Fail(-1);
    timeval snd = MillisToTimeval(sendMs);
    if (setsockopt(h, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd) != 0) return Fail(-1);
    return 0;
}

// Reading SO_ERROR also clears it, so a second call normally gives 0. This is how the outcome of a
// non-blocking connect is learned once the socket polls as writable.
int Socket_PendingError(SocketHandle h)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(h, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return Fail(-1);
    return err;
}

bool Socket_LocalAddress(SocketHandle h, SocketAddress* out)
{
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getsockname(h, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return Fail(false);
    *out = FromSockaddr(sa);
    return true;
}

bool Socket_PeerAddress(SocketHandle h, SocketAddress* out)
{
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getpeername(h, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return Fail(false);
    *out = FromSockaddr(sa);
    return true;
}

int Socket_Bind(SocketHandle h, const SocketAddress& at)
{
    const sockaddr_in sa = ToSockaddr(at);
    if (bind(h, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return Fail(-1);
    return 0;
}

int Socket_Listen(SocketHandle h, int backlog)
{
    if (listen(h, backlog) != 0) return Fail(-1);
    return 0;
}

SocketHandle Socket_Accept(SocketHandle h, SocketAddress* peer)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    socklen_t len = sizeof sa;
    int c;
    // A signal may interrupt the wait before a connection arrives; the call is then simply made
    // again.
    do {
        c = accept4(h, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    if (c < 0) return Fail(kNoSocket);
    if (peer) *peer = FromSockaddr(sa);
    return c;
}

int Socket_Connect(SocketHandle h, const SocketAddress& to)
{
    const sockaddr_in sa = ToSockaddr(to);
    // Not retried on EINTR, because the connection attempt goes on in the background and a second
    // connect would report EALREADY.
    if (connect(h, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return Fail(-1, true);
    return 0;
}

// May take fewer bytes than length on a stream; the caller has to send the remainder itself.
long Socket_Send(SocketHandle h, const void* data, size_t length)
{
    ssize_t n;
    do {
        n = send(h, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(-1L);
    return long(n);
}

long Socket_SendTo(SocketHandle h, const void* data, size_t length, const SocketAddress& to)
{
    const sockaddr_in sa = ToSockaddr(to);
    ssize_t n;
    do {
        n = sendto(h, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(-1L);
    return long(n);
}

// On a stream, 0 for a non-zero length means the peer has finished sending, not an error.
long Socket_Recv(SocketHandle h, void* buffer, size_t length, int flags)
{
    ssize_t n;
    do {
        n = recv(h, buffer, length, flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(-1L);
    return long(n);
}

// A datagram longer than length is cut to fit and its remainder is lost.
long Socket_RecvFrom(SocketHandle h, void* buffer, size_t length, SocketAddress* from)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    socklen_t len = sizeof sa;
    ssize_t n;
    do {
        n = recvfrom(h, buffer, length, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(-1L);
    if (from) *from = FromSockaddr(sa);
    return long(n);
}

int Socket_BytesAvailable(SocketHandle h)
{
    if (h < 0) return 0;
    int n = 0;
    if (ioctl(h, FIONREAD, &n) != 0) return Fail(0);
    return n < 0 ? 0 : n;
}

int Socket_Poll(SocketPollEntry* entries, int count, int64_t timeoutMicros)
{
    if (count < 0) count = 0;
    auto* fds = reinterpret_cast<pollfd*>(entries);
    // A fixed end time is taken once, so repeated interruptions cannot lengthen the whole wait.
    const int64_t deadline = timeoutMicros >= 0 ? MonotonicMicros() + timeoutMicros : 0;
    for (;;) {
        timespec ts;
        timespec* wait = nullptr;
        if (timeoutMicros >= 0) {
            // If 2000000 us were asked and a signal came after 500000, 1500000 are left: 1 s and
            // 500000000 ns. A passed deadline becomes 0, which still looks at the entries once.
            int64_t left = deadline - MonotonicMicros();
            if (left < 0) left = 0;
            ts.tv_sec = time_t(left / 1000000);
            ts.tv_nsec = long(left % 1000000) * 1000;
            wait = &ts;
        }
        const int n = ppoll(fds, nfds_t(count), wait, nullptr);
        if (n >= 0) return n;
        if (errno != EINTR) return Fail(-1);
    }
}

bool Socket_ParseDotted(const char* text, uint32_t* ip)
{
    if (!text) return false;
    // inet_addr also takes short forms, so "127.1" reads as 127.0.0.1. On failure *ip is left
    // unchanged.
    const in_addr_t a = inet_addr(text);
    if (a == INADDR_NONE) return false;
    *ip = a;
    return true;
}

int Socket_SystemResolve(const char* host, uint32_t* ip)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0) return rc;
    // Stands when the list holds no usable IPv4 entry, so the caller still gets a non-zero code.
    int result = EAI_NONAME;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr && a->ai_addrlen >= sizeof(sockaddr_in)) {
            *ip = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            result = 0;
            break;
        }
    }
    // The address was copied out above, as the entries are gone after this.
    freeaddrinfo(found);
    return result;
}

int Socket_Resolve(const char* host, uint32_t* ip)
{
    // Tested here so that a replaced resolver does not get a null name either.
    if (!host) return EAI_NONAME;
    return g_SocketHooks.resolve(host, ip);
}

void Socket_FormatIp(uint32_t ip, char out[16])
{
    const auto* b = reinterpret_cast<const uint8_t*>(&ip);
    std::snprintf(out, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}
