// Fennick's content tables: its sprites, backgrounds, fonts, sounds, script,
// objects with their events and rooms with their instances, each in the index
// order of the package. The game's compiled code names resources by these
// indices, and each object event names the code index of the compiled
// function that handles it, so the tables sit beside the game's code. The
// packer (tools/fennickpack) turns them into the package's records.
#pragma once
#include "runtime/Event.h"

#include <cstdint>
#include <span>
#include <vector>

namespace fennick {

// Resource indices, in table order.
enum SpriteIndex : int {
    sprCardBg, sprCardBgShrink, sprGameUi,
    sprElefant, sprElefantKlein, sprGiraffe, sprGiraffeKlein, sprPinguin, sprPinguinKlein,
    sprSchwein, sprSchweinKlein, sprAffe, sprAffeKlein, sprHase, sprHaseKlein,
    sprTapMe, sprUiSoundOn, sprUiSoundOff, sprUiRestart, sprUiExit,
    sprBronzeMedal, sprSilverMedal, sprGoldMedal,
};

enum BackgroundIndex : int { bgSpielfeld, bgMenu };

enum ObjectIndex : int {
    oGameInit, oKarte, oKarteShrink, oGameUIAndFlow, oMenu, oUiHase, oUiSchwein, oUiElefant, oUiGiraffe,
    oUiPinguin, oUiAffe, oUiSound, oUiRestart, oUiExit, oTapToStart, oGameOver,
};

// Every room is this large and runs at this many steps a second.
constexpr int kRoomWidth = 960;
constexpr int kRoomHeight = 540;
constexpr int kRoomSpeed = 60;

// How a sprite's frames are made from its picture: the picture itself; the
// card back shrinking about its centre; an animal icon, faint until its pair
// is found, then opaque.
enum class SpriteFrames { Single, Shrink, Icon };

struct SpriteDef {
    const char* name;
    const char* file;                  // PNG under the picture folder, without ".png"
    SpriteFrames frames;
    int originX, originY;
};

struct BackgroundDef {
    const char* name;
    const char* file;                  // PNG under the picture folder, without ".png"
};

struct FontDef {
    const char* name;
    const char* face;                  // face name stored in the record
    int points;
    int sheetWidth, sheetHeight;       // glyph sheet the characters must fit
};

struct SoundDef {
    const char* name;
    const char* file;                  // played from this file beside the executable
    float volume;
};

struct ScriptDef {
    const char* name;
    int codeIndex;
};

// One event of an object: (type, number) and the code index of its compiled
// function; action is the number of the action that holds the code.
struct EventDef {
    int type;                          // EventType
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
    int creationCode;                  // code index, -1 for none
};

struct RoomDef {
    const char* name;
    uint32_t colour;                   // 0x00BBGGRR
    int background;                    // background of slot 0, -1 for none
    std::vector<InstanceDef> instances;
};

std::span<const SpriteDef> FennickSprites();
std::span<const BackgroundDef> FennickBackgrounds();
std::span<const FontDef> FennickFonts();
std::span<const SoundDef> FennickSounds();
std::span<const ScriptDef> FennickScripts();
const std::vector<ObjectDef>& FennickObjects();
const std::vector<RoomDef>& FennickRooms();

} // namespace fennick
