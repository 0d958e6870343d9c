// The skeleton builtins: defaults without a skeleton state, their messages,
// what they change on the calling instance's state, and their registration.
#include "SkeletonFixture.h"

#include "runtime/InitFunctions.h"
#include "sprites/Function_Skeleton.h"

#include <cmath>

using namespace skeltest;

namespace {

// Feeds argument lists straight to the builtin handlers and checks what comes back, which messages
// are reported and what changes on the instance. Call turns the arguments into RValues, passes one
// instance as both self and other, and hands back a result whose string the test must release. The
// tests go from an instance without a sprite, through bad sprite and list indices, to a hero
// instance whose state is made on first use. Drawing is judged by flushing the batch and counting
// what reached the device. Only the last test looks builtins up by name, so names and argument
// counts are checked there.
struct SkeletonBuiltins : SkeletonFixture {};

TEST_F(SkeletonBuiltins, DefaultsWithoutASkeletonState)
{
    CInstance plain(10, 10, 100001, 0, false);   // no sprite at all
    // A non-zero start makes a reset visible: a successful skeleton_animation_set puts image_index
    // back to 0, so a 3 at the end shows the refused call left it alone.
    plain.image_index = 3;
    struct Case {
        // Only labels a failure; the handler is called directly, which is how the two
        // skeleton_animation_get rows share one handler and differ just in their arguments.
        const char* name;
        BuiltinHandler handler;
        std::vector<Arg> args;
        double real;          // NaN: the result is the empty string
    } cases[] = {
        {"skeleton_animation_set", F_SkeletonAnimationSet, {"walk"}, 0},
        {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, {"walk", 1}, -1},
        {"skeleton_animation_get", F_SkeletonAnimationGet, {}, NAN},
        {"skeleton_animation_get_ext", F_SkeletonAnimationGet, {1}, NAN},
        {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, {"walk"}, 0},
        {"skeleton_animation_clear", F_SkeletonAnimationClear, {0}, 0},
        {"skeleton_animation_mix", F_SkeletonAnimationMix, {"walk", "wave", 0.5}, -1},
        {"skeleton_skin_set", F_SkeletonSkinSet, {"red"}, -1},
        {"skeleton_skin_get", F_SkeletonSkinGet, {}, NAN},
        {"skeleton_attachment_set", F_SkeletonAttachmentSet, {"body", "body"}, -1},
        {"skeleton_attachment_get", F_SkeletonAttachmentGet, {"body"}, NAN},
        {"skeleton_attachment_create", F_SkeletonAttachmentCreate, {"a", 0, 0, 0, 0, 1, 1, 0}, -1},
        {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, {1}, -1},
        {"skeleton_bone_data_get", F_SkeletonBoneDataGet, {"root", 0}, -1},
        {"skeleton_bone_data_set", F_SkeletonBoneDataSet, {"root", 0}, -1},
        {"skeleton_bone_state_get", F_SkeletonBoneStateGet, {"root", 0}, -1},
        {"skeleton_bone_state_set", F_SkeletonBoneStateSet, {"root", 0}, -1},
        {"draw_skeleton", F_DrawSkeleton, {0, "walk", "", 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1}, -1},
        {"draw_skeleton_time", F_DrawSkeletonTime, {0, "walk", "", 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1}, -1},
        {"draw_skeleton_collision", F_DrawSkeletonCollision, {0, "walk", 0, 0, 0, 1, 1, 0, 0xFFFFFF}, -1},
    };
    // This test adds no sprite, so sprite index 0 in the draw rows names none, just as self has no
    // skeleton state for the others.
    for (const Case& c : cases) {
        RValue r = Call(c.handler, &plain, c.args);
        // NaN is unequal even to itself, so isnan has to pick the branch. TextOf turns a
        // non-string into a marker text, so a numeric 0 cannot pass as the empty string; the other
        // branch turns a non-real into NaN, which matches no expected number.
        if (std::isnan(c.real)) EXPECT_EQ(TextOf(r), "") << c.name;
        else EXPECT_EQ(r.Kind() == VALUE_REAL ? r.val : NAN, c.real) << c.name;
        RValue_Release(r);
        // LastReport also clears the error flag, so a report from one case does not leak into the
        // next.
        EXPECT_EQ(LastReport(), "") << c.name;
    }
    EXPECT_EQ(plain.image_index, 3);
    // An empty flush shows that the three draw builtins queued no vertices before they gave up.
    EXPECT_TRUE(Flushed().empty());
}

TEST_F(SkeletonBuiltins, TheListBuiltinsReportABadSpriteOrList)
{
    // A valid sprite for the bad-list half of the test, so that the call gets past the sprite
    // check.
    const int hero = AddHero();
    const int bitmap = Sprite_AddEmpty();
    const int list = DS_CreateList();
    const int gone = DS_CreateList();
    delete g_DsLists.slots[gone];   // a destroyed list leaves its slot empty
    g_DsLists.slots[gone] = nullptr;
    struct Case {
        BuiltinHandler handler;
        // The name the handler puts before its complaint about the sprite; for F_SkeletonSlotData
        // it differs from skeleton_slot_data in the registration table.
        const char* prefix;
    } cases[] = {
        {F_SkeletonAnimationList, "skeleton_animation_list"},
        {F_SkeletonSkinList, "skeleton_skin_list"},
        {F_SkeletonSlotData, "skeleton_slot_map"},
    };
    for (const Case& c : cases) {
        // Two ways to fail the sprite check: a sprite that exists but has no skeleton, and an
        // index outside the table. The list is valid here, so the message can only be about the
        // sprite. Self is null because these builtins work from their arguments.
        for (int sprite : {bitmap, 9999}) {
            RValue r = Call(c.handler, nullptr, {sprite, list});
            EXPECT_EQ(r.val, -1);
            EXPECT_NE(LastReport().find(std::string(c.prefix) + ": Sprite is not a Skeleton"), std::string::npos)
                << c.prefix;
        }
        // A slot emptied by destruction, a negative index and one past the end must give the same
        // message.
        for (int bad : {gone, -1, 5000}) {
            RValue r = Call(c.handler, nullptr, {hero, bad});
            EXPECT_EQ(r.val, -1);
            EXPECT_NE(LastReport().find("Data structure with index does not exist."), std::string::npos) << c.prefix;
        }
    }
    // The valid list was passed along with the bad sprites; it stays empty, so a refused call adds
    // nothing.
    EXPECT_EQ(DS_GetList(list)->Size(), 0);
}

TEST_F(SkeletonBuiltins, ListsNamesAndSlots)
{
    const int hero = AddHero();
    const int list = DS_CreateList();
    // Drains the list into texts: strings as they are, numbers as whole-number text. Clearing it
    // afterwards lets the next builtin start from an empty list, since all three share this one.
    auto names = [&] {
        std::vector<std::string> out;
        CDS_List* l = DS_GetList(list);
        for (int i = 0; i < l->Size(); ++i) {
            const RValue* v = l->GetItem(i);
            out.push_back(v->Kind() == VALUE_STRING ? RValue_GetString(*v) : std::to_string(int(v->val)));
        }
        l->Clear();
        return out;
    };
    Call(F_SkeletonAnimationList, nullptr, {hero, list});
    EXPECT_EQ(names(), (std::vector<std::string>{"walk", "wave"}));
    Call(F_SkeletonSkinList, nullptr, {hero, list});
    const std::vector<std::string> skins = names();
    // Only the number of skins is checked, so their order is left open here.
    EXPECT_EQ(skins.size(), 2u);
    Call(F_SkeletonSlotData, nullptr, {hero, list});
    const std::vector<std::string> maps = names();
    // An assertion, because the loop below indexes four entries without a further check.
    ASSERT_EQ(maps.size(), 4u);
    // One row per slot, as name, bone, attachment. A slot's attachment may have another name
    // (hitbox holds box), and an empty slot such as hand gives the text (none) instead of leaving
    // the key out.
    const char* expect[4][3] = {
        {"body", "root", "body"}, {"arm", "arm", "arm"}, {"hitbox", "root", "box"}, {"hand", "arm", "(none)"}};
    for (int i = 0; i < 4; ++i) {
        // The slot builtin puts map indices in the list, which names() turned into text; stoi
        // turns them back.
        CDS_Map* m = DS_GetMap(std::stoi(maps[size_t(i)]));
        ASSERT_NE(m, nullptr);
        const char* keys[3] = {"name", "bone", "attachment"};
        for (int k = 0; k < 3; ++k) {
            RValue key;
            RValue_InitString(key, keys[k]);
            const DsMapEntry* e = m->Find(key);
            // The key can go before the entry is read, because the entry belongs to the map and
            // not to the key.
            RValue_Release(key);
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(RValue_GetString(e->value), expect[i][k]) << i << " " << keys[k];
        }
    }
}

TEST_F(SkeletonBuiltins, InstanceBuiltinsActOnSelfsState)
{
    const int hero = AddHero();
    CInstance self(10, 10, 100001, 0, false);
    // Nothing asks for the skeleton state here, so the first builtin has to make it; the direct
    // uses of self.skeleton further down depend on that.
    self.SetSpriteIndex(hero);
    self.image_index = 7;
    RValue r = Call(F_SkeletonAnimationSet, &self, {"wave"});
    EXPECT_EQ(r.val, 1);
    // Setting the animation restarts it, so the 7 from above is gone.
    EXPECT_EQ(self.image_index, 0);
    r = Call(F_SkeletonAnimationSetExt, &self, {"walk", 1});
    EXPECT_EQ(r.val, 1);
    RValue t0 = Call(F_SkeletonAnimationGet, &self);
    RValue t1 = Call(F_SkeletonAnimationGet, &self, {1});
    // Setting track 1 must leave track 0 alone: the call without an argument still reads wave.
    EXPECT_EQ(TextOf(t0), "wave");
    EXPECT_EQ(TextOf(t1), "walk");
    RValue_Release(t0);
    RValue_Release(t1);
    r = Call(F_SkeletonAnimationClear, &self, {1});
    t1 = Call(F_SkeletonAnimationGet, &self, {1});
    // A cleared track reads as the empty string, the same answer as without a state.
    EXPECT_EQ(TextOf(t1), "");
    RValue_Release(t1);
    // The duration is in seconds, not frames: walk lasts 2. An unknown animation gives 0 and a
    // console warning rather than a runtime error.
    EXPECT_EQ(Call(F_SkeletonAnimationGetDuration, &self, {"walk"}).val, 2);
    EXPECT_EQ(Call(F_SkeletonAnimationGetDuration, &self, {"run"}).val, 0);
    EXPECT_NE(TestSupport_ConsoleText(log).find("WARNING: Could not find animation \"run\"\n"), std::string::npos);
    EXPECT_EQ(Call(F_SkeletonSkinSet, &self, {"red"}).val, 1);
    RValue skin = Call(F_SkeletonSkinGet, &self);
    EXPECT_EQ(TextOf(skin), "red");
    RValue_Release(skin);
    // Attachments: by name, removed by a sprite index that names no sprite,
    // named after a sprite that exists.
    EXPECT_EQ(Call(F_SkeletonAttachmentSet, &self, {"arm", 9999}).val, 1);
    RValue att = Call(F_SkeletonAttachmentGet, &self, {"arm"});
    EXPECT_EQ(TextOf(att), "");
    RValue_Release(att);
    // Setting by name brings back the attachment that index 9999 had removed.
    EXPECT_EQ(Call(F_SkeletonAttachmentSet, &self, {"arm", "arm"}).val, 1);
    att = Call(F_SkeletonAttachmentGet, &self, {"arm"});
    EXPECT_EQ(TextOf(att), "arm");
    RValue_Release(att);
    // Gives -1 although self has a state, so for this builtin -1 does not by itself mean that the
    // state is missing.
    EXPECT_EQ(Call(F_SkeletonAttachmentCreate, &self, {"a", hero, -1, 0, 0, 1, 1, 0}).val, -1);
    EXPECT_EQ(Call(F_SkeletonCollisionDrawSet, &self, {1}).val, 1);
    EXPECT_TRUE(self.skeleton->drawBounds);
    EXPECT_EQ(Call(F_SkeletonAnimationMix, &self, {"walk", "wave", 0.5}).val, 1);
    // The mix is kept per ordered pair of animations, looked up by pointer, so both come from the
    // instance's own data. 0.5 is exact in a float, which allows an exact comparison.
    EXPECT_EQ(self.skeleton->stateData->GetMix(self.skeleton->data->FindAnimation("walk"),
                                               self.skeleton->data->FindAnimation("wave")),
              0.5f);
}

TEST_F(SkeletonBuiltins, BonesAndMaps)
{
    const int hero = AddHero();
    CInstance self(10, 10, 100001, 0, false);
    self.SetSpriteIndex(hero);
    // World values exist only after a pose. This one puts the root at x 100, and the arm, 10 to
    // its right, at 110.
    self.GetSkeletonInstance()->Pose(0, 100, 50, 1, 1, 0, nullptr);
    const int map = DS_CreateMap();
    // Tells three cases apart: a missing key gives NaN, a string gives -12345, and a number gives
    // itself. That lets has() recognise parent, whose value need not be a number.
    auto real = [&](const char* key) {
        RValue k;
        RValue_InitString(k, key);
        const DsMapEntry* e = DS_GetMap(map)->Find(k);
        RValue_Release(k);
        return e ? (e->value.Kind() == VALUE_STRING ? -12345.0 : e->value.val) : NAN;
    };
    auto has = [&](const char* key) { return !std::isnan(real(key)); };
    EXPECT_EQ(Call(F_SkeletonBoneStateGet, &self, {"root", map}).val, 1);
    // The root has no parent, so the key is absent rather than empty.
    EXPECT_FALSE(has("parent"));
    EXPECT_EQ(real("worldX"), 100);
    // Without clearing, keys from the previous bone would stay and could satisfy the checks for
    // the next one.
    DS_MapClear(map);
    EXPECT_EQ(Call(F_SkeletonBoneStateGet, &self, {"arm", map}).val, 1);
    EXPECT_TRUE(has("parent"));
    EXPECT_EQ(real("x"), 10);
    EXPECT_EQ(real("worldX"), 110);
    DS_MapClear(map);
    EXPECT_EQ(Call(F_SkeletonBoneDataGet, &self, {"arm", map}).val, 1);
    EXPECT_EQ(real("length"), 16);
    EXPECT_TRUE(has("parent"));
    // Setting the state moves the bone; missing bones and maps give false.
    DS_MapClear(map);
    // The map holds only angle, which is written to the bone's local rotation; the keys it lacks
    // do not make the call fail.
    DS_MapAddReal(map, "angle", 90);
    EXPECT_EQ(Call(F_SkeletonBoneStateSet, &self, {"arm", map}).val, 1);
    EXPECT_EQ(self.skeleton->skeleton->FindBone("arm")->rotation, 90);
    // With a state present, an unknown bone or map gives 0, whereas a missing state gives -1.
    EXPECT_EQ(Call(F_SkeletonBoneStateSet, &self, {"leg", map}).val, 0);
    EXPECT_EQ(Call(F_SkeletonBoneStateGet, &self, {"arm", 999}).val, 0);
    EXPECT_EQ(Call(F_SkeletonBoneDataSet, &self, {"leg", map}).val, 0);
}

TEST_F(SkeletonBuiltins, DrawSkeletonUsesSelfsStateAndAlwaysGivesMinusOne)
{
    // Without a room, posing counts 30 steps a second whatever a room's speed might be.
    g_RunRoom = nullptr;
    const int hero = AddHero();
    CInstance self(10, 10, 100001, 0, false);
    self.SetSpriteIndex(hero);
    RValue r = Call(F_DrawSkeleton, &self, {hero, "walk", "", 30, 100, 50, 1, 1, 0, 0xFFFFFF, 1});
    // A draw that worked also returns -1, so the result says nothing about success; the state and
    // the vertices have to.
    EXPECT_EQ(r.val, -1);
    ASSERT_NE(self.skeleton, nullptr);
    EXPECT_EQ(self.skeleton->lastFrame, 30);   // self's own state was posed
    // Body and arm are one quad each: 2 quads x 2 triangles x 3 vertices = 12. The bounding box
    // and the empty hand slot add none.
    EXPECT_EQ(Flushed().size(), 12u);
    // With a null self there is no instance state to use, and the outlines must still be drawn.
    r = Call(F_DrawSkeletonCollision, nullptr, {hero, "walk", 0, 100, 50, 1, 1, 0, 0x0000FF});
    EXPECT_EQ(r.val, -1);
    // Four box edges and four polygon edges.
    GraphicsFlush();
    uint32_t lines = 0;
    // Counts only line lists, so filled triangles would not disturb the total.
    for (const batchtest::Draw& d : dev->draws) lines += d.kind == GfxPrimitive::LineList ? d.primitives : 0;
    EXPECT_EQ(lines, 8u);
}

TEST_F(SkeletonBuiltins, RegisteredAfterTheSurfacesWithTheirArgumentCounts)
{
    InitTQLFunctions();
    // The order of the rows matters: it is the order in which the ids must follow one another.
    const std::pair<const char*, int> rows[] = {
        {"skeleton_animation_set", 1}, {"skeleton_animation_get", 0}, {"skeleton_animation_mix", 3},
        {"skeleton_animation_set_ext", 2}, {"skeleton_animation_get_ext", 1}, {"skeleton_animation_get_duration", 1},
        {"skeleton_animation_clear", 1}, {"skeleton_skin_set", 1}, {"skeleton_skin_get", 0},
        {"skeleton_attachment_set", 2}, {"skeleton_attachment_get", 1}, {"skeleton_attachment_create", 8},
        {"skeleton_collision_draw_set", 1}, {"skeleton_bone_data_get", 2}, {"skeleton_bone_data_set", 2},
        {"skeleton_bone_state_get", 2}, {"skeleton_bone_state_set", 2}, {"draw_skeleton", 11},
        {"draw_skeleton_time", 11}, {"draw_skeleton_collision", 9}, {"skeleton_animation_list", 2},
        {"skeleton_skin_list", 2}, {"skeleton_slot_data", 2}};
    int copy = -1, aa = -1, previous = -1;
    ASSERT_TRUE(Code_Function_Find("surface_copy_part", &copy));
    ASSERT_TRUE(Code_Function_Find("draw_enable_swf_aa", &aa));
    // The chain starts at surface_copy_part, so the first row must have the id right after it.
    previous = copy;
    for (const auto& [name, argc] : rows) {
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        const char* n;
        BuiltinHandler h;
        int count, flag;
        Code_Function_GetInfo(id, &n, &h, &count, &flag);
        EXPECT_EQ(count, argc) << name;
        // Ids must have no gaps: a builtin registered between two rows shifts the later ones and
        // fails here.
        EXPECT_EQ(id, previous + 1) << name;
        previous = id;
    }
    // With 23 rows in between, draw_enable_swf_aa ends up 24 ids after surface_copy_part.
    EXPECT_EQ(aa, previous + 1);
}

}  // namespace
