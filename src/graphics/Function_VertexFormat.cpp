// The vertex_format_* builtins. Every result is -1 unless vertex_format_end
// hands out an id; errors are reported without abort, except the delete's.
#include "graphics/GR_VertexFormat.h"

#include <cmath>
#include <string>

#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/RealConvert.h"

namespace {

// Puts the builtin's name in front of the text, so a refused end reads "vertex_format_end():
// Illegal argument count".
void Report(const char* name, const char* text)
{
    const std::string message = std::string(name) + "(): " + text;
    Error_Show_Action(message.c_str(), false);
}

// The add builtins' common path after their argument checks.
bool AddToBuilder(const char* name, int type, int usage)
{
    // All four checks come before any change, so a refused add leaves the open format and its next
    // bit as they were, and a later add can still succeed.
    if (!g_VertexFormatBuilding) {
        Report(name, "haven't started a new format.");
        return false;
    }
    if (g_VertexFormatBuilding->elementCount >= kVertexFormatMaxElements) {
        Report(name, "Too many elements");
        return false;
    }
    if (type < kVFTypeFloat1 || type > kVFTypeUByte4) {
        Report(name, "illegal types");
        return false;
    }
    if (usage < kVFUsagePosition || usage > kVFUsageSample) {
        Report(name, "illegal usage");
        return false;
    }
    // Each element gets a bit of its own: begin sets the next bit to 1, so three accepted adds
    // receive 1, 2 and 4. The shift must stay behind AddElement, which takes the current bit.
    g_VertexFormatBuilding->AddElement(type, usage, g_VertexFormatNextBit);
    g_VertexFormatNextBit <<= 1;
    return true;
}

// The fixed adds: no arguments, one element of a fixed type and usage.
template <int Type, int Usage>
constexpr const char* kAddName = nullptr;
// The names are used for error messages and must match the ones registered at the end. A pair
// without a specialization keeps the null default, and Report would then build a std::string from
// null, so every new instantiation of F_VertexFormatAdd needs its name here.
template <> constexpr const char* kAddName<kVFTypeFloat2, kVFUsagePosition> = "vertex_format_add_position";
template <> constexpr const char* kAddName<kVFTypeFloat3, kVFUsagePosition> = "vertex_format_add_position_3d";
template <> constexpr const char* kAddName<kVFTypeFloat3, kVFUsageNormal> = "vertex_format_add_normal";
template <> constexpr const char* kAddName<kVFTypeColour, kVFUsageColour> = "vertex_format_add_colour";
template <> constexpr const char* kAddName<kVFTypeFloat2, kVFUsageTexCoord> = "vertex_format_add_textcoord";

template <int Type, int Usage>
void F_VertexFormatAdd(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_MakeReal(-1);
    const char* name = kAddName<Type, Usage>;
    if (argc != 0) {
        Report(name, "Illegal argument count");
        return;
    }
    // The returned bool is dropped, since a refusal has already been reported and the result is -1
    // either way.
    AddToBuilder(name, Type, Usage);
}

// A custom add's argument as a number: a real as it is, integers and bools
// by value, anything else NaN (so it fails the range checks that follow).
double LenientNumber(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return v.val;
    case VALUE_INT32: return v.v32;
    // A double holds integers exactly only up to 2^53, so larger values are rounded here.
    case VALUE_INT64: return double(v.v64);
    default: return NAN;
    }
}

void F_VertexFormatAddCustom(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    constexpr const char* name = "vertex_format_add_custom";
    if (argc != 2) {
        Report(name, "Illegal argument count");
        return;
    }
    // The report does not end the call. Two int32 arguments are reported once and then still
    // converted by value and added, if they pass the range checks.
    if (args[0].Kind() != VALUE_REAL || args[1].Kind() != VALUE_REAL) Report(name, "incorrect formats.");
    AddToBuilder(name, Real_ToInt32(LenientNumber(args[0])), Real_ToInt32(LenientNumber(args[1])));
}

void F_VertexFormatBegin(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_MakeReal(-1);
    if (argc != 0) {
        Report("vertex_format_begin", "Illegal argument count");
        return;
    }
    // Only one format can be open at a time. A second begin keeps the open one, with the elements
    // it already has.
    if (g_VertexFormatBuilding) {
        Report("vertex_format_begin", "Can't start a new format, still creating another one.");
        return;
    }
    g_VertexFormatBuilding = new CVertexFormat;
    g_VertexFormatNextBit = 1;
}

void F_VertexFormatEnd(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_MakeReal(-1);
    if (argc != 0) {
        Report("vertex_format_end", "Illegal argument count");
        return;
    }
    CVertexFormat* f = g_VertexFormatBuilding;
    if (!f) {
        Report("vertex_format_end", "Can't end format, you haven't started one yet.");
        return;
    }
    // Clearing the builder hands over ownership and lets the next begin succeed. From here on the
    // local pointer is the only one this function uses.
    g_VertexFormatBuilding = nullptr;
    g_VertexFormatNextBit = 1;
    VertexFormat_Register(f);   // the builder's reference becomes the table's
    f->CreateDeclaration();
    result = RValue_MakeReal(f->id);
}

void F_VertexFormatDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) {
        Error_Show_Action("vertex_delete_buffer: Illegal argument count", true);
        return;
    }
    // Stricter than the custom add: an integer or bool argument is refused here, not converted.
    if (args[0].Kind() != VALUE_REAL) {
        Error_Show_Action("vertex_delete_buffer: Illegal argument type", true);
        return;
    }
    const int64_t id = Real_ToInt64(args[0].val);
    // The table may have empty slots, hence the null test. An id that matches nothing ends the
    // loop without an error, and its -1 is the same result a successful delete gives.
    for (int i = 0; i < g_VertexFormatCount; ++i) {
        CVertexFormat* f = g_VertexFormats[i];
        if (f && f->id == id) {
            VertexFormat_Free(f);
            // Leaves at once, because f must not be touched after the free.
            return;
        }
    }
}

}  // namespace

// Ties script names to handlers with their argument counts. The handlers compare argc themselves
// as well, so a changed count has to be changed in both places.
void InitVertexFormatFunctions()
{
    Code_Function_Add("vertex_format_begin", F_VertexFormatBegin, 0, true);
    Code_Function_Add("vertex_format_delete", F_VertexFormatDelete, 1, true);
    Code_Function_Add("vertex_format_end", F_VertexFormatEnd, 0, true);
    Code_Function_Add("vertex_format_add_position", F_VertexFormatAdd<kVFTypeFloat2, kVFUsagePosition>, 0, true);
    Code_Function_Add("vertex_format_add_position_3d", F_VertexFormatAdd<kVFTypeFloat3, kVFUsagePosition>, 0, true);
    Code_Function_Add("vertex_format_add_colour", F_VertexFormatAdd<kVFTypeColour, kVFUsageColour>, 0, true);
    Code_Function_Add("vertex_format_add_normal", F_VertexFormatAdd<kVFTypeFloat3, kVFUsageNormal>, 0, true);
    Code_Function_Add("vertex_format_add_textcoord", F_VertexFormatAdd<kVFTypeFloat2, kVFUsageTexCoord>, 0, true);
    Code_Function_Add("vertex_format_add_custom", F_VertexFormatAddCustom, 2, true);
}
