/*
 * Implements the script-visible Object constructor with its static functions, the toString, call
 * and apply methods of functions, and the set-up that installs them. A static function checks its
 * argument, does its work and writes result at the end; where it fails, it throws and leaves
 * result as it was. Listing, sealing, testing and bulk definition share one helper that copies the
 * property names first, so the later steps don't depend on a live walk. Set-up stores the two
 * prototypes in globals, and JS_SetUpFunction has to run before JS_SetUpObject for the second to
 * link the function prototype to the Object prototype.
 */
#include "js/JS_ObjectFunction.h"

#include "core/Error.h"
#include "core/GC.h"
#include "core/NXObjectBase.h"
#include "core/Variable.h"
#include "core/VMException.h"
#include "js/JS_Array.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_ForIn.h"
#include "js/JS_Function.h"
#include "js/JS_Object.h"
#include "js/JS_StdLib.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Leaves out kJSEnumerable, so methods installed with these flags don't turn up in Object.keys,
// which walks with that mask.
constexpr uint32_t kMethodFlags = kJSConfigurable | kJSWritable;

// Argument 0 as an object, or null after throwing TypeError "NoMessage".
NXObjectBase* ObjectArgument(int argc, RValue* args)
{
    if (argc < 1 || !JS_IsObject(args[0])) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return args[0].pObj;
}

// Drops the old value of result before overwriting it, so a reference it held is given up. Callers
// run this as their last step, once nothing can fail.
void SetResultObject(RValue& result, NXObjectBase* object)
{
    RValue_Release(result);
    result = JS_MakeObjectValue(object);
}

void SetResultBool(RValue& result, bool value)
{
    RValue_Release(result);
    result = RValue_MakeBool(value);
}

// The walk over the object's own properties: slots from 2, elements, the
// property list; internal names and unset values are skipped.
struct OwnWalk {
    CPropertyIterator it;
    OwnWalk(NXObjectBase* object, uint32_t mask)
    {
        it.Init(object, mask);
        // Set after Init, so nothing Init does to this field can override it. It keeps inherited
        // names out of the walk.
        it.followPrototypes = false;
    }
};

// Copies the names into a vector before returning, so callers can redefine properties or run
// getters while looping without disturbing an open walk. The two masks in use are 0, for
// getOwnPropertyNames, seal and freeze, and kJSEnumerable, for keys, the sealed and frozen tests
// and defineProperties.
std::vector<std::string> OwnNames(NXObjectBase* object, uint32_t mask)
{
    std::vector<std::string> names;
    OwnWalk walk(object, mask);
    RValue name = RValue_MakeUndefined();
    while (walk.it.Next(&name)) {
        const char* t = RValue_GetString(name);
        // The length is passed explicitly, so a name is copied by its stored length and not up to
        // the first zero byte. A null pointer becomes an empty name, because std::string can't be
        // built from null.
        names.emplace_back(t ? std::string(t, RValue_GetStringLength(name)) : std::string());
    }
    RValue_Release(name);
    return names;
}

// The names of the walk as a new Array, each element a string with flags 7.
void NamesArray(RValue& result, CInstance* self, CInstance* other, NXObjectBase* object, uint32_t mask)
{
    std::vector<std::string> names = OwnNames(object, mask);
    RValue array = RValue_MakeUndefined();
    JS_NewArray(array, self, other, int(names.size()), nullptr);
    // Stays null if no array came back; the loop then does nothing and result receives whatever
    // JS_NewArray left.
    NXObjectBase* store = JS_IsObject(array) ? JS_ArrayStore(array.pObj) : nullptr;
    for (size_t i = 0; store && i < names.size(); ++i) {
        RValue text = RValue_MakeUndefined();
        RValue_SetStringLength(text, names[i].data(), names[i].size());
        JS_ArrayStore_Set(store, int64_t(i), text);
        // The flags are written straight into the slot, after the store call has filled it. The
        // bound check covers an element that has no slot in the store's slot range.
        if (int(i) < store->slotCount) store->slots[i].flags = kJSAttributeMask;
        RValue_Release(text);
    }
    RValue_Release(result);
    // Hands the array over without a new hold, which is why it isn't released here, unlike text
    // above.
    result = array;
}

// Extensibility is an own value under an internal name, the same node that JS_Object_IsExtensible
// looks up.
void SetExtensible(NXObjectBase* object, bool value)
{
    JS_SetOwnValue(object, kJSExtensibleName, RValue_MakeBool(value), 0);
}

// seal and freeze: every own property redefined through the ordinary define
// with the flags cleared; false (TypeError thrown) at the first refusal.
bool ClearFlags(NXObjectBase* object, uint32_t clear)
{
    for (const std::string& name : OwnNames(object, 0)) {
        RValue d;
        JS_GetOwnProperty(object, &d, name.c_str());
        if (JS_IsUnset(d)) continue;
        RValue held = d;
        // Takes a reference for the copy, matched by the release after the define. The value
        // therefore stays held while the property it came from is being redefined.
        JS_Hold(held);
        // Only the requested bits go. The value and the remaining flags are passed back as they
        // were, so enumerability survives a seal or freeze.
        held.flags &= ~clear;
        int answer = JS_DefineOwnProperty(object, name.c_str(), &held, true);
        RValue_Release(held);
        if (answer == 2) {
            JS_ThrowTypeError("NoMessage");
            return false;
        }
    }
    return true;
}

// isSealed and isFrozen: the enumerable properties only.
bool TestSealed(NXObjectBase* object, bool frozen)
{
    for (const std::string& name : OwnNames(object, kJSEnumerable)) {
        RValue d;
        JS_GetOwnProperty(object, &d, name.c_str());
        if (JS_IsUnset(d)) continue;
        if (d.flags & kJSConfigurable) return false;
        if (frozen && (d.flags & kJSWritable) && d.Kind() != VALUE_UNDEFINED && !JS_IsAccessorPair(d)) return false;
    }
    // Reached when no property objected, which includes an object without any. An empty object
    // that is still extensible therefore tests as neither sealed nor frozen.
    return object->IsExtensible() == false;
}

// The definitions of defineProperties over O, read from props: false with an
// exception pending (thrown here or by a getter).
bool DefineAll(NXObjectBase* object, const RValue& propsValue)
{
    RValue props = RValue_MakeUndefined();
    if (JS_ToObjectNoWrap(&props, propsValue) != 0 || !JS_IsObject(props)) {
        RValue_Release(props);
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    NXObjectBase* source = props.pObj;
    JS_DefinitionList list;
    for (const std::string& name : OwnNames(source, kJSEnumerable)) {
        RValue v = RValue_MakeKind(VALUE_UNSET);
        // Reading the property can run a getter, and 2 means it threw. That exception is already
        // pending, so this path only releases and returns.
        if (JS_Get(source, &v, name.c_str()) == 2) {
            RValue_Release(v);
            RValue_Release(props);
            return false;
        }
        if (JS_IsUnset(v)) continue;
        RValue d = RValue_MakeUndefined();
        int code = JS_ToPropertyDescriptor(&d, v);
        RValue_Release(v);
        if (code != 0) {
            RValue_Release(d);
            RValue_Release(props);
            // Code 1 is a plain conversion failure that still needs its exception. Any other
            // non-zero code leaves without throwing, so as not to replace one already pending.
            if (code == 1) JS_ThrowTypeError("NoMessage");
            return false;
        }
        RValue key = RValue_MakeUndefined();
        RValue_SetStringLength(key, name.data(), name.size());
        // key and d are released right after this, so the list has to keep its own hold on both
        // until the second pass.
        list.Append(key, d);
        RValue_Release(key);
        RValue_Release(d);
    }
    // The source isn't needed any more, because the second pass reads from the list alone.
    RValue_Release(props);
    for (JS_DefinitionNode* n = list.head; n; n = n->next) {
        if (JS_CallDefineOwnProperty(object, RValue_GetString(n->name), &n->descriptor, true) == 2) {
            JS_ThrowTypeError("NoMessage");
            return false;
        }
        // A define can leave an exception without answering 2, so the pending flag is tested after
        // each one, before the next definition is applied.
        if (g_JSExceptionPending) return false;
    }
    return true;
}

// The this object of apply and call: an object as it is, a primitive through
// ToObject, the global scope where that refuses and for every other kind.
NXObjectBase* CallThis(int argc, RValue* args, RValue& holder)
{
    const RValue& t = JS_Arg(argc, args, 0);
    if (JS_IsObject(t)) return t.pObj;
    if (JS_IsPrimitive(t) && F_JS_ToObject(&holder, t) == 0 && JS_IsObject(holder)) return holder.pObj;
    return g_GlobalScope;
}

// Looks at own nodes only, so inheriting from a callable object doesn't make an object callable.
// Either a script routine or a native one is enough.
bool Callable(NXObjectBase* f)
{
    return f && (JS_FindOwnNode(f, kJSCallScriptName) || JS_FindOwnNode(f, kJSCallCppName));
}

void FunctionConstructNop(RValue&, NXObjectBase*, NXObjectBase*, int, RValue*) {}

} // namespace

// ---------------------------------------------------------------------------
// Object

void JS_Object_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc > 0 && !JS_IsAbsent(args[0]) && args[0].Kind() != VALUE_NULL) {
        // The conversion goes into a local, so result keeps its old value if it fails. On success
        // ownership moves to result, and out isn't released.
        RValue out = RValue_MakeUndefined();
        int code = JS_ToObjectArgs(&out, self, other, argc, args[0]);
        if (code != 0) {
            RValue_Release(out);
            if (code == 1) JS_ThrowTypeError("NoMessage");
            return;
        }
        RValue_Release(result);
        result = out;
        return;
    }
    JS_NewObject(result);
}

// Runs for new Object(x). Numbers, strings and booleans are converted through F_JS_ToObject, an
// object is returned as itself and not copied, and every other kind gets a fresh object.
void JS_Object_Construct(RValue& result, NXObjectBase*, NXObjectBase*, int argc, RValue* args)
{
    if (argc < 1) {
        JS_NewObject(result);
        return;
    }
    const RValue& v = args[0];
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        RValue out = RValue_MakeUndefined();
        int code = F_JS_ToObject(&out, v);
        if (code != 0) {
            RValue_Release(out);
            if (code == 1) JS_ThrowTypeError("Could not convert argument to new Object");
            return;
        }
        RValue_Release(result);
        result = out;
        return;
    }
    case VALUE_OBJECT:
        // A value can have the object kind and still carry a null pointer. That case leaves the
        // switch and gets a new object, like null.
        if (v.pObj) {
            SetResultObject(result, v.pObj);
            return;
        }
        break;
    default:
        break;
    }
    JS_NewObject(result);
}

void JS_Object_GetPrototypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    RValue_Release(result);
    // The prototype is an own node under an internal name. If the node is missing or holds no
    // object, the answer is null, as for an object made by Object.create(null).
    VariableNode* n = JS_FindOwnNode(o, kJSPrototypeName);
    if (n && JS_IsObject(n->value)) result = JS_MakeObjectValue(n->value.pObj);
    else result = RValue_MakeKind(VALUE_NULL);
}

void JS_Object_GetOwnPropertyDescriptor(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    RValue name = RValue_MakeUndefined();
    int code = JS_ToString(&name, JS_Arg(argc, args, 1));
    if (code != 0) {
        RValue_Release(name);
        if (code == 1) JS_ThrowTypeError("Could not convert property name to a string");
        return;
    }
    // The name is released only after the lookup, since the lookup reads the characters that name
    // owns.
    RValue d;
    JS_GetOwnProperty(o, &d, RValue_GetString(name));
    JS_FromPropertyDescriptor(result, d);
    RValue_Release(name);
}

void JS_Object_GetOwnPropertyNames(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (NXObjectBase* o = ObjectArgument(argc, args)) NamesArray(result, self, other, o, 0);
}

void JS_Object_Keys(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (NXObjectBase* o = ObjectArgument(argc, args)) NamesArray(result, self, other, o, kJSEnumerable);
}

// The first argument is required and must be an object or null; undefined throws. result is set
// after the definitions succeed, so the half-built object isn't returned on failure.
void JS_Object_Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NXObjectBase* proto = nullptr;
    if (argc >= 1 && JS_IsObject(args[0])) {
        proto = args[0].pObj;
    } else if (argc < 1 || (args[0].Kind() != VALUE_NULL && !(args[0].Kind() == VALUE_OBJECT && !args[0].pObj))) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    NXObjectBase* o = JS_NewObjectRaw();
    JS_SetOwnObject(o, kJSPrototypeName, proto, 0);
    if (argc >= 2 && !DefineAll(o, args[1])) return;
    SetResultObject(result, o);
}

// Converts in a fixed order: target, then name, then descriptor. Both conversions finish before
// the define, so a failure in either leaves the target unchanged. The target itself is the result.
void JS_Object_DefineProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !JS_IsObject(args[0])) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    NXObjectBase* o = args[0].pObj;
    RValue name = RValue_MakeUndefined();
    int code = JS_ToString(&name, JS_Arg(argc, args, 1));
    if (code != 0) {
        RValue_Release(name);
        if (code == 1) JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue d = RValue_MakeUndefined();
    code = JS_ToPropertyDescriptor(&d, JS_Arg(argc, args, 2));
    if (code != 0) {
        RValue_Release(d);
        RValue_Release(name);
        if (code == 1) JS_ThrowTypeError("NoMessage");
        return;
    }
    int answer = JS_CallDefineOwnProperty(o, RValue_GetString(name), &d, true);
    RValue_Release(d);
    RValue_Release(name);
    // Tested before the answer, so an exception raised during the define reaches the script
    // instead of being replaced by the general TypeError below.
    if (g_JSExceptionPending) return;
    if (answer == 2) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    SetResultObject(result, o);
}

void JS_Object_DefineProperties(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    if (!DefineAll(o, JS_Arg(argc, args, 1))) return;
    SetResultObject(result, o);
}

// Extensibility is switched off only after every property has accepted its new flags. The same
// object is returned, not a copy.
void JS_Object_Seal(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = ObjectArgument(argc, args);
    if (!o || !ClearFlags(o, kJSConfigurable)) return;
    SetExtensible(o, false);
    SetResultObject(result, o);
}

// Same path as seal, with the writable bit cleared as well. It is shallow: objects held in the
// properties keep their own flags.
void JS_Object_Freeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = ObjectArgument(argc, args);
    if (!o || !ClearFlags(o, kJSConfigurable | kJSWritable)) return;
    SetExtensible(o, false);
    SetResultObject(result, o);
}

// Leaves existing properties and their flags alone, so they can still be changed or deleted as
// before.
void JS_Object_PreventExtensions(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    SetExtensible(o, false);
    SetResultObject(result, o);
}

void JS_Object_IsSealed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (NXObjectBase* o = ObjectArgument(argc, args)) SetResultBool(result, TestSealed(o, false));
}

void JS_Object_IsFrozen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (NXObjectBase* o = ObjectArgument(argc, args)) SetResultBool(result, TestSealed(o, true));
}

void JS_Object_IsExtensible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = ObjectArgument(argc, args);
    if (!o) return;
    VariableNode* n = JS_FindOwnNode(o, kJSExtensibleName);
    // Objects are expected to carry this node, so a missing one is reported as a runtime error and
    // not as a script exception.
    if (!n) {
        Runtime_Error("Object is missing [[Extensible]] this should not happen");
        return;
    }
    SetResultBool(result, JS_ToBoolean(n->value));
}

// Looks up toString on the object at call time, so a script's own toString decides the text.
// JS_Call writes straight into result.
void JS_Object_ToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    NXObjectBase* me = JS_ThisObject(self);
    RValue f;
    JS_GetProperty(me, &f, "toString");
    if (!JS_IsObject(f) || !JS_IsCallable(f)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JS_Call(me, &result, f.pObj, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Function.prototype

void JS_Function_ToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    const char* cls = JS_ClassOf(JS_ThisObject(self));
    if (!cls || std::strcmp(cls, "Function") != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    RValue_SetString(result, "function () {}");
}

void JS_Function_CallMethod(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* f = JS_ThisObject(self);
    if (!Callable(f)) {
        JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
        return;
    }
    RValue holder = RValue_MakeUndefined();
    NXObjectBase* thisObject = CallThis(argc, args, holder);
    // The first argument is the this value and is skipped for the callee. For f.call(o, 1, 2),
    // argc is 3, so f gets two arguments starting at args + 1. With no arguments, f gets none and
    // a null pointer.
    JS_Call(thisObject, &result, f, argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
    RValue_Release(holder);
}

// Turns an array-like object into an argument list: reads its length, then its properties "0", "1"
// and so on, then calls. Any object will do as the list, and a missing or null one means a call
// with no arguments.
void JS_Function_Apply(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* f = JS_ThisObject(self);
    if (!Callable(f)) {
        JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
        return;
    }
    const RValue& list = JS_Arg(argc, args, 1);
    if (JS_IsAbsent(list) || list.Kind() == VALUE_NULL) {
        RValue holder = RValue_MakeUndefined();
        JS_Call(CallThis(argc, args, holder), &result, f, 0, nullptr);
        RValue_Release(holder);
        return;
    }
    if (!JS_IsObject(list)) {
        JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
        return;
    }
    NXObjectBase* source = list.pObj;
    RValue length = RValue_MakeKind(VALUE_UNSET);
    if (JS_Get(source, &length, "length") == 2) {
        RValue_Release(length);
        return;
    }
    RValue n = RValue_MakeUndefined();
    int code = JS_ToUint32(&n, length);
    RValue_Release(length);
    // Code 2 means an exception is already pending. Any other failed conversion is treated as
    // length 0 below, so the function is still called, without arguments.
    if (code == 2) return;
    const double count = code == 0 && n.Kind() == VALUE_REAL ? n.val : 0;
    // Checked before the vector is sized, so an enormous length ends in a RangeError and not in a
    // huge allocation.
    if (count > double(kJSApplyMaxArguments)) {
        JS_ThrowRangeError("Function.prototype.apply: argument list too long");
        return;
    }
    // The size is final from here on, since the root guard is built over this vector and JS_Get
    // receives addresses of its elements. Entries start as unset, so an index that JS_Get doesn't
    // write stays unset.
    std::vector<RValue> values(size_t(count), RValue_MakeKind(VALUE_UNSET));
    const GCRootVector keep(values);  // a getter's object is held only here
    bool failed = false;
    for (size_t i = 0; i < values.size() && !failed; ++i) {
        // A 64-bit index needs at most 20 digits and a terminator, so 24 bytes are enough. A
        // length of 3 reads "0", "1" and "2".
        char name[24];
        std::snprintf(name, sizeof name, "%zu", i);
        // The first getter that throws ends the loop and skips the call, but the release loop at
        // the end still runs for the values already read.
        failed = JS_Get(source, &values[i], name) == 2;
    }
    if (!failed) {
        RValue holder = RValue_MakeUndefined();
        JS_Call(CallThis(argc, args, holder), &result, f, int(values.size()), values.empty() ? nullptr : values.data());
        RValue_Release(holder);
    }
    for (RValue& v : values) RValue_Release(v);
}

// ---------------------------------------------------------------------------
// Set-up

void JS_SetUpFunction(NXObjectBase* global)
{
    NXObjectBase* proto = JS_NewObjectRaw();
    // Stored before the methods are created, so the global is already set while JS_AddMethod
    // builds them.
    g_JSFunctionPrototype = proto;
    JS_SetClass(proto, "[[Function]]");
    JS_SetOwnValue(proto, kJSExtensibleName, RValue_MakeBool(true), 0);
    JS_AddMethod(proto, "toString", JS_Function_ToString, 0, kMethodFlags);
    JS_AddMethod(proto, "apply", JS_Function_Apply, 1, kMethodFlags);
    JS_AddMethod(proto, "call", JS_Function_CallMethod, 1, kMethodFlags);
    JS_AddMethod(proto, "bind", JS_Unimplemented, 0, kMethodFlags);
    JS_RegisterRoutine(reinterpret_cast<const void*>(&F_JS_FunctionProtoCall), kJSRoutineCall | kJSRoutineRuntimeOwn);
    // Gives the prototype its own native call node, one of the two that Callable looks for, so the
    // prototype itself can be called. The routine is registered just before its address is stored.
    JS_SetOwnRoutine(proto, kJSCallCppName, reinterpret_cast<const void*>(&F_JS_FunctionProtoCall));
    JS_SetOwnReal(proto, "length", 0, 0);

    NXObjectBase* ctor = JS_MakeNativeFunction(F_JS_FunctionNop, 0, false);
    JS_SetConstruct(ctor, FunctionConstructNop);
    JS_LinkConstructor(global, "Function", ctor, proto, kMethodFlags);
}

void JS_SetUpObject(NXObjectBase* global)
{
    // Made before the prototype, whose "constructor" property needs it; the link back is set near
    // the end. JS_Object_Call serves calls without new, and JS_Object_Construct is attached below
    // for calls with new.
    NXObjectBase* ctor = JS_MakeNativeFunction(JS_Object_Call, 1, false);

    NXObjectBase* proto = JS_NewBareObject();
    // A null prototype slot makes this object the end of the chain for everything that inherits
    // from it.
    JS_SetOwnObject(proto, kJSPrototypeName, nullptr, kMethodFlags);
    JS_SetClass(proto, "Object");
    JS_SetOwnValue(proto, kJSExtensibleName, RValue_MakeBool(true), 0);
    JS_SetOwnObjectNamed(proto, "constructor", ctor, kMethodFlags);
    static const JS_MethodEntry kMethods[] = {
        {"toString", JS_Object_ToString, 0},
        {"valueOf", JS_Object_ValueOf, 0},
        {"hasOwnProperty", JS_Object_HasOwnProperty, 0},
        {"isPrototypeOf", JS_Object_IsPrototypeOf, 0},
        {"propertyIsEnumerable", JS_Object_PropertyIsEnumerable, 0},
        {"toLocaleString", JS_Object_ToLocaleString, 0},
    };
    // The count comes from the table's size, so a new row needs no other change here.
    JS_AddMethods(proto, kMethods, sizeof kMethods / sizeof kMethods[0], kMethodFlags);
    JS_SetOwnRoutine(proto, kJSGetOwnName, reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty));
    JS_SetOwnRoutine(proto, kJSDefineName, reinterpret_cast<const void*>(&JS_DefineOwnProperty));
    JS_SetOwnRoutine(proto, kJSDeleteName, reinterpret_cast<const void*>(&JS_Delete));

    g_JSObjectPrototype = proto;
    // Lets lookups on the function prototype go on to this one and find methods such as
    // hasOwnProperty. If the function prototype doesn't exist yet, the step is skipped and not
    // repeated later here.
    if (g_JSFunctionPrototype) JS_SetOwnObject(g_JSFunctionPrototype, kJSPrototypeName, proto, 0);

    static const JS_MethodEntry kStatics[] = {
        {"getPrototypeOf", JS_Object_GetPrototypeOf, 1},
        {"getOwnPropertyDescriptor", JS_Object_GetOwnPropertyDescriptor, 2},
        {"getOwnPropertyNames", JS_Object_GetOwnPropertyNames, 1},
        {"create", JS_Object_Create, 2},
        {"defineProperty", JS_Object_DefineProperty, 3},
        {"defineProperties", JS_Object_DefineProperties, 2},
        {"seal", JS_Object_Seal, 1},
        {"freeze", JS_Object_Freeze, 1},
        {"preventExtensions", JS_Object_PreventExtensions, 1},
        {"isSealed", JS_Object_IsSealed, 1},
        {"isFrozen", JS_Object_IsFrozen, 1},
        {"isExtensible", JS_Object_IsExtensible, 1},
        {"keys", JS_Object_Keys, 1},
    };
    JS_AddMethods(ctor, kStatics, sizeof kStatics / sizeof kStatics[0], kMethodFlags);
    JS_SetConstruct(ctor, JS_Object_Construct);
    JS_SetPrototypeSlot(ctor, proto, kMethodFlags);
    // With a null global the constructor isn't published by name, but both it and the prototype
    // are still built and the prototype global is set.
    if (global) JS_SetOwnObjectNamed(global, "Object", ctor, 0);
}
