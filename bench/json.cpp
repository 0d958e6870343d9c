// JSON maps: json_decode of a 1 MB document (an array of 5,000 small
// objects) beside json-c's json_tokener_parse of the same text alone (goal:
// within 3x), and json_encode of the maps it made beside
// json_object_to_json_string of the parsed tree (goal: within 2x).
#include "files/DSJson.h"
#include "library/DS_JsonStore.h"
#include "library/Function_Data_Structures.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <string>

namespace {

// 5,000 objects of a few members each: about 1 MB of text.
const std::string& Document()
{
    g_DSJsonStore = DS_JsonStore();
    static const std::string text = [] {
        std::string t = "[";
        for (int i = 0; i < 5000; ++i) {
            if (i) t += ",";
            t += "{\"id\":" + std::to_string(i) + ",\"name\":\"player_" + std::to_string(i * 7919) +
                 "\",\"score\":" + std::to_string(i * 13.25) +
                 ",\"alive\":true,\"tags\":[\"red\",\"blue\",\"green\"],\"pos\":{\"x\":" + std::to_string(i % 640) +
                 ",\"y\":" + std::to_string(i % 480) + "},\"note\":\"lorem ipsum dolor sit amet, consectetur\"" +
                 ",\"inventory\":[1,2,3,4,5,6,7,8],\"level\":" + std::to_string(i % 99) + "}";
        }
        return t + "]";
    }();
    return text;
}

void BM_JsonDecode(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        const int id = DSJson_Decode(text.data(), text.size());
        benchmark::DoNotOptimize(id);
        state.PauseTiming();
        DS_MapDestroy(id);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonDecode)->Unit(benchmark::kMillisecond);

void BM_JsonCParseAlone(benchmark::State& state)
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
BENCHMARK(BM_JsonCParseAlone)->Unit(benchmark::kMillisecond);

void BM_JsonEncode(benchmark::State& state)
{
    const std::string& text = Document();
    const int id = DSJson_Decode(text.data(), text.size());
    for (auto _ : state) {
        std::string out = DSJson_Encode(id);
        benchmark::DoNotOptimize(out.data());
    }
    DS_MapDestroy(id);
}
BENCHMARK(BM_JsonEncode)->Unit(benchmark::kMillisecond);

void BM_JsonCWriteAlone(benchmark::State& state)
{
    json_object* array = json_tokener_parse(Document().c_str());
    // The same shape json_encode writes: the array as the member "default".
    json_object* top = json_object_new_object();
    json_object_object_add(top, "default", array);
    for (auto _ : state) {
        // json-c writes the whole tree again on every call.
        const char* out = json_object_to_json_string(top);
        benchmark::DoNotOptimize(out);
    }
    json_object_put(top);
}
BENCHMARK(BM_JsonCWriteAlone)->Unit(benchmark::kMillisecond);

} // namespace
