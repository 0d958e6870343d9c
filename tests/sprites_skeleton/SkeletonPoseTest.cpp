// Posing by frame at the room speed, flips, drawing through the batch and
// the copy of a state.
#include "SkeletonFixture.h"

#include "NativeHandlers.h"
#include "runtime/Event.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"

#include <cmath>
#include <fstream>

using namespace skeltest;

namespace {

struct SkeletonPose : SkeletonFixture {
    CRoom room;
    void UseRoomSpeed(int speed)
    {
        room.speed = speed;
        g_RunRoom = &room;
    }
};

TEST_F(SkeletonPose, LoadsFromFilesWithItsConsoleLines)
{
    const int spr = AddHero();
    const CSprite* s = Sprite_Data(spr);
    EXPECT_EQ(s->kind, kSpriteSkeleton);
    EXPECT_EQ(s->frameCount, 2147483647);
    const std::string text = TestSupport_ConsoleText(log);
    EXPECT_NE(text.find("First region name: body, x: 0, y: 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("First page name: hero.png, size: 64, 64\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Default skin name: default\n"), std::string::npos) << text;
    // The page image came through the file reader and became a texture.
    const SkelAtlasPage& page = *Skeleton_OfSprite(s)->atlas->pages.front();
    EXPECT_GE(page.texture, 0);
    ASSERT_NE(GR_Texture_Entry(page.texture), nullptr);
        EXPECT_EQ(GR_Texture_Entry(page.texture)->width, 64);
}

TEST_F(SkeletonPose, FilesThatDoNotMakeASkeletonAreRefused)
{
    struct Case {
        const char* path;
        const char* why;
    } cases[] = {
        {"hero.json", "no folder separator"},
        {"skel/missing.json", "no atlas"},
        {"bad/hero.json", "an atlas without regions"},
        {"nojson/hero.json", "an atlas but no skeleton text"},
    };
    Files()["bad/hero.atlas"] = {'p', '.', 'p', 'n', 'g', '\n', 's', 'i', 'z', 'e', ':', ' ', '1', ',', '1', '\n'};
    Files()["nojson/hero.atlas"] = Data("hero.atlas");
    Files()["nojson/hero.png"] = Data("hero.png");
    for (const Case& c : cases) {
        CSkeletonSprite k;
        EXPECT_FALSE(k.LoadFromFile(c.path) && k.IsValid()) << c.why;
    }
    EXPECT_NE(TestSupport_ConsoleText(log).find("Error: "), std::string::npos);
}

TEST_F(SkeletonPose, FramesAdvanceTheAnimationAtTheRoomSpeed)
{
    const int spr = AddHero();
    const CSkeletonSprite& k = *Skeleton_OfSprite(Sprite_Data(spr));
    struct Case {
        const char* what;
        int speed;              // 0: no room
        const char* animation;
        std::vector<int> frames;
        const char* bone;
        float x, rotation;      // the bone's local values after the last pose
    } cases[] = {
        // 2 s at 60: 120 frames a loop; frame 130 after 0 is 10 frames = 1/6 s.
        {"130 after 0", 60, "walk", {0, 130}, "root", 5.0f, 0.0f},
        // A 1 s loop at 60 is 60 frames: 58 then 2 moves on 4 frames (to 2/60 s).
        {"58 to 2 wraps", 60, "wave", {58, 2}, "arm", 10.0f, 3.0f},
        {"the same pose twice", 60, "walk", {30, 30}, "root", 15.0f, 0.0f},
        // No room: 30 steps a second, so a 2 s loop is 60 frames.
        {"no room counts 30", 0, "walk", {0, 30}, "root", 30.0f, 0.0f},
        {"negative frames count from the end", 60, "walk", {-60}, "root", 30.0f, 0.0f},
    };
    for (const Case& c : cases) {
        if (c.speed) UseRoomSpeed(c.speed);
        else g_RunRoom = nullptr;
        CSkeletonInstance st(k);
        st.SetAnimation(c.animation);
        for (int f : c.frames) st.Pose(f, 100, 50, 1, 1, 0, nullptr);
        const SkelBone* bone = st.skeleton->FindBone(c.bone);
        ASSERT_NE(bone, nullptr);
        EXPECT_NEAR(bone->x, c.x, 1e-3) << c.what;
        EXPECT_NEAR(bone->rotation, c.rotation, 1e-3) << c.what;
        EXPECT_EQ(st.lastFrame, c.frames.back()) << c.what;
    }
}

TEST_F(SkeletonPose, AnimationWithoutKeysOrDataHasNoFrames)
{
    SkelSkeletonData empty;
    empty.bones.push_back(SkelBoneData{"root", 0, -1});
    CSkeletonInstance st(&empty);
    ASSERT_TRUE(st.IsValid());
    EXPECT_EQ(st.currentAnimation, nullptr);
    EXPECT_EQ(st.FramesPerLoop(), 0);
    st.Pose(40, 10, 20, 1, 1, 0, nullptr);   // no advance, but placed
    EXPECT_EQ(st.skeleton->x, 10);
    EXPECT_EQ(st.lastFrame, 40);
}

TEST_F(SkeletonPose, NegativeScalesFlipAndKeepTheRootScalePositive)
{
    const int spr = AddHero();
    CSkeletonInstance st(*Skeleton_OfSprite(Sprite_Data(spr)));
    st.Pose(0, 100, 50, -2, 1, 0, nullptr);
    EXPECT_TRUE(st.skeleton->flipX);
    EXPECT_FALSE(st.skeleton->flipY);
    EXPECT_EQ(st.skeleton->RootBone()->scaleX, 2);
    // The arm (10 px right of the root) now lies left of it, twice as far.
    EXPECT_NEAR(st.skeleton->FindBone("arm")->worldX, 80, 1e-3);
    st.Pose(0, 100, 50, 1, -1, 0, nullptr);
    EXPECT_FALSE(st.skeleton->flipX);
    EXPECT_TRUE(st.skeleton->flipY);
    EXPECT_EQ(st.skeleton->RootBone()->scaleY, 1);
}

// The vertices of the hero at frame 0 of "walk" match the model that
// make_hero.py writes (hero_draw.txt): slot x skeleton x draw colours.
TEST_F(SkeletonPose, DrawWritesTheModelsTriangleList)
{
    const int spr = AddHero();
    CSkeletonSprite& k = *Skeleton_OfSprite(Sprite_Data(spr));
    g_DrawingDepth = 7;
    k.Draw("walk", nullptr, 0, 100, 50, 1, 1, 0, 0x80FFFF, 0.5f, nullptr);
    const std::vector<SkelVertex> v = Flushed();
    std::ifstream in(DataPath("hero_draw.txt"));
    ASSERT_TRUE(in);
    ASSERT_EQ(v.size(), 12u);
    for (size_t i = 0; i < v.size(); ++i) {
        double x, y, u, w;
        uint32_t colour;
        ASSERT_TRUE(in >> x >> y >> u >> w >> colour);
        EXPECT_NEAR(v[i].x, x, 1e-4) << "vertex " << i;
        EXPECT_NEAR(v[i].y, y, 1e-4) << "vertex " << i;
        EXPECT_EQ(v[i].z, 7.0f) << "vertex " << i;
        EXPECT_NEAR(v[i].u, u, 1e-6) << "vertex " << i;
        EXPECT_NEAR(v[i].v, w, 1e-6) << "vertex " << i;
        EXPECT_EQ(v[i].colour, colour) << "vertex " << i;
    }
    ASSERT_FALSE(dev->draws.empty() && v.empty());
}

TEST_F(SkeletonPose, DrawTimeAndSkinsChooseWhatIsDrawn)
{
    UseRoomSpeed(60);
    const int spr = AddHero();
    CSkeletonSprite& k = *Skeleton_OfSprite(Sprite_Data(spr));
    // 0.5 s of the 2 s walk at 60 is frame 30: the root 15 px on.
    k.DrawTime("walk", nullptr, 0.5f, 100, 50, 1, 1, 0, 0xFFFFFF, 1);
    std::vector<SkelVertex> v = Flushed();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_NEAR(v[1].x, 105, 1e-3);
    // The red skin's body comes from the red region (u from 40 / 64).
    k.Draw(nullptr, "red", 0, 100, 50, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    v = Flushed();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_NEAR(v[1].u, 40.0 / 64, 1e-6);
    // Each draw without an instance starts from a state as new: the skin
    // and the walk's progress of the draws before do not carry over.
    for (int round = 0; round < 2; ++round) {
        k.Draw("walk", nullptr, 30, 100, 50, 1, 1, 0, 0xFFFFFF, 1, nullptr);
        v = Flushed();
        ASSERT_EQ(v.size(), 12u);
        EXPECT_NEAR(v[1].u, 0, 1e-6) << round;
        EXPECT_NEAR(v[1].x, 105, 1e-3) << round;
    }
}

TEST_F(SkeletonPose, AnInstanceStateIsDrawnAndCopied)
{
    UseRoomSpeed(60);
    const int spr = AddHero();
    CInstance a(0, 0, 100001, 0, false);
    a.SetSpriteIndex(spr);
    CSkeletonInstance* st = a.GetSkeletonInstance();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(a.GetImageNumber(), 120);   // the walk: 2 s at 60
    st->SetAnimation("wave");
    EXPECT_EQ(a.GetImageNumber(), 60);
    st->SetSkin("red");
    st->SetMix("wave", "walk", 0.25f);
    st->drawBounds = true;
    st->Pose(15, 0, 0, 1, 1, 0, nullptr);   // at x 0: the copy's pose must still be made
    CInstance b(50, 50, 100002, 0, false);
    b.CopyFrom(a, false);
    ASSERT_NE(b.skeleton, nullptr);
    ASSERT_NE(b.skeleton, a.skeleton);
    EXPECT_EQ(b.skeleton->GetAnimation(0), "wave");
    EXPECT_EQ(b.skeleton->GetSkin(), "red");
    EXPECT_TRUE(b.skeleton->drawBounds);
    EXPECT_EQ(b.skeleton->stateData->Entries().size(), 1u);
    b.skeleton->Pose(15, 0, 0, 1, 1, 0, nullptr);
    EXPECT_NEAR(b.skeleton->skeleton->FindBone("arm")->rotation, 22.5f, 1e-3);
    EXPECT_NEAR(b.skeleton->skeleton->FindBone("arm")->worldX, 10, 1e-3);
    // A change of sprite drops the state; the next use makes a fresh one.
    a.SetSpriteIndex(spr);
    EXPECT_EQ(a.skeleton, nullptr);
    EXPECT_EQ(a.GetSkeletonInstance()->GetAnimation(0), "walk");
}

TEST_F(SkeletonPose, DeletingTheSpriteDropsTheStatesMadeFromIt)
{
    const int hero = AddHero();
    CInstance* inst = Instance_Create(100, 50, 100001, 0);
    inst->SetSpriteIndex(hero);
    ASSERT_NE(inst->GetSkeletonInstance(), nullptr);
    ASSERT_TRUE(Sprite_Delete(hero));
    EXPECT_EQ(inst->skeleton, nullptr);
    EXPECT_EQ(inst->GetSkeletonInstance(), nullptr);   // the sprite is gone
    Instance_Delete(inst);
}

TEST_F(SkeletonPose, SpriteAttachmentsComeFromSpriteFramesAndAreCopied)
{
    const int spr = AddHero();
    CSkeletonInstance st(*Skeleton_OfSprite(Sprite_Data(spr)));
    // A bitmap sprite with one package-like frame on a 128 x 64 page.
    const int page = GR_Texture_Create(128, 64, false);
    TPageEntry entry{32, 16, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
    CSprite gem;
    gem.width = gem.height = 8;
    gem.frameCount = 1;
    gem.hasFrames = true;
    gem.entries = {&entry};
    gem.name = "sprGem";
    st.CreateAttachment("gem", &gem, 3, 2, 0, 1, 1, 0);
    ASSERT_EQ(st.spriteAttachments.size(), 1u);
    st.SetAttachment("hand", "gem");
    EXPECT_EQ(st.GetAttachment("hand"), "gem");
    const SkelRegionAttachment& a = *st.spriteAttachments.front().attachment;
    EXPECT_FLOAT_EQ(a.uvs[2], 32.0f / 128);   // top-left corner
    EXPECT_FLOAT_EQ(a.uvs[3], 16.0f / 64);
    EXPECT_FLOAT_EQ(a.uvs[4], 40.0f / 128);   // top-right corner
    CSkeletonInstance copy(static_cast<const SkelSkeletonData*>(nullptr));
    copy.Assign(st);
    EXPECT_EQ(copy.GetAttachment("hand"), "gem");
    EXPECT_NE(copy.skeleton->FindSlot("hand")->Attachment(), st.skeleton->FindSlot("hand")->Attachment());
    // A vector-like sprite without entries cannot give an attachment.
    CSprite none;
    none.name = "sprNone";
    st.CreateAttachment("nothing", &none, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(st.spriteAttachments.size(), 1u);
    EXPECT_NE(TestSupport_ConsoleText(out).find("ERROR: Sprite 'sprNone' is not valid for use as an attachment\n"),
              std::string::npos);
    gem.entries.clear();
    gem.hasFrames = false;
}

}  // namespace

// The animation-update event (other 58) runs on the drawing instance before
// the world transform is made: a handler that turns the arm moves the drawn
// arm vertices.
namespace {

void H_TurnArm(CInstance* self, CInstance*)
{
    if (self->skeleton) self->skeleton->skeleton->FindBone("arm")->rotation = 90;
}

struct SkeletonEvents : SkeletonFixture {
    NativeHandlers handlers;
    pkgw::Bytes bytes;
};

TEST_F(SkeletonEvents, TheAnimationUpdateEventTurnsABoneBeforeItIsDrawn)
{
    handlers.Install("tql_Test_", {H_TurnArm});
    pkgw::ObjectInfo obj;
    obj.name = "obj";
    obj.events[kEventOther].push_back({58, 0});
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "SkeletonEvents";
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::WriteOBJT(w, {obj}, 15);
    w.AddStrings();
    bytes = w.Build();
    ASSERT_TRUE(LoadGameData_FirstPass(bytes.data(), uint32_t(bytes.size())) &&
                LoadGameData_ProcessChunks(bytes.data(), uint32_t(bytes.size())))
        << TestSupport_ConsoleText(log);
    const int hero = AddHero();
    CInstance* inst = Instance_Create(100, 50, 100001, 0);
    inst->SetSpriteIndex(hero);
    // Drawn without the instance: the arm lies along x from 110 to 126.
    Skeleton_OfSprite(Sprite_Data(hero))->Draw(nullptr, nullptr, 0, 100, 50, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    std::vector<SkelVertex> v = Flushed();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_NEAR(v[8].x, 126, 1e-3);
    // Drawn as the instance's sprite: the handler turned the arm upwards.
    g_DrawingInstance = inst;
    SpriteDraw(Sprite_Data(hero), 0, 100, 50, 1, 1, 0, 0xFFFFFF, 1);
    g_DrawingInstance = nullptr;
    v = Flushed();
    ASSERT_EQ(v.size(), 12u);
    for (size_t i = 6; i < 12; ++i) {
        EXPECT_NEAR(v[i].x, 110, 2.0 + 1e-3) << i;
        EXPECT_LE(v[i].y, 50 + 1e-3) << i;
        EXPECT_GE(v[i].y, 34 - 1e-3) << i;
    }
    Instance_Delete(inst);
}

}  // namespace
