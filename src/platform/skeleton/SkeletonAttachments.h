// What a slot can show: textured quads (regions), meshes with their own
// vertices or weighted over several bones, and bounding polygons; and the
// loader that binds them to atlas regions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct SkelAtlasPage;
struct SkelAtlasRegion;
class SkelAtlas;
class SkelBone;
class SkelSlot;
class SkelSkeleton;

enum class SkelAttachmentType { Region, Mesh, WeightedMesh, BoundingBox };

class SkelAttachment {
public:
    SkelAttachment(SkelAttachmentType type, std::string name) : type(type), name(std::move(name)) {}
    virtual ~SkelAttachment() = default;
    const SkelAttachmentType type;
    std::string name;
};

// A quad of width x height centred on (x, y) in its bone, turned by
// `rotation` degrees and scaled. Corners come out bottom-left, top-left,
// top-right, bottom-right (in the attachment's own y-up frame), as x, y pairs.
class SkelRegionAttachment : public SkelAttachment {
public:
    explicit SkelRegionAttachment(std::string name) : SkelAttachment(SkelAttachmentType::Region, std::move(name)) {}

    // The quad as two triangles over its corners.
    static constexpr int kTriangles[6] = {0, 1, 2, 2, 3, 0};

    std::string path;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
    float r = 1, g = 1, b = 1, a = 1;
    float offset[8] = {};                   // corners in the bone's frame, from UpdateOffset
    float uvs[8] = {};                      // texture coordinates of the corners
    const SkelAtlasPage* page = nullptr;    // whose texture to draw with
    // The packed part of the image inside its original rectangle.
    float regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0;
    float regionOriginalWidth = 0, regionOriginalHeight = 0;

    void SetRegion(const SkelAtlasRegion& region);      // UVs, page and the packed rectangle
    void SetUVs(float u, float v, float u2, float v2, bool rotate);
    void UpdateOffset();                                // after changing position, size or scale
    void ComputeWorldVertices(const SkelBone& bone, float out[8]) const;
};

// A triangle mesh. Unweighted: `vertices` holds x, y per vertex in the bone's
// frame. Weighted: per vertex `bones` holds the count of influences followed
// by that many bone indexes, and `weights` holds x, y, weight per influence.
class SkelMeshAttachment : public SkelAttachment {
public:
    SkelMeshAttachment(std::string name, bool weighted)
        : SkelAttachment(weighted ? SkelAttachmentType::WeightedMesh : SkelAttachmentType::Mesh, std::move(name)) {}

    bool Weighted() const { return type == SkelAttachmentType::WeightedMesh; }

    std::string path;
    int vertexCount = 0;
    std::vector<float> vertices;
    std::vector<int> bones;
    std::vector<float> weights;
    std::vector<float> regionUVs;           // 0..1 over the region, as the skeleton text gives them
    std::vector<float> uvs;                 // on the page, from UpdateUVs
    std::vector<int> triangles;             // vertex indexes, three per triangle
    int hullLength = 0;
    float width = 0, height = 0;
    float r = 1, g = 1, b = 1, a = 1;
    const SkelAtlasPage* page = nullptr;
    float regionU = 0, regionV = 0, regionU2 = 1, regionV2 = 1;
    bool regionRotate = false;

    // Count of floats a deform key carries: two per vertex, or per influence when weighted.
    int DeformLength() const { return Weighted() ? static_cast<int>(weights.size() / 3 * 2) : vertexCount * 2; }
    void SetRegion(const SkelAtlasRegion& region);
    void UpdateUVs();
    // vertexCount x, y pairs; a slot's deform (when its length fits) moves
    // the vertices (unweighted: replaces them; weighted: adds to each influence).
    void ComputeWorldVertices(const SkelSlot& slot, float* out) const;
};

class SkelBoundingBoxAttachment : public SkelAttachment {
public:
    explicit SkelBoundingBoxAttachment(std::string name)
        : SkelAttachment(SkelAttachmentType::BoundingBox, std::move(name)) {}
    std::vector<float> vertices;            // x, y pairs in the bone's frame
    void ComputeWorldVertices(const SkelBone& bone, float* out) const;
};

// Binds attachments to the regions of an atlas by their path. An atlas loader
// without an atlas makes attachments that draw nothing (no page).
class SkelAtlasAttachmentLoader {
public:
    explicit SkelAtlasAttachmentLoader(const SkelAtlas* atlas) : atlas_(atlas) {}

    // A region attachment named `name` for the region `path`; null with an
    // error text when the atlas has no such region. The caller owns it.
    std::unique_ptr<SkelRegionAttachment> NewRegionAttachment(std::string_view name, std::string_view path,
                                                              std::string& error) const;
    bool BindMesh(SkelMeshAttachment& mesh, std::string_view path, std::string& error) const;

private:
    const SkelAtlasRegion* Find(std::string_view path, std::string_view name, std::string& error) const;
    const SkelAtlas* atlas_;
};
