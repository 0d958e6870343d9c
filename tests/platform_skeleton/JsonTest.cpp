// The skeleton JSON reader: what the rig holds and what the queries find, and
// a clear error for every kind of broken text.
#include "SkeletonTestHost.h"

#include "platform/skeleton/SkeletonJson.h"

#include <memory>
#include <string>

namespace {

using SkeletonJsonRead = SkeletonTest;

// Feeds a case's text to the reader from a heap block of its own length with no closing zero, so
// the reader has to stop by the size it is given. The block and the reader are both gone when this
// returns, so the data handed back must not point into either; its attachments do point to the
// atlas's pages, so the atlas has to outlive it. The error is copied out on success too, replacing
// what the caller's string held.
std::unique_ptr<SkelSkeletonData> ReadText(const SkelAtlas* atlas, const std::string& text, std::string& error)
{
    std::unique_ptr<char[]> block(new char[text.size() ? text.size() : 1]);
    std::copy(text.begin(), text.end(), block.get());
    SkelJsonReader reader(atlas);
    auto data = reader.ReadSkeletonData(block.get(), text.size());
    error = reader.Error();
    return data;
}

TEST_F(SkeletonJsonRead, TheRigsBonesSlotsSkinsAndAnimations)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    const SkelSkeletonData& d = *rig.data;
    EXPECT_EQ(d.hash, "rig");
    EXPECT_EQ(d.version, "2.1.27");
    EXPECT_FLOAT_EQ(d.width, 40);

    // Parents are indexes into the bone list, with -1 for the root. The three bones form a chain:
    // upper hangs on 0 and lower on 1.
    struct Bone { const char* name; int parent; float length, x, y, rotation, scaleX, scaleY; };
    const Bone kBones[] = {{"root", -1, 0, 0, 0, 0, 1, 1}, {"upper", 0, 20, 10, 0, 90, 1, 1},
                           {"lower", 1, 5, 20, 0, -45, 1, 1}};
    ASSERT_EQ(d.bones.size(), std::size(kBones));
    for (const Bone& c : kBones) {
        const int i = d.FindBone(c.name);
        // Has to stop the test, as an index of -1 would read before the start of the list below.
        ASSERT_GE(i, 0) << c.name;
        const SkelBoneData& b = d.bones[i];
        EXPECT_EQ(b.parent, c.parent) << c.name;
        EXPECT_FLOAT_EQ(b.length, c.length) << c.name;
        EXPECT_FLOAT_EQ(b.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(b.y, c.y) << c.name;
        EXPECT_FLOAT_EQ(b.rotation, c.rotation) << c.name;
        EXPECT_FLOAT_EQ(b.scaleX, c.scaleX) << c.name;
        EXPECT_FLOAT_EQ(b.scaleY, c.scaleY) << c.name;
    }

    struct Slot { const char* name; const char* bone; const char* attachment; };
    const Slot kSlots[] = {{"plain", "root", "plain"}, {"turned", "root", "turned"}, {"body", "root", "quad"},
                           {"skinned", "root", "skin"}, {"hitbox", "root", "box"}};
    ASSERT_EQ(d.slots.size(), std::size(kSlots));
    // Compared by position, so the slots must keep the order listed here, and FindSlot must answer
    // with that same position. A slot's bone is an index too, not a name.
    for (size_t i = 0; i < d.slots.size(); ++i) {
        EXPECT_EQ(d.slots[i].name, kSlots[i].name);
        EXPECT_EQ(d.bones[d.slots[i].bone].name, kSlots[i].bone);
        EXPECT_EQ(d.slots[i].attachmentName, kSlots[i].attachment);
        EXPECT_EQ(d.FindSlot(kSlots[i].name), static_cast<int>(i));
    }

    ASSERT_EQ(d.skins.size(), 2u);
    EXPECT_EQ(d.skins[0]->name, "default");
    EXPECT_EQ(d.skins[1]->name, "alt");
    // The default skin is a plain pointer to one of the skins the list owns, not a copy.
    EXPECT_EQ(d.defaultSkin, d.skins[0].get());
    EXPECT_EQ(d.FindSkin("alt"), d.skins[1].get());

    struct Animation { const char* name; float duration; };
    const Animation kAnimations[] = {{"turn", 1}, {"step", 1}, {"ease", 1}, {"short", 1},
                                     {"poseA", 0}, {"poseB", 0}, {"slots", 1}};
    ASSERT_EQ(d.animations.size(), std::size(kAnimations));
    for (size_t i = 0; i < d.animations.size(); ++i) {
        EXPECT_EQ(d.animations[i]->name, kAnimations[i].name);   // in the text's order
        EXPECT_FLOAT_EQ(d.animations[i]->duration, kAnimations[i].duration);
        EXPECT_EQ(d.FindAnimation(kAnimations[i].name), d.animations[i].get());
    }

    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].name, "hit");
    EXPECT_EQ(d.events[0].intValue, 3);
    EXPECT_FLOAT_EQ(d.events[0].floatValue, 0.5f);
    EXPECT_EQ(d.events[0].stringValue, "thud");

    // Names that match nothing find nothing.
    EXPECT_EQ(d.FindBone("nope"), -1);
    // An empty name finds nothing either. Bones and slots answer with -1, skins and animations
    // with null.
    EXPECT_EQ(d.FindSlot(""), -1);
    EXPECT_EQ(d.FindSkin("nope"), nullptr);
    EXPECT_EQ(d.FindAnimation("nope"), nullptr);
}

TEST_F(SkeletonJsonRead, AttachmentKindsAndTheirData)
{
    SkeletonRig rig = LoadSkeletonRig();
    ASSERT_TRUE(rig.data);
    const SkelSkeletonData& d = *rig.data;
    const SkelSkin& skin = *d.defaultSkin;
    struct Case { const char* slot; const char* name; SkelAttachmentType type; };
    const Case kCases[] = {{"plain", "plain", SkelAttachmentType::Region},
                           {"turned", "turned", SkelAttachmentType::Region},
                           {"body", "quad", SkelAttachmentType::Mesh},
                           {"skinned", "skin", SkelAttachmentType::WeightedMesh},
                           {"hitbox", "box", SkelAttachmentType::BoundingBox}};
    // The slot is part of the key, so the index from FindSlot goes in with the name. The
    // static_casts further down check nothing at run time; the type compared here is what tells
    // which class an attachment may be cast to.
    for (const Case& c : kCases) {
        const SkelAttachment* a = skin.GetAttachment(d.FindSlot(c.slot), c.name);
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->type, c.type) << c.name;
        EXPECT_EQ(a->name, c.name);
    }
    EXPECT_EQ(skin.GetAttachment(d.FindSlot("plain"), "quad"), nullptr);   // a name of another slot

    const auto* quad = static_cast<const SkelMeshAttachment*>(skin.GetAttachment(d.FindSlot("body"), "quad"));
    EXPECT_EQ(quad->vertexCount, 4);
    // Two triangles that share the diagonal from vertex 0 to vertex 2.
    EXPECT_EQ(quad->triangles, (std::vector<int>{0, 1, 2, 2, 3, 0}));
    EXPECT_EQ(quad->hullLength, 4);
    EXPECT_EQ(quad->page, rig.atlas->pages[0].get());

    const auto* weighted = static_cast<const SkelMeshAttachment*>(skin.GetAttachment(d.FindSlot("skinned"), "skin"));
    EXPECT_EQ(weighted->vertexCount, 3);
    // A vertex gives its bone count and then that many bone indexes: 1 bone (0), 2 bones (0, 1), 2
    // bones (1, 2), five bone entries together. An entry has x, y and a weight, hence 5 x 3 = 15
    // weights; a deform moves x and y but not the weight, hence 5 x 2 = 10 values.
    EXPECT_EQ(weighted->bones, (std::vector<int>{1, 0, 2, 0, 1, 2, 1, 2}));
    EXPECT_EQ(weighted->weights.size(), 15u);
    EXPECT_EQ(weighted->DeformLength(), 10);

    // An attachment's name in the skin and its region's path are separate: alt has an attachment
    // called plain that draws the region trimmed.
    const auto* alt = d.FindSkin("alt")->GetAttachment(d.FindSlot("plain"), "plain");
    ASSERT_TRUE(alt);
    EXPECT_EQ(static_cast<const SkelRegionAttachment*>(alt)->path, "trimmed");
}

// Two bones, a slot "s" on the root, and whatever else a case adds.
std::string Rig(const std::string& more)
{
    // root is bone 0 and arm is bone 1, so a weighted mesh in a case can name no other index. The
    // added text is one or more members without a leading comma; when it is empty no comma is
    // written, as a trailing one would break the JSON.
    return R"({"bones":[{"name":"root"},{"name":"arm","parent":"root"}],"slots":[{"name":"s","bone":"root"}])" +
           (more.empty() ? std::string() : "," + more) + "}";
}

// The body is the rest of the mesh's members, not an object of its own. The path is r, so the
// atlas used has to hold a region r, or a case would fail for another reason than the one it is
// about.
std::string Mesh(const std::string& body)
{
    return Rig(R"("skins":{"default":{"s":{"m":{"type":"mesh","path":"r",)" + body + "}}}}");
}

// Unlike Mesh, this takes a whole object with its braces, as the timelines are the value of root.
std::string Bones(const std::string& timelines)
{
    return Rig(R"("animations":{"a":{"bones":{"root":)" + timelines + "}}}");
}

TEST_F(SkeletonJsonRead, BrokenTextsFailWithClearErrors)
{
    SkelAtlas atlas;
    SkelAtlasPage* page = atlas.AddPage("p", 16, 16, 1);
    atlas.AddRegion(page, "r", 0, 0, 8, 8);
    // Two hundred brackets opened and closed again are well-formed JSON, so the error expected of
    // this text comes from a limit on nesting depth.
    std::string deep(200, '[');
    deep += std::string(200, ']');

    // The error is a part of the message, not the whole: some cases pin the path to the broken
    // element, others just the reason.
    struct Case { std::string text; const char* error; };
    // Several texts sit right at a limit. 1e400 overflows a double, while 1e39 fits one but not a
    // float. The x in "{} x" is byte 3, counting from 0. The text with a zero byte is given its
    // length of 13, as a plain literal would end at the zero. A parent has to come earlier in the
    // list, which rules out loops as well. Vertices equal in number to the uvs are plain x, y
    // pairs, more make the mesh weighted, and fewer are an error.
    const Case kCases[] = {
        {"", "the skeleton text ends before its JSON is complete"},
        {"{\"bones\":[", "the skeleton text ends before its JSON is complete"},
        {"[1]", "the skeleton text is not a JSON object"},
        {"{} x", "JSON error at byte 3"},
        {"{\"bones\":tru}", "JSON error at byte"},
        {"{\"bones\":[1,]}", "JSON error at byte"},
        {deep, "JSON error at byte"},
        {std::string("{\"bones\"\0:[]}", 13), "the skeleton text holds a zero byte"},
        {"{}", "the skeleton has no bones list"},
        {"{\"bones\":[]}", "the skeleton has no bones list"},
        {R"({"bones":[{"name":"a","parent":"b"},{"name":"b"}]})", "bone \"a\": parent \"b\" is not an earlier bone"},
        {R"({"bones":[{"name":"a"},{"name":"a"}]})", "bone \"a\": a bone of that name comes earlier"},
        {R"({"bones":[{"x":1}]})", "bone 0: has no name"},
        {R"({"bones":[7]})", "bone 0: a bone must be an object"},
        {R"({"bones":[{"name":"a","x":"1"}]})", "bone \"a\": x must be a number"},
        {R"({"bones":[{"name":"a","rotation":1e400}]})", "rotation must be a finite number"},
        {R"({"bones":[{"name":"a","scaleX":1e39}]})", "bone \"a\": scaleX must be a finite number"},
        {R"({"bones":[{"name":"a","inheritScale":1}]})", "bone \"a\": inheritScale must be true or false"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"zz"}]})", "slot \"s\": bone \"zz\" does not exist"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s"}]})", "slot \"s\": has no bone"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a","color":"ff00zz00"}]})",
         "slot \"s\": color must be RRGGBBAA in hexadecimal"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"},{"name":"s","bone":"a"}]})",
         "slot \"s\": a slot of that name comes earlier"},
        {Rig(R"("skins":{"default":{"nope":{}}})"), "skin \"default\", slot \"nope\": no slot has that name"},
        {Rig(R"("skins":{"default":{"s":{"x":{"path":"ghost"}}}})"),
         "skin \"default\", slot \"s\", attachment \"x\": attachment \"x\": region \"ghost\" is not in the atlas"},
        {Rig(R"("skins":{"default":{"s":{"x":{"type":"path"}}}})"), "attachment type \"path\" is not supported"},
        {Rig(R"("skins":[{"name":"a"},{"name":"a"}])"), "skin \"a\": a skin of that name comes earlier"},
        {Rig(R"("skins":{"default":{"s":{"b":{"type":"boundingbox","vertices":[0,0,1,1]}}}})"),
         "a bounding box needs x, y pairs of at least three corners"},
        {Rig(R"("skins":{"default":{"s":{"b":{"type":"boundingbox","vertexCount":2,"vertices":[0,0,1,1,2,2]}}}})"),
         "weighted bounding boxes are not supported"},
        {Mesh(R"("uvs":[0,0,1,0,1,1],"triangles":[0,1,3],"vertices":[0,0,1,0,1,1])"),
         "a triangle index must be a whole number from 0 to 2"},
        {Mesh(R"("uvs":[0,0,1,0,1,1],"triangles":[0,1.5,2],"vertices":[0,0,1,0,1,1])"), "a triangle index must be"},
        {Mesh(R"("uvs":[0,0,1,0,1,1],"triangles":[0,1],"vertices":[0,0,1,0,1,1])"), "three per triangle"},
        {Mesh(R"("uvs":[0,0,1],"triangles":[],"vertices":[0,0,1])"), "uvs must be u, v pairs"},
        {Mesh(R"("uvs":[0,0,1,0,1,1],"triangles":[],"vertices":[0,0,1,0])"),
         "vertices must give x, y for each of the uvs' 3 vertices"},
        {Mesh(R"("uvs":[0,0,1,0,1,1],"vertices":[0,0,1,0,1,1])"), "attachment \"m\": has no triangles"},
        {Mesh(R"("uvs":[0,0,1,0],"triangles":[],"vertices":[1,5,0,0,1,1,0,0,0,1])"),
         "vertex 0 names bone index 5.000000, the skeleton has 2 bones"},
        {Mesh(R"("uvs":[0,0,1,0],"triangles":[],"vertices":[1,0,0,0,1,1])"), "weighted vertices end inside vertex 1"},
        {Mesh(R"("uvs":[0,0,1,0],"triangles":[],"vertices":[1,0,0,0,1,0,1,0,0,1])"), "vertex 1 must have from 1 to 2 bones"},
        {Mesh(R"("uvs":[0,0,1,0],"triangles":[],"vertices":[1,0,0,0,1,1,0,0,0,1,7,7,7])"),
         "weighted vertices do not match the uvs' vertex count"},
        {Mesh(R"("uvs":[0,0,1,0,1,1],"triangles":[0,1,2],"vertices":[0,0,1,0,1,"x"])"), "vertices must be a number"},
        {Bones(R"({"rotate":[{"time":1},{"time":0.5}]})"), "animation \"a\", bone \"root\", rotate: keys are out of time order"},
        {Bones(R"({"rotate":[{"time":-1}]})"), "key times must not be negative"},
        {Bones(R"({"rotate":[]})"), "a timeline needs a key"},
        {Bones(R"({"shear":[{"time":0}]})"), "bone \"root\", shear: this bone timeline is not supported"},
        {Bones(R"({"rotate":[{"curve":[1.5,0,0.5,1]}]})"), "a Bezier curve's x values lie within 0..1"},
        {Bones(R"({"rotate":[{"curve":[0.5,0,0.5]}]})"), "a Bezier curve has four numbers"},
        {Bones(R"({"rotate":[{"curve":"bouncy"}]})"), "curve must be \"stepped\", \"linear\" or four numbers"},
        {Bones(R"({"translate":[{"x":"left"}]})"), "translate: x must be a number"},
        {Rig(R"("animations":{"a":{"bones":{"zz":{}}}})"), "animation \"a\", bone \"zz\": no bone has that name"},
        {Rig(R"("animations":{"a":{"slots":{"s":{"color":[{"color":"12"}]}}}})"), "slot \"s\", color: color must be"},
        {Rig(R"("animations":{"a":{"slots":{"s":{"twoColor":[{}]}}}})"), "this slot timeline is not supported"},
        {Rig(R"("animations":{"a":{"drawOrder":[{"offsets":[{"slot":"s","offset":1}]}]}})"),
         "draw order: slot \"s\" moves outside the order or onto another slot"},
        {Rig(R"("animations":{"a":{"drawOrder":[{"offsets":[{"slot":"q","offset":0}]}]}})"), "slot \"q\" does not exist"},
        {Rig(R"("animations":{"a":{"events":[{"name":"boom"}]}})"), "events: event \"boom\" is not declared"},
        {Rig(R"("skins":{"default":{"s":{"m":{"type":"mesh","path":"r","uvs":[0,0,1,0,1,1],"triangles":[0,1,2],)"
             R"("vertices":[0,0,1,0,1,1]}}}},"animations":{"a":{"deform":{"default":{"s":{"m":[{"offset":4,"vertices":[1,1,1]}]}}}}})"),
         "deform vertices run past the mesh's 6 values"},
        {Rig(R"("animations":{"a":{"deform":{"default":{"s":{"m":[{}]}}}}})"), "no skin has that name"},
        {Rig(R"("skins":{"default":{}},"animations":{"a":{"deform":{"default":{"s":{"m":[{}]}}}}})"),
         "no mesh of the skin has that name"},
        {Rig(R"("ik":[{"name":"x"}])"), "ik constraints are not supported"},
    };
    // A weighted vertex is a bone count, then bone index, x, y and weight for each bone. So
    // 1,0,0,0,1 completes vertex 0, and one more 1 starts vertex 1 with nothing after it. The
    // deform case writes 3 values from offset 4, ending at 7 where the mesh has 6, and the first
    // draw order case moves the only slot from place 0 to place 1, outside the order.
    for (const Case& c : kCases) {
        std::string error;
        auto data = ReadText(&atlas, c.text, error);
        // A failed read gives no data at all, not a partly filled skeleton.
        EXPECT_FALSE(data) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n gave: " << error;
    }
}

TEST_F(SkeletonJsonRead, SmallestSoundTextsAndOtherShapes)
{
    SkelAtlas atlas;
    atlas.AddRegion(atlas.AddPage("p", 16, 16, 1), "r", 0, 0, 8, 8);
    struct Case { std::string text; size_t skins, animations; };
    // The mesh has one u, v pair and nine vertex numbers. 9 is more than 2, so it is weighted: 2
    // bones, then bone 0 at (1, 1) with weight 0.5 and bone 1 the same. In the curve case c2, c3
    // and c4 carry on from curve, and the first key gives no time, which is allowed.
    const Case kCases[] = {
        {R"({"bones":[{"name":"root"}]})", 0, 0},
        {" \n" + Rig("") + "\n\t ", 0, 0},   // white space around the object
        // Skins as a list; a "mesh" whose vertices outnumber its uvs is weighted.
        {Rig(R"("skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","path":"r","uvs":[0,0],)"
             R"("triangles":[],"vertices":[2,0,1,1,0.5,1,1,1,0.5]}}}}])"), 1, 0},
        // The number form of a Bézier curve, "value" for an angle, and an empty animation.
        {Rig(R"("animations":{"a":{"bones":{"root":{"rotate":[{"value":5,"curve":0.1,"c2":0,"c3":0.9,"c4":1},{"time":2}]}}},"b":{}})"),
         0, 2},
    };
    for (const Case& c : kCases) {
        std::string error;
        auto data = ReadText(&atlas, c.text, error);
        ASSERT_TRUE(data) << c.text << "\n" << error;
        EXPECT_EQ(data->skins.size(), c.skins);
        EXPECT_EQ(data->animations.size(), c.animations);
    }
    std::string error;
    // Cases 2 and 3 are read again by their place in the table, so a case put in before them
    // changes what is checked here.
    auto data = ReadText(&atlas, kCases[2].text, error);
    const auto* m = static_cast<const SkelMeshAttachment*>(data->defaultSkin->GetAttachment(0, "m"));
    // Checked before data is assigned anew, as that destroys the skeleton m points into.
    EXPECT_TRUE(m->Weighted());
    data = ReadText(&atlas, kCases[3].text, error);
    // The later key, at 2, sets the duration.
    EXPECT_FLOAT_EQ(data->animations[0]->duration, 2);
}

TEST_F(SkeletonJsonRead, AMissingFileIsAnError)
{
    // No atlas is needed, since reading stops before there is an attachment to load.
    SkelJsonReader reader(nullptr);
    EXPECT_FALSE(reader.ReadSkeletonDataFile(SkeletonTestData("none.json").c_str()));
    EXPECT_NE(reader.Error().find("cannot read the skeleton file"), std::string::npos) << reader.Error();
}

} // namespace
