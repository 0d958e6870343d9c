// What scripts see of networking: the socket table that gives every socket
// and server a small integer id, the network_* builtins, the network tick of
// each game step, and the networking event (other event 68) with its map,
// raised at the moment the socket code sees something happen.
//
// Objects may be destroyed by a script while the socket code that raised its
// event still uses them: inside any NetworkBusy scope a destroyed socket or
// server leaves the table at once and is deleted when the outermost scope
// ends (Network_Release).
#pragma once
#include <cstdint>

class nxSocket;
class nxServer;

constexpr int kNetSlotCount = 1024;
constexpr int kNetworkEvent = 68;   // the other event of networking

struct SSocketSlot {
    bool inUse = false;
    bool serverClient = false;      // an admitted client, read by its server
    nxSocket* socket = nullptr;     // client sockets and servers' clients
    nxServer* server = nullptr;
};
extern SSocketSlot g_SocketSlots[kNetSlotCount];

// "type" of the event map.
constexpr int kNetEventConnect = 1;
constexpr int kNetEventDisconnect = 2;
constexpr int kNetEventData = 3;
constexpr int kNetEventNonBlockingConnect = 4;

// The keys of the event maps, and one key's value: a real, or a text when
// text is not null.
enum class NetKey : uint8_t { Type, Id, Socket, Port, Ip, Buffer, Size, Succeeded };
constexpr int kNetKeyCount = 8;
const char* NetKey_Text(NetKey key);
struct NetEventField {
    NetKey key;
    double real;
    const char* text;
};

// The maps of the events come from the data-structure pool, which this layer
// cannot include: the wiring fills this. Without it no map is made and the
// events run with async_load -1.
inline int NetHost_NoMap() { return -1; }
inline void NetHost_NoClear(int) {}
inline void NetHost_NoReal(int, const char*, double) {}
inline void NetHost_NoString(int, const char*, const char*) {}
inline bool NetHost_NoFill(int, const NetEventField*, int) { return false; }
// Runs other event 68 for every instance of the objects that have it (the
// caller has made g_NetworkEventMap async_load): connects through
// PerformEvent_Self, data through PerformEvent.
void Network_RaiseEvent(bool data);
struct NetworkHost {
    int (*createMap)() = NetHost_NoMap;   // a map of 8 buckets
    void (*clearMap)(int map) = NetHost_NoClear;
    void (*addReal)(int map, const char* key, double value) = NetHost_NoReal;
    void (*addString)(int map, const char* key, const char* value) = NetHost_NoString;
    // Fills the map with the fields as clearing it and adding them in order
    // would (in place when it can); false when it cannot, which leaves the
    // map to clearMap and the adds.
    bool (*fillMap)(int map, const NetEventField* fields, int count) = NetHost_NoFill;
    // Raises the event once the map is filled; tests replace it.
    void (*raiseEvent)(bool data) = Network_RaiseEvent;
};
extern NetworkHost g_NetworkHost;

// The map every networking event fills, made at the first event; -1 before.
extern int g_NetworkEventMap;

// Table operations.
int Network_AllocSlot();                      // -1 when all 1,024 are taken
int Network_FreeSlotOfSocket(nxSocket* socket);   // the freed index, -1 when none
void Network_DestroySocket(int id);
void Network_DestroyAll();
void Network_ServiceServers();
// One step: connects, servers, then every client socket's reads.
void Network_Tick();
// The body of network_send_udp and network_send_udp_raw: -1 for an id or a
// buffer that is not there, a negative size or none of the socket's kind.
int Network_SendUDP(int id, const char* host, int port, int buffer, int size, bool framed);

// The events.
void Network_PostConnectEvent(int serverId, int socketId, int port, const char* address, bool connected);
void Network_PostDataEvent(const nxSocket& from, int buffer, int size);
void Network_PostConnectResult(const nxSocket& socket, bool succeeded);
// Puts size bytes into a new buffer (one byte when empty), raises the data
// event for it and deletes it.
void Network_DeliverPayload(const nxSocket& from, const uint8_t* payload, int size);

// Deferred deletion.
class NetworkBusy {
public:
    NetworkBusy();
    ~NetworkBusy();
    NetworkBusy(const NetworkBusy&) = delete;
    NetworkBusy& operator=(const NetworkBusy&) = delete;
};
void Network_Release(nxSocket* socket);
void Network_Release(nxServer* server);

// The network_* builtins (16), in their registration order.
void InitNetworkingFunctions();
int Network_BuiltinCount();
// Every run: "-networkdebug" from the command line.
void Network_SetUpRun();
// End of a run: every socket and server closed, settings back to their start.
void Network_ResetRunState();
