// Arbitrary text through JSON.parse, JSON.stringify of what it gives, and
// Date.parse of the same text: no crash, no leak, no exception left behind.
// The standard objects are made once on a global object of the target's own.
#include "core/GC.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/VMException.h"
#include "js/JS_Date.h"
#include "js/JS_Error.h"
#include "js/JS_Error_Object.h"
#include "js/JS_Hooks.h"
#include "js/JS_Json.h"
#include "js/JS_Object.h"
#include "js/JS_String_Object.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void SetUpOnce()
{
    static bool done = false;
    if (done) return;
    done = true;
    g_ObjectMode = true;
    // Nobody handles what the parse throws: it is dropped, not reported.
    g_pfnJSFindHandler = [] { return true; };
    g_JSObjectPrototype = JS_NewObjectRaw();
    JS_SetOwnObject(g_JSObjectPrototype, kJSPrototypeName, nullptr, 0);
    g_JSFunctionPrototype = JS_NewObjectRaw();
    NXObjectBase* global = JS_NewObjectRaw();
    g_GlobalObject = global;  // the root that keeps the standard objects
    GC_AddRootProvider(JS_MarkRoots);
    JS_SetUpErrors(global);
    JS_SetUpString(global);
    JS_SetUpJSON(global);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpOnce();
    RValue text = RValue_MakeUndefined();
    RValue_SetStringLength(text, reinterpret_cast<const char*>(data), size);
    RValue parsed = RValue_MakeUndefined();
    JSON_Parse(parsed, nullptr, nullptr, 1, &text);
    VMException_Reset();
    RValue written = RValue_MakeUndefined();
    JSON_Stringify(written, nullptr, nullptr, 1, &parsed);
    VMException_Reset();
    (void)Date_ParseText(reinterpret_cast<const char*>(data), size);
    RValue_Release(written);
    RValue_Release(parsed);
    RValue_Release(text);
    // The objects the parse made are unreachable now: the collector frees them.
    GC_Collect();
    return 0;
}
