#include "js/JS_Wrappers.h"

#include "core/Code_Variable.h"
#include "core/NXObjectBase.h"
#include "js/JS_Convert.h"
#include "js/JS_Error.h"
#include "js/JS_Object.h"
#include "js/JS_Text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

NXObjectBase* NewWrapper(const char* cls, NXObjectBase* prototype)
{
    NXObjectBase* o = JS_NewObjectRaw();
    JS_SetOwnObject(o, kJSPrototypeName, prototype, 0);
    RValue c = RValue_MakeUndefined();
    RValue_SetString(c, cls);
    JS_SetOwnValue(o, kJSClassName, c, 0);
    RValue_Release(c);
    return o;
}

// The characters String objects hand out for their index names are new
// strings that a look-up's plain copy cannot release: the last ones made are
// kept here, long enough for any caller that takes its own reference at once.
constexpr int kHeldCharacters = 64;
RValue s_heldCharacters[kHeldCharacters];
int s_heldNext = 0;

const RValue& HoldCharacter(uint16_t unit)
{
    char text[4];
    size_t n;
    if (unit < 0x80) {
        text[0] = char(unit);
        n = unit ? 1 : 0;
    } else if (unit < 0x800) {
        text[0] = char(0xC0 | (unit >> 6));
        text[1] = char(0x80 | (unit & 0x3F));
        n = 2;
    } else {
        text[0] = char(0xE0 | (unit >> 12));
        text[1] = char(0x80 | ((unit >> 6) & 0x3F));
        text[2] = char(0x80 | (unit & 0x3F));
        n = 3;
    }
    RValue& slot = s_heldCharacters[s_heldNext];
    s_heldNext = (s_heldNext + 1) % kHeldCharacters;
    RValue_Release(slot);
    RValue_SetStringLength(slot, text, n);
    slot.flags = kJSEnumerable;
    return slot;
}

} // namespace

void JS_ReleaseHeldCharacters()
{
    for (RValue& v : s_heldCharacters) RValue_Release(v);
    s_heldNext = 0;
}

void JS_NewNumberObject(RValue& out, double value)
{
    NXObjectBase* o = NewWrapper("Number", g_JSNumberPrototype);
    JS_SetOwnValue(o, kJSPrimitiveName, RValue_MakeReal(value), 0);
    RValue_Release(out);
    out = JS_MakeObjectValue(o);
}

void JS_Number_Construct(RValue& out, NXObjectBase*, NXObjectBase*, int argc, RValue* args)
{
    double d = argc > 0 ? JS_ToNumberValue(args[0]) : 0.0;
    JS_NewNumberObject(out, d);
}

void JS_NewBooleanObject(RValue& out, bool value)
{
    NXObjectBase* o = NewWrapper("Boolean", g_JSBooleanPrototype);
    JS_SetOwnValue(o, kJSPrimitiveName, RValue_MakeReal(value ? 1 : 0), 0);
    if (o->slotCount > 0) {
        RValue_Release(o->slots[0]);
        o->slots[0] = JS_MakeObjectValue(JS_NewPrototypeRecord(o), kJSConfigurable | kJSWritable);
    }
    RValue_Release(out);
    out = JS_MakeObjectValue(o);
}

int JS_NewStringObject(RValue& out, const RValue& string)
{
    NXObjectBase* o = NewWrapper("String", g_JSStringPrototype);
    JS_SetOwnRoutine(o, kJSGetOwnName, reinterpret_cast<const void*>(&JS_String_GetOwnProperty));
    JS_SetOwnValue(o, kJSPrimitiveName, string, 0);
    o->vars->FindByName(kJSPrimitiveName.text)->value.flags = 0;
    const char* text = RValue_GetString(string);
    auto* units = new C_UTF16String(text ? text : "", RValue_GetStringLength(string));
    int32_t n = units->count;
    VariableNode* u = VariableNode_NewByName(kJSPrimitiveUTF16Name.text);
    u->value = RValue_MakePtr(static_cast<RValueOwnedObject*>(units), VALUE_FLAG_OWNED);
    o->vars->Insert(u);
    char name[16];
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "%d", i);
        VariableNode* e = VariableNode_NewByName(name);
        e->value = RValue_MakeUndefined();
        e->value.flags = kJSAttributeMask;
        o->vars->Insert(e);
    }
    JS_SetOwnValue(o, JS_MakeName("length"), RValue_MakeReal(n), 0);
    RValue_Release(out);
    out = JS_MakeObjectValue(o);
    return 0;
}

void JS_String_Construct(RValue& out, NXObjectBase*, NXObjectBase*, int argc, RValue* args)
{
    RValue text = RValue_MakeUndefined();
    if (argc > 0) {
        int code = JS_ToString(&text, args[0]);
        if (code == 2) return;
        if (code == 1) {
            JS_ThrowTypeError("Could not convert argument to a string in new String");
            return;
        }
    } else {
        RValue_SetStringLength(text, "", 0);
    }
    JS_NewStringObject(out, text);
    RValue_Release(text);
}

void JS_String_GetOwnProperty(NXObjectBase* object, RValue* out, const char* name)
{
    if (VariableNode* n = JS_FindOwnNode(object, name)) {
        if (n->value.Kind() != VALUE_UNDEFINED) {
            *out = n->value;
            return;
        }
    }
    int slot = name ? Code_Variable_FindInstance(name) : -1;
    if (slot >= 2 && slot < object->slotCount) {
        uint32_t k = object->slots[slot].Kind();
        if (k != VALUE_UNDEFINED && k != VALUE_UNSET) {
            *out = object->slots[slot];
            return;
        }
    }
    *out = RValue_MakeKind(VALUE_UNSET);
    if (!name) return;
    RValue nameValue = RValue_MakeUndefined();
    RValue_SetString(nameValue, name);
    double index = JS_ToInteger(nameValue);
    RValue_Release(nameValue);
    char canonical[400];
    JS_NumberToString(canonical, sizeof canonical, std::fabs(index));
    if (std::strcmp(canonical, name) != 0) return;
    VariableNode* u = JS_FindOwnNode(object, kJSPrimitiveUTF16Name);
    const C_UTF16String* units =
        u && u->value.Kind() == VALUE_PTR && (u->value.flags & VALUE_FLAG_OWNED) ? static_cast<const C_UTF16String*>(
                                                static_cast<RValueOwnedObject*>(u->value.ptr))
                                          : nullptr;
    int32_t count = units ? units->count : 0;
    if (index < count) {
        *out = HoldCharacter(units->units[int32_t(index)]);
    } else {
        *out = RValue_MakeUndefined();
    }
}
