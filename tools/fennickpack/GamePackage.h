// Fennick's game package: the general settings, options, sounds, sprites,
// backgrounds, script, fonts, objects with their events, rooms with their
// instances, texture-page entries, strings and the texture page, written in
// the package's chunk order with the package writer.
#pragma once
#include "GameAssets.h"
#include "TexturePage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fennick {

// One event of an object: (type, number) and the code index of its compiled
// function; action is the number of the action that holds the code.
struct EventDef {
    int type;
    int number;
    int codeIndex;
    int action = 603;
};

struct ObjectDef {
    const char* name;
    int sprite;                        // -1 for none
    int depth;
    std::vector<EventDef> events;      // in the order the package lists them
};

struct InstanceDef {
    int x, y;
    int object;
    int id;
    int creationCode;                  // -1 for none
};

struct RoomDef {
    const char* name;
    uint32_t colour;                   // 0x00BBGGRR
    int background;                    // background of slot 0, -1 for none
    std::vector<InstanceDef> instances;
};

struct SoundDef {
    const char* name;
    const char* file;
    float volume;
};

const std::vector<SoundDef>& FennickSounds();
const std::vector<ObjectDef>& FennickObjects();
const std::vector<RoomDef>& FennickRooms();

// Event types as the object records number them.
enum EventType { kEvCreate = 0, kEvAlarm = 2, kEvStep = 3, kEvMouse = 6, kEvOther = 7, kEvDraw = 8 };
constexpr int kEventTypes = 12;

// Builds the whole package. False with a message when something does not fit
// (the writer's own errors included).
bool BuildFennickPackage(const GameAssets& assets, const TexturePage& page, std::vector<uint8_t>& out,
                         std::string& error);

// Writes a C++ source that holds the package in a writable array, so that the
// runner can patch it in place like a package read from a file.
std::string EmbeddedPackageSource(const std::vector<uint8_t>& package, const std::string& symbol);

} // namespace fennick
