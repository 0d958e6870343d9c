// Datagrams on a socket in reliable mode from anyone: RELY_CheckPacket on
// arbitrary bytes with an arbitrary sender, port and socket (from the first
// bytes of the input), the acknowledgement path that follows, and a tick
// after it. The input is also checked with a correct checksum, so the kinds
// behind the checksum are reached. Nothing may read past the datagram, and
// what the layer keeps stays bounded.
#include "core/Console.h"
#include "core/Crc32.h"
#include "net/Function_Network.h"
#include "net/Reliable.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    g_bNoStdout = true;
    const int socket = data[0] % 4;
    const int port = 1 + data[1] * 7;
    const std::string address = "10.0." + std::to_string(data[2] % 3) + ".1";
    std::vector<uint8_t> datagram(data + 3, data + size);
    RELY_CheckPacket(socket, datagram.data(), int(datagram.size()), address.c_str(), port);
    if (datagram.size() >= 4) {
        const uint32_t crc = CRC32_Buffer(datagram.data() + 4, datagram.size() - 4);
        std::memcpy(datagram.data(), &crc, 4);
        RELY_CheckPacket(socket, datagram.data(), int(datagram.size()), address.c_str(), port);
        RELY_CheckPacket(socket, datagram.data(), int(datagram.size()), address.c_str(), port);
    }
    RELY_Tick();
    if (RELY_PeerCount(socket) > kRELYMaxPeersPerSocket) __builtin_trap();
    // Every run starts as a new process would.
    RELY_ResetProcessState();
    return 0;
}
