// Fuzz target for the skeleton JSON reader: any text, read over a small atlas
// made by hand; skeleton data that loads is then posed in every skin with
// every animation, mixed, and its attachments' world vertices and bounds
// computed, so that anything the reader let through is safe to use.
#include "platform/skeleton/SkeletonAtlas.h"
#include "platform/skeleton/SkeletonBounds.h"
#include "platform/skeleton/SkeletonHost.h"
#include "platform/skeleton/SkeletonJson.h"
#include "platform/skeleton/SkeletonPose.h"
#include "platform/skeleton/SkeletonState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Reads skeleton text against a fixed atlas, then poses the result and reads back the computed
// geometry. Each step advances the animation state, applies it to the skeleton and updates the
// world transforms, in that order, before vertices and bounds are computed from them. The volatile
// sink keeps those reads from being optimised away.
volatile float g_Sink = 0;

void Use(const float* v, size_t n)
{
    for (size_t i = 0; i < n; ++i) g_Sink = g_Sink + v[i];
}

void DrawSlots(const SkelSkeleton& skeleton)
{
    std::vector<float> world;
    for (const SkelSlot* slot : skeleton.drawOrder) {
        const SkelAttachment* a = slot->Attachment();
        if (!a) continue;
        if (a->type == SkelAttachmentType::Region) {
            float quad[8];
            static_cast<const SkelRegionAttachment*>(a)->ComputeWorldVertices(slot->bone, quad);
            Use(quad, 8);
        } else if (a->type == SkelAttachmentType::Mesh || a->type == SkelAttachmentType::WeightedMesh) {
            const auto* mesh = static_cast<const SkelMeshAttachment*>(a);
            // Two floats per vertex, in a buffer reused between slots. With 4 vertices it holds 8
            // floats, so triangle index 3 reads world[6] and uvs[7], and an index of 4 would be
            // out of range.
            world.resize(mesh->vertexCount * 2);
            mesh->ComputeWorldVertices(*slot, world.data());
            for (int index : mesh->triangles) g_Sink = g_Sink + world[index * 2] + mesh->uvs[index * 2 + 1];
        }
    }
}

} // namespace

void Skeleton_CreatePageTexture(SkelAtlasPage* page, const char*) { page->texture = 1; }
void Skeleton_DisposePageTexture(SkelAtlasPage*) {}
char* Skeleton_ReadFile(const char*, int*) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SkelAtlas* atlas = [] {
        auto* a = new SkelAtlas();
        SkelAtlasPage* page = a->AddPage("page.png", 64, 32, 1);
        a->AddRegion(page, "plain", 2, 4, 10, 6);
        SkelAtlasRegion* turned = a->AddRegion(page, "turned", 20, 2, 8, 12);
        turned->rotate = true;
        // The flag is set after AddRegion has returned, so the texture coordinates have to be
        // worked out again from it.
        turned->UpdateUVs();
        a->AddRegion(page, "trimmed", 40, 0, 6, 4);
        a->AddRegion(page, "r", 0, 0, 8, 8);
        return a;
    }();
    SkelJsonReader reader(atlas);
    auto skeletonData = reader.ReadSkeletonData(reinterpret_cast<const char*>(data), size);
    if (!skeletonData) return 0;

    SkelSkeleton skeleton(*skeletonData);
    SkelAnimationStateData mixes(*skeletonData);
    mixes.defaultMix = 0.1f;
    SkelAnimationState state(mixes);
    SkelBounds bounds;
    // The input's length picks the options, leaving the text untouched: size 7 gives y down, flipX
    // and track 1.
    Skeleton_SetYDown(size & 1);
    skeleton.flipX = size & 2;
    std::vector<SkelSkin*> skins = {nullptr};
    for (const auto& s : skeletonData->skins) skins.push_back(s.get());
    for (SkelSkin* skin : skins) {
        skeleton.SetSkin(skin);
        skeleton.SetToSetupPose();
        for (const auto& animation : skeletonData->animations) {
            state.SetAnimation(static_cast<int>(size % 3), animation.get(), true);
            // The steps add up to 0, 0.05, 0.35 and 2.05, so poses are taken both inside the 0.1
            // mix and well after it.
            for (float step : {0.0f, 0.05f, 0.3f, 1.7f}) {
                state.Update(step);
                state.Apply(skeleton);
                skeleton.UpdateWorldTransform();
                DrawSlots(skeleton);
                bounds.Update(skeleton, true);
                g_Sink = g_Sink + (bounds.ContainsPoint(1, 1) != nullptr) + (bounds.IntersectsSegment(-5, -5, 5, 5) != nullptr);
            }
        }
        // When the data has no animations, this is the only pose drawn for the skin.
        skeleton.UpdateWorldTransform();
        DrawSlots(skeleton);
    }
    return 0;
}
