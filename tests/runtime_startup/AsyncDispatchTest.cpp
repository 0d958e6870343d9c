// Asynchronous events reach the instances of the objects that handle them
// (own or inherited handlers), skipping destroyed, deactivated and newly made
// instances, with async_load set to the delivered map.
#include "runtime_objects/ObjectsFixture.h"

#include "runtime/AsyncRequests.h"

namespace objtest {
namespace {

enum Index { P = 0, C = 1, B = 2 };

struct Seen {
    int self;
    int object;
    int asyncLoad;
};
std::vector<Seen> g_SeenAsync;
bool g_CreateDuringEvent = false;

void H_Async(CInstance* self, CInstance*)
{
    g_SeenAsync.push_back({self->id, g_CurrentEventObject, g_AsyncLoad});
    if (g_CreateDuringEvent) {
        g_CreateDuringEvent = false;
        Instance_Create(0, 0, 100050, P);
    }
}

class AsyncDispatchTest : public ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        Async_FreeAll();
        g_AsyncHooks = {};
        g_SeenAsync.clear();
        g_CreateDuringEvent = false;
        UseHandlers({H_Async});
        std::vector<pkgw::ObjectInfo> o{MakeObj("P"), MakeObj("C", P), MakeObj("B")};
        o[P].events[kEventOther].push_back({70, 0});
        ASSERT_TRUE(Load(o)) << ObjectsTest::Log();
        ObjectLists_Build();
    }
    void TearDown() override
    {
        Async_FreeAll();
        ObjectsTest::TearDown();
    }
};

TEST_F(AsyncDispatchTest, HandlersOfTheEventRunForLiveInstances)
{
    CInstance* p1 = Instance_Create(0, 0, 100001, P);
    Instance_Create(0, 0, 100002, C);
    Instance_Create(0, 0, 100003, B);
    CInstance* gone = Instance_Create(0, 0, 100004, P);
    gone->destroyed = true;
    CInstance* asleep = Instance_Create(0, 0, 100005, P);
    asleep->deactivated = true;
    (void)p1;
    g_CreateDuringEvent = true;

    Async_PostMapEvent(7, 70);   // no map store: the id is handed on as it is
    HandleAsyncEvents();
    ASSERT_EQ(g_SeenAsync.size(), 2u);
    EXPECT_EQ(g_SeenAsync[0].self, 100001);
    EXPECT_EQ(g_SeenAsync[0].object, P);
    EXPECT_EQ(g_SeenAsync[0].asyncLoad, 7);
    EXPECT_EQ(g_SeenAsync[1].self, 100002);   // the child inherits the handler
    EXPECT_EQ(g_SeenAsync[1].object, P);
    EXPECT_EQ(g_AsyncLoad, -1);

    // The instance made during the first delivery takes part in the next.
    g_SeenAsync.clear();
    Async_RaiseEvent(70);
    EXPECT_EQ(g_SeenAsync.size(), 3u);
    // Numbers outside the raised set run nothing, even with handlers.
    g_SeenAsync.clear();
    Async_RaiseEvent(68);
    EXPECT_TRUE(g_SeenAsync.empty());
}

TEST_F(AsyncDispatchTest, EventWithoutObjectListRunsNothing)
{
    Instance_Create(0, 0, 100001, P);
    Async_RaiseEvent(75);
    EXPECT_TRUE(g_SeenAsync.empty());
}

} // namespace
} // namespace objtest
