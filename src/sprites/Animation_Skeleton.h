// Skeletal sprites: a sprite of kind 2 whose image is a skeleton (bones,
// slots, skins, animations) read from skeleton JSON and atlas texts, and the
// posed state of one instance or one draw call. Frames of such a sprite are
// animation steps at the room speed; drawing goes through the vertex batch;
// the bounding-box attachments give the instance's box and its collisions.
#pragma once

#include "platform/skeleton/SkeletonAtlas.h"
#include "platform/skeleton/SkeletonBounds.h"
#include "platform/skeleton/SkeletonData.h"
#include "platform/skeleton/SkeletonJson.h"
#include "platform/skeleton/SkeletonPose.h"
#include "platform/skeleton/SkeletonState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;
class CSprite;
class CSkeletonInstance;
struct SpriteRect;

// The page image of a package record, waiting for the atlas text that names
// it; the page-texture function takes it instead of a file while pixels is set.
struct SkeletonPageImage {
    const uint8_t* pixels = nullptr;
    size_t length = 0;
    int width = 0, height = 0;
};
extern SkeletonPageImage g_SkeletonPageImage;

// The runner's side of the skeleton layer's host functions: page textures
// from the pending package image or from PNG files (resolved as game files
// are: the save area, then the bundle), never freed; whole files read the
// same way. Skeleton_InstallHost puts them in the layer's host table.
void Skeleton_HostCreatePageTexture(SkelAtlasPage* page, const char* path);
void Skeleton_HostDisposePageTexture(SkelAtlasPage* page);
char* Skeleton_HostReadFile(const char* path, int* length);
void Skeleton_InstallHost();

// Package records scramble the JSON and atlas texts with a running key: each
// byte is exclusive-or'ed with the key, which starts at kSkeletonKeyStart for
// each text and steps key = (key * kSkeletonKeyMultiplier + kSkeletonKeyIncrement)
// mod 256 after every byte (a full cycle of 256 keys). The packer
// (tools/pkgwriter) uses the same routine; applying it twice gives the text back.
constexpr uint8_t kSkeletonKeyStart = 0x9E;
constexpr uint8_t kSkeletonKeyMultiplier = 5;
constexpr uint8_t kSkeletonKeyIncrement = 0x3B;
void Skeleton_ScrambleText(uint8_t* bytes, size_t length);

// What skeletons ask of the data structures (the wiring connects them to the
// ds_list and ds_map pools); without them no list or map exists.
struct SkeletonDsHost {
    bool (*listExists)(int list) = [](int) { return false; };
    void (*listAddString)(int list, const char* text) = [](int, const char*) {};
    void (*listAddReal)(int list, double value) = [](int, double) {};
    bool (*mapExists)(int map) = [](int) { return false; };
    void (*mapAddReal)(int map, const char* key, double value) = [](int, const char*, double) {};
    void (*mapAddString)(int map, const char* key, const char* value) = [](int, const char*, const char*) {};
    // True with the number when the map holds the key with a real value.
    bool (*mapFindReal)(int map, const char* key, double* value) = [](int, const char*, double*) { return false; };
    // A new map with "name", "bone" and "attachment"; its id.
    int (*createSlotMap)(const char* name, const char* bone, const char* attachment) =
        [](const char*, const char*, const char*) { return -1; };
};
extern SkeletonDsHost g_SkeletonDs;

// The room speed frames count in (30 without a room).
int Skeleton_RoomSpeed();

class CSkeletonSprite {
public:
    CSkeletonSprite() = default;
    ~CSkeletonSprite() { Free(); }
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // path is folder + name + ".json"; the atlas is folder + name + ".atlas".
    bool LoadFromFile(const char* path);
    bool Load(const char* name, const char* folder);
    // The record's data: the scrambled JSON text, the scrambled atlas text
    // right behind it and the PNG page image behind that. The package bytes
    // are left as they are.
    bool LoadFromPackage(const uint8_t* json, uint32_t jsonLength, uint32_t atlasLength, uint32_t imageLength,
                         int pageWidth, int pageHeight);
    bool IsValid() const { return reader && data && atlas; }
    void Free();

    void ListAnimations(int list) const;
    void ListSkins(int list) const;
    void ListSlots(int list) const;
    // The current animation's duration of a fresh state (the data's first animation).
    double FirstAnimationDuration() const;

    // Names may be null (none). A null instance (or one without a state of
    // this sprite) poses a temporary state.
    void Draw(const char* animation, const char* skin, int frame, float x, float y, float xscale, float yscale,
              float angle, uint32_t colour, float alpha, CInstance* instance);
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                  float yscale, float angle, uint32_t colour, float alpha);
    void DrawCollision(const char* animation, int frame, float x, float y, float xscale, float yscale, float angle);
    // The sprite draw for skeletons: the drawing instance's own state when it has one.
    void DrawInstance(int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha);
    static void DrawSkeleton(const SkelSkeleton& skeleton, uint32_t colour, float alpha);
    static void DrawBounds(const SkelBounds& bounds);

    // The state a draw without an instance poses: one per sprite, put back
    // as new before every use (a fresh state each draw cost three times the
    // pose and draw themselves, in allocations).
    CSkeletonInstance* TemporaryState();

    std::unique_ptr<SkelJsonReader> reader;
    std::unique_ptr<SkelSkeletonData> data;     // binds to the atlas: freed before it
    std::unique_ptr<SkelAtlas> atlas;

private:
    std::unique_ptr<CSkeletonInstance> scratch_;
};

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(const CSkeletonSprite& sprite);
    explicit CSkeletonInstance(const SkelSkeletonData* data) { Init(data); }
    ~CSkeletonInstance() { Destroy(); }
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    void Init(const SkelSkeletonData* data);
    void Destroy();
    // Back to what Init made: the first animation at time 0 on track 0 only,
    // the default skin, the setup pose, no bounds, the next pose made.
    void ResetAsNew();
    void Assign(const CSkeletonInstance& other);
    bool IsValid() const { return skeleton && state; }

    // Poses at frame f; instance (or null) gets its animation-update event
    // before the world transform is made.
    void Pose(int frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance);
    // Frames in one loop of the current animation at the room speed; 0 without one.
    int FramesPerLoop() const;

    void SetAnimation(const char* name);
    void SetAnimationExt(const char* name, int track);
    std::string GetAnimation(int track) const;
    float GetAnimationDuration(const char* name) const;
    void ClearTrack(int track);
    void SetMix(const char* from, const char* to, float duration);
    void SetSkin(const char* name);
    std::string GetSkin() const;
    void SetAttachment(const char* slot, const char* name);
    std::string GetAttachment(const char* slot) const;
    void CreateAttachment(const char* name, const CSprite* sprite, int frame, float x, float y, float xscale,
                          float yscale, float rotation);
    bool GetBoneData(const char* bone, int map) const;
    bool SetBoneData(const char* bone, int map);
    bool GetBoneState(const char* bone, int map) const;
    bool SetBoneState(const char* bone, int map);

    bool GetBoundingBox(SpriteRect& out, int frame, float x, float y, float xscale, float yscale, float angle);
    bool CollisionPoint(int frame, float x, float y, float xscale, float yscale, float angle, float px, float py);
    bool CollisionLine(int frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                       float x2, float y2);
    bool CollisionRectangle(int frame, float x, float y, float xscale, float yscale, float angle, float x1,
                            float y1, float x2, float y2);
    bool CollisionEllipse(int frame, float x, float y, float xscale, float yscale, float angle, float left,
                          float top, float right, float bottom);
    bool CollisionSprite(int frame, float x, float y, float xscale, float yscale, float angle, const CSprite* sprite,
                         const SpriteRect& rect, int spriteFrame, float sx, float sy, float sxscale, float syscale,
                         float sangle);
    bool CollisionSkeleton(int frame, float x, float y, float xscale, float yscale, float angle,
                           CSkeletonInstance& other, int oframe, float ox, float oy, float oxscale, float oyscale,
                           float oangle);

    // An attachment made from a sprite frame and the one-page atlas it uses.
    struct SpriteAttachment {
        std::unique_ptr<SkelRegionAttachment> attachment;
        std::unique_ptr<SkelAtlas> atlas;
    };

    int32_t lastFrame = 0;
    bool drawBounds = false;
    bool dirty = true;                       // the next pose is made whatever it is asked
    float baseXScale = 1, baseYScale = 1;
    const SkelSkeletonData* data = nullptr;  // the sprite's
    std::unique_ptr<SkelSkeleton> skeleton;
    SkelBounds bounds;
    const SkelAnimation* currentAnimation = nullptr;
    std::unique_ptr<SkelAnimationStateData> stateData;
    std::unique_ptr<SkelAnimationState> state;
    std::vector<SpriteAttachment> spriteAttachments;

private:
    bool BoundsHit(float x, float y) const { return bounds.ContainsPoint(x, y) != nullptr; }
};

// The sprite's skeleton, or null for any other sprite.
CSkeletonSprite* Skeleton_OfSprite(const CSprite* sprite);
// For the sprite loader and the run-time loader.
bool Skeleton_LoadSpriteFile(CSprite* sprite, const char* path);
bool Skeleton_LoadSpriteRecord(CSprite* sprite, const uint8_t* package, uint32_t size, uint32_t recordOffset);
void Skeleton_FreeSprite(CSprite* sprite);

// Instance hooks: a state for the instance's sprite (null for other
// sprites), its copy, its end, and the duration the instance's frame count
// comes from.
CSkeletonInstance* Skeleton_CreateForSprite(int sprite);
CSkeletonInstance* Skeleton_Copy(const CSkeletonInstance* other);
void Skeleton_Free(CSkeletonInstance* state);
bool Skeleton_SpriteDuration(int sprite, double* duration);
double Skeleton_StateDuration(const CSkeletonInstance* state);

// The instance's box and shape tests from its pose (the wiring hands them
// to the instance shape code).
void Skeleton_InstanceBox(CInstance* instance);
bool Skeleton_InstancePoint(CInstance* instance, float x, float y);
bool Skeleton_InstanceRectangle(CInstance* instance, float x1, float y1, float x2, float y2);
bool Skeleton_InstanceLine(CInstance* instance, float x1, float y1, float x2, float y2);
bool Skeleton_InstanceEllipse(CInstance* instance, float x1, float y1, float x2, float y2);
bool Skeleton_InstanceCollide(CInstance* a, CInstance* b);
