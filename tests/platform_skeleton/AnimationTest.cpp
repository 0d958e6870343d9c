// Animations and the animation state: key sampling (linear, stepped, Bézier,
// the shorter turn), slot, draw-order and deform timelines, mixing between
// animations, mix entries and tracks.
#include "SkeletonTestHost.h"

#include "platform/skeleton/SkeletonJson.h"
#include "platform/skeleton/SkeletonPose.h"
#include "platform/skeleton/SkeletonState.h"

#include <cmath>

namespace {

using SkeletonAnimating = SkeletonTest;

// Loose enough for float rounding at the largest angle checked: near 365 neighbouring floats lie
// about 0.00003 apart.
constexpr float kTolerance = 1e-3f;

TEST_F(SkeletonAnimating, RootBoneKeysSampled)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    SkelSkeleton skeleton(*rig.data);
    // A scale that is not positive leaves scaleX unchecked for that row, as the -1 in the second
    // ease row does. The other columns are compared in each row.
    struct Case { const char* animation; float time; bool loop; float rotation, x, y, scale; };
    const Case kCases[] = {
        {"turn", 0, false, 0, 0, 0, 1},
        {"turn", 0.5f, false, 45, 0, 0, 1},        // linear 0 to 90 over 1 s
        {"turn", 1, false, 90, 0, 0, 1},
        {"turn", 1.5f, false, 90, 0, 0, 1},        // held after the last key
        {"turn", 1.5f, true, 45, 0, 0, 1},         // looping: 1.5 s is 0.5 s
        {"step", 0.5f, false, 0, 0, 0, 1},         // stepped: the first key's values until the next
        {"step", 0.999f, false, 0, 0, 0, 1},
        {"step", 1, false, 0, 10, 20, 1},
        {"ease", 0.5f, false, 10, 0, 0, 2},        // x(t) = t, y(t) = t^3: 80 * 0.125; symmetric ease: half
        {"ease", 0.25f, false, 1.25f, 0, 0, -1},
        {"short", 0.25f, false, 355, 0, 0, 1},     // 350 to 10 turns forward through 0
        {"short", 0.75f, false, 365, 0, 0, 1},
    };
    for (const Case& c : kCases) {
        // Each row must start from the same pose: the x of 10 that a step row leaves behind could
        // otherwise show up in the ease row after it, which expects 0.
        skeleton.SetToSetupPose();
        const SkelAnimation* a = rig.data->FindAnimation(c.animation);
        ASSERT_TRUE(a) << c.animation;
        a->Apply(skeleton, c.time, c.loop, 1);
        const SkelBone& root = *skeleton.RootBone();
        // The angle is compared as it stands, not brought back into 0 to 360. The turn from 350 to
        // 10 is 20 degrees forward, so three quarters of the way gives 350 + 15 = 365 and not 5.
        EXPECT_NEAR(root.rotation, c.rotation, kTolerance) << c.animation << " at " << c.time;
        EXPECT_NEAR(root.x, c.x, kTolerance) << c.animation << " at " << c.time;
        EXPECT_NEAR(root.y, c.y, kTolerance) << c.animation << " at " << c.time;
        if (c.scale > 0) EXPECT_NEAR(root.scaleX, c.scale, kTolerance) << c.animation << " at " << c.time;
    }
}

TEST_F(SkeletonAnimating, CurveShapes)
{
    // The linear curve is used just as it is constructed, so this also pins down that a curve is
    // linear unless its kind is set.
    SkelCurve linear, stepped, bezier, flatEnds;
    // A stepped curve gives 0 for the whole stretch and jumps to 1 only at its end, so 0.99 still
    // gives 0.
    stepped.kind = SkelCurve::Stepped;
    bezier.kind = SkelCurve::Bezier;
    // These control points make an S shape that is symmetric about its middle, which is why 0.5
    // must give exactly half.
    bezier.cx1 = 0.5f; bezier.cy1 = 0; bezier.cx2 = 0.5f; bezier.cy2 = 1;
    // Control y equal to control x: y(t) = x(t), so the curve gives back x,
    // even where x(t) is flat (both ends here).
    flatEnds.kind = SkelCurve::Bezier;
    // With these points x(t) = 3t^2 - 2t^3, whose slope is zero at both ends. An x of 0.001
    // therefore belongs to a t of about 0.018, and a small slip in finding t near the ends would
    // show in y.
    flatEnds.cx1 = flatEnds.cy1 = 0;
    flatEnds.cx2 = flatEnds.cy2 = 1;
    struct Case { const SkelCurve* curve; float x, y; };
    const Case kCases[] = {
        {&linear, 0.3f, 0.3f}, {&stepped, 0, 0}, {&stepped, 0.99f, 0}, {&stepped, 1, 1},
        {&bezier, 0, 0}, {&bezier, 1, 1}, {&bezier, 0.5f, 0.5f},
        // x(t) = 1.5t(1 - t) + t^3 and y(t) = 3t^2 - 2t^3: at t = 0.25, x = 0.296875, y = 0.15625.
        {&bezier, 0.296875f, 0.15625f},
        {&flatEnds, 0.001f, 0.001f}, {&flatEnds, 0.3f, 0.3f}, {&flatEnds, 0.999f, 0.999f},
    };
    for (const Case& c : kCases) EXPECT_NEAR(c.curve->Apply(c.x), c.y, 1e-4f) << c.x;
}

TEST_F(SkeletonAnimating, SlotColorAttachmentDrawOrderAndDeform)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    SkelSkeleton skeleton(*rig.data);
    const SkelAnimation* slots = rig.data->FindAnimation("slots");
    SkelSlot* body = skeleton.FindSlot("body");

    // A quarter of the way between two colour keys: red has fallen from 1 to 0.75 while blue has
    // risen to 0.25. Alpha climbs from 128/255, about 0.502, towards 1 and stands at about 0.626.
    slots->Apply(skeleton, 0.25f, false, 1);
    EXPECT_NEAR(body->r, 0.75f, kTolerance);
    EXPECT_NEAR(body->g, 0, kTolerance);
    EXPECT_NEAR(body->b, 0.25f, kTolerance);
    EXPECT_NEAR(body->a, 128 / 255.f + (1 - 128 / 255.f) * 0.25f, kTolerance);
    ASSERT_TRUE(body->Attachment());
    const char* kOrder[] = {"hitbox", "plain", "turned", "body", "skinned"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(skeleton.drawOrder[i]->data.name, kOrder[i]) << i;
    // The quad's second vertex moves from (10, 0) towards (11, 1).
    skeleton.UpdateWorldTransform();
    // Four corners with x and y each, so entries 2 and 3 belong to the second vertex and entry 4
    // is the x of the third, which the deform leaves alone.
    float world[8];
    // The cast is unchecked and relies on the rig giving this slot a mesh here. The world
    // transforms must be up to date first, as the vertices are worked out from the bones.
    static_cast<const SkelMeshAttachment*>(body->Attachment())->ComputeWorldVertices(*body, world);
    EXPECT_NEAR(world[2], 10.25f, kTolerance);
    EXPECT_NEAR(world[3], 0.25f, kTolerance);
    EXPECT_NEAR(world[4], 10, kTolerance);

    slots->Apply(skeleton, 0.5f, false, 1);
    EXPECT_EQ(body->Attachment(), nullptr);   // a null name hides the attachment
    // The offsets belong to the attachment that was showing, so they go away together with it.
    EXPECT_TRUE(body->deform.empty());
    slots->Apply(skeleton, 0.8f, false, 1);
    // Both lists lead to the same slot objects, so comparing addresses is enough: the draw order
    // is back to the order of the slots.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(skeleton.drawOrder[i], skeleton.slots[i].get()) << i;

    // This undoes both changes the animation made to the slot: the hidden attachment returns and
    // alpha goes back to 1.
    skeleton.SetSlotsToSetupPose();
    EXPECT_EQ(body->Attachment()->name, "quad");
    EXPECT_FLOAT_EQ(body->a, 1);
}

TEST_F(SkeletonAnimating, AMixHalfWayGivesTheAveragePose)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    SkelSkeleton skeleton(*rig.data);
    SkelAnimationStateData mixes(*rig.data);
    EXPECT_TRUE(mixes.SetMix("poseA", "poseB", 0.2f));
    // A name that is not among the rig's animations is refused through the return value.
    EXPECT_FALSE(mixes.SetMix("poseA", "nope", 0.2f));
    SkelAnimationState state(mixes);
    state.SetAnimation(0, "poseA", true);
    state.Update(0.05f);
    // Replacing poseA does not drop it: the new entry keeps it as previous for as long as the mix
    // lasts, with the duration set for this pair in this direction.
    const SkelTrackEntry* entry = state.SetAnimation(0, "poseB", true);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->previous, rig.data->FindAnimation("poseA"));
    EXPECT_FLOAT_EQ(entry->mixDuration, 0.2f);
    // 0.1 s of a 0.2 s mix is half, so rotation stands midway between 0 and 90 and x midway
    // between 0 and 10.
    state.Update(0.1f);
    state.Apply(skeleton);
    const SkelBone& root = *skeleton.RootBone();
    EXPECT_NEAR(root.rotation, 45, kTolerance);
    EXPECT_NEAR(root.x, 5, kTolerance);
    EXPECT_NEAR(root.y, -2, kTolerance);
    // Only the new animation keys this: it blends from the setup pose.
    EXPECT_NEAR(skeleton.FindBone("upper")->scaleX, 1.5f, kTolerance);
    // Applying again the same instant gives the same pose (no creeping).
    state.Apply(skeleton);
    // Had the second call blended from the pose the first one left, the result would be 1.5 + (2 -
    // 1.5) * 0.5 = 1.75.
    EXPECT_NEAR(skeleton.FindBone("upper")->scaleX, 1.5f, kTolerance);

    state.Update(0.1f);
    // The two updates add up to the full 0.2 s, and the old animation is let go by the update
    // itself, before the pose is applied again.
    EXPECT_EQ(state.GetCurrent(0)->previous, nullptr);
    state.Apply(skeleton);
    // The reference taken earlier still serves, since applying writes into the same bone.
    EXPECT_NEAR(root.rotation, 90, kTolerance);
    EXPECT_NEAR(root.x, 10, kTolerance);
    EXPECT_NEAR(skeleton.FindBone("upper")->scaleX, 2, kTolerance);

    // No mix set back: the change is immediate.
    state.SetAnimation(0, "poseA", true);
    // A mix is set from poseA to poseB only. It does not hold for the way back, so there is
    // nothing to blend from.
    EXPECT_EQ(state.GetCurrent(0)->previous, nullptr);
    state.Apply(skeleton);
    EXPECT_NEAR(root.rotation, 0, kTolerance);
}

TEST_F(SkeletonAnimating, MixEntriesAreListedInTheOrderFirstSet)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    SkelAnimationStateData mixes(*rig.data);
    const SkelAnimation* a = rig.data->FindAnimation("poseA");
    const SkelAnimation* b = rig.data->FindAnimation("poseB");
    const SkelAnimation* t = rig.data->FindAnimation("turn");
    mixes.SetMix("poseA", "poseB", 0.2f);
    mixes.SetMix("poseB", "poseA", 0.3f);
    mixes.SetMix("turn", "poseA", -1);        // a negative duration means no mix
    mixes.SetMix("poseA", "poseB", 0.25f);    // replaces
    const auto& e = mixes.Entries();
    // Four calls leave three entries: the last one changed the duration of the first pair in place
    // and did not move it to the end. The two directions between poseA and poseB count as separate
    // pairs.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_TRUE(e[0].from == a && e[0].to == b && e[0].duration == 0.25f);
    EXPECT_TRUE(e[1].from == b && e[1].to == a && e[1].duration == 0.3f);
    EXPECT_TRUE(e[2].from == t && e[2].to == a && e[2].duration == 0);
    // The default answers only for pairs without an entry of their own. From poseA to turn there
    // is none, although the opposite direction has one, while the pair from poseB to poseA keeps
    // its 0.3.
    mixes.defaultMix = 0.125f;
    EXPECT_FLOAT_EQ(mixes.GetMix(a, t), 0.125f);
    EXPECT_FLOAT_EQ(mixes.GetMix(b, a), 0.3f);
}

struct EventLog {
    std::vector<std::pair<int, SkelTrackEvent>> events;
    // The listener is a plain function with a user pointer, so this is static and finds its log
    // through that pointer, which must stay valid while the state can report events.
    static void Record(SkelAnimationState&, int track, SkelTrackEvent event, void* user)
    {
        static_cast<EventLog*>(user)->events.push_back({track, event});
    }
};

TEST_F(SkeletonAnimating, TracksSetUpdateClearAndLayer)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    SkelSkeleton skeleton(*rig.data);
    SkelAnimationStateData mixes(*rig.data);
    SkelAnimationState state(mixes);
    EventLog log;
    state.SetListener(EventLog::Record, &log);
    EXPECT_EQ(state.TrackCount(), 0);
    EXPECT_EQ(state.GetCurrent(0), nullptr);
    // A negative track, an unknown animation and a track equal to kMaxTracks are all turned away
    // with null, and none of them makes the track list grow.
    EXPECT_EQ(state.SetAnimation(-1, "turn", true), nullptr);
    EXPECT_EQ(state.SetAnimation(0, "nope", true), nullptr);
    EXPECT_EQ(state.SetAnimation(SkelAnimationState::kMaxTracks, "turn", true), nullptr);
    EXPECT_EQ(state.TrackCount(), 0);

    ASSERT_TRUE(state.SetAnimation(0, "turn", true));
    ASSERT_TRUE(state.SetAnimation(2, "step", false));
    // The count is the highest used track plus one, so the unused track 1 is included and gives
    // null when asked for.
    EXPECT_EQ(state.TrackCount(), 3);
    EXPECT_EQ(state.GetCurrent(1), nullptr);
    EXPECT_EQ(state.GetCurrent(2)->animation->name, "step");
    state.Update(1.5f);   // the looping turn at 0.5 s, the step held at its end
    state.Apply(skeleton);
    EXPECT_NEAR(skeleton.RootBone()->rotation, 45, kTolerance);
    // Track 2 is laid over track 0 and supplies x, while the rotation from the turn stays as it
    // was.
    EXPECT_NEAR(skeleton.RootBone()->x, 10, kTolerance);

    state.ClearTrack(2);
    // Clearing a track that does not exist does nothing, and clearing track 2 empties it without
    // shortening the list.
    state.ClearTrack(-1);
    state.ClearTrack(9);
    EXPECT_EQ(state.GetCurrent(2), nullptr);
    EXPECT_EQ(state.TrackCount(), 3);
    // Needed before applying again, because the x of 10 written by the cleared track could
    // otherwise linger.
    skeleton.SetToSetupPose();
    state.Apply(skeleton);
    EXPECT_NEAR(skeleton.RootBone()->x, 0, kTolerance);   // the cleared track poses nothing
    EXPECT_NEAR(skeleton.RootBone()->rotation, 45, kTolerance);

    using E = SkelTrackEvent;
    // Both starts come from setting the tracks and both completes from the 1.5 s step: the turn
    // has gone round once and the step has reached its end. The one End comes from clearing track
    // 2. The refused calls left no trace.
    const std::vector<std::pair<int, SkelTrackEvent>> want = {
        {0, E::Start}, {2, E::Start}, {0, E::Complete}, {2, E::Complete}, {2, E::End}};
    EXPECT_EQ(log.events, want);
    state.ClearTracks();
    // Unlike clearing one track, clearing them all brings the count back to 0.
    EXPECT_EQ(state.TrackCount(), 0);
}

} // namespace

namespace {

TEST_F(SkeletonAnimating, DeformOfAWeightedMeshMovesEachInfluence)
{
    // A hand-made page and region are enough, as the mesh in the text below asks for the region
    // "r" by its path.
    SkelAtlas atlas;
    atlas.AddRegion(atlas.AddPage("p", 16, 16, 1), "r", 0, 0, 8, 8);
    // Each vertex lists its number of bones, then bone index, x, y and weight for each of them.
    // The first vertex hangs on the root alone at (1, 0); the second is shared half and half by
    // root and arm, at (0, 0) in each.
    const std::string text = R"({"bones":[{"name":"root"},{"name":"arm","parent":"root","x":10}],
        "slots":[{"name":"s","bone":"root","attachment":"w"}],
        "skins":{"default":{"s":{"w":{"type":"skinnedmesh","path":"r","uvs":[0,0,1,0],"triangles":[],
            "vertices":[1, 0,1,0,1,  2, 0,0,0,0.5, 1,0,0,0.5]}}}},
        "animations":{"d":{"deform":{"default":{"s":{"w":[{"time":0,"offset":2,"vertices":[2,0,0,4]}]}}}}}})";
    SkelJsonReader reader(&atlas);
    auto data = reader.ReadSkeletonData(text.data(), text.size());
    ASSERT_TRUE(data) << reader.Error();
    SkelSkeleton skeleton(*data);
    SkelSlot& slot = *skeleton.slots[0];
    const auto* mesh = static_cast<const SkelMeshAttachment*>(slot.Attachment());
    float world[4];
    skeleton.UpdateWorldTransform();
    mesh->ComputeWorldVertices(slot, world);
    // Half of the root's 0 and half of the arm's 10 make 5.
    EXPECT_NEAR(world[2], 5, kTolerance);
    EXPECT_NEAR(world[3], 0, kTolerance);

    data->FindAnimation("d")->Apply(skeleton, 0, false, 1);
    // Three influences with x and y each make six numbers. The key starts at offset 2, so the list
    // becomes 0, 0, 2, 0, 0, 4: the first influence stays put and the two of the second vertex
    // move separately.
    ASSERT_EQ(slot.deform.size(), 6u);
    mesh->ComputeWorldVertices(slot, world);
    // Vertex 1: root (0,0)+(2,0) half, arm (0,0)+(0,4) half.
    const float want[4] = {1, 0, 6, 2};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(world[i], want[i], kTolerance) << i;
    // Another attachment on the slot drops the deform.
    skeleton.SetAttachment("s", "");
    EXPECT_TRUE(slot.deform.empty());
}

} // namespace
