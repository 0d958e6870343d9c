// Reliable UDP: on a client UDP socket in reliable mode (network_set_config
// option 2) every network_send_udp packet goes out as a numbered,
// checksummed datagram that the receiver acknowledges; what is not
// acknowledged is sent again, and the receiver drops duplicates.
//
// Datagrams (32-bit little-endian words):
//   kind 0  {CRC, 0} payload                 (accepted, never sent)
//   kind 1  {CRC, 1, id} payload             a reliable packet
//   kind 2  {CRC, 2, id} id id ...           acknowledgements, themselves reliable
// The CRC is CRC32_Buffer (no final inversion) of every byte from offset 4.
// Ids come from one counter of the process, shared by every socket and by
// acknowledgements.
//
// The CRC only catches damage: it authenticates nothing, and a sender's
// address and port can be forged. So what a peer can make this layer keep is
// bounded (256 peers a socket), and an acknowledgement cancels only packets
// sent to the socket, address and port it came from.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

constexpr int kRELYRingSize = 255;           // ids remembered per peer
constexpr int kRELYAckBatch = 254;           // unacknowledged ids that send at once
constexpr int kRELYMaxPeersPerSocket = 256;
constexpr int kRELYHeaderSize = 12;

constexpr uint32_t kRELYPlain = 0;
constexpr uint32_t kRELYReliable = 1;
constexpr uint32_t kRELYAck = 2;

struct RELYPeer {
    std::string address;
    int port = 0;
    int socket = -1;
    uint32_t ids[kRELYRingSize] = {};
    uint8_t acknowledged = 0;   // ring positions: the ids from acknowledged up to
    uint8_t next = 0;           // next (mod 255) are received, not yet acknowledged
    int64_t lastAckTime = 0;    // microseconds: made, or the last acknowledgement sent
    uint64_t lastHeard = 0;     // order of the last datagram it sent (least recent goes first)
    RELYPeer* prev = nullptr;
    RELYPeer* nextPeer = nullptr;
};

struct RELYPending {
    uint32_t id = 0;
    int buffer = -1;            // the whole datagram (buffer pool)
    std::string address;
    int port = 0;
    int socket = -1;
    int64_t sendTime = 0;
    bool acknowledgement = false;
    RELYPending* prev = nullptr;
    RELYPending* next = nullptr;
};

// The lists, oldest first.
extern RELYPeer* g_RELYPeers;
extern RELYPending* g_RELYPending;
extern uint32_t g_RELYNextId;          // 1 at the start of the process
extern float g_RELYAckInterval;        // seconds, 1
extern float g_RELYResendInterval;     // seconds, 3

// The payload bytes sent (size), or a negative code: the send's, or -4 when
// no more than the header went out. The datagram stays pending whatever the
// send gave, until acknowledged.
int RELY_SendReliable(int socket, const char* address, int port, int sourceBuffer, int size);
// A datagram that arrived on a socket in reliable mode: where its payload
// starts, or null when nothing is to be delivered (damaged, short, a
// duplicate, an acknowledgement, an unknown kind).
const uint8_t* RELY_CheckPacket(int socket, const uint8_t* datagram, int length, const char* address, int port);
// Once a network tick: acknowledgements that are due, and at most one resend.
void RELY_Tick();

// The pieces.
bool RELY_RecordReceived(int socket, const char* address, int port, uint32_t id);
void RELY_SendAcks(RELYPeer* peer);
int RELY_BuildAckList(const RELYPeer* peer);   // a buffer of the unacknowledged ids
int RELY_SendAckPacket(int socket, const char* address, int port, int listBuffer);
int RELY_SendRaw(int socket, const char* address, int port, int buffer, int size);
RELYPeer* RELY_FindPeer(int socket, const char* address, int port);
void RELY_AddPending(int socket, const char* address, int port, int buffer, uint32_t id, bool acknowledgement);
// Frees the record of id when it was sent to that socket, address and port.
bool RELY_RemovePending(uint32_t id, int socket, const char* address, int port);
void RELY_FreePending(RELYPending* record);

// The socket at that table index is gone: its peers and pending records go.
void RELY_ForgetSocket(int socket);
int RELY_PeerCount(int socket);
int RELY_PendingCount();
// End of a run: both lists freed (the id counter goes on).
void RELY_ResetRunState();
// As a new process: the lists freed, ids from 1 again (tests).
void RELY_ResetProcessState();
