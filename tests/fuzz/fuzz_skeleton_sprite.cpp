// Fuzz target for skeleton sprites from package records
// (CSkeletonSprite::LoadFromPackage): the input is a JSON text length and an
// atlas text length (two little-endian 16-bit words, each taken modulo what
// remains), then the JSON text, the atlas text and the page image, all in
// plain text: they are scrambled as the packer stores them before loading.
// A sprite that loads is posed through every animation and skin, asked for
// its bounding box and shape tests, and copied.
#include "graphics/Image_PNG.h"
#include "platform/skeleton/SkeletonHost.h"
#include "sprites/Animation_Skeleton.h"
#include "sprites/Sprite.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The page image decoded as the runner decodes it; no device, so no texture.
void Skeleton_CreatePageTexture(SkelAtlasPage* page, const char*)
{
    if (!g_SkeletonPageImage.pixels) return;
    PngImage image;
    if (ReadPNG_Load(g_SkeletonPageImage.pixels, g_SkeletonPageImage.length, image)) page->texture = 1;
    ReadPNG_Free(image);
    page->width = g_SkeletonPageImage.width;
    page->height = g_SkeletonPageImage.height;
}
void Skeleton_DisposePageTexture(SkelAtlasPage*) {}
char* Skeleton_ReadFile(const char*, int*) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    uint16_t lengths[2];
    std::memcpy(lengths, data, 4);
    std::vector<uint8_t> bytes(data + 4, data + size);
    const uint32_t json = bytes.empty() ? 0 : lengths[0] % (bytes.size() + 1);
    const uint32_t atlas = lengths[1] % (bytes.size() - json + 1);
    const uint32_t image = uint32_t(bytes.size()) - json - atlas;
    Skeleton_ScrambleText(bytes.data(), json);
    Skeleton_ScrambleText(bytes.data() + json, atlas);
    CSkeletonSprite sprite;
    sprite.LoadFromPackage(bytes.data(), json, atlas, image, 64, 64);
    if (!sprite.IsValid()) return 0;
    CSkeletonInstance state(sprite);
    int frame = 0;
    for (const auto& animation : sprite.data->animations) {
        for (const auto& skin : sprite.data->skins) {
            state.SetAnimation(animation->name.c_str());
            state.SetSkin(skin->name.c_str());
            frame += 7;
            state.Pose(frame, 100, 50, frame % 2 ? -1.5f : 2.0f, 1, float(frame), nullptr);
            SpriteRect box;
            state.GetBoundingBox(box, frame, 100, 50, 1, 1, 0);
            state.CollisionPoint(frame, 100, 50, 1, 1, 0, 101, 49);
            state.CollisionRectangle(frame, 100, 50, 1, 1, 0, 90, 40, 110, 60);
            state.CollisionEllipse(frame, 100, 50, 1, 1, 0, 95, 45, 105, 52);
        }
    }
    CSkeletonInstance copy(static_cast<const SkelSkeletonData*>(nullptr));
    copy.Assign(state);
    copy.Pose(3, 10, 10, 1, 1, 0, nullptr);
    return 0;
}
