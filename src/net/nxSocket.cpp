// The protocol half of nxSocket: the connection handshake (blocking and
// non-blocking), packet framing on send, and the receive side that turns the
// bytes of a stream or the datagrams of a UDP socket into packets for the
// game or for the server that reads the socket.
#include "net/nxSocket.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "files/Buffer_Pool.h"
#include "files/IBuffer.h"
#include "net/Function_Network.h"
#include "net/NetworkProtocol.h"
#include "net/Reliable.h"
#include "net/nxServer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

void PutHeader(uint8_t* p, uint32_t payload)
{
    Net_PutWord(p, kNetPacketMagic);
    Net_PutWord(p + 4, kNetPacketHeaderSize);
    Net_PutWord(p + 8, payload);
}

bool Expired(uint64_t since)
{
    const uint64_t now = uint64_t(Timing_Time());
    return now > since && now - since > uint64_t(int64_t(g_NetworkTimeout) * 1000);
}

bool IsConfirmation(const uint8_t* p)
{
    return Net_ReadWord(p) == kNetConfirmWord1 && Net_ReadWord(p + 4) == kNetConfirmWord2 &&
           Net_ReadWord(p + 8) == uint32_t(kNetConfirmSize);
}

void PutAnswer(uint8_t* p)
{
    Net_PutWord(p, kNetAnswerWord1);
    Net_PutWord(p + 4, kNetAnswerWord2);
    Net_PutWord(p + 8, uint32_t(kNetAnswerSize));
    Net_PutWord(p + 12, 0);
}

} // namespace

void Network_HexDump(tagIConsole* console, const uint8_t* data, int length)
{
    char cell[12];
    for (int offset = 0; offset < length; offset += 16) {
        const int n = std::min(16, length - offset);
        std::string line;
        std::snprintf(cell, sizeof cell, "%08x", unsigned(offset));
        line += cell;
        line += " :: ";
        for (int i = 0; i < n; ++i) {
            std::snprintf(cell, sizeof cell, " %02x", unsigned(data[offset + i]));
            line += cell;
        }
        line += '\t';
        for (int i = 0; i < n; ++i) {
            const unsigned char c = data[offset + i];
            line += ' ';
            line += std::isalnum(c) ? char(c) : '.';
        }
        line += '\n';
        console->Output("%s", line.c_str());
    }
}

// ---------------------------------------------------------------------------
// Connecting

int nxSocket::Connect(const char* host, int port_)
{
    const int rc = ConnectRaw(host, port_);
    if (rc != 0) return rc;
    if (g_NetworkNonBlocking) {
        handshakeWanted = true;
        return 0;
    }
    if (WaitForData(5000, kNetGreetingSize) == kNetGreetingSize &&
        std::memcmp(receiveBuffer, kNetGreeting, kNetGreetingSize) == 0) {
        uint8_t answer[kNetAnswerSize];
        PutAnswer(answer);
        Send(answer, kNetAnswerSize);
        WaitForData(5000, kNetConfirmSize);
        if (receiveCapacity >= kNetConfirmSize && IsConfirmation(receiveBuffer)) {
            g_DebugConsole->Output("Socket Connected.\n");
            return 0;
        }
    }
    Close();
    return -1;
}

int nxSocket::WaitForData(int milliseconds, int most)
{
    const int64_t start = Timing_Time();
    const int64_t limit = int64_t(milliseconds) * 1000;
    // Waits in polls of 1 ms, and never more of them than the milliseconds
    // asked, so that a clock that stands still (tests) cannot hold it.
    for (int polls = 0;; ++polls) {
        const int bytes = ReadAvailable(most);
        if (bytes != 0) return bytes;
        // A server of this program must be able to accept and greet us.
        Network_ServiceServers();
        if (handle == kNoSocket || polls >= milliseconds || Timing_Time() - start > limit) return 0;
        SocketPollEntry e;
        e.handle = handle;
        e.want = kSocketPollIn;
        Socket_Poll(&e, 1, 1000);
    }
}

int nxSocket::ReadAvailable(int most)
{
    if (!receiveBuffer || most <= 0) return 0;
    int written = 0;
    while (written < most) {
        const int waiting = BytesAvailable();
        if (waiting <= 0) break;
        const int want = std::min(most - written, waiting);
        if (receiveCapacity - written < want) {
            if (!GrowReceive(written + want + 16384)) break;
        }
        const long got = Recv(receiveBuffer + written, want, 0);
        if (got <= 0) break;
        written += int(got);
    }
    return written;
}

void nxSocket::PollConnect()
{
    if (connectPending) {
        SocketPollEntry e;
        e.handle = handle;
        e.want = kSocketPollOut;
        if (handle != kNoSocket && Socket_Poll(&e, 1, 0) == 1) {
            // Ready either way: connected, or refused with the refusal pending.
            const int pending = Socket_PendingError(handle);
            connectStart = 0;
            connectPending = false;
            if (pending != 0) {
                ForgetHandle();
                handshakeWanted = false;
                Network_PostConnectResult(*this, false);
                return;
            }
            if (handshakeWanted) {
                handshakeState = kHandshakeStart;
                handshakeRunning = true;
            } else {
                Network_PostConnectResult(*this, true);
            }
        } else if (handle == kNoSocket || Expired(connectStart)) {
            connectStart = 0;
            connectPending = false;
            ForgetHandle();
            handshakeWanted = false;
            Network_PostConnectResult(*this, false);
            return;
        }
    }
    if (handshakeRunning && !released) {
        const int step = HandshakeStep();
        if (step == 0) {
            connectStart = 0;
            connectPending = false;
            ForgetHandle();
            handshakeRunning = false;
            handshakeWanted = false;
            Network_PostConnectResult(*this, false);
        } else if (step == 2) {
            handshakeRunning = false;
            handshakeWanted = false;
            Network_PostConnectResult(*this, true);
        }
    }
}

int nxSocket::HandshakeStep()
{
    switch (handshakeState) {
    case kHandshakeStart:
        handshakeTime = uint64_t(Timing_Time());
        g_DebugConsole->Output("handshake start %lld\n", (long long)handshakeTime);
        handshakeState = kHandshakeWaitGreeting;
        return 1;
    case kHandshakeWaitGreeting: {
        const int n = BytesAvailable();
        g_DebugConsole->Output("handshake wait1 peek %d\n", n);
        const bool expired = Expired(handshakeTime);
        if (expired && n == 0) {
            g_DebugConsole->Output("handshake wait1 time_expired %lld %lld\n", (long long)handshakeTime,
                                   (long long)Timing_Time());
            Close();
            return 0;
        }
        if (!expired && n < kNetGreetingSize) {
            g_DebugConsole->Output("handshake wait1 %d < %d\n", n, kNetGreetingSize);
            return 1;
        }
        if (n != kNetGreetingSize) {
            Close();
            return 0;
        }
        char greeting[kNetGreetingSize];
        const long got = Recv(greeting, kNetGreetingSize, 0);
        g_DebugConsole->Output("handshake wait1 read %d\n", int(got));
        if (got < kNetGreetingSize || std::memcmp(greeting, kNetGreeting, kNetGreetingSize) != 0) {
            Close();
            return 0;
        }
        uint8_t answer[kNetAnswerSize];
        PutAnswer(answer);
        Send(answer, kNetAnswerSize);
        handshakeTime = uint64_t(Timing_Time());
        handshakeState = kHandshakeWaitConfirmation;
        return 1;
    }
    case kHandshakeWaitConfirmation: {
        const int n = BytesAvailable();
        g_DebugConsole->Output("handshake wait2 peek %d\n", n);
        // The confirmation is read as soon as its 12 bytes wait; what the
        // server sent after it stays for the packet reader. A wait that runs
        // out with fewer bytes fails, as one that saw none.
        if (n < kNetConfirmSize) {
            if (Expired(handshakeTime)) {
                Close();
                return 0;
            }
            return 1;
        }
        uint8_t confirmation[kNetConfirmSize];
        const long got = Recv(confirmation, kNetConfirmSize, 0);
        if (got >= kNetConfirmSize && IsConfirmation(confirmation)) {
            g_DebugConsole->Output("Socket Connected.\n");
            return 2;
        }
        Close();
        return 0;
    }
    default:
        return 1;
    }
}

// ---------------------------------------------------------------------------
// Sending

uint8_t* nxSocket::SendScratch(int size)
{
    if (size > sendCapacity) {
        sendBuffer = static_cast<uint8_t*>(MEM_REALLOC(sendBuffer, size_t(size)));
        sendCapacity = size;
    }
    return sendBuffer;
}

long nxSocket::SendPacket(const void* data, int length)
{
    if (length < 0) length = 0;
    if (g_NetworkDebug) {
        g_DebugConsole->Output("WRI : ");
        Network_HexDump(g_DebugConsole, static_cast<const uint8_t*>(data), length);
    }
    uint8_t* out = SendScratch(length + int(kNetPacketHeaderSize));
    PutHeader(out, uint32_t(length));
    if (length > 0) std::memcpy(out + kNetPacketHeaderSize, data, size_t(length));
    return Send(out, length + int(kNetPacketHeaderSize));
}

int nxSocket::SendUDP(const char* host, int port_, const void* data, int length, bool framed)
{
    if (length < 0) length = 0;
    const int header = framed ? int(kNetPacketHeaderSize) : 0;
    uint8_t* out = SendScratch(length + header);
    if (framed) PutHeader(out, uint32_t(length));
    if (length > 0) std::memcpy(out + header, data, size_t(length));
    const int rc = SendTo(host, port_, out, length + header);
    if (rc < 0) return rc;
    return length + header;
}

// ---------------------------------------------------------------------------
// Receiving

bool nxSocket::GrowReceive(int capacity)
{
    if (capacity <= receiveCapacity) return true;
    auto* grown = static_cast<uint8_t*>(MEM_REALLOC(receiveBuffer, size_t(capacity)));
    if (!grown) return false;
    receiveBuffer = grown;
    receiveCapacity = capacity;
    return true;
}

// Reads the header at readStart (a header's worth is held) and says what
// follows: a framed packet of expectedSize bytes, or unframed bytes.
nxSocket::Header nxSocket::DecideHeader()
{
    const uint8_t* p = receiveBuffer + readStart;
    const uint32_t magic = Net_ReadWord(p);
    const uint32_t second = Net_ReadWord(p + 4);
    const uint32_t size = Net_ReadWord(p + 8);
    uint64_t total = 0;
    if (magic == kNetPacketMagic && second == kNetPacketHeaderSize) total = uint64_t(size) + kNetPacketHeaderSize;
    else if (magic == kNetDebugMagic && second == kNetDebugHeaderWord && size >= kNetPacketHeaderSize) total = size;
    if (total == 0) {
        expectedSize = -1;
        return Header::Read;
    }
    if (total > kNetMaxPacketBytes) {
        g_DebugConsole->Output("Network: a packet of %llu bytes from %s is larger than %u bytes: connection closed\n",
                               (unsigned long long)total, addressText, kNetMaxPacketBytes);
        ResetReader();
        return Header::TooLarge;
    }
    expectedSize = int(total);
    return Header::Read;
}

// One read of what is waiting, never blocking, into the free end of the
// buffer after the held bytes were moved to its front: the bytes read, 0 or
// less when none came (nothing waiting, the end of the stream, an error).
// tookAll says the read was shorter than the room it had, so it took all
// that was waiting.
long nxSocket::ReadMore(long budget, bool* tookAll)
{
    if (readStart > 0) {
        std::memmove(receiveBuffer, receiveBuffer + readStart, size_t(readEnd - readStart));
        readEnd -= readStart;
        readStart = 0;
    }
    if (expectedSize > receiveCapacity && !GrowReceive(expectedSize)) return -1;
    // Unframed bytes fill the buffer up to the packet limit.
    if (readEnd >= receiveCapacity && !GrowReceive(receiveCapacity * 2)) return -1;
    const long want = std::min<long>(receiveCapacity - readEnd, budget);
    const long got = Recv(receiveBuffer + readEnd, int(want), kSocketDontWait);
    if (got > 0) readEnd += int(got);
    *tookAll = got < want;
    return got;
}

// Hands the block at readStart on. The reader's state moves past it first:
// the event may read this socket again (a blocking connect inside it services
// this socket's server), and that read goes on after the block.
void nxSocket::HandOver(nxServer* server, int size)
{
    const uint8_t* block = receiveBuffer + readStart;
    readStart += size;
    expectedSize = 0;
    if (readStart == readEnd) readStart = readEnd = 0;   // the next read fills from the front
    if (server) server->HandlePacket(this, block, size);
    else Deliver(size, block);
}

bool nxSocket::ReadPackets(nxServer* server)
{
    if (!receiveBuffer) return false;
    NetworkBusy busy;
    bool result = false;
    bool drained = false;   // a read found nothing more waiting
    long budget = kNetReadBudgetBytes;
    // What is waiting is read in pieces as large as the buffer, and the
    // packets are cut out of them; the state stays in the socket between
    // reads and between ticks, so a packet may end in any later read.
    while (!released) {
        const int held = readEnd - readStart;
        if (expectedSize == 0 && held >= int(kNetPacketHeaderSize)) {
            if (DecideHeader() == Header::TooLarge) {
                // A server sees the closed handle as a client that left.
                Close();
                return server ? false : result;
            }
            continue;
        }
        if (expectedSize > 0 && held >= expectedSize) {
            HandOver(server, expectedSize);
            continue;
        }
        // Unframed bytes go out at the packet limit at the latest.
        if (expectedSize < 0 && held >= int(kNetMaxPacketBytes)) {
            HandOver(server, held);
            continue;
        }
        if (drained || budget <= 0) break;
        bool tookAll = false;
        const long got = ReadMore(budget, &tookAll);
        if (got <= 0) {
            drained = true;
            continue;
        }
        result = true;
        budget -= got;
        // A short read took everything that was waiting. A header cut off by
        // it gets one more read before it counts as too short for a header.
        if (tookAll && !(expectedSize == 0 && readEnd - readStart < int(kNetPacketHeaderSize))) drained = true;
    }
    if (released) return result;
    const int held = readEnd - readStart;
    if (held > 0 && expectedSize == 0 && drained) expectedSize = -1;   // fewer than 12 bytes: unframed
    if (held > 0 && expectedSize < 0) HandOver(server, held);
    return result;
}

void nxSocket::ReceiveUDP()
{
    if (!receiveBuffer) return;
    NetworkBusy busy;
    for (int count = 0; count < kNetDatagramBudget && !released && handle != kNoSocket; ++count) {
        const int n = BytesAvailable();
        while (n > receiveCapacity) GrowReceive(receiveCapacity + 32768);
        if (n <= 0) {
            // An empty datagram reads as 0 waiting bytes but still blocks the
            // queue: take it off, unless nothing is there at all.
            SocketPollEntry e;
            e.handle = handle;
            e.want = kSocketPollIn;
            if (Socket_Poll(&e, 1, 0) != 1 || !(e.got & kSocketPollIn)) return;
            uint8_t none;
            if (Socket_RecvFrom(handle, &none, 0, nullptr) < 0) return;
            continue;
        }
        int fromPort = 0;
        char fromText[16] = {};
        const long got = RecvFrom(receiveBuffer, receiveCapacity, fromText, &fromPort);
        if (got <= 0) return;
        std::memcpy(addressText, fromText, sizeof addressText);
        port = fromPort;
        if (reliable) {
            // What the reliable layer passes on starts inside the datagram.
            const uint8_t* payload = RELY_CheckPacket(id, receiveBuffer, int(got), addressText, port);
            if (payload) Deliver(int(got - (payload - receiveBuffer)), payload);
            continue;
        }
        Deliver(int(got), receiveBuffer);
    }
}

void nxSocket::Deliver(int length, const uint8_t* data)
{
    if (!data) data = receiveBuffer;
    if (length < 0) length = 0;
    if (g_NetworkDebug) {
        g_DebugConsole->Output("RCV : ");
        Network_HexDump(g_DebugConsole, data, length);
    }
    // The payload is read where it lies: the event gets a copy of its own
    // (a buffer made before the event runs), so the receive buffer may change
    // under the event without touching what it was given.
    const uint8_t* payload = data;
    int size = length;
    if (length >= int(kNetPacketHeaderSize) && Net_ReadWord(data) == kNetPacketMagic &&
        Net_ReadWord(data + 4) == kNetPacketHeaderSize) {
        // The header's size is the peer's word: never past what arrived.
        payload += kNetPacketHeaderSize;
        size = int(std::min<uint32_t>(Net_ReadWord(data + 8), uint32_t(length) - kNetPacketHeaderSize));
    }
    Network_DeliverPayload(*this, payload, size);
}
