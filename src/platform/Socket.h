// IPv4 sockets over POSIX: the calls the networking code makes, in the shape
// it makes them. Handles are plain descriptors (-1 when absent); every call is
// one system call or a few, returns the system's result, and on failure keeps
// the error for Socket_LastError (per thread). Nothing here writes a line or
// raises anything: the callers decide.
//
// Differences from the Windows interface the networking code was shaped on:
// - a non-blocking connect in progress (EINPROGRESS) reads as
//   SocketError::WouldBlock, the code the callers test;
// - every send passes MSG_NOSIGNAL, so a closed peer is an error, never a
//   signal;
// - readiness is asked with poll over SocketPollEntry arrays (laid out as
//   struct pollfd), so descriptors above 1023 work, where fd_set fails;
// - names are looked up with getaddrinfo restricted to IPv4.
//
// Two seams are for tests: the resolver (so no test asks DNS) and the address
// that broadcasts go to (so a test can catch them on loopback).
#pragma once
#include <cstddef>
#include <cstdint>

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// An IPv4 endpoint: the address in network byte order, the port in host order.
struct SocketAddress {
    uint32_t ip = 0;
    uint16_t port = 0;
};

// 127.0.0.1 and 0.0.0.0 (every interface), in network byte order.
uint32_t Socket_LoopbackIp();
uint32_t Socket_AnyIp();

enum class SocketType { Stream, Datagram };

// The errors the callers tell apart; everything else is Other.
enum class SocketError {
    None,
    Interrupted,            // EINTR
    BadHandle,              // EBADF
    Access,                 // EACCES, EPERM
    Fault,                  // EFAULT
    Invalid,                // EINVAL
    TooManyFiles,           // EMFILE, ENFILE
    WouldBlock,             // EAGAIN, EWOULDBLOCK, and EINPROGRESS of a connect
    InProgress,             // EINPROGRESS outside a connect
    Already,                // EALREADY
    NotSocket,              // ENOTSOCK
    DestinationRequired,    // EDESTADDRREQ
    MessageTooLong,         // EMSGSIZE
    ProtocolType,           // EPROTOTYPE
    NoProtocolOption,       // ENOPROTOOPT
    ProtocolNotSupported,   // EPROTONOSUPPORT
    OperationNotSupported,  // EOPNOTSUPP
    TimedOut,               // ETIMEDOUT
    ConnectionRefused,      // ECONNREFUSED
    AddressInUse,           // EADDRINUSE
    ConnectionReset,        // ECONNRESET, EPIPE
    Other,
};
// The error of the latest failing call of this thread (None after a call
// that succeeded and cleared it, see Socket_ClearError).
SocketError Socket_LastError();
// The raw errno behind it (0 when none), for lines that print a code.
int Socket_LastErrno();
void Socket_ClearError();
// The errno value seen as a SocketError (connecting: EINPROGRESS is WouldBlock).
SocketError Socket_MapErrno(int err, bool connecting);

// Creating and closing. Socket_Open makes a TCP (IPPROTO_TCP) or UDP
// (IPPROTO_UDP) socket, close-on-exec; kNoSocket on failure.
SocketHandle Socket_Open(SocketType type);
// Shuts both directions down and closes; -1 (and nothing done) for kNoSocket.
int Socket_Close(SocketHandle h);

// Options; each returns 0 or -1.
int Socket_SetNonBlocking(SocketHandle h, bool on);
int Socket_SetNoDelay(SocketHandle h, bool on);
int Socket_SetLinger(SocketHandle h, bool on, int seconds);
int Socket_SetBroadcast(SocketHandle h, bool on);
// SO_REUSEADDR: a listening port can be taken again while old connections
// of it linger in TIME_WAIT (it never lets two sockets listen on one port).
int Socket_SetReuseAddress(SocketHandle h, bool on);
// SO_RCVTIMEO, then (when that succeeded) SO_SNDTIMEO, in milliseconds;
// the first failing result.
int Socket_SetTimeouts(SocketHandle h, int receiveMs, int sendMs);
// SO_ERROR: the pending error of the socket (0 when none, -1 when it cannot
// be read; the error is then in Socket_LastError).
int Socket_PendingError(SocketHandle h);

// Addresses of a socket; false when they cannot be read.
bool Socket_LocalAddress(SocketHandle h, SocketAddress* out);
bool Socket_PeerAddress(SocketHandle h, SocketAddress* out);

// Endpoints. Bind, Listen and Connect return the system's 0 or -1.
int Socket_Bind(SocketHandle h, const SocketAddress& at);
int Socket_Listen(SocketHandle h, int backlog);
// The new connection's handle (close-on-exec, blocking as made), its peer in
// *peer when given; kNoSocket on failure.
SocketHandle Socket_Accept(SocketHandle h, SocketAddress* peer);
int Socket_Connect(SocketHandle h, const SocketAddress& to);

// Data. Results as send, sendto, recv and recvfrom give them (bytes, or -1).
// An EINTR is retried; flags of Recv are passed through (kSocketPeek).
constexpr int kSocketPeek = 2;        // MSG_PEEK
constexpr int kSocketDontWait = 0x40; // MSG_DONTWAIT
long Socket_Send(SocketHandle h, const void* data, size_t length);
long Socket_SendTo(SocketHandle h, const void* data, size_t length, const SocketAddress& to);
long Socket_Recv(SocketHandle h, void* buffer, size_t length, int flags);
long Socket_RecvFrom(SocketHandle h, void* buffer, size_t length, SocketAddress* from);
// Bytes waiting to be read (FIONREAD): for a stream the bytes queued, for a
// datagram socket the size of the next datagram. 0 when the call fails.
int Socket_BytesAvailable(SocketHandle h);

// Readiness, laid out as struct pollfd so that arrays go to poll unchanged.
constexpr short kSocketPollIn = 0x001;    // POLLIN
constexpr short kSocketPollOut = 0x004;   // POLLOUT
constexpr short kSocketPollErr = 0x008;   // POLLERR (reported, never asked)
constexpr short kSocketPollHup = 0x010;   // POLLHUP (reported, never asked)
constexpr short kSocketPollNval = 0x020;  // POLLNVAL: the handle is not open
struct SocketPollEntry {
    SocketHandle handle = kNoSocket;   // a negative handle is skipped
    short want = 0;
    short got = 0;
};
// Waits until an entry is ready or timeoutMicros have passed (0: look and
// return; negative: wait without end); the number of ready entries, 0 on
// time-out, -1 on error. An EINTR is retried with the time that is left.
int Socket_Poll(SocketPollEntry* entries, int count, int64_t timeoutMicros);
// Whether a polled entry reads as readable (data, end of stream, an error or
// a hang-up, all of which a reader must look at) or writable.
inline bool Socket_PolledReadable(const SocketPollEntry& e)
{
    return (e.got & (kSocketPollIn | kSocketPollErr | kSocketPollHup)) != 0;
}
inline bool Socket_PolledWritable(const SocketPollEntry& e)
{
    return (e.got & (kSocketPollOut | kSocketPollErr | kSocketPollHup)) != 0;
}

// Names. Socket_ParseDotted reads an address the way inet_addr does (so
// "255.255.255.255" does not parse: it is the error value); false when it does
// not. Socket_Resolve asks the resolver seam: 0 and *ip on success, else the
// resolver's non-zero code (getaddrinfo's EAI_... value by default).
bool Socket_ParseDotted(const char* text, uint32_t* ip);
int Socket_Resolve(const char* host, uint32_t* ip);
// "%d.%d.%d.%d" of an address into out (at least 16 bytes).
void Socket_FormatIp(uint32_t ip, char out[16]);

// The system resolver: getaddrinfo for IPv4 stream addresses, the first one.
int Socket_SystemResolve(const char* host, uint32_t* ip);
inline uint32_t Socket_LimitedBroadcast() { return 0xFFFFFFFFu; }

struct SocketHooks {
    // Looks a name up: 0 and the address, or a non-zero code.
    int (*resolve)(const char* host, uint32_t* ip) = Socket_SystemResolve;
    // Where broadcasts go (network byte order).
    uint32_t (*broadcastAddress)() = Socket_LimitedBroadcast;
};
extern SocketHooks g_SocketHooks;
