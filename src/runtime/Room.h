// Rooms. A CRoom is both a room as loaded from the package (the room table
// g_Rooms, indexed by room index, with the parallel name table) and the live
// state of a room being played (g_RoomStates, the current one g_RunRoom): size,
// speed, colour, eight background slots, eight views, the room's instance and
// tile entries (its "record"), the live tile array, layer descriptions,
// physics settings, a creation code, and, when live, the active instance list
// (ascending depth) and the deactivated list.
//
// The ROOM chunk is outside input: every count and offset is checked against
// the package before anything is read, and a record that does not fit refuses
// the package with a message on the debug console.
//
// Entering and leaving rooms (StartRoom, EndRoom, SwitchRoom) follow the
// running order of events: create events then creation codes per instance in
// entry order, Game Start, the room's creation code, Room Start; and on the
// way out Room End (and Game End), carrying persistent instances along and
// keeping the state of a persistent room for the next visit.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class CCode;
class CInstance;
class ValueWriter;
struct GameSaveRoom;
struct PackageChunk;

constexpr int kRoomBackgroundCount = 8;
constexpr int kRoomViewCount = 8;
constexpr uint32_t kRoomRecordSize = 88;
constexpr uint32_t kRoomInstanceEntrySize = 36;
constexpr uint32_t kRoomTileEntrySize = 48;
constexpr uint32_t kRoomBackgroundEntrySize = 40;
constexpr uint32_t kRoomViewEntrySize = 56;

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f;
    float y = 0.0f;
    bool tileH = true;
    bool tileV = true;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

struct RoomView {
    bool enabled = false;
    float x = 0.0f, y = 0.0f, width = 640.0f, height = 480.0f;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    float angle = 0.0f;
    int32_t hborder = 32, vborder = 32;
    int32_t hspeed = -1, vspeed = -1;
    int32_t object = -1;
    int32_t surface = -1;
};

// A live tile.
struct RoomTile {
    float x = 0.0f, y = 0.0f;
    int32_t background = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    bool visible = true;
};

// An instance entry of a room (as placed in the editor, or added by
// room_instance_add). codePos is the creation code's position in the code
// list (CCode_GetByIndex), -1 for none.
struct RoomInstanceEntry {
    int32_t x = 0, y = 0;
    int32_t object = 0;
    int32_t id = 0;
    int32_t codePos = -1;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu; // low 24 bits blend, high byte alpha
    float angle = 0.0f;
};

// A tile entry of a room.
struct RoomTileEntry {
    int32_t x = 0, y = 0;
    int32_t background = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t depth = 0;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
};
// The live form of a tile entry (visible).
RoomTile RoomTile_FromEntry(const RoomTileEntry& e);

// The room's entries. Room data made from the package or by room_add owns
// one; an assigned copy shares its source's; a duplicate has a private copy.
struct RoomRecord {
    int32_t speed = 30;
    std::vector<RoomInstanceEntry> instances;
    std::vector<RoomTileEntry> tiles;
};

// Layer descriptions (see Layer.h for the live layers).
enum LayerKind : int32_t { kLayerBackground = 1, kLayerInstances = 2, kLayerTiles = 3 };
struct LayerElementDesc {
    int32_t kind = 0;
    RoomBackground background;            // kLayerBackground
    int32_t instanceId = 0;               // kLayerInstances
    std::vector<RoomTileEntry> tiles;     // kLayerTiles
};
struct LayerDesc {
    int32_t id = 0;
    int32_t type = 0;
    int32_t depth = 0;                    // (file depth + 1) x 100
    int32_t flags = 1;
    std::vector<LayerElementDesc> elements;
};

// Without the other subsystems no background exists, no physics world is
// made, the room entry services do nothing, and the headless end after a
// room creation code is the C library's exit.
inline bool Room_NoBackgrounds(int, int*, int*) { return false; }
inline void* Room_NoPhysicsWorld(float, int) { return nullptr; }
inline void Room_NoGravity(void*, float, float) {}
inline void* Room_NoPhysicsWorldCopy(void*) { return nullptr; }
inline void Room_NoPhysicsWorldToFree(void*) {}
inline void Room_NoPhysicsBody(CInstance*) {}
inline void Room_NoInputToClear() {}
inline void Room_NoParticlesToClear() {}
inline void Room_NoWindowFit() {}
inline void Room_ExitThroughCLibrary(int code) { std::exit(code); }

// What rooms need of other subsystems.
struct RoomHost {
    // The size of a background resource; false when it does not exist.
    bool (*backgroundSize)(int background, int* width, int* height) = Room_NoBackgrounds;
    // Physics worlds: made for a room with physics on, copied with a room,
    // freed with it.
    void* (*physicsWorldCreate)(float scale, int speed) = Room_NoPhysicsWorld;
    void (*physicsWorldSetGravity)(void* world, float gx, float gy) = Room_NoGravity;
    void* (*physicsWorldCopy)(void* world) = Room_NoPhysicsWorldCopy;
    void (*physicsWorldFree)(void* world) = Room_NoPhysicsWorldToFree;
    // The physics body of an instance whose object uses physics.
    void (*physicsBodyBuild)(CInstance* instance) = Room_NoPhysicsBody;
    // Room entry services: clear the input state (first room of a game),
    // remove all particles, fit the window to the room.
    void (*inputClear)() = Room_NoInputToClear;
    void (*particlesClear)() = Room_NoParticlesToClear;
    void (*windowFitToRoom)() = Room_NoWindowFit;
    // Ends the process after a room creation code under "-headless".
    void (*exitProcess)(int code) = Room_ExitThroughCLibrary;
};
extern RoomHost g_RoomHost;

class CRoom {
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Back to the defaults of a new room (instances and tiles are deleted).
    void Reset();
    // Fills the room from its record at offset rec of the package. False with
    // a message when anything in it lies outside the package or a count is
    // impossible.
    bool LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t rec, int bytecodeVersion);
    // A fresh record of its own: no instances, no tiles, speed 30.
    void MakeEmptyRecord();
    // Makes this room a copy of source; with create, instances are made
    // from the instance entries and the live tiles from the tile entries.
    void CopyFrom(const CRoom* source, bool create);

    // One room state of a game save (GameSave.h). Loading fills a fresh room
    // from a state the save's reading pass checked; the current room's
    // instances also enter the id table and their objects' lists.
    void SaveState(ValueWriter& out);
    void LoadState(GameSaveRoom& state, bool current);

    // Live instances.
    CInstance* AddInstance(float x, float y, int objectIndex);
    void DeleteInstance(CInstance* instance);
    void RemoveDestroyed();
    void DeleteAllInstances();
    void DeleteDeactivated();
    void UpdateActivation();
    void InsertByDepth(CInstance* instance);
    void Unlink(CInstance* instance);
    // The active list as an array in list order, rebuilt after the list
    // changes: the collision queries walk it, where loads of many instances
    // can be in flight at once (a list walk waits for each link in turn).
    // Valid until the next insert or unlink.
    const std::vector<CInstance*>& ActiveArray();
    // Deactivated list.
    void AppendDeactivated(CInstance* instance);
    void UnlinkDeactivated(CInstance* instance);
    bool InDeactivatedList(const CInstance* instance) const;
    void ScrollBackgrounds();

    // Live tiles.
    int FindTile(int id);
    int AddTileRecord(const RoomTile& tile);
    void DeleteTile(int index);
    void HideTileLayer(float depth);
    void ShowTileLayer(float depth);
    void ShiftTileLayer(float depth, float dx, float dy);
    void SetTileLayerDepth(float depth, float newDepth);
    void DeleteTileLayer(float depth);
    void DeleteTileLayerAt(float depth, float x, float y);
    int FindTileInLayer(float depth, float x, float y) const;
    void SortTiles();

    // The room data's own entries (room_instance_add, room_tile_add...).
    int AddInstanceRecord(float x, float y, int objectIndex);
    int AddTile(int background, int left, int top, int width, int height, float x, float y, float depth,
                float xscale, float yscale, uint32_t colour);
    void ClearTileRecords();

    char* caption = nullptr;        // memory-manager copy, null when empty
    char* name = nullptr;           // memory-manager copy, or null
    int32_t width = 640;
    int32_t height = 480;
    int32_t speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    RoomBackground backgrounds[kRoomBackgroundCount];
    bool viewsEnabled = false;
    bool clearViewWindow = false;   // clear with the window colour before the views
    bool clearDisplay = false;
    RoomView views[kRoomViewCount];
    char* codeName = nullptr;       // "" when the package brings code, else null
    CCode* code = nullptr;          // kept by the room table until Room_Free; copies share it
    bool physics = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0.1f;
    void* physicsWorld = nullptr;   // through g_RoomHost
    std::shared_ptr<RoomRecord> record;
    bool ownsRecords = false;       // a duplicate: private entries
    std::vector<LayerDesc> layers;

    // Live tile array (grows by 10).
    RoomTile* tiles = nullptr;
    int32_t tileCount = 0;
    int32_t tileCapacity = 0;
    int32_t lastTile = 0;

    // Live instance lists.
    CInstance* activeHead = nullptr;
    CInstance* activeTail = nullptr;
    int32_t activeCount = 0;
    std::vector<CInstance*> activeArray;   // see ActiveArray
    bool activeArrayStale = true;
    // Tells the builds of the array apart (unique across rooms; 0 never
    // built), so that copies made from it can tell when they are behind.
    uint64_t activeArrayStamp = 0;
    // g_DestroyMarks when RemoveDestroyed last swept the active list (see
    // there); the largest value before the first sweep.
    uint64_t sweptDestroyMarks = UINT64_MAX;
    CInstance* deactivatedHead = nullptr;
    CInstance* deactivatedTail = nullptr;
    int32_t deactivatedCount = 0;
    // The ids made from the instance entries and the instances themselves,
    // used once for the create events.
    std::vector<int32_t> createdIds;
    std::vector<CInstance*> createdInstances;

private:
    void CopyEntriesIntoInstances();
    void CopyLiveInstances(const CRoom* source);
    void FreeTiles();
    void EnsureTileCapacity(int n);
    void RemoveTilesIf(bool (*pred)(const RoomTile&, const float*), const float* args);
};

// Room table and order.
extern CRoom** g_Rooms;
extern char** g_RoomNames;
extern int g_RoomCount;
extern std::vector<int32_t> g_RoomOrder;
extern int32_t g_LastInstanceId;
extern int32_t g_LastTileId;

// Live rooms.
extern CRoom* g_RunRoom;
extern int g_RoomIndex;
extern CRoom** g_RoomStates;
extern int g_RoomStateCount;
// Copies of the persistent instances that left the last room.
extern std::vector<CInstance*> g_CarryList;

// The memory a room's instances may need at most (0: half the machine's);
// a package with a room beyond it is refused. Tests set a small one.
void Room_SetInstanceMemoryLimit(size_t bytes);

// Empties the room table, the order and every room state (the start of the
// second package pass; Room_Free at shut-down does the same).
void Room_ResetTables();
// Fills the room table from a ROOM chunk body ([data, data+size) inside the
// package). False with a message on the debug console when it does not fit.
bool Room_Load(const uint8_t* package, uint32_t size, uint32_t bodyOffset, uint32_t bodySize, int bytecodeVersion);
// The ROOM chunk loader of the second pass (also takes the room order and
// the id counters from the general settings), and its installation.
bool ROOM_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
void Room_RegisterLoader();
void Room_LoadOrder(const std::vector<int32_t>& order);
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
// The rooms' preparation step of PrepareGame; takes the room order from the
// general settings when no ROOM chunk did. Always true.
bool Room_Prepare();
int Room_Count();
CRoom* Room_Data(int index);
bool Room_Exists(int index);
const char* Room_Name(int index);
int Room_Find(const char* name);
int Room_First();
int Room_Last();
int Room_Next(int room);
int Room_Previous(int room);
int Room_Add();
int Room_Duplicate(int index);
bool Room_Assign(int index, int source);
void Room_Free();

// Entering and leaving rooms.
void StartRoom(int index, bool first);
void EndRoom(bool gameEnding);
void SwitchRoom(int index);
// The room part of a game start (StartGame): the state array sized to the
// room count, then the first room of the order entered (and at once the room
// a start event asked for). Persistent instances carried out of the last
// game's room (game_restart) come into it. Nothing when the order is empty.
void Room_StartGame();
// The room part of a game end: EndRoom(true), then every kept state deleted
// and the current room cleared.
void Room_EndGame();
// Deletes every room state (kept persistent rooms) and the carry list.
void Room_FreeStates();
// The step's end-of-phase update of the active list: depth changes and
// activation (object changes are the instance module's).
void Room_ApplyDepthChanges();
// UpdateActiveLists: the queued object changes, depth changes and activation
// changes of the phase that just ended, in that order.
void Room_UpdateActiveLists();
// The current room's speed (0 or less counts as 1); false without a room.
bool Room_CurrentSpeed(int* speed);
// Installs the room into the event dispatch, the variable access and the
// frame loop (switchRoom, roomSpeed).
void Room_InstallHooks();
