// The debugger link over the socket layer: a TCP nxServer opened with the
// debugger-link flag (it binds 127.0.0.1 only, admits one client, greets it
// and waits for its handshake answer) whose packets, connection and leaving
// reach ProcessDebugPacket and the link's connection steps.
#include "net/Debug_SocketLink.h"

#include "net/Debug_NetworkInterface.h"
#include "net/Function_Network.h"
#include "net/nxServer.h"
#include "net/nxSocket.h"

namespace {

// The one debugger client a link admits.
constexpr int kLinkClients = 1;

class ClientLink : public DebugLink {
public:
    explicit ClientLink(nxSocket* client) : m_client(client) {}
    int Send(const void* data, int size) override { return int(m_client->Send(data, size)); }

private:
    nxSocket* m_client;
};

class LinkServer : public DebugServer {
public:
    LinkServer() : m_server(false) {}
    // The link's client has no socket-table entry to outlive the server: it
    // is closed and released with it.
    ~LinkServer() override
    {
        if (m_server.clients) {
            for (int i = 0; i < SSocketSet::kCapacity; ++i) {
                nxSocket* s = m_server.clients->sockets[i];
                if (!s || s == m_server.mainSocket || !s->debuggerLink) continue;
                m_server.RemoveClient(s);
                s->Close();
                Network_Release(s);
            }
        }
        m_server.Close();
    }
    bool Open(int port) { return m_server.Open(kNetTcp, port, kLinkClients, true) == 0 && m_server.mainSocket; }
    void Service() override { m_server.Service(); }
    int Port() const override { return m_server.mainSocket ? m_server.mainSocket->port : 0; }

private:
    nxServer m_server;
};

void OnPacket(nxSocket* client, const uint8_t* data, int size)
{
    if (!client || !client->replyBuffer) return;
    ClientLink link(client);
    ProcessDebugPacket(&link, client->replyBuffer, data, size);
}

void OnConnected(nxSocket*) { Debug_ClientConnected(); }
void OnDisconnected(nxSocket*)
{
    if (Debug_IsConnected()) Debug_ClientDisconnected();
}

}  // namespace

DebugServer* Debug_OpenSocketLink(int port)
{
    auto* server = new LinkServer;
    if (!server->Open(port)) {
        delete server;
        return nullptr;
    }
    return server;
}

void Debug_InstallSocketLink()
{
    g_pfnDebugServerOpen = Debug_OpenSocketLink;
    g_NetDebuggerHooks.packet = OnPacket;
    g_NetDebuggerHooks.connected = OnConnected;
    g_NetDebuggerHooks.disconnected = OnDisconnected;
}
