#include "FennickCode.h"

#include "core/WithIterator.h"
#include "graphics/GR_Text.h"
#include "library/Support_Data_Structures.h"
#include "runtime/Event.h"
#include "sprites/Sprite.h"

#include <cmath>
#include <cstring>
#include <string>

namespace fennick {

ResultValue::ResultValue() { RValue_SetUndefined(v); }
ResultValue::~ResultValue() { RValue_Release(v); }

int CompareVars(const RValue& a, const RValue& b) { return RValue_Compare(a, b, g_CompareEpsilon); }

bool EqualLiteral(const RValue& v, const char* literal)
{
    if (v.Kind() != VALUE_STRING) return false;
    const char* text = RValue_GetString(v);
    if (!text) return *literal == '\0';
    return RValue_GetStringLength(v) == std::strlen(literal) && std::memcmp(text, literal, std::strlen(literal)) == 0;
}

void AddNumber(RValue& v, double n)
{
    if (v.Kind() == VALUE_STRING) {
        Runtime_Error("unable to add a number to string");
        return;
    }
    if (v.Kind() == VALUE_REAL) v.val += n;
}

void StoreJoin(RValue& slot, const char* literal, const RValue& text)
{
    std::string joined = literal;
    if (const char* t = RValue_GetString(text)) joined.append(t, RValue_GetStringLength(text));
    RValue_Release(slot);
    RValue_SetStringLength(slot, joined.data(), joined.size());
}

namespace {

// A target value as an instance id or object index: truncated toward zero.
int TargetOf(const RValue& v) { return int(std::trunc(v.val)); }

} // namespace

void GetBuiltinOf(const RValue& target, int ref, RValue& out)
{
    Variable_GetValueByTarget(TargetOf(target), g_VarRefs[ref].id, kNoIndex, &out);
}

void SetBuiltinRealOn(int target, int ref, double d)
{
    RValue v = RValue_MakeReal(d);
    Variable_SetValueByTarget(target, g_VarRefs[ref].id, kNoIndex, &v);
}

// True when a live instance of the target exists: the with-statement's
// collection finds at least one.
bool InstanceExists(CInstance* self, CInstance* other, int target)
{
    WithIterator it;
    const bool any = WithIterator_Begin(&it, &self, &other, target) > 0;
    WithIterator_End(&it, &self, &other);
    return any;
}

void DrawSpriteExt(CInstance* self, int sprite, double frame, float x, float y, float xscale, float yscale,
                   float angle, uint32_t colour, float alpha)
{
    CSprite* s = Sprite_Data(sprite);
    if (!s) return;
    CInstance* saved = g_DrawingInstance;
    g_DrawingInstance = self;
    SpriteDraw(s, int(std::floor(frame)), x, y, xscale, yscale, angle, colour, alpha);
    g_DrawingInstance = saved;
}

void DrawSelf(CInstance* self)
{
    DrawSpriteExt(self, self->sprite_index, self->image_index, self->x, self->y, self->image_xscale,
                  self->image_yscale, self->image_angle, self->image_blend, self->image_alpha);
}

void DrawSetFont(int font) { GR_Text_SetFont(font); }

} // namespace fennick
