/*
 * Holds a skeleton's live pose: bones and slots are built from skeleton data, reset to its setup
 * values, and given attachments through skins. Callers change the local bone fields, then run
 * UpdateWorldTransform, which derives the world values; until it runs, those still show the
 * earlier pose. Attachment lookups by name go through GetAttachment, which tries the current skin
 * before the default one. The y-down setting is a single flag shared by all skeletons.
 */
#include "platform/skeleton/SkeletonPose.h"

#include <cmath>

namespace {

// Read during UpdateWorldTransform, so a change reaches a skeleton's world values only at its next
// update.
bool g_YDown = false;
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

} // namespace

void Skeleton_SetYDown(bool yDown) { g_YDown = yDown; }
bool Skeleton_YDown() { return g_YDown; }

void SkelBone::SetToSetupPose()
{
    x = data.x;
    y = data.y;
    rotation = data.rotation;
    scaleX = data.scaleX;
    scaleY = data.scaleY;
}

// Uses the matrix from before mirroring, so flips and y-down do not alter the angle. In degrees:
// ma_ = 0, mc_ = 1 gives 90.
float SkelBone::WorldRotation() const { return std::atan2(mc_, ma_) / kDegRad; }
// The length of a matrix column, so the sign is lost: a root bone with scaleX -2 reports 2.
float SkelBone::WorldScaleX() const { return std::hypot(ma_, mc_); }
float SkelBone::WorldScaleY() const { return std::hypot(mb_, md_); }

void SkelSlot::SetAttachment(SkelAttachment* attachment)
{
    // Deform values fit one attachment only; setting the same attachment again keeps them.
    if (attachment != attachment_) deform.clear();
    attachment_ = attachment;
}

SkelSkeleton::SkelSkeleton(const SkelSkeletonData& data) : data(data)
{
    bones.reserve(data.bones.size());
    // A parent must precede its children in the data, because bones[bd.parent] has to exist
    // already. A negative parent marks a root.
    for (const SkelBoneData& bd : data.bones)
        bones.push_back(std::make_unique<SkelBone>(bd, bd.parent >= 0 ? bones[bd.parent].get() : nullptr));
    slots.reserve(data.slots.size());
    for (const SkelSlotData& sd : data.slots) slots.push_back(std::make_unique<SkelSlot>(sd, *bones[sd.bone], *this));
    SetSlotsToSetupPose();
}

// Each bone's transform in the skeleton's frame is its parent's times its
// local T(x, y) R(rotation) S(scaleX, scaleY). A bone that does not inherit
// rotation or scale takes its parent's position only, with the parent's
// world rotation and scales applied only where inherited. The world transform
// then mirrors by the flips (and y-down) and moves to the skeleton's position.
void SkelSkeleton::UpdateWorldTransform()
{
    const float fx = flipX ? -1.0f : 1.0f;
    // flipY and y-down cancel out: with both set, fy is 1.
    const float fy = (flipY != g_YDown) ? -1.0f : 1.0f;
    // Relies on parents coming first, so that p's matrix is from this pass.
    for (auto& bp : bones) {
        SkelBone& bone = *bp;
        const float rad = bone.rotation * kDegRad;
        const float cs = std::cos(rad), sn = std::sin(rad);
        float la = cs * bone.scaleX, lb = -sn * bone.scaleY, lc = sn * bone.scaleX, ld = cs * bone.scaleY;
        const SkelBone* p = bone.parent;
        if (!p) {
            bone.ma_ = la; bone.mb_ = lb; bone.mc_ = lc; bone.md_ = ld;
            bone.mx_ = bone.x; bone.my_ = bone.y;
        } else {
            // The position takes the parent's full matrix, whatever the bone inherits.
            bone.mx_ = p->ma_ * bone.x + p->mb_ * bone.y + p->mx_;
            bone.my_ = p->mc_ * bone.x + p->md_ * bone.y + p->my_;
            float pa = p->ma_, pb = p->mb_, pc = p->mc_, pd = p->md_;
            if (!bone.data.inheritRotation || !bone.data.inheritScale) {
                // Rebuilds the parent's matrix from its angle and column lengths, which drops
                // shear. For a parent turned 90 degrees at scale 2, without inherited scale, pa,
                // pb, pc, pd become about 0, -1, 1, 0.
                const float pr = bone.data.inheritRotation ? std::atan2(pc, pa) : 0.0f;
                const float psx = bone.data.inheritScale ? std::hypot(pa, pc) : 1.0f;
                const float psy = bone.data.inheritScale ? std::hypot(pb, pd) : 1.0f;
                const float pcs = std::cos(pr), psn = std::sin(pr);
                pa = pcs * psx; pb = -psn * psy; pc = psn * psx; pd = pcs * psy;
            }
            bone.ma_ = pa * la + pb * lc;
            bone.mb_ = pa * lb + pb * ld;
            bone.mc_ = pc * la + pd * lc;
            bone.md_ = pc * lb + pd * ld;
        }
        // The mirrored result goes into separate fields because children multiply by ma_ to my_;
        // mirroring those would apply the flip again at each level. The skeleton's position is
        // added after the flip: mx_ = 10, x = 100 with flipX gives 90.
        bone.a = fx * bone.ma_;
        bone.b = fx * bone.mb_;
        bone.c = fy * bone.mc_;
        bone.d = fy * bone.md_;
        bone.worldX = fx * bone.mx_ + x;
        bone.worldY = fy * bone.my_ + y;
    }
}

void SkelSkeleton::SetToSetupPose()
{
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

void SkelSkeleton::SetBonesToSetupPose()
{
    for (auto& b : bones) b->SetToSetupPose();
}

void SkelSkeleton::SetSlotsToSetupPose()
{
    // Restores the data's slot order, discarding any reordering.
    drawOrder.clear();
    for (auto& sp : slots) {
        SkelSlot& s = *sp;
        drawOrder.push_back(&s);
        s.r = s.data.r;
        s.g = s.data.g;
        s.b = s.data.b;
        s.a = s.data.a;
        s.SetAttachment(s.data.attachmentName.empty() ? nullptr : GetAttachment(s.data.index, s.data.attachmentName));
        // Still needed after SetAttachment, which keeps deform when the attachment has not
        // changed.
        s.deform.clear();
    }
}

SkelBone* SkelSkeleton::FindBone(std::string_view name) const
{
    for (const auto& b : bones)
        if (b->data.name == name) return b.get();
    return nullptr;
}

SkelSlot* SkelSkeleton::FindSlot(std::string_view name) const
{
    int i = FindSlotIndex(name);
    return i < 0 ? nullptr : slots[i].get();
}

int SkelSkeleton::FindSlotIndex(std::string_view name) const { return data.FindSlot(name); }

void SkelSkeleton::SetSkin(SkelSkin* skin)
{
    // A null skin leaves the slots' attachments as they are. When replacing a skin, only slots
    // still showing one of its attachments switch, and only if the new skin has the same slot and
    // name. With no previous skin, the setup attachment names are looked up instead.
    if (skin) {
        if (skin_) {
            for (const auto& [key, attachment] : skin_->Entries()) {
                SkelSlot& slot = *slots[key.first];
                if (slot.Attachment() == attachment.get())
                    if (SkelAttachment* next = skin->GetAttachment(key.first, key.second)) slot.SetAttachment(next);
            }
        } else {
            for (auto& sp : slots) {
                if (sp->data.attachmentName.empty()) continue;
                if (SkelAttachment* next = skin->GetAttachment(sp->data.index, sp->data.attachmentName))
                    sp->SetAttachment(next);
            }
        }
    }
    // Assigned last, since the loop above needs the old skin's entries.
    skin_ = skin;
}

bool SkelSkeleton::SetSkin(std::string_view name)
{
    SkelSkin* skin = data.FindSkin(name);
    // An unknown name keeps the current skin.
    if (!skin) return false;
    SetSkin(skin);
    return true;
}

SkelAttachment* SkelSkeleton::GetAttachment(int slot, std::string_view name) const
{
    if (skin_)
        if (SkelAttachment* a = skin_->GetAttachment(slot, name)) return a;
    return data.defaultSkin ? data.defaultSkin->GetAttachment(slot, name) : nullptr;
}

bool SkelSkeleton::SetAttachment(std::string_view slotName, std::string_view name)
{
    const int index = FindSlotIndex(slotName);
    if (index < 0) return false;
    // An empty name clears the slot and counts as success, whereas a name not found returns false
    // and leaves the slot untouched.
    if (name.empty()) {
        slots[index]->SetAttachment(nullptr);
        return true;
    }
    SkelAttachment* attachment = GetAttachment(index, name);
    if (!attachment) return false;
    slots[index]->SetAttachment(attachment);
    return true;
}
