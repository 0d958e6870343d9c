// Object parents and room records changed through the builtins: a removed
// parent takes its inherited events along, a cycle is refused, a self-parent
// read from the package does not make the ancestor walk loop; tiles store
// their alpha in the blend colour's top byte, an added instance appears when
// the room is entered, views and backgrounds outside 0..7 change nothing.
#include "ResourceFixture.h"

#include <algorithm>
#include <cstring>

#include "core/ObjectLookup.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"

namespace {

using namespace restest;

class ObjectsAndRooms : public ResourceTest {};

// Tells whether an object is entered in the list for an event, be it by its own handler or an
// inherited one. A list that does not exist counts as not containing the object.
bool InList(int type, int number, int object)
{
    const ObjectIndexList* list = ObjectLists_Get(type, number);
    if (!list) return false;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] == object) return true;
    return false;
}

TEST_F(ObjectsAndRooms, RemovingAParentRebuildsTheEventLists)
{
    // oBase has a step handler; oChild and oGrandChild inherit it.
    ASSERT_TRUE(InList(kStepEventType, 0, kChild));
    // A parent of -1 means none. oGrandChild's own link is untouched, yet it must leave the list
    // as well, because its way to oBase led through oChild.
    Call("object_set_parent", {double(kChild), -1.0});
    EXPECT_EQ(Object_GetByIndex(kChild)->parentIndex, -1);
    EXPECT_FALSE(InList(kStepEventType, 0, kChild));
    EXPECT_FALSE(InList(kStepEventType, 0, kGrandChild));
    EXPECT_TRUE(InList(kStepEventType, 0, kBase));
    // Linking it again brings the inherited handler back.
    Call("object_set_parent", {double(kChild), double(kBase)});
    // The handler reaches oGrandChild only by way of oChild, so this one entry shows that the
    // whole chain was rebuilt.
    EXPECT_TRUE(InList(kStepEventType, 0, kGrandChild));
    EXPECT_EQ(Out(), "");
}

TEST_F(ObjectsAndRooms, ParentCycleIsRefusedWithItsMessage)
{
    // Tries a cycle of two objects and one of three, since comparing with the direct parent alone
    // would miss the second. The output is cleared each time so that the first message cannot
    // satisfy the second check.
    for (double ancestor : {double(kChild), double(kGrandChild)}) {
        ClearOut();
        Call("object_set_parent", {double(kBase), ancestor});
        EXPECT_NE(Out().find("Creating a cycle in the parent relation."), std::string::npos) << ancestor;
        EXPECT_EQ(Object_GetByIndex(kBase)->parentIndex, -1);
    }
}

TEST_F(ObjectsAndRooms, AncestorWalkEndsOnASelfParentAndOnALongChain)
{
    // oSelfParent is its own parent from the start. The test is as much that the call returns as
    // that it answers 0.
    EXPECT_EQ(Num("object_is_ancestor", {double(kSelfParent), double(kBase)}), 0);
    // A parent index that names itself through another object, as a package
    // may store it: oPhysics -> oSelfParent -> oSelfParent ...
    Object_GetByIndex(kPhysics)->parentIndex = kSelfParent;
    // The parent was written straight into the object, past object_set_parent and its check for
    // cycles. The walk has to end although oBase never turns up, and the next call must still find
    // oSelfParent on the way.
    EXPECT_EQ(Num("object_is_ancestor", {double(kPhysics), double(kBase)}), 0);
    EXPECT_EQ(Num("object_is_ancestor", {double(kPhysics), double(kSelfParent)}), 1);
}

TEST_F(ObjectsAndRooms, TileAlphaIsClampedAndTruncatedIntoTheTopByte)
{
    // Stands in for the background table: each size is 16 by 16, and only background 0 is said to
    // exist. The 8 by 8 part taken at 1, 2 lies inside it.
    g_RoomHost.backgroundSize = [](int background, int* w, int* h) {
        *w = *h = 16;
        return background == 0;
    };
    struct AlphaCase {
        double alpha;
        uint32_t top;
    };
    // The alpha is held to 0..1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and so
    // 127, 0.999 gives 254.745 and so 254, while 2.0 ends at 255 and -3.0 at 0.
    const AlphaCase cases[] = {{2.0, 255}, {0.5, 127}, {1.0, 255}, {0.0, 0}, {-3.0, 0}, {0.999, 254}};
    for (const AlphaCase& c : cases) {
        double id = Num("room_tile_add_ext", {double(kFirstRoom), 0.0, 1.0, 2.0, 8.0, 8.0, 10.0, 20.0, 5.0, 2.0,
                                              3.0, c.alpha});
        ASSERT_GT(id, 0) << c.alpha;
        // New tiles go to the end of the record; the id comparison confirms that the last one is
        // the tile just added.
        const RoomTileEntry& t = Room_Data(kFirstRoom)->record->tiles.back();
        EXPECT_EQ(t.id, int(id));
        // The lower three bytes stay white, so an alpha of 0.5 is stored as 0x7FFFFFFF.
        EXPECT_EQ(t.colour, (c.top << 24) | 0xFFFFFFu) << c.alpha;
        EXPECT_EQ(t.xscale, 2.0f);
        EXPECT_EQ(t.yscale, 3.0f);
    }
    // The short form has no scale or alpha, and must store full alpha and a scale of 1.
    double plain = Num("room_tile_add", {double(kFirstRoom), 0.0, 1.0, 2.0, 8.0, 8.0, 10.0, 20.0, 5.0});
    // Fetched anew after the call, since adding to the vector may move its elements.
    const RoomTileEntry& t = Room_Data(kFirstRoom)->record->tiles.back();
    EXPECT_EQ(t.id, int(plain));
    EXPECT_EQ(t.colour, 0xFFFFFFFFu);
    EXPECT_EQ(t.xscale, 1.0f);
    // Room 99 does not exist: the call gives -1, and the check of the output after it shows that
    // nothing is reported.
    EXPECT_EQ(Num("room_tile_add", {99.0, 0.0, 1.0, 2.0, 8.0, 8.0, 10.0, 20.0, 5.0}), -1);
    EXPECT_EQ(Out(), "");
    Call("room_tile_clear", {double(kFirstRoom)});
    EXPECT_TRUE(Room_Data(kFirstRoom)->record->tiles.empty());
}

TEST_F(ObjectsAndRooms, AddedInstanceAppearsWhenTheRoomIsEntered)
{
    // The id of an added instance is the global counter raised by one, so the value before the
    // call predicts it.
    const int32_t before = g_LastInstanceId;
    // The fractions check that positions are cut towards zero: 12.9 becomes 12 and -3.7 becomes
    // -3, where rounding down would give -4.
    double id = Num("room_instance_add", {double(kSecondRoom), 12.9, -3.7, double(kChild)});
    EXPECT_EQ(id, before + 1);
    EXPECT_EQ(g_LastInstanceId, before + 1);
    // Counted after the addition, to show that room_instance_clear leaves the entries in the
    // record; the last one is therefore still the new instance.
    const size_t entries = Room_Data(kSecondRoom)->record->instances.size();
    Call("room_instance_clear", {double(kSecondRoom)});
    EXPECT_EQ(Room_Data(kSecondRoom)->record->instances.size(), entries);
    const RoomInstanceEntry& e = Room_Data(kSecondRoom)->record->instances.back();
    EXPECT_EQ(e.x, 12);
    EXPECT_EQ(e.y, -3);
    EXPECT_EQ(e.codePos, -1);
    // Until now there is only an entry in the room's record. The game has to be started before it
    // can switch, and entering the room creates the instance under the id handed out earlier.
    Room_StartGame();
    SwitchRoom(kSecondRoom);
    ASSERT_EQ(g_RoomIndex, kSecondRoom);
    CInstance* inst = Instance_FindById(int(id));
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->object_index, kChild);
}

TEST_F(ObjectsAndRooms, RoomSettersFillTheRecord)
{
    Call("room_set_width", {double(kFirstRoom), 320.0});
    Call("room_set_height", {double(kFirstRoom), 200.0});
    Call("room_set_caption", {double(kFirstRoom), "A caption"});
    // Set twice because the second caption has to replace the first one.
    Call("room_set_caption", {double(kFirstRoom), "Another"});
    Call("room_set_code", {double(kFirstRoom), "x = 1;"});
    // 0.6 counts as true, whereas cutting it to a whole number would make it false.
    Call("room_set_persistent", {double(kFirstRoom), 0.6});
    Call("room_set_background_colour", {double(kFirstRoom), 255.0, 0.0});
    Call("room_set_view_enabled", {double(kFirstRoom), 1.0});
    // Points at the live record, so the effects of the later calls are read through the same
    // pointer.
    CRoom* r = Room_Data(kFirstRoom);
    EXPECT_EQ(r->width, 320);
    EXPECT_EQ(r->height, 200);
    EXPECT_STREQ(r->caption, "Another");
    EXPECT_STREQ(r->codeName, "x = 1;");
    EXPECT_TRUE(r->persistent);
    EXPECT_EQ(r->colour, 255u);
    EXPECT_FALSE(r->showColour);
    EXPECT_TRUE(r->viewsEnabled);

    // Index 7 is the last valid one. Nearly all values differ, so that arguments stored in each
    // other's fields are noticed; the scale is not among them and has to stay 1.
    Call("room_set_background", {double(kFirstRoom), 7.0, 1.0, 1.0, 4.0, 1.5, 2.5, 0.0, 1.0, 3.0, 4.0, 0.25});
    const RoomBackground& b = r->backgrounds[7];
    EXPECT_TRUE(b.visible);
    EXPECT_TRUE(b.foreground);
    EXPECT_EQ(b.index, 4);
    EXPECT_EQ(b.x, 1.5f);
    EXPECT_EQ(b.y, 2.5f);
    EXPECT_FALSE(b.tileH);
    EXPECT_TRUE(b.tileV);
    EXPECT_EQ(b.hspeed, 3.0f);
    EXPECT_EQ(b.vspeed, 4.0f);
    EXPECT_EQ(b.alpha, 0.25f);
    EXPECT_EQ(b.xscale, 1.0f);
    EXPECT_EQ(b.yscale, 1.0f);

    // The numbers differ from field to field here too, which tells the view's rectangle from its
    // port and the borders from the speeds.
    Call("room_set_view", {double(kFirstRoom), 2.0, 1.0, 10.0, 20.0, 300.0, 200.0, 5.0, 6.0, 600.0, 400.0, 7.0, 8.0,
                           9.0, 10.0, double(kBase)});
    const RoomView& v = r->views[2];
    EXPECT_TRUE(v.enabled);
    EXPECT_EQ(v.x, 10.0f);
    EXPECT_EQ(v.height, 200.0f);
    EXPECT_EQ(v.portX, 5);
    EXPECT_EQ(v.portHeight, 400);
    EXPECT_EQ(v.hborder, 7);
    EXPECT_EQ(v.vspeed, 10);
    EXPECT_EQ(v.object, kBase);

    // Indices outside 0..7 change nothing.
    RoomView views[kRoomViewCount];
    RoomBackground backgrounds[kRoomBackgroundCount];
    // Copies all entries, not just one, because a bad index could also end up in a neighbouring
    // entry. The values 8 and -1 lie directly outside the two ends of the range.
    std::copy(r->views, r->views + kRoomViewCount, views);
    std::copy(r->backgrounds, r->backgrounds + kRoomBackgroundCount, backgrounds);
    for (double n : {8.0, -1.0}) {
        Call("room_set_view", {double(kFirstRoom), n, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
                               1.0, 1.0});
        Call("room_set_background", {double(kFirstRoom), n, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0});
    }
    for (int i = 0; i < kRoomViewCount; ++i) {
        // Compares entire records, so a change to any field counts and not only to those checked
        // above.
        EXPECT_EQ(std::memcmp(&views[i], &r->views[i], sizeof(RoomView)), 0) << i;
        EXPECT_EQ(std::memcmp(&backgrounds[i], &r->backgrounds[i], sizeof(RoomBackground)), 0) << i;
    }
}

TEST_F(ObjectsAndRooms, EventClearKeepsTheHandler)
{
    CObject* base = Object_GetByIndex(kBase);
    // Kept to compare the pointer later: the same address shows that the handler was neither
    // removed nor exchanged. The child's entry in the step list must survive as well.
    CEvent* handler = base->GetEvent(kStepEventType, 0);
    ASSERT_NE(handler, nullptr);
    Call("object_event_clear", {double(kBase), double(kStepEventType), 0.0});
    EXPECT_EQ(base->GetEvent(kStepEventType, 0), handler);
    EXPECT_TRUE(InList(kStepEventType, 0, kChild));
}

} // namespace
