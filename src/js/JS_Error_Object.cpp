/*
 * Creates the standard error constructors and prototypes, the shared toString, and the placeholder
 * RegExp. JS_SetUpErrors walks a table whose rows pair a name with two template instances and the
 * global that holds the kind's prototype, and JS_MakeErrorKind turns each row into a linked
 * prototype and constructor. When script later calls or constructs a kind, the instance reads that
 * global and leaves the work to JS_CreateErrorObject. g_JSObjectPrototype has to be set
 * beforehand, as it becomes the parent of the first kind.
 */
#include "js/JS_Error_Object.h"

#include "core/NXObjectBase.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_Function.h"
#include "js/JS_Object.h"
#include "js/JS_StdLib.h"

#include <string>

namespace {

// Each kind's two routines: a call and a [[Construct]] that both make an
// error object of the kind with its prototype (read when called, so that a
// later set-up's prototype counts).
template <const char* Name, NXObjectBase** Prototype>
void KindCall(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    JS_CreateErrorObject(Name, *Prototype, result, other, argc, args);
}

// Differs from KindCall in its parameter types alone, which have to match JS_ConstructRoutine; an
// error made with or without new comes out the same.
template <const char* Name, NXObjectBase** Prototype>
void KindConstruct(RValue& result, NXObjectBase*, NXObjectBase* other, int argc, RValue* args)
{
    JS_CreateErrorObject(Name, *Prototype, result, JS_AsInstance(other), argc, args);
}

// Named arrays, because a string literal cannot be a template argument. The table in
// JS_SetUpErrors uses the same arrays for the names it publishes.
constexpr char kError[] = "Error";
constexpr char kEvalError[] = "EvalError";
constexpr char kRangeError[] = "RangeError";
constexpr char kReferenceError[] = "ReferenceError";
constexpr char kSyntaxError[] = "SyntaxError";
constexpr char kTypeError[] = "TypeError";
constexpr char kURIError[] = "URIError";

// A property's value as text, an absent one as undefined's.
void PropertyText(NXObjectBase* object, const char* name, JS_HeldValue& text)
{
    // Starting from VALUE_UNSET lets an absent property be told from one that holds undefined;
    // both end as the text of undefined.
    RValue value = RValue_MakeKind(VALUE_UNSET);
    JS_Get(object, &value, name);
    if (value.Kind() == VALUE_UNSET) RValue_SetUndefined(value);
    JS_ToString(&text.v, value);
    RValue_Release(value);
}

} // namespace

NXObjectBase* JS_MakeErrorKind(const char* name, JS_ErrorKindCall call, JS_ConstructRoutine construct,
                               NXObjectBase** prototypeGlobal, NXObjectBase* parent)
{
    NXObjectBase* proto = JS_NewClassObject("Error");
    // Replaces the prototype link with parent, which is what makes a RangeError inherit from
    // Error.prototype.
    JS_SetOwnObject(proto, kJSPrototypeName, parent, 0);
    JS_SetOwnText(proto, "name", name, 0);
    JS_SetOwnText(proto, "message", "", 0);
    JS_AddMethod(proto, "toString", JS_Error_ToString, 0, 0);
    *prototypeGlobal = proto;
    NXObjectBase* ctor = JS_MakeNativeFunction(call, 0, false);
    JS_SetConstruct(ctor, construct);
    // Prototype and constructor point at each other: "constructor" leads one way and the prototype
    // slot the other.
    JS_SetOwnObjectNamed(proto, "constructor", ctor, 0);
    JS_SetPrototypeSlot(ctor, proto, kJSConfigurable | kJSWritable);
    return ctor;
}

void JS_Error_ToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    NXObjectBase* object = JS_ThisObject(self);
    // The test is on the class and not on the prototype chain. The prototypes carry the class
    // "Error" too, so Error.prototype.toString() works on the prototype itself and gives "Error",
    // its message being empty.
    if (!object || !JS_HasClass(object, "Error")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JS_HeldValue name, message;
    PropertyText(object, "name", name);
    PropertyText(object, "message", message);
    std::string text;
    // An empty part drops the separator as well: "RangeError" and "bad" give "RangeError: bad", an
    // empty message gives "RangeError", and an empty name gives "bad". Lengths are passed along so
    // that a zero byte inside a text does not cut it.
    if (name.Length() == 0) text.assign(message.Text(), message.Length());
    else if (message.Length() == 0) text.assign(name.Text(), name.Length());
    else text = std::string(name.Text(), name.Length()) + ": " + std::string(message.Text(), message.Length());
    JS_SetResultText(result, text);
}

void JS_SetUpErrors(NXObjectBase* global)
{
    struct Kind {
        const char* name;
        JS_ErrorKindCall call;
        JS_ConstructRoutine construct;
        NXObjectBase** prototype;
    };
    // Error must stay in the first row, since the loop below treats index 0 as the root of the
    // family. The array and loop bounds of 7 have to follow when a row is added.
    static const Kind kKinds[] = {
        {kError, KindCall<kError, &g_JSErrorPrototype>, KindConstruct<kError, &g_JSErrorPrototype>,
         &g_JSErrorPrototype},
        {kEvalError, KindCall<kEvalError, &g_JSEvalErrorPrototype>,
         KindConstruct<kEvalError, &g_JSEvalErrorPrototype>, &g_JSEvalErrorPrototype},
        {kRangeError, KindCall<kRangeError, &g_JSRangeErrorPrototype>,
         KindConstruct<kRangeError, &g_JSRangeErrorPrototype>, &g_JSRangeErrorPrototype},
        {kReferenceError, KindCall<kReferenceError, &g_JSReferenceErrorPrototype>,
         KindConstruct<kReferenceError, &g_JSReferenceErrorPrototype>, &g_JSReferenceErrorPrototype},
        {kSyntaxError, KindCall<kSyntaxError, &g_JSSyntaxErrorPrototype>,
         KindConstruct<kSyntaxError, &g_JSSyntaxErrorPrototype>, &g_JSSyntaxErrorPrototype},
        {kTypeError, KindCall<kTypeError, &g_JSTypeErrorPrototype>,
         KindConstruct<kTypeError, &g_JSTypeErrorPrototype>, &g_JSTypeErrorPrototype},
        {kURIError, KindCall<kURIError, &g_JSURIErrorPrototype>, KindConstruct<kURIError, &g_JSURIErrorPrototype>,
         &g_JSURIErrorPrototype},
    };
    NXObjectBase* constructors[7];
    for (int i = 0; i < 7; ++i) {
        const Kind& k = kKinds[i];
        // Read inside the loop on purpose: g_JSErrorPrototype is filled by the pass for index 0,
        // and the later passes need that new value.
        NXObjectBase* parent = i == 0 ? g_JSObjectPrototype : g_JSErrorPrototype;
        constructors[i] = JS_MakeErrorKind(k.name, k.call, k.construct, k.prototype, parent);
    }
    // Without a global object the prototypes are still made and stored, so the throwers in
    // JS_Error.cpp can use them; just the publishing is left out.
    if (!global) return;
    for (int i = 0; i < 7; ++i) JS_SetOwnObjectNamed(global, kKinds[i].name, constructors[i], 0);
}

void JS_RegExp_Construct(RValue&, NXObjectBase*, NXObjectBase*, int, RValue*)
{
    // JS_Unimplemented serves as a method and a call; a construct routine has other parameter
    // types, so this one raises the error itself.
    JS_ThrowReferenceError("unimplemented function");
}

void JS_SetUpRegExp(NXObjectBase* global)
{
    NXObjectBase* proto = JS_NewClassObject("RegExp");
    g_JSRegExpPrototype = proto;
    for (const char* name : {"toString", "exec", "test"})
        JS_AddMethod(proto, name, JS_Unimplemented, 0, kJSConfigurable | kJSWritable);
    NXObjectBase* ctor = JS_MakeNativeFunction(JS_Unimplemented, 0, false);
    JS_SetConstruct(ctor, JS_RegExp_Construct);
    JS_LinkConstructor(global, "RegExp", ctor, proto, kJSConfigurable | kJSWritable);
}
