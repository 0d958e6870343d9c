/*
 * Ties attachments to the atlas rectangles they are textured from and computes their vertices in
 * world space. The loader looks a region up by path and passes it to SetRegion, which copies page,
 * texture coordinates and, for a quad, the packed sizes. For a quad, UpdateOffset then bakes size,
 * scale, rotation and trimming into corners in the bone's frame, and ComputeWorldVertices merely
 * sends those through the bone. A mesh has no such step; it reads the slot's deform when its world
 * vertices are computed.
 */
#include "platform/skeleton/SkeletonAttachments.h"

#include "platform/skeleton/SkeletonAtlas.h"
#include "platform/skeleton/SkeletonPose.h"

#include <cmath>

// Leaves `offset` as it was, so UpdateOffset has to run afterwards for the new packed sizes to
// show. The page pointer is borrowed from the region.
void SkelRegionAttachment::SetRegion(const SkelAtlasRegion& region)
{
    page = region.page;
    regionOffsetX = static_cast<float>(region.offsetX);
    regionOffsetY = static_cast<float>(region.offsetY);
    regionWidth = static_cast<float>(region.width);
    regionHeight = static_cast<float>(region.height);
    regionOriginalWidth = static_cast<float>(region.originalWidth);
    regionOriginalHeight = static_cast<float>(region.originalHeight);
    SetUVs(region.u, region.v, region.u2, region.v2, region.rotate);
}

// Corner order bottom-left, top-left, top-right, bottom-right. The page's v
// grows downwards, so an unrotated bottom edge sits at v2. A rotated region
// was stored turned a quarter counter-clockwise: its image's left edge lies
// along the packed rectangle's bottom.
void SkelRegionAttachment::SetUVs(float u, float v, float u2, float v2, bool rotate)
{
    // With u 0, v 0, u2 1, v2 0.5 the image's bottom-left corner takes (0, 0.5) plain but (1, 0.5)
    // turned.
    const float plain[8] = {u, v2, u, v, u2, v, u2, v2};
    const float turned[8] = {u2, v2, u, v2, u, v, u2, v};
    const float* src = rotate ? turned : plain;
    for (int i = 0; i < 8; ++i) uvs[i] = src[i];
}

void SkelRegionAttachment::UpdateOffset()
{
    // With no original size the quad's own size stands in, so the pixel ratio becomes 1 and the
    // full width x height is drawn.
    const float ow = regionOriginalWidth > 0 ? regionOriginalWidth : width;
    const float oh = regionOriginalHeight > 0 ? regionOriginalHeight : height;
    const float rw = regionOriginalWidth > 0 ? regionWidth : width;
    const float rh = regionOriginalHeight > 0 ? regionHeight : height;
    // Pixels of the original image to units of the attachment.
    const float sx = ow > 0 ? width / ow * scaleX : 0.0f;
    const float sy = oh > 0 ? height / oh * scaleY : 0.0f;
    // Example: width 100, original width 50, scaleX 1 give sx 2; an offset of 5 and a packed width
    // of 40 then put left at -50 + 10 = -40 and right at 40.
    const float left = -width / 2 * scaleX + regionOffsetX * sx;
    const float bottom = -height / 2 * scaleY + regionOffsetY * sy;
    const float right = left + rw * sx;
    const float top = bottom + rh * sy;
    const float rad = rotation * 3.14159265358979323846f / 180.0f;
    const float cs = std::cos(rad), sn = std::sin(rad);
    const float corners[8] = {left, bottom, left, top, right, top, right, bottom};
    // Rotation is about the attachment's centre, so x and y are added after it.
    for (int i = 0; i < 8; i += 2) {
        offset[i] = corners[i] * cs - corners[i + 1] * sn + x;
        offset[i + 1] = corners[i] * sn + corners[i + 1] * cs + y;
    }
}

void SkelRegionAttachment::ComputeWorldVertices(const SkelBone& bone, float out[8]) const
{
    for (int i = 0; i < 8; i += 2) bone.LocalToWorld(offset[i], offset[i + 1], out[i], out[i + 1]);
}

void SkelMeshAttachment::SetRegion(const SkelAtlasRegion& region)
{
    page = region.page;
    regionU = region.u;
    regionV = region.v;
    regionU2 = region.u2;
    regionV2 = region.v2;
    regionRotate = region.rotate;
    UpdateUVs();
}

// Must run again when regionUVs or the region fields change. The initial region 0..1 maps
// regionUVs onto themselves.
void SkelMeshAttachment::UpdateUVs()
{
    uvs.resize(regionUVs.size());
    const float w = regionU2 - regionU, h = regionV2 - regionV;
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        // Same turn as in SetUVs: the image's top-left (0, 0) lands on (regionU, regionV2).
        if (regionRotate) {
            uvs[i] = regionU + regionUVs[i + 1] * w;
            uvs[i + 1] = regionV + (1 - regionUVs[i]) * h;
        } else {
            uvs[i] = regionU + regionUVs[i] * w;
            uvs[i + 1] = regionV + regionUVs[i + 1] * h;
        }
    }
}

void SkelMeshAttachment::ComputeWorldVertices(const SkelSlot& slot, float* out) const
{
    // A deform of another length, such as an empty one, is ignored and the mesh keeps its own
    // shape.
    const bool deformed = static_cast<int>(slot.deform.size()) == DeformLength() && DeformLength() > 0;
    if (!Weighted()) {
        const float* v = deformed ? slot.deform.data() : vertices.data();
        for (int i = 0; i < vertexCount * 2; i += 2) slot.bone.LocalToWorld(v[i], v[i + 1], out[i], out[i + 1]);
        return;
    }
    const auto& skeletonBones = slot.skeleton.bones;
    // b walks `bones`, while w counts influences across the whole mesh and is not reset per
    // vertex. With bones {2, 0, 3, 1, 0}, vertex 0 uses influences 0 and 1 on bones 0 and 3, and
    // vertex 1 uses influence 2 on bone 0.
    size_t b = 0, w = 0;
    for (int i = 0; i < vertexCount; ++i) {
        float wx = 0, wy = 0;
        const int count = bones[b++];
        for (int j = 0; j < count; ++j, ++w) {
            const SkelBone& bone = *skeletonBones[bones[b++]];
            float lx = weights[w * 3], ly = weights[w * 3 + 1];
            const float weight = weights[w * 3 + 2];
            if (deformed) {
                lx += slot.deform[w * 2];
                ly += slot.deform[w * 2 + 1];
            }
            float px, py;
            bone.LocalToWorld(lx, ly, px, py);
            // Weights are not divided by their sum here.
            wx += px * weight;
            wy += py * weight;
        }
        out[i * 2] = wx;
        out[i * 2 + 1] = wy;
    }
}

void SkelBoundingBoxAttachment::ComputeWorldVertices(const SkelBone& bone, float* out) const
{
    for (size_t i = 0; i + 1 < vertices.size(); i += 2)
        bone.LocalToWorld(vertices[i], vertices[i + 1], out[i], out[i + 1]);
}

// Dereferences atlas_, so both callers test it for null first.
const SkelAtlasRegion* SkelAtlasAttachmentLoader::Find(std::string_view path, std::string_view name,
                                                       std::string& error) const
{
    const SkelAtlasRegion* region = atlas_->FindRegion(path);
    if (!region)
        error = "attachment \"" + std::string(name) + "\": region \"" + std::string(path) + "\" is not in the atlas";
    return region;
}

std::unique_ptr<SkelRegionAttachment> SkelAtlasAttachmentLoader::NewRegionAttachment(
    std::string_view name, std::string_view path, std::string& error) const
{
    auto attachment = std::make_unique<SkelRegionAttachment>(std::string(name));
    attachment->path = std::string(path);
    if (atlas_) {
        const SkelAtlasRegion* region = Find(path, name, error);
        if (!region) return nullptr;
        attachment->SetRegion(*region);
    }
    return attachment;
}

// Without an atlas the uvs are still filled, from the region fields as they stand, and no page is
// set.
bool SkelAtlasAttachmentLoader::BindMesh(SkelMeshAttachment& mesh, std::string_view path, std::string& error) const
{
    mesh.path = std::string(path);
    if (!atlas_) {
        mesh.UpdateUVs();
        return true;
    }
    const SkelAtlasRegion* region = Find(path, mesh.name, error);
    if (!region) return false;
    mesh.SetRegion(*region);
    return true;
}
