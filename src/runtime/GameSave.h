// Game save and load: the whole running game as one byte sequence. The save
// holds, in order, the run state (tag 851 and seventeen values), the global
// variables, every live room state (backgrounds, views, tiles and the
// instances of its active and deactivated lists) and the virtual keys.
// game_save writes it to a file of the save area, game_save_buffer into a
// buffer; game_load and game_load_buffer only queue a buffer, and the queued
// load is applied at the start of the next step without any event running.
//
// A save is outside input (files can be edited). Loading therefore reads the
// whole save once into a GameSaveImage, checking every count, text, object
// index and id, and changes nothing unless all of it is sound; only then is
// the image applied.
//
// Buffers and the save area belong to the files layer above this one: they
// are reached through g_GameSaveHost, which the wiring connects.
#pragma once
#include "core/RValue.h"
#include "core/Variable.h"
#include "runtime/Instance.h"
#include "runtime/Room.h"
#include "runtime/VirtualKeys.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int32_t kGameSaveTag = 851;
// The buffer game_save writes into before the bytes go to the file.
constexpr int kGameSaveFileBufferSize = 131072;

// One instance record of a save, as the reading pass decoded it.
struct GameSaveInstance {
    GameSaveInstance() = default;
    // Moving keeps the vectors' blocks, so the values in them stay where
    // their arrays say their owners are.
    GameSaveInstance(GameSaveInstance&&) noexcept = default;
    GameSaveInstance& operator=(GameSaveInstance&&) = delete;
    GameSaveInstance(const GameSaveInstance&) = delete;
    ~GameSaveInstance();

    int32_t id = 0;
    bool deactivated = false;
    int32_t objectIndex = 0;
    int32_t spriteIndex = -1;
    float imageIndex = 0, imageSpeed = 1, imageXScale = 1, imageYScale = 1, imageAngle = 0, imageAlpha = 1;
    uint32_t imageBlend = 0xFFFFFF;
    int32_t maskIndex = -1;
    float depth = 0;
    bool precise = false;
    float x = 0, y = 0, xstart = 0, ystart = 0, xprevious = 0, yprevious = 0;
    float direction = 0, speed = 0, friction = 0, gravityDirection = 270, gravity = 0, hspeed = 0, vspeed = 0;
    int32_t bboxLeft = 0, bboxRight = 0, bboxTop = 0, bboxBottom = 0;
    bool visible = true, solid = false, persistent = false;
    int32_t alarm[kAlarmCount] = {};
    bool destroyed = false;
    int32_t pathIndex = -1;
    float pathPosition = 0, pathPositionPrevious = 0, pathSpeed = 0, pathScale = 1, pathOrientation = 0;
    int32_t pathEndAction = 0;
    float pathXStart = 0, pathYStart = 0;
    int32_t timelineIndex = -1;
    float timelinePrevious = 0, timelinePosition = 0, timelineSpeed = 1;
    bool timelineRunning = false, timelineLoop = false;
    bool outsideRoom = false;
    // Named properties: the variable id of each saved name (-1: this game
    // does not know the name, which is then kept for the warning).
    struct Named {
        int32_t id;
        std::string name;
        RValue value;
    };
    std::vector<Named> named;
    // The variable slots, when the game has instance variables.
    bool hasSlots = false;
    std::vector<RValue> slots;
};

// One room state of a save.
struct GameSaveRoom {
    std::string caption;
    bool hasCaption = false;
    int32_t width = 0, height = 0, speed = 0;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = false;
    std::string codeName;
    bool hasCodeName = false;
    RoomBackground backgrounds[kRoomBackgroundCount];
    bool viewsEnabled = false;
    RoomView views[kRoomViewCount];
    std::vector<RoomTile> tiles;
    std::vector<GameSaveInstance> active;
    std::vector<GameSaveInstance> deactivated;
};

// A whole save, decoded and checked.
struct GameSaveImage {
    int32_t gameId = 0;
    int32_t roomIndex = 0;
    int32_t newRoom = 0;
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = false;
    bool captionSet = false;
    std::string captionScore, captionLives, captionHealth;
    bool hasCaptionScore = false, hasCaptionLives = false, hasCaptionHealth = false;
    int32_t lives = 0;
    bool showLives = false;
    double health = 0;
    bool showHealth = false;
    int32_t cursorSprite = -1;
    int32_t stepCount = 0;
    bool drawEnabled = true;

    SavedGlobals globals;

    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    // One entry per slot of the room table: null where the save holds no
    // state. States saved for slots past the table are counted, not kept.
    std::vector<std::unique_ptr<GameSaveRoom>> rooms;
    std::vector<int32_t> droppedStates;

    std::vector<SVirtualKey> keys;
};

enum class GameSaveRead {
    kOk,
    kNotASave,       // the first value is not 851
    kFormatChanged,  // the number of globals differs from this game's
    kDamaged,        // anything else: why says what
};

// The reading pass: decodes a whole save into image and checks it against
// this game, changing nothing and reporting nothing.
GameSaveRead GameSave_Read(ValueReader& in, GameSaveImage& image, std::string* why);
// Makes the game the saved one: the run state, the globals, every room state
// (instances are made from their records; no event runs) and the virtual
// keys. Only an image that GameSave_Read accepted may be applied.
void GameSave_Apply(GameSaveImage& image);

// The parts of a save, and all four in order.
void GameSave_WriteRunState(ValueWriter& out);
void GameSave_WriteRooms(ValueWriter& out);
void GameSave_Write(ValueWriter& out);

// A whole save from bytes: reads (aligned as a buffer of that alignment
// would be, from start), and applies when sound. A save whose first value is
// not 851 changes nothing silently; one whose global count differs is the
// fatal "Save game format has changed"; any other fault logs one line and
// changes nothing. end receives the offset after the save when it loaded.
bool GameLoad_FromBytes(const uint8_t* data, size_t size, size_t start, int alignment, size_t* end);

// The builtins' operations.
// game_save_buffer: false (nothing written) when the buffer does not exist.
bool GameSave_ToBuffer(int buffer);
// game_save: false when the file could not be written.
bool GameSave_ToFile(const char* name);
// game_load: reads the file (save area first, then the game's folder) into
// a new buffer and queues it; false with a console line when it cannot.
bool GameLoad_File(const char* name);
// game_load_buffer: false with a console line when the buffer does not exist
// or a load is already queued.
bool GameLoad_Queue(int buffer);
// At the start of every step: applies the queued load, if any; true when a
// load was applied.
bool GameLoad_ApplyQueued();
// Whether a load is queued, and its buffer (-1 when none).
int GameLoad_QueuedBuffer();
// End of a run: the queue is forgotten (the buffer pool goes with the run).
void GameSave_ResetRunState();

// What game save needs of the buffers and the save area.
struct GameSaveBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    int alignment = 1;
};
using GameSaveWriteFn = void (*)(ValueWriter& out);
inline bool GameSave_NoBufferToWrite(int, GameSaveWriteFn) { return false; }
inline bool GameSave_NoBufferBytes(int, GameSaveBytes*) { return false; }
inline void GameSave_NoBufferPosition(int, size_t) {}
inline bool GameSave_NoFileToWrite(const char*, GameSaveWriteFn) { return false; }
inline int GameSave_NoFileToRead(const char*, std::string* path)
{
    path->clear();
    return -1;
}
inline void GameSave_NoBufferToDelete(int) {}

struct GameSaveHost {
    // Writes through the buffer's typed writes at its position (aligned as
    // the buffer is); false when no buffer has the id.
    bool (*writeToBuffer)(int buffer, GameSaveWriteFn write) = GameSave_NoBufferToWrite;
    // A buffer's bytes, its read position and alignment; false when no
    // buffer has the id.
    bool (*bufferBytes)(int buffer, GameSaveBytes* out) = GameSave_NoBufferBytes;
    void (*setBufferPosition)(int buffer, size_t position) = GameSave_NoBufferPosition;
    // Writes into a growable buffer of kGameSaveFileBufferSize bytes
    // (alignment 1), stores its bytes as the file in the save area and
    // deletes the buffer; false when the file was not written.
    bool (*writeToFile)(const char* name, GameSaveWriteFn write) = GameSave_NoFileToWrite;
    // The file (save area first, then the game's folder) read whole into a
    // new growable buffer of alignment 1: its id, or -1 with path set to
    // the resolved path (empty when the file is in neither place).
    int (*readFileToBuffer)(const char* name, std::string* path) = GameSave_NoFileToRead;
    void (*deleteBuffer)(int buffer) = GameSave_NoBufferToDelete;
};
extern GameSaveHost g_GameSaveHost;
