// with-statements in bytecode: targets of every kind, the order of one, two
// and three or more targets, self and other in the body and after it, and
// the clean-up of a break, an exit or an error inside the body.
#include "Bytecode2Support.h"

using namespace bc2;

namespace {

// The room of the with-statement tests, in list order: self "s" and other "o"
// (object 9), "a" of object 1, "b" of object 2 (a descendant of 1), "c" of
// object 3 waiting to become an object 1, "d" destroyed and "e" deactivated
// (both object 1); "b" is also queued to become an object 3. Object 5 exists
// without instances.
class BytecodeWith : public Bytecode2Test {
protected:
    void SetUp() override
    {
        Bytecode2Test::SetUp();
        Add("s", 100010, 9);
        Add("a", 100001, 1);
        Add("b", 100002, 2);
        Add("c", 100003, 3);
        Add("d", 100004, 1)->destroyed = true;
        Add("e", 100005, 1)->deactivated = true;
        Add("o", 100011, 9);
        world.children[1] = {1, 2};
        world.children[5] = {5};
        world.queued = {{1, byName["c"]}, {1, byName["a"]}, {3, byName["b"]}};
        world.Install();
        VM_CreateWithList();
    }
    cu::FakeInstance* Add(const char* name, int id, int object)
    {
        cu::FakeInstance* f = world.Add(id, object);
        byName[name] = f;
        Name(f->base.get(), name);
        return f;
    }
    NXObjectBase* Obj(const char* name) { return byName[name]->base.get(); }

    // with (target) test_record(); then test_record() once more after it.
    std::string WithRecord(int target) const
    {
        return "push.i " + std::to_string(target) + "\npushenv end\nbody:\n" + Call(m_record, 0) +
               "popz.v\nend:\npopenv body\n" + Call(m_record, 0) + "ret.v";
    }

    cu::FakeWorld world;
    std::map<std::string, cu::FakeInstance*> byName;
};

TEST_F(BytecodeWith, TargetsRunInListOrderUpToTwoAndBackwardsFromThree)
{
    struct Case {
        int target;
        std::vector<std::string> body;
    };
    const Case cases[] = {
        {-1, {"s/s"}},
        {-6, {"s/s"}},
        {-2, {"o/s"}},
        {-3, {"o/s", "c/s", "b/s", "a/s", "s/s"}},  // five active instances: the last collected first
        {-4, {}},
        {-8, {}},
        {-100, {}},
        {100002, {"b/s"}},
        {100004, {}},  // destroyed
        {100005, {}},  // deactivated
        {100099, {}},  // no such instance
        {1, {"c/s", "b/s", "a/s"}},  // a, b by the object's list, then the queued c: three, backwards
        {2, {"b/s"}},                 // one
        {3, {"c/s", "b/s"}},          // c by the list, b from the queue: two, in order
        {9, {"s/s", "o/s"}},
        {5, {}},  // no instances
        {7, {}},  // no such object
    };
    for (const Case& c : cases) {
        m_seen.clear();
        ScopedValue r;
        ASSERT_TRUE(RunAs(WithRecord(c.target), Obj("s"), Obj("o"), r.v));
        EXPECT_EQ(s_exits, 0) << g_VMLastError;
        std::vector<std::string> expect = c.body;
        expect.push_back("s/o");  // self and other are back after the statement
        EXPECT_EQ(m_seen, expect) << c.target;
        EXPECT_EQ(g_WithList->count, 0) << c.target;
    }
}

TEST_F(BytecodeWith, LocalAndGlobalAreNotTargets)
{
    struct Case {
        int target;
        const char* error;
    };
    const Case cases[] = {{-7, "Cannot use local in with statement"}, {-5, "Cannot use global in with statement"}};
    for (const Case& c : cases) {
        Error_ResetForRestart();
        s_exits = 0;
        m_seen.clear();
        ScopedValue r;
        ASSERT_TRUE(RunAs(WithRecord(c.target), Obj("s"), Obj("o"), r.v));
        EXPECT_EQ(g_VMLastError, c.error);
        EXPECT_EQ(s_exits, 1);
        EXPECT_TRUE(m_seen.empty());
    }
}

TEST_F(BytecodeWith, NestedStatementsKeepTheirOwnTargets)
{
    // with (1) { with (other) test_record(); }
    const std::string src = "push.i 1\npushenv end1\nbody1:\npush.i.e -2\npushenv end2\nbody2:\n" + Call(m_record, 0) +
                            "popz.v\nend2:\npopenv body2\nend1:\npopenv body1\n" + Call(m_record, 0) + "ret.v";
    ScopedValue r;
    ASSERT_TRUE(RunAs(src, Obj("s"), Obj("o"), r.v));
    // Inside, other is the outer self (s) and self the outer target's self... exchanged.
    EXPECT_EQ(m_seen, (std::vector<std::string>{"s/c", "s/b", "s/a", "s/o"}));
}

TEST_F(BytecodeWith, BreakingOutFreesTheTargetsAndRestoresSelfAndOther)
{
    const std::string src = "push.i 1\npushenv end\nbody:\n" + Call(m_record, 0) +
                            "popz.v\npopenv break\nb after\nend:\npopenv body\nafter:\n" + Call(m_record, 0) + "ret.v";
    ScopedValue warm;
    ASSERT_TRUE(RunAs(src, Obj("s"), Obj("o"), warm.v));
    m_seen.clear();
    const int64_t before = MemoryManager_BlocksInUse();
    {
        ScopedValue r;
        ASSERT_TRUE(RunAs(src, Obj("s"), Obj("o"), r.v));
    }
    EXPECT_EQ(MemoryManager_BlocksInUse(), before);
    EXPECT_EQ(m_seen, (std::vector<std::string>{"c/s", "s/o"}));
    // Two targets: the second one's turn is dropped.
    m_seen.clear();
    ScopedValue r;
    ASSERT_TRUE(RunAs("push.i 3" + src.substr(std::string("push.i 1").size()), Obj("s"), Obj("o"), r.v));
    EXPECT_EQ(m_seen, (std::vector<std::string>{"c/s", "s/o"}));
}

TEST_F(BytecodeWith, LeavingAScriptInsideTheBodyFreesTheTargets)
{
    // script 0: with (1) { test_record(); exit }   script 1: the same with a return.
    AddScript("push.i 1\npushenv end\nbody:\n" + Call(m_record, 0) + "popz.v\nexit.i\nend:\npopenv body\n");
    AddScript("push.i 1\npushenv end\nbody:\n" + Call(m_record, 0) + "ret.v\nend:\npopenv body\n");
    const std::string main = "call.i 100000 0\npopz.v\ncall.i 100001 0\npopz.v\n" + Call(m_record, 0) + "ret.v";
    ScopedValue warm;
    ASSERT_TRUE(RunAs(main, Obj("s"), Obj("o"), warm.v));
    m_seen.clear();
    const int64_t before = MemoryManager_BlocksInUse();
    {
        ScopedValue r;
        ASSERT_TRUE(RunAs(main, Obj("s"), Obj("o"), r.v));
        EXPECT_EQ(s_exits, 0) << g_VMLastError;
    }
    EXPECT_EQ(MemoryManager_BlocksInUse(), before);
    EXPECT_EQ(m_seen, (std::vector<std::string>{"c/s", "c/s", "s/o"}));
}

TEST_F(BytecodeWith, AnErrorInsideTheBodyFreesTheTargets)
{
    const std::string src = "push.i 1\npushenv end\nbody:\npush.i.e 1\npush.i.e 0\ndiv.i.i\npopz.i\nend:\npopenv body\n";
    g_VMSuppressErrors = true;
    ScopedValue warm;
    ASSERT_TRUE(RunAs(src, Obj("s"), Obj("o"), warm.v));
    const int64_t before = MemoryManager_BlocksInUse();
    ScopedValue r;
    ASSERT_TRUE(RunAs(src, Obj("s"), Obj("o"), r.v));
    EXPECT_EQ(g_VMLastError, "DoDiv :: Divide by zero");
    EXPECT_EQ(MemoryManager_BlocksInUse(), before);
}

TEST_F(BytecodeWith, ObjectFormStaysRefusedUntilTheObjectRuntimeExists)
{
    VMCode c = Build("push.i 1\npushenv obj end\nend:\npopenv end", "objwith");
    std::string err;
    EXPECT_FALSE(VM_PrepareCode(c, Tables(), err));
    EXPECT_NE(err.find("object-runtime with-statement"), std::string::npos) << err;
}

}  // namespace
