// Ordinary objects that the collector or a caller freed are made again from
// their kept internal nodes: whatever happened to the freed object, the next
// one reads, walks and copies exactly as an object made from nothing.
#include "JSRuntimeFixture.h"
#include "core/GC.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// What a walk of the list shows: keys with their values and flags, newest
// first and in the list's order.
std::string Entry(const VariableNode* n)
{
    std::string s = RValue_GetString(n->key) ? RValue_GetString(n->key) : "?";
    s += "=" + std::to_string(n->value.Kind()) + "/" + std::to_string(n->value.flags) + "/";
    switch (n->value.Kind()) {
    case VALUE_STRING:
        s += RValue_GetString(n->value);
        break;
    case VALUE_REAL:
        s += std::to_string(n->value.val);
        break;
    case VALUE_OBJECT:
    case VALUE_PTR:
        s += std::to_string(reinterpret_cast<uintptr_t>(n->value.ptr));
        break;
    default:
        break;
    }
    return s;
}

std::vector<std::string> Walks(NXObjectBase* o)
{
    std::vector<std::string> out;
    for (const VariableNode* n = o->vars->First(); n; n = n->allNext) out.push_back(Entry(n));
    out.push_back("--");
    int bucket = -1;
    for (const VariableNode* n = o->vars->FirstInOrder(bucket); n; n = o->vars->NextInOrder(n, bucket))
        out.push_back(Entry(n));
    return out;
}

void RemoveOwn(NXObjectBase* o, const JS_Name& name)
{
    if (VariableNode* n = JS_FindOwnNode(o, name)) o->vars->Remove(n);
}

} // namespace

class JSRecycledObjects : public JSRuntimeTest {};

TEST_F(JSRecycledObjects, AnObjectMadeAgainIsAsNewWhateverTheFreedOneWent)
{
    struct Case {
        const char* what;
        void (*change)(NXObjectBase* o, NXObjectBase* other);
        bool keptBack = true;  // freed with its internal nodes kept
    };
    const Case cases[] = {
        {"nothing", [](NXObjectBase*, NXObjectBase*) {}},
        {"own properties added",
         [](NXObjectBase* o, NXObjectBase*) {
             JS_Put(o, RValue_MakeReal(1), "a", false);
             JS_Put(o, RValue_MakeReal(2), "b", false);
             JS_Put(o, RValue_MakeReal(3), "x", false);  // a slot name
         }},
        {"many own properties (the list's table grown)",
         [](NXObjectBase* o, NXObjectBase*) {
             for (int i = 0; i < 40; ++i) JS_Put(o, RValue_MakeReal(i), ("p" + std::to_string(i)).c_str(), false);
         }},
        {"not extensible", [](NXObjectBase* o, NXObjectBase*) { JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(0), 0); }},
        {"another prototype", [](NXObjectBase* o, NXObjectBase* other) { JS_SetOwnObject(o, kJSPrototypeName, other, 0); }},
        {"a null prototype", [](NXObjectBase* o, NXObjectBase*) { JS_SetOwnObject(o, kJSPrototypeName, nullptr, 0); }},
        {"another class and flags",
         [](NXObjectBase* o, NXObjectBase*) {
             RValue text = RValue_MakeUndefined();
             RValue_SetString(text, "Array");
             JS_SetOwnValue(o, kJSClassName, text, 7);
             RValue_Release(text);
         }},
        {"a routine replaced",
         [](NXObjectBase* o, NXObjectBase*) { JS_SetOwnRoutine(o, kJSGetOwnName, reinterpret_cast<const void*>(&JS_Delete)); }},
        {"a routine removed", [](NXObjectBase* o, NXObjectBase*) { RemoveOwn(o, kJSDeleteName); }, false},
        {"the prototype removed and added again (newest now)",
         [](NXObjectBase* o, NXObjectBase* other) {
             RemoveOwn(o, kJSPrototypeName);
             JS_SetOwnObject(o, kJSPrototypeName, other, 0);
         }},
        {"an internal name added again from a game string",
         [](NXObjectBase* o, NXObjectBase*) {
             RemoveOwn(o, kJSExtensibleName);
             VariableNode* n = VariableNode_NewByName("[[Extensible]]");
             n->value = RValue_MakeReal(1);
             o->vars->Insert(n);
         }},
        {"every internal node removed",
         [](NXObjectBase* o, NXObjectBase*) {
             o->vars->Clear();
             JS_Put(o, RValue_MakeReal(1), "a", false);
         },
         false},
    };
    // The reference: an object made with the pools and free lists drained of
    // kept objects (each made object is kept alive until the end).
    NXObjectBase* other = JS_NewObjectRaw();
    RValue hold[2] = {JS_MakeObjectValue(other), RValue_MakeUndefined()};
    GC_AddRootValue(&hold[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NXObjectBase* reference = JS_NewObjectRaw();
        hold[1] = JS_MakeObjectValue(reference);
        GC_AddRootValue(&hold[1]);
        const std::vector<std::string> expected = Walks(reference);
        NXObjectBase* a = JS_NewObjectRaw();
        c.change(a, other);
        const uint64_t stamp = a->vars->Stamp();
        NXObjectBase_Free(a);
        EXPECT_EQ(g_ObjectKeptFreeList == a, c.keptBack);
        NXObjectBase* b = JS_NewObjectRaw();
        if (c.keptBack) {
            ASSERT_EQ(b, a);  // the object freed last is taken again
        }
        EXPECT_NE(b->vars->Stamp(), stamp);
        EXPECT_EQ(Walks(b), expected);
        EXPECT_EQ(b->vars->Count(), 6);
        EXPECT_EQ(JS_PrototypeOf(b), g_JSObjectPrototype);
        EXPECT_STREQ(JS_ClassOf(b), "Object");
        EXPECT_TRUE(b->IsExtensible());
        for (int i = 0; i < b->slotCount; ++i) EXPECT_EQ(b->slots[i].Kind(), uint32_t(VALUE_UNSET)) << i;
        RValue v = RValue_MakeUndefined();
        EXPECT_EQ(JS_Get(b, &v, "a"), 0);
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_UNSET));  // absent, as on a new object
        // Written, read, deleted and copied as a new object's.
        EXPECT_EQ(JS_Put(b, RValue_MakeReal(5), "a", false), 0);
        EXPECT_EQ(JS_Get(b, &v, "a"), 0);
        EXPECT_EQ(v.val, 5);
        NXObjectBase* copy = JS_NewBareObject();
        copy->vars->CopyFrom(*b->vars);
        NXObjectBase* copyOfReference = JS_NewBareObject();
        JS_Put(reference, RValue_MakeReal(5), "a", false);
        copyOfReference->vars->CopyFrom(*reference->vars);
        EXPECT_EQ(Walks(copy), Walks(copyOfReference));
        RValue deleted = RValue_MakeUndefined();
        JS_CallDelete(b, &deleted, "a", false);
        EXPECT_EQ(JS_Get(b, &v, "a"), 0);
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_UNSET));  // absent, as on a new object
        NXObjectBase_Free(copy);
        NXObjectBase_Free(copyOfReference);
        NXObjectBase_Free(b);
        GC_RemoveRootValue(&hold[1]);
        NXObjectBase_Free(reference);
    }
    GC_RemoveRootValue(&hold[0]);
}

// A collection at every allocation while ordinary objects are made, linked
// and dropped: each made object is complete when the next collection can
// see it, nothing reachable is freed, and the objects made again from freed
// ones read as new.
TEST_F(JSRecycledObjects, CollectionAtEveryAllocationWhileObjectsAreMade)
{
    RValue root = JS_MakeObjectValue(JS_NewObjectRaw());
    GC_AddRootValue(&root);
    GC_EnableAllocationCollection(1);
    NXObjectBase* last = root.pObj;
    for (int i = 0; i < 300; ++i) {
        NXObjectBase* garbage = JS_NewObjectRaw();
        JS_Put(garbage, RValue_MakeReal(-1), "g", false);
        NXObjectBase* o = JS_NewObjectRaw();
        JS_Put(o, RValue_MakeReal(i), "i", false);
        JS_Put(last, JS_MakeObjectValue(o), "next", false);
        last = o;
    }
    GC_DisableAllocationCollection();
    int n = 0;
    RValue v = RValue_MakeUndefined();
    for (NXObjectBase* o = root.pObj;;) {
        ASSERT_EQ(JS_Get(o, &v, "next"), 0);
        if (v.Kind() != VALUE_OBJECT) break;
        o = v.pObj;
        ASSERT_GE(o->registryIndex, 0) << n;
        ASSERT_EQ(g_ObjectRegistry.slots[o->registryIndex], o) << n;
        EXPECT_EQ(o->vars->Count(), n == 299 ? 7 : 8) << n;  // six internal, "i" and (but the last) "next"
        EXPECT_EQ(JS_PrototypeOf(o), g_JSObjectPrototype) << n;
        EXPECT_STREQ(JS_ClassOf(o), "Object") << n;
        EXPECT_TRUE(o->IsExtensible()) << n;
        ASSERT_EQ(JS_Get(o, &v, "g"), 0);
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_UNSET)) << n;
        ASSERT_EQ(JS_Get(o, &v, "i"), 0);
        EXPECT_EQ(v.val, double(n)) << n;
        ++n;
        if (n > 300) break;
    }
    EXPECT_EQ(n, 300);
    GC_RemoveRootValue(&root);
}
