/*
 * Runs a listening TCP server with its clients, or a UDP server on a single socket. Open prepares
 * the main socket and the socket set, and Service then polls: TCP accepts clients or lets them
 * read, while UDP hands each datagram straight to HandlePacket. Unless the server is raw, a TCP
 * client is greeted and has to answer correctly before its connect event is raised. Events may run
 * code that services or releases this same server, so the loops check the released flags again and
 * work on a copy of the set.
 */
#include "net/nxServer.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "files/IBuffer.h"
#include "net/Function_Network.h"
#include "net/NetworkProtocol.h"
#include "net/nxSocket.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// Called for clients of a debugger link, which get these hooks instead of the ordinary connect and
// disconnect events.
NetDebuggerHooks g_NetDebuggerHooks;

namespace {

// Whether a client whose read found nothing has really gone: the end of
// its stream or an error, not merely nothing left (a nested service of the
// same server, from a blocking connect inside an event, may have read it).
bool PeerGone(nxSocket* client)
{
    if (client->handle == kNoSocket) return true;
    uint8_t byte;
    // Peeking leaves the byte in the stream for the next real read, and the no-wait flag keeps the
    // test from blocking on a quiet client.
    const long n = Socket_Recv(client->handle, &byte, 1, kSocketPeek | kSocketDontWait);
    if (n > 0) return false;
    if (n == 0) return true;
    return Socket_LastError() != SocketError::WouldBlock && Socket_LastError() != SocketError::Interrupted;
}

} // namespace

// ---------------------------------------------------------------------------

SSocketSet::SSocketSet()
{
    // A zeroed array would not do as a general empty mark, since 0 can be a valid handle on POSIX
    // systems.
    for (int i = 0; i < kCapacity; ++i) handleOf[i] = kNoSocket;
}

// Fills two structures: the first free entry of the parallel arrays sockets and handleOf, and the
// end of the packed poll list handles. The positions in the two are unrelated. The result is 0 on
// every path.
int SSocketSet::Add(nxSocket* socket)
{
    int entry = -1;
    for (int i = 0; i < capacity; ++i) {
        if (!sockets[i]) {
            entry = i;
            break;
        }
    }
    if (entry < 0) return 0;
    sockets[entry] = socket;
    handleOf[entry] = socket->handle;
    // A socket without a handle keeps its entry but is not polled.
    if (socket->handle == kNoSocket) return 0;
    for (int i = 0; i < count; ++i)
        if (handles[i].handle == socket->handle) return 0;
    if (count < capacity) {
        handles[count].handle = socket->handle;
        handles[count].want = kSocketPollIn;
        handles[count].got = 0;
        ++count;
    }
    return 0;
}

bool SSocketSet::Remove(nxSocket* socket)
{
    for (int i = 0; i < capacity; ++i) {
        if (sockets[i] != socket) continue;
        // The handle noted by Add is used, not the one in the socket, which may have been closed
        // and reset by now.
        const SocketHandle h = handleOf[i];
        sockets[i] = nullptr;
        handleOf[i] = kNoSocket;
        for (int k = 0; k < count; ++k) {
            if (handles[k].handle != h) continue;
            // Closes the gap, so the first count poll entries stay contiguous: with count 5 and k
            // 1, the three entries after it move down by one.
            std::memmove(&handles[k], &handles[k + 1], sizeof(SocketPollEntry) * size_t(count - k - 1));
            --count;
            break;
        }
        return true;
    }
    return false;
}

// Copies the poll list only up to count, but both entry arrays whole, so that entry i means the
// same socket in either set.
void SSocketSet::CopyFrom(const SSocketSet& other)
{
    count = other.count;
    std::memcpy(handles, other.handles, sizeof(SocketPollEntry) * size_t(other.count));
    std::memcpy(sockets, other.sockets, sizeof sockets);
    std::memcpy(handleOf, other.handleOf, sizeof handleOf);
}

// ---------------------------------------------------------------------------

nxServer::nxServer(bool raw_) : raw(raw_)
{
    receiveBuffer = static_cast<uint8_t*>(MEM_ALLOC(kNetServerBufferSize));
    receiveSize = kNetServerBufferSize;
    // Network start-up is shared by the whole process, so just the first server to find the flag
    // unset does it.
    if (!g_WinsockStarted) {
        Network_StartWinsock();
        g_WinsockStarted = true;
    }
}

nxServer::~nxServer()
{
    // Has to come first: Close still takes the main socket out of the clients set, which is
    // deleted next.
    Close();
    delete clients;
    delete working;
    clients = working = nullptr;
    if (receiveBuffer) MEM_FREE(receiveBuffer);
    receiveBuffer = nullptr;
    receiveSize = 0;
}

// Returns 0 on success, -1 for an unknown kind or a socket that can't be created, and otherwise
// the code from Bind or Listen. The new socket becomes mainSocket only after these steps have
// succeeded, so after a first Open that fails, Service does nothing.
int nxServer::Open(int kind_, int port, int maximum, bool debuggerLink)
{
    maximumClients = maximum;
    kind = kind_;
    if (kind != kNetTcp && kind != kNetUdp) return -1;
    auto* s = new nxSocket(kind);
    s->debuggerLink = debuggerLink;
    s->CreateServerSocket();
    if (s->handle == kNoSocket) {
        g_DebugConsole->Output("Error: Can't open main server socket\n");
        delete s;
        return -1;
    }
    // The debugger's link reads memory and runs code for whoever holds it:
    // it is reachable from this machine only.
    SocketAddress at;
    at.ip = debuggerLink ? Socket_LoopbackIp() : Socket_AnyIp();
    at.port = uint16_t(port);
    if (int rc = s->Bind(at); rc != 0) {
        g_DebugConsole->Output("cannot bind port ");
        delete s;
        return rc;
    }
    if (kind == kNetTcp) {
        if (int rc = s->Listen(5); rc != 0) {
            g_DebugConsole->Output("cannot listen on selected port");
            delete s;
            return rc;
        }
    } else {
        // UDP has no client sockets, so the main socket itself gets the reply buffer.
        s->replyBuffer = new Buffer_Standard(clientBufferSize, buffer_grow, 1);
    }
    mainSocket = s;
    // Port 0 asks the system for one: the server's port is the one it got.
    SocketAddress local;
    s->port = port == 0 && Socket_LocalAddress(s->handle, &local) ? local.port : port;
    clients = new SSocketSet;
    clients->Add(s);
    working = new SSocketSet;
    return 0;
}

void nxServer::SetId(int id_)
{
    id = id_;
    if (mainSocket) mainSocket->id = id_;
}

void nxServer::Service()
{
    if (!mainSocket || released) return;
    if (kind == kNetTcp) ServiceTCP();
    else if (kind == kNetUdp) ServiceUDP();
}

void nxServer::ServiceTCP()
{
    NetworkBusy busy;
    // A blocking connect inside one of this server's events services it
    // again: that pass takes a working set of its own.
    std::unique_ptr<SSocketSet> nested;
    SSocketSet* work = working;
    if (m_servicing > 0) {
        nested = std::make_unique<SSocketSet>();
        work = nested.get();
    }
    work->CopyFrom(*clients);
    // A timeout of 0 makes this a quick look, so a server with nothing to do does not hold up its
    // caller.
    const int ready = Socket_Poll(work->handles, work->count, 0);
    if (ready == 0) return;
    if (ready < 0) {
        Network_ReportSocketError();
        return;
    }
    // The poll list is packed and its positions don't match the set's entries, so readiness is
    // carried over by handle value. Sorting is what allows the binary search below.
    std::vector<SocketHandle> readable;
    for (int k = 0; k < work->count; ++k)
        if (Socket_PolledReadable(work->handles[k])) readable.push_back(work->handles[k].handle);
    std::sort(readable.begin(), readable.end());

    // Raised after the early returns and lowered at the end, so it stays balanced. While it is
    // above 0, a nested call knows that the shared working set is in use.
    ++m_servicing;
    // Only the sockets that were members when the poll ran are looked at:
    // one admitted during this pass may have a handle number just freed.
    for (int i = 0; i < SSocketSet::kCapacity && !released; ++i) {
        nxSocket* s = clients->sockets[i];
        if (!s || s != work->sockets[i] || s->released) continue;
        if (!std::binary_search(readable.begin(), readable.end(), work->handleOf[i])) continue;
        if (s == mainSocket) AcceptClient();
        else ServiceClient(s);
    }
    --m_servicing;
}

// Turns away a connection that was accepted but not yet added to the set or given a slot, which is
// why it can be deleted directly. The goodbye must go out before the close.
void nxServer::Refuse(nxSocket* client)
{
    Socket_FormatIp(mainSocket->acceptAddress.ip, client->addressText);
    g_DebugConsole->Output("Client Refused: %s\n", client->addressText);
    if (client->Send(kNetGoodbye, kNetGoodbyeSize) < kNetGoodbyeSize) g_DebugConsole->Output("send error");
    client->Close();
    delete client;
}

void nxServer::AcceptClient()
{
    const SocketHandle h = mainSocket->Accept();
    // A failed accept admits nothing.
    if (h == kNoSocket) return;
    auto* client = new nxSocket(h, kind, true);
    // The limit is tested after the accept, because a refusal can be sent only over an accepted
    // connection.
    if (clientCount >= maximumClients) {
        Refuse(client);
        return;
    }
    int slot = -1;
    // A debugger client takes no slot in the global table, so it raises no ordinary events and is
    // logged with -1.
    if (mainSocket->debuggerLink) {
        client->debuggerLink = true;
    } else {
        slot = Network_AllocSlot();
        if (slot < 0) {
            Refuse(client);
            return;
        }
        g_SocketSlots[slot].serverClient = true;
        g_SocketSlots[slot].socket = client;
    }
    // The client is counted and added before the greeting is sent, so that DropClient can undo
    // both if the send fails.
    ++clientCount;
    clients->Add(client);
    Socket_FormatIp(mainSocket->acceptAddress.ip, client->addressText);
    g_DebugConsole->Output("Client(%d) Connected: %s\n", slot, client->addressText);
    client->port = mainSocket->port;
    if (slot >= 0) client->id = slot;
    if (!raw) {
        client->loginState = kLoginGreeted;
        if (client->Send(kNetGreeting, kNetGreetingSize) < kNetGreetingSize) {
            // A client that was never greeted would only fill the server.
            g_DebugConsole->Output("send error");
            DropClient(client);
            return;
        }
    }
    if (client->debuggerLink) client->replyBuffer = new Buffer_Standard(clientBufferSize, buffer_grow, 1);
    // A raw server has no login, so the client counts as connected at once. Otherwise the event
    // waits until HandlePacket has seen the right answer.
    if (raw) {
        client->loginState = kLoginConnected;
        Network_PostConnectEvent(id, client->id, client->port, client->addressText, true);
    }
}

// Takes a client off the server and frees it, with no event.
void nxServer::DropClient(nxSocket* client)
{
    RemoveClient(client);
    // A debugger client has no slot to free, so it is closed and released here; other clients go
    // through the slot table.
    if (client->debuggerLink) {
        client->Close();
        client->loginState = kLoginClosed;
        Network_Release(client);
    } else {
        Network_FreeSlotOfSocket(client);
    }
}

void nxServer::ServiceClient(nxSocket* client)
{
    if (client->ReadPackets(this)) return;
    // Reading can deliver packets whose events release the server or this client, so both flags
    // are checked before either is used further.
    if (released || client->released) return;
    if (!PeerGone(client)) return;
    g_DebugConsole->Output("Client(%d) Disconnected: %s\n", client->id, client->addressText);
    if (client->debuggerLink) g_NetDebuggerHooks.disconnected(client);
    // State, port and address are copied now, because the client may no longer be used once its
    // slot has been freed below.
    const int previous = client->loginState;
    const int port = client->port;
    char address[16];
    std::memcpy(address, client->addressText, sizeof address);
    RemoveClient(client);
    client->Close();
    client->loginState = kLoginClosed;
    if (client->debuggerLink) {
        Network_Release(client);
        return;
    }
    const int index = Network_FreeSlotOfSocket(client);
    // A client that left before finishing its login never raised a connect event, so it gets no
    // disconnect event either.
    if (previous >= kLoginConnected) Network_PostConnectEvent(id, index, port, address, false);
}

// Handles a packet in three stages: the login answer, then debugger commands, then ordinary
// delivery. The packet that completes or fails the login is used up here and not delivered as
// data.
void nxServer::HandlePacket(nxSocket* client, const uint8_t* data, int size)
{
    if (client->loginState == kLoginGreeted) {
        // The answer needs two fixed words and its own size as the third, 12 bytes in all. The
        // length is tested first, so a shorter packet is refused before its words are read.
        if (size >= 12 && Net_ReadWord(data) == kNetAnswerWord1 && Net_ReadWord(data + 4) == kNetAnswerWord2 &&
            Net_ReadWord(data + 8) == uint32_t(kNetAnswerSize)) {
            uint8_t confirmation[kNetConfirmSize];
            Net_PutWord(confirmation, kNetConfirmWord1);
            Net_PutWord(confirmation + 4, kNetConfirmWord2);
            Net_PutWord(confirmation + 8, uint32_t(kNetConfirmSize));
            // The confirmation is sent before the connect event, so it precedes anything the
            // event's code sends to the client.
            client->Send(confirmation, kNetConfirmSize);
            client->loginState = kLoginConnected;
            if (client->debuggerLink) g_NetDebuggerHooks.connected(client);
            else Network_PostConnectEvent(id, client->id, client->port, client->addressText, true);
        } else {
            g_DebugConsole->Output("ERROR: login failed\n");
            DropClient(client);
        }
        return;
    }
    // Applies to TCP alone: the UDP main socket does not go through AcceptClient, where the login
    // state is set.
    if (kind == kNetTcp && client->loginState != kLoginConnected) return;
    if (client->debuggerLink && size >= 8 && Net_ReadWord(data) == kNetDebugMagic &&
        Net_ReadWord(data + 4) == kNetDebugHeaderWord) {
        // Rewinds the reply buffer, so the hook's answer starts at its beginning and not behind
        // the previous one.
        if (client->replyBuffer) client->replyBuffer->Seek(0, 0);
        g_NetDebuggerHooks.packet(client, data, size);
        return;
    }
    client->Deliver(size, data);
}

void nxServer::ServiceUDP()
{
    NetworkBusy busy;
    SocketPollEntry e;
    e.handle = mainSocket->handle;
    e.want = kSocketPollIn;
    if (Socket_Poll(&e, 1, 100) != 1) return;
    // The budget bounds how many datagrams one pass takes, so steady traffic can't keep the caller
    // here; what is left waits for the next pass.
    for (int n = 0; n < kNetDatagramBudget && !released; ++n) {
        const int waiting = mainSocket->BytesAvailable();
        // Grows in steps of 32768 until the waiting bytes fit: a buffer of 65536 with 70000 bytes
        // waiting takes one step, to 98304.
        while (waiting > receiveSize) {
            receiveBuffer = static_cast<uint8_t*>(MEM_REALLOC(receiveBuffer, size_t(receiveSize) + 32768));
            receiveSize += 32768;
        }
        if (waiting < 1) {
            // An empty datagram: taken off the queue, so the ones behind it
            // are read (it reads as no bytes waiting).
            SocketPollEntry again = e;
            if (Socket_Poll(&again, 1, 0) != 1 || !(again.got & kSocketPollIn)) return;
            uint8_t none;
            if (Socket_RecvFrom(mainSocket->handle, &none, 0, nullptr) < 0) return;
            continue;
        }
        char from[16] = {};
        int fromPort = 0;
        const long got = mainSocket->RecvFrom(receiveBuffer, receiveSize, from, &fromPort);
        if (got < 1) return;
        // The main socket stands in for the sender, so its address and port are overwritten before
        // each packet is handled and hold good until the next datagram.
        std::memcpy(mainSocket->addressText, from, sizeof from);
        mainSocket->port = fromPort;
        HandlePacket(mainSocket, receiveBuffer, int(got));
    }
}

// The main socket is refused because it is not part of clientCount. The count drops only when the
// set really held the socket, so a second removal of the same client changes nothing.
bool nxServer::RemoveClient(nxSocket* socket)
{
    if (!clients || socket == mainSocket) return false;
    if (!clients->Remove(socket)) return false;
    --clientCount;
    return true;
}

// Clearing mainSocket at the end makes a second call return at once and turns Service into a
// no-op. The socket leaves the set before it is released, so the set keeps no pointer to it.
void nxServer::Close()
{
    if (!mainSocket) return;
    if (clients) clients->Remove(mainSocket);
    mainSocket->Close();
    Network_Release(mainSocket);
    mainSocket = nullptr;
}
