// What a server sends a connecting client during the non-blocking
// handshake: the greeting wait (state 1) or the confirmation wait (state 3),
// picked by the first byte, with the rest of the input waiting on the
// socket. The step may fail, wait or finish; it never reads past what came.
#include "NetFuzzPair.h"

#include "net/nxSocket.h"
#include "core/Console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    g_bNoStdout = true;
    NetFuzzPair pair;
    if (!pair.ok()) return 0;
    nxSocket socket(pair.Runner(), kNetTcp, true);
    socket.handshakeRunning = true;
    socket.handshakeState = data[0] & 1 ? kHandshakeWaitConfirmation : kHandshakeWaitGreeting;
    socket.handshakeTime = 0;
    pair.Feed(data + 1, size - 1);
    for (int i = 0; i < 4 && socket.handle != kNoSocket; ++i)
        if (socket.HandshakeStep() != 1) break;
    return 0;
}
