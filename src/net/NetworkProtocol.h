// What the runner's sockets put on the wire: the 12-byte packet header of
// framed packets, the debugger link's header that the stream reader also
// takes, and the four messages of the connection handshake. Peers written
// elsewhere (tests, tools) read the words from here.
//
// The handshake words only let two runners recognise each other: they are
// fixed and public, so they authenticate nothing.
#pragma once
#include <cstdint>

// Framed packet: {magic, header size, payload size} little-endian, then the
// payload.
constexpr uint32_t kNetPacketMagic = 0xDEADC0DEu;
constexpr uint32_t kNetPacketHeaderSize = 12;
// Debugger link: {magic, 44, whole packet size including the header}.
constexpr uint32_t kNetDebugMagic = 0xBE11C0DEu;
constexpr uint32_t kNetDebugHeaderWord = 44;

// The largest packet a peer may announce, header included: a bigger one
// closes the connection, and unframed bytes are handed over at this size at
// the latest, so that no peer makes the runner hold more for it.
constexpr uint32_t kNetMaxPacketBytes = 16u * 1024u * 1024u;

// Server to client at once after accepting: the text and its zero byte.
constexpr char kNetGreeting[] = "TQ:Quelin-Connect";
constexpr int kNetGreetingSize = 18;
static_assert(sizeof(kNetGreeting) == kNetGreetingSize);
// Client to server after the greeting: {answer 1, answer 2, 16, 0}.
constexpr uint32_t kNetAnswerWord1 = 0x51C0FFEEu;
constexpr uint32_t kNetAnswerWord2 = 0x0D15EA5Eu;
constexpr int kNetAnswerSize = 16;
// Server to client once the answer matched: {confirmation 1, confirmation 2, 12}.
constexpr uint32_t kNetConfirmWord1 = 0xB0A710ADu;
constexpr uint32_t kNetConfirmWord2 = 0x5EEDF00Du;
constexpr int kNetConfirmSize = 12;
// Server to a client it refuses: the text without a terminator.
constexpr char kNetGoodbye[] = "TQ:BYE";
constexpr int kNetGoodbyeSize = 6;

// Words on the wire are little-endian whatever the machine.
inline uint32_t Net_ReadWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Net_PutWord(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
