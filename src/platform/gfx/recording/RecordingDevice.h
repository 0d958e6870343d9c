// A graphics device that needs no GPU. It logs the calls that reach the
// device (real state changes, draws with their counts, clears, bound textures
// and targets, resource creation and destruction), keeps every texture,
// surface and vertex buffer in memory so that locks round-trip, fills cleared
// targets and copies rectangles in memory, and enforces the device rules that
// catch engine faults (Reset refused while default-pool resources live, locks
// of static default-pool textures, draws outside a scene).
//
// Tests use it to check which calls the renderer makes; it also serves as the
// device of a run with no graphics at all.
#pragma once
#include <string>
#include <vector>

#include "platform/gfx/GfxDeviceBase.h"

struct GfxRecordingStats {
    uint32_t drawCalls = 0;
    uint64_t primitives = 0;
    uint64_t vertices = 0;
    uint32_t clears = 0;
    uint32_t presents = 0;
    uint32_t stateChanges = 0;   // calls that changed a state (a repeat of the current value is not one)
};

class GfxRecordingDevice : public GfxDeviceBase {
public:
    GfxRecordingDevice(const GfxCaps& caps, const GfxPresentParams& params, const GfxRules& rules);
    ~GfxRecordingDevice() override;

    const std::vector<std::string>& Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }
    const GfxRecordingStats& Stats() const { return m_stats; }
    void ResetStats() { m_stats = GfxRecordingStats{}; }
    // One line per live resource (kind, id, size, pool), for leak reports.
    std::vector<std::string> DescribeLiveResources() const;

    GfxResult Reset(const GfxPresentParams& params) override;
    GfxResult BeginScene() override;
    GfxResult EndScene() override;
    GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GfxFormat format,
                            GfxPool pool, GfxTexture** out) override;
    GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GfxPool pool,
                                 GfxVertexBuffer** out) override;
    GfxResult CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format, uint32_t multiSampleCount,
                                 bool lockable, GfxSurface** out) override;
    GfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GfxFormat format,
                                        uint32_t multiSampleCount, bool discard, GfxSurface** out) override;
    GfxResult UpdateTexture(GfxTexture* src, GfxTexture* dst) override;
    GfxResult GetRenderTargetData(GfxSurface* renderTarget, GfxSurface* dst) override;

protected:
    void OnChange(GfxChange what, uint32_t a, uint32_t b) override;
    GfxResult DoClear(uint32_t flags, uint32_t colour, float z, uint32_t stencil, const GfxRect& area) override;
    GfxResult DoDraw(const GfxDrawCall& call) override;
    GfxResult DoPresent() override;
    GfxResult DoStretchRect(GfxSurface* src, const GfxRect& srcRect, GfxSurface* dst, const GfxRect& dstRect,
                            GfxTextureFilter filter) override;
    void OnResourceDestroyed(GfxResource* r) override;
    // Programs go through the same HLSL translator as on the OpenGL device,
    // so their constant tables (Constants()) are the real ones.
    GfxShader* NewShader(GfxShaderStage stage, const std::string& hlsl, std::string* errors) override;

private:
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::string Name(const GfxResource* r) const;
    std::vector<uint8_t>* MemoryOf(GfxSurface* s);

    std::vector<std::string> m_log;
    GfxRecordingStats        m_stats;
    bool                     m_quiet = false;   // no logging while the base resets states
};

// The system object of the recording backend: one adapter with a fixed list of
// display modes. rules null means every rule is enforced.
std::unique_ptr<GfxSystem> Gfx_CreateRecordingSystem(const GfxRules* rules = nullptr);

const char* Gfx_RenderStateName(uint32_t state);   // "AlphaBlendEnable", or null when unknown
