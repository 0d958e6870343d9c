// JSON of the object runtime: JSON.parse of a 1 MB text, one object of
// 20,000 flat members (strings and reals), beside json-c's
// json_tokener_parse of the same text alone (the floor: the runtime parses
// through it; goal at most 2x); JSON.stringify of the object it made beside
// json_object_to_json_string of json-c's parsed tree (goal at most 2x).
#include "core/ArgConvert.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "js/JS_Function.h"
#include "js/JS_Hooks.h"
#include "js/JS_Json.h"
#include "js/JS_Object.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <string>

namespace {

// 20,000 members of about 50 bytes each, strings and reals alternating.
const std::string& Document()
{
    static const std::string text = [] {
        std::string t = "{";
        for (int i = 0; i < 20000; ++i) {
            if (i) t += ", ";
            t += "\"member_" + std::to_string(i) + "\": ";
            if (i % 2) t += std::to_string(i * 13.25 + 0.125);
            else t += "\"the value of member " + std::to_string(i * 7919) + " here\"";
        }
        return t + "}";
    }();
    return text;
}

// Object mode with the runtime's hooks of core, as the wiring connects them.
void Connect()
{
    static bool done = false;
    if (done) return;
    done = true;
    g_ObjectMode = true;
    Code_Variable_UseSeparateTables(true);
    Code_Variable_AllocNameTables(0, 2);
    Code_Variable_SetName("reserved0", kScopeSelf, 0);
    Code_Variable_SetName("reserved1", kScopeSelf, 1);
    g_pfnObjectGetProperty = JS_ObjectPropertyHook;
    g_pfnAccessorGet = JS_AccessorGetHook;
    g_pfnAccessorSet = JS_AccessorSetHook;
    g_pfnObjectToNumber = JS_ObjectToNumberHook;
    g_pObjectTextHook = JS_ObjectTextHook;
    GC_AddRootProvider(JS_MarkRoots);
    g_JSObjectPrototype = JS_NewObjectRaw();
    JS_SetOwnObject(g_JSObjectPrototype, kJSPrototypeName, nullptr, 0);
    g_JSFunctionPrototype = JS_NewObjectRaw();
    // The prototypes stay reachable while the benchmarks run.
    static RValue roots[2] = {JS_MakeObjectValue(g_JSObjectPrototype), JS_MakeObjectValue(g_JSFunctionPrototype)};
    GC_AddRootValue(&roots[0]);
    GC_AddRootValue(&roots[1]);
}

RValue Text(const std::string& s)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(v, s.c_str());
    return v;
}

void BM_JSONParse(benchmark::State& state)
{
    Connect();
    RValue text = Text(Document());
    for (auto _ : state) {
        RValue r = RValue_MakeUndefined();
        JSON_Parse(r, nullptr, nullptr, 1, &text);
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        if (!JS_IsObject(r)) state.SkipWithError("JSON.parse gave no object");
        RValue_Release(r);
        GC_Collect();
        state.ResumeTiming();
    }
    RValue_Release(text);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_JSONParse)->Unit(benchmark::kMillisecond);

void BM_JsonCTokenerParse(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        json_object* o = json_tokener_parse(text.c_str());
        benchmark::DoNotOptimize(o);
        state.PauseTiming();
        json_object_put(o);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonCTokenerParse)->Unit(benchmark::kMillisecond);

void BM_JSONStringify(benchmark::State& state)
{
    Connect();
    RValue text = Text(Document());
    RValue object = RValue_MakeUndefined();
    JSON_Parse(object, nullptr, nullptr, 1, &text);
    RValue_Release(text);
    GC_AddRootValue(&object);
    size_t bytes = 0;
    for (auto _ : state) {
        RValue r = RValue_MakeUndefined();
        JSON_Stringify(r, nullptr, nullptr, 1, &object);
        bytes = RValue_GetStringLength(r);
        benchmark::DoNotOptimize(r);
        RValue_Release(r);
    }
    GC_RemoveRootValue(&object);
    RValue_Release(object);
    GC_Collect();
    if (bytes < Document().size() / 2) state.SkipWithError("JSON.stringify wrote too little");
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_JSONStringify)->Unit(benchmark::kMillisecond);

void BM_JsonCToJsonString(benchmark::State& state)
{
    json_object* o = json_tokener_parse(Document().c_str());
    size_t bytes = 0;
    for (auto _ : state) {
        // json-c writes the whole text again on every call.
        const char* t = json_object_to_json_string(o);
        bytes = std::char_traits<char>::length(t);
        benchmark::DoNotOptimize(t);
    }
    json_object_put(o);
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_JsonCToJsonString)->Unit(benchmark::kMillisecond);

} // namespace
