/*
 * Numbers, checksums and tracks UDP datagrams so that lost ones are sent again and repeated ones
 * can be dropped. Outgoing datagrams wait in a pending list, with an id index beside it, until an
 * acknowledgement from their destination frees them. Incoming ones pass the checksum test and then
 * have their id noted in a ring kept for the sender. Ids from that ring go back in batches, when
 * the ring is nearly full or when the tick finds them due. The lists, the index and the counters
 * are plain globals with no locking, so calls must not overlap.
 */
#include "net/Reliable.h"

#include "core/Console.h"
#include "core/Crc32.h"
#include "core/Timing.h"
#include "files/Buffer_Pool.h"
#include "files/IBuffer.h"
#include "net/Function_Network.h"
#include "net/NetworkProtocol.h"

#include <cstring>

RELYPeer* g_RELYPeers = nullptr;
RELYPending* g_RELYPending = nullptr;
// Starting at 1 keeps the first ids apart from the zeros that fill a new peer's ring, which would
// look like an id 0 already received.
uint32_t g_RELYNextId = 1;
float g_RELYAckInterval = 1.0f;
float g_RELYResendInterval = 3.0f;

namespace {

RELYPeer* g_PeersTail = nullptr;
RELYPending* g_PendingTail = nullptr;
// Finds a record of g_RELYPending by id without owning it; RELY_AddPending and RELY_FreePending
// keep the two in step.
std::unordered_map<uint32_t, RELYPending*> g_PendingById;
// A counter instead of the clock, so that two datagrams heard within one clock reading still have
// an order.
uint64_t g_HeardCounter = 0;

// A datagram buffer of 12 + size bytes: the header with its CRC over the
// kind, the id and the body.
int MakeDatagram(uint32_t kind, uint32_t id, const uint8_t* body, int size)
{
    const int buffer = Buffer_Create(kRELYHeaderSize + size, buffer_fast, 1);
    IBuffer* b = Buffer_Lookup(buffer);
    if (!b) return -1;
    uint8_t* d = b->GetData();
    Net_PutWord(d, 0);
    Net_PutWord(d + 4, kind);
    Net_PutWord(d + 8, id);
    if (size > 0) std::memcpy(d + kRELYHeaderSize, body, size_t(size));
    // Comes last because it covers what was just written: with a 5-byte body the buffer is 17
    // bytes and the CRC runs over the 13 from offset 4.
    Net_PutWord(d, CRC32_Buffer(d + 4, size_t(kRELYHeaderSize - 4 + size)));
    return buffer;
}

int BufferSize(int buffer)
{
    IBuffer* b = Buffer_Lookup(buffer);
    return b ? b->Size() : 0;
}

// Appends at the tail. New and resent records are both stamped with the current time on the way
// here, so the head is the one sent longest ago, which RELY_Tick relies on.
void LinkPending(RELYPending* r)
{
    r->prev = g_PendingTail;
    r->next = nullptr;
    if (g_PendingTail) g_PendingTail->next = r;
    else g_RELYPending = r;
    g_PendingTail = r;
}

// Leaves the record's buffer and index entry alone, so that RELY_Tick can link the same record
// again.
void UnlinkPending(RELYPending* r)
{
    if (r->prev) r->prev->next = r->next;
    else g_RELYPending = r->next;
    if (r->next) r->next->prev = r->prev;
    else g_PendingTail = r->prev;
    r->prev = r->next = nullptr;
}

void FreePeer(RELYPeer* p)
{
    if (p->prev) p->prev->nextPeer = p->nextPeer;
    else g_RELYPeers = p->nextPeer;
    if (p->nextPeer) p->nextPeer->prev = p->prev;
    else g_PeersTail = p->prev;
    delete p;
}

// Frees the pending records that match; acknowledgements only, when asked.
void FreePendingOf(int socket, const std::string* address, int port, bool acknowledgementsOnly)
{
    for (RELYPending* r = g_RELYPending; r;) {
        RELYPending* next = r->next;
        if (r->socket == socket && (!address || (r->address == *address && r->port == port)) &&
            (!acknowledgementsOnly || r->acknowledgement))
            RELY_FreePending(r);
        r = next;
    }
}

RELYPeer* NewPeer(int socket, const char* address, int port)
{
    // A socket keeps a bounded number of peers: the one heard from least
    // recently makes room, with the acknowledgements it has pending.
    int count = 0;
    RELYPeer* oldest = nullptr;
    for (RELYPeer* p = g_RELYPeers; p; p = p->nextPeer) {
        if (p->socket != socket) continue;
        ++count;
        if (!oldest || p->lastHeard < oldest->lastHeard) oldest = p;
    }
    if (count >= kRELYMaxPeersPerSocket && oldest) {
        // Must come before FreePeer, because it is handed a pointer to the peer's own address
        // string. Reliable packets sent to that peer stay pending and are still resent.
        FreePendingOf(socket, &oldest->address, oldest->port, true);
        FreePeer(oldest);
    }
    auto* p = new RELYPeer;
    p->address = address;
    p->port = port;
    p->socket = socket;
    // Counts as an acknowledgement time, so a new peer's first ids wait a full interval unless a
    // batch fills sooner.
    p->lastAckTime = Timing_Time();
    p->prev = g_PeersTail;
    if (g_PeersTail) g_PeersTail->nextPeer = p;
    else g_RELYPeers = p;
    g_PeersTail = p;
    return p;
}

// Adding the ring size keeps the difference positive across the wrap: acknowledged 250 and next 3
// give (3 - 250 + 255) % 255 = 8. Equal positions mean none, so 254 is the largest count this can
// express.
int Unacknowledged(const RELYPeer* p)
{
    return (int(p->next) - int(p->acknowledged) + kRELYRingSize) % kRELYRingSize;
}

void Discard(const char* address, int port)
{
    g_DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
}

} // namespace

int RELY_SendRaw(int socket, const char* address, int port, int buffer, int size)
{
    return Network_SendUDP(socket, address, port, buffer, size, false);
}

RELYPeer* RELY_FindPeer(int socket, const char* address, int port)
{
    for (RELYPeer* p = g_RELYPeers; p; p = p->nextPeer)
        if (p->socket == socket && p->port == port && p->address == address) return p;
    return nullptr;
}

// Takes over the buffer: RELY_FreePending deletes it with the record, so the caller must not.
void RELY_AddPending(int socket, const char* address, int port, int buffer, uint32_t id, bool acknowledgement)
{
    auto* r = new RELYPending;
    r->id = id;
    r->buffer = buffer;
    r->address = address;
    r->port = port;
    r->socket = socket;
    r->sendTime = Timing_Time();
    r->acknowledgement = acknowledgement;
    LinkPending(r);
    g_PendingById[id] = r;
}

void RELY_FreePending(RELYPending* record)
{
    UnlinkPending(record);
    auto it = g_PendingById.find(record->id);
    // The index may already point to a newer record with the same id, and that entry has to
    // survive.
    if (it != g_PendingById.end() && it->second == record) g_PendingById.erase(it);
    Buffer_Delete(record->buffer);
    delete record;
}

bool RELY_RemovePending(uint32_t id, int socket, const char* address, int port)
{
    auto it = g_PendingById.find(id);
    if (it == g_PendingById.end()) return false;
    RELYPending* r = it->second;
    // Ids are the process's, not the peer's: a listed id cancels only what
    // was sent where the acknowledgement came from.
    if (r->socket != socket || r->port != port || r->address != address) return false;
    RELY_FreePending(r);
    return true;
}

// Copies the source bytes into a datagram of its own, so the source buffer is not needed for
// resends. A size beyond the source is cut to the source's size, and a negative one gives -1
// before an id is used up.
int RELY_SendReliable(int socket, const char* address, int port, int sourceBuffer, int size)
{
    IBuffer* source = Buffer_Lookup(sourceBuffer);
    if (!source || size < 0) return -1;
    if (size > source->Size()) size = source->Size();
    const uint32_t id = g_RELYNextId++;
    const int datagram = MakeDatagram(kRELYReliable, id, source->GetData(), size);
    if (datagram < 0) return -1;
    const int rc = RELY_SendRaw(socket, address, port, datagram, kRELYHeaderSize + size);
    RELY_AddPending(socket, address, port, datagram, id, false);
    // For a 100-byte payload a full send gives rc 112 and the result 100. An empty payload gives
    // rc 12 and so -4, although its datagram is already pending.
    if (rc < 0) return rc;
    if (rc <= kRELYHeaderSize) return -4;
    return rc - kRELYHeaderSize;
}

// Copies ids from acknowledged onwards, oldest first, without moving the peer's positions. The
// caller owns the buffer and deletes it.
int RELY_BuildAckList(const RELYPeer* peer)
{
    const int count = Unacknowledged(peer);
    const int buffer = Buffer_Create(4 * (count > 0 ? count : 1), buffer_fast, 1);
    IBuffer* b = Buffer_Lookup(buffer);
    if (!b) return -1;
    uint8_t* out = b->GetData();
    int at = peer->acknowledged;
    for (int i = 0; i < count; ++i) {
        Net_PutWord(out + 4 * i, peer->ids[at]);
        at = (at + 1) % kRELYRingSize;
    }
    return buffer;
}

int RELY_SendAckPacket(int socket, const char* address, int port, int listBuffer)
{
    IBuffer* list = Buffer_Lookup(listBuffer);
    if (!list) return -1;
    const uint32_t id = g_RELYNextId++;
    // The whole list buffer becomes the body, so its size sets the number of ids: three ids make
    // 12 bytes and a 24-byte datagram.
    const int datagram = MakeDatagram(kRELYAck, id, list->GetData(), list->Size());
    if (datagram < 0) return -1;
    const int rc = RELY_SendRaw(socket, address, port, datagram, BufferSize(datagram));
    RELY_AddPending(socket, address, port, datagram, id, true);
    return rc;
}

void RELY_SendAcks(RELYPeer* peer)
{
    if (Unacknowledged(peer) == 0) return;
    const int list = RELY_BuildAckList(peer);
    if (list < 0) return;
    RELY_SendAckPacket(peer->socket, peer->address.c_str(), peer->port, list);
    Buffer_Delete(list);
    // Moved on whatever the send returned, because the pending acknowledgement datagram is what
    // repeats these ids from now on. Without a list buffer the function has already left, and the
    // ids stay due for a later call.
    peer->acknowledged = peer->next;
    peer->lastAckTime = Timing_Time();
}

// Returns true for an id not in the sender's ring, creating the peer on first contact. A duplicate
// is not queued again, since its id is either still waiting in the ring or was put in an
// acknowledgement earlier.
bool RELY_RecordReceived(int socket, const char* address, int port, uint32_t id)
{
    RELYPeer* peer = RELY_FindPeer(socket, address, port);
    if (peer) {
        for (uint32_t seen : peer->ids) {
            if (seen == id) {
                g_DebugConsole->Output("Already received packet %d from %s:%d\n", int(id), address, port);
                peer->lastHeard = ++g_HeardCounter;
                return false;
            }
        }
    } else {
        peer = NewPeer(socket, address, port);
    }
    peer->lastHeard = ++g_HeardCounter;
    peer->ids[peer->next] = id;
    peer->next = uint8_t((peer->next + 1) % kRELYRingSize);
    // Has to act at 254: one more id would bring next round to acknowledged and the count would
    // read 0. With acknowledged at 10, the 254th id leaves next at 9.
    if (Unacknowledged(peer) >= kRELYAckBatch) RELY_SendAcks(peer);
    return true;
}

// The checksum is tested before any peer is touched, so a damaged datagram creates no peer and
// gets no acknowledgement. The result points into the caller's datagram and lives only as long as
// it does.
const uint8_t* RELY_CheckPacket(int socket, const uint8_t* datagram, int length, const char* address, int port)
{
    if (!datagram || length < 4) {
        Discard(address, port);
        return nullptr;
    }
    if (CRC32_Buffer(datagram + 4, size_t(length - 4)) != Net_ReadWord(datagram)) {
        g_DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return nullptr;
    }
    // The kind is a whole word, read by its low byte; without the word the
    // datagram is malformed.
    switch (length >= 8 ? int(datagram[4]) : -1) {
    case kRELYPlain: return datagram + 8;
    case kRELYReliable:
        if (length < kRELYHeaderSize) break;
        return RELY_RecordReceived(socket, address, port, Net_ReadWord(datagram + 8)) ? datagram + kRELYHeaderSize
                                                                                 : nullptr;
    case kRELYAck: {
        if (length < kRELYHeaderSize) break;
        if (RELY_RecordReceived(socket, address, port, Net_ReadWord(datagram + 8))) {
            // Leftover bytes that do not fill a word are ignored: a length of 27 gives 15 / 4 = 3
            // ids.
            const int count = (length - kRELYHeaderSize) / 4;
            for (int i = 0; i < count; ++i)
                RELY_RemovePending(Net_ReadWord(datagram + kRELYHeaderSize + 4 * i), socket, address, port);
        }
        return nullptr;
    }
    default: break;
    }
    Discard(address, port);
    return nullptr;
}

// A peer with nothing to acknowledge keeps its old lastAckTime, so after a quiet spell the next id
// it sends is acknowledged on the next tick.
void RELY_Tick()
{
    int64_t now = Timing_Time();
    for (RELYPeer* p = g_RELYPeers; p; p = p->nextPeer)
        if (double(now - p->lastAckTime) / 1000000.0 > double(g_RELYAckInterval)) RELY_SendAcks(p);
    // Read again because the acknowledgements sent above may have added records stamped later than
    // the first reading.
    now = Timing_Time();
    RELYPending* oldest = g_RELYPending;
    // Looking at the head is enough, as the list is in order of send time. The resent record keeps
    // its id, which lets the receiver spot a duplicate, and goes to the tail; ten overdue records
    // therefore take ten ticks.
    if (oldest && float(double(now - oldest->sendTime) / 1000000.0) > g_RELYResendInterval) {
        UnlinkPending(oldest);
        RELY_SendRaw(oldest->socket, oldest->address.c_str(), oldest->port, oldest->buffer, BufferSize(oldest->buffer));
        oldest->sendTime = now;
        LinkPending(oldest);
    }
}

void RELY_ForgetSocket(int socket)
{
    FreePendingOf(socket, nullptr, 0, false);
    for (RELYPeer* p = g_RELYPeers; p;) {
        RELYPeer* next = p->nextPeer;
        if (p->socket == socket) FreePeer(p);
        p = next;
    }
}

// A negative socket counts the peers of all sockets.
int RELY_PeerCount(int socket)
{
    int n = 0;
    for (RELYPeer* p = g_RELYPeers; p; p = p->nextPeer)
        if (socket < 0 || p->socket == socket) ++n;
    return n;
}

int RELY_PendingCount()
{
    int n = 0;
    for (RELYPending* r = g_RELYPending; r; r = r->next) ++n;
    return n;
}

// Each free moves the list head on, which is what ends the loops. Keeping the id counter matters
// to remote peers that still remember ids from this run: reused numbers would be dropped as
// duplicates.
void RELY_ResetRunState()
{
    while (g_RELYPending) RELY_FreePending(g_RELYPending);
    while (g_RELYPeers) FreePeer(g_RELYPeers);
    g_PendingById.clear();
}

void RELY_ResetProcessState()
{
    RELY_ResetRunState();
    g_RELYNextId = 1;
    g_HeardCounter = 0;
    g_RELYAckInterval = 1.0f;
    g_RELYResendInterval = 3.0f;
}
