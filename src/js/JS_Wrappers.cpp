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
#include <memory>

namespace {

NXObjectBase* NewWrapper(JSSharedClass cls, NXObjectBase* prototype)
{
    return JS_NewObjectOf(prototype, cls, reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty));
}

// The characters String objects hand out for their index names are strings
// that a look-up's plain copy cannot release. The ASCII ones are made once
// and kept for the run (so two look-ups of one index give the same value);
// the last others made are kept in a ring, long enough for any caller that
// takes its own reference at once.
RValue s_asciiCharacters[128];
constexpr int kHeldCharacters = 64;
RValue s_heldCharacters[kHeldCharacters];
uint16_t s_heldUnits[kHeldCharacters];
int s_heldNext = 0;

const RValue& HoldCharacter(uint16_t unit)
{
    if (unit < 0x80) {
        RValue& ascii = s_asciiCharacters[unit];
        if (ascii.Kind() != VALUE_STRING) {
            const char text = char(unit);
            RValue_SetStringLength(ascii, &text, unit ? 1 : 0);
            ascii.flags = kJSEnumerable;
        }
        return ascii;
    }
    for (int i = 0; i < kHeldCharacters; ++i)
        if (s_heldCharacters[i].Kind() == VALUE_STRING && s_heldUnits[i] == unit) return s_heldCharacters[i];
    char text[3];
    size_t n;
    if (unit < 0x800) {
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
    s_heldUnits[s_heldNext] = unit;
    s_heldNext = (s_heldNext + 1) % kHeldCharacters;
    RValue_Release(slot);
    RValue_SetStringLength(slot, text, n);
    slot.flags = kJSEnumerable;
    return slot;
}

// The cache of UTF-16 forms: a few entries, the oldest replaced first.
struct UnitsEntry {
    CountedString* key = nullptr;  // holds a reference
    std::unique_ptr<C_UTF16String> units;
};
constexpr int kUnitsCacheSize = 4;
UnitsEntry s_units[kUnitsCacheSize];
int s_unitsNext = 0;

// A String object's own primitive string, or null when the object is not
// a String object (its own [[GetOwnProperty]] is another routine) or has
// no string primitive.
const RValue* StringPrimitive(NXObjectBase* object)
{
    VariableNode* own = JS_FindOwnNode(object, kJSGetOwnName);
    if (!own || own->value.Kind() != VALUE_PTR ||
        own->value.ptr != reinterpret_cast<void*>(&JS_String_GetOwnProperty))
        return nullptr;
    VariableNode* p = JS_FindOwnNode(object, kJSPrimitiveName);
    return p && p->value.Kind() == VALUE_STRING ? &p->value : nullptr;
}

// The index a canonical index name gives ("0", or digits without a leading
// zero) when it is below limit; -1 for any other name.
int32_t CanonicalIndex(const char* name, int32_t limit)
{
    if (!name || !*name || (name[0] == '0' && name[1])) return -1;
    int64_t v = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        v = v * 10 + (*p - '0');
        if (v >= limit) return -1;
    }
    return int32_t(v);
}

bool IsLengthName(const char* name) { return std::strcmp(name, "length") == 0; }
// Only names that start with a digit, and "length", can be answered from
// the primitive.
bool MayBeVirtual(const char* name) { return name && ((name[0] >= '0' && name[0] <= '9') || IsLengthName(name)); }

} // namespace

void JS_ReleaseHeldCharacters()
{
    for (RValue& v : s_asciiCharacters) RValue_Release(v);
    for (RValue& v : s_heldCharacters) RValue_Release(v);
    s_heldNext = 0;
}

namespace {

// A new entry of the cache for the string (key null: not a string value).
[[gnu::noinline]] const C_UTF16String& NewUnitsEntry(const RValue& string, CountedString* key)
{
    UnitsEntry& e = s_units[s_unitsNext];
    s_unitsNext = (s_unitsNext + 1) % kUnitsCacheSize;
    if (e.key) CountedString_Release(e.key);
    e.key = key;
    if (key) ++key->refCount;
    const char* text = RValue_GetString(string);
    e.units = std::make_unique<C_UTF16String>(text ? text : "", text ? RValue_GetStringLength(string) : 0);
    return *e.units;
}

}  // namespace

const C_UTF16String& JS_StringUnits(const RValue& string)
{
    CountedString* key = string.Kind() == VALUE_STRING ? string.pStr : nullptr;
    if (key) {
        for (UnitsEntry& e : s_units)
            if (e.key == key) return *e.units;
    }
    return NewUnitsEntry(string, key);
}

void JS_String_ForgetUnits()
{
    for (UnitsEntry& e : s_units) {
        if (e.key) CountedString_Release(e.key);
        e.key = nullptr;
        e.units.reset();
    }
    s_unitsNext = 0;
}

void JS_NewNumberObject(RValue& out, double value)
{
    NXObjectBase* o = NewWrapper(kJSSharedClassNumber, g_JSNumberPrototype);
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
    NXObjectBase* o = NewWrapper(kJSSharedClassBoolean, g_JSBooleanPrototype);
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
    NXObjectBase* o = JS_NewObjectOf(g_JSStringPrototype, kJSSharedClassString,
                                     reinterpret_cast<const void*>(&JS_String_GetOwnProperty));
    JS_AddNewOwnValue(o, kJSPrimitiveName, string, 0);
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
        if (n->value.Kind() != VALUE_UNSET) {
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
    if (!MayBeVirtual(name)) return;
    VariableNode* p = JS_FindOwnNode(object, kJSPrimitiveName);
    if (!p || p->value.Kind() != VALUE_STRING) return;
    const C_UTF16String& units = JS_StringUnits(p->value);
    if (IsLengthName(name)) {
        *out = RValue_MakeReal(units.count);
        return;
    }
    const int32_t index = CanonicalIndex(name, units.count);
    if (index >= 0) *out = HoldCharacter(units.units[index]);
}

int32_t JS_StringObjectLength(NXObjectBase* object)
{
    const RValue* primitive = object ? StringPrimitive(object) : nullptr;
    return primitive ? JS_StringUnits(*primitive).count : -1;
}

RValue JS_StringObjectCharacter(NXObjectBase* object, int32_t index)
{
    const RValue* primitive = object ? StringPrimitive(object) : nullptr;
    if (!primitive) return RValue_MakeKind(VALUE_UNSET);
    const C_UTF16String& units = JS_StringUnits(*primitive);
    if (index < 0 || index >= units.count) return RValue_MakeKind(VALUE_UNSET);
    return HoldCharacter(units.units[index]);
}

bool JS_StringObjectOwnsVirtual(NXObjectBase* object, const char* name)
{
    if (!object || !MayBeVirtual(name)) return false;
    const RValue* primitive = StringPrimitive(object);
    if (!primitive) return false;
    if (VariableNode* n = JS_FindOwnNode(object, name))
        if (n->value.Kind() != VALUE_UNSET) return false;
    return IsLengthName(name) || CanonicalIndex(name, JS_StringUnits(*primitive).count) >= 0;
}
