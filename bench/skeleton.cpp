// The skeleton layer on a rig of 60 bones (a tree, a region on every bone)
// with three animations, each bone keyed for rotation (Bézier), translation
// and scale (one stepped key).
//
// BM_SkeletonLoad beside BM_SkeletonBareJsonParse: reading the rig's JSON
// into skeleton data, against json-c alone parsing the same text; goal: the
// load takes at most 3x the bare parse.
//
// BM_SkeletonPoseMixed: one frame of an animated instance: the state
// advanced by 1/60 s with two animations always mixing, applied, the world
// transform updated and every region's world vertices computed. Reports bones
// posed per second. (Its comparison with another engine's skeletal animation
// is not part of this program.)
#include <benchmark/benchmark.h>

#include <json-c/json.h>

#include <string>

#include "platform/skeleton/SkeletonAtlas.h"
#include "platform/skeleton/SkeletonHost.h"
#include "platform/skeleton/SkeletonJson.h"
#include "platform/skeleton/SkeletonPose.h"
#include "platform/skeleton/SkeletonState.h"

// Generates a rig as JSON text once, then times parsing it, turning it into skeleton data, and
// posing an instance made from that data. The parse and load benchmarks read the same cached
// string, so their times can be compared directly, and both rig readers resolve regions in one
// shared atlas. The three host functions come first, outside the unnamed namespace, because the
// skeleton layer links against them. They do no real work: the atlas is built in memory, so no
// image or file is needed.
void Skeleton_CreatePageTexture(SkelAtlasPage* page, const char*) { page->texture = 1; }
void Skeleton_DisposePageTexture(SkelAtlasPage*) {}
char* Skeleton_ReadFile(const char*, int*) { return nullptr; }

namespace {

constexpr int kBones = 60;

// Four significant digits keep the text short; 0.25 stays 0.25 and 354 stays 354.
std::string Num(double v)
{
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%.4g", v);
    return buffer;
}

// Attachment paths and bone names must agree with RigAtlas and with each other, since everything
// in the rig is linked by name.
std::string RigJson()
{
    std::string j = "{\"skeleton\":{\"hash\":\"bench\",\"spine\":\"2.1.27\"},\"bones\":[";
    for (int i = 0; i < kBones; ++i) {
        j += i ? "," : "";
        j += "{\"name\":\"b" + std::to_string(i) + "\"";
        // Bone i hangs from bone (i - 1) / 2, a binary tree in which a parent is always written
        // before its children: bone 5 hangs from bone 2. Bone 0 is the root and has no parent or
        // offset.
        if (i) j += ",\"parent\":\"b" + std::to_string((i - 1) / 2) + "\",\"x\":12,\"y\":" + Num(i % 5 - 2);
        j += ",\"rotation\":" + Num((i * 37) % 360) + ",\"length\":12}";
    }
    j += "],\"slots\":[";
    for (int i = 0; i < kBones; ++i)
        j += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"bone\":\"b" + std::to_string(i) +
             "\",\"attachment\":\"a" + std::to_string(i) + "\"}";
    j += "],\"skins\":{\"default\":{";
    // The 60 attachments share eight atlas regions through their path, so a9 uses r1.
    for (int i = 0; i < kBones; ++i)
        j += std::string(i ? "," : "") + "\"s" + std::to_string(i) + "\":{\"a" + std::to_string(i) +
             "\":{\"path\":\"r" + std::to_string(i % 8) + "\",\"x\":6,\"rotation\":" + Num(i * 3) +
             ",\"width\":16,\"height\":16}}";
    j += "}},\"animations\":{";
    const char* names[3] = {"walk", "run", "idle"};
    for (int a = 0; a < 3; ++a) {
        j += std::string(a ? "," : "") + "\"" + names[a] + "\":{\"bones\":{";
        for (int i = 0; i < kBones; ++i) {
            j += std::string(i ? "," : "") + "\"b" + std::to_string(i) + "\":{\"rotate\":[";
            // Five keys a quarter second apart, with angles from -30 to 29. For bone 1, key 2 of
            // the second animation the angle is (1 + 2 * 2) * 13 % 60 - 30 = -25.
            for (int k = 0; k < 5; ++k)
                j += std::string(k ? "," : "") + "{\"time\":" + Num(k * 0.25) + ",\"angle\":" +
                     Num(((i + k * (a + 1)) * 13) % 60 - 30) + ",\"curve\":[0.25,0,0.75,1]}";
            j += "],\"translate\":[{\"time\":0,\"x\":0,\"y\":0},{\"time\":0.5,\"x\":" + Num(a + 1) +
                 ",\"y\":-1},{\"time\":1,\"x\":0,\"y\":0}]";
            // The stepped key holds 1.1 by 0.9 from 0.5 s until the key at 1 s, while the first
            // half is interpolated.
            j += ",\"scale\":[{\"time\":0,\"x\":1,\"y\":1},{\"time\":0.5,\"x\":1.1,\"y\":0.9,\"curve\":\"stepped\"},"
                 "{\"time\":1,\"x\":1,\"y\":1}]}";
        }
        j += "}}";
    }
    return j + "}}";
}

// Built on first use and kept for the whole process, so readers can hold its address. Region r5
// lies in column 1, row 1, at 64, 64.
SkelAtlas& RigAtlas()
{
    static SkelAtlas* atlas = [] {
        auto* a = new SkelAtlas();
        SkelAtlasPage* page = a->AddPage("rig.png", 256, 256, 1);
        for (int r = 0; r < 8; ++r) a->AddRegion(page, "r" + std::to_string(r), (r % 4) * 64, (r / 4) * 64, 16, 16);
        return a;
    }();
    return *atlas;
}

const std::string& Text()
{
    static const std::string text = RigJson();
    return text;
}

void BM_SkeletonBareJsonParse(benchmark::State& state)
{
    const std::string& text = Text();
    for (auto _ : state) {
        // Takes the reader's own depth limit. Creating the tokener and freeing the tree are part
        // of the measured time.
        json_tokener* tok = json_tokener_new_ex(SkelJsonReader::kMaxDepth);
        json_object* root = json_tokener_parse_ex(tok, text.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(root);
        json_object_put(root);
        json_tokener_free(tok);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SkeletonBareJsonParse)->Unit(benchmark::kMicrosecond);

void BM_SkeletonLoad(benchmark::State& state)
{
    const std::string& text = Text();
    SkelJsonReader reader(&RigAtlas());
    for (auto _ : state) {
        // The data is destroyed at the end of each iteration, so the load time includes its
        // release.
        auto data = reader.ReadSkeletonData(text.data(), text.size());
        if (!data) {
            state.SkipWithError(reader.Error().c_str());
            return;
        }
        benchmark::DoNotOptimize(data.get());
    }
}
BENCHMARK(BM_SkeletonLoad)->Unit(benchmark::kMicrosecond);

void BM_SkeletonPoseMixed(benchmark::State& state)
{
    SkelJsonReader reader(&RigAtlas());
    auto data = reader.ReadSkeletonData(Text().data(), Text().size());
    if (!data) {
        state.SkipWithError(reader.Error().c_str());
        return;
    }
    Skeleton_SetYDown(true);
    SkelSkeleton skeleton(*data);
    SkelAnimationStateData mixes(*data);
    // The mix has to be set before run is started below. At 1/60 s a frame, a mix of 1e9 seconds
    // cannot finish during the benchmark, so both animations are applied in every iteration.
    mixes.SetMix("walk", "run", 1e9f);   // always mixing
    SkelAnimationState animation(mixes);
    animation.SetAnimation(0, "walk", true);
    animation.Update(0.3f);
    animation.SetAnimation(0, "run", true);
    float vertices[8];
    float sink = 0;
    for (auto _ : state) {
        animation.Update(1.0f / 60);
        animation.Apply(skeleton);
        skeleton.UpdateWorldTransform();
        for (const SkelSlot* slot : skeleton.drawOrder) {
            const SkelAttachment* a = slot->Attachment();
            if (a && a->type == SkelAttachmentType::Region) {
                static_cast<const SkelRegionAttachment*>(a)->ComputeWorldVertices(slot->bone, vertices);
                // Summing one coordinate per region, and handing the sum to DoNotOptimize after
                // the loop, keeps the vertex results in use.
                sink += vertices[0];
            }
        }
    }
    benchmark::DoNotOptimize(sink);
    state.counters["bones_per_second"] =
        benchmark::Counter(static_cast<double>(kBones) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkeletonPoseMixed)->Unit(benchmark::kMicrosecond);

} // namespace
