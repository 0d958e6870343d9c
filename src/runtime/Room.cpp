// The room table, the ROOM chunk, the room order and the room's data-side
// operations (tiles, entries, copy). The live side (instances, entering and
// leaving) is in RoomRun.cpp.
#include "runtime/Room.h"

#include "core/CompiledGame.h"

#include "core/ByteReader.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RealConvert.h"
#include "runtime/Event.h"
#include "runtime/Layer.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Instance.h"
#include "runtime/Run.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <unordered_set>

RoomHost g_RoomHost;
// Both arrays are indexed by room id and grow together; a null room is an id without a room. The
// names here are copies separate from the rooms' own, so each has to be freed for itself.
CRoom** g_Rooms = nullptr;
char** g_RoomNames = nullptr;
int g_RoomCount = 0;
std::vector<int32_t> g_RoomOrder;
// The last id given out, not the next: it is incremented before use, so from this start an added
// instance gets 100001. ROOM_Load replaces it with the header's value.
int32_t g_LastInstanceId = 100000;
int32_t g_LastTileId = 10000000;

namespace {

// The copy belongs to the caller and is released with FreeText. Null stays null, so a missing text
// and an empty one remain distinct.
char* CopyText(const char* s)
{
    if (!s) return nullptr;
    size_t n = std::strlen(s);
    char* p = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(p, s, n + 1);
    return p;
}

// Nulls the caller's pointer too, so a second call does nothing and the field can be filled again
// at once.
void FreeText(char*& s)
{
    if (s) MEM_FREE(s);
    s = nullptr;
}

// The rooms' creation codes. Copies of a room (live states, duplicates,
// assigned rooms) share the unit of the room they came from, which may be
// replaced by room_assign while they live: the units stay until Room_Free.
std::vector<CCode*> s_RoomCodes;

// The room index being loaded, for messages.
int s_LoadingRoom = -1;

// The format must take the room as %d and then the value as %u, in that order. The text is cut at
// 199 characters.
bool Fail(const char* format, int room, uint32_t value)
{
    char text[200];
    std::snprintf(text, sizeof text, format, room, value);
    return Package_Fail("ROOM: %s", text);
}

// Blend and alpha of a packed colour (low 24 bits blend, high byte alpha).
uint32_t BlendOf(uint32_t colour) { return colour & 0xFFFFFFu; }
// A high byte of 255 gives 1.0, and 0x80 gives 128 / 255, about 0.502.
float AlphaOf(uint32_t colour) { return float(colour >> 24) / 255.0f; }

// List entries the ROOM load may still take. Rooms and their lists are
// found through offsets, so many rooms may share one record or list; all
// rooms together take no more entries than the package has 4-byte words, or
// a small package of shared lists would make every room hold all of them.
uint64_t g_RoomEntriesLeft = UINT64_MAX;

// Compares before subtracting, so the unsigned budget cannot wrap. A package of 4000 bytes starts
// with 1000 entries: a shared list of 600 passes for the first room and fails for the second, when
// 400 are left.
bool TakeRoomEntries(uint64_t n, uint32_t size)
{
    if (n > g_RoomEntriesLeft)
        return Package_Fail("ROOM: the rooms' lists hold more entries than a package of %u bytes can", size);
    g_RoomEntriesLeft -= n;
    return true;
}

// A list {u32 count, count u32 offsets} at off (0: none, count 0). Each
// offset must leave entrySize bytes inside the package. False when it does not.
bool ReadOffsetList(const uint8_t* package, uint32_t size, uint32_t off, uint32_t entrySize, uint32_t maxCount,
                    std::vector<uint32_t>& out)
{
    // LoadFromChunk reuses one vector for list after list, so an absent list has to leave it empty
    // rather than holding the previous offsets.
    out.clear();
    if (off == 0) return true;
    ByteReader r = ByteReader(package, size).from(off);
    uint32_t count = r.u32();
    // The count is held against the bytes present before the resize, so a wild count fails here
    // instead of asking for memory.
    if (!r.ok() || count > maxCount || !r.fits(count, 4)) return false;
    if (!TakeRoomEntries(count, size)) return false;
    out.resize(count);
    for (uint32_t& e : out) {
        e = r.u32();
        // An offset of 0 means no list when it stands for the list itself, but inside a list it is
        // an error.
        if (e == 0 || !ByteReader(package, size).at(e, entrySize).ok()) return false;
    }
    return r.ok();
}

// The stretch of a background over a room: room size / background size, per
// axis, only for a loaded background with a size above 0.
void ApplyStretch(RoomBackground& b, int roomWidth, int roomHeight)
{
    // A room 640 wide over a background 320 wide gives an xscale of 2. An axis with a size of 0 or
    // less keeps its scale, which also avoids dividing by zero.
    int w = 0, h = 0;
    if (!g_RoomHost.backgroundSize(b.index, &w, &h)) return;
    if (w > 0) b.xscale = float(roomWidth) / float(w);
    if (h > 0) b.yscale = float(roomHeight) / float(h);
}

RoomTileEntry ReadTileEntry(ByteReader r)
{
    // The order of these reads is the layout of the entry, so lines must not be swapped. The
    // result of the reads is not checked here: callers pass offsets that ReadOffsetList has
    // already tested for the full entry size.
    RoomTileEntry t;
    t.x = r.i32();
    t.y = r.i32();
    t.background = r.i32();
    t.left = r.i32();
    t.top = r.i32();
    t.width = r.i32();
    t.height = r.i32();
    t.depth = r.i32();
    t.id = r.i32();
    t.xscale = r.f32();
    t.yscale = r.f32();
    t.colour = r.u32();
    return t;
}

// The background fields shared by a background entry and a background layer:
// visible, foreground, index, x, y, tile h, tile v, hspeed, vspeed, stretch.
RoomBackground ReadBackground(ByteReader& r, int roomWidth, int roomHeight)
{
    // The reader comes by reference because a background layer goes on reading its colour right
    // behind these ten fields; a plain background entry ends here and keeps white at full alpha.
    RoomBackground b;
    b.visible = r.i32() != 0;
    b.foreground = r.i32() != 0;
    b.index = r.i32();
    b.x = float(r.i32());
    b.y = float(r.i32());
    b.tileH = r.i32() != 0;
    b.tileV = r.i32() != 0;
    b.hspeed = float(r.i32());
    b.vspeed = float(r.i32());
    bool stretch = r.i32() != 0;
    b.blend = 0xFFFFFF;
    b.alpha = 1.0f;
    if (stretch) ApplyStretch(b, roomWidth, roomHeight);
    return b;
}

// Upper bounds that no real room reaches; they only stop an absurd count
// from making an absurd allocation before the offsets are checked.
constexpr uint32_t kMaxEntries = 1u << 24;

} // namespace

// Makes the live form of a stored tile: whole positions and depth become floats, and the packed
// colour is split, so 0x80FF0000 gives blend 0xFF0000 and alpha 128 / 255. The entry holds no
// visibility, so the tile starts visible.
RoomTile RoomTile_FromEntry(const RoomTileEntry& e)
{
    RoomTile t;
    t.x = float(e.x);
    t.y = float(e.y);
    t.background = e.background;
    t.left = e.left;
    t.top = e.top;
    t.width = e.width;
    t.height = e.height;
    t.depth = float(e.depth);
    t.id = e.id;
    t.xscale = e.xscale;
    t.yscale = e.yscale;
    t.blend = BlendOf(e.colour);
    t.alpha = AlphaOf(e.colour);
    t.visible = true;
    return t;
}

// ---------------------------------------------------------------------------
// CRoom: data side

CRoom::CRoom() { Reset(); }

CRoom::~CRoom()
{
    // The world goes first: its bodies then go with it at once, instead of
    // one by one as each instance is deleted.
    if (physicsWorld) g_RoomHost.physicsWorldFree(physicsWorld);
    // Cleared before the instances are deleted, so that their deletion cannot reach the freed
    // world through this room.
    physicsWorld = nullptr;
    DeleteAllInstances();
    DeleteDeactivated();
    FreeTiles();
    FreeText(caption);
    FreeText(name);
    // The creation code is left alone: s_RoomCodes owns the unit, and copies of this room may
    // still point to it.
    FreeText(codeName);
    // A walk may still hold the array that goes with the room.
    if (activeArrayStamp != 0) ++g_ActiveArrayBuilds;
}

// Releases what the room holds and restores the defaults, but keeps the name, which LoadFromChunk
// replaces itself. The constructor calls this too, so the pointers tested and freed here need null
// initialisers in the class.
void CRoom::Reset()
{
    if (physicsWorld) g_RoomHost.physicsWorldFree(physicsWorld);
    physicsWorld = nullptr;
    DeleteAllInstances();
    DeleteDeactivated();
    FreeTiles();
    FreeText(caption);
    FreeText(codeName);
    code = nullptr;
    width = 640;
    height = 480;
    speed = 30;
    persistent = false;
    colour = 0xC0C0C0;
    showColour = true;
    for (RoomBackground& b : backgrounds) b = RoomBackground{};
    viewsEnabled = clearViewWindow = clearDisplay = false;
    for (RoomView& v : views) v = RoomView{};
    physics = false;
    gravityX = gravityY = 0;
    pixelsToMetres = 0.1f;
    // Gives up this room's share only; the entries live on while another room still holds the same
    // record.
    record.reset();
    layers.clear();
    createdIds.clear();
    createdInstances.clear();
}

// Marks the record as the room's own, so a later CopyFrom into this room copies the source's
// entries instead of sharing them.
void CRoom::MakeEmptyRecord()
{
    record = std::make_shared<RoomRecord>();
    record->speed = 30;
    ownsRecords = true;
}

// Reads the fixed record in file order, then the lists its offsets lead to. Width, height and
// speed have to be known before the backgrounds, layers and physics world that use them. A failure
// leaves the room partly filled; it stays in the table until that is freed.
bool CRoom::LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t rec, int bytecodeVersion)
{
    Reset();
    const int room = s_LoadingRoom;
    ByteReader all(package, size);
    ByteReader r = all.at(rec, kRoomRecordSize);
    if (!r.ok()) return Fail("room record %d at offset %u lies outside the package", room, rec);

    const char* text = nullptr;
    uint32_t nameOff = r.u32();
    if (!Package_ReadString(package, size, nameOff, text)) return Fail("room %d: name at %u outside the package", room, nameOff);
    FreeText(name);
    name = CopyText(text);
    uint32_t captionOff = r.u32();
    if (!Package_ReadString(package, size, captionOff, text))
        return Fail("room %d: caption at %u outside the package", room, captionOff);
    // An empty caption is stored as null, the same as no caption.
    if (text && *text) caption = CopyText(text);
    width = r.i32();
    height = r.i32();
    speed = r.i32();
    persistent = r.i32() != 0;
    colour = r.u32();
    showColour = r.i32() != 0;
    int32_t codeIndex = r.i32();
    if (g_bCodePresent || g_RunCompiledCode) {
        codeName = CopyText("");
        // An index of -1 means no creation code; another index must be known to the code table, or
        // the load fails here rather than when the room is entered.
        if (codeIndex != -1 && !Code_IndexKnown(codeIndex))
            return Package_Fail("ROOM: room %s: its creation code %d is beyond the %d %s", name, codeIndex,
                                Code_TableCount(), Code_TableName());
        // The unit is handed to s_RoomCodes at once, so it is still released by Room_Free when a
        // later part of this record fails to load.
        if (codeIndex != -1) {
            code = new CCode(codeIndex, false);
            s_RoomCodes.push_back(code);
        }
    }
    uint16_t flags = r.u16();
    int16_t version = r.i16();
    viewsEnabled = flags & 1;
    clearViewWindow = (flags & 2) != 0;
    // This bit is inverted: set, it turns clearing the display off. Flags of 5 thus enable the
    // views and leave both clearViewWindow and clearDisplay false.
    clearDisplay = (flags & 4) == 0;
    uint32_t bgList = r.u32();
    uint32_t viewList = r.u32();
    uint32_t instList = r.u32();
    uint32_t tileList = r.u32();
    // Below version 6 the fields keep their defaults from Reset: no physics, gravity 0 and a scale
    // of 0.1.
    if (bytecodeVersion >= 6) {
        physics = r.i32() != 0;
        r.skip(16);
        // The fraction is dropped toward zero, so 9.8 becomes 9 and -9.8 becomes -9.
        gravityX = Real_ToInt32(double(std::trunc(r.f32())));
        gravityY = Real_ToInt32(double(std::trunc(r.f32())));
        pixelsToMetres = r.f32();
        // A scale of 0, below 0 or not a number would put every body at an
        // infinite or undefined place.
        if (physics && r.ok() && !(pixelsToMetres > 0.0f && std::isfinite(pixelsToMetres)))
            return Package_Fail("ROOM: room %s: the physics scale %g is not a positive number", name,
                                double(pixelsToMetres));
        if (physics) {
            // A room's data holds a world of its own; CopyFrom gives a copied room a copy of it,
            // not the same world.
            physicsWorld = g_RoomHost.physicsWorldCreate(pixelsToMetres, speed);
            if (physicsWorld)
                g_RoomHost.physicsWorldSetGravity(physicsWorld, float(gravityX), float(gravityY));
        }
    }
    uint32_t layerList = 0;
    // From version 2 the offset of the layer list lies in the four bytes right behind the fixed
    // record, outside what r covers, so it needs a reader with its own bounds check.
    if (version >= 2) {
        ByteReader tail = all.at(rec + kRoomRecordSize, 4);
        layerList = tail.u32();
        if (!tail.ok()) return Fail("room %d: layer list offset past the package end (record at %u)", room, rec);
    }
    if (!r.ok()) return Fail("room %d: record at %u does not fit", room, rec);

    std::vector<uint32_t> offs;
    // The maximum count keeps i inside the fixed array of backgrounds; a longer list fails the
    // load instead of being cut. The view list below is bounded the same way.
    if (!ReadOffsetList(package, size, bgList, kRoomBackgroundEntrySize, kRoomBackgroundCount, offs))
        return Fail("room %d: background list at %u is invalid", room, bgList);
    for (size_t i = 0; i < offs.size(); ++i) {
        ByteReader e = all.at(offs[i], kRoomBackgroundEntrySize);
        backgrounds[i] = ReadBackground(e, width, height);
    }
    if (!ReadOffsetList(package, size, viewList, kRoomViewEntrySize, kRoomViewCount, offs))
        return Fail("room %d: view list at %u is invalid", room, viewList);
    for (size_t i = 0; i < offs.size(); ++i) {
        ByteReader e = all.at(offs[i], kRoomViewEntrySize);
        RoomView& v = views[i];
        v.enabled = e.i32() != 0;
        v.x = float(e.i32());
        v.y = float(e.i32());
        v.width = float(e.i32());
        v.height = float(e.i32());
        v.portX = e.i32();
        v.portY = e.i32();
        v.portWidth = e.i32();
        v.portHeight = e.i32();
        v.hborder = e.i32();
        v.vborder = e.i32();
        v.hspeed = e.i32();
        v.vspeed = e.i32();
        v.object = e.i32();
        v.angle = 0.0f;
    }

    // Loaded entries go into a shared record, which lets copies that do not own their records
    // point to it without duplicating the lists.
    record = std::make_shared<RoomRecord>();
    record->speed = speed;
    if (!ReadOffsetList(package, size, instList, kRoomInstanceEntrySize, kMaxEntries, offs))
        return Fail("room %d: instance list at %u is invalid", room, instList);
    record->instances.reserve(offs.size());
    const bool haveCode = g_bCodePresent || g_RunCompiledCode;
    for (uint32_t off : offs) {
        ByteReader e = all.at(off, kRoomInstanceEntrySize);
        RoomInstanceEntry ie;
        ie.x = e.i32();
        ie.y = e.i32();
        ie.object = e.i32();
        ie.id = e.i32();
        int32_t ci = e.i32();
        ie.xscale = e.f32();
        ie.yscale = e.f32();
        ie.colour = e.u32();
        ie.angle = e.f32();
        if (haveCode && ci != -1 && !Code_IndexKnown(ci))
            return Package_Fail("ROOM: room %s: the creation code %d of instance %d is beyond the %d %s", name, ci,
                                ie.id, Code_TableCount(), Code_TableName());
        // The entry keeps what Code_AddEntry returns, not the index from the file. It is -1 for an
        // instance without creation code and for a run that has no code.
        ie.codePos = haveCode && ci != -1 ? Code_AddEntry(ci, false) : -1;
        record->instances.push_back(ie);
    }
    if (!ReadOffsetList(package, size, tileList, kRoomTileEntrySize, kMaxEntries, offs))
        return Fail("room %d: tile list at %u is invalid", room, tileList);
    record->tiles.reserve(offs.size());
    for (uint32_t off : offs) record->tiles.push_back(ReadTileEntry(all.at(off, kRoomTileEntrySize)));

    if (version >= 2 && layerList != 0) {
        // Layer entries have variable sizes: each offset gives the start,
        // and every field read is checked against the package end.
        if (!ReadOffsetList(package, size, layerList, 12, kMaxEntries, offs))
            return Fail("room %d: layer list at %u is invalid", room, layerList);
        for (uint32_t off : offs) {
            ByteReader e = all.from(off);
            LayerDesc d;
            d.id = e.i32();
            d.type = e.i32();
            int32_t fileDepth = e.i32();
            // File depth 0 becomes 100, 3 becomes 400 and -1 becomes 0. Working in double keeps a
            // large depth from overflowing before the conversion.
            d.depth = Real_ToInt32((double(fileDepth) + 1.0) * 100.0);
            if (d.type == kLayerBackground) {
                LayerElementDesc el;
                el.kind = kLayerBackground;
                el.background = ReadBackground(e, width, height);
                uint32_t c = e.u32();
                el.background.blend = BlendOf(c);
                el.background.alpha = AlphaOf(c);
                d.elements.push_back(el);
            } else if (d.type == kLayerInstances) {
                uint32_t n = e.u32();
                // The ids stand in the entry itself instead of behind a list offset, so the count
                // is checked here against both the remaining bytes and the shared budget before
                // the loop adds elements.
                if (!e.fits(n, 4) || !TakeRoomEntries(n, size))
                    return Fail("room %d: instance layer at %u lists too many ids", room, off);
                for (uint32_t i = 0; i < n; ++i) {
                    LayerElementDesc el;
                    el.kind = kLayerInstances;
                    el.instanceId = e.i32();
                    d.elements.push_back(el);
                }
            } else if (d.type == kLayerTiles) {
                uint32_t listOff = e.u32();
                // A vector apart from offs, which the surrounding loop is still walking.
                std::vector<uint32_t> toffs;
                if (!e.ok() || !ReadOffsetList(package, size, listOff, kRoomTileEntrySize, kMaxEntries, toffs))
                    return Fail("room %d: tile layer list at %u is invalid", room, listOff);
                // The tiles of a layer share a single element, whereas an instance layer gets one
                // element per id.
                LayerElementDesc el;
                el.kind = kLayerTiles;
                for (uint32_t t : toffs) el.tiles.push_back(ReadTileEntry(all.at(t, kRoomTileEntrySize)));
                d.elements.push_back(std::move(el));
            }
            // A layer of another type arrives here without elements and is still kept, with its id
            // and depth.
            if (!e.ok()) return Fail("room %d: layer entry at %u does not fit", room, off);
            // Raised across the rooms of a load and not lowered here, so it ends at or above the
            // highest layer id read.
            if (d.id > g_LayerMaxId) g_LayerMaxId = d.id;
            layers.push_back(std::move(d));
        }
    }
    return true;
}

// Turns this room into a copy of s, except for the name, which callers set. The target's
// ownsRecords, not the source's, decides whether entries are copied or shared. With create, the
// entries also become live instances and tiles. A null s leaves the defaults, and s must not be
// this room, because Reset runs before anything is read.
void CRoom::CopyFrom(const CRoom* s, bool create)
{
    bool owns = ownsRecords;
    Reset();
    ownsRecords = owns;
    if (!s) return;
    if (s->caption) caption = CopyText(s->caption);
    width = s->width;
    height = s->height;
    speed = s->speed;
    persistent = s->persistent;
    colour = s->colour;
    showColour = s->showColour;
    if (s->codeName) codeName = CopyText(s->codeName);
    code = s->code; // the room data keeps the code unit
    physics = s->physics;
    gravityX = s->gravityX;
    gravityY = s->gravityY;
    pixelsToMetres = s->pixelsToMetres;
    if (s->physicsWorld) physicsWorld = g_RoomHost.physicsWorldCopy(s->physicsWorld);
    for (int i = 0; i < kRoomBackgroundCount; ++i) backgrounds[i] = s->backgrounds[i];
    for (int i = 0; i < kRoomViewCount; ++i) views[i] = s->views[i];
    viewsEnabled = s->viewsEnabled;
    clearViewWindow = s->clearViewWindow;
    clearDisplay = s->clearDisplay;
    // AddInstanceRecord and AddTile change the record in place, so with a shared one an added
    // entry shows up in both rooms. An owning room gets an empty record even when the source has
    // none.
    if (ownsRecords) {
        record = std::make_shared<RoomRecord>();
        if (s->record) *record = *s->record;
    } else {
        record = s->record;
    }
    layers = s->layers;

    if (create && record) {
        CopyEntriesIntoInstances();
        // The loop below writes without a bounds check, so room for all tiles has to be made
        // first. Reset has put tileCount back to 0.
        EnsureTileCapacity(int(record->tiles.size()));
        for (const RoomTileEntry& e : record->tiles) tiles[tileCount++] = RoomTile_FromEntry(e);
    } else if (!ownsRecords && s->tileCount > 0) {
        // Without create, a sharing copy takes the source's live tiles as they are now, with their
        // moves and visibility. The byte copy needs RoomTile to stay a plain struct of values.
        EnsureTileCapacity(s->tileCount);
        std::memcpy(tiles, s->tiles, sizeof(RoomTile) * size_t(s->tileCount));
        tileCount = s->tileCount;
    }
    CopyLiveInstances(s);
}

// ---------------------------------------------------------------------------
// Tiles

void CRoom::FreeTiles()
{
    if (tiles) MEM_FREE(tiles);
    tiles = nullptr;
    // The capacity must fall to 0 along with the array, or EnsureTileCapacity would take the null
    // array for large enough.
    tileCount = tileCapacity = 0;
    lastTile = 0;
}

// Grows in steps of ten: a need of 23 from empty gives 30. Growing can move the array, so pointers
// and references into tiles must not be kept across a call.
void CRoom::EnsureTileCapacity(int n)
{
    if (n <= tileCapacity) return;
    int cap = tileCapacity;
    while (cap < n) cap += 10;
    MemoryManager_SetLengthT(tiles, size_t(cap), __FILE__, __LINE__);
    tileCapacity = cap;
}

// Tries the tile found last before searching, which makes repeated calls for one tile cheap. The
// range and id tests catch a lastTile gone stale after deleting or sorting. The index returned
// holds until the next such change.
int CRoom::FindTile(int id)
{
    if (lastTile >= 0 && lastTile < tileCount && tiles[lastTile].id == id) return lastTile;
    for (int i = 0; i < tileCount; ++i) {
        if (tiles[i].id == id) {
            lastTile = i;
            return i;
        }
    }
    return -1;
}

// Adds a live tile, while AddTile adds a stored entry. The id in the passed tile is replaced by a
// new one, and the new tile becomes the first guess of FindTile.
int CRoom::AddTileRecord(const RoomTile& tile)
{
    EnsureTileCapacity(tileCount + 1);
    tiles[tileCount] = tile;
    tiles[tileCount].id = ++g_LastTileId;
    lastTile = tileCount;
    return tileCount++;
}

// Closes the gap while keeping the order of the rest: deleting index 1 of 4 moves 4 - 1 - 1 = 2
// tiles down. An index outside the tiles is ignored, and removing the last tile releases the
// array.
void CRoom::DeleteTile(int index)
{
    if (index < 0 || index >= tileCount) return;
    std::memmove(tiles + index, tiles + index + 1, sizeof(RoomTile) * size_t(tileCount - index - 1));
    --tileCount;
    if (tileCount == 0) FreeTiles();
}

// A tile layer is just the tiles whose depth compares exactly equal, so 10.5 does not match 10 and
// a depth without tiles changes nothing.
void CRoom::HideTileLayer(float depth)
{
    for (int i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) tiles[i].visible = false;
}

void CRoom::ShowTileLayer(float depth)
{
    for (int i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) tiles[i].visible = true;
}

void CRoom::ShiftTileLayer(float depth, float dx, float dy)
{
    for (int i = 0; i < tileCount; ++i) {
        if (tiles[i].depth == depth) {
            tiles[i].x += dx;
            tiles[i].y += dy;
        }
    }
}

// Tiles already at the new depth merge with the moved ones, and depth can no longer tell the two
// apart. The array is not put back in order here; SortTiles does that.
void CRoom::SetTileLayerDepth(float depth, float newDepth)
{
    for (int i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) tiles[i].depth = newDepth;
}

namespace {

// The left and top edges count as inside, the right and bottom do not, so neighbouring tiles do
// not both claim a shared edge. A tile at 0 with width 16 and xscale 2 covers 0 up to but not
// including 32. A scale of 0 or below covers nothing.
bool Contains(const RoomTile& t, float x, float y)
{
    return t.x <= x && x < t.x + float(t.width) * t.xscale && t.y <= y && y < t.y + float(t.height) * t.yscale;
}

} // namespace

// Packs the kept tiles to the front in their old order: of five tiles with 1 and 3 removed, 0, 2
// and 4 end at 0, 1 and 2. The predicate is a plain function pointer, so lambdas passed here
// cannot capture and get their values through args.
void CRoom::RemoveTilesIf(bool (*pred)(const RoomTile&, const float*), const float* args)
{
    int w = 0;
    for (int i = 0; i < tileCount; ++i)
        if (!pred(tiles[i], args)) tiles[w++] = tiles[i];
    if (w == tileCount) return;
    tileCount = w;
    // Positions have shifted, so the remembered index is dropped.
    lastTile = 0;
    if (tileCount == 0) FreeTiles();
}

void CRoom::DeleteTileLayer(float depth)
{
    RemoveTilesIf([](const RoomTile& t, const float* a) { return t.depth == a[0]; }, &depth);
}

void CRoom::DeleteTileLayerAt(float depth, float x, float y)
{
    // The lambda reads these by position: depth, then x, then y.
    const float a[3] = {depth, x, y};
    RemoveTilesIf([](const RoomTile& t, const float* p) { return t.depth == p[0] && Contains(t, p[1], p[2]); }, a);
}

// Where tiles overlap, the one whose centre is nearest to the point wins, and the lower index wins
// a tie. For (10, 10) and unscaled 16 by 16 tiles at (0, 0) and (8, 8), the squared distances are
// 8 and 72, so the first is returned. Gives -1 when none contains the point.
int CRoom::FindTileInLayer(float depth, float x, float y) const
{
    int best = -1;
    float bestDist = std::numeric_limits<float>::max();
    for (int i = 0; i < tileCount; ++i) {
        const RoomTile& t = tiles[i];
        if (t.depth != depth || !Contains(t, x, y)) continue;
        float cx = t.x + float(t.width) * t.xscale / 2.0f;
        float cy = t.y + float(t.height) * t.yscale / 2.0f;
        float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// Orders by falling depth with a stable insertion sort: tiles of equal depth keep their order, so
// depths 5, 10, 10 become 10, 10, 5 with both tens as they stood. Tiles already in order are
// detected first and not rewritten.
void CRoom::SortTiles()
{
    bool sorted = true;
    for (int i = 1; i < tileCount && sorted; ++i)
        if (tiles[i].depth > tiles[i - 1].depth) sorted = false;
    if (sorted) return;
    for (int i = 1; i < tileCount; ++i) {
        RoomTile t = tiles[i];
        int j = i;
        while (j > 0 && t.depth > tiles[j - 1].depth) {
            tiles[j] = tiles[j - 1];
            --j;
        }
        tiles[j] = t;
    }
}

// Adds the speeds for a single step. Hidden backgrounds move as well, and positions are not
// wrapped at the background's size.
void CRoom::ScrollBackgrounds()
{
    for (RoomBackground& b : backgrounds) {
        b.x += b.hspeed;
        b.y += b.vspeed;
    }
}

// Adds to the room's stored entries and makes no live instance. The new id comes from the counter
// shared by the rooms.
int CRoom::AddInstanceRecord(float x, float y, int objectIndex)
{
    if (!record) MakeEmptyRecord();
    RoomInstanceEntry e;
    // Entries hold whole positions, cut toward zero: 12.7 is stored as 12 and -12.7 as -12.
    e.x = Real_ToInt32(std::trunc(double(x)));
    e.y = Real_ToInt32(std::trunc(double(y)));
    e.object = objectIndex;
    e.id = ++g_LastInstanceId;
    e.codePos = -1; // an added instance has no creation code
    record->instances.push_back(e);
    return e.id;
}

// The stored counterpart of AddTileRecord: the live tiles do not change. Position and depth are
// cut toward zero, so a depth of 10.5 is stored as 10.
int CRoom::AddTile(int background, int left, int top, int w, int h, float x, float y, float depth, float xscale,
                   float yscale, uint32_t colour)
{
    if (!record) MakeEmptyRecord();
    RoomTileEntry e;
    e.x = Real_ToInt32(std::trunc(double(x)));
    e.y = Real_ToInt32(std::trunc(double(y)));
    e.background = background;
    e.left = left;
    e.top = top;
    e.width = w;
    e.height = h;
    e.depth = Real_ToInt32(std::trunc(double(depth)));
    e.id = ++g_LastTileId;
    e.xscale = xscale;
    e.yscale = yscale;
    e.colour = colour;
    record->tiles.push_back(e);
    return e.id;
}

// Leaves the live tiles in place. If the record is shared, the rooms sharing it lose their tile
// entries too.
void CRoom::ClearTileRecords()
{
    if (record) record->tiles.clear();
}

// ---------------------------------------------------------------------------
// The room table

void Room_ResetTables()
{
    Room_Free();
}

namespace {

size_t s_InstanceMemoryLimit = 0;   // 0: half the machine's memory

size_t InstanceMemoryLimit()
{
    if (s_InstanceMemoryLimit) return s_InstanceMemoryLimit;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // When the system does not tell its memory, 4 GiB is taken as the limit.
    if (pages <= 0 || pageSize <= 0) return size_t(1) << 32;
    // Halving before multiplying keeps the product small: 4194304 pages of 4096 bytes, 16 GiB,
    // give 8 GiB.
    return size_t(pages) / 2 * size_t(pageSize);
}

// A room's instances must have ids the id table can hold apart (none
// negative, none used twice in the room) and fit in memory once made. Rooms
// may share ids: they are never entered together.
bool CheckInstanceEntries(int room, const RoomRecord& record)
{
    std::unordered_set<int32_t> ids;
    const size_t count = record.instances.size();
    // Dividing the limit avoids the overflow that multiplying the count by the instance size could
    // cause.
    if (count > InstanceMemoryLimit() / sizeof(CInstance))
        return Package_Fail("ROOM: room %d: %zu instances would need more memory than this machine has", room, count);
    for (const RoomInstanceEntry& e : record.instances) {
        if (e.id < 0) return Package_Fail("ROOM: room %d: instance id %d is negative", room, e.id);
        // insert reports false in second when the id is already in the set.
        if (!ids.insert(e.id).second)
            return Package_Fail("ROOM: room %d: instance id %d is used by another instance", room, e.id);
        // A negative object marks an entry left empty; any other must exist.
        if (e.object >= 0 && !Object_Exists(e.object))
            return Package_Fail("ROOM: room %d: instance %d is of object %d, which does not exist", room, e.id,
                                e.object);
    }
    return true;
}

} // namespace

void Room_SetInstanceMemoryLimit(size_t bytes) { s_InstanceMemoryLimit = bytes; }

// The body is a count followed by one record offset per room; an offset of 0 leaves that id
// without a room. On failure the rooms read so far stay in the table, and Room_Free releases them.
bool Room_Load(const uint8_t* package, uint32_t size, uint32_t bodyOffset, uint32_t bodySize, int bytecodeVersion)
{
    ByteReader r = ByteReader(package, size).at(bodyOffset, bodySize);
    uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 4)) return Package_Fail("ROOM: %u rooms do not fit in the chunk", count);
    // Rooms loaded before (a second load) go first.
    for (int i = 0; i < g_RoomCount; ++i) {
        delete g_Rooms[i];
        g_Rooms[i] = nullptr;
        FreeText(g_RoomNames[i]);
    }
    // One slot more than needed, so that a count of 0 still asks for a non-empty array. Slots
    // skipped below are not written, so the loader relies on grown slots arriving as null.
    MemoryManager_SetLengthT(g_Rooms, size_t(count) + 1, __FILE__, __LINE__);
    MemoryManager_SetLengthT(g_RoomNames, size_t(count) + 1, __FILE__, __LINE__);
    g_RoomCount = int(count);
    g_RoomEntriesLeft = size / 4;
    // Lifts the limit on each way out of the function, failures included, so a later read is not
    // held to what this load left over.
    struct EndBudget {
        ~EndBudget() { g_RoomEntriesLeft = UINT64_MAX; }
    } endBudget;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t off = r.u32();
        if (off == 0) continue;
        CRoom* room = new CRoom();
        // Stored before loading, so the table owns the room even when its record turns out to be
        // unreadable.
        g_Rooms[i] = room;
        // LoadFromChunk takes the room number for its messages from here, so it has to be set
        // before the call.
        s_LoadingRoom = int(i);
        if (!room->LoadFromChunk(package, size, off, bytecodeVersion)) {
            g_DebugConsole->Output("ROOM: room %u could not be read: the line above says why\n", i);
            return false;
        }
        g_RoomNames[i] = CopyText(room->name);
        if (room->record && !CheckInstanceEntries(int(i), *room->record)) return false;
    }
    return r.ok();
}

bool ROOM_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    g_DebugConsole->Output("Room_Load()\n");
    Room_LoadOrder(g_GameHeader.roomOrder);
    Room_SetLastInstanceId(g_GameHeader.lastInstanceId);
    Room_SetLastTileId(g_GameHeader.lastTileId);
    return Room_Load(package, size, chunk.offset, chunk.size, g_GameHeader.bytecodeVersion);
}

void Room_RegisterLoader() { Package_SetChunkLoader(Package_Tag("ROOM"), ROOM_Load); }

void Room_LoadOrder(const std::vector<int32_t>& order) { g_RoomOrder = order; }
void Room_SetLastInstanceId(int32_t id) { g_LastInstanceId = id; }
void Room_SetLastTileId(int32_t id) { g_LastTileId = id; }

bool Room_Prepare()
{
    // A package without a ROOM chunk still has its order and counters.
    if (g_RoomOrder.empty()) g_RoomOrder = g_GameHeader.roomOrder;
    return true;
}

int Room_Count() { return g_RoomCount; }

// Null stands both for an id outside the table and for an empty slot, so callers need one test.
CRoom* Room_Data(int index) { return index >= 0 && index < g_RoomCount ? g_Rooms[index] : nullptr; }

bool Room_Exists(int index) { return Room_Data(index) != nullptr; }

const char* Room_Name(int index)
{
    return Room_Exists(index) && g_RoomNames[index] ? g_RoomNames[index] : "<undefined>";
}

// Returns the lowest id whose name matches exactly, case included.
int Room_Find(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < g_RoomCount; ++i)
        if (g_Rooms[i] && g_RoomNames[i] && std::strcmp(g_RoomNames[i], name) == 0) return i;
    return -1;
}

int Room_First() { return g_RoomOrder.empty() ? -1 : g_RoomOrder.front(); }
int Room_Last() { return g_RoomOrder.empty() ? -1 : g_RoomOrder.back(); }

// Follows the room order, not the ids: in the order 3, 0, 5 the room after 3 is 0, and 5 gives -1.
// A room outside the order gives -1 too, and one listed twice is taken at its first place.
int Room_Next(int room)
{
    if (g_RoomOrder.size() < 2) return -1;
    for (size_t i = 0; i < g_RoomOrder.size(); ++i)
        if (g_RoomOrder[i] == room) return i + 1 < g_RoomOrder.size() ? g_RoomOrder[i + 1] : -1;
    return -1;
}

int Room_Previous(int room)
{
    if (g_RoomOrder.size() < 2) return -1;
    for (size_t i = 0; i < g_RoomOrder.size(); ++i)
        if (g_RoomOrder[i] == room) return i > 0 ? g_RoomOrder[i - 1] : -1;
    return -1;
}

namespace {

// Takes over the room and gives it the next id. Table and room receive separate copies of the name
// because both are freed. The room order is not extended, so Room_Next does not lead to the new
// room.
int AppendSlot(CRoom* room)
{
    int n = g_RoomCount;
    MemoryManager_SetLengthT(g_Rooms, size_t(n) + 1, __FILE__, __LINE__);
    MemoryManager_SetLengthT(g_RoomNames, size_t(n) + 1, __FILE__, __LINE__);
    char text[32];
    std::snprintf(text, sizeof text, "__newroom%d", n);
    g_Rooms[n] = room;
    g_RoomNames[n] = CopyText(text);
    FreeText(room->name);
    room->name = CopyText(text);
    g_RoomCount = n + 1;
    return n;
}

} // namespace

int Room_Add()
{
    CRoom* room = new CRoom();
    room->MakeEmptyRecord();
    return AppendSlot(room);
}

int Room_Duplicate(int index)
{
    CRoom* source = Room_Data(index);
    if (!source) return -1;
    CRoom* room = new CRoom();
    // Must be set before CopyFrom, which reads it to decide between copying and sharing; otherwise
    // edits to the duplicate would change the source's entries.
    room->ownsRecords = true;
    room->CopyFrom(source, false);
    return AppendSlot(room);
}

bool Room_Assign(int index, int source)
{
    CRoom* src = Room_Data(source);
    if (!Room_Exists(index) || !src) return false;
    if (index == source) return true;
    // The copy shares the source's entries. Instances are not made: room
    // data holds no live instances (a made instance would enter the id table
    // of whatever room is running, and nothing would ever run its events).
    CRoom* room = new CRoom();
    room->CopyFrom(src, false);
    // The target keeps its own name, which must be copied before the old room is deleted on the
    // next line. The name table needs no change.
    room->name = g_Rooms[index]->name ? CopyText(g_Rooms[index]->name) : nullptr;
    delete g_Rooms[index];
    g_Rooms[index] = room;
    return true;
}

void Room_Free()
{
    // Cleared first, since the pointer must not outlive the room it leads to.
    g_RunRoom = nullptr;
    Room_FreeStates();
    for (int i = 0; i < g_RoomCount; ++i) {
        delete g_Rooms[i];
        FreeText(g_RoomNames[i]);
    }
    if (g_Rooms) MEM_FREE(g_Rooms);
    if (g_RoomNames) MEM_FREE(g_RoomNames);
    g_Rooms = nullptr;
    g_RoomNames = nullptr;
    g_RoomCount = 0;
    g_RoomOrder.clear();
    // The units go after the rooms and saved states, which hold plain pointers to them. A unit
    // shared by several rooms is listed once, so it is deleted once.
    for (CCode* c : s_RoomCodes) delete c;
    s_RoomCodes.clear();
    g_StepCount = 0;
}
