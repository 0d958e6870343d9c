// Bytes from a peer on a stream socket: the packet reader (headers, framed
// packets assembled across reads, unframed pieces, the size limit) and the
// hand-over to the game or, with the first byte odd, to a server that logs
// the client in first. The input arrives in pieces whose sizes the second
// byte picks; nothing may read or write outside its buffers.
#include "NetFuzzPair.h"

#include "net/Function_Network.h"
#include "net/nxServer.h"
#include "net/nxSocket.h"
#include "core/Console.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    g_bNoStdout = true;
    const bool withServer = data[0] & 1;
    const bool greeted = data[0] & 2;
    const size_t piece = 1 + data[1] * 7;
    data += 2;
    size -= 2;
    NetFuzzPair pair;
    if (!pair.ok()) return 0;
    auto* socket = new nxSocket(pair.Runner(), kNetTcp, true);
    socket->loginState = greeted ? kLoginGreeted : kLoginConnected;
    nxServer* server = withServer ? new nxServer(false) : nullptr;
    bool released = false;
    {
        NetworkBusy busy;
        size_t fed = 0;
        for (int rounds = 0; rounds < 10000 && !socket->released; ++rounds) {
            if (fed < size) fed += pair.Feed(data + fed, std::min(piece, size - fed));
            else pair.CloseFeed();
            const bool read = socket->ReadPackets(server);
            if (fed >= size && !read) break;
        }
        released = socket->released;   // then deleted when the scope ends
    }
    delete server;
    if (!released) delete socket;
    return 0;
}
