// Shared pieces of the standard objects' set-up and of their native methods:
// the wiring of a constructor with its prototype, method tables, arguments
// read with their absent default, and a value holder that releases what it
// holds.
#pragma once
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "js/JS_Object.h"

#include <cstdint>
#include <string>

class CInstance;
class NXObjectBase;

// A value owned by a scope: starts undefined, released at the end.
struct JS_HeldValue {
    RValue v;
    JS_HeldValue() { RValue_SetUndefined(v); }
    ~JS_HeldValue() { RValue_Release(v); }
    JS_HeldValue(const JS_HeldValue&) = delete;
    JS_HeldValue& operator=(const JS_HeldValue&) = delete;
    // The text of a string value (empty for any other kind) and its bytes.
    const char* Text() const
    {
        const char* t = RValue_GetString(v);
        return t ? t : "";
    }
    size_t Length() const { return RValue_GetString(v) ? RValue_GetStringLength(v) : 0; }
};

// The handler every unimplemented standard method shares: throws
// ReferenceError "unimplemented function" and leaves the result as it was.
void JS_Unimplemented(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Argument i, or undefined when the call has fewer.
const RValue& JS_Arg(int argc, const RValue* args, int i);

// One method of a table: a native function of that length under the name,
// with the property's flags.
struct JS_MethodEntry {
    const char* name;
    BuiltinHandler handler;
    int length;
};
NXObjectBase* JS_AddMethod(NXObjectBase* target, const char* name, BuiltinHandler handler, int length, uint32_t flags);
void JS_AddMethods(NXObjectBase* target, const JS_MethodEntry* entries, size_t count, uint32_t flags);

// Internal and named properties of the set-up.
void JS_SetClass(NXObjectBase* object, const char* className);
void JS_SetOwnText(NXObjectBase* object, const char* name, const char* text, uint32_t flags);
void JS_SetOwnReal(NXObjectBase* object, const char* name, double value, uint32_t flags);
void JS_SetOwnObjectNamed(NXObjectBase* object, const char* name, NXObjectBase* value, uint32_t flags);
// A plain object made by JS_NewObjectRaw with its [[Class]].
NXObjectBase* JS_NewClassObject(const char* className);
// [[Construct]] := routine (registered as a construct routine).
void JS_SetConstruct(NXObjectBase* function, JS_ConstructRoutine routine);
// The constructor's prototype record in slot 0, with flags.
void JS_SetPrototypeSlot(NXObjectBase* function, NXObjectBase* prototype, uint32_t flags);
// The last steps of a standard constructor: prototype."constructor" (flags
// 0), slot 0 with its flags, and the constructor on the global object under
// name (flags 0).
void JS_LinkConstructor(NXObjectBase* global, const char* name, NXObjectBase* constructor, NXObjectBase* prototype,
                        uint32_t slotFlags);

// The this object of a method as a value, and its own [[Class]] test.
RValue JS_ThisValue(CInstance* self);
bool JS_ThisHasClass(CInstance* self, const char* className);
// The own [[PrimitiveValue]] node's value of an object, or null.
const RValue* JS_OwnPrimitive(NXObjectBase* object);

// Makes result (released first) a string of the bytes.
void JS_SetResultText(RValue& result, const char* bytes, size_t n);
inline void JS_SetResultText(RValue& result, const std::string& text) { JS_SetResultText(result, text.data(), text.size()); }
