// A posed skeleton: the bones' local values and world transforms, slots with
// their colours and attachments, the skin and the draw order.
#pragma once

#include "platform/skeleton/SkeletonData.h"

#include <memory>
#include <string_view>
#include <vector>

// Process-wide: when set, world y grows downwards (screen coordinates); the
// skeleton text's y-up values are mirrored on the way. Set it before posing.
void Skeleton_SetYDown(bool yDown);
bool Skeleton_YDown();

class SkelSkeleton;

class SkelBone {
public:
    SkelBone(const SkelBoneData& data, SkelBone* parent) : data(data), parent(parent) { SetToSetupPose(); }
    void SetToSetupPose();

    // World position of a point given in this bone's frame.
    void LocalToWorld(float lx, float ly, float& wx, float& wy) const
    {
        wx = a * lx + b * ly + worldX;
        wy = c * lx + d * ly + worldY;
    }
    // The world angle (degrees) and scales in the skeleton's own y-up frame,
    // before its flips and the y-down mirror.
    float WorldRotation() const;
    float WorldScaleX() const;
    float WorldScaleY() const;

    const SkelBoneData& data;
    SkelBone* const parent;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;   // local values
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;   // world transform

private:
    friend class SkelSkeleton;
    // The transform in the skeleton's own frame (no position, flips or mirror).
    float ma_ = 1, mb_ = 0, mc_ = 0, md_ = 1, mx_ = 0, my_ = 0;
};

class SkelSlot {
public:
    SkelSlot(const SkelSlotData& data, SkelBone& bone, SkelSkeleton& skeleton)
        : data(data), bone(bone), skeleton(skeleton) {}
    // Changing the attachment drops the deform made for the old one.
    void SetAttachment(SkelAttachment* attachment);
    SkelAttachment* Attachment() const { return attachment_; }

    const SkelSlotData& data;
    SkelBone& bone;
    SkelSkeleton& skeleton;
    float r = 1, g = 1, b = 1, a = 1;
    std::vector<float> deform;              // mesh deform set by animations

private:
    SkelAttachment* attachment_ = nullptr;
};

class SkelSkeleton {
public:
    explicit SkelSkeleton(const SkelSkeletonData& data);
    SkelSkeleton(const SkelSkeleton&) = delete;
    SkelSkeleton& operator=(const SkelSkeleton&) = delete;

    void UpdateWorldTransform();
    void SetToSetupPose();
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();

    SkelBone* RootBone() { return bones.empty() ? nullptr : bones.front().get(); }
    SkelBone* FindBone(std::string_view name) const;
    SkelSlot* FindSlot(std::string_view name) const;
    int FindSlotIndex(std::string_view name) const;

    // Sets the skin. Slots showing an attachment of the old skin take the
    // attachment of the same name from the new one; without an old skin the
    // slots take their setup attachments from the new skin. Null: no skin.
    void SetSkin(SkelSkin* skin);
    bool SetSkin(std::string_view name);    // false (nothing changes) when no skin has the name
    SkelSkin* Skin() const { return skin_; }

    // From the skin, else from the default skin.
    SkelAttachment* GetAttachment(int slot, std::string_view name) const;
    // Empty name removes the attachment. False when the slot or the attachment is missing.
    bool SetAttachment(std::string_view slot, std::string_view name);

    const SkelSkeletonData& data;
    std::vector<std::unique_ptr<SkelBone>> bones;
    std::vector<std::unique_ptr<SkelSlot>> slots;
    std::vector<SkelSlot*> drawOrder;
    float r = 1, g = 1, b = 1, a = 1;
    float x = 0, y = 0;
    bool flipX = false, flipY = false;

private:
    SkelSkin* skin_ = nullptr;
};
