// The action builtins: the runtime side of drag-and-drop actions (action_*),
// their direct forms that compiled game code calls without the builtin table,
// the shared comparison of action_if_variable and the action particle state.
//
// Services of subsystems above this library (effects, sounds) are reached
// through g_ActionHost, whose entries start at defaults that log one line
// naming the action and do nothing.
#pragma once
#include <cstdint>

struct RValue;
class CInstance;

// Defaults of the host entries: each logs "<action>: <service> is not available".
void Action_NoEffect(bool below, int kind, float x, float y, int size, int colour);
int  Action_NoSoundPlay(int sound, double priority, int loop);
bool Action_NoSoundStop(int sound);
bool Action_NoSoundPlaying(int sound);
bool Action_NoQuestion(const char* text);

// Place-test defaults, as a room without instances to meet: every place is
// free and empty and nothing meets; moving to contact and bouncing do
// nothing. Each logs one line naming the action.
bool Action_NoPlaceTest(CInstance* self, float x, float y);
bool Action_NoPlaceMeeting(CInstance* self, float x, float y, int object);
void Action_NoMoveContact(CInstance* self, float direction, float maxDistance, bool all);
void Action_NoBounce(CInstance* self, bool precise, bool all);

// Text drawing, CD, game saves and the shell: each default logs one line
// naming the action; the CD answers as a machine without a drive, a save or
// load fails and the shell opens nothing.
void Action_NoTextDraw(float x, float y, const char* text);
void Action_NoTextDrawTransformed(float x, float y, const char* text, float xscale, float yscale, float angle);
bool Action_NoCd();
bool Action_NoCdPlay(int first, int last);
bool Action_NoGameFile(const char* fileName);
bool Action_NoShellOpen(const char* address);

// Paths, motion planning and high scores: each default logs one line
// naming the action and does nothing.
void Action_NoPath(CInstance* self, int path, float speed, float scale, float orientation, bool relative,
                   int endAction);
void Action_NoStep(CInstance* self, float x, float y, float speed, int object, bool all);
void Action_NoHighscoreShow(float x1, float y1, float x2, float y2);
void Action_NoHighscoreClear();

// Replacements: no file is found, no legacy sound exists, and replacing a
// sprite or sound logs one line naming the action.
bool Action_NoFile(const char* name);
bool Action_NoLegacySound(int sound);
bool Action_NoSpriteReplace(int sprite, const char* file, int frames);
bool Action_NoSoundReplace(int sound, const char* file);
void Action_NoLegacySoundPlay(int sound, bool loop);
void Action_NoLegacySoundStop(int sound);

// Particle defaults: nothing exists and nothing is made; making a system
// logs one line naming the particle action.
int  Action_NoParticleSystem();
int  Action_NoParticleType();
bool Action_NoParticleSystemExists(int system);
void Action_NoParticleCall(int id);
void Action_NoParticleValue(int id, double value);
void Action_NoParticleRange(int id, double min, double max, double increment, double wiggle);
void Action_NoParticleColours(int id, int colour1, int colour2);
void Action_NoParticlePair(int id, double a, double b);
void Action_NoParticleSprite(int id, int sprite, bool animate, bool stretch, bool random);
void Action_NoParticleSpawn(int id, int number, int type);
int  Action_NoParticleEmitter(int system);
void Action_NoParticleEmitterCall(int system, int emitter);
void Action_NoParticleRegion(int system, int emitter, double xmin, double xmax, double ymin, double ymax, int shape,
                             int distribution);
void Action_NoParticleEmit(int system, int emitter, int type, int number);

struct ActionHost {
    // The effect system: an effect of kind 0..11 in the layer below the
    // instances (below true) or above them.
    void (*effectCreate)(bool below, int kind, float x, float y, int size, int colour) = Action_NoEffect;
    // The sound system: play (voice id, -1 or 0 on failure), stop, is playing.
    int (*playSimpleSound)(int sound, double priority, int loop) = Action_NoSoundPlay;
    bool (*stopSound)(int sound) = Action_NoSoundStop;
    bool (*soundIsPlaying)(int sound) = Action_NoSoundPlaying;
    // A yes/no question; false while no dialog core is connected.
    bool (*question)(const char* text) = Action_NoQuestion;

    // Place tests of the instance at a point (free: no solid instance met;
    // empty: no instance met; meeting: an instance of object met), moving to
    // contact and bouncing.
    bool (*placeFree)(CInstance* self, float x, float y) = Action_NoPlaceTest;
    bool (*placeEmpty)(CInstance* self, float x, float y) = Action_NoPlaceTest;
    bool (*placeMeeting)(CInstance* self, float x, float y, int object) = Action_NoPlaceMeeting;
    void (*moveContact)(CInstance* self, float direction, float maxDistance, bool all) = Action_NoMoveContact;
    void (*bounce)(CInstance* self, bool precise, bool all) = Action_NoBounce;

    // Text in the current font, alignment and colour (line breaks as "\n").
    void (*textDraw)(float x, float y, const char* text) = Action_NoTextDraw;
    void (*textDrawTransformed)(float x, float y, const char* text, float xscale, float yscale,
                                float angle) = Action_NoTextDrawTransformed;
    // CD audio: play a range of tracks, stop, pause, resume; present and
    // playing are tests.
    bool (*cdPlay)(int first, int last) = Action_NoCdPlay;
    bool (*cdStop)() = Action_NoCd;
    bool (*cdPause)() = Action_NoCd;
    bool (*cdResume)() = Action_NoCd;
    bool (*cdPresent)() = Action_NoCd;
    bool (*cdPlaying)() = Action_NoCd;
    // The game saved to and loaded from a file; false on failure.
    bool (*gameSave)(const char* fileName) = Action_NoGameFile;
    bool (*gameLoad)(const char* fileName) = Action_NoGameFile;
    // Opens an address with the shell's "open" verb; false when it cannot.
    bool (*shellOpen)(const char* address) = Action_NoShellOpen;

    // A path for the instance (path -1 ends it), relative to the instance
    // when relative is set; end action 0 stop, 1 restart, 2 continue, 3 reverse.
    void (*startPath)(CInstance* self, int path, float speed, float scale, float orientation, bool relative,
                      int endAction) = Action_NoPath;
    // One step towards a point around obstacles of object (-3: all instances),
    // straight or by potential field; all: every instance obstructs, else only
    // solid ones.
    void (*linearStep)(CInstance* self, float x, float y, float speed, int object, bool all) = Action_NoStep;
    void (*potentialStep)(CInstance* self, float x, float y, float speed, int object, bool all) = Action_NoStep;
    // The high-score table drawn in a box, and emptied.
    void (*highscoreShow)(float x1, float y1, float x2, float y2) = Action_NoHighscoreShow;
    void (*highscoreClear)() = Action_NoHighscoreClear;

    // Files a game names (the save area, then the game's folder).
    bool (*fileExists)(const char* name) = Action_NoFile;
    // Sprites and legacy sounds replaced from a file, keeping their settings.
    bool (*replaceSprite)(int sprite, const char* file, int frames) = Action_NoSpriteReplace;
    bool (*legacySoundExists)(int sound) = Action_NoLegacySound;
    // The legacy sound system: play (looping or not), stop, is playing.
    void (*legacySoundPlay)(int sound, bool loop) = Action_NoLegacySoundPlay;
    void (*legacySoundStop)(int sound) = Action_NoLegacySoundStop;
    bool (*legacySoundPlaying)(int sound) = Action_NoLegacySound;
    bool (*replaceSound)(int sound, const char* file) = Action_NoSoundReplace;

    // The particle system of the particle actions: systems, types, emitters.
    int (*systemCreate)() = Action_NoParticleSystem;
    bool (*systemExists)(int system) = Action_NoParticleSystemExists;
    void (*systemDestroy)(int system) = Action_NoParticleCall;
    void (*systemClear)(int system) = Action_NoParticleCall;
    void (*systemClearParticles)(int system) = Action_NoParticleCall;
    void (*systemDepth)(int system, double depth) = Action_NoParticleValue;
    int (*typeCreate)() = Action_NoParticleType;
    void (*typeShape)(int type, double shape) = Action_NoParticleValue;
    void (*typeSprite)(int type, int sprite, bool animate, bool stretch, bool random) = Action_NoParticleSprite;
    void (*typeSize)(int type, double min, double max, double increment, double wiggle) = Action_NoParticleRange;
    void (*typeColour2)(int type, int colour1, int colour2) = Action_NoParticleColours;
    void (*typeColourMix)(int type, int colour1, int colour2) = Action_NoParticleColours;
    void (*typeAlpha2)(int type, double start, double end) = Action_NoParticlePair;
    void (*typeLife)(int type, double min, double max) = Action_NoParticlePair;
    void (*typeSpeed)(int type, double min, double max, double increment, double wiggle) = Action_NoParticleRange;
    void (*typeDirection)(int type, double min, double max, double increment, double wiggle) = Action_NoParticleRange;
    void (*typeGravity)(int type, double amount, double direction) = Action_NoParticlePair;
    void (*typeStep)(int type, int number, int spawned) = Action_NoParticleSpawn;
    void (*typeDeath)(int type, int number, int spawned) = Action_NoParticleSpawn;
    int (*emitterCreate)(int system) = Action_NoParticleEmitter;
    void (*emitterDestroy)(int system, int emitter) = Action_NoParticleEmitterCall;
    void (*emitterRegion)(int system, int emitter, double xmin, double xmax, double ymin, double ymax, int shape,
                          int distribution) = Action_NoParticleRegion;
    void (*emitterBurst)(int system, int emitter, int type, int number) = Action_NoParticleEmit;
    void (*emitterStream)(int system, int emitter, int type, int number) = Action_NoParticleEmit;
};
extern ActionHost g_ActionHost;

// The action particle state: the system (-1 none) and 16 type and 16 emitter
// slots of it (-1 none).
constexpr int kActionParticleSlots = 16;
extern int g_ActionParticleSystem;
extern int g_ActionParticleTypes[kActionParticleSlots];
extern int g_ActionParticleEmitters[kActionParticleSlots];
// Back to no system and empty slots (registration and the run-state reset).
void Action_ResetParticleState();

// Direct forms.
void Action_SetRelative(uint8_t flag);
void Action_KillObject(CInstance* self);
void Action_Sound(int sound, bool loop);
void Action_SetAlarm(CInstance* self, int steps, int alarm);
void Action_EndGame();
void Action_Move(CInstance* self, const RValue& directions, float speed);
void Action_CreateObject(CInstance* self, int object, float x, float y);
void Action_CreateObjectMotion(CInstance* self, int object, float x, float y, float speed, float direction);

// The comparison of action_if_variable: operation 1 <, 2 >, 3 <=, 4 >=, any
// other exactly equal; values of different kinds report "Cannot compare
// arguments." and compare false.
bool Action_CompareValues(const RValue& a, const RValue& b, int operation);

// The handler of the obsolete actions: does nothing.
void F_ActionNoOp(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Registers the 136 action builtins in their fixed order.
void InitActionFunctions();
