// A server's first look at what a client sends: the answer to the greeting
// (login state 1) or, once logged in (state 2), its packets, on a TCP and a
// UDP server, picked by the first byte. A failed login frees the client only
// once the caller is done with it.
#include "NetFuzzPair.h"

#include "net/Function_Network.h"
#include "net/nxServer.h"
#include "net/nxSocket.h"
#include "core/Console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    g_bNoStdout = true;
    NetFuzzPair pair;
    if (!pair.ok()) return 0;
    auto* client = new nxSocket(pair.Runner(), kNetTcp, true);
    client->loginState = data[0] & 1 ? kLoginConnected : kLoginGreeted;
    client->debuggerLink = data[0] & 4;
    auto* server = new nxServer(false);
    server->kind = data[0] & 2 ? kNetUdp : kNetTcp;
    bool released = false;
    {
        NetworkBusy busy;
        server->HandlePacket(client, data + 1, int(size - 1));
        if (!client->released) server->HandlePacket(client, data + 1, int(size - 1));
        released = client->released;   // then deleted when the scope ends
    }
    delete server;
    if (!released) delete client;
    return 0;
}
