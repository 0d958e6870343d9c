#include "runtime/Layer.h"

#include "core/MemoryManager.h"
#include "core/ObjectLookup.h"
#include "runtime/Instance.h"

#include <vector>

LayerList g_Layers;
int32_t g_LayerMaxId = 0;

namespace {

// A pool of items handed out and taken back. An empty pool makes as many
// new items as its size number, then doubles the number.
template <typename T>
struct Pool {
    std::vector<T*> free;
    std::vector<T*> all;
    int sizeNumber = 0;

    void Init(int n)
    {
        sizeNumber = n;
        Make(n);
    }
    void Make(int n)
    {
        for (int i = 0; i < n; ++i) {
            T* item = new T();
            all.push_back(item);
            free.push_back(item);
        }
    }
    T* Take()
    {
        if (free.empty()) {
            Make(sizeNumber);
            sizeNumber *= 2;
        }
        T* item = free.back();
        free.pop_back();
        return item;
    }
    void Give(T* item) { free.push_back(item); }
    void Clear()
    {
        for (T* item : all) delete item;
        all.clear();
        free.clear();
        sizeNumber = 0;
    }
};

bool s_PoolsReady = false;
Pool<CLayer> s_Layers;
Pool<CLayerElement> s_Backgrounds;
Pool<CLayerElement> s_Instances;
Pool<CLayerElement> s_TileElements;
RoomTile* s_TileStore = nullptr;
int s_TileCapacity = 0;
int s_TileUsed = 0;

void GiveElement(CLayerElement* e)
{
    // An instance whose element was given back without it (its layers freed
    // while it was outside the id table) may still point here: an element
    // in the pool names no instance, so that pointer is seen to be stale.
    e->instance = nullptr;
    e->layer = nullptr;
    switch (e->kind) {
    case kLayerBackground: s_Backgrounds.Give(e); break;
    case kLayerInstances: s_Instances.Give(e); break;
    default: s_TileElements.Give(e); break;
    }
}

CLayerElement* TakeElement(Pool<CLayerElement>& pool, int kind)
{
    CLayerElement* e = pool.Take();
    *e = CLayerElement{};
    e->kind = kind;
    return e;
}

} // namespace

CLayer::CLayer() : NXObjectBase(0, 0xFFFFFFu) {}

void CLayer::Append(CLayerElement* e)
{
    e->next = nullptr;
    e->prev = tail;
    e->layer = this;
    if (tail) tail->next = e;
    else head = e;
    tail = e;
    ++count;
}

void CLayer::Remove(CLayerElement* e)
{
    if (e->prev) e->prev->next = e->next;
    else head = e->next;
    if (e->next) e->next->prev = e->prev;
    else tail = e->prev;
    e->next = e->prev = nullptr;
    e->layer = nullptr;
    --count;
}

LayerPoolStats Layer_PoolStats()
{
    LayerPoolStats s;
    s.layersMade = int(s_Layers.all.size());
    s.backgroundsMade = int(s_Backgrounds.all.size());
    s.instancesMade = int(s_Instances.all.size());
    s.tilesMade = int(s_TileElements.all.size());
    s.tileStoreCapacity = s_TileCapacity;
    s.tileStoreUsed = s_TileUsed;
    return s;
}

void Layer_InitPools()
{
    if (s_PoolsReady) return;
    s_PoolsReady = true;
    s_Layers.Init(32);
    s_Backgrounds.Init(32);
    s_Instances.Init(256);
    s_TileElements.Init(32);
    s_TileCapacity = 1024;
    s_TileUsed = 0;
    s_TileStore = nullptr;
    MemoryManager_SetLengthT(s_TileStore, size_t(s_TileCapacity), __FILE__, __LINE__);
}

void Layer_FreePools()
{
    Layer_FreeRoomLayers();
    s_Layers.Clear();
    s_Backgrounds.Clear();
    s_Instances.Clear();
    s_TileElements.Clear();
    if (s_TileStore) MEM_FREE(s_TileStore);
    s_TileStore = nullptr;
    s_TileCapacity = s_TileUsed = 0;
    s_PoolsReady = false;
}

int Layer_TileStoreAlloc(int n)
{
    Layer_InitPools();
    if (n < 0) n = 0;
    if (s_TileUsed + n > s_TileCapacity) {
        int cap = s_TileCapacity;
        while (cap < s_TileUsed + n) cap *= 2;
        // Tile elements name their slots by index, so they stay in place.
        MemoryManager_SetLengthT(s_TileStore, size_t(cap), __FILE__, __LINE__);
        s_TileCapacity = cap;
    }
    int first = s_TileUsed;
    s_TileUsed += n;
    return first;
}

RoomTile* Layer_TileStore() { return s_TileStore; }

void Layer_InsertByDepth(CLayer* layer)
{
    if (!layer) return;
    CLayer* at = g_Layers.head;
    while (at && at->depth <= layer->depth) at = at->next;
    layer->next = at;
    layer->prev = at ? at->prev : g_Layers.tail;
    if (layer->prev) layer->prev->next = layer;
    else g_Layers.head = layer;
    if (at) at->prev = layer;
    else g_Layers.tail = layer;
    ++g_Layers.count;
}

CLayer* Layer_Find(int id)
{
    for (CLayer* l = g_Layers.head; l; l = l->next)
        if (l->id == id) return l;
    return nullptr;
}

void Layer_AddTileElement(CLayer* layer, const LayerElementDesc& desc)
{
    CLayerElement* e = TakeElement(s_TileElements, kLayerTiles);
    e->tileSource = &desc.tiles;
    e->tileCount = e->tileCapacity = int(desc.tiles.size());
    e->tileFirst = Layer_TileStoreAlloc(e->tileCount);
    for (int i = 0; i < e->tileCount; ++i) s_TileStore[e->tileFirst + i] = RoomTile_FromEntry(desc.tiles[size_t(i)]);
    layer->Append(e);
}

void Layer_BuildRoomLayers(CRoom* room)
{
    if (!room) return;
    Layer_InitPools();
    for (const LayerDesc& d : room->layers) {
        if (d.elements.empty()) continue;
        CLayer* layer = s_Layers.Take();
        layer->id = d.id;
        layer->depth = d.depth;
        layer->head = layer->tail = nullptr;
        layer->count = 0;
        layer->mode = 1;
        layer->next = layer->prev = nullptr;
        for (const LayerElementDesc& ed : d.elements) {
            if (ed.kind == kLayerBackground) {
                CLayerElement* e = TakeElement(s_Backgrounds, kLayerBackground);
                e->background = ed.background;
                layer->Append(e);
            } else if (ed.kind == kLayerTiles) {
                Layer_AddTileElement(layer, ed);
            }
        }
        Layer_InsertByDepth(layer);
    }
    if (!g_InstanceHash) return;
    HashIterator<CInstance> it;
    for (CInstance* inst = HashIterator_Begin(g_InstanceHash, &it)->Value(); inst; inst = HashIterator_Next(&it))
        Layer_AddInstance(inst);
}

void Layer_FreeRoomLayers()
{
    while (CLayer* layer = g_Layers.head) {
        while (CLayerElement* e = layer->head) {
            layer->Remove(e);
            // Only an instance that still exists is touched.
            if (e->kind == kLayerInstances && e->instance && Instance_FindById(e->instanceId) == e->instance) {
                e->instance->onLayer = false;
                e->instance->layerElement = nullptr;
            }
            GiveElement(e);
        }
        g_Layers.head = layer->next;
        if (g_Layers.head) g_Layers.head->prev = nullptr;
        layer->next = layer->prev = nullptr;
        layer->id = -1;
        s_Layers.Give(layer);
    }
    g_Layers = LayerList{};
    // The store only holds the current room's tiles: a room that ends gives
    // all of its slots back, so the store does not grow with every visit.
    s_TileUsed = 0;
}

void Layer_AddInstance(CInstance* inst)
{
    if (!inst || inst->onLayer) return;
    if (inst->layerId == -1 && g_Layers.head) inst->layerId = g_Layers.head->id;
    CLayer* layer = Layer_Find(inst->layerId);
    if (!layer) return;
    CLayerElement* e = TakeElement(s_Instances, kLayerInstances);
    e->instanceId = inst->id;
    e->instance = inst;
    layer->Append(e);
    inst->onLayer = true;
    inst->layerElement = e;
}

void Layer_RemoveInstance(CInstance* inst)
{
    if (!inst || !inst->onLayer) return;
    // Its own element, while that still names it and sits on a layer (see
    // GiveElement); a layer's elements are linked, so leaving keeps the
    // order of the others.
    CLayerElement* e = inst->layerElement;
    if (e && e->instance == inst && e->layer) {
        e->layer->Remove(e);
        GiveElement(e);
    }
    inst->layerElement = nullptr;
    inst->onLayer = false;
}
