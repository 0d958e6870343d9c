// The step's walks over object instance lists while handlers make, destroy,
// delete and change instances of the object being walked: which instances
// the pass meets, in which order, and what a with-statement collects after.
#include "StepFixture.h"

#include "core/WithIterator.h"

namespace steptest {
namespace {

constexpr int kA = 0, kChild = 1;
inline int g_MadeId = 0;
inline bool g_Churn = false;

void Unlink(CInstance* inst)
{
    if (inst->prev) inst->prev->next = inst->next;
    else g_Room.head = inst->next;
    if (inst->next) inst->next->prev = inst->prev;
    else g_Room.tail = inst->prev;
}

CInstance* Find(int id)
{
    return Instance_FindById(id);
}

// The step-end handler: notes the event; while g_Churn is set, the second
// instance then makes a new instance of its own object, marks the fourth
// destroyed, deletes the third (not met yet) and the first (met already) at
// once; the child instance makes one more of object a.
void Churn(CInstance* self, CInstance* other)
{
    Note(self, other);
    if (!g_Churn) return;
    if (self->id == 100002) {
        CInstance* made = Instance_Create(0, 0, ++g_MadeId, kA);
        g_Room.Add(made);
        Find(100004)->destroyed = true;
        for (int id : {100003, 100001}) {
            CInstance* gone = Find(id);
            Unlink(gone);
            Instance_Delete(gone);
        }
    } else if (self->id == 100006) {
        g_Room.Add(Instance_Create(0, 0, ++g_MadeId, kA));
    }
}

std::vector<int> WithTargets(int object)
{
    std::vector<int> ids;
    if (!With_CollectObject(object)) return ids;
    for (int i = 0; i < g_WithList->count; ++i) ids.push_back(g_WithList->items[i]->id);
    g_WithList->Clear();
    return ids;
}

TEST_F(StepTest, PassOverAnObjectWhoseInstancesComeAndGo)
{
    UseHandlers({Churn});
    pkgw::ObjectInfo child = Obj("child", {});
    child.parent = kA;
    Load({Obj("a", {{kEventStep, kStepEnd}}, 1), child});
    Instance_InstallHooks();
    for (int i = 0; i < 5; ++i) Make(kA);   // 100001 .. 100005
    Make(kChild);                            // 100006 (inherits the handler)
    g_MadeId = 100006;

    g_Churn = true;
    HandleStep(kStepEnd);
    g_Churn = false;
    // Met in list order; the deleted and the destroyed are not met, nor
    // those made during the pass (100007, 100008).
    EXPECT_EQ(g_Log, Logged({"end:100001", "end:100002", "end:100005", "end:100006"}));
    EXPECT_EQ(Object_GetByIndex(kA)->instances.Count(), 5);   // 2, 4 (destroyed), 5, 7, 8
    // A with-statement over a collects the live instances of a and of its
    // child in the order they joined.
    EXPECT_EQ(WithTargets(kA), (std::vector<int>{100002, 100005, 100006, 100007, 100008}));
    EXPECT_EQ(WithTargets(kChild), (std::vector<int>{100006}));

    // The next pass meets the instances made in the last one.
    g_Log.clear();
    Find(100004)->destroyed = false;
    HandleStep(kStepEnd);
    EXPECT_EQ(g_Log, Logged({"end:100002", "end:100004", "end:100005", "end:100007", "end:100008", "end:100006"}));
}

// Deletes every instance of object a at its first call (from the first
// instance's handler): the pass meets no other instance.
void DeleteAll(CInstance* self, CInstance* other)
{
    Note(self, other);
    std::vector<CInstance*> all;
    Object_GetByIndex(kA)->instances.ForEach([&](CInstance* inst) {
        if (inst != self) all.push_back(inst);
    });
    for (CInstance* inst : all) {
        Unlink(inst);
        Instance_Delete(inst);
    }
}

TEST_F(StepTest, PassEndsWhenItsHandlerDeletesTheRest)
{
    UseHandlers({DeleteAll});
    Load({Obj("a", {{kEventStep, kStepEnd}}, 1)});
    for (int i = 0; i < 40; ++i) Make(kA);
    HandleStep(kStepEnd);
    EXPECT_EQ(g_Log, Logged({"end:100001"}));
    EXPECT_EQ(Object_GetByIndex(kA)->instances.Count(), 1);
    EXPECT_EQ(Object_GetByIndex(kA)->instances.Slots(), 1);
}

} // namespace
} // namespace steptest
