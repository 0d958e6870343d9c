// The OS half of nxSocket: handles, options, binding, accepting, sends and
// receives, names, and the socket error lines.
#include "net/nxSocket.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "files/IBuffer.h"

#include <cstring>

// Starts false, and no function here changes it, Network_StartWinsock included.
bool g_WinsockStarted = false;
// One value shared by the whole program, not kept per socket. Name lookups and ConnectRaw write
// it, and Init clears it, so read it before making another nxSocket.
int g_NetworkLastError = 0;
// Chooses how ConnectRaw ends: when set it returns as soon as the connect is under way, otherwise
// it waits for the outcome.
bool g_NetworkNonBlocking = false;
// ConnectRaw multiplies this by 1000 for the poll, so 50000 becomes 50,000,000. That product is
// made in 64 bits because an int would overflow from 2,147,484 upwards.
int g_NetworkTimeout = 50000;
bool g_NetworkDebug = false;

void Network_StartWinsock() {}

// Returns a string literal that the caller must not free, or nullptr for an error without a line,
// so test the result before printing. Each line brings its own newline.
const char* Network_SocketErrorLine(SocketError error)
{
    switch (error) {
    case SocketError::Interrupted: return "Error (WSAEINTR): interrupted system call\n";
    case SocketError::BadHandle: return "Error (WSAEBADF): bad file number\n";
    case SocketError::Access: return "Error (WSAEACCES): permission denied\n";
    case SocketError::Fault: return "Error (WSAEFAULT): bad address\n";
    case SocketError::Invalid: return "Error (WSAEINVAL): invalid argument\n";
    case SocketError::TooManyFiles: return "Error (WSAEMFILE): too many open files\n";
    case SocketError::WouldBlock: return "Error (WSAEWOULDBLOCK): operation would block\n";
    case SocketError::InProgress: return "Error (WSAEINPROGRESS): operation now in progress\n";
    case SocketError::Already: return "Error (WSAEALREADY): operation already in progress\n";
    case SocketError::NotSocket: return "Error (WSAENOTSOCK): socket operation on non-socket\n";
    case SocketError::DestinationRequired: return "Error (WSAEDESTADDRREQ): destination address required\n";
    // The next two lines name the neighbouring code; games' logs carry them so.
    case SocketError::MessageTooLong: return "Error (WSAEDESTADDRREQ): message too long\n";
    case SocketError::ProtocolType: return "Error (WSAEPROTOTYPE): protocol wrong type for socket\n";
    case SocketError::NoProtocolOption:
        return "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\n";
    case SocketError::ProtocolNotSupported: return "Error (WSAEPROTONOSUPPORT): protocol not suppported\n";
    case SocketError::OperationNotSupported: return "Error (WSAEOPNOTSUPP): operation not supported on socket\n";
    case SocketError::TimedOut: return "Error (WSAETIMEDOUT): Connection timed out.\n";
    case SocketError::ConnectionRefused: return "Error (WSAECONNREFUSED): Connection refused.\n";
    default: return nullptr;
    }
}

// Reads the last error at the moment of the call, so call it straight after the failing operation,
// before another socket call can replace the code. An error without a line prints nothing.
void Network_ReportSocketError()
{
    if (const char* line = Network_SocketErrorLine(Socket_LastError())) g_DebugConsole->Output("%s", line);
}

// Fills in the address only. The port keeps its default, so SendTo and ConnectRaw set it
// afterwards. On failure the caller's address is left untouched.
bool Network_ResolveAddress(const char* host, SocketAddress* out)
{
    if (!host) return false;
    // The comparison is case-sensitive: "localhost" becomes dotted text and needs no lookup, while
    // "LOCALHOST" is not replaced.
    const char* text = std::strcmp(host, "localhost") == 0 ? "127.0.0.1" : host;
    SocketAddress a;
    // Dotted text returns before g_NetworkLastError is written, so an older code can still stand
    // there after a success.
    if (Socket_ParseDotted(text, &a.ip)) {
        *out = a;
        return true;
    }
    g_NetworkLastError = Socket_Resolve(text, &a.ip);
    if (g_NetworkLastError != 0) return false;
    *out = a;
    return true;
}

bool Network_ResolveToText(const char* host, char out[16])
{
    SocketAddress a;
    if (!Network_ResolveAddress(host, &a)) return false;
    Socket_FormatIp(a.ip, out);
    return true;
}

// ---------------------------------------------------------------------------

nxSocket::nxSocket(int kind_)
{
    Init(kind_);
    AfterCreate();
}

// Takes over a handle that is already open: from here on the object owns it, and the destructor
// closes it.
nxSocket::nxSocket(SocketHandle handle_, int kind_, bool withBuffer)
{
    // Must come before the handle is stored, because Init sets the handle to kNoSocket and the
    // taken-over one would be lost.
    Init(kind_);
    handle = handle_;
    if (withBuffer) AllocReceiveBuffer(kNetClientBufferSize);
    AfterCreate();
}

nxSocket::~nxSocket()
{
    // Covers the receive and delivery buffers only; the send and reply buffers are released
    // separately below.
    FreeBuffers();
    if (sendBuffer) MEM_FREE(sendBuffer);
    sendBuffer = nullptr;
    delete replyBuffer;
    replyBuffer = nullptr;
    Socket_Close(handle);
    handle = kNoSocket;
    Socket_Close(broadcastHandle);
    broadcastHandle = kNoSocket;
}

// Overwrites handles and pointers without closing or freeing them, so it is only for a newly
// constructed object. On a live socket it would leak whatever was held.
void nxSocket::Init(int kind_)
{
    handle = broadcastHandle = kNoSocket;
    kind = kind_;
    acceptAddressLength = 16;
    acceptAddress = SocketAddress{};
    loginState = kLoginNone;
    debuggerLink = connectPending = handshakeWanted = handshakeRunning = reliable = false;
    handshakeState = kHandshakeStart;
    handshakeTime = connectStart = 0;
    replyBuffer = nullptr;
    receiveBuffer = sendBuffer = deliveryBuffer = nullptr;
    receiveCapacity = sendCapacity = deliverySize = 0;
    // Milliseconds, as the parameters of SetTimeouts say. They reach the system only once
    // CreateServerSocket or SetTimeouts runs with an open handle.
    receiveTimeout = sendTimeout = 120;
    expectedSize = readStart = readEnd = 0;
    std::memset(addressText, 0, sizeof addressText);
    g_NetworkLastError = 0;
}

// Can be called repeatedly, since the pointers are nulled after the free.
void nxSocket::FreeBuffers()
{
    if (receiveBuffer) MEM_FREE(receiveBuffer);
    if (deliveryBuffer) MEM_FREE(deliveryBuffer);
    receiveBuffer = deliveryBuffer = nullptr;
    receiveCapacity = deliverySize = 0;
    // The read positions describe bytes in the buffer just freed, so they have to go with it.
    ResetReader();
}

// Replaces the buffer without copying, so unread bytes are dropped. The size must not be negative:
// the cast to size_t would turn -1 into a huge request.
void nxSocket::AllocReceiveBuffer(int size)
{
    if (receiveBuffer) MEM_FREE(receiveBuffer);
    receiveBuffer = static_cast<uint8_t*>(MEM_ALLOC(size_t(size)));
    receiveCapacity = size;
    ResetReader();
}

// Drops a connection attempt that failed. With the handle back at kNoSocket, the next ConnectRaw
// opens a fresh socket.
void nxSocket::ForgetHandle()
{
    Socket_Close(handle);
    handle = kNoSocket;
    ResetReader();
}

// What the reader held belongs to the connection that ended: a new one starts
// with an empty buffer.
void nxSocket::ResetReader()
{
    expectedSize = readStart = readEnd = 0;
}

// Call this only when no handle is held, because the old value is overwritten without being
// closed. Any kind other than kNetUdp gets a stream socket.
SocketHandle nxSocket::CreateOSSocket()
{
    handle = Socket_Open(kind == kNetUdp ? SocketType::Datagram : SocketType::Stream);
    return handle;
}

// Prepares the handle and its options; Bind and Listen come afterwards, as address reuse must be
// set before binding. Returns 0 on success. After a failed option the handle stays open for Close
// or the destructor.
int nxSocket::CreateServerSocket()
{
    if (kind != kNetTcp && kind != kNetUdp) return -1;
    if (handle == kNoSocket) {
        handle = Socket_Open(kind == kNetUdp ? SocketType::Datagram : SocketType::Stream);
        if (handle == kNoSocket) {
            g_DebugConsole->Output("Error: Can't create socket\n");
            return -1;
        }
    }
    if (kind == kNetTcp) {
        // Turns off the delay that gathers small writes, so short messages leave at once.
        if (int rc = Socket_SetNoDelay(handle, true); rc != 0) {
            g_DebugConsole->Output("Error (0x%8x): Could not set socket option\n", unsigned(Socket_LastErrno()));
            return rc;
        }
        if (int rc = Socket_SetLinger(handle, false, 0); rc != 0) {
            g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n", unsigned(Socket_LastErrno()));
            return rc;
        }
        // A server opened again on its port must not wait for the old
        // connections' TIME_WAIT to pass (Windows never makes it wait).
        Socket_SetReuseAddress(handle, true);
    }
    // A failure here is only logged, and the set-up carries on.
    if (Socket_SetNonBlocking(handle, true) != 0) g_DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    return SetTimeouts(receiveTimeout, sendTimeout);
}

int nxSocket::Bind(const SocketAddress& at)
{
    const int rc = Socket_Bind(handle, at);
    if (rc != 0) g_DebugConsole->Output("Error (0x%8x): Can't bind port\n", unsigned(Socket_LastErrno()));
    return rc;
}

int nxSocket::Listen(int backlog)
{
    const int rc = Socket_Listen(handle, backlog);
    if (rc != 0) g_DebugConsole->Output("Error: Can't listen to socket\n");
    return rc;
}

// The returned handle belongs to the caller, and acceptAddress holds the client's address until
// the next call. On a non-blocking listener kNoSocket can simply mean that no client is waiting.
SocketHandle nxSocket::Accept()
{
    SocketHandle c = Socket_Accept(handle, &acceptAddress);
    if (c == kNoSocket) {
        Network_ReportSocketError();
        return kNoSocket;
    }
    // Accepted sockets take the listener's non-blocking mode, as they do
    // where this code was first shaped; POSIX accept does not pass it on.
    Socket_SetNonBlocking(c, true);
    return c;
}

long nxSocket::Recv(void* buffer, int length, int flags)
{
    // A negative length cast to size_t would become an enormous one, so it is raised to 0 first.
    // The other send and receive methods do the same.
    if (length < 0) length = 0;
    return Socket_Recv(handle, buffer, size_t(length), flags);
}

// Either output may be null. The text needs room for 16 characters, and both are written only when
// the receive did not fail.
long nxSocket::RecvFrom(void* buffer, int length, char* fromText, int* fromPort)
{
    if (length < 0) length = 0;
    SocketAddress from;
    const long n = Socket_RecvFrom(handle, buffer, size_t(length), &from);
    if (n >= 0) {
        if (fromText) Socket_FormatIp(from.ip, fromText);
        if (fromPort) *fromPort = from.port;
    }
    return n;
}

int nxSocket::BytesAvailable()
{
    return Socket_BytesAvailable(handle);
}

// Can send fewer bytes than asked, so the caller must compare the result with the length and keep
// the rest.
long nxSocket::Send(const void* data, int length)
{
    if (length < 0) length = 0;
    return Socket_Send(handle, data, size_t(length));
}

// Returns 0 when everything went out, -1 when the host does not resolve, -2 when the send fails
// and -3 when only part was taken.
int nxSocket::SendTo(const char* host, int port_, const void* data, int length)
{
    SocketAddress to;
    // A name that does not resolve is a failure: the resolver's own code
    // could read as success to the callers.
    if (!Network_ResolveAddress(host, &to)) return -1;
    // Only the low 16 bits are kept, so 65616 would become port 80.
    to.port = uint16_t(port_);
    const long n = Socket_SendTo(handle, data, size_t(length < 0 ? 0 : length), to);
    if (n < 0) return -2;
    if (n < length) return -3;
    return 0;
}

// Uses its own datagram socket, opened on first use and kept until the destructor, so it works
// whatever kind the main handle is. Close does not touch it. The result codes match SendTo.
int nxSocket::SendBroadcast(int port_, const void* data, int length)
{
    if (broadcastHandle == kNoSocket) {
        broadcastHandle = Socket_Open(SocketType::Datagram);
        if (broadcastHandle == kNoSocket) return -1;
        // The system refuses to send to a broadcast address until this option is set.
        Socket_SetBroadcast(broadcastHandle, true);
    }
    SocketAddress to;
    to.ip = g_SocketHooks.broadcastAddress();
    to.port = uint16_t(port_);
    const long n = Socket_SendTo(broadcastHandle, data, size_t(length < 0 ? 0 : length), to);
    if (n < 0) return -2;
    if (n < length) return -3;
    return 0;
}

// Starts a non-blocking connect, then either leaves it pending or polls until it succeeds, fails
// or times out. Returns 0 for connected or, in pending mode, merely started. A failure after the
// socket was opened drops the handle.
int nxSocket::ConnectRaw(const char* host, int port_)
{
    SocketAddress to;
    if (!Network_ResolveAddress(host, &to)) return -1;
    to.port = uint16_t(port_);
    Socket_FormatIp(to.ip, addressText);
    port = port_;
    ResetReader();
    if (handle == kNoSocket) {
        handle = Socket_Open(SocketType::Stream);
        if (handle == kNoSocket) {
            Network_ReportSocketError();
            return -1;
        }
    }
    Socket_SetNoDelay(handle, true);
    if (Socket_SetNonBlocking(handle, true) != 0)
        g_DebugConsole->Output("ioctlsocket failed with error: %ld\n", long(Socket_LastErrno()));
    g_NetworkLastError = Socket_Connect(handle, to);
    if (g_NetworkLastError < 0) {
        // A non-blocking connect normally reports would-block while it is under way, so only other
        // errors end the attempt.
        if (Socket_LastError() != SocketError::WouldBlock) {
            g_DebugConsole->Output("Error (0x%8x): Could not set socket option\n", unsigned(Socket_LastErrno()));
            ForgetHandle();
            return g_NetworkLastError;
        }
        g_NetworkLastError = 0;
    }
    // The pending path leaves the socket non-blocking and records the start time, so that the
    // outcome can be checked later.
    if (g_NetworkNonBlocking) {
        connectPending = true;
        connectStart = uint64_t(Timing_Time());
        return 0;
    }
    SocketPollEntry e;
    e.handle = handle;
    e.want = kSocketPollIn | kSocketPollOut;
    if (Socket_Poll(&e, 1, int64_t(g_NetworkTimeout) * 1000) == 1) {
        // The socket turns ready when the connect ends either way: a
        // refusal is its pending error, which ends the attempt.
        const int pending = Socket_PendingError(handle);
        if (pending == 0) {
            // A connection that was waited for goes back to blocking mode, unlike one left
            // pending.
            Socket_SetNonBlocking(handle, false);
        } else {
            // A negative value is not an errno that could be mapped, so no line is printed, but
            // the attempt still ends.
            if (pending > 0) {
                if (const char* line = Network_SocketErrorLine(Socket_MapErrno(pending, true)))
                    g_DebugConsole->Output("%s", line);
            }
            ForgetHandle();
            g_NetworkLastError = -1;
        }
    } else {
        g_DebugConsole->Output("Socket timeout connecting\n");
        ForgetHandle();
        g_NetworkLastError = -1;
    }
    return g_NetworkLastError;
}

// The values are stored before the handle is checked. A call without a socket returns -1, yet
// CreateServerSocket applies those values later.
int nxSocket::SetTimeouts(int receiveMs, int sendMs)
{
    receiveTimeout = receiveMs;
    sendTimeout = sendMs;
    if (handle == kNoSocket) return -1;
    return Socket_SetTimeouts(handle, receiveMs, sendMs);
}

// A second call returns -1 and does nothing. The buffers stay allocated, but unread data is
// forgotten.
int nxSocket::Close()
{
    if (handle == kNoSocket) return -1;
    const int rc = Socket_Close(handle);
    handle = kNoSocket;
    ResetReader();
    return rc;
}
