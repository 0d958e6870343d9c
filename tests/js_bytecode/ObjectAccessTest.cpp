// Member and element access, deletes and declarations, the scope-chain and
// argument scopes, and with over an object, in object-mode bytecode.
#include "JSBytecodeFixture.h"

#include "js/JS_Wrappers.h"

#include <cmath>

namespace {

RValue Real(double d) { return RValue_MakeReal(d); }

}  // namespace

// Covers the two spellings of a member, by id and by string key, and checks that they reach the
// same property: x is stored by id and read both ways, giving 5 + 5 = 10.
TEST_F(JSBytecodeTest, MemberWritesAndReadsOnANewObject)
{
    // o = {}; o.x = 5; o["foo"] = "bar"; return [o.x + o["x"], o["foo"], o.y]
    ScopedValue r;
    // Operands go on the stack with the object last: a member store takes the value below the
    // object, and an element store takes the value, then the key, then the object.
    ASSERT_TRUE(RunJS(
        "    call.i __NewObject__ 0\n"
        "    pop.v.v local.100000\n"
        "    push.d 5\n"
        "    conv.d.v\n"
        "    push.v local.100000\n"
        "    pop.v.v member.100002\n"
        "    push.s \"bar\"\n"
        "    conv.s.v\n"
        "    push.s \"foo\"\n"
        "    conv.s.v\n"
        "    push.v local.100000\n"
        "    pop.v.v element.0\n"
        "    push.v local.100000\n"
        "    push.v member.100002\n"
        "    push.s \"x\"\n"
        "    conv.s.v\n"
        "    push.v local.100000\n"
        "    push.v element.0\n"
        "    add.v.v 256\n"
        "    pop.v.v local.100001\n"
        "    push.s \"foo\"\n"
        "    conv.s.v\n"
        "    push.v local.100000\n"
        "    push.v element.0\n"
        "    pop.v.v local.100002\n"
        "    push.v local.100000\n"
        "    push.v member.100003\n"
        "    pop.v.v local.100003\n",
        r.v));
    EXPECT_EQ(Local(1)->Kind(), VALUE_REAL);
    EXPECT_EQ(Local(1)->val, 10);
    EXPECT_EQ(Text(*Local(2)), "bar");
    // y was not stored, so reading it has to give undefined and not an error.
    EXPECT_EQ(Local(3)->Kind(), VALUE_UNDEFINED);
    // An ASSERT, since pObj is used right after it.
    ASSERT_TRUE(JS_IsObject(*Local(0)));
    RValue x = RValue_MakeKind(VALUE_UNSET);
    JS_Get(Local(0)->pObj, &x, "x");
    EXPECT_EQ(x.val, 5);
    EXPECT_EQ(x.flags & kJSAttributeMask, 7u);  // a new property is enumerable, configurable, writable
}

// Refused stores are silent: the two writes of 9 must leave their objects as they were, the script
// must run on to its end, and no error may be reported. The accessor store and read run in the
// same script, after the refused ones.
TEST_F(JSBytecodeTest, MemberStoresFollowTheObjectsRules)
{
    // Prepared in C++: a read-only y, an object that refuses new members, a
    // native accessor pair on n. Then o.y = 9; frozen.x = 9; o.n = 4; r = o.n
    NXObjectBase* o = JS_NewObjectRaw();
    RValue ro = Real(1);
    // Enumerable alone, so y is neither writable nor configurable and the store of 9 must leave
    // the 1.
    ro.flags = kJSEnumerable;
    JS_DefineOwnProperty(o, "y", &ro, false);
    // Static so that the two accessor lambdas can use it without capturing, which they may not do
    // if they are to be plain function pointers.
    static double s_stored = 0;
    // The getter multiplies by ten what the setter stored. The final 40 therefore proves that both
    // ran: 4 went through the setter and came back through the getter.
    NXObjectBase* pair = JS_MakeNativeAccessorPair(
        [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            RValue_Release(result);
            result = RValue_MakeReal(s_stored * 10);
        },
        [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
            if (argc > 0) s_stored = args[0].val;
        });
    RValue accessor = JS_MakeObjectValue(pair, kJSEnumerable | kJSConfigurable);
    // "n" is an instance-variable name: its property lives in its slot.
    ASSERT_GT(o->slotCount, 7);
    // Written straight to the slot, which is why the slot count is checked first.
    o->slots[7] = accessor;
    NXObjectBase* frozen = JS_NewObjectRaw();
    // A kJSExtensibleName property of 0 is what marks the object as refusing new members.
    JS_SetOwnValue(frozen, kJSExtensibleName, Real(0), 0);
    *Local(0) = JS_MakeObjectValue(o);
    *Local(1) = JS_MakeObjectValue(frozen);
    ScopedValue r;
    ASSERT_TRUE(RunJS(
        "    push.d 9\n"
        "    conv.d.v\n"
        "    push.v local.100000\n"
        "    pop.v.v member.100003\n"
        "    push.d 9\n"
        "    conv.d.v\n"
        "    push.v local.100001\n"
        "    pop.v.v member.100002\n"
        "    push.d 4\n"
        "    conv.d.v\n"
        "    push.v local.100000\n"
        "    pop.v.v member.100007\n"
        "    push.v local.100000\n"
        "    push.v member.100007\n"
        "    ret.v\n",
        r.v));
    EXPECT_EQ(r.v.val, 40) << r.v.Kind();
    EXPECT_EQ(s_stored, 4);
    RValue y = RValue_MakeKind(VALUE_UNSET), fx = RValue_MakeKind(VALUE_UNSET);
    JS_Get(o, &y, "y");
    EXPECT_EQ(y.val, 1);
    // Asks for an own property, without the prototype chain, since the question is whether the
    // refused store created x on this object.
    JS_GetOwnProperty(frozen, &fx, "x");
    EXPECT_FALSE(fx.Kind() == VALUE_REAL && fx.val == 9);
    EXPECT_EQ(LastError(), "");
}

// Indexes go through the element scope with numbers as keys. The write to a[4] lies past the end
// of a three-element array, so the array has to grow as part of the store.
TEST_F(JSBytecodeTest, ArrayElementsReadAndWriteByIndex)
{
    // a = [10, 20, 30]; a[1] = a[2] + 1; a[4] = "e"; return a[1]
    ScopedValue r;
    // The elements are pushed last to first, since the top of the stack becomes element 0: pushing
    // 30, 20, 10 gives [10, 20, 30]. Then a[2] + 1 = 31 goes to a[1].
    ASSERT_TRUE(RunJS(
        "    push.d 30\n"
        "    conv.d.v\n"
        "    push.d 20\n"
        "    conv.d.v\n"
        "    push.d 10\n"
        "    conv.d.v\n"
        "    call.i __NewArray__ 3\n"
        "    pop.v.v local.100000\n"
        "    push.d 2\n"
        "    conv.d.v\n"
        "    push.v local.100000\n"
        "    push.v element.0\n"
        "    push.d 1\n"
        "    conv.d.v\n"
        "    add.v.v 256\n"
        "    push.d 1\n"
        "    conv.d.v\n"
        "    push.v local.100000\n"
        "    pop.v.v element.0\n"
        "    push.s \"e\"\n"
        "    conv.s.v\n"
        "    push.d 4\n"
        "    conv.d.v\n"
        "    push.v local.100000\n"
        "    pop.v.v element.0\n"
        "    push.d 1\n"
        "    conv.d.v\n"
        "    push.v local.100000\n"
        "    push.v element.0\n"
        "    ret.v\n",
        r.v));
    EXPECT_EQ(r.v.val, 31);
    ASSERT_TRUE(JS_IsObject(*Local(0)));
    NXObjectBase* store = JS_ArrayStore(Local(0)->pObj);
    // The store is dereferenced below, so the test stops here if the array has none.
    ASSERT_NE(store, nullptr);
    // Writing index 4 must bring the store to five slots; slot 4 is read next, which needs that
    // count to hold.
    ASSERT_EQ(store->slotCount, 5);
    EXPECT_EQ(Text(store->slots[4]), "e");
}

// The two deletes answer in different kinds: a boolean true for the object's configurable
// property, and a real 0 for a member of a number. Reading o.x afterwards in the same script shows
// that the property is gone.
TEST_F(JSBytecodeTest, DeleteFormsAnswerAndRemove)
{
    // delete o.x (configurable) -> true and gone; delete of a member of a
    // number -> the real 0; delete on an unset object -> ReferenceError.
    NXObjectBase* o = JS_NewObjectRaw();
    JS_Put(o, Real(3), "x", false);
    *Local(0) = JS_MakeObjectValue(o);
    *Local(1) = Real(7);
    ScopedValue r;
    ASSERT_TRUE(RunJS(
        "    push.v local.100000\n"
        "    pop.v.del member.100002\n"
        "    pop.v.v local.100002\n"
        "    push.v local.100001\n"
        "    pop.v.del member.100002\n"
        "    pop.v.v local.100003\n"
        "    push.v local.100000\n"
        "    push.v member.100002\n"
        "    ret.v\n",
        r.v));
    EXPECT_EQ(Local(2)->Kind(), VALUE_BOOL);
    EXPECT_EQ(Local(2)->val, 1);
    // The kind is checked as well as the value, because a boolean false would also carry a 0.
    EXPECT_EQ(Local(3)->Kind(), VALUE_REAL);
    EXPECT_EQ(Local(3)->val, 0);
    EXPECT_EQ(r.v.Kind(), VALUE_UNDEFINED);
}

// One script goes through the scopes in an order that matters: chain.100002 is read before the
// declaration, when it still finds the outer 11, and again after it, when the new own variable
// hides the outer one.
TEST_F(JSBytecodeTest, ScopeChainAndArgumentScopes)
{
    // -12: a name unset in the call's locals is found in the linked scope;
    // a declaration makes it the innermost scope's own (undefined).
    // -11: the global scope chain. -13: argument 1 of the call.
    NXObjectBase* outer = VM_CreateLocals(8);
    outer->slots[2] = Real(11);
    // The call's own locals have no value in slot 2, so the look-up must follow this link to find
    // the 11.
    m_locals->link = outer;
    NXObjectBase* global = VM_CreateLocals(8);
    g_GlobalScope = global;
    RValue args[2] = {Real(100), Real(200)};
    RValue arguments = RValue_MakeUndefined();
    // Holds 100 and 200. Arguments count from zero, so arg.1 is the 200.
    JS_CreateArgumentsObject(arguments, nullptr, 2, args, false);
    *Local(0) = arguments;
    ScopedValue r;
    ASSERT_TRUE(RunJS(
        "    push.v chain.100002\n"
        "    pop.v.v local.100003\n"
        "    push.d 5\n"
        "    conv.d.v\n"
        "    pop.v.v scope.100004\n"
        "    push.v scope.100004\n"
        "    pop.v.v local.100004\n"
        "    push.v arg.1\n"
        "    pop.v.v local.100005\n"
        "    pop.v.dcl chain.100002\n"
        "    push.v chain.100002\n"
        "    ret.v\n",
        r.v));
    EXPECT_EQ(Local(3)->val, 11);
    EXPECT_EQ(Local(4)->val, 5);
    // Checks the global scope's slot itself, so the store is known to have landed there and not in
    // the call's locals.
    EXPECT_EQ(global->slots[4].val, 5);
    EXPECT_EQ(Local(5)->val, 200);
    EXPECT_EQ(r.v.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(outer->slots[2].val, 11);  // the declaration shadows, the outer scope keeps its own
    // Both pointers are cleared before the scopes are freed, so neither the locals nor the global
    // scope is left naming freed memory.
    m_locals->link = nullptr;
    g_GlobalScope = nullptr;
    NXObjectBase_Free(outer);
    NXObjectBase_Free(global);
}

// Inside the body self is the object, so self.100002 and self.100003 are its x and y, while the
// call's locals stay in reach. x = 8 is copied out to local 1 and y = 2 is stored in.
TEST_F(JSBytecodeTest, WithOverAnObjectRunsTheBodyWithItAsSelf)
{
    NXObjectBase* o = JS_NewObjectRaw();
    JS_Put(o, Real(8), "x", false);
    *Local(0) = JS_MakeObjectValue(o);
    ScopedValue r;
    // pushenv jumps to the label after the body when there is nothing to run over, and popenv goes
    // back to the body's start while there is more. With one object the body runs once.
    ASSERT_TRUE(RunJS(
        "    push.v local.100000\n"
        "    pushenv obj done\n"
        "body:\n"
        "    push.v self.100002\n"
        "    pop.v.v local.100001\n"
        "    push.d 2\n"
        "    conv.d.v\n"
        "    pop.v.v self.100003\n"
        "done:\n"
        "    popenv body\n"
        "    push.d 1\n"
        "    conv.d.v\n"
        "    ret.v\n",
        r.v));
    EXPECT_EQ(Local(1)->val, 8);
    RValue y = RValue_MakeKind(VALUE_UNSET);
    JS_Get(o, &y, "y");
    EXPECT_EQ(y.val, 2);
}

// Two nested with blocks make p self and o other, so the test can see what a builtin is given for
// each. An instance builtin must not get a plain object in either place, while __This__ must still
// name p.
TEST_F(JSBytecodeTest, BuiltinsInAWithOverObjectsGetAnInstanceAsSelfAndOther)
{
    // with (o) { with (p) { set_direction(); r = @@This@@() } }: the builtin
    // writes instance fields of its self, so it gets an instance for self and
    // for other (both plain objects here); the support builtin gets the
    // object itself.
    NXObjectBase* o = JS_NewObjectRaw();
    NXObjectBase* p = JS_NewObjectRaw();
    *Local(0) = JS_MakeObjectValue(o);
    *Local(2) = JS_MakeObjectValue(p);
    ScopedValue r;
    ASSERT_TRUE(RunJS(
        "    push.v local.100000\n"
        "    pushenv obj outerDone\n"
        "outer:\n"
        "    push.v local.100002\n"
        "    pushenv obj innerDone\n"
        "inner:\n"
        "    call.i set_direction 0\n"
        "    popz.v\n"
        "    call.i __This__ 0\n"
        "    pop.v.v local.100001\n"
        "innerDone:\n"
        "    popenv inner\n"
        "outerDone:\n"
        "    popenv outer\n"
        "    push.d 1\n"
        "    conv.d.v\n"
        "    ret.v\n",
        r.v));
    // The fixture's record of the last call's self and other has to be filled before it is looked
    // into; null would mean the builtin was not reached.
    ASSERT_NE(s_lastSelf, nullptr);
    EXPECT_EQ(reinterpret_cast<NXObjectBase*>(s_lastSelf)->objectKind, kObjectInstance);
    // Being of instance kind is not enough on its own: the pointer must also differ from p, which
    // shows that another object was passed in its place.
    EXPECT_NE(reinterpret_cast<NXObjectBase*>(s_lastSelf), p);
    ASSERT_NE(s_lastOther, nullptr);
    EXPECT_EQ(reinterpret_cast<NXObjectBase*>(s_lastOther)->objectKind, kObjectInstance);
    EXPECT_NE(reinterpret_cast<NXObjectBase*>(s_lastOther), o);
    ASSERT_TRUE(JS_IsObject(*Local(1)));
    // Right after the builtin was given a substitute, the support builtin sees the real object, so
    // the substitution does not outlast the call.
    EXPECT_EQ(Local(1)->pObj, p);
}

// Errors that member access and stores throw: the unit runs uncaught, and
// the exception in flight names the kind and the message.
struct ThrowCase {
    const char* source;
    const char* thrown;
};

TEST_F(JSBytecodeTest, AccessErrorsThrowWithTheirTexts)
{
    // The sources rely on how the loop below sets the locals: 6 is unset, 7 is undefined and 0
    // holds an object. Reading a member of an unset value is a ReferenceError, of an undefined one
    // a TypeError, with the same message text. For the binary operators the message tells which
    // side was missing.
    static const ThrowCase kCases[] = {
        {"    push.v local.100006\n    push.v member.100002\n    popz.v\n",
         "ReferenceError: Variable <unknown_object>.x(100002, -2147483648) cannot be resolved."},
        {"    push.v local.100007\n    push.v member.100002\n    popz.v\n",
         "TypeError: Variable <unknown_object>.x(100002, -2147483648) cannot be resolved."},
        {"    push.v local.100006\n    push.v local.100000\n    pop.v.v member.100002\n",
         "ReferenceError: Attempting to set variable x to an invalid value"},
        {"    push.v local.100006\n    pop.v.del member.100002\n    popz.v\n",
         "ReferenceError: Cannot find variable to delete"},
        {"    push.v local.100006\n    push.d 1\n    conv.d.v\n    add.v.v 256\n    popz.v\n",
         "ReferenceError: could not find variable before '+' operator"},
        {"    push.d 1\n    conv.d.v\n    push.v local.100006\n    sub.v.v 256\n    popz.v\n",
         "ReferenceError: could not find variable after '-'"},
        {"    push.v local.100006\n    neg.v.v 256\n    popz.v\n", "ReferenceError: could not find lhs variable in unary-"},
        {"    push.v local.100006\n    push.d 1\n    conv.d.v\n    set.v.v seq\n    popz.b\n",
         "ReferenceError: could not find variable before '==='/'!=='"},
        {"    push.s \"k\"\n    conv.s.v\n    push.d 1\n    conv.d.v\n    set.v.v in\n    popz.b\n",
         "TypeError: right-hand side of in operator must be an object"},
        {"    push.v local.100006\n    conv.v.b 256\n    popz.b\n", "ReferenceError: could not find lhs variable on conv"},
        {"    push.v local.100006\n    popz.v\n", "ReferenceError: DoPopNull : Could not find variable"},
        {"    push.v local.100006\n    conv.v.d\n    popz.d\n", "ReferenceError: DoConv :1: Could not find variable"},
    };
    for (const ThrowCase& c : kCases) {
        // All eight locals go back to unset for each case, so nothing left by an earlier script
        // can make an operand valid and keep the error from being thrown.
        for (int i = 0; i < 8; ++i) {
            RValue_Release(*Local(i));
            *Local(i) = RValue_MakeKind(VALUE_UNSET);
        }
        *Local(0) = JS_MakeObjectValue(JS_NewObjectRaw());
        *Local(7) = RValue_MakeUndefined();
        ScopedValue r;
        // The run itself still succeeds when the script throws; the uncaught exception is seen
        // through the text taken below and through the reported error.
        ASSERT_TRUE(RunJS(c.source, r.v)) << c.source;
        // Has to be taken before VMException_Reset clears the exception in flight.
        const std::string thrown = ThrownText();
        EXPECT_EQ(thrown, c.thrown) << c.source;
        EXPECT_NE(LastError().find("Unable to find a handler for exception"), std::string::npos) << c.source;
        // The exception and the error state are both cleared, so the next case starts without a
        // pending exception and its checks see its own error.
        VMException_Reset();
        Error_ResetForRestart();
    }
}

namespace {

// The objects a member case reads or writes "x" (id 100002) of, made fresh
// for each run; which of the object runtime's rules each one exercises.
double s_accessorStored = 0;

RValue MakeOwnX()  // x own, in its instance-variable slot
{
    NXObjectBase* o = JS_NewObjectRaw();
    JS_Put(o, RValue_MakeReal(1), "x", false);
    return JS_MakeObjectValue(o);
}
RValue MakeInheritsX()  // x only on the prototype
{
    NXObjectBase* child = JS_NewObjectRaw();
    JS_SetOwnObject(child, kJSPrototypeName, MakeOwnX().pObj, 0);
    return JS_MakeObjectValue(child);
}
RValue MakeInheritsListXTwoUp()  // x a list property two prototypes up
{
    NXObjectBase* top = JS_NewObjectRaw();
    JS_SetOwnValue(top, JS_MakeName("x"), RValue_MakeReal(7), kJSAttributeMask);
    NXObjectBase* middle = JS_NewObjectRaw();
    JS_SetOwnObject(middle, kJSPrototypeName, top, 0);
    NXObjectBase* child = JS_NewObjectRaw();
    JS_SetOwnObject(child, kJSPrototypeName, middle, 0);
    return JS_MakeObjectValue(child);
}
// Both objects have a y: 6 on the reader and -1 on the prototype. A getter called with the holder
// as its this would give -1, so the expected 6 shows that the reader was passed.
RValue MakeInheritsAccessorX()  // x an accessor on the prototype, reading y of this (the reader)
{
    NXObjectBase* proto = JS_NewObjectRaw();
    NXObjectBase* pair = JS_MakeNativeAccessorPair(
        [](RValue& result, CInstance* self, CInstance*, int, RValue*) {
            RValue_Release(result);
            // The result is released and then set to undefined before JS_Get fills it, so it holds
            // a proper value if y is not found.
            result = RValue_MakeUndefined();
            JS_Get(JS_ThisObject(self), &result, "y");
        },
        nullptr);
    proto->slots[2] = JS_MakeObjectValue(pair, kJSEnumerable | kJSConfigurable);
    JS_Put(proto, RValue_MakeReal(-1), "y", false);
    NXObjectBase* child = JS_NewObjectRaw();
    JS_SetOwnObject(child, kJSPrototypeName, proto, 0);
    JS_Put(child, RValue_MakeReal(6), "y", false);
    return JS_MakeObjectValue(child);
}
// The length that is read does not sit on the child. It comes from the prototype's own rules as a
// String object: 5 for "abcde".
RValue MakeInheritsFromAStringObject()  // a String object (not ordinary) as the prototype
{
    RValue text = RValue_MakeUndefined(), wrapper = RValue_MakeUndefined();
    RValue_SetString(text, "abcde");
    JS_NewStringObject(wrapper, text);
    // The local reference to the text is given back once the wrapper has been made from it.
    RValue_Release(text);
    NXObjectBase* child = JS_NewObjectRaw();
    JS_SetOwnObject(child, kJSPrototypeName, wrapper.pObj, 0);
    return JS_MakeObjectValue(child);
}
// Looking for x here would go round without end if the walk had no limit; the read has to stop and
// give undefined. Both objects are made before either is linked, since each link needs the other.
RValue MakeLoopingChain()  // two objects each the other's prototype, neither with x
{
    NXObjectBase* a = JS_NewObjectRaw();
    NXObjectBase* b = JS_NewObjectRaw();
    JS_SetOwnObject(a, kJSPrototypeName, b, 0);
    JS_SetOwnObject(b, kJSPrototypeName, a, 0);
    return JS_MakeObjectValue(a);
}
// The different numbers tell the two places apart: a read must give the list's 5, and a write must
// change the list's value and leave the slot's 9.
RValue MakeShadowedX()  // a list property "x" beside the slot: the list's is the property
{
    NXObjectBase* o = JS_NewObjectRaw();
    o->slots[2] = RValue_MakeReal(9);
    // A value written directly to a slot brings its own flags, so the attributes are set by hand
    // to make this a full property in its own right. It is then the list, and not a lack of
    // attributes, that hides it.
    o->slots[2].flags = kJSAttributeMask;
    JS_SetOwnValue(o, JS_MakeName("x"), RValue_MakeReal(5), kJSAttributeMask);
    return JS_MakeObjectValue(o);
}
// The getter always gives 42 and the setter records what it received, so a write can be told from
// a store over the accessor: x still reads 42 and the 4 turns up in s_accessorStored.
RValue MakeAccessorX()  // x a native accessor pair
{
    NXObjectBase* o = JS_NewObjectRaw();
    NXObjectBase* pair = JS_MakeNativeAccessorPair(
        [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            RValue_Release(result);
            result = RValue_MakeReal(42);
        },
        [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
            if (argc > 0) s_accessorStored = args[0].val;
        });
    o->slots[2] = JS_MakeObjectValue(pair, kJSEnumerable | kJSConfigurable);
    return JS_MakeObjectValue(o);
}
// Defined through JS_DefineOwnProperty with the enumerable flag alone, so a store of 4 must leave
// the 1.
RValue MakeReadOnlyX()  // x not writable
{
    NXObjectBase* o = JS_NewObjectRaw();
    RValue ro = RValue_MakeReal(1);
    ro.flags = kJSEnumerable;
    JS_DefineOwnProperty(o, "x", &ro, false);
    return JS_MakeObjectValue(o);
}
RValue MakeEmpty() { return JS_MakeObjectValue(JS_NewObjectRaw()); }
RValue MakeSealed()  // no x, and refuses new properties
{
    NXObjectBase* o = JS_NewObjectRaw();
    JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(0), 0);
    return JS_MakeObjectValue(o);
}
// Made from a count of 3 with no argument values, which is enough for a length of 3.
RValue MakeArrayOfThree()
{
    RValue a = RValue_MakeUndefined();
    JS_NewArray(a, nullptr, nullptr, 3, nullptr);
    return a;
}
// A primitive, not an object, so the member read has to answer length without an object to look
// in.
RValue MakeString()
{
    RValue s = RValue_MakeUndefined();
    RValue_SetString(s, "abcd");
    return s;
}

struct MemberReadCase {
    const char* what;
    // A maker and not a ready object, because each case needs a fresh one in both loop forms; the
    // write cases change what they are given.
    RValue (*make)();
    int id;
    double expect;  // NaN: undefined
};

struct MemberWriteCase {
    const char* what;
    RValue (*make)();
    double expectX;          // x read back by [[Get]] (NaN: undefined)
    double expectSlot;       // the slot of x afterwards (NaN: not looked at)
    double expectAccessor;   // what the setter received (NaN: not called)
};

}  // namespace

// Compares the quick path and the full one against the same expected results. The tables list what
// each object must answer, and each table runs once prepared and once as plain bytecode.
TEST_F(JSBytecodeTest, MemberReadsAndWritesKeepTheRulesOfGetAndPut)
{
    // r = o.m; and o.x = 4 over objects for which a member's own property is
    // found at once (an ordinary object's slot) and those that go the whole
    // way (the chain, a list property beside the slot, accessors, arrays,
    // primitives, refused stores), in both loop forms.
    const double kUndefined = std::nan("");
    static const MemberReadCase kReads[] = {
        {"own slot", MakeOwnX, kIdX, 1},
        {"inherited", MakeInheritsX, kIdX, 1},
        {"inherited two up, a list property", MakeInheritsListXTwoUp, kIdX, 7},
        {"inherited accessor, the reader its this", MakeInheritsAccessorX, kIdX, 6},
        {"inherited from a String object", MakeInheritsFromAStringObject, kIdLength, 5},
        {"a chain that loops back", MakeLoopingChain, kIdX, kUndefined},
        {"list property shadows the slot", MakeShadowedX, kIdX, 5},
        {"accessor", MakeAccessorX, kIdX, 42},
        {"absent", MakeEmpty, kIdX, kUndefined},
        {"array length", MakeArrayOfThree, kIdLength, 3},
        {"string length", MakeString, kIdLength, 4},
    };
    // Each row stores 4. A write to an inherited x makes an own property: the reader's slot holds
    // 4 and x reads 4, while the prototype is not consulted again. With the list property
    // shadowing, x reads 4 but the slot keeps 9. The refused stores leave 1 for the read-only x
    // and undefined for the closed object.
    static const MemberWriteCase kWrites[] = {
        {"own slot", MakeOwnX, 4, 4, kUndefined},
        {"new property", MakeEmpty, 4, 4, kUndefined},
        {"list property shadows the slot", MakeShadowedX, 4, 9, kUndefined},
        {"accessor", MakeAccessorX, 42, kUndefined, 4},
        {"read-only", MakeReadOnlyX, 1, kUndefined, kUndefined},
        {"not extensible", MakeSealed, kUndefined, kUndefined, kUndefined},
        {"inherited", MakeInheritsX, 4, 4, kUndefined},
    };
    auto expectNumber = [](const RValue& v, double expect, const std::string& what) {
        if (std::isnan(expect)) {
            EXPECT_TRUE(v.Kind() == VALUE_UNDEFINED || v.Kind() == VALUE_UNSET) << what << " kind " << v.Kind();
        } else {
            EXPECT_EQ(v.Kind(), VALUE_REAL) << what;
            EXPECT_EQ(v.val, expect) << what;
        }
    };
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        for (const MemberReadCase& c : kReads) {
            RValue_Release(*Local(0));
            *Local(0) = c.make();
            ScopedValue r;
            ASSERT_TRUE(RunJS("    push.v local.100000\n    push.v member." + std::to_string(c.id) + "\n    ret.v\n", r.v))
                << c.what;
            expectNumber(r.v, c.expect, std::string("read: ") + c.what + (prepared ? " (prepared)" : ""));
        }
        for (const MemberWriteCase& c : kWrites) {
            // Set to NaN before each write, so that a setter call in one case cannot count for the
            // next.
            s_accessorStored = kUndefined;
            RValue_Release(*Local(0));
            *Local(0) = c.make();
            ScopedValue r;
            ASSERT_TRUE(RunJS("    push.d 4\n    conv.d.v\n    push.v local.100000\n    pop.v.v member.100002\n", r.v))
                << c.what;
            const std::string what = std::string("write: ") + c.what + (prepared ? " (prepared)" : "");
            ScopedValue x;
            x.v = RValue_MakeKind(VALUE_UNSET);
            // Reads back through the runtime's [[Get]] and not through bytecode, so the result
            // depends on the write alone.
            JS_Get(Local(0)->pObj, &x.v, "x");
            expectNumber(x.v, c.expectX, what);
            // The slot is looked at as well where it matters, because [[Get]] cannot tell a value
            // in the slot from one in the list.
            if (!std::isnan(c.expectSlot)) expectNumber(Local(0)->pObj->slots[2], c.expectSlot, what + " slot");
            if (std::isnan(c.expectAccessor)) EXPECT_TRUE(std::isnan(s_accessorStored)) << what;
            else EXPECT_EQ(s_accessorStored, c.expectAccessor) << what;
        }
    }
    g_VMUsePrepared = true;
    EXPECT_EQ(LastError(), "");
}

// With no name to look up, the access has to work by slot number, and still follow the prototype
// chain and the writable flag. One script reads the slot directly and through child, replaces it,
// tries to write the fixed one and reads through child again.
TEST_F(JSBytecodeTest, AMemberWithoutANameIsTheObjectsSlot)
{
    // The packages leave slots 0 and 1 without names: member 100000 is slot 0,
    // a constructor's "prototype". F.prototype is read (also through an object
    // that inherits from F) and replaced (its flags kept); a slot without the
    // writable flag keeps its value.
    Code_Variable_AllocNameTables(0, 8);
    int slot = 2;
    // Names start at slot 2, so x is slot 2, y is 3 and so on up to n at 7. Slots 0 and 1 are left
    // without one.
    for (const char* name : {"x", "y", "message", "name", "length", "n"}) Code_Variable_SetName(name, kScopeSelf, slot++);
    NXObjectBase* f = JS_NewObjectRaw();
    NXObjectBase* record = JS_NewPrototypeRecord(f);
    f->slots[0] = JS_MakeObjectValue(record, kJSConfigurable | kJSWritable);
    NXObjectBase* child = JS_NewObjectRaw();
    JS_SetOwnObject(child, kJSPrototypeName, f, 0);
    NXObjectBase* fixed = JS_NewObjectRaw();
    fixed->slots[0] = RValue_MakeReal(1);
    // Enumerable but not writable, so the store of 3 must leave the 1.
    fixed->slots[0].flags = kJSEnumerable;
    NXObjectBase* replacement = JS_NewObjectRaw();
    *Local(0) = JS_MakeObjectValue(f);
    *Local(1) = JS_MakeObjectValue(child);
    *Local(2) = JS_MakeObjectValue(fixed);
    *Local(5) = JS_MakeObjectValue(replacement);
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        // The script of the first pass left the replacement in this slot, so the record and its
        // flags are put back for the second pass.
        f->slots[0] = JS_MakeObjectValue(record, kJSConfigurable | kJSWritable);
        ScopedValue r;
        ASSERT_TRUE(RunJS(
            "    push.v local.100000\n"
            "    push.v member.100000\n"
            "    pop.v.v local.100003\n"
            "    push.v local.100001\n"
            "    push.v member.100000\n"
            "    pop.v.v local.100004\n"
            "    push.v local.100005\n"
            "    push.v local.100000\n"
            "    pop.v.v member.100000\n"
            "    push.d 3\n"
            "    conv.d.v\n"
            "    push.v local.100002\n"
            "    pop.v.v member.100000\n"
            "    push.v local.100001\n"
            "    push.v member.100000\n"
            "    ret.v\n",
            r.v));
        ASSERT_TRUE(JS_IsObject(*Local(3))) << prepared;
        EXPECT_EQ(Local(3)->pObj, record) << prepared;
        ASSERT_TRUE(JS_IsObject(*Local(4))) << prepared;
        EXPECT_EQ(Local(4)->pObj, record) << prepared;
        ASSERT_TRUE(JS_IsObject(f->slots[0])) << prepared;
        EXPECT_EQ(f->slots[0].pObj, replacement) << prepared;
        // The store must take over the value but keep the slot's own attributes, which here are
        // configurable and writable without enumerable.
        EXPECT_EQ(f->slots[0].flags & kJSAttributeMask, kJSConfigurable | kJSWritable) << prepared;
        ASSERT_TRUE(JS_IsObject(r.v)) << prepared;
        // child has no slot 0 value of its own, so its second read must find the replacement on f,
        // not the record that its first read found there.
        EXPECT_EQ(r.v.pObj, replacement) << prepared;
        EXPECT_EQ(fixed->slots[0].val, 1) << prepared;
    }
    // The loop ends in the plain form, so the global switch is turned on again for later tests.
    g_VMUsePrepared = true;
    EXPECT_EQ(LastError(), "");
}
