// The operations of Fennick's compiled code: truth from the payload, the
// compares against constants within the epsilon and against literals, adding
// and subtracting by kind, and joining a literal with a text.
#include "FennickRunFixture.h"

#include "FennickCode.h"

using namespace fennicktest;

namespace {

RValue Real(double d) { return RValue_MakeReal(d); }

} // namespace

TEST_F(FennickRun, TruthAndComparesAgainstConstants)
{
    struct Case {
        double v;
        bool truth, equals6, atMost6, above6;
    };
    const Case cases[] = {
        {0.5, false, false, true, false},   {0.6, true, false, true, false},
        {6, true, true, true, false},       {6 + 1e-11, true, true, true, false},
        {6 - 1e-11, true, true, true, false}, {6 + 1e-9, true, false, false, true},
        {7, true, false, false, true},      {-1, false, false, true, false},
    };
    for (const Case& c : cases) {
        const RValue v = Real(c.v);
        EXPECT_EQ(Truth(v), c.truth) << c.v;
        EXPECT_EQ(EqualConst(v, 6), c.equals6) << c.v;
        EXPECT_EQ(AtMostConst(v, 6), c.atMost6) << c.v;
        EXPECT_EQ(AboveConst(v, 6), c.above6) << c.v;
    }
    // Truth reads the payload whatever the kind: a boolean true holds 1.
    EXPECT_TRUE(Truth(RValue_MakeBool(true)));
}

TEST_F(FennickRun, LiteralsMatchOnlyStringsOfTheSameText)
{
    RValue a, empty, none;
    RValue_InitString(a, "A");
    RValue_InitString(empty, "");
    RValue_InitString(none, nullptr);
    EXPECT_TRUE(EqualLiteral(a, "A"));
    EXPECT_FALSE(EqualLiteral(a, "B"));
    EXPECT_FALSE(EqualLiteral(a, "AB"));
    EXPECT_TRUE(EqualLiteral(empty, ""));
    EXPECT_FALSE(EqualLiteral(empty, "A"));
    EXPECT_TRUE(EqualLiteral(none, ""));   // no text equals only the empty literal
    EXPECT_FALSE(EqualLiteral(none, "A"));
    EXPECT_FALSE(EqualLiteral(Real(0), ""));
    EXPECT_FALSE(EqualLiteral(RValue_MakeUndefined(), ""));
    RValue_Release(a);
    RValue_Release(empty);
    RValue_Release(none);
}

TEST_F(FennickRun, AddingAndSubtractingGoByKind)
{
    RValue r = Real(2);
    AddNumber(r, 1.5);
    EXPECT_DOUBLE_EQ(r.val, 3.5);
    SubtractNumber(r, 1);
    EXPECT_DOUBLE_EQ(r.val, 2.5);

    RValue i = RValue_MakeInt32(5);
    AddNumber(i, 1);      // other kinds keep their content
    SubtractNumber(i, 1);
    EXPECT_EQ(i.v32, 5);
    EXPECT_EQ(i.Kind(), VALUE_INT32);

    RValue s;
    RValue_InitString(s, "x");
    SubtractNumber(s, 1);  // no error
    EXPECT_EQ(Count("unable to add a number to string"), 0);
    AddNumber(s, 1);
    EXPECT_EQ(Count("unable to add a number to string"), 1);
    EXPECT_EQ(s_exitCode, 1);
    EXPECT_STREQ(RValue_GetString(s), "x");
    RValue_Release(s);
}

TEST_F(FennickRun, JoinsMakeANewStringOfTheLiteralAndTheText)
{
    RValue slot = RValue_MakeUndefined(), text, none;
    RValue_InitString(text, "12");
    RValue_InitString(none, nullptr);
    StoreJoin(slot, "Fehlversuche: ", text);
    EXPECT_STREQ(RValue_GetString(slot), "Fehlversuche: 12");
    StoreJoin(slot, "Fehlversuche: ", none);
    EXPECT_STREQ(RValue_GetString(slot), "Fehlversuche: ");
    StoreJoin(slot, "n", Real(3));  // not a string: nothing appended
    EXPECT_STREQ(RValue_GetString(slot), "n");
    RValue_Release(slot);
    RValue_Release(text);
    RValue_Release(none);
}

TEST_F(FennickDeal, ACountDownThatIsNoRealIsLeftAsItIs)
{
    std::vector<CInstance*> cards = InstancesOf(oKarte);
    Click(cards[0]);
    Click(cards[1]);
    RValue_Release(g_GlobalObject->slots[gCountDown]);
    // A boolean true: its payload reads as the real 1, never 0.
    g_GlobalObject->slots[gCountDown] = RValue_MakeBool(true);
    Frames(10);
    EXPECT_EQ(G(gCountDown).Kind(), VALUE_BOOL);
    EXPECT_DOUBLE_EQ(G(gCountDown).val, 1.0);
    EXPECT_DOUBLE_EQ(G(gGamestate).val, 4.0);  // never judged
}
