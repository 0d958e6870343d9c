/*
 * Builds the standard constructors and prototypes out of function objects and own properties, and
 * gives native methods their arguments and this value. A set-up such as JS_SetUpString makes the
 * prototype with JS_NewClassObject, fills it from a method table, makes the constructor and its
 * construct routine, and joins the two with JS_LinkConstructor. The only state here is one
 * constant undefined value, which JS_Arg hands out for absent arguments.
 */
#include "js/JS_StdLib.h"

#include "core/NXObjectBase.h"
#include "js/JS_Error.h"
#include "js/JS_Function.h"

namespace {

const RValue kUndefinedArg = RValue_MakeUndefined();

} // namespace

void JS_Unimplemented(RValue&, CInstance*, CInstance*, int, RValue*)
{
    JS_ThrowReferenceError("unimplemented function");
}

const RValue& JS_Arg(int argc, const RValue* args, int i)
{
    // The reference points into the caller's args or to the shared undefined, so the caller
    // releases nothing. Only the upper end is tested: i must not be negative.
    return (i < argc && args) ? args[i] : kUndefinedArg;
}

NXObjectBase* JS_AddMethod(NXObjectBase* target, const char* name, BuiltinHandler handler, int length, uint32_t flags)
{
    NXObjectBase* f = JS_MakeNativeFunction(handler, length, false);
    JS_SetOwnObject(target, JS_MakeName(name), f, flags);
    return f;
}

void JS_AddMethods(NXObjectBase* target, const JS_MethodEntry* entries, size_t count, uint32_t flags)
{
    for (size_t i = 0; i < count; ++i) JS_AddMethod(target, entries[i].name, entries[i].handler, entries[i].length, flags);
}

void JS_SetOwnText(NXObjectBase* object, const char* name, const char* text, uint32_t flags)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(v, text);
    JS_SetOwnValue(object, JS_MakeName(name), v, flags);
    RValue_Release(v);
}

void JS_SetClass(NXObjectBase* object, const char* className)
{
    JS_SetOwnText(object, kJSClassName.text, className, 0);
}

void JS_SetOwnReal(NXObjectBase* object, const char* name, double value, uint32_t flags)
{
    JS_SetOwnValue(object, JS_MakeName(name), RValue_MakeReal(value), flags);
}

void JS_SetOwnObjectNamed(NXObjectBase* object, const char* name, NXObjectBase* value, uint32_t flags)
{
    JS_SetOwnObject(object, JS_MakeName(name), value, flags);
}

NXObjectBase* JS_NewClassObject(const char* className)
{
    NXObjectBase* o = JS_NewObjectRaw();
    JS_SetClass(o, className);
    return o;
}

void JS_SetConstruct(NXObjectBase* function, JS_ConstructRoutine routine)
{
    // Registered before the property names it, so that the pointer can be checked by kind, as
    // NativeHandlerOf does for call handlers.
    JS_RegisterRoutine(reinterpret_cast<const void*>(routine), kJSRoutineConstruct);
    JS_SetOwnRoutine(function, kJSConstructName, reinterpret_cast<const void*>(routine));
}

void JS_SetPrototypeSlot(NXObjectBase* function, NXObjectBase* prototype, uint32_t flags)
{
    // Slot 0 must exist before its old value is released and replaced. JS_ScriptConstruct reads
    // the same slot for a new object's [[Prototype]].
    function->EnsureSlots(1);
    RValue_Release(function->slots[0]);
    function->slots[0] = JS_MakeObjectValue(prototype, flags);
}

void JS_LinkConstructor(NXObjectBase* global, const char* name, NXObjectBase* constructor, NXObjectBase* prototype,
                        uint32_t slotFlags)
{
    JS_SetOwnObjectNamed(prototype, "constructor", constructor, 0);
    JS_SetPrototypeSlot(constructor, prototype, slotFlags);
    // With a null global the pair is still linked, but no global name is set.
    if (global) JS_SetOwnObjectNamed(global, name, constructor, 0);
}

RValue JS_ThisValue(CInstance* self)
{
    NXObjectBase* o = JS_ThisObject(self);
    return o ? JS_MakeObjectValue(o) : RValue_MakeKind(VALUE_NULL);
}

bool JS_ThisHasClass(CInstance* self, const char* className)
{
    NXObjectBase* o = JS_ThisObject(self);
    return o && JS_HasClass(o, className);
}

const RValue* JS_OwnPrimitive(NXObjectBase* object)
{
    if (!object) return nullptr;
    VariableNode* n = JS_FindOwnNode(object, kJSPrimitiveName);
    // Points into the node itself, so a caller that keeps the value copies it, as
    // JS_String_ToString does.
    return n ? &n->value : nullptr;
}

void JS_SetResultText(RValue& result, const char* bytes, size_t n)
{
    RValue_SetStringLength(result, bytes, n);
}
