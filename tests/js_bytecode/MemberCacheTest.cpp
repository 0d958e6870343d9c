// Member reads and writes remember where they found a member; every change
// that moves the answer must be seen by the next access of the same member:
// a property added or removed, a prototype replaced, an attribute changed,
// an accessor put in a value's place, an object's routine replaced, an
// object freed and its place taken by another.
#include "JSBytecodeFixture.h"

#include "js/JS_String_Object.h"

#include <cmath>

namespace {

// The chain the cases read "x" (id 100002) through: o -> p -> q, x on q.
struct Chain {
    NXObjectBase* o = nullptr;
    NXObjectBase* p = nullptr;
    NXObjectBase* q = nullptr;
};
// Kept at file level and passed to each case's change by reference, so a case may swap the objects
// themselves and the next read starts from the new o.
Chain s_chain;
// Built from the holder upwards, because each object's prototype link needs the object above it to
// exist already. With xInList false JS_Put stores x in q's slot 2, the slot that member id 100002
// names (100000 + 2); with true the value goes into q's property list under the name.
Chain MakeChain(bool xInList)
{
    Chain c;
    c.q = JS_NewObjectRaw();
    if (xInList) JS_SetOwnValue(c.q, JS_MakeName("x"), RValue_MakeReal(1), kJSAttributeMask);
    else JS_Put(c.q, RValue_MakeReal(1), "x", false);
    c.p = JS_NewObjectRaw();
    // A prototype link is itself an own property, stored under kJSPrototypeName with no
    // attributes. That is why the cases can replace or cut it with the ordinary own-property
    // calls.
    JS_SetOwnObject(c.p, kJSPrototypeName, c.q, 0);
    c.o = JS_NewObjectRaw();
    JS_SetOwnObject(c.o, kJSPrototypeName, c.p, 0);
    return c;
}

// Takes the place of an object's [[GetOwnProperty]]. It answers 99 for x whatever the object holds
// and passes other names on to the ordinary routine, so the prototype link and the rest still
// resolve. A read that gives 99 must have asked this routine rather than used a remembered place.
void OwnGetsX99(NXObjectBase* object, RValue* out, const char* name)
{
    if (std::string(name) == "x") *out = RValue_MakeReal(99);
    else JS_OrdinaryGetOwnProperty(object, out, name);
}

// Takes the place of [[DefineOwnProperty]]: it stores nothing and answers 0. A write of 5 that
// respects it leaves the earlier 4 standing.
int DefineRefuses(NXObjectBase*, const char*, const RValue*, bool) { return 0; }

struct ReadCase {
    const char* what;
    bool xInList;           // x a list property of q (else q's slot)
    // The parameter is a reference because the last case frees the three objects and assigns a
    // whole new chain.
    void (*change)(Chain&); // between the reads
    // NaN can stand for undefined because none of the cases expects a real NaN.
    double before, after;   // NaN: undefined
};

struct WriteCase {
    const char* what;
    void (*change)(NXObjectBase*); // on an object with x = 1 in its slot, between the writes
    double after;                  // x read back after o.x = 5 (the first write stored 4)
    double setterGot;              // NaN: the setter was not called
};

// NaN compares unequal to itself, so the undefined case has to be picked with isnan and judged by
// kind; an unset value passes as well as an undefined one. For numbers the kind is checked along
// with val, so a value of another kind that happens to carry the right number still fails.
void Expect(const RValue& v, double expect, const std::string& what)
{
    if (std::isnan(expect)) {
        EXPECT_TRUE(v.Kind() == VALUE_UNDEFINED || v.Kind() == VALUE_UNSET) << what << " kind " << v.Kind();
    } else {
        EXPECT_EQ(v.Kind(), VALUE_REAL) << what;
        EXPECT_EQ(v.val, expect) << what;
    }
}

}  // namespace

// Each case runs the same three-instruction read three times on one chain: twice before its change
// and once after. Had the third read trusted what the earlier ones remembered, it would give 1
// again, and the cases expect something other than 1 after the change, so a stale answer cannot
// pass.
TEST_F(JSBytecodeTest, MemberReadsSeeEveryChangeAfterTheyRemembered)
{
    const double kUndefined = std::nan("");
    // The lambdas capture nothing, which lets them convert to the plain function pointers of
    // ReadCase. They reach the objects through the Chain parameter alone.
    static const ReadCase kCases[] = {
        {"value of the holder changed", false, [](Chain& c) { c.q->slots[2].val = 3; }, 1, 3},
        {"own list property added on the reader", false,
         [](Chain& c) { JS_SetOwnValue(c.o, JS_MakeName("x"), RValue_MakeReal(8), kJSAttributeMask); }, 1, 8},
        {"own slot set on the middle object", false, [](Chain& c) { JS_Put(c.p, RValue_MakeReal(6), "x", false); },
         1, 6},
        {"prototype replaced", false,
         [](Chain& c) {
             // The new holder has x = 2 and becomes the prototype of p, not of o. The reader and
             // its own link stay as they were, so the change has to be noticed one step up the
             // chain.
             NXObjectBase* other = JS_NewObjectRaw();
             JS_Put(other, RValue_MakeReal(2), "x", false);
             JS_SetOwnObject(c.p, kJSPrototypeName, other, 0);
         },
         1, 2},
        {"prototype link cut", false, [](Chain& c) { JS_SetOwnValue(c.o, kJSPrototypeName, RValue_MakeKind(VALUE_NULL), 0); },
         1, kUndefined},
        {"holder's slot property deleted", false,
         [](Chain& c) {
             // Receives the delete's answer, which this case does not look at; the read that
             // follows is what shows whether x is gone.
             RValue r = RValue_MakeBool(false);
             JS_Delete(c.q, &r, "x", false);
         },
         1, kUndefined},
        {"holder's list property deleted", true,
         [](Chain& c) {
             RValue r = RValue_MakeBool(false);
             JS_Delete(c.q, &r, "x", false);
         },
         1, kUndefined},
        {"accessor in the holder's value's place", false,
         [](Chain& c) { c.q->slots[2] = JS_MakeObjectValue(TestAccessorPair(), kJSEnumerable | kJSConfigurable); }, 1, 42},
        {"accessor added on the middle object", true,
         [](Chain& c) {
             // q keeps its x = 1 in its list, but p comes before q in the walk, so the accessor's
             // 42 must win over the value found further up.
             JS_SetOwnValue(c.p, JS_MakeName("x"), JS_MakeObjectValue(TestAccessorPair()), kJSEnumerable | kJSConfigurable);
         },
         1, 42},
        {"reader's [[GetOwnProperty]] replaced", false,
         [](Chain& c) {
             // The function is registered as a get-own routine before the object is pointed at it
             // through its kJSGetOwnName property. The reader has no x of its own, so 99 can come
             // from the routine alone.
             JS_RegisterRoutine(reinterpret_cast<const void*>(&OwnGetsX99), kJSRoutineGetOwn);
             JS_SetOwnValue(c.o, kJSGetOwnName, RValue_MakePtr(reinterpret_cast<void*>(&OwnGetsX99)), 0);
         },
         1, 99},
        {"holder's [[GetOwnProperty]] replaced", true,
         [](Chain& c) {
             // The same replacement on q, which does hold x = 1. Its stored value is untouched, so
             // a read that goes straight to the remembered property would still give 1.
             JS_RegisterRoutine(reinterpret_cast<const void*>(&OwnGetsX99), kJSRoutineGetOwn);
             JS_SetOwnValue(c.q, kJSGetOwnName, RValue_MakePtr(reinterpret_cast<void*>(&OwnGetsX99)), 0);
         },
         1, 99},
        {"holder freed, a new chain in its place", false,
         [](Chain& c) {
             // Freeing the three objects and building three of the same shape at once gives the
             // allocator the chance to hand out the same addresses. A remembered pointer could
             // then match an object it was not recorded for.
             NXObjectBase_Free(c.o);
             NXObjectBase_Free(c.p);
             NXObjectBase_Free(c.q);
             c = MakeChain(false);
             // MakeChain puts 1 in the new holder, the same as the old one had. Setting 5 makes an
             // answer from the new chain distinguishable from a remembered 1.
             c.q->slots[2].val = 5;
         },
         1, 5},
    };
    // The whole table runs in both forms of the interpreter loop, since each has to notice the
    // changes.
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        for (const ReadCase& c : kCases) {
            const std::string what = std::string(c.what) + (prepared ? " (prepared)" : "");
            // A fresh chain for each case keeps one case's change from reaching the next.
            s_chain = MakeChain(c.xInList);
            ScopedValue first, second, third;
            // Twice before (the second read answered from what the first
            // remembered), once after the change.
            for (ScopedValue* r : {&first, &second}) {
                // The local is overwritten by plain assignment, which does not let go of the old
                // value, so that is released first.
                RValue_Release(*Local(0));
                *Local(0) = JS_MakeObjectValue(s_chain.o);
                ASSERT_TRUE(RunJS("    push.v local.100000\n    push.v member.100002\n    ret.v\n", r->v)) << what;
            }
            // The change goes straight to the objects from C++, between two runs of the same
            // bytecode text.
            c.change(s_chain);
            RValue_Release(*Local(0));
            *Local(0) = JS_MakeObjectValue(s_chain.o);
            ASSERT_TRUE(RunJS("    push.v local.100000\n    push.v member.100002\n    ret.v\n", third.v)) << what;
            // The values are compared after the third run, so all three results are collected
            // before a mismatch is reported.
            Expect(first.v, c.before, what + ": first read");
            Expect(second.v, c.before, what + ": second read");
            Expect(third.v, c.after, what + ": after the change");
        }
    }
    // The switch is global. The loop ends with it false, so it is put back for the tests that
    // follow.
    g_VMUsePrepared = true;
    EXPECT_EQ(LastError(), "");
}

namespace {

// The walk of two objects a method read makes: o -> p, x on p.
struct ProtoChain {
    NXObjectBase* o = nullptr;
    NXObjectBase* p = nullptr;
};
// Passed by reference to the changes, like s_chain, so the case that frees both objects can put a
// new pair here.
ProtoChain s_proto;
// The shorter form of MakeChain: the holder p is made first, then o is linked to it. x goes to p's
// slot 2 or to its list as xInList says.
ProtoChain MakeProtoChain(bool xInList)
{
    ProtoChain c;
    c.p = JS_NewObjectRaw();
    if (xInList) JS_SetOwnValue(c.p, JS_MakeName("x"), RValue_MakeReal(1), kJSAttributeMask);
    else JS_Put(c.p, RValue_MakeReal(1), "x", false);
    c.o = JS_NewObjectRaw();
    JS_SetOwnObject(c.o, kJSPrototypeName, c.p, 0);
    return c;
}

struct ProtoReadCase {
    const char* what;
    bool xInList;                // x a list property of p (else p's slot)
    void (*change)(ProtoChain&); // between the reads
    double after;                // NaN: undefined (1 before)
};

}  // namespace

// Here the holder is the reader's direct prototype, so the walk is one step shorter than in the
// test above. Changes made in place, to a slot, to a list node's value or to the link's value, get
// cases of their own, because they leave the objects' structure as it was.
TEST_F(JSBytecodeTest, MemberReadsOfAPrototypeSeeEveryChangeAfterTheyRemembered)
{
    const double kUndefined = std::nan("");
    static const ProtoReadCase kCases[] = {
        {"nothing changed", false, [](ProtoChain&) {}, 1},
        {"value of the holder changed", false, [](ProtoChain& c) { c.p->slots[2].val = 3; }, 3},
        {"value of the holder's list property changed", true,
         [](ProtoChain& c) { JS_FindOwnNode(c.p, JS_MakeName("x"))->value.val = 4; }, 4},
        {"own list property added on the reader", false,
         [](ProtoChain& c) { JS_SetOwnValue(c.o, JS_MakeName("x"), RValue_MakeReal(8), kJSAttributeMask); }, 8},
        {"own slot set on the reader", true, [](ProtoChain& c) { JS_Put(c.o, RValue_MakeReal(6), "x", false); }, 6},
        {"own slot written in place on the reader", false,
         [](ProtoChain& c) {
             // The slot array must reach index 2 before it is written, hence a count of 3. The
             // value then goes in without JS_Put, so nothing but the slot itself shows that o now
             // has its own x.
             c.o->EnsureSlots(3);
             c.o->slots[2] = RValue_MakeReal(7);
         },
         7},
        {"prototype replaced", false,
         [](ProtoChain& c) {
             NXObjectBase* other = JS_NewObjectRaw();
             JS_Put(other, RValue_MakeReal(2), "x", false);
             JS_SetOwnObject(c.o, kJSPrototypeName, other, 0);
         },
         2},
        {"prototype link's value replaced in place", true,
         [](ProtoChain& c) {
             // The link's node stays in o's list and just its pointer changes. Watching the list
             // for nodes added or removed would miss this, so the read has to look at the link's
             // present value to reach the 9.
             NXObjectBase* other = JS_NewObjectRaw();
             JS_Put(other, RValue_MakeReal(9), "x", false);
             JS_FindOwnNode(c.o, kJSPrototypeName)->value.pObj = other;
         },
         9},
        {"prototype link cut", false,
         [](ProtoChain& c) { JS_SetOwnValue(c.o, kJSPrototypeName, RValue_MakeKind(VALUE_NULL), 0); }, kUndefined},
        {"holder's slot property deleted", false,
         [](ProtoChain& c) {
             RValue r = RValue_MakeBool(false);
             JS_Delete(c.p, &r, "x", false);
         },
         kUndefined},
        {"holder's list property deleted", true,
         [](ProtoChain& c) {
             RValue r = RValue_MakeBool(false);
             JS_Delete(c.p, &r, "x", false);
         },
         kUndefined},
        {"accessor in the holder's value's place", false,
         [](ProtoChain& c) { c.p->slots[2] = JS_MakeObjectValue(TestAccessorPair(), kJSEnumerable | kJSConfigurable); },
         42},
        {"accessor added on the reader", true,
         [](ProtoChain& c) {
             // The accessor is put in the reader's own list while p keeps x = 1 in its list. The
             // own property must win, so the getter's 42 is expected.
             JS_SetOwnValue(c.o, JS_MakeName("x"), JS_MakeObjectValue(TestAccessorPair()), kJSEnumerable | kJSConfigurable);
         },
         42},
        {"reader's [[GetOwnProperty]] replaced", false,
         [](ProtoChain& c) {
             JS_RegisterRoutine(reinterpret_cast<const void*>(&OwnGetsX99), kJSRoutineGetOwn);
             JS_SetOwnValue(c.o, kJSGetOwnName, RValue_MakePtr(reinterpret_cast<void*>(&OwnGetsX99)), 0);
         },
         99},
        {"holder's [[GetOwnProperty]] replaced", true,
         [](ProtoChain& c) {
             JS_RegisterRoutine(reinterpret_cast<const void*>(&OwnGetsX99), kJSRoutineGetOwn);
             JS_SetOwnValue(c.p, kJSGetOwnName, RValue_MakePtr(reinterpret_cast<void*>(&OwnGetsX99)), 0);
         },
         99},
        {"holder freed, a new chain in its place", false,
         [](ProtoChain& c) {
             // The pair is freed and rebuilt immediately, so the new objects may lie where the old
             // ones did. The 5 stored in the new holder tells its answer from the old chain's 1.
             NXObjectBase_Free(c.o);
             NXObjectBase_Free(c.p);
             c = MakeProtoChain(false);
             c.p->slots[2].val = 5;
         },
         5},
    };
    // One text serves all three reads of a case, so the reads before and after the change run the
    // same instructions.
    const std::string read = "    push.v local.100000\n    push.v member.100002\n    ret.v\n";
    // Prepared form first, then plain bytecode, with the full table in each.
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        for (const ProtoReadCase& c : kCases) {
            const std::string what = std::string(c.what) + (prepared ? " (prepared)" : "");
            s_proto = MakeProtoChain(c.xInList);
            ScopedValue first, second, third;
            // Twice before (the second read answered from what the first
            // remembered), once after the change.
            for (ScopedValue* r : {&first, &second}) {
                RValue_Release(*Local(0));
                *Local(0) = JS_MakeObjectValue(s_proto.o);
                ASSERT_TRUE(RunJS(read, r->v)) << what;
            }
            c.change(s_proto);
            RValue_Release(*Local(0));
            *Local(0) = JS_MakeObjectValue(s_proto.o);
            ASSERT_TRUE(RunJS(read, third.v)) << what;
            // Both early reads must give 1. The first finds x by the walk and the second may use
            // what was remembered, so a wrong shortcut shows here even before the change matters.
            Expect(first.v, 1, what + ": first read");
            Expect(second.v, 1, what + ": second read");
            Expect(third.v, c.after, what + ": after the change");
        }
    }
    g_VMUsePrepared = true;
    EXPECT_EQ(LastError(), "");
}

namespace {

// The object that is read holds x itself, so no prototype is involved. The change gets the pointer
// by reference because one case frees the object and puts another in its place.
struct OwnReadCase {
    const char* what;
    bool xInList;                      // x a list property of o (else o's slot)
    void (*change)(NXObjectBase*& o);  // between the reads
    // -1 is free to serve as a marker because none of the changes stores the number -1.
    double after;                      // NaN: undefined; -1: the string "s" (1 before)
};

}  // namespace

// A read of an own property has the shortest path, so the cases concentrate on what can change
// under it: the value, its kind, an accessor, a shadowing list property, removal, the get-own
// routine and the object itself.
TEST_F(JSBytecodeTest, MemberReadsOfAnOwnPropertySeeEveryChangeAfterTheyRemembered)
{
    const double kUndefined = std::nan("");
    static const OwnReadCase kCases[] = {
        {"nothing changed", false, [](NXObjectBase*&) {}, 1},
        {"value changed", false, [](NXObjectBase*& o) { o->slots[2].val = 3; }, 3},
        {"list property's value changed", true, [](NXObjectBase*& o) { JS_FindOwnNode(o, JS_MakeName("x"))->value.val = 4; },
         4},
        {"a string in the value's place", false, [](NXObjectBase*& o) { RValue_SetString(o->slots[2], "s"); }, -1},
        {"accessor in the value's place", false,
         [](NXObjectBase*& o) { o->slots[2] = JS_MakeObjectValue(TestAccessorPair(), kJSEnumerable | kJSConfigurable); },
         42},
        {"accessor in the list property's place", true,
         [](NXObjectBase*& o) {
             // The value inside the existing node is overwritten, so the node's address stays
             // valid while its content turns from a number into an accessor. The read has to check
             // what the node holds now and call the getter, giving 42.
             JS_FindOwnNode(o, JS_MakeName("x"))->value =
                 JS_MakeObjectValue(TestAccessorPair(), kJSEnumerable | kJSConfigurable);
         },
         42},
        {"list property added beside the slot", false,
         [](NXObjectBase*& o) { JS_SetOwnValue(o, JS_MakeName("x"), RValue_MakeReal(7), kJSAttributeMask); }, 7},
        {"slot property deleted", false,
         [](NXObjectBase*& o) {
             // The answer is not examined here; the undefined result of the third read is the
             // proof that the slot no longer counts as a property.
             RValue r = RValue_MakeBool(false);
             JS_Delete(o, &r, "x", false);
         },
         kUndefined},
        {"list property deleted", true,
         [](NXObjectBase*& o) {
             RValue r = RValue_MakeBool(false);
             JS_Delete(o, &r, "x", false);
         },
         kUndefined},
        {"[[GetOwnProperty]] replaced", false,
         [](NXObjectBase*& o) {
             JS_RegisterRoutine(reinterpret_cast<const void*>(&OwnGetsX99), kJSRoutineGetOwn);
             JS_SetOwnValue(o, kJSGetOwnName, RValue_MakePtr(reinterpret_cast<void*>(&OwnGetsX99)), 0);
         },
         99},
        {"object freed, another in its place", false,
         [](NXObjectBase*& o) {
             // Free and create follow each other directly so that the new object may get the old
             // address. o is a reference to the loop's own pointer, so the third read is given the
             // new object with x = 5.
             NXObjectBase_Free(o);
             o = JS_NewObjectRaw();
             JS_Put(o, RValue_MakeReal(5), "x", false);
         },
         5},
    };
    const std::string read = "    push.v local.100000\n    push.v member.100002\n    ret.v\n";
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        for (const OwnReadCase& c : kCases) {
            const std::string what = std::string(c.what) + (prepared ? " (prepared)" : "");
            NXObjectBase* o = JS_NewObjectRaw();
            if (c.xInList) JS_SetOwnValue(o, JS_MakeName("x"), RValue_MakeReal(1), kJSAttributeMask);
            else JS_Put(o, RValue_MakeReal(1), "x", false);
            ScopedValue first, second, third;
            for (ScopedValue* r : {&first, &second}) {
                RValue_Release(*Local(0));
                *Local(0) = JS_MakeObjectValue(o);
                ASSERT_TRUE(RunJS(read, r->v)) << what;
            }
            // May reassign o, which is why the local is loaded from o again below instead of being
            // left as it was.
            c.change(o);
            RValue_Release(*Local(0));
            *Local(0) = JS_MakeObjectValue(o);
            ASSERT_TRUE(RunJS(read, third.v)) << what;
            Expect(first.v, 1, what + ": first read");
            Expect(second.v, 1, what + ": second read");
            // NaN is not equal to -1, so the undefined cases fall through to the numeric branch,
            // where Expect handles them.
            if (c.after == -1) {
                // An ASSERT, because the text is fetched from the value on the next line and that
                // makes sense just for a string.
                ASSERT_EQ(third.v.Kind(), VALUE_STRING) << what;
                EXPECT_STREQ(RValue_GetString(third.v), "s") << what;
                // Each read took its own reference: the object's string
                // outlives them.
                for (ScopedValue* r : {&first, &second, &third}) {
                    // Let go of the references now, while the object is still there to be looked
                    // at, and set each value to undefined so it does not keep naming a string it
                    // has given up.
                    RValue_Release(r->v);
                    r->v = RValue_MakeUndefined();
                }
                // If a read had handed out the string without counting a reference, the three
                // releases above would have taken away the object's own, and the text would be
                // gone from the slot.
                EXPECT_STREQ(RValue_GetString(o->slots[2]), "s") << what;
            } else {
                Expect(third.v, c.after, what + ": after the change");
            }
        }
    }
    g_VMUsePrepared = true;
    EXPECT_EQ(LastError(), "");
}

// Each case stores 3, then 4, changes the object and stores 5. The last store must follow the
// object's present rules, not go into the remembered slot. A 5 is right where the store is still
// allowed, 4 where it is refused, and the accessor case reads 42 from the getter while the setter
// received the 5.
TEST_F(JSBytecodeTest, MemberWritesSeeEveryChangeAfterTheyRemembered)
{
    const double kUndefined = std::nan("");
    // In the case with a list property beside the slot, the new property is enumerable but not
    // writable. It shadows the slot and refuses the store, so x reads 7; a write into the
    // remembered slot would not show in x at all.
    static const WriteCase kCases[] = {
        {"nothing changed", [](NXObjectBase*) {}, 5, kUndefined},
        {"made read-only",
         [](NXObjectBase* o) { o->slots[2].flags = kJSEnumerable | kJSConfigurable; }, 4, kUndefined},
        {"accessor in the value's place",
         [](NXObjectBase* o) { o->slots[2] = JS_MakeObjectValue(TestAccessorPair(), kJSEnumerable | kJSConfigurable); }, 42,
         5},
        {"list property added beside the slot",
         [](NXObjectBase* o) { JS_SetOwnValue(o, JS_MakeName("x"), RValue_MakeReal(7), kJSEnumerable); }, 7,
         kUndefined},
        {"deleted",
         [](NXObjectBase* o) {
             RValue r = RValue_MakeBool(false);
             JS_Delete(o, &r, "x", false);
         },
         5, kUndefined},
        {"deleted from an object that refuses new properties",
         [](NXObjectBase* o) {
             // The order matters to the case: x is removed first and the object closed to new
             // properties afterwards. The store of 5 would then have to create x, is refused, and
             // leaves it undefined.
             RValue r = RValue_MakeBool(false);
             JS_Delete(o, &r, "x", false);
             JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(0), 0);
         },
         kUndefined, kUndefined},
        {"[[DefineOwnProperty]] replaced",
         [](NXObjectBase* o) {
             // The slot itself stays writable, so nothing about the value forbids the store. The 4
             // survives because the replaced routine is asked and refuses.
             JS_RegisterRoutine(reinterpret_cast<const void*>(&DefineRefuses), kJSRoutineDefine);
             JS_SetOwnValue(o, kJSDefineName, RValue_MakePtr(reinterpret_cast<void*>(&DefineRefuses)), 0);
         },
         4, kUndefined},
    };
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        for (const WriteCase& c : kCases) {
            const std::string what = std::string(c.what) + (prepared ? " (prepared)" : "");
            // Cleared for each case, so a value the setter received in an earlier case cannot be
            // taken for a call in this one.
            g_TestSetterGot = kUndefined;
            NXObjectBase* o = JS_NewObjectRaw();
            JS_Put(o, RValue_MakeReal(1), "x", false);
            RValue_Release(*Local(0));
            *Local(0) = JS_MakeObjectValue(o);
            ScopedValue r1, r2, r3;
            // Twice before (3, then 4 stored through what the first
            // remembered), once after the change (5).
            ASSERT_TRUE(RunJS("    push.d 3\n    conv.d.v\n    push.v local.100000\n    pop.v.v member.100002\n", r1.v))
                << what;
            ASSERT_TRUE(RunJS("    push.d 4\n    conv.d.v\n    push.v local.100000\n    pop.v.v member.100002\n", r2.v))
                << what;
            // Looks at the slot directly to establish the starting point: both early stores
            // arrived there before the change is made.
            EXPECT_EQ(o->slots[2].val, 4) << what;
            c.change(o);
            ASSERT_TRUE(RunJS("    push.d 5\n    conv.d.v\n    push.v local.100000\n    pop.v.v member.100002\n", r3.v))
                << what;
            ScopedValue x;
            x.v = RValue_MakeKind(VALUE_UNSET);
            // Reads x back through the runtime's own [[Get]] instead of bytecode, so a fault in
            // the member read cannot hide one in the write.
            JS_Get(o, &x.v, "x");
            Expect(x.v, c.after, what);
            if (std::isnan(c.setterGot)) EXPECT_TRUE(std::isnan(g_TestSetterGot)) << what;
            else EXPECT_EQ(g_TestSetterGot, c.setterGot) << what;
        }
    }
    g_VMUsePrepared = true;
    EXPECT_EQ(LastError(), "");
}

namespace {

// Has the signature of a native method but is not one of String's, so the look-up must answer null
// for it even though it is a callable native in the right slot.
void NotATextMethod(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(-1); }

struct TextMethodCase {
    const char* what;
    // Gets both the prototype and the function in its slot 7, because the answer can change
    // through either: another value in the slot, or another handler or script entry on the same
    // function.
    void (*change)(NXObjectBase* proto, NXObjectBase* method);  // between the look-ups
    BuiltinHandler after;                                       // null: the call goes the plain way
};

}  // namespace

// The hook is asked directly, without running a call. Each case gets a new prototype with
// charCodeAt as n, so the first answer has to be worked out afresh and may not come from the
// previous case.
TEST_F(JSBytecodeTest, TextMethodLookUpsSeeEveryChangeAfterTheyRemembered)
{
    // The method call on a string primitive asks which text method member n
    // (id 100007) of String.prototype is, twice (the second answered from
    // what the first remembered), then once more after a change.
    static const TextMethodCase kCases[] = {
        {"nothing changed", [](NXObjectBase*, NXObjectBase*) {}, JS_String_CharCodeAt},
        {"another text method in its place",
         [](NXObjectBase* proto, NXObjectBase*) {
             // Slot 7 is where the name n lives, matching id 100007 (100000 + 7).
             proto->slots[7] = JS_MakeObjectValue(JS_MakeNativeFunction(JS_String_CharAt, 1, false), kJSAttributeMask);
         },
         JS_String_CharAt},
        {"a native that is not a text method in its place",
         [](NXObjectBase* proto, NXObjectBase*) {
             proto->slots[7] = JS_MakeObjectValue(JS_MakeNativeFunction(NotATextMethod, 0, false), kJSAttributeMask);
         },
         nullptr},
        {"the function's handler replaced",
         [](NXObjectBase*, NXObjectBase* method) {
             // Making a native function for the handler is enough to have it known; the function
             // object itself is not used.
             JS_MakeNativeFunction(JS_String_Trim, 0, false);  // a known handler
             // The prototype's slot still holds the same function object. Just the handler pointer
             // inside it changes, so comparing the slot's value with a remembered one would not
             // reveal it.
             JS_SetOwnValue(method, kJSCallCppName, RValue_MakePtr(reinterpret_cast<void*>(&JS_String_Trim)), 0);
         },
         JS_String_Trim},
        {"an accessor in its place",
         [](NXObjectBase* proto, NXObjectBase*) {
             proto->slots[7] = JS_MakeObjectValue(TestAccessorPair(), kJSEnumerable | kJSConfigurable);
         },
         nullptr},
        {"a list property shadows the slot",
         [](NXObjectBase* proto, NXObjectBase*) {
             JS_SetOwnObject(proto, JS_MakeName("n"), JS_MakeNativeFunction(JS_String_CharAt, 1, false), kJSAttributeMask);
         },
         JS_String_CharAt},
        {"a script entry added to the function (callv runs the script)",
         [](NXObjectBase*, NXObjectBase* method) {
             // g_Scripts is read when the case runs, not when the table is built, so the script
             // added below and bound by the run after it is there by then. The native handler
             // stays on the function, but the script entry goes first, so no text method may be
             // named.
             JS_SetOwnValue(method, kJSCallScriptName, RValue_MakePtr(g_Scripts[0]), 0);
         },
         nullptr},
    };
    // The script table the last case names a script of.
    AddJSScript("    push.d 1\n    conv.d.v\n    ret.v\n");
    ScopedValue bound;
    ASSERT_TRUE(RunJS("    push.d 0\n    conv.d.v\n    popz.v\n", bound.v));
    // String.prototype is a global that the loop replaces for each case; the original is kept to
    // be put back after the last one.
    NXObjectBase* const savedProto = g_JSStringPrototype;
    ScopedValue text;
    RValue_SetString(text.v, "abc");
    for (const TextMethodCase& c : kCases) {
        NXObjectBase* proto = JS_NewObjectRaw();
        NXObjectBase* method = JS_MakeNativeFunction(JS_String_CharCodeAt, 1, false);
        proto->slots[7] = JS_MakeObjectValue(method, kJSAttributeMask);
        g_JSStringPrototype = proto;
        EXPECT_EQ(g_VMFunctionHooks.textMethodOfMember(text.v, kIdN), JS_String_CharCodeAt) << c.what;
        // The same question again with nothing changed: the remembered answer has to equal the one
        // that was worked out.
        EXPECT_EQ(g_VMFunctionHooks.textMethodOfMember(text.v, kIdN), JS_String_CharCodeAt) << c.what;
        c.change(proto, method);
        EXPECT_EQ(g_VMFunctionHooks.textMethodOfMember(text.v, kIdN), c.after) << c.what;
    }
    g_JSStringPrototype = savedProto;
}

// Both forms must return the same unit for the same argument. The positions cover fractions, both
// ends, a value far beyond the integer range and a string argument that has to be converted.
TEST_F(JSBytecodeTest, TextAnswersInPlaceAgreeWithTheCall)
{
    // text.n(position) with n String.prototype's charCodeAt, prepared (a
    // position inside the text answered without the call) and as plain
    // bytecode (the call): the same unit, and the text's references the
    // same after each run (the first takes the one its UTF-16 form's cache
    // holds).
    struct Case {
        const char* text;
        const char* position;  // the argument's push
        double unit;
    };
    // Fractions are cut towards zero: 1.75 reads unit 1, 98 for b, and -0.5 reads unit 0.
    // Positions 3, -1 and 1e300 lie outside "abc" and give a real 0. Positions count UTF-16 units,
    // not bytes: in the second text the two-byte character is unit 1 (233), the four-byte one is
    // the pair 55357 and 56832 at 2 and 3, and the exclamation mark is at 4.
    static const Case kCases[] = {
        {"abc", "push.d 0\n    conv.d.v", 97},
        {"abc", "push.d 2\n    conv.d.v", 99},
        {"abc", "push.d 1.75\n    conv.d.v", 98},
        {"abc", "push.d -0.5\n    conv.d.v", 97},
        {"abc", "push.d 3\n    conv.d.v", 0},
        {"abc", "push.d -1\n    conv.d.v", 0},
        {"abc", "push.d 1e300\n    conv.d.v", 0},
        {"abc", "push.s \"1\"\n    conv.s.v", 98},
        {"h\xc3\xa9\xf0\x9f\x98\x80!", "push.d 1\n    conv.d.v", 233},
        {"h\xc3\xa9\xf0\x9f\x98\x80!", "push.d 2\n    conv.d.v", 55357},
        {"h\xc3\xa9\xf0\x9f\x98\x80!", "push.d 3\n    conv.d.v", 56832},
        {"h\xc3\xa9\xf0\x9f\x98\x80!", "push.d 4\n    conv.d.v", 33},
    };
    ScopedValue bound;
    ASSERT_TRUE(RunJS("    push.d 0\n    conv.d.v\n    popz.v\n", bound.v));
    NXObjectBase* const savedProto = g_JSStringPrototype;
    NXObjectBase* proto = JS_NewObjectRaw();
    proto->slots[7] = JS_MakeObjectValue(JS_MakeNativeFunction(JS_String_CharCodeAt, 1, false), kJSAttributeMask);
    g_JSStringPrototype = proto;
    for (const Case& c : kCases) {
        RValue_Release(*Local(0));
        RValue_SetString(*Local(0), c.text);
        // -1 means no count taken yet; the first run of each text sets it, and the later runs are
        // held to that number.
        int references = -1;
        // The argument goes on the stack first, then the text. dup.v doubles the text because the
        // member read uses up one copy to find the function, while the other stays beneath it as
        // the call's this.
        const std::string call = std::string("    ") + c.position +
                                 "\n    push.v local.100000\n    dup.v 0\n    push.v member.100007\n    call.v 1\n    ret.v\n";
        // The prepared form runs a second time after the plain one, so a reference lost or leaked
        // by either form shows in the count.
        for (bool prepared : {true, false, true}) {
            g_VMUsePrepared = prepared;
            ScopedValue r;
            ASSERT_TRUE(RunJS(call, r.v)) << c.text << " " << c.position;
            EXPECT_EQ(r.v.Kind(), VALUE_REAL) << c.text << " " << c.position << " " << prepared;
            EXPECT_EQ(r.v.val, c.unit) << c.text << " " << c.position << " " << prepared;
            if (references < 0) references = Local(0)->pStr->refCount;
            EXPECT_EQ(Local(0)->pStr->refCount, references) << c.text << " " << c.position << " " << prepared;
        }
    }
    g_VMUsePrepared = true;
    g_JSStringPrototype = savedProto;
    EXPECT_EQ(LastError(), "");
}

namespace {

struct ScriptEntryCase {
    const char* what;
    void (*change)(NXObjectBase* function);  // between the look-ups
    // Scripts 0 and 1 return 1 and 2, so the result expected from a call is this index plus one.
    int after;                               // the script index callv then runs (-1: none)
};

}  // namespace

// What is remembered here is the script a function object runs. The cases change the function's
// kJSCallScriptName entry by replacing it, removing its node and leaving it with a null pointer;
// both of the last two must read as no script.
TEST_F(JSBytecodeTest, CallsOfAFunctionValueSeeItsScriptEntryReplaced)
{
    // f made for script 0 (returns 1); callv asks which script f runs
    // twice, then after a change once more; a callv of f gives that
    // script's result.
    AddJSScript("    push.d 1\n    conv.d.v\n    ret.v\n");
    AddJSScript("    push.d 2\n    conv.d.v\n    ret.v\n");
    static const ScriptEntryCase kCases[] = {
        {"nothing changed", [](NXObjectBase*) {}, 0},
        {"the entry names another script",
         [](NXObjectBase* f) { JS_SetOwnValue(f, kJSCallScriptName, RValue_MakePtr(g_Scripts[1]), 0); }, 1},
        {"the entry removed", [](NXObjectBase* f) { f->vars->Remove(JS_FindOwnNode(f, kJSCallScriptName)); }, -1},
        {"the entry a null pointer", [](NXObjectBase* f) { JS_SetOwnValue(f, kJSCallScriptName, RValue_MakePtr(nullptr), 0); },
         -1},
    };
    // f is pushed twice, once as the call's this and once as the function to call, with no
    // arguments.
    const std::string callF = "    push.v local.100000\n    push.v local.100000\n    call.v 0\n    ret.v\n";
    for (const ScriptEntryCase& c : kCases) {
        ScopedValue first;
        ASSERT_TRUE(RunJS("    push.d 0\n    conv.d.v\n    popz.v\n", first.v));  // binds the script table
        // kScriptIdBase plus nothing names script 0, so the function made from this id must report
        // index 0.
        RValue id = RValue_MakeReal(kScriptIdBase), f = RValue_MakeUndefined();
        F_JS_ScriptRef(f, nullptr, nullptr, 1, &id);
        ASSERT_TRUE(JS_IsObject(f)) << c.what;
        // Local 0 takes the function over so that the bytecode in callF can push it.
        RValue_Release(*Local(0));
        *Local(0) = f;
        EXPECT_EQ(JS_ScriptIndexOf(f.pObj), 0) << c.what;
        EXPECT_EQ(JS_ScriptIndexOf(f.pObj), 0) << c.what;
        c.change(f.pObj);
        EXPECT_EQ(JS_ScriptIndexOf(f.pObj), c.after) << c.what;
        // With no script left there is nothing for callv to run, so those cases stop at the
        // look-up.
        if (c.after >= 0) {
            ScopedValue r;
            ASSERT_TRUE(RunJS(callF, r.v)) << c.what;
            EXPECT_EQ(r.v.val, c.after + 1) << c.what;
        }
    }
    EXPECT_EQ(LastError(), "");
}
