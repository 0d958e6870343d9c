// Bounding polygons: point and segment answers against shapely's (cases
// kept in polygon_cases.txt, made by make_polygon_cases.py), and the bounds
// gathered from a posed skeleton with their box.
#include "SkeletonTestHost.h"

#include "platform/skeleton/SkeletonBounds.h"
#include "platform/skeleton/SkeletonPose.h"

#include <fstream>
#include <sstream>

namespace {

using SkeletonBoundsTest = SkeletonTest;

// Answers worked out beforehand, read by ReadPolygonCases and used twice: first straight against
// the polygon tests, then through a posed skeleton whose bone is moved, with the same move added
// to the queries. The polygon is flat x, y pairs, so corner i sits at 2i and 2i + 1.
struct PolygonCases {
    std::vector<float> polygon;
    struct Point { float x, y; bool inside; };
    struct Segment { float x1, y1, x2, y2; bool crosses; };
    std::vector<Point> points;
    std::vector<Segment> segments;
};

// The first line holds the polygon's numbers; after it, P marks a point and any other kind is
// taken as a segment. A missing file gives empty lists and a blank line gives a segment of zeros,
// so it is the counts that show a damaged file.
PolygonCases ReadPolygonCases()
{
    PolygonCases cases;
    std::ifstream in(SkeletonTestData("polygon_cases.txt"));
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    for (float v; first >> v;) cases.polygon.push_back(v);
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        int answer = 0;
        if (kind == "P") {
            PolygonCases::Point p{};
            s >> p.x >> p.y >> answer;
            p.inside = answer != 0;
            cases.points.push_back(p);
        } else {
            PolygonCases::Segment g{};
            s >> g.x1 >> g.y1 >> g.x2 >> g.y2 >> answer;
            g.crosses = answer != 0;
            cases.segments.push_back(g);
        }
    }
    return cases;
}

TEST_F(SkeletonBoundsTest, PointAndSegmentTestsAgreeWithShapely)
{
    const PolygonCases cases = ReadPolygonCases();
    // Sixteen floats are eight corners. The counts also keep a missing or cut-off file from
    // passing, since the loops below would then have little or nothing to compare.
    ASSERT_EQ(cases.polygon.size(), 16u);
    ASSERT_EQ(cases.points.size(), 60u);
    ASSERT_EQ(cases.segments.size(), 60u);
    for (const auto& p : cases.points)
        EXPECT_EQ(SkelBounds::PolygonContainsPoint(cases.polygon, p.x, p.y), p.inside) << p.x << ", " << p.y;
    for (const auto& g : cases.segments)
        EXPECT_EQ(SkelBounds::PolygonIntersectsSegment(cases.polygon, g.x1, g.y1, g.x2, g.y2), g.crosses)
            << g.x1 << ", " << g.y1 << " - " << g.x2 << ", " << g.y2;
}

// The same polygon as a bounding-box attachment on a bone moved by (100, 50):
// the bounds hold it in world coordinates.
TEST_F(SkeletonBoundsTest, FromAPosedSkeleton)
{
    const PolygonCases cases = ReadPolygonCases();
    SkelSkeletonData data;
    data.bones.resize(1);
    data.bones[0].name = "root";
    data.bones[0].x = 100;
    data.bones[0].y = 50;
    data.slots.resize(1);
    data.slots[0].name = "hit";
    data.slots[0].attachmentName = "box";
    data.skins.push_back(std::make_unique<SkelSkin>("default"));
    data.defaultSkin = data.skins[0].get();
    auto box = std::make_unique<SkelBoundingBoxAttachment>("box");
    box->vertices = cases.polygon;
    // Taken before the move below empties box; the object itself stays where it is, so its address
    // can still be compared with what the queries return.
    const SkelBoundingBoxAttachment* boxPtr = box.get();
    data.defaultSkin->AddAttachment(0, "box", std::move(box));
    SkelSkeleton skeleton(data);
    skeleton.UpdateWorldTransform();

    SkelBounds bounds;
    bounds.Update(skeleton, true);
    ASSERT_EQ(bounds.PolygonCount(), 1);
    // The polygon spans 0..40 by 0..30 on its bone, so the move by (100, 50) gives 100..140 by
    // 50..80.
    EXPECT_FLOAT_EQ(bounds.minX, 100);
    EXPECT_FLOAT_EQ(bounds.minY, 50);
    EXPECT_FLOAT_EQ(bounds.maxX, 140);
    EXPECT_FLOAT_EQ(bounds.maxY, 80);
    EXPECT_TRUE(bounds.BoxContainsPoint(120, 70));
    EXPECT_FALSE(bounds.BoxContainsPoint(99, 70));
    // The stored answers hold for the unmoved polygon, so the query moves with the bone. A hit is
    // reported as the attachment itself, a miss as null.
    for (const auto& p : cases.points)
        EXPECT_EQ(bounds.ContainsPoint(p.x + 100, p.y + 50), p.inside ? boxPtr : nullptr) << p.x << ", " << p.y;
    for (const auto& g : cases.segments)
        EXPECT_EQ(bounds.IntersectsSegment(g.x1 + 100, g.y1 + 50, g.x2 + 100, g.y2 + 50), g.crosses ? boxPtr : nullptr)
            << g.x1 << ", " << g.y1 << " - " << g.x2 << ", " << g.y2;

    // Without a bounding box shown there is nothing to hit, and the box is empty.
    skeleton.SetAttachment("hit", "");
    // Update has to run again after the attachment changes; it drops the polygon gathered before,
    // taking the count from 1 to 0.
    bounds.Update(skeleton, true);
    EXPECT_EQ(bounds.PolygonCount(), 0);
    // The origin is the telling point here: a box reset to zeros would still contain it.
    EXPECT_FALSE(bounds.BoxContainsPoint(0, 0));
    EXPECT_EQ(bounds.ContainsPoint(120, 70), nullptr);
    EXPECT_EQ(bounds.IntersectsSegment(0, 0, 200, 200), nullptr);
}

TEST_F(SkeletonBoundsTest, TheRigsHitBoxFlippedAndYDown)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    SkelSkeleton skeleton(*rig.data);
    skeleton.x = 100;
    skeleton.y = 200;
    skeleton.FindBone("root")->x = 20;   // off the skeleton's origin, so flips move it
    struct Case { bool flipX, yDown; float minX, minY; };
    const Case kCases[] = {{false, false, 115, 195}, {true, false, 75, 195}, {false, true, 115, 195},
                           {true, true, 75, 195}};
    // The root lands at x 120, or at 100 - 20 = 80 when flipped, and the box reaches 5 to either
    // side, so minX is 115 or 75. The root's y stays at 200, so y-down leaves minY at 195. One
    // mirror alone reverses the polygon's winding and both together restore it, so the queries
    // meet both windings.
    for (const Case& c : kCases) {
        skeleton.flipX = c.flipX;
        Skeleton_SetYDown(c.yDown);
        skeleton.UpdateWorldTransform();
        SkelBounds bounds;
        bounds.Update(skeleton, true);
        ASSERT_EQ(bounds.PolygonCount(), 1);
        EXPECT_NEAR(bounds.minX, c.minX, 1e-3f);
        EXPECT_NEAR(bounds.minY, c.minY, 1e-3f);
        EXPECT_NEAR(bounds.maxX, c.minX + 10, 1e-3f);
        const float cx = c.minX + 5, cy = c.minY + 5;
        EXPECT_TRUE(bounds.ContainsPoint(cx, cy));
        EXPECT_FALSE(bounds.ContainsPoint(cx + 6, cy));
        EXPECT_TRUE(bounds.IntersectsSegment(cx - 10, cy, cx, cy));        // crosses an edge
        EXPECT_FALSE(bounds.IntersectsSegment(cx - 1, cy - 1, cx + 1, cy + 1));   // wholly inside
    }
}

} // namespace
