// The wiring's data-structure block: asynchronous payload maps made, named by
// serial and destroyed through g_AsyncHooks after their event, the builtins
// under "DS..", and the pools emptied by the end-of-run reset.
#include "DsFixture.h"

#include "core/GC.h"
#include "core/NXObjectBase.h"
#include "runtime/AsyncRequests.h"
#include "runtime/InitFunctions.h"
#include "runtime/Torvane.h"
#include "runtime/Wiring.h"

namespace {

class DsWiring : public DsTest {
protected:
    void SetUp() override
    {
        DsTest::SetUp();
        Runner_Connect();
        g_AsyncHooks.performAsyncEvent = OnEvent;
        s_seen = -1;
        s_replacement = -1;
    }
    void TearDown() override
    {
        Async_FreeAll();
        DsTest::TearDown();
    }

    // The event handler: notes the payload, destroys it, and makes a new map
    // that takes its slot.
    static void OnEvent(int)
    {
        s_seen = g_AsyncLoad;
        DS_MapDestroy(g_AsyncLoad);
        s_replacement = DS_CreateMap();
    }
    static int s_seen;
    static int s_replacement;
};
int DsWiring::s_seen;
int DsWiring::s_replacement;

TEST_F(DsWiring, APayloadMapTakenOverDuringItsEventSurvivesTheCleanUp)
{
    const AsyncPair pairs[] = {{"id", false, 3, nullptr}};
    const int map = g_AsyncHooks.createMap(pairs, 1);
    ASSERT_GE(map, 0);
    EXPECT_EQ(DS_GetMap(map)->Size(), 1);
    Async_PostMapEvent(map, kAsyncEventHttp);
    HandleAsyncEvents();
    EXPECT_EQ(s_seen, map);
    EXPECT_EQ(s_replacement, map);  // the same slot, a new map
    ASSERT_NE(DS_GetMap(map), nullptr);
    EXPECT_EQ(DS_GetMap(map)->Size(), 0);
}

TEST_F(DsWiring, APayloadMapIsDestroyedAfterItsEvent)
{
    g_AsyncHooks.performAsyncEvent = [](int) { s_seen = g_AsyncLoad; };
    const int map = g_AsyncHooks.createMap(nullptr, 0);
    Async_PostMapEvent(map, kAsyncEventHttp);
    HandleAsyncEvents();
    EXPECT_EQ(s_seen, map);
    EXPECT_EQ(DS_GetMap(map), nullptr);
}

TEST_F(DsWiring, TheEndOfARunEmptiesThePools)
{
    DS_CreateList();
    DS_CreateMap();
    Runner_ResetState();
    EXPECT_EQ(g_DsLists.count, 0);
    EXPECT_EQ(g_DsMaps.count, 0);
}

TEST_F(DsWiring, TheCollectorSeesObjectsHeldByStructures)
{
    g_ObjectMode = true;
    NXObjectBase* held = NXObjectBase_Alloc(1, VALUE_UNSET);
    RValue v = RValue_MakeKind(VALUE_OBJECT);
    v.pObj = held;
    const int l = DS_CreateList();
    Call("ds_list_add", {Num(l), Held(v)});
    EXPECT_FALSE(GC_Collect(held));  // reached through the list
    Call("ds_list_delete", {Num(l), Num(0)});
    EXPECT_TRUE(GC_Collect(held));   // no root reaches it now
    const int m = DS_CreateMap();
    Call("ds_map_add", {Num(m), Str("k"), Held(v)});
    EXPECT_FALSE(GC_Collect(held));
    g_ObjectMode = false;
    DS_FreeAll();
    NXObjectBase_Free(held);
}

}  // namespace
