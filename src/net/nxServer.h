// A listening endpoint: a TCP server that accepts clients, greets them and
// waits for their answer (unless it is raw), admits them into the socket
// table and reads their packets; or a UDP server that reads datagrams from
// many senders on one socket. Servers are serviced once per network tick
// with polls that never wait (TCP) or wait 100 microseconds (UDP).
//
// The same class carries the remote debugger's link: a server opened with
// the debugger-link flag listens on loopback only, its clients get no table
// entry, and their debugger packets go to g_NetDebuggerHooks.
#pragma once
#include "platform/Socket.h"

#include <cstdint>

class nxSocket;

// The sockets of a server: 1,024 pointer entries, and the handles in a
// compact array laid out for poll. Each pointer entry keeps the handle it was
// added with, so a socket whose handle was closed since is still removed.
struct SSocketSet {
    static constexpr int kCapacity = 1024;
    int capacity = kCapacity;
    int count = 0;                          // handles in the array
    SocketPollEntry handles[kCapacity];
    nxSocket* sockets[kCapacity] = {};
    SocketHandle handleOf[kCapacity];

    SSocketSet();
    // The first free pointer entry takes the socket; its handle is appended
    // when the array does not hold it yet. Always 0.
    int Add(nxSocket* socket);
    // False when the socket is in no entry; else the entry is cleared and its
    // handle leaves the array (later ones move down).
    bool Remove(nxSocket* socket);
    void CopyFrom(const SSocketSet& other);
};

// The remote debugger's side of the link; until it is connected, debugger
// packets are dropped and the link's connect and disconnect do nothing.
inline void NetDebugger_NoPacket(nxSocket*, const uint8_t*, int) {}
inline void NetDebugger_NoLinkChange(nxSocket*) {}
struct NetDebuggerHooks {
    // A whole debugger packet (header included) from a logged-in link client,
    // its reply buffer seeked to 0.
    void (*packet)(nxSocket* client, const uint8_t* data, int size) = NetDebugger_NoPacket;
    // The link's client answered the greeting.
    void (*connected)(nxSocket* client) = NetDebugger_NoLinkChange;
    // The link's client left (before it is destroyed).
    void (*disconnected)(nxSocket* client) = NetDebugger_NoLinkChange;
};
extern NetDebuggerHooks g_NetDebuggerHooks;

constexpr int kNetMaxServerClients = 1014;
constexpr int kNetServerBufferSize = 65536;
constexpr int kNetLinkReplyBufferSize = 0x20000;

class nxServer {
public:
    explicit nxServer(bool raw);
    ~nxServer();
    nxServer(const nxServer&) = delete;
    nxServer& operator=(const nxServer&) = delete;

    // 0, or negative when the socket cannot be made, bound or listened on.
    int Open(int kind, int port, int maximumClients, bool debuggerLink);
    void SetId(int id);
    void Service();
    void ServiceTCP();
    void ServiceUDP();
    // One packet or piece from a client (or, for UDP, from the main socket).
    void HandlePacket(nxSocket* client, const uint8_t* data, int size);
    // Whether the socket was a member; the client count drops when it was.
    bool RemoveClient(nxSocket* socket);
    // Closes the main socket; clients stay with their table entries.
    void Close();

    nxSocket* mainSocket = nullptr;
    SSocketSet* clients = nullptr;
    SSocketSet* working = nullptr;
    uint8_t* receiveBuffer = nullptr;
    int receiveSize = 0;
    int clientBufferSize = kNetLinkReplyBufferSize;
    int id = -1;
    bool raw = false;
    int kind = 0;
    int maximumClients = kNetMaxServerClients;
    int clientCount = 0;

    // Destroyed while its service was running: deleted once that returns.
    bool released = false;

private:
    void AcceptClient();
    void ServiceClient(nxSocket* client);
    void Refuse(nxSocket* client);
    void DropClient(nxSocket* client);
    int m_servicing = 0;
};
