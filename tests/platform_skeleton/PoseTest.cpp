// Posing: world transforms of bones under flips and y-down against a plain
// affine model, skins and attachments on slots, and the world vertices and
// texture coordinates of regions, meshes and weighted meshes.
#include "SkeletonTestHost.h"

#include "platform/skeleton/SkeletonPose.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using SkeletonPosing = SkeletonTest;

// An absolute tolerance, well above the step between neighbouring floats, which is about 1.5e-5
// near 200. The tests that use it set local values, flips and y-down first, then call
// UpdateWorldTransform, and read world values or compute vertices after that, because it is the
// update that carries a local change into the world.
constexpr float kTolerance = 1e-3f;

// Rows of chain_world.txt, made by make_chain_world.py from the affine model.
TEST_F(SkeletonPosing, ThreeBoneChainAgainstTheAffineModel)
{
    std::ifstream in(SkeletonTestData("chain_world.txt"));
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        // A row is 5 settings (flipX, flipY, y-down, x, y), 3 bones of 6 values and 8 expected
        // values, so the bones start at 5, 11 and 17 and the expected values at 23.
        float f[5 + 18 + 8];
        for (float& v : f) s >> v;
        // Stops on a row that is short or blank; reaching the end of the line with the last value
        // is no failure.
        ASSERT_TRUE(s) << line;
        SkelSkeletonData data;
        for (int i = 0; i < 3; ++i) {
            SkelBoneData b;
            b.name = "b" + std::to_string(i);
            b.index = i;
            // Makes a plain chain: -1 for the root, then 0 and 1.
            b.parent = i - 1;
            const float* p = &f[5 + i * 6];
            b.x = p[0]; b.y = p[1]; b.rotation = p[2]; b.scaleX = p[3]; b.scaleY = p[4]; b.length = p[5];
            data.bones.push_back(b);
        }
        SkelSkeleton skeleton(data);
        skeleton.flipX = f[0] != 0;
        skeleton.flipY = f[1] != 0;
        Skeleton_SetYDown(f[2] != 0);
        skeleton.x = f[3];
        skeleton.y = f[4];
        skeleton.UpdateWorldTransform();
        const float* want = &f[23];
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(skeleton.bones[i]->worldX, want[i * 2], kTolerance) << line << " bone " << i;
            EXPECT_NEAR(skeleton.bones[i]->worldY, want[i * 2 + 1], kTolerance) << line << " bone " << i;
        }
        float tx, ty;
        // A bone runs along its own x axis, so (length, 0) is its tip. The tip shows the last
        // bone's rotation and scale, which its origin does not.
        skeleton.bones[2]->LocalToWorld(data.bones[2].length, 0, tx, ty);
        EXPECT_NEAR(tx, want[6], kTolerance) << line;
        EXPECT_NEAR(ty, want[7], kTolerance) << line;
        ++rows;
    }
    // Without this count a missing file would pass, as the loop would not run.
    EXPECT_EQ(rows, 32);
}

TEST_F(SkeletonPosing, BoneSetupLocalAndWorldValues)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    SkelSkeleton skeleton(*rig.data);
    skeleton.UpdateWorldTransform();
    SkelBone* upper = skeleton.FindBone("upper");
    SkelBone* lower = skeleton.FindBone("lower");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(skeleton.FindBone("nope"), nullptr);
    EXPECT_EQ(skeleton.RootBone()->data.name, "root");
    EXPECT_EQ(lower->parent, upper);
    // upper sits at (10, 0) turned by 90 degrees, so lower's 20 along upper's x axis goes up to
    // (10, 20). Its world rotation is 90 - 45 = 45.
    EXPECT_NEAR(lower->worldX, 10, kTolerance);
    EXPECT_NEAR(lower->worldY, 20, kTolerance);
    EXPECT_NEAR(upper->WorldRotation(), 90, kTolerance);
    EXPECT_NEAR(lower->WorldRotation(), 45, kTolerance);
    EXPECT_NEAR(lower->WorldScaleX(), 1, kTolerance);

    // Local values move the pose; the setup pose brings it back.
    skeleton.RootBone()->scaleX = 2;
    skeleton.RootBone()->scaleY = 3;
    upper->rotation = 0;
    skeleton.UpdateWorldTransform();
    // With upper straight, lower is 10 + 20 = 30 along the root's x axis, doubled to 60. lower
    // itself is still turned by -45 degrees (0.785398 radians), so the root's uneven scale
    // stretches its x axis to the length of (2 cos, 3 sin), about 2.55.
    EXPECT_NEAR(lower->worldX, 60, kTolerance);
    EXPECT_NEAR(lower->worldY, 0, kTolerance);
    EXPECT_NEAR(lower->WorldScaleX(), std::hypot(2 * std::cos(-0.785398f), 3 * std::sin(-0.785398f)), kTolerance);
    // Posing changes the bone's own rotation and leaves the setup value alone, so the reset below
    // has something to go back to.
    EXPECT_FLOAT_EQ(upper->data.rotation, 90);
    skeleton.SetBonesToSetupPose();
    EXPECT_FLOAT_EQ(upper->rotation, 90);
    EXPECT_FLOAT_EQ(skeleton.RootBone()->scaleX, 1);

    struct Case { bool flipX, flipY, yDown; float x, y; };
    // flipX negates x; flipY and y-down each negate y, so together they cancel and (10, 20)
    // returns. The reset above put back local values, and the update in the loop brings the world
    // values after them.
    const Case kCases[] = {{false, false, false, 10, 20}, {true, false, false, -10, 20},
                           {false, true, false, 10, -20}, {false, false, true, 10, -20},
                           {false, true, true, 10, 20},   {true, false, true, -10, -20}};
    for (const Case& c : kCases) {
        skeleton.flipX = c.flipX;
        skeleton.flipY = c.flipY;
        Skeleton_SetYDown(c.yDown);
        skeleton.UpdateWorldTransform();
        EXPECT_NEAR(lower->worldX, c.x, kTolerance) << c.flipX << c.flipY << c.yDown;
        EXPECT_NEAR(lower->worldY, c.y, kTolerance) << c.flipX << c.flipY << c.yDown;
    }
}

TEST_F(SkeletonPosing, BonesThatDoNotInheritRotationOrScale)
{
    SkelSkeletonData data;
    data.bones.resize(3);
    for (int i = 0; i < 3; ++i) { data.bones[i].index = i; data.bones[i].name = "b" + std::to_string(i); }
    data.bones[0].rotation = 90;
    data.bones[0].scaleX = data.bones[0].scaleY = 2;
    // Both children hang on a root turned by 90 degrees and scaled by 2, and each leaves out one
    // of the two. The first one's position still takes both: 5 along x is scaled to 10 and turned
    // to (0, 10).
    data.bones[1].parent = 0; data.bones[1].x = 5; data.bones[1].inheritRotation = false;
    data.bones[2].parent = 0; data.bones[2].x = 5; data.bones[2].inheritScale = false;
    SkelSkeleton skeleton(data);
    skeleton.UpdateWorldTransform();
    const SkelBone& noTurn = *skeleton.bones[1];
    const SkelBone& noScale = *skeleton.bones[2];
    EXPECT_NEAR(noTurn.worldX, 0, kTolerance);     // placed by the whole parent
    EXPECT_NEAR(noTurn.worldY, 10, kTolerance);
    EXPECT_NEAR(noTurn.WorldRotation(), 0, kTolerance);
    EXPECT_NEAR(noTurn.WorldScaleX(), 2, kTolerance);
    EXPECT_NEAR(noScale.WorldRotation(), 90, kTolerance);
    EXPECT_NEAR(noScale.WorldScaleX(), 1, kTolerance);
}

TEST_F(SkeletonPosing, SkinsAndSlotAttachments)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    SkelSkeleton skeleton(*rig.data);
    SkelSlot* plain = skeleton.FindSlot("plain");
    SkelSlot* body = skeleton.FindSlot("body");
    ASSERT_TRUE(plain && body);
    EXPECT_EQ(skeleton.FindSlotIndex("body"), 2);
    EXPECT_EQ(skeleton.FindSlot("nope"), nullptr);
    // No skin set: setup attachments come from the default skin.
    EXPECT_EQ(skeleton.Skin(), nullptr);
    ASSERT_TRUE(plain->Attachment());
    EXPECT_EQ(static_cast<SkelRegionAttachment*>(plain->Attachment())->path, "plain");
    EXPECT_EQ(body->Attachment()->name, "quad");

    // A skin name that is not found returns false and leaves the current skin as it was.
    EXPECT_FALSE(skeleton.SetSkin("nope"));
    EXPECT_EQ(skeleton.Skin(), nullptr);
    EXPECT_TRUE(skeleton.SetSkin("alt"));
    EXPECT_EQ(skeleton.Skin()->name, "alt");
    // The slot showed the default skin's plain; setting alt swaps in alt's attachment of the same
    // name.
    EXPECT_EQ(static_cast<SkelRegionAttachment*>(plain->Attachment())->path, "trimmed");
    EXPECT_EQ(body->Attachment()->name, "quad");   // alt has none: the default skin's stays
    // From alt back to default: what alt showed is exchanged by name.
    EXPECT_TRUE(skeleton.SetSkin("default"));
    EXPECT_EQ(static_cast<SkelRegionAttachment*>(plain->Attachment())->path, "plain");

    struct Case { const char* slot; const char* name; bool ok; const char* shows; };
    // The steps run on one skeleton, so each starts from what the last one left: the two failing
    // calls still show turnedquad. An empty name is a valid request that clears the slot, told
    // apart from a failure by its true result; shows is null there.
    const Case kCases[] = {
        {"body", "turnedquad", true, "turnedquad"}, {"body", "nope", false, "turnedquad"},
        {"nope", "quad", false, "turnedquad"},       {"body", "", true, nullptr},
        {"body", "quad", true, "quad"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(skeleton.SetAttachment(c.slot, c.name), c.ok) << c.slot << " " << c.name;
        if (c.shows) {
            ASSERT_TRUE(body->Attachment());
            EXPECT_EQ(body->Attachment()->name, c.shows);
        } else {
            EXPECT_EQ(body->Attachment(), nullptr);
        }
    }
    skeleton.SetSkin(nullptr);
    EXPECT_EQ(skeleton.Skin(), nullptr);
    // Colour and attachment are both changed, so the reset has to restore both. With no skin set,
    // the name quad is found in the default skin.
    body->r = 0.5f;
    skeleton.SetAttachment("body", "");
    skeleton.SetSlotsToSetupPose();
    EXPECT_EQ(body->Attachment()->name, "quad");
    EXPECT_FLOAT_EQ(body->r, 1);
}

// Corners bottom-left, top-left, top-right, bottom-right, worked by hand for
// the rig's regions on a root bone at (100, 200).
TEST_F(SkeletonPosing, RegionCornersAndUVs)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    SkelSkeleton skeleton(*rig.data);
    skeleton.x = 100;
    skeleton.y = 200;
    skeleton.UpdateWorldTransform();
    struct Case { const char* slot; const char* skin; float xy[8]; float uv[8]; };
    const float u = 2 / 64.f, v = 4 / 32.f, u2 = 12 / 64.f, v2 = 10 / 32.f;
    const float tu = 20 / 64.f, tv = 2 / 32.f, tu2 = 32 / 64.f, tv2 = 10 / 32.f;
    // A region is centred on its own position: 10 x 6 about (100, 200) gives 95..105 by 197..203.
    // The turned one is 8 x 12 before turning, so its bottom-left (-4, -6) turns to (6, -4) and
    // lands at (116, 201). The trimmed one starts at 95 + 1 and 196 + 2, the corner of the 10 x 8
    // original plus its offset. v grows down the page, so plain's bottom corners take v2.
    const Case kCases[] = {
        {"plain", "default", {95, 197, 95, 203, 105, 203, 105, 197}, {u, v2, u, v, u2, v, u2, v2}},
        // Centred at (10, 5), turned 90 degrees; stored turned on its page.
        {"turned", "default", {116, 201, 104, 201, 104, 209, 116, 209}, {tu2, tv2, tu, tv2, tu, tv, tu2, tv}},
        // 6 x 4 pixels placed at (1, 2) inside a 10 x 8 original.
        {"plain", "alt", {96, 198, 96, 202, 102, 202, 102, 198},
         {40 / 64.f, 4 / 32.f, 40 / 64.f, 0, 46 / 64.f, 0, 46 / 64.f, 4 / 32.f}},
    };
    for (const Case& c : kCases) {
        // Changes what plain shows, so the attachment is fetched again for each case.
        skeleton.SetSkin(c.skin);
        const SkelSlot* slot = skeleton.FindSlot(c.slot);
        ASSERT_EQ(slot->Attachment()->type, SkelAttachmentType::Region);
        const auto* region = static_cast<const SkelRegionAttachment*>(slot->Attachment());
        float world[8];
        region->ComputeWorldVertices(slot->bone, world);
        for (int i = 0; i < 8; ++i) {
            EXPECT_NEAR(world[i], c.xy[i], kTolerance) << c.slot << " " << c.skin << " " << i;
            EXPECT_FLOAT_EQ(region->uvs[i], c.uv[i]) << c.slot << " " << c.skin << " " << i;
        }
        EXPECT_EQ(region->page, rig.atlas->pages[0].get());
    }
}

TEST_F(SkeletonPosing, RegionAttachmentMadeByHand)
{
    SkelAtlas atlas;
    SkelAtlasPage* page = atlas.AddPage("sprite", 64, 64, 9);
    const SkelAtlasRegion* region = atlas.AddRegion(page, "arm", 32, 0, 16, 8);
    SkelAtlasAttachmentLoader loader(&atlas);
    std::string error;
    // An unknown region gives null and a message; the JSON reader's error for a missing region
    // ends in text of this same form, with its own path in front.
    EXPECT_FALSE(loader.NewRegionAttachment("x", "missing", error));
    EXPECT_EQ(error, "attachment \"x\": region \"missing\" is not in the atlas");
    auto a = loader.NewRegionAttachment("arm", "arm", error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->page, page);
    // Made by hand, the attachment takes its size from the region and its placement from the lines
    // below. UpdateOffset comes after them, because the corners follow from these values.
    a->width = region->width;
    a->height = region->height;
    a->x = 4;
    a->scaleX = 2;
    a->rotation = 180;
    a->UpdateOffset();
    SkelSkeletonData data;
    data.bones.resize(1);
    SkelSkeleton skeleton(data);
    skeleton.UpdateWorldTransform();
    float world[8];
    a->ComputeWorldVertices(*skeleton.bones[0], world);
    // 32 x 8 after scaling, turned half round about (4, 0).
    const float want[8] = {20, 4, 20, -4, -12, -4, -12, 4};
    // For example, the bottom-left corner (-16, -4) turned half round is (16, 4), and moved by 4
    // it is (20, 4).
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(world[i], want[i], kTolerance) << i;
    // The first pair belongs to the bottom-left corner: 32 / 64 across, and 8 / 64 down to the
    // region's lower edge.
    EXPECT_FLOAT_EQ(a->uvs[0], 0.5f);
    EXPECT_FLOAT_EQ(a->uvs[1], 0.125f);
}

TEST_F(SkeletonPosing, MeshVerticesAndUVs)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    SkelSkeleton skeleton(*rig.data);
    skeleton.x = 100;
    skeleton.y = 200;
    skeleton.UpdateWorldTransform();
    const SkelSlot* body = skeleton.FindSlot("body");
    const auto* quad = static_cast<const SkelMeshAttachment*>(body->Attachment());
    float world[8];
    quad->ComputeWorldVertices(*body, world);
    const float wantXY[8] = {100, 200, 110, 200, 110, 206, 100, 206};
    // Region uvs 0..1 spread over the region's rectangle on the page.
    const float u = 2 / 64.f, v = 4 / 32.f, u2 = 12 / 64.f, v2 = 10 / 32.f;
    // The mesh keeps its own vertex order, here bottom-left, bottom-right, top-right, top-left,
    // unlike a region's corners. A uv of (1, 0) becomes (12 / 64, 4 / 32), the region's top-right
    // on the page.
    const float wantUV[8] = {u, v2, u2, v2, u2, v, u, v};
    ASSERT_EQ(quad->uvs.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(world[i], wantXY[i], kTolerance) << i;
        EXPECT_FLOAT_EQ(quad->uvs[i], wantUV[i]) << i;
    }
    // On a rotated region the image's (0, 0) sits at the packed bottom-left.
    const auto* turned = static_cast<const SkelMeshAttachment*>(
        rig.data->defaultSkin->GetAttachment(skeleton.FindSlotIndex("body"), "turnedquad"));
    const float tu = 20 / 64.f, tv = 2 / 32.f, tu2 = 32 / 64.f, tv2 = 10 / 32.f;
    const float wantTurned[6] = {tu, tv2, tu, tv, tu2, tv};
    // turnedquad came from the skin directly, as the slot shows quad. Six numbers cover its first
    // three vertices.
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(turned->uvs[i], wantTurned[i]) << i;
}

TEST_F(SkeletonPosing, WeightedMeshIsTheWeightedSumOfItsBones)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    SkelSkeleton skeleton(*rig.data);
    skeleton.UpdateWorldTransform();
    const SkelSlot* slot = skeleton.FindSlot("skinned");
    const auto* mesh = static_cast<const SkelMeshAttachment*>(slot->Attachment());
    ASSERT_EQ(mesh->type, SkelAttachmentType::WeightedMesh);
    float world[6];
    mesh->ComputeWorldVertices(*slot, world);
    // root (2,0) x1; root (4,0) x.5 + upper (0,4) x.5; upper (1,1) x.25 + lower (0,0) x.75.
    const float want[6] = {2, 0, 5, 0, 9.75f, 15.25f};
    // upper, at (10, 0) and turned 90 degrees, puts its (0, 4) at (6, 0), so the second vertex is
    // (4, 0) x 0.5 + (6, 0) x 0.5 = (5, 0). The third is (9, 1) x 0.25 + (10, 20) x 0.75 = (9.75,
    // 15.25).
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(world[i], want[i], kTolerance) << i;

    // Bent and moved, each vertex still sums its bones' placements.
    skeleton.FindBone("upper")->rotation = 30;
    skeleton.FindBone("lower")->scaleX = 2;
    skeleton.x = -7;
    skeleton.flipX = true;
    skeleton.UpdateWorldTransform();
    mesh->ComputeWorldVertices(*slot, world);
    // Adds one bone's share to a running sum, so s has to start at zero. It goes through
    // LocalToWorld, which the chain test holds against the affine model; what is tested here is
    // the weighting.
    auto at = [&](const char* bone, float x, float y, float w, float& ox, float& oy) {
        float px, py;
        skeleton.FindBone(bone)->LocalToWorld(x, y, px, py);
        ox += px * w;
        oy += py * w;
    };
    float s[6] = {};
    at("root", 2, 0, 1, s[0], s[1]);
    at("root", 4, 0, 0.5f, s[2], s[3]);
    at("upper", 0, 4, 0.5f, s[2], s[3]);
    at("upper", 1, 1, 0.25f, s[4], s[5]);
    at("lower", 0, 0, 0.75f, s[4], s[5]);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(world[i], s[i], kTolerance) << i;
}

} // namespace
