// Layers of the current room: numbered groups of background, instance and
// tile elements built at room start from the room's layer descriptions and
// linked into one list in ascending depth order. Layers carry an instance's
// membership (its layer id, on-layer mark and its own element, so leaving
// takes constant time); instance creation and deletion keep it up to date. Layers, elements and live tiles come from pools that are
// set up once and grow by doubling.
#pragma once
#include "core/NXObjectBase.h"
#include "runtime/Room.h"

class CInstance;
class CRoom;

class CLayer;

struct CLayerElement {
    int32_t kind = 0;                       // LayerKind
    CLayerElement* next = nullptr;
    CLayerElement* prev = nullptr;
    CLayer* layer = nullptr;                // the layer holding it, while one does
    RoomBackground background;              // kLayerBackground
    int32_t instanceId = 0;                 // kLayerInstances
    CInstance* instance = nullptr;          // null once back in its pool
    const std::vector<RoomTileEntry>* tileSource = nullptr; // kLayerTiles
    int32_t tileCount = 0;
    int32_t tileCapacity = 0;
    int32_t tileFirst = 0;                  // first slot in the tile store
};

class CLayer : public NXObjectBase {
public:
    CLayer();
    ~CLayer() override = default;

    int32_t id = -1;
    int32_t depth = 0;
    CLayerElement* head = nullptr;
    CLayerElement* tail = nullptr;
    int32_t count = 0;
    int32_t mode = 1;
    CLayer* next = nullptr;
    CLayer* prev = nullptr;

    void Append(CLayerElement* e);
    void Remove(CLayerElement* e);
};

// The current room's layers.
struct LayerList {
    CLayer* head = nullptr;
    CLayer* tail = nullptr;
    int32_t count = 0;
};
extern LayerList g_Layers;
extern int32_t g_LayerMaxId;

// Pool figures (for tests and the debug overlay): items made so far per pool,
// and the tile store's capacity and used count.
struct LayerPoolStats {
    int layersMade = 0;
    int backgroundsMade = 0;
    int instancesMade = 0;
    int tilesMade = 0;
    int tileStoreCapacity = 0;
    int tileStoreUsed = 0;
};
LayerPoolStats Layer_PoolStats();

void Layer_InitPools();
void Layer_BuildRoomLayers(CRoom* room);
void Layer_FreeRoomLayers();
void Layer_InsertByDepth(CLayer* layer);
void Layer_AddInstance(CInstance* instance);
void Layer_RemoveInstance(CInstance* instance);
void Layer_AddTileElement(CLayer* layer, const LayerElementDesc& desc);
// n consecutive live-tile slots; returns the index of the first.
int Layer_TileStoreAlloc(int n);
// The live tiles of the store (valid until the next allocation).
RoomTile* Layer_TileStore();
CLayer* Layer_Find(int id);
// Program end: every pool emptied and freed.
void Layer_FreePools();
