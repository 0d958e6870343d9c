// JSON of the object runtime: JSON.parse of a 1 MB text, one object of
// 20,000 flat members (strings and reals), beside json-c's
// json_tokener_parse of the same text alone (the runtime parses through it;
// goal at most 2x); JSON.stringify of the object it made beside
// json_object_to_json_string of json-c's parsed tree (goal at most 2x).
// Two floors made of the library calls the same work needs: for parse,
// json-c's parse, a walk of its tree reading every member (type, key length,
// string or number) and its release; for stringify, a json-c tree of the same
// members made with json_object_new_* and json_object_object_add, written
// with json_object_to_json_string and released.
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

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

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

// What a conversion of the parsed tree has to read of each member.
size_t ReadMembers(json_object* object)
{
    size_t sum = 0;
    json_object_object_foreach(object, key, member)
    {
        sum += std::char_traits<char>::length(key);
        switch (json_object_get_type(member)) {
        case json_type_string:
            sum += size_t(json_object_get_string_len(member)) + size_t(json_object_get_string(member)[0]);
            break;
        case json_type_object:
            sum += ReadMembers(member);
            break;
        default:
            sum += size_t(json_object_get_double(member));
        }
    }
    return sum;
}

// The parse floor once: json-c's parse, the walk, the release.
void ParseWalkFloor(const std::string& text)
{
    json_tokener* tok = json_tokener_new();
    json_object* o = json_tokener_parse_ex(tok, text.c_str(), int(text.size()) + 1);
    benchmark::DoNotOptimize(ReadMembers(o));
    json_object_put(o);
    json_tokener_free(tok);
}

void BM_JsonCParseWalkFloor(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) ParseWalkFloor(text);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonCParseWalkFloor)->Unit(benchmark::kMillisecond);

// object := JSON.parse of the document, a collector root until the caller
// removes it.
void ParseRooted(RValue& object)
{
    Connect();
    RValue text = Text(Document());
    JSON_Parse(object, nullptr, nullptr, 1, &text);
    RValue_Release(text);
    GC_AddRootValue(&object);
}

void BM_JSONStringify(benchmark::State& state)
{
    RValue object = RValue_MakeUndefined();
    ParseRooted(object);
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

// The members of the document as plain data: names, and a string or a real.
struct FlatMember {
    std::string name;
    bool isString;
    std::string text;
    double real;
};
const std::vector<FlatMember>& Members()
{
    static const std::vector<FlatMember> members = [] {
        std::vector<FlatMember> out;
        json_object* o = json_tokener_parse(Document().c_str());
        json_object_object_foreach(o, key, member)
        {
            const bool isString = json_object_is_type(member, json_type_string);
            out.push_back({key, isString, isString ? json_object_get_string(member) : "", json_object_get_double(member)});
        }
        json_object_put(o);
        return out;
    }();
    return members;
}

// The stringify floor once: the tree made, written and released; the
// length of its text.
size_t BuildWriteFloor(const std::vector<FlatMember>& members)
{
    json_object* o = json_object_new_object();
    for (const FlatMember& m : members)
        json_object_object_add(o, m.name.c_str(),
                               m.isString ? json_object_new_string_len(m.text.data(), int(m.text.size()))
                                          : json_object_new_double(m.real));
    const char* t = json_object_to_json_string(o);
    benchmark::DoNotOptimize(t);
    const size_t bytes = std::char_traits<char>::length(t);
    json_object_put(o);
    return bytes;
}

void BM_JsonCBuildWriteFloor(benchmark::State& state)
{
    const std::vector<FlatMember>& members = Members();
    size_t bytes = 0;
    for (auto _ : state) bytes = BuildWriteFloor(members);
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_JsonCBuildWriteFloor)->Unit(benchmark::kMillisecond);

// The three parses alternated (ours, the yardstick, the floor), timed on
// this thread's processor clock so that the load of a shared machine falls on
// all three alike. Each takes its turn as a run of three, of which the last
// two are timed: the allocator is then in the state that work leaves behind
// (as in a benchmark of that work alone), not the state the other left. The
// counters are the medians of the ratios of each round.
double ThreadMillis()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// run() is timed, after() (its clean-up) is not.
template <typename Run, typename After>
double Turn(Run run, After after)
{
    double total = 0;
    for (int i = 0; i < 3; ++i) {
        const double t = ThreadMillis();
        run();
        if (i) total += ThreadMillis() - t;
        after();
    }
    return total / 2;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void ReportRatios(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& yardstick,
                  const std::vector<double>& floor)
{
    std::vector<double> overYardstick, overFloor, floorOverYardstick;
    for (size_t i = 0; i < ours.size(); ++i) {
        overYardstick.push_back(ours[i] / yardstick[i]);
        overFloor.push_back(ours[i] / floor[i]);
        floorOverYardstick.push_back(floor[i] / yardstick[i]);
    }
    state.counters["ours_ms"] = Median(ours);
    state.counters["yardstick_ms"] = Median(yardstick);
    state.counters["floor_ms"] = Median(floor);
    state.counters["ours/yardstick"] = Median(overYardstick);
    state.counters["ours/floor"] = Median(overFloor);
    state.counters["floor/yardstick"] = Median(floorOverYardstick);
}

void BM_ParseAlternated(benchmark::State& state)
{
    Connect();
    const std::string& document = Document();
    RValue text = Text(document);
    std::vector<double> ours, yardstick, floor;
    RValue r = RValue_MakeUndefined();
    json_object* o = nullptr;
    for (auto _ : state) {
        ours.push_back(Turn([&] { JSON_Parse(r, nullptr, nullptr, 1, &text); },
                            [&] {
                                if (!JS_IsObject(r)) state.SkipWithError("JSON.parse gave no object");
                                RValue_Release(r);
                                GC_Collect();
                            }));
        yardstick.push_back(Turn([&] { o = json_tokener_parse(document.c_str()); }, [&] { json_object_put(o); }));
        floor.push_back(Turn([&] { ParseWalkFloor(document); }, [] {}));
    }
    RValue_Release(text);
    ReportRatios(state, ours, yardstick, floor);
}
BENCHMARK(BM_ParseAlternated)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_StringifyAlternated(benchmark::State& state)
{
    RValue object = RValue_MakeUndefined();
    ParseRooted(object);
    json_object* parsed = json_tokener_parse(Document().c_str());
    const std::vector<FlatMember>& members = Members();
    std::vector<double> ours, yardstick, floor;
    RValue r = RValue_MakeUndefined();
    for (auto _ : state) {
        ours.push_back(Turn([&] { JSON_Stringify(r, nullptr, nullptr, 1, &object); }, [&] { RValue_Release(r); }));
        yardstick.push_back(Turn([&] { benchmark::DoNotOptimize(json_object_to_json_string(parsed)); }, [] {}));
        floor.push_back(Turn([&] { benchmark::DoNotOptimize(BuildWriteFloor(members)); }, [] {}));
    }
    json_object_put(parsed);
    GC_RemoveRootValue(&object);
    RValue_Release(object);
    GC_Collect();
    ReportRatios(state, ours, yardstick, floor);
}
BENCHMARK(BM_StringifyAlternated)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
