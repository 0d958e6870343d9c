/*
 * Gives scripts their sixteen network builtins and turns socket activity into asynchronous network
 * events. Each builtin checks its arguments, finds a socket or server through the slot table by
 * its index, and passes the work to nxSocket, nxServer or the reliable layer. In the other
 * direction, the tick polls connects, services servers and reads sockets; what arrives is put into
 * a shared event map and raised with that map as async_load. Event scripts may destroy sockets in
 * mid-loop, so such loops hold a NetworkBusy guard, which puts off deletion until the outermost
 * guard ends. InitNetworkingFunctions registers the builtins, and Network_ResetRunState returns
 * the layer to its defaults.
 */
#include "net/Function_Network.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "files/Buffer_Pool.h"
#include "files/IBuffer.h"
#include "net/Reliable.h"
#include "net/nxServer.h"
#include "net/nxSocket.h"
#include "runtime/AsyncRequests.h"
#include "runtime/CommandLine.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <iterator>
#include <vector>

// The index into this table is the id scripts hold. An entry in use carries either a socket or a
// server; the lookups below rely on checking the range and inUse before they touch an entry.
SSocketSlot g_SocketSlots[kNetSlotCount];
NetworkHost g_NetworkHost;
// Map reused from one network event to the next; -1 means none has been made yet.
int g_NetworkEventMap = -1;

namespace {

// Serial of the map made here, or 0 for none. It is compared along with the id, because an id
// alone can come to name a different map.
uint64_t g_NetworkEventMapSerial = 0;
// Number of NetworkBusy guards alive. Above zero, released objects wait in the two lists below
// instead of being deleted.
int g_BusyDepth = 0;
std::vector<nxSocket*> g_DeadSockets;
std::vector<nxServer*> g_DeadServers;

// A data event's buffer. It sits in the pool only while its event runs and
// is kept for the next event afterwards, so that a stream of packets does
// not make and free a buffer for each. A script may delete it during the
// event: the destructor tells the event, which then leaves it alone.
class EventBuffer final : public Buffer_Standard {
public:
    using Buffer_Standard::Buffer_Standard;
    ~EventBuffer() override
    {
        if (deleted) *deleted = true;
    }
    // The allocated size, not the payload size: it decides whether the block is small enough to
    // keep.
    int64_t BlockBytes() const { return m_AllocSize; }
    bool* deleted = nullptr;
};
// Kept buffers: a few (events nest when a blocking connect runs inside one),
// and none whose block a large packet made. A plain array: it still holds
// them when the process ends without a reset.
constexpr int kSpareEventBuffers = 4;
// The limit is inclusive: a block of exactly 65536 bytes is kept, one of 65537 is deleted.
constexpr int64_t kSpareEventBufferBytes = 65536;
EventBuffer* g_SpareBuffers[kSpareEventBuffers] = {};
int g_SpareCount = 0;

// Takes the last buffer kept, or makes one when none is spare. The array entry is cleared, so from
// here on the caller alone owns the buffer.
EventBuffer* TakeEventBuffer(int size)
{
    if (g_SpareCount == 0) return new EventBuffer(size, buffer_fixed, 1);
    EventBuffer* b = g_SpareBuffers[--g_SpareCount];
    g_SpareBuffers[g_SpareCount] = nullptr;
    b->InitReuse(size, buffer_fixed, 1);
    return b;
}

// Takes ownership: the buffer is stored or deleted. It must have left the pool first, or the pool
// would go on pointing at a buffer that is gone or serves another event. With four already stored,
// a fifth is deleted.
void KeepEventBuffer(EventBuffer* b)
{
    if (g_SpareCount < kSpareEventBuffers && b->BlockBytes() <= kSpareEventBufferBytes)
        g_SpareBuffers[g_SpareCount++] = b;
    else
        delete b;
}

void FreeSpareBuffers()
{
    while (g_SpareCount > 0) {
        delete g_SpareBuffers[--g_SpareCount];
        g_SpareBuffers[g_SpareCount] = nullptr;
    }
}

// Both lists are swapped out before anything is deleted, so a destructor that queues another
// object adds to fresh lists and not to the one being walked. The loop goes round again until both
// stay empty.
void FlushReleased()
{
    while (!g_DeadSockets.empty() || !g_DeadServers.empty()) {
        std::vector<nxServer*> servers;
        std::vector<nxSocket*> sockets;
        servers.swap(g_DeadServers);
        sockets.swap(g_DeadSockets);
        for (nxServer* s : servers) delete s;
        for (nxSocket* s : sockets) delete s;
    }
}

// The flag outlives Network_ResetRunState, so later runs do not start the socket library again.
void StartSockets()
{
    if (!g_WinsockStarted) {
        Network_StartWinsock();
        g_WinsockStarted = true;
    }
}

// Example: the map made here had id 3, a script destroyed it and a new map received id 3. The ids
// match but the serials differ, so the answer is false and the script's map is left alone.
bool EventMapIsOurs()
{
    return g_NetworkEventMap >= 0 && g_NetworkEventMapSerial != 0 &&
           g_AsyncHooks.mapSerial(g_NetworkEventMap) == g_NetworkEventMapSerial;
}

// Fills the event map with the fields: the map this layer made when it is
// still there (a script may have destroyed it, and another map may have its
// id now), else a new one.
void FillEventMap(const NetEventField* fields, int count)
{
    if (EventMapIsOurs()) {
        if (g_NetworkHost.fillMap(g_NetworkEventMap, fields, count)) return;
        // The quick fill failed, so the map is emptied and the fields are added one at a time
        // below. Without clearing, keys of an earlier event could remain, such as "buffer" in a
        // connect event.
        g_NetworkHost.clearMap(g_NetworkEventMap);
    }
    // Clearing destroys a map nested in itself.
    if (!EventMapIsOurs()) {
        g_NetworkEventMap = g_NetworkHost.createMap();
        g_NetworkEventMapSerial = g_NetworkEventMap >= 0 ? g_AsyncHooks.mapSerial(g_NetworkEventMap) : 0;
        if (g_NetworkEventMap >= 0 && g_NetworkHost.fillMap(g_NetworkEventMap, fields, count)) return;
    }
    // Slow path, reached when fillMap has refused. A field with a text goes in as a string, any
    // other as a real.
    for (int i = 0; i < count; ++i) {
        const NetEventField& f = fields[i];
        if (f.text) g_NetworkHost.addString(g_NetworkEventMap, NetKey_Text(f.key), f.text);
        else g_NetworkHost.addReal(g_NetworkEventMap, NetKey_Text(f.key), f.real);
    }
}

// Runs the event with the map as async_load. A blocking connect inside
// another asynchronous event raises these: that event's map comes back.
void RaiseWithMap(bool data)
{
    // The map is not destroyed after the event; the next FillEventMap uses it again.
    const int previous = g_AsyncLoad;
    g_AsyncLoad = g_NetworkEventMap;
    g_NetworkHost.raiseEvent(data);
    g_AsyncLoad = previous;
}

// The socket the send builtins and network_set_timeout act on: the entry's
// socket, or a server's main socket.
nxSocket* EntrySocket(int id)
{
    // Null for an id out of range or an unused entry, so callers need one null check to cover
    // every bad id.
    if (id < 0 || id >= kNetSlotCount || !g_SocketSlots[id].inUse) return nullptr;
    SSocketSlot& e = g_SocketSlots[id];
    if (e.socket) return e.socket;
    if (e.server) return e.server->mainSocket;
    return nullptr;
}

// A client socket that may connect: not a server, not a server's client.
nxSocket* ClientSocket(int id)
{
    if (id < 0 || id >= kNetSlotCount || !g_SocketSlots[id].inUse) return nullptr;
    SSocketSlot& e = g_SocketSlots[id];
    if (!e.socket || e.serverClient) return nullptr;
    return e.socket;
}

// The release comes last because it may delete the socket at once when no guard is alive; callers
// must not touch the socket afterwards.
void CloseAndRelease(nxSocket* s)
{
    s->Close();
    s->loginState = kLoginClosed;
    Network_Release(s);
}

// ---------------------------------------------------------------------------
// Builtins

void SetReal(RValue& r, double d)
{
    // The old value is released before it is overwritten, since the result may already hold a
    // string that would otherwise leak.
    RValue_Release(r);
    r = RValue_MakeReal(d);
}

bool IsNumber(const RValue& v)
{
    const uint32_t k = v.Kind();
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

// Checks the count, then each argument's kind ('n' a number, 's' a string).
bool CheckArgs(int argc, const RValue* args, const char* pattern)
{
    // The pattern's length is the expected count: "nsn" asks for exactly three arguments, a
    // number, a string and a number. The count is tested first, so the loop cannot read past the
    // arguments given.
    if (argc != int(std::strlen(pattern))) {
        Error_Show_Action("Illegal argument count", false);
        return false;
    }
    for (int i = 0; i < argc; ++i) {
        const bool ok = pattern[i] == 's' ? args[i].Kind() == VALUE_STRING : IsNumber(args[i]);
        if (!ok) {
            Error_Show_Action("Illegal argument type", false);
            return false;
        }
    }
    return true;
}

const char* Text(const RValue* args, int n)
{
    const char* s = Arg_GetString(args, n);
    return s ? s : "";
}

// The first size bytes of a buffer: false for a negative size; a size past
// the buffer's end is cut to it.
bool BufferBytes(IBuffer* b, int size, const uint8_t** data, int* length)
{
    // Asking for 100 bytes of a 64-byte buffer yields 64; asking for -1 fails and leaves both
    // outputs unset, so callers must return on false.
    if (size < 0) return false;
    *data = b->GetData();
    *length = std::min(size, b->Size());
    // A buffer without a block gives length 0, so no sender is told to read from a null pointer.
    if (!*data) *length = 0;
    return true;
}

// Returns the new slot, which is also the socket's id, or -1 when the table is full.
int CreateSocket(int type)
{
    if (type == kNetBluetooth) Error_Show_Action("Error: Bluetooth not yet implemented", false);
    const int slot = Network_AllocSlot();
    if (slot < 0) {
        Error_Show_Action("Cannot allocate any more sockets", false);
        return -1;
    }
    auto* s = new nxSocket(type);
    s->AfterCreate();
    g_SocketSlots[slot].socket = s;
    s->id = slot;
    s->AllocReceiveBuffer(kNetSocketBufferSize);
    // A UDP socket has no connect step, so its system socket is opened now. For other types the
    // handle can still be kNoSocket on return, which F_NetworkCreateSocketExt checks.
    if (type == kNetUdp) s->CreateOSSocket();
    return slot;
}

// As in the other builtins, the failure result is stored first, so that any early return leaves it
// in place.
void F_NetworkCreateSocket(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    StartSockets();
    if (!CheckArgs(argc, args, "n")) return;
    SetReal(result, CreateSocket(Arg_GetInt32(args, 0)));
}

void F_NetworkCreateSocketExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    StartSockets();
    if (!CheckArgs(argc, args, "nn")) return;
    const int type = Arg_GetInt32(args, 0);
    const int slot = CreateSocket(type);
    if (slot < 0) return;
    nxSocket* s = g_SocketSlots[slot].socket;
    // Binding needs a system socket, so one is opened here if CreateSocket has not already done
    // so.
    if (s->handle == kNoSocket) s->handle = Socket_Open(type == kNetUdp ? SocketType::Datagram : SocketType::Stream);
    SocketAddress at;
    at.ip = Socket_AnyIp();
    // The port is cut to 16 bits: 65536 becomes 0, which asks the system to choose a free port.
    at.port = uint16_t(Arg_GetInt32(args, 1));
    // On failure the slot is given back through the normal destroy path, and the result stays -1.
    if (s->handle == kNoSocket || s->Bind(at) != 0) {
        Network_DestroySocket(slot);
        return;
    }
    SetReal(result, slot);
}

// Shared by both server builtins; raw is handed on to the server. The limits are checked before a
// slot is taken, so those refusals leave nothing to undo.
int CreateServer(int argc, RValue* args, bool raw)
{
    StartSockets();
    if (!CheckArgs(argc, args, "nnn")) return -1;
    const int type = Arg_GetInt32(args, 0);
    const int port = Arg_GetInt32(args, 1);
    const int maximum = Arg_GetInt32(args, 2);
    if (maximum > kNetMaxServerClients) {
        char text[128];
        std::snprintf(text, sizeof text, "Maximum number of clients for server must be less than %d on this platform",
                      kNetMaxServerClients);
        Error_Show_Action(text, false);
        return -1;
    }
    if (maximum < 1) {
        Error_Show_Action("Maximum number of clients for server cannot be less than 1", false);
        return -1;
    }
    if (type == kNetBluetooth) Error_Show_Action("Error: Bluetooth not yet implemented", false);
    const int slot = Network_AllocSlot();
    if (slot < 0) {
        Error_Show_Action("Cannot allocate anymore sockets", false);
        return -1;
    }
    auto* server = new nxServer(raw);
    g_SocketSlots[slot].server = server;
    // The entry already points at the server while it opens. If opening fails, the server is
    // deleted and the entry reset, which frees the index for the next caller.
    if (server->Open(type, port, maximum, false) < 0) {
        delete server;
        g_SocketSlots[slot] = SSocketSlot{};
        return -1;
    }
    // The server learns its id only after a successful open.
    server->SetId(slot);
    return slot;
}

void F_NetworkCreateServer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    SetReal(result, CreateServer(argc, args, false));
}

void F_NetworkCreateServerRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    SetReal(result, CreateServer(argc, args, true));
}

// One body for two builtins: true connects with the handshake, false connects raw. The branch is
// fixed when the template is compiled.
template <bool kHandshake>
void F_NetworkConnectAny(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    StartSockets();
    if (!CheckArgs(argc, args, "nsn")) return;
    const int id = Arg_GetInt32(args, 0);
    // A negative id is reported to the user; one that is merely unknown gives -1 without a
    // message.
    if (id < 0) {
        Error_Show_Action("Illegal socket index", false);
        SetReal(result, -1);
        return;
    }
    // An id that names no client socket cannot connect; 0 would read as
    // connected.
    nxSocket* s = ClientSocket(id);
    if (!s) {
        SetReal(result, -1);
        return;
    }
    const int rc = kHandshake ? s->Connect(Text(args, 1), Arg_GetInt32(args, 2))
                              : s->ConnectRaw(Text(args, 1), Arg_GetInt32(args, 2));
    SetReal(result, rc);
}

// True sends through SendPacket, false through Send. The result is what the socket returns, or -1
// for an unknown socket or buffer or a negative size.
template <bool kFramed>
void F_NetworkSendStream(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs(argc, args, "nnn")) return;
    nxSocket* s = EntrySocket(Arg_GetInt32(args, 0));
    IBuffer* b = Buffer_Lookup(Arg_GetInt32(args, 1));
    if (!s || !b) return;
    const uint8_t* data;
    int length;
    if (!BufferBytes(b, Arg_GetInt32(args, 2), &data, &length)) return;
    SetReal(result, double(kFramed ? s->SendPacket(data, length) : s->Send(data, length)));
}

void F_NetworkSendBroadcast(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    StartSockets();
    if (!CheckArgs(argc, args, "nnnn")) return;
    IBuffer* b = Buffer_Lookup(Arg_GetInt32(args, 2));
    if (!b) {
        Error_Show_Action("Illegal Buffer ID", false);
        return;
    }
    nxSocket* s = EntrySocket(Arg_GetInt32(args, 0));
    if (!s) return;
    const uint8_t* data;
    int length;
    if (!BufferBytes(b, Arg_GetInt32(args, 3), &data, &length)) return;
    const int rc = s->SendBroadcast(Arg_GetInt32(args, 1), data, length);
    // Success reports the payload length after cutting to the buffer, not the socket's own return
    // value: 100 bytes asked of a 64-byte buffer give 64.
    SetReal(result, rc < 0 ? rc : length);
}

// Socket, buffer and size are checked in Network_SendUDP, which is also open to callers outside
// the builtins.
template <bool kFramed>
void F_NetworkSendUdpAny(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs(argc, args, "nsnnn")) return;
    SetReal(result, Network_SendUDP(Arg_GetInt32(args, 0), Text(args, 1), Arg_GetInt32(args, 2),
                                    Arg_GetInt32(args, 3), Arg_GetInt32(args, 4), kFramed));
}

void F_NetworkResolve(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(result, "");
    StartSockets();
    if (!CheckArgs(argc, args, "s")) return;
    char text[16];
    if (Network_ResolveToText(Text(args, 0), text)) RValue_SetString(result, text);
}

void F_NetworkReceivePacket(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs(argc, args, "nnn")) return;
    // Data reaches scripts through the data event only.
    if (!Buffer_Lookup(Arg_GetInt32(args, 1))) Error_Show_Action("Illegal Buffer ID", false);
}

// The result is -1 in every case, so it does not tell whether the id named anything.
void F_NetworkDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!CheckArgs(argc, args, "n")) return;
    Network_DestroySocket(Arg_GetInt32(args, 0));
}

void F_NetworkSetTimeout(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs(argc, args, "nnn")) return;
    if (nxSocket* s = EntrySocket(Arg_GetInt32(args, 0)))
        SetReal(result, s->SetTimeouts(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)));
}

void F_NetworkSetConfig(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (!CheckArgs(argc, args, "nn")) return;
    const int option = Arg_GetInt32(args, 0);
    switch (option) {
    case 0: g_NetworkTimeout = Arg_GetInt32(args, 1); break;
    case 1: g_NetworkNonBlocking = Arg_GetReal(args, 1) > 0.5; break;
    // Option 2 turns reliable sending on and option 3 turns it off, with the second argument
    // naming the socket. Network_SendUDP reads the flag for framed sends.
    case 2:
    case 3: {
        // A server's entry holds no client socket: it stays as it is.
        const int id = Arg_GetInt32(args, 1);
        if (id >= 0 && id < kNetSlotCount && g_SocketSlots[id].inUse && g_SocketSlots[id].socket)
            g_SocketSlots[id].socket->reliable = option == 2;
        break;
    }
    default:
        Error_Show_Action("network_set_config : unknown parameter", false);
        SetReal(result, -1);
        break;
    }
}

// argc must equal the length of the pattern the handler gives to CheckArgs, since the two are
// written separately.
struct NetworkRow {
    const char* name;
    BuiltinHandler handler;
    int argc;
};
const NetworkRow kRows[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2},
    {"network_create_server", F_NetworkCreateServer, 3},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3},
    {"network_connect", F_NetworkConnectAny<true>, 3},
    {"network_connect_raw", F_NetworkConnectAny<false>, 3},
    {"network_send_packet", F_NetworkSendStream<true>, 3},
    {"network_send_raw", F_NetworkSendStream<false>, 3},
    {"network_send_broadcast", F_NetworkSendBroadcast, 4},
    {"network_send_udp", F_NetworkSendUdpAny<true>, 5},
    {"network_send_udp_raw", F_NetworkSendUdpAny<false>, 5},
    {"network_resolve", F_NetworkResolve, 1},
    {"network_receive_packet", F_NetworkReceivePacket, 3},
    {"network_destroy", F_NetworkDestroy, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3},
    {"network_set_config", F_NetworkSetConfig, 2},
};
// Adding or removing a row means changing this number too.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 16, "sixteen network builtins");

} // namespace

// ---------------------------------------------------------------------------

NetworkBusy::NetworkBusy()
{
    // While a guard lives, a released socket or server stays in memory, so code further up the
    // call stack may still read its pointer and see its released flag.
    ++g_BusyDepth;
}

// Guards nest, and only the outermost one deletes. The depth is already zero by then, so a release
// made by a destructor deletes at once.
NetworkBusy::~NetworkBusy()
{
    if (--g_BusyDepth == 0) FlushReleased();
}

// The flag makes a second release harmless while the object waits in the list. With no guard alive
// the object is gone after the first call, and the pointer must not be used again.
void Network_Release(nxSocket* socket)
{
    if (!socket || socket->released) return;
    socket->released = true;
    if (g_BusyDepth > 0) g_DeadSockets.push_back(socket);
    else delete socket;
}

void Network_Release(nxServer* server)
{
    if (!server || server->released) return;
    server->released = true;
    if (g_BusyDepth > 0) g_DeadServers.push_back(server);
    else delete server;
}

void Network_RaiseEvent(bool data)
{
    if (const ObjectIndexList* objects = ObjectLists_Get(kEventOther, kNetworkEvent)) {
        // The pass number is taken before the counter moves on. With pass 7 the counter becomes 8,
        // so an instance stamped 8 while handlers run is skipped, and those stamped 7 or lower get
        // the event.
        const int64_t pass = g_PassCounter++;
        for (int i = 0; i < objects->count; ++i) {
            CObject* object = Object_GetByIndex(objects->items[i]);
            if (!object) continue;
            object->instances.ForEach([&](CInstance* inst) {
                // Tested for each instance as it is reached, because an earlier handler may have
                // destroyed or deactivated it.
                if (inst->destroyed || inst->deactivated || inst->passStamp > pass) return;
                if (data) PerformEvent(inst, inst, inst->object_index, kEventOther, kNetworkEvent);
                else PerformEvent_Self(inst, inst, kEventOther, kNetworkEvent);
            });
        }
    }
}

// Hands out the lowest free index, so a freed id is soon used again: with 0, 1 and 3 taken, the
// next is 2. The entry is already marked in use, and the caller must fill it or reset it.
int Network_AllocSlot()
{
    for (int i = 0; i < kNetSlotCount; ++i) {
        if (g_SocketSlots[i].inUse) continue;
        g_SocketSlots[i] = SSocketSlot{};
        g_SocketSlots[i].inUse = true;
        return i;
    }
    return -1;
}

int Network_FreeSlotOfSocket(nxSocket* socket)
{
    for (int i = 0; i < kNetSlotCount; ++i) {
        SSocketSlot& e = g_SocketSlots[i];
        if (!e.inUse || e.socket != socket) continue;
        nxServer* server = e.server;
        // The entry is emptied before anything is closed, so code reached from Close no longer
        // finds the socket under this index.
        e = SSocketSlot{};
        if (socket) CloseAndRelease(socket);
        if (server) {
            server->Close();
            Network_Release(server);
        }
        return i;
    }
    return -1;
}

void Network_DestroySocket(int id)
{
    if (id < 0 || id >= kNetSlotCount || !g_SocketSlots[id].inUse) return;
    SSocketSlot& e = g_SocketSlots[id];
    nxSocket* socket = e.socket;
    nxServer* server = e.server;
    // Both pointers were copied out first, because this clears them. Emptying the entry now also
    // keeps the loops below from meeting the object being destroyed.
    e = SSocketSlot{};
    if (server) {
        // Its clients stay: they become ordinary sockets that the tick reads.
        for (SSocketSlot& c : g_SocketSlots)
            if (c.inUse && c.serverClient && server->RemoveClient(c.socket)) c.serverClient = false;
        server->Close();
        Network_Release(server);
    } else if (socket) {
        // The socket may be a server's client, and the entry does not say whose, so each server is
        // asked to drop it before it is closed.
        for (SSocketSlot& s : g_SocketSlots)
            if (s.inUse && s.server) s.server->RemoveClient(socket);
        CloseAndRelease(socket);
        // Its reliable peers and retries go with it: a new socket on this
        // index starts afresh.
        RELY_ForgetSocket(id);
    }
}

void Network_DestroyAll()
{
    // Holds deletions back until every entry has been emptied, so servers and sockets that refer
    // to each other are still in memory while they are closed.
    NetworkBusy busy;
    for (int i = 0; i < kNetSlotCount; ++i) Network_DestroySocket(i);
}

// Services servers alone: ordinary sockets are not read, pending connects are not polled and the
// reliable layer does not tick.
void Network_ServiceServers()
{
    NetworkBusy busy;
    for (int i = 0; i < kNetSlotCount; ++i) {
        SSocketSlot& e = g_SocketSlots[i];
        if (e.inUse && e.server) e.server->Service();
    }
}

void Network_Tick()
{
    NetworkBusy busy;
    for (int i = 0; i < kNetSlotCount; ++i) {
        SSocketSlot& e = g_SocketSlots[i];
        if (!e.inUse) continue;
        // This may raise an event whose script destroys the entry. The table is a fixed array, so
        // the reference stays valid, and the guard keeps the socket's memory; the entry still has
        // to be tested again.
        if (e.socket) e.socket->PollConnect();
        if (!e.inUse) continue;   // destroyed by the connect's event
        if (e.server) {
            e.server->Service();
            continue;
        }
        // Read from the entry again, not carried over from before the poll, since the event may
        // have changed it.
        nxSocket* s = e.socket;
        // Clients still attached to a server are not read here, nor are sockets in the middle of
        // connecting or shaking hands, whose incoming bytes are not yet ordinary packets.
        if (!s || s->released || e.serverClient || !s->receiveBuffer || s->connectPending || s->handshakeRunning)
            continue;
        if (s->kind == kNetTcp) s->ReadPackets(nullptr);
        else if (s->kind == kNetUdp) s->ReceiveUDP();
    }
    // Runs after the reads, so it sees what arrived in this tick, and still under the guard.
    RELY_Tick();
}

int Network_SendUDP(int id, const char* host, int port, int buffer, int size, bool framed)
{
    nxSocket* s = EntrySocket(id);
    IBuffer* b = Buffer_Lookup(buffer);
    if (!s || !b) return -1;
    // The reliable layer receives the buffer's id and the size as given, before any cutting. Raw
    // sends skip this branch even on a reliable socket.
    if (framed && s->reliable) return RELY_SendReliable(id, host, port, buffer, size);
    const uint8_t* data;
    int length;
    if (!BufferBytes(b, size, &data, &length)) return -1;
    return s->SendUDP(host, port, data, length, framed);
}

const char* NetKey_Text(NetKey key)
{
    // The texts must stand in the order of the NetKey values, because the key is used as the
    // index. A key out of range gives an empty text.
    static const char* const kTexts[kNetKeyCount] = {"type", "id", "socket", "port", "ip", "buffer", "size", "succeeded"};
    const int i = int(key);
    return i >= 0 && i < kNetKeyCount ? kTexts[i] : "";
}

void Network_PostConnectEvent(int serverId, int socketId, int port, const char* address, bool connected)
{
    // A field counts as a string when its text is not null. That is why a missing address becomes
    // an empty text: a null one would store the real 0 under "ip".
    const NetEventField fields[] = {
        {NetKey::Type, double(connected ? kNetEventConnect : kNetEventDisconnect), nullptr},
        {NetKey::Id, double(serverId), nullptr},
        {NetKey::Socket, double(socketId), nullptr},
        {NetKey::Port, double(port), nullptr},
        {NetKey::Ip, 0, address ? address : ""},
    };
    FillEventMap(fields, int(std::size(fields)));
    RaiseWithMap(false);
}

void Network_PostDataEvent(const nxSocket& from, int buffer, int size)
{
    const NetEventField fields[] = {
        {NetKey::Type, double(kNetEventData), nullptr},
        {NetKey::Id, double(from.id), nullptr},
        {NetKey::Buffer, double(buffer), nullptr},
        {NetKey::Size, double(size), nullptr},
        {NetKey::Ip, 0, from.addressText},
        {NetKey::Port, double(from.port), nullptr},
    };
    FillEventMap(fields, int(std::size(fields)));
    RaiseWithMap(true);
}

void Network_PostConnectResult(const nxSocket& socket, bool succeeded)
{
    // "socket" and "id" both carry the connecting socket's id, as no server is involved.
    const NetEventField fields[] = {
        {NetKey::Type, double(kNetEventNonBlockingConnect), nullptr},
        {NetKey::Socket, double(socket.id), nullptr},
        {NetKey::Id, double(socket.id), nullptr},
        {NetKey::Succeeded, succeeded ? 1.0 : 0.0, nullptr},
        {NetKey::Ip, 0, socket.addressText},
        {NetKey::Port, double(socket.port), nullptr},
    };
    FillEventMap(fields, int(std::size(fields)));
    RaiseWithMap(false);
}

// Copies the payload into a buffer, lends that to the pool under an id for the length of the
// event, then takes it back for reuse. The script sees the true size, so an empty payload reports
// 0 although its buffer has one byte.
void Network_DeliverPayload(const nxSocket& from, const uint8_t* payload, int size)
{
    if (size < 0) size = 0;
    // A buffer holds at least one byte: an empty payload comes in one.
    EventBuffer* b = TakeEventBuffer(size > 0 ? size : 1);
    bool deleted = false;
    // Must be set before the event runs, as it is the only way to learn that b no longer exists.
    b->deleted = &deleted;
    if (size > 0) std::memcpy(b->GetData(), payload, size_t(size));
    const int id = Buffer_Adopt(b);
    Network_PostDataEvent(from, id, size);
    if (deleted) return;   // by the script: the pool's slot is empty, or another buffer's
    // The flag is a local of this call. A buffer that lives on must not keep its address, or its
    // destructor would later write to a stack frame that has ended.
    b->deleted = nullptr;
    // A buffer the script still uses (a sound playing it, an asynchronous
    // load into it) stays in the pool, as buffer_delete leaves it.
    if (b->UseCount() > 0) return;
    // Leaves the pool before it is kept, so the id stops naming a buffer that may be deleted or
    // filled for another event.
    Buffer_Detach(id);
    KeepEventBuffer(b);
}

// Sockets left from before are closed first, then each row of the table is registered under its
// script name.
void InitNetworkingFunctions()
{
    Network_DestroyAll();
    for (const NetworkRow& row : kRows) Code_Function_Add(row.name, row.handler, row.argc, false);
}

int Network_BuiltinCount()
{
    return int(sizeof(kRows) / sizeof(kRows[0]));
}

void Network_SetUpRun()
{
    g_NetworkDebug = g_Settings.networkDebug;
}

// Order matters: destroying sockets can still queue objects, so the lists are flushed after it.
// The explicit flush counts when an outer guard is alive, because the one inside
// Network_DestroyAll then does not bring the depth to zero.
void Network_ResetRunState()
{
    Network_DestroyAll();
    FlushReleased();
    FreeSpareBuffers();
    RELY_ResetRunState();
    g_NetworkNonBlocking = false;
    g_NetworkTimeout = 50000;
    g_NetworkDebug = false;
    // The map is forgotten here, not destroyed; the next event makes a new one.
    g_NetworkEventMap = -1;
    g_NetworkEventMapSerial = 0;
    g_NetworkLastError = 0;
}
