// Variable access from bytecode: stores and reads of every scope, the stack
// forms of the scope and the array index, arrays of one and two dimensions
// with copy on write, and the messages of failed reads and stores.
#include "Bytecode2Support.h"

using namespace bc2;

namespace {

// Self "s" and other "o" are instances of object 9; "a" and "d" (destroyed)
// are instances of object 1; object 5 exists without instances.
class BytecodeVars : public Bytecode2Test {
protected:
    void SetUp() override
    {
        Bytecode2Test::SetUp();
        m_savedGlobal = g_GlobalObject;
        g_GlobalObject = new NXObjectBase(4, VALUE_UNSET);
        s = world.Add(100010, 9);
        o = world.Add(100011, 9);
        a = world.Add(100001, 1);
        d = world.Add(100004, 1);
        d->destroyed = true;
        world.children[5] = {5};
        world.Install();
        m_targets = std::make_unique<WorldTargets>(world);
        g_VariableTargets = m_targets.get();
    }
    void TearDown() override
    {
        delete g_GlobalObject;
        g_GlobalObject = m_savedGlobal;
        Bytecode2Test::TearDown();
    }
    bool RunHere(const std::string& src, RValue& r) { return RunAs(src, s->base.get(), o->base.get(), r); }

    NXObjectBase* m_savedGlobal = nullptr;
    cu::FakeWorld world;
    cu::FakeInstance *s = nullptr, *o = nullptr, *a = nullptr, *d = nullptr;
    std::unique_ptr<WorldTargets> m_targets;
};

TEST_F(BytecodeVars, EveryScopeStoresWhereItReadsBack)
{
    enum Holder { S, O, G, L, A };
    struct Case {
        const char* ref;     // the variable as the assembler writes it
        const char* before;  // what the stack form needs pushed first (scope from the stack)
        Holder holder;
        int slot;
    };
    const Case cases[] = {
        {"self.100001", "", S, 1},
        {"other.100001", "", O, 1},
        {"global.100002", "", G, 2},
        {"local.100003", "", L, 3},
        {"-6.100002", "", S, 2},          // not declared global: self
        {"-8.100004", "", L, 4},          // a local exists
        {"1.100003", "", A, 3},           // object 1: its live instance
        {"inst:100011.100002", "", O, 2},
        {"stack.100000", "push.i 100001\n", A, 0},
    };
    NXObjectBase* holders[] = {s->base.get(), o->base.get(), g_GlobalObject, m_locals, a->base.get()};
    double value = 10;
    for (const Case& c : cases) {
        value += 1;
        const std::string v = std::to_string(int(value));
        ScopedValue r;
        ASSERT_TRUE(RunHere("push.i " + v + "\nconv.i.v\n" + c.before + "pop.v.v " + c.ref + "\n" + c.before +
                                "push.v " + c.ref + "\nret.v",
                            r.v));
        EXPECT_EQ(s_exits, 0) << c.ref << ": " << g_VMLastError;
        EXPECT_EQ(r.v.val, value) << c.ref;
        RValue* slot = &holders[c.holder]->slots[c.slot];
        EXPECT_EQ(slot->Kind(), VALUE_REAL) << c.ref;
        EXPECT_EQ(slot->val, value) << c.ref;
    }
    EXPECT_EQ(d->base->slots[3].val, 0.0) << "a destroyed instance is not written";
}

TEST_F(BytecodeVars, ValueOnTopOrBeneathStoresTheSame)
{
    ScopedValue r;
    // pop.i.v: the value (an int) on top; pop.v.v: the value beneath the operands.
    ASSERT_TRUE(RunHere("push.i.e 4\npop.i.i self.100001\npush.i.e 4\nconv.i.v\npop.v.v self.100002\n"
                        "push.i.e 5\npush.i 100010\npop.v.i stack.100003\npush.i.e 0",
                        r.v));
    EXPECT_EQ(s_exits, 0) << g_VMLastError;
    for (int slot : {1, 2}) {
        EXPECT_EQ(s->base->slots[slot].Kind(), VALUE_REAL) << slot;  // an int is stored as a real
        EXPECT_EQ(s->base->slots[slot].val, 4.0) << slot;
    }
    EXPECT_EQ(s->base->slots[3].val, 5.0);
}

TEST_F(BytecodeVars, ArraysOfTwoDimensionsCopyOnWrite)
{
    // l0[0,2] = 7; l0[1,1] = 8; l1 = l0; l1[0,2] = 9; result l0[0,2] * 100 + l1[0,2] * 10 + l0[1,1] ... as reals.
    const char* src =
        "push.i.e 7\npush.i.e 2\npop.v.i local.100000[]\n"
        "push.i.e 8\npush.i 32001\npop.v.i local.100000[]\n"
        "push.l.v local.100000\npop.v.v local.100001\n"
        "push.i.e 9\npush.i.e 2\npop.v.i local.100001[]\n"
        "push.i.e 2\npush.v local.100000[]\npush.i.e 100\nmul.i.v\n"
        "push.i.e 2\npush.v local.100001[]\npush.i.e 10\nmul.i.v\nadd.v.v\n"
        "push.i 32001\npush.v local.100000[]\nadd.v.v\nret.v";
    ScopedValue r;
    ASSERT_TRUE(RunHere(src, r.v));
    EXPECT_EQ(s_exits, 0) << g_VMLastError;
    EXPECT_EQ(r.v.val, 798.0);
    ASSERT_EQ(Local(0)->Kind(), VALUE_ARRAY);
    ASSERT_EQ(Local(1)->Kind(), VALUE_ARRAY);
    EXPECT_NE(Local(0)->pArr, Local(1)->pArr) << "the write made the copy its own array";
    EXPECT_EQ(Local(0)->pArr->rowCount, 2);
    EXPECT_EQ(Local(0)->pArr->rows[0].length, 3);
    // An array read whole shares the array until one side writes.
    ASSERT_TRUE(RunHere("push.l.v local.100000\nret.v", r.v));
    ASSERT_EQ(r.v.Kind(), VALUE_ARRAY);
    EXPECT_EQ(r.v.pArr, Local(0)->pArr);
}

TEST_F(BytecodeVars, FailedReadsAndStoresSayWhatFailed)
{
    struct Case {
        std::string source;
        std::string error;
    };
    const std::string none = "-2147483648";
    const Case cases[] = {
        {"push.v global.100001\nret.v",
         "Variable <unknown_object>.<unknown variable>(100001, " + none + ") not set before reading it."},
        {"push.v noone.100001\nret.v", "Variable <unknown_object>.<unknown variable>(100001, " + none + ") not set before reading it."},
        {"push.v 5.100001\nret.v", "Variable obj.<unknown variable>(100001, " + none + ") not set before reading it."},
        // push.g carries the bare id (no flag bits): the assembler's form for it is stack.N[].
        {"push.g.v stack.100003[]\nret.v", "global variable <unknown variable>(100003, " + none + ") not set before reading it."},
        {"push.i.e 1\nconv.i.v\npop.v.v all.100001\npush.i.e 0", "Pop :: Execution Error - Variable references invalid object (-3).<unknown variable>"},
        {"push.i.e 1\nconv.i.v\npop.v.v noone.100001\npush.i.e 0", "Pop :: Execution Error - Variable references invalid object (-4).<unknown variable>"},
        {"push.i.e 1\npush.i.e 0\npop.v.i local.100000[]\npush.i 32005\npush.v local.100000[]\nret.v",
         "Push :: Execution Error - Variable Index [1,5] out of range [1,-1] - -7.<unknown variable>(100000,32005)"},
        {"push.i.e 1\npush.i.e 0\npop.v.i local.100000[]\npush.i.e 3\npush.v local.100000[]\nret.v",
         "Push :: Execution Error - Variable Index [0,3] out of range [1,1] - -7.<unknown variable>(100000,3)"},
    };
    for (const Case& c : cases) {
        Error_ResetForRestart();
        s_exits = 0;
        g_VMLastError.clear();
        RValue_Release(*Local(0));
        *Local(0) = RValue_MakeKind(VALUE_UNSET);
        ScopedValue r;
        ASSERT_TRUE(RunHere(c.source, r.v));
        EXPECT_EQ(g_VMLastError, c.error) << c.source;
        EXPECT_EQ(s_exits, 1) << c.source;
    }
}

TEST_F(BytecodeVars, GlobalBuiltinVariablesReadThroughTheirGetters)
{
    ScopedValue r;
    ASSERT_TRUE(RunHere(PushBuiltin("argument_count") + "ret.v", r.v));
    EXPECT_EQ(r.v.Kind(), VALUE_REAL);
    EXPECT_EQ(r.v.val, 0.0);
}

TEST_F(BytecodeVars, DupOfAStringSharesTheCountedString)
{
    // Two copies of one string: both operands of the add are the same record.
    m_hookFn = [](RValue& result, int argc, RValue* args) {
        ASSERT_EQ(argc, 2);
        result = RValue_MakeBool(args[0].pStr == args[1].pStr && args[0].pStr->refCount == 2);
    };
    ScopedValue r;
    ASSERT_TRUE(RunHere("push.s \"t\"\ndup.s 0\nconv.s.v\npop.v.v local.100001\nconv.s.v\npush.l.v local.100001\n" +
                            Call(m_hook, 2) + "ret.v",
                        r.v));
    EXPECT_EQ(s_exits, 0) << g_VMLastError;
    EXPECT_EQ(r.v.val, 0.0) << "the local holds a third reference";
    ASSERT_TRUE(RunHere("push.s \"t\"\ndup.s 0\nconv.s.v\npopz.v\nconv.s.v\ndup.v 0\n" + Call(m_hook, 2) + "ret.v",
                        r.v));
    EXPECT_EQ(s_exits, 0) << g_VMLastError;
    EXPECT_EQ(r.v.val, 1.0);
}

}  // namespace

namespace {

TEST_F(Bytecode2Test, MoveFormPutsTheTopItemBeneathTheNextWords)
{
    struct Case {
        const char* source;
        double expect;
    };
    const Case cases[] = {
        // 10 3 -> 3 10: an exchange of two values (four words each).
        {"push.d 10\nconv.d.v\npush.d 3\nconv.d.v\npop.e.v 4\nsub.v.v\nret.v", -7},
        // 1 7 2 -> 2 1 7: a value beneath an int and a value (five words).
        {"push.d 1\nconv.d.v\npush.i.e 7\npush.d 2\nconv.d.v\npop.e.v 5\npopz.i\nsub.v.v\nret.v", 1},
        // 1 7 8 2 -> 2 1 7 8 (six words), then 7 - 8 ... 2 - 1.
        {"push.d 1\nconv.d.v\npush.i.e 7\npush.i.e 8\npush.d 2\nconv.d.v\npop.e.v 6\nsub.i.i\npopz.i\nsub.v.v\nret.v", 1},
        // A double (two words) beneath an int: 5 2.5 -> 2.5 5.
        {"push.i.e 5\npush.d 2.5\npop.e.d 1\nconv.i.d\nsub.d.d\nret.d", -2.5},
    };
    for (const Case& c : cases) {
        ScopedValue r;
        ASSERT_TRUE(Run(c.source, r.v)) << c.source;
        EXPECT_EQ(s_exits, 0) << c.source << ": " << g_VMLastError;
        EXPECT_EQ(r.v.val, c.expect) << c.source;
    }
    // A string keeps its one reference through the move.
    ScopedValue s;
    ASSERT_TRUE(Run("push.s \"kept\"\npush.i.e 4\npop.e.i 1\nret.s", s.v));
    ASSERT_EQ(s.v.Kind(), VALUE_STRING);
    EXPECT_STREQ(RValue_GetString(s.v), "kept");
    EXPECT_EQ(s.v.pStr->refCount, 1);
}

TEST_F(Bytecode2Test, MoveFormsThatSplitItemsAreRefused)
{
    struct Case {
        const char* source;
        const char* why;
    };
    const Case cases[] = {
        {"push.d 1\nconv.d.v\npush.d 2\nconv.d.v\npop.e.v 3\npush.i.e 0", "does not end on an item boundary"},
        {"push.d 1\nconv.d.v\npush.d 2\nconv.d.v\npop.e.v 0\npush.i.e 0", "beneath no items"},
        {"push.d 1\nconv.d.v\npush.d 2\nconv.d.v\npop.e.v 0x0104\npush.i.e 0", "stack adjustment"},
        {"push.d 1\nconv.d.v\npop.e.v 4\npush.i.e 0", "does not end on an item boundary"},
        {"push.i.e 1\npush.i.e 2\npop.e.v 1\npush.i.e 0", "not of the kind"},
        {"push.i.e -1\npushenv e\nb:\npush.i.e 1\npop.e.i 5\npopz.i\ne:\npopenv b", "across a with-statement"},
    };
    for (const Case& c : cases) {
        VMCode code = Build(c.source, "move");
        std::string err;
        EXPECT_FALSE(VM_PrepareCode(code, Tables(), err)) << c.source;
        EXPECT_NE(err.find(c.why), std::string::npos) << c.source << ": " << err;
    }
}

}  // namespace
