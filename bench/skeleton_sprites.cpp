// Skeletal sprites in the runner on a rig of 20 bones (a tree) with 10
// region attachments and a 1 s animation keying every bone's rotation.
//
// BM_LayerPoseAndVertices: the skeleton layer alone, 500 skeletons a frame:
// the state advanced one frame, applied, the world transform updated and
// every region's world vertices computed (the layer's own pose and vertex
// output).
// BM_RunnerPoseAndDraw: the same 500 through the runner: each a
// CSkeletonInstance posed at its next frame at room speed 60 and drawn
// through the vertex batch on the recording device. Goal: per instance at
// most 1.5x BM_LayerPoseAndVertices.
// BM_StatelessDraw: CSkeletonSprite::Draw without an instance (a temporary
// state per draw); reports heap allocations per draw after warm-up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CountingNew.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Texture.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "platform/skeleton/SkeletonHost.h"
#include "sprites/Animation_Skeleton.h"

namespace {

// Poses the same generated rig three ways: directly through the skeleton layer, through persistent
// runner instances, and through sprite draws that have no instance. MakeSprite builds the rig for
// every benchmark, and Device supplies the recording device to those that draw. The instance
// benchmarks place 500 skeletons on the same grid with staggered animation phases, so their
// per-instance times can be compared. Drawing code has to call EndFrame regularly, which flushes
// the batch and empties the device's log.
constexpr int kBones = 20, kRegions = 10, kInstances = 500;

// Slot i sits on bone 2 * i, so the ten regions are on the even bones 0 to 18. The attachments are
// named r0 to r3, matching the regions MakeSprite adds, and the rotation returns to its first
// angle at 1 s so that the loop has no jump.
std::string RigJson()
{
    std::string j = "{\"skeleton\":{\"hash\":\"bench\",\"spine\":\"2.1.27\"},\"bones\":[";
    for (int i = 0; i < kBones; ++i) {
        j += i ? "," : "";
        j += "{\"name\":\"b" + std::to_string(i) + "\"";
        // Bone 7 hangs from bone 3; the index of a parent is always lower than that of its child.
        if (i) j += ",\"parent\":\"b" + std::to_string((i - 1) / 2) + "\",\"x\":10";
        j += ",\"rotation\":" + std::to_string((i * 37) % 360) + ",\"length\":10}";
    }
    j += "],\"slots\":[";
    for (int i = 0; i < kRegions; ++i)
        j += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"bone\":\"b" +
             std::to_string(i * 2) + "\",\"attachment\":\"r" + std::to_string(i % 4) + "\"}";
    j += "],\"skins\":{\"default\":{";
    for (int i = 0; i < kRegions; ++i)
        j += std::string(i ? "," : "") + "\"s" + std::to_string(i) + "\":{\"r" + std::to_string(i % 4) +
             "\":{\"x\":5,\"width\":16,\"height\":16}}";
    j += "}},\"animations\":{\"move\":{\"bones\":{";
    for (int i = 0; i < kBones; ++i)
        j += std::string(i ? "," : "") + "\"b" + std::to_string(i) +
             "\":{\"rotate\":[{\"time\":0,\"angle\":0},{\"time\":0.5,\"angle\":30},{\"time\":1,\"angle\":0}]}";
    j += "}}}}";
    return j;
}

// The rig as a sprite's skeleton over a hand-made one-page atlas.
std::unique_ptr<CSkeletonSprite> MakeSprite(int texture)
{
    auto sprite = std::make_unique<CSkeletonSprite>();
    sprite->atlas = std::make_unique<SkelAtlas>();
    SkelAtlasPage* page = sprite->atlas->AddPage("page.png", 64, 64, texture);
    // Four 16-pixel regions side by side fill the 64-pixel width of the page, the last one
    // starting at 48.
    for (int r = 0; r < 4; ++r) sprite->atlas->AddRegion(page, "r" + std::to_string(r), 16 * r, 0, 16, 16);
    // The reader is given the atlas pointer, so the atlas and its regions must exist before the
    // rig is read.
    sprite->reader = std::make_unique<SkelJsonReader>(sprite->atlas.get());
    const std::string json = RigJson();
    // A failed read is not reported here; callers check IsValid before using the sprite.
    sprite->data = sprite->reader->ReadSkeletonData(json.data(), json.size());
    return sprite;
}

// Sets up the recording device for one benchmark and cleans up when it leaves scope. Callers must
// test ok, which stays false when no device was created.
struct Device {
    std::unique_ptr<GfxSystem> system = Gfx_CreateRecordingSystem();
    // Declared after system, so it is destroyed before the system that created it.
    std::unique_ptr<GfxDevice> dev;
    bool ok = false;
    Device()
    {
        GfxPresentParams pp;
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        if (system->CreateDevice(0, nullptr, 0, pp, dev) != GfxResult::Ok) return;
        g_pD3DDevice = dev.get();
        GR_Draw_Init();
        // One scene stays open for the lifetime of the object; EndFrame does not close it.
        dev->BeginScene();
        ok = true;
    }
    // The flush comes first so that queued vertices reach the device before the batch moves to a
    // new frame. Clearing the log keeps the recorded calls from piling up over the run.
    void EndFrame()
    {
        GraphicsFlush();
        GR_Batch_NewFrame();
        static_cast<GfxRecordingDevice*>(dev.get())->ClearLog();
    }
    // Batches and textures are freed while the global device pointer is still set; the device
    // itself goes afterwards, with the members.
    ~Device()
    {
        if (ok) dev->EndScene();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
    }
};

// Being volatile, it must really be read and written each time, so the vertex computation feeding
// it cannot be optimised away.
volatile float g_Sink = 0;

void BM_LayerPoseAndVertices(benchmark::State& state)
{
    auto sprite = MakeSprite(-1);
    if (!sprite->IsValid()) return state.SkipWithError("rig did not load");
    Skeleton_SetYDown(true);
    const SkelSkeletonData& data = *sprite->data;
    SkelAnimationStateData mixes(data);
    std::vector<std::unique_ptr<SkelSkeleton>> skeletons;
    std::vector<std::unique_ptr<SkelAnimationState>> states;
    for (int i = 0; i < kInstances; ++i) {
        skeletons.push_back(std::make_unique<SkelSkeleton>(data));
        // The skin is chosen before the slots are reset, so that the reset can find the setup
        // attachments in it.
        skeletons.back()->SetSkin(data.defaultSkin);
        skeletons.back()->SetSlotsToSetupPose();
        states.push_back(std::make_unique<SkelAnimationState>(mixes));
        states.back()->SetAnimation(0, data.animations.front().get(), true);
        // Spreads the instances over 60 phases of the one-second animation; instance 90 starts at
        // 30 / 60 = 0.5 s.
        states.back()->Update(float(i % 60) / 60.0f);
    }
    uint64_t posed = 0;
    float corners[8];
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            SkelSkeleton& sk = *skeletons[size_t(i)];
            states[size_t(i)]->Update(1.0f / 60.0f);
            states[size_t(i)]->Apply(sk);
            // Places the skeletons on a grid 25 wide with a spacing of 24: instance 137 lands at
            // 12 * 24 = 288, 5 * 24 = 120. The position is set before the world transform is
            // updated so that it is included in it.
            sk.x = float(i % 25) * 24;
            sk.y = float(i / 25) * 24;
            sk.UpdateWorldTransform();
            for (const SkelSlot* slot : sk.drawOrder)
                if (const SkelAttachment* a = slot->Attachment(); a && a->type == SkelAttachmentType::Region) {
                    static_cast<const SkelRegionAttachment*>(a)->ComputeWorldVertices(slot->bone, corners);
                    g_Sink = g_Sink + corners[0];
                }
        }
        posed += kInstances;
    }
    // The inverted rate is time divided by count, in seconds: 500 instances in 1 ms give 2e-6, or
    // 2000 ns each.
    state.counters["ns_per_instance"] =
        benchmark::Counter(double(posed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LayerPoseAndVertices);

void BM_RunnerPoseAndDraw(benchmark::State& state)
{
    // Declared first and therefore destroyed last, after the instances and the sprite.
    Device device;
    if (!device.ok) return state.SkipWithError("no device");
    const int page = GR_Texture_Create(64, 64, false);
    auto sprite = MakeSprite(page);
    if (!sprite->IsValid()) return state.SkipWithError("rig did not load");
    std::vector<std::unique_ptr<CSkeletonInstance>> instances;
    for (int i = 0; i < kInstances; ++i) instances.push_back(std::make_unique<CSkeletonInstance>(*sprite));
    int frame = 0;
    uint64_t drawn = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < kInstances; ++i) {
            CSkeletonInstance& st = *instances[size_t(i)];
            // Adding i to the frame gives neighbouring instances different poses, while each one
            // still advances a single frame per iteration.
            st.Pose(frame + i, float(i % 25) * 24, float(i / 25) * 24, 1, 1, 0, nullptr);
            CSkeletonSprite::DrawSkeleton(*st.skeleton, 0xFFFFFF, 1);
        }
        device.EndFrame();
        drawn += kInstances;
    }
    state.counters["ns_per_instance"] =
        benchmark::Counter(double(drawn), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunnerPoseAndDraw);

// The runner's part without the batch: the poses alone.
void BM_RunnerPoseOnly(benchmark::State& state)
{
    // No device is created, since nothing is drawn, and the page gets -1 as its texture. The gap
    // between this time and BM_RunnerPoseAndDraw is the cost of drawing and of ending the frame.
    auto sprite = MakeSprite(-1);
    if (!sprite->IsValid()) return state.SkipWithError("rig did not load");
    std::vector<std::unique_ptr<CSkeletonInstance>> instances;
    for (int i = 0; i < kInstances; ++i) instances.push_back(std::make_unique<CSkeletonInstance>(*sprite));
    int frame = 0;
    uint64_t posed = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < kInstances; ++i)
            instances[size_t(i)]->Pose(frame + i, float(i % 25) * 24, float(i / 25) * 24, 1, 1, 0, nullptr);
        posed += kInstances;
    }
    state.counters["ns_per_instance"] =
        benchmark::Counter(double(posed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunnerPoseOnly);

void BM_StatelessDraw(benchmark::State& state)
{
    Device device;
    if (!device.ok) return state.SkipWithError("no device");
    const int page = GR_Texture_Create(64, 64, false);
    auto sprite = MakeSprite(page);
    if (!sprite->IsValid()) return state.SkipWithError("rig did not load");
    // Warm-up draws, so that buffers allocated on first use are in place before the allocation
    // count is sampled.
    for (int i = 0; i < 20; ++i) sprite->Draw(nullptr, nullptr, i, 100, 100, 1, 1, 0, 0xFFFFFF, 1, nullptr);
    device.EndFrame();
    uint64_t draws = 0;
    const uint64_t before = Bench_NewCount();
    int frame = 0;
    for (auto _ : state) {
        sprite->Draw(nullptr, nullptr, ++frame, 100, 100, 1, 1, 0, 0xFFFFFF, 1, nullptr);
        // Ends a frame after draws 256, 512 and so on, which bounds the batch and the log;
        // anything allocated there counts towards the average.
        if (++draws % 256 == 0) device.EndFrame();
    }
    // The divisor falls back to 1 when the loop made no draws.
    state.counters["allocations_per_draw"] = double(Bench_NewCount() - before) / double(draws ? draws : 1);
    state.counters["ns_per_draw"] =
        benchmark::Counter(double(draws), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StatelessDraw);

}  // namespace
