/*
 * Supplies the game's resources as fixed tables in which a row's position is its index. Objects
 * name sprites and code indices, and rooms name backgrounds, objects and creation codes, so a row
 * inserted in the middle of one table changes what references from another one mean. The flat
 * tables are constants handed out as spans; objects and rooms hold nested lists, so each of those
 * two is built on the first call of its accessor and then kept.
 */
#include "FennickContent.h"

#include "runtime/StepPhases.h"

namespace fennick {

namespace {

// Rows follow SpriteIndex, so a new sprite needs its enum entry at the same place: sprTapMe is 15
// and "tap_me" is the sixteenth row. sprCardBg and sprCardBgShrink share one picture and differ
// only in how their frames are made from it.
constexpr SpriteDef kSprites[] = {
    {"sprCardBg",       "card_back",     SpriteFrames::Single, 0, 0},
    {"sprCardBgShrink", "card_back",     SpriteFrames::Shrink, 0, 0},
    {"sprGameUi",       "game_ui",       SpriteFrames::Single, 0, 0},
    {"sprElefant",      "card_elefant",  SpriteFrames::Single, 0, 0},
    {"sprElefantKlein", "icon_elefant",  SpriteFrames::Icon,   0, 0},
    {"sprGiraffe",      "card_giraffe",  SpriteFrames::Single, 0, 0},
    {"sprGiraffeKlein", "icon_giraffe",  SpriteFrames::Icon,   0, 0},
    {"sprPinguin",      "card_pinguin",  SpriteFrames::Single, 0, 0},
    {"sprPinguinKlein", "icon_pinguin",  SpriteFrames::Icon,   0, 0},
    {"sprSchwein",      "card_schwein",  SpriteFrames::Single, 0, 0},
    {"sprSchweinKlein", "icon_schwein",  SpriteFrames::Icon,   0, 0},
    {"sprAffe",         "card_affe",     SpriteFrames::Single, 0, 0},
    {"sprAffeKlein",    "icon_affe",     SpriteFrames::Icon,   0, 0},
    {"sprHase",         "card_hase",     SpriteFrames::Single, 0, 0},
    {"sprHaseKlein",    "icon_hase",     SpriteFrames::Icon,   0, 0},
    {"sprTapMe",        "tap_me",        SpriteFrames::Single, 40, 40},
    {"sprUiSoundOn",    "ui_sound_on",   SpriteFrames::Single, 0, 0},
    {"sprUiSoundOff",   "ui_sound_off",  SpriteFrames::Single, 0, 0},
    {"sprUiRestart",    "ui_restart",    SpriteFrames::Single, 0, 0},
    {"sprUiExit",       "ui_exit",       SpriteFrames::Single, 0, 0},
    {"sprBronzeMedal",  "medal_bronze",  SpriteFrames::Single, 0, 0},
    {"sprSilverMedal",  "medal_silver",  SpriteFrames::Single, 0, 0},
    {"sprGoldMedal",    "medal_gold",    SpriteFrames::Single, 0, 0},
};

// Rows follow BackgroundIndex: rmMenu names bgMenu, which is 1, and so gets the second row.
constexpr BackgroundDef kBackgrounds[] = {
    {"bgSpielfeld", "bg_spielfeld"},
    {"bgMenu", "bg_menu"},
};

// The last two columns bound the glyph sheet, so a larger point size may need a larger sheet as
// well.
constexpr FontDef kFonts[] = {
    {"fntGame1", "Harvest", 24, 256, 256},
    {"fntGame2", "Harvest", 14, 256, 128},
};

// File names carry their extension here, unlike the picture names above.
constexpr SoundDef kSounds[] = {
    {"sndRight", "sndRight.ogg", 0.5f},
    {"sndFalse", "sndFalse.ogg", 0.5f},
    {"sndWon", "sndWon.ogg", 0.7f},
};

// The only script takes code index 0, which is why the event handlers' codes start at 1.
constexpr ScriptDef kScripts[] = {
    {"script_gameLoop", 0},
};

} // namespace

// The spans point at arrays with static storage, so a caller may keep them without copying the
// rows.
std::span<const SpriteDef> FennickSprites() { return kSprites; }
std::span<const BackgroundDef> FennickBackgrounds() { return kBackgrounds; }
std::span<const FontDef> FennickFonts() { return kFonts; }
std::span<const SoundDef> FennickSounds() { return kSounds; }
std::span<const ScriptDef> FennickScripts() { return kScripts; }

// An event row gives type, number, code index and, where it differs from EventDef's default of
// 603, the action number. The animation-end row of oKarteShrink thus means code 6 in action 203,
// while the create row of oKarte means code 2 in action 603. Rows follow ObjectIndex, since rooms
// name objects by position.
const std::vector<ObjectDef>& FennickObjects()
{
    // Code indices are those of the compiled functions: 0 is the game-loop
    // script, 1..31 the event handlers, 32..43 the cards' creation codes.
    // Mouse event 4 is the left button pressed on the instance, 50 the left
    // button pressed anywhere; draw event 64 draws over the view (the GUI).
    static const std::vector<ObjectDef> objects = {
        {"oGameInit", -1, 0, {{kEventCreate, 0, 1}}},
        {"oKarte", sprCardBg, 0, {{kEventCreate, 0, 2}, {kEventMouse, 4, 3}, {kEventDraw, 0, 4}}},
        {"oKarteShrink", sprCardBgShrink, 0,
         {{kEventCreate, 0, 5}, {kEventOther, kOtherAnimationEnd, 6, 203}}},
        {"oGameUIAndFlow", sprGameUi, 100,
         {{kEventCreate, 0, 7}, {kEventStep, kStepNormal, 8}, {kEventDraw, 64, 9}}},
        {"oMenu", -1, 0, {{kEventStep, kStepNormal, 10}, {kEventMouse, 50, 11}}},
        {"oUiHase", sprHaseKlein, 0, {{kEventCreate, 0, 12}}},
        {"oUiSchwein", sprSchweinKlein, 0, {{kEventCreate, 0, 13}}},
        {"oUiElefant", sprElefantKlein, 0, {{kEventCreate, 0, 14}}},
        {"oUiGiraffe", sprGiraffeKlein, 0, {{kEventCreate, 0, 15}}},
        {"oUiPinguin", sprPinguinKlein, 0, {{kEventCreate, 0, 16}}},
        {"oUiAffe", sprAffeKlein, 0, {{kEventCreate, 0, 17}}},
        {"oUiSound", sprUiSoundOn, 0, {{kEventCreate, 0, 18}, {kEventMouse, 4, 19}}},
        {"oUiRestart", sprUiRestart, 0, {{kEventMouse, 4, 20, 223}}},
        {"oUiExit", sprUiExit, 0, {{kEventMouse, 4, 21, 332}}},
        {"oTapToStart", sprTapMe, 0,
         {{kEventCreate, 0, 22}, {kEventStep, kStepNormal, 23}, {kEventDraw, 0, 24}}},
        {"oGameOver", -1, 0,
         {{kEventCreate, 0, 25, 301},
          {kEventAlarm, 4, 26, 532}, {kEventAlarm, 3, 27, 532}, {kEventAlarm, 2, 28, 532},
          {kEventAlarm, 1, 29, 532}, {kEventAlarm, 0, 30, 612},
          {kEventDraw, 0, 31}}},
    };
    return objects;
}

// Instance rows give x, y, object, id and creation code. Ids run on across the rooms from 100000
// to 100024 without a repeat. A card's creation code is its id less 99972, so card 100009 gets
// code 37; keep the two in step when adding or moving rows. Colours put blue first: 0x4BCD73 is
// blue 0x4B, green 0xCD, red 0x73.
const std::vector<RoomDef>& FennickRooms()
{
    // The cards form a grid of four columns and three rows, 160 pixels apart from (32, 32). Their
    // ids do not run row by row: 100006 opens the second row and 100007 the third.
    static const std::vector<RoomDef> rooms = {
        {"rmInit", 0xC0C0C0, -1, {{64, 64, oGameInit, 100000, -1}}},
        {"rmMenu", 0xC0C0C0, bgMenu, {{32, 32, oMenu, 100001, -1}, {448, 448, oTapToStart, 100002, -1}}},
        {"rmGame", 0x4BCD73, bgSpielfeld,
         {
             {704, 32, oGameUIAndFlow, 100003, -1},
             // The twelve cards in id order; each creation code reads one deck position.
             {32, 32, oKarte, 100004, 32},
             {192, 32, oKarte, 100005, 33},
             {32, 192, oKarte, 100006, 34},
             {32, 352, oKarte, 100007, 35},
             {192, 192, oKarte, 100008, 36},
             {192, 352, oKarte, 100009, 37},
             {352, 32, oKarte, 100010, 38},
             {512, 32, oKarte, 100011, 39},
             {352, 192, oKarte, 100012, 40},
             {512, 192, oKarte, 100013, 41},
             {352, 352, oKarte, 100014, 42},
             {512, 352, oKarte, 100015, 43},
             {736, 64, oUiElefant, 100016, -1},
             {832, 64, oUiGiraffe, 100017, -1},
             {736, 160, oUiPinguin, 100018, -1},
             {832, 160, oUiSchwein, 100019, -1},
             {736, 256, oUiAffe, 100020, -1},
             {832, 256, oUiHase, 100021, -1},
             {720, 456, oUiRestart, 100022, -1},
             {792, 456, oUiSound, 100023, -1},
             {864, 456, oUiExit, 100024, -1},
         }},
    };
    return rooms;
}

} // namespace fennick
