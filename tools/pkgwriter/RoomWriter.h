// ROOM chunk writing for the package writer, kept apart from the other
// chunk writers: room records with backgrounds, views, instances (with
// creation codes), tiles, physics settings and, from record version 2, layers.
#pragma once
#include "PackageWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pkgw {

struct RoomBackgroundInfo {
    int32_t visible = 0, foreground = 0, index = -1, x = 0, y = 0;
    int32_t tileH = 1, tileV = 1, hspeed = 0, vspeed = 0, stretch = 0;
};
struct RoomViewInfo {
    int32_t enabled = 0, x = 0, y = 0, width = 640, height = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1, object = -1;
};
struct RoomInstanceInfo {
    int32_t x = 0, y = 0, object = 0, id = 0, code = -1;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
    float angle = 0.0f;
};
struct RoomTileInfo {
    int32_t x = 0, y = 0, background = 0, left = 0, top = 0, width = 16, height = 16, depth = 0, id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
};
struct RoomLayerInfo {
    int32_t id = 0;
    int32_t type = 2;                      // 1 background, 2 instances, 3 tiles
    int32_t depth = 0;
    RoomBackgroundInfo background;         // type 1
    uint32_t colour = 0xFFFFFFFFu;         // type 1
    std::vector<int32_t> instanceIds;      // type 2
    std::vector<RoomTileInfo> tiles;       // type 3
};
struct RoomInfo {
    bool present = true;                   // false: a zero offset in the chunk's list
    std::string name = "room";
    std::string caption;
    int32_t width = 640, height = 480, speed = 30;
    int32_t persistent = 0;
    uint32_t colour = 0xC0C0C0;
    int32_t showColour = 1;
    int32_t code = -1;
    uint16_t flags = 0;
    int16_t version = 1;                   // 2 or more writes the layer list offset
    std::vector<RoomBackgroundInfo> backgrounds = std::vector<RoomBackgroundInfo>(8);
    std::vector<RoomViewInfo> views = std::vector<RoomViewInfo>(8);
    std::vector<RoomInstanceInfo> instances;
    std::vector<RoomTileInfo> tiles;
    int32_t physics = 0;
    float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
    std::vector<RoomLayerInfo> layers;
};

// Writes the ROOM chunk: the list of room records, then each record and its
// lists. Returns the chunk.
Chunk& WriteROOM(PackageWriter& w, const std::vector<RoomInfo>& rooms);

} // namespace pkgw
