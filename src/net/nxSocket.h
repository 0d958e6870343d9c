// The socket object of the network builtins: one per client socket, per
// server's main socket and per client a server accepted. It owns an OS handle
// (platform/Socket.h), a receive buffer that assembles stream packets across
// ticks, and the state of the connection handshake by which two runners
// recognise each other (net/NetworkProtocol.h).
//
// Received packets reach the game as networking events raised at once
// (net/Function_Network.h), or go to the server that reads the socket.
// Everything here runs on the main thread.
#pragma once
#include "platform/Socket.h"

#include <cstdint>

class IBuffer;
class nxServer;
struct tagIConsole;

// Socket kinds, as network_create_socket numbers them.
constexpr int kNetTcp = 0;
constexpr int kNetUdp = 1;
constexpr int kNetBluetooth = 2;   // taken by the builtins with an error, never supported

// Login states of a server's client.
constexpr int kLoginNone = 0;
constexpr int kLoginGreeted = 1;     // greeting sent, waiting for the answer
constexpr int kLoginConnected = 2;
constexpr int kLoginClosed = 3;

// Handshake states of a non-blocking connect.
constexpr int kHandshakeStart = 0;
constexpr int kHandshakeWaitGreeting = 1;
constexpr int kHandshakeWaitConfirmation = 3;

// Receive buffers: sockets made by the builtins, and accepted clients.
constexpr int kNetSocketBufferSize = 65536;
constexpr int kNetClientBufferSize = 4096;
// The most one ReadPackets call reads, and the most datagrams one ReceiveUDP
// call takes, before it leaves the rest for the next tick: a peer that never
// stops sending cannot hold the game's step.
constexpr long kNetReadBudgetBytes = 32L * 1024 * 1024;
constexpr int kNetDatagramBudget = 4096;

// Process-wide state.
extern bool g_WinsockStarted;       // the socket layer was set up (nothing to start here)
extern int g_NetworkLastError;      // the latest connect's or resolver's result, 0 on success
extern bool g_NetworkNonBlocking;   // network_set_config option 1
extern int g_NetworkTimeout;        // milliseconds, network_set_config option 0 (50000)
extern bool g_NetworkDebug;         // "-networkdebug": hex dumps of what is sent and delivered

// Kept for the callers' guard: every builtin that may touch a socket tests
// g_WinsockStarted, calls this when clear, then sets it. POSIX sockets need
// no start, so it does nothing.
void Network_StartWinsock();
// The fixed line of the thread's last socket error on the debug console;
// errors without a line write nothing.
void Network_ReportSocketError();
// The line that Network_ReportSocketError writes for an error, or null.
const char* Network_SocketErrorLine(SocketError error);

// Names to IPv4 addresses: "localhost" (exactly) is 127.0.0.1, a dotted
// address is read as it is, anything else (the all-ones address too) goes to
// the resolver, whose code lands in g_NetworkLastError. False when the name
// does not resolve.
bool Network_ResolveAddress(const char* host, SocketAddress* out);
// The resolved address as "%d.%d.%d.%d" into out; false when none.
bool Network_ResolveToText(const char* host, char out[16]);

// The dump of -networkdebug: per 16 bytes "%08x :: ", " %02x" per byte, a
// tab, " %c" per byte (letters and digits, '.' for the rest), a new line.
void Network_HexDump(tagIConsole* console, const uint8_t* data, int length);

class nxSocket {
public:
    explicit nxSocket(int kind);
    // Over an accepted handle; withBuffer gives it a 4096-byte receive buffer.
    nxSocket(SocketHandle handle, int kind, bool withBuffer);
    ~nxSocket();
    nxSocket(const nxSocket&) = delete;
    nxSocket& operator=(const nxSocket&) = delete;

    void Init(int kind);
    int AfterCreate() { return 0; }
    void FreeBuffers();
    // Gives the socket a receive buffer of size bytes (replacing any).
    void AllocReceiveBuffer(int size);

    // The OS half.
    SocketHandle CreateOSSocket();
    int CreateServerSocket();
    int Bind(const SocketAddress& at);
    int Listen(int backlog);
    SocketHandle Accept();
    long Recv(void* buffer, int length, int flags);
    // The sender's address text (16 bytes) and port into the outputs.
    long RecvFrom(void* buffer, int length, char* fromText, int* fromPort);
    int BytesAvailable();
    long Send(const void* data, int length);
    // 0 sent, -1 the name does not resolve, -2 the send failed, -3 a short send.
    int SendTo(const char* host, int port, const void* data, int length);
    // 0 sent, -1 no broadcast socket, -2 the send failed, -3 a short send.
    int SendBroadcast(int port, const void* data, int length);
    // 0 connected (or, non-blocking, started); negative on failure.
    int ConnectRaw(const char* host, int port);
    int SetTimeouts(int receiveMs, int sendMs);
    // Closes the handle; -1 without one.
    int Close();

    // The protocol half.
    // 0 connected (non-blocking: started), -1 handshake failed, else ConnectRaw's failure.
    int Connect(const char* host, int port);
    void PollConnect();
    // 0 failed, 1 keep waiting, 2 done.
    int HandshakeStep();
    int WaitForData(int milliseconds, int most);
    int ReadAvailable(int most);
    // Bytes sent with the header (length + 12), or the send's negative result.
    long SendPacket(const void* data, int length);
    // Bytes handed over (length, +12 when framed), or SendTo's negative code.
    int SendUDP(const char* host, int port, const void* data, int length, bool framed);
    // Reads what is waiting, hands complete packets (and unframed pieces) to
    // the server when given, else to the game; whether anything was read.
    bool ReadPackets(nxServer* server);
    void ReceiveUDP();
    // Hands one block to the game: data null means the receive buffer.
    void Deliver(int length, const uint8_t* data);

    SocketHandle handle = kNoSocket;
    SocketHandle broadcastHandle = kNoSocket;
    int kind = kNetTcp;
    int acceptAddressLength = 16;
    SocketAddress acceptAddress;
    int loginState = kLoginNone;
    bool debuggerLink = false;
    bool connectPending = false;
    bool handshakeWanted = false;
    bool handshakeRunning = false;
    bool reliable = false;
    int handshakeState = kHandshakeStart;
    uint64_t handshakeTime = 0;
    uint64_t connectStart = 0;
    IBuffer* replyBuffer = nullptr;
    uint8_t* receiveBuffer = nullptr;
    int receiveCapacity = 0;
    uint8_t* sendBuffer = nullptr;
    int sendCapacity = 0;
    // Kept with the socket's other buffers; Deliver reads its block in place
    // (each event copies the payload into a buffer of its own), so nothing
    // fills it.
    uint8_t* deliveryBuffer = nullptr;
    int deliverySize = 0;
    int id = -1;
    char addressText[16] = {};
    int port = 0;
    int receiveTimeout = 120;
    int sendTimeout = 120;
    // The stream reader: the receive buffer holds the bytes [readStart,
    // readEnd) that were read and not yet handed over; the packet being cut
    // starts at readStart. expectedSize is 0 while its header is not yet
    // known, -1 for unframed bytes, else the whole packet's size.
    int expectedSize = 0;
    int readStart = 0;
    int readEnd = 0;

    // Set when the socket's table entry was destroyed while the socket code
    // was still using it (inside a networking event): the object is deleted
    // once that call returns, and readers stop touching it.
    bool released = false;

private:
    enum class Header { Read, TooLarge };
    Header DecideHeader();
    long ReadMore(long budget, bool* tookAll);
    void HandOver(nxServer* server, int size);
    void ResetReader();
    bool GrowReceive(int capacity);
    uint8_t* SendScratch(int size);
    void ForgetHandle();
};
