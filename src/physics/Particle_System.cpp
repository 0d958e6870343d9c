/*
 * Holds the particle systems, advances their particles one step per update and draws them. An
 * update ages and spawns, moves, sets size, colour and alpha, and lets streaming emitters add
 * newborns last, so those are first drawn in their birth state. Particles name their type by id
 * and look it up in each pass, so changing a type changes living particles, and those whose type
 * is gone only age. New particles go through CreateOrReport, which holds each system to
 * g_ParticleLimit. Automatic drawing asks for depths in falling order, answered from a sorted list
 * that is rebuilt when marked stale.
 */
#include "physics/Particle_System.h"
#include "core/Profile.h"

#include "core/Console.h"
#include "core/Error.h"
#include "core/Random.h"
#include "core/RealConvert.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Shader.h"
#include "graphics/GR_Transform.h"
#include "physics/Particle_Effects.h"
#include "physics/Particle_Main.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Owns the systems, each allocated by itself, so a pointer to one survives growth of the table.
std::vector<CParticleSystem*> g_ParticleSystems;
namespace {
ParticleFreeSlots s_freeSystems;

// The systems that draw automatically, by falling depth and then by id, for
// the room drawing's merge by depth, which asks for the greatest depth, then
// for each depth in turn the systems at it and the next depth below: with a
// walk over every system per question that is the square of the systems a
// frame. Made again after any change to the table, a depth or an automatic
// draw flag. Systems whose depth is not a number are left out: no question
// ever finds them.
struct DepthEntry {
    float depth;
    int id;
};
std::vector<DepthEntry> s_byDepth;
bool s_byDepthStale = true;

// Must follow every change to the table, a depth or an automatic draw flag. The list holds copies
// of depths and ids, so a missed call would leave systems drawn at old depths or ids looked up
// after their system is gone.
void DepthsChanged() { s_byDepthStale = true; }

const std::vector<DepthEntry>& ByDepth()
{
    if (!s_byDepthStale) return s_byDepth;
    s_byDepth.clear();
    for (size_t i = 0; i < g_ParticleSystems.size(); ++i) {
        const CParticleSystem* s = g_ParticleSystems[i];
        // A depth that is not a number would also break the ordering that the sort relies on.
        if (s && s->automaticDraw && !std::isnan(s->depth)) s_byDepth.push_back({s->depth, int(i)});
    }
    std::sort(s_byDepth.begin(), s_byDepth.end(), [](const DepthEntry& a, const DepthEntry& b) {
        return a.depth != b.depth ? a.depth > b.depth : a.id < b.id;
    });
    s_byDepthStale = false;
    return s_byDepth;
}

// The first entry whose depth is below d (or the end).
size_t FirstBelow(const std::vector<DepthEntry>& v, float d)
{
    // The list falls, so the entries not below d form its front part. Depths 100, 50, 50, 0 with d
    // = 50 give index 3; a d that is not a number gives the end.
    return size_t(std::partition_point(v.begin(), v.end(), [d](const DepthEntry& e) { return !(e.depth < d); }) -
                  v.begin());
}
}
// Applies to each system separately, not to all particles together.
int g_ParticleLimit = kParticleLimitDefault;
bool g_bParticleShapeTrim = true;
uint64_t g_ParticleQuadsTrimmed = 0;

namespace {

constexpr double kDegToRad = M_PI / 180.0;
// The answer when there is no system left to draw. Systems at this depth or lower are not
// reported.
constexpr double kNoDepth = -1e9;

// The triangle wave of the wiggles: -1 at 0, 1 at 2, -1 again at 4.
inline double Tri(double m)
{
    return (m > 2.0 ? 4.0 - m : m) - 1.0;
}

// A one-in-n chance (n > 0) drawn as the step spawn draws it.
inline bool OneIn(int64_t n)
{
    return Real_ToInt64(Random_Real(1.0) * double(n)) == 0;
}

// Room for extra more particles: at least twice the capacity when it must
// grow, so that a stream of a few particles a step into a large system does
// not move every particle each step (growing to exactly the count needed
// would).
void MakeRoom(std::vector<CParticle>& ps, size_t extra)
{
    const size_t need = ps.size() + extra;
    if (need <= ps.capacity()) return;
    // With 100 particles filling a capacity of 100, adding 3 reserves 200 rather than 103.
    ps.reserve(std::max(need, 2 * ps.capacity()));
}

// May move the particle vector, so callers must not hold a reference to a particle across this
// call. The type stays put, since each type is allocated separately.
void CreateOrReport(CParticleSystem* s, int typeId, float x, float y, const uint32_t* colour, int number)
{
    const CParticleType* t = ParticleType_Get(typeId);
    if (!t) {
        g_DebugConsole->Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    // Held at 0 because the limit can be lowered below the number already alive.
    const int64_t room = std::max<int64_t>(0, int64_t(g_ParticleLimit) - int64_t(s->particles.size()));
    if (number > room) {
        // Reports only the first overflow; the flag drops when the system has room again. With a
        // limit of 1000 and 990 alive, a request for 20 makes 10 and reports 10.
        if (!s->full)
            g_DebugConsole->Output("part_particles_create :: particle system full, %lld of %d particles not made\n",
                                   (long long)(number - room), number);
        s->full = true;
        number = int(room);
    }
    if (number > 0) MakeRoom(s->particles, size_t(number));
    for (int i = 0; i < number; ++i) {
        s->particles.emplace_back();
        CParticle& p = s->particles.back();
        Particle_Setup(p, *t, typeId, x, y);
        // Replaces the birth colour only. Types with two or three colours write their own blend
        // over it at the next update, the other modes keep it.
        if (colour) p.colour = *colour;
    }
}

void Create(int id, float x, float y, int type, const uint32_t* colour, int number)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s) {
        g_DebugConsole->Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    CreateOrReport(s, type, x, y, colour, number);
}

// Also returns slots whose emitter was destroyed; EmitterInUse filters those out. The pointer
// holds only until the emitter vector grows or is freed.
CParticleEmitter* Emitter(CParticleSystem* s, int e)
{
    if (!s || e < 0 || size_t(e) >= s->emitters.size()) return nullptr;
    return &s->emitters[size_t(e)];
}

CParticleEmitter* EmitterInUse(int id, int e)
{
    CParticleEmitter* em = Emitter(ParticleSystem_Get(id), e);
    return em && em->inUse ? em : nullptr;
}

// Ageing and spawning. The pass visits the particles alive at its start and
// the particles they spawn (those age in this pass too); what the newborns
// spawn waits for the next update, so spawn cycles cannot keep a step busy.
void Age(int id, CParticleSystem* s)
{
    // Spawning can reallocate this vector, so the loop indexes it afresh and copies the position
    // and type before any spawn.
    std::vector<CParticle>& ps = s->particles;
    const size_t firstBorn = ps.size();
    size_t limit = ps.size();
    for (size_t i = 0; i < limit; ++i) {
        const CParticleType* t = ParticleType_Get(ps[i].type);
        ps[i].age += 1;
        const float x = ps[i].x, y = ps[i].y;
        const int ownType = ps[i].type;
        // Death is handled first, so a particle makes no step spawn in the update in which it
        // dies. The dead still count towards the limit until they are removed after the loop.
        if (ps[i].age >= ps[i].life) {
            ps[i].alive = false;
            if (t) {
                int64_t n = t->deathNumber;
                // A negative count is a chance: -5 means one particle with a chance of one in
                // five.
                if (n < 0) n = OneIn(-n) ? 1 : 0;
                if (n > 0) Create(id, x, y, t->deathType, nullptr, int(n));
            }
        }
        if (ps[i].alive && t) {
            int64_t n = t->stepNumber;
            if (n < 0) n = OneIn(-n) ? 1 : 0;
            if (n > 0) {
                // Only direct self-spawning is refused. Two types that spawn each other are
                // allowed, and the limit on this pass keeps them in check.
                if (t->stepType == ownType)
                    Error_Show_Action("Error: a particle cannot spawn another of the same type", false);
                else
                    Create(id, x, y, t->stepType, nullptr, int(n));
            }
        }
        // Only the original particles extend the pass. If each of 10 spawns one, the pass covers
        // 20, and whatever numbers 10 to 19 spawn is left for the next update.
        if (i < firstBorn) limit = ps.size();
    }
    // Closes the gaps while keeping the order, so the vector stays sorted from oldest to newest,
    // which the draw order depends on.
    size_t w = 0;
    for (size_t r = 0; r < ps.size(); ++r) {
        if (!ps[r].alive) continue;
        if (w != r) ps[w] = ps[r];
        ++w;
    }
    ps.resize(w);
    // There is room again, so the next overflow is reported anew.
    if (ps.size() < size_t(g_ParticleLimit)) s->full = false;
}

void Move(CParticleSystem* s)
{
    for (CParticle& p : s->particles) {
        const CParticleType* t = ParticleType_Get(p.type);
        if (!t) continue;
        p.xprevious = p.x;
        p.yprevious = p.y;
        p.speed = p.speed + t->speedIncrement;
        if (p.speed < 0.0f) p.speed = 0.0f;
        p.direction = p.direction + t->directionIncrement;
        p.angle = p.angle + t->angleIncrement;
        // Adds gravity to the motion as vectors, then turns the sum back into direction and speed.
        // This rewrites the stored direction into 0 to 360; without gravity, increments let it run
        // on unwrapped.
        if (t->gravityAmount != 0.0f) {
            const double g = t->gravityAmount, sp = p.speed;
            const double d = double(p.direction) * kDegToRad, gd = double(t->gravityDirection) * kDegToRad;
            const double vx = g * std::cos(gd) + sp * std::cos(d);
            // Screen y grows downwards while angles turn counterclockwise, hence the minus signs.
            // Gravity 0.5 at 270 on a resting particle gives a vy of 0.5, downwards.
            const double vy = -g * std::sin(gd) - sp * std::sin(d);
            Particle_VectorToMotion(vx, vy, p.direction, p.speed);
        }
        // The direction wiggle repeats every 24 updates and the speed wiggle every 20. The
        // particle's random number shifts its phase, so particles born together do not sway in
        // step.
        const double dm = double((int64_t(p.age) + 3 * int64_t(p.random)) % 24) / 6.0;
        const double sm = double((int64_t(p.age) + 4 * int64_t(p.random)) % 20) / 5.0;
        // The wiggles bend only this step's displacement. Storing them in direction or speed would
        // make them add up.
        const double dd = (double(p.direction) + double(t->directionWiggle) * Tri(dm)) * kDegToRad;
        const double ss = double(p.speed) + double(t->speedWiggle) * Tri(sm);
        p.x = float(double(p.x) + std::cos(dd) * ss);
        p.y = float(double(p.y) - std::sin(dd) * ss);
    }
}

void UpdateAppearance(CParticleSystem* s)
{
    for (CParticle& p : s->particles) {
        const CParticleType* t = ParticleType_Get(p.type);
        if (!t) continue;
        p.size = p.size + t->sizeIncrement;
        if (p.size < 0.0f) p.size = 0.0f;
        Particle_UpdateColour(p);
        // Runs from 0 to 2 over the life. Alphas 1, 1, 0 at age 75 of 100 give c = 1.5 and alpha
        // 0.5; at c = 1 both formulas give the middle alpha.
        const double c = p.life < 1 ? 1.0 : 2.0 * double(p.age) / double(p.life);
        if (c < 1.0) p.alpha = float((1.0 - c) * t->alpha1 + c * t->alpha2);
        else p.alpha = float((2.0 - c) * t->alpha2 + (c - 1.0) * t->alpha3);
    }
}

// The vertex layout written straight into batch memory; its size must stay the 24 bytes passed to
// GR_Batch_Alloc.
struct ShapeVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(ShapeVertex) == 24);

// Whether a shape particle drawn now puts each texel of its picture on one
// pixel and leaves every pixel whose texel is clear exactly as it was: no
// shader; 2D with the plain view of the whole target, pixel for pixel;
// blending on that takes the source by its alpha and keeps the destination
// whole (normal or additive), so an alpha of 0 adds nothing; no depth or
// stencil writes and no fog; and stage 0's alpha the texture's, alone or
// times the vertex's. Then the clear margin of a picture (see
// g_ParticleShapeTrims) need not be drawn: its fragments change nothing, and
// the texels and coordinates of the rest are the same.
bool DrawsTexelForPixel()
{
    GfxDevice* d = g_pD3DDevice;
    if (!d || g_pCurrentShader || g_b3DMode) return false;
    const CRenderStateCache& rs = g_RenderStateCache;
    if (!rs.GetRenderState(kRS_AlphaBlendEnable) || rs.GetRenderState(kRS_SrcBlend) != GfxBlend_SrcAlpha) return false;
    const uint32_t dest = rs.GetRenderState(kRS_DestBlend);
    if (dest != GfxBlend_InvSrcAlpha && dest != GfxBlend_One) return false;
    // A fragment with alpha 0 can still write depth or stencil, so leaving it out would then be
    // visible in later drawing.
    if ((rs.GetRenderState(kRS_ZEnable) && rs.GetRenderState(kRS_ZWriteEnable)) || rs.GetRenderState(kRS_StencilEnable) ||
        rs.GetRenderState(kRS_FogEnable))
        return false;
    const uint32_t op = d->GetTextureStageState(0, GfxTSS::AlphaOp);
    const uint32_t a1 = d->GetTextureStageState(0, GfxTSS::AlphaArg1), a2 = d->GetTextureStageState(0, GfxTSS::AlphaArg2);
    // At stage 0 the current value is the vertex colour, since no stage comes before it.
    auto vertex = [](uint32_t arg) { return arg == GfxTA_Diffuse || arg == GfxTA_Current; };
    // In each accepted case a texel alpha of 0 gives a result of 0, whatever the vertex alpha is.
    const bool alphaOfTexture = (op == GfxTOP_SelectArg1 && a1 == GfxTA_Texture) ||
                                (op == GfxTOP_SelectArg2 && a2 == GfxTA_Texture) ||
                                (op == GfxTOP_Modulate && ((a1 == GfxTA_Texture && vertex(a2)) ||
                                                           (vertex(a1) && a2 == GfxTA_Texture)));
    // The cut quad relies on its own texture coordinates reaching the picture unchanged.
    if (!alphaOfTexture || d->GetTextureStageState(0, GfxTSS::TexCoordIndex) != 0 ||
        d->GetTextureStageState(0, GfxTSS::TextureTransformFlags) != 0)
        return false;
    GfxRef<GfxSurface> target;
    if (d->GetRenderTarget(0, target.out()) != GfxResult::Ok || !target) return false;
    const GfxSurfaceDesc& desc = target->Desc();
    const GfxViewport vp = d->GetViewport();
    if (vp.x != 0 || vp.y != 0 || vp.width != desc.width || vp.height != desc.height) return false;
    return GR_D3D_MapsPixelForPixel(int(desc.width), int(desc.height));
}

// Draws one particle; false ends the drawing of the system. texelForPixel:
// DrawsTexelForPixel held when the drawing of the system began.
bool DrawParticle(const CParticleSystem* s, const CParticle& p, bool& additiveOn, bool texelForPixel)
{
    // Also guards the division by life in the stretched frame below.
    if (p.life <= 0) return false;
    const CParticleType* t = ParticleType_Get(p.type);
    if (!t) return true;
    // A sprite that no longer exists falls through to the type's shape.
    CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Data(t->sprite) : nullptr;
    CTexture* texture = nullptr;
    int frame = 0;
    if (sprite) {
        const int64_t count = sprite->frameCount;
        if (count <= 0) return false;
        // Stretched animation spreads the frames over the life: 8 frames at age 10 of 40 give
        // frame 2, plus the particle's own image offset. Otherwise the frame advances by one per
        // update.
        if (!t->animate) frame = p.image;
        else if (t->stretch) frame = int(count * p.age / p.life + p.image);
        else frame = int(int64_t(p.image) + p.age);
    } else {
        if (t->shape < 0 || t->shape >= kParticleShapeCount) return false;
        texture = g_ParticleShapeTextures[t->shape];
        if (!texture) return true;
    }
    double a = double(p.angle) + (t->angleRelative ? double(p.direction) : 0.0);
    // The angle and size wiggles both repeat every 16 updates, but use the random number
    // differently so that they do not run in step.
    a += double(t->angleWiggle) * Tri(double((int64_t(p.age) + 2 * int64_t(p.random)) % 16) * 0.25);
    const double size = double(p.size) + double(t->sizeWiggle) * Tri(double((int64_t(p.random) + p.age) % 16) * 0.25);
    // The flag belongs to the caller and lasts across the system's particles, so the blend mode is
    // set only where neighbours differ.
    if (t->additive != additiveOn) {
        GR_Draw_SetBlendMode(t->additive ? 1 : 0);
        additiveOn = t->additive;
    }
    if (sprite) {
        SpriteDraw(sprite, frame, p.x + s->x, p.y + s->y, float(t->xscale * size), float(t->yscale * size), float(a),
                   p.colour, p.alpha);
        return true;
    }
    auto* v = static_cast<ShapeVertex*>(GR_Batch_Alloc(kBatchTriangles, texture, 24, 6));
    if (!v) return true;
    // Whole-pixel centres let an unscaled picture fall texel on pixel, which the trimmed quad
    // below depends on. Sprites keep their fractions.
    const float cx = std::trunc(p.x + s->x), cy = std::trunc(p.y + s->y);
    const float hx = float(t->xscale * size * 32.0), hy = float(t->yscale * size * 32.0);
    // Each row is an offset from the centre and a texture coordinate; the two triangles share the
    // diagonal from top left to bottom right.
    float corner[6][4] = {
        {-hx, -hy, 0, 0}, {hx, -hy, 1, 0}, {hx, hy, 1, 1}, {hx, hy, 1, 1}, {-hx, hy, 0, 1}, {-hx, -hy, 0, 0},
    };
    const uint32_t colour = Colour_ToVertexARGB(p.colour, Colour_AlphaToByte(p.alpha));
    const float z = g_DrawingDepth;
    const ParticleShapeTrim& trim = g_ParticleShapeTrims[t->shape];
    // The exact comparison is intended: any other size would stretch texels over pixels, and the
    // margin would no longer be sure to hold what filtering reads.
    if (texelForPixel && trim.on && std::fabs(a) < 0.01 && hx == float(kParticleShapeHalfSize) &&
        hy == float(kParticleShapeHalfSize)) {
        // Drawn at its picture's size, unrotated, texel for pixel: only the
        // part of the picture that is not clear (with its margin).
        const float x0 = float(trim.left - kParticleShapeHalfSize), x1 = float(trim.right - kParticleShapeHalfSize);
        const float y0 = float(trim.top - kParticleShapeHalfSize), y1 = float(trim.bottom - kParticleShapeHalfSize);
        const float n = float(trim.size);
        const float u0 = float(trim.left) / n, u1 = float(trim.right) / n;
        const float v0 = float(trim.top) / n, v1 = float(trim.bottom) / n;
        const float cut[6][4] = {
            {x0, y0, u0, v0}, {x1, y0, u1, v0}, {x1, y1, u1, v1}, {x1, y1, u1, v1}, {x0, y1, u0, v1}, {x0, y0, u0, v0},
        };
        std::memcpy(corner, cut, sizeof corner);
        ++g_ParticleQuadsTrimmed;
    }
    // Angles under a hundredth of a degree count as unrotated, the same bound the trim uses.
    if (std::fabs(a) < 0.01) {
        for (int i = 0; i < 6; ++i) v[i] = {cx + corner[i][0], cy + corner[i][1], z, colour, corner[i][2], corner[i][3]};
    } else {
        const double r = a * 0.01745329238474369;
        const float c = float(std::cos(r)), sn = float(std::sin(r));
        for (int i = 0; i < 6; ++i) {
            const float dx = corner[i][0], dy = corner[i][1];
            // Turns counterclockwise on screen: at 90 degrees the offset (32, 0) becomes (0, -32),
            // straight up.
            v[i] = {cx + dx * c + dy * sn, cy - dx * sn + dy * c, z, colour, corner[i][2], corner[i][3]};
        }
    }
    return true;
}

} // namespace

CParticleSystem* ParticleSystem_Get(int id)
{
    if (id < 0 || size_t(id) >= g_ParticleSystems.size()) return nullptr;
    return g_ParticleSystems[size_t(id)];
}

int ParticleSystem_Create()
{
    int slot = s_freeSystems.Take();
    if (slot < 0) {
        slot = int(g_ParticleSystems.size());
        g_ParticleSystems.push_back(nullptr);
    }
    g_ParticleSystems[size_t(slot)] = new CParticleSystem();
    DepthsChanged();
    return slot;
}

// Its particles and emitters go with it, since the system holds them by value.
void ParticleSystem_Destroy(int id)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s) return;
    delete s;
    g_ParticleSystems[size_t(id)] = nullptr;
    s_freeSystems.Give(id);
    DepthsChanged();
}

bool ParticleSystem_Exists(int id)
{
    return ParticleSystem_Get(id) != nullptr;
}

// Puts back a fresh system under the same id, so particles, emitters, depth, position and flags
// are all lost.
void ParticleSystem_Clear(int id)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s) *s = CParticleSystem();
    DepthsChanged();
}

void ParticleSystem_DrawOrder(int id, bool oldToNew)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) s->oldToNew = oldToNew;
}

void ParticleSystem_Depth(int id, float depth)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) s->depth = depth;
    DepthsChanged();
}

// The position is added only when drawing, so it shifts living particles at once without touching
// their coordinates.
void ParticleSystem_Position(int id, float x, float y)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) {
        s->x = x;
        s->y = y;
    }
}

void ParticleSystem_AutomaticUpdate(int id, bool on)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) s->automaticUpdate = on;
}

// Decides only whether the system joins the depth list; ParticleSystem_Draw draws it either way.
void ParticleSystem_AutomaticDraw(int id, bool on)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) s->automaticDraw = on;
    DepthsChanged();
}

void ParticleSystem_CreateParticles(int id, float x, float y, int type, int number)
{
    Create(id, x, y, type, nullptr, number);
}

void ParticleSystem_CreateParticlesColour(int id, float x, float y, int type, uint32_t colour, int number)
{
    Create(id, x, y, type, &colour, number);
}

void ParticleSystem_ClearParticles(int id)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) {
        // Swapping with an empty vector also gives the memory back, which clear would not. The
        // emitters stay and go on streaming.
        std::vector<CParticle>().swap(s->particles);
        s->full = false;
    }
}

int ParticleSystem_Count(int id)
{
    const CParticleSystem* s = ParticleSystem_Get(id);
    return s ? int(s->particles.size()) : 0;
}

// Fills in a newborn from its type. The type must be in the table under typeId, because the colour
// rule looks it up by id rather than through t.
void Particle_Setup(CParticle& p, const CParticleType& t, int typeId, float x, float y)
{
    p = CParticle();
    p.alive = true;
    p.type = typeId;
    p.x = p.xprevious = x;
    p.y = p.yprevious = y;
    p.speed = Particle_RandomInRange(t.speedMin, t.speedMax, kDistrLinear);
    p.direction = Particle_RandomInRange(t.directionMin, t.directionMax, kDistrLinear);
    p.angle = Particle_RandomInRange(t.angleMin, t.angleMax, kDistrLinear);
    p.life = Real_ToInt32(Particle_RandomInRange(float(t.lifeMin), float(t.lifeMax), kDistrLinear));
    p.age = 0;
    // Needs type and age set first: age 0 selects the birth rule.
    Particle_UpdateColour(p);
    p.alpha = t.alpha1;
    p.size = Particle_RandomInRange(t.sizeMin, t.sizeMax, kDistrLinear);
    p.image = t.randomImage ? int32_t(Random_Int(10000)) : 0;
    // The fixed phase of this particle's wiggles for its whole life.
    p.random = int32_t(Random_Int(100000));
}

void Particle_VectorToMotion(double vx, double vy, float& direction, float& speed)
{
    // A zero vector keeps the old direction, so a particle brought to rest does not turn.
    double d = direction;
    if (vx != 0.0) {
        const double c = std::atan2(vy, vx) * 180.0 / M_PI;
        // Flips the angle because y grows downwards: (1, 1), right and down, measures 45 and
        // becomes 315.
        d = c <= 0.0 ? -c : 360.0 - c;
    } else if (vy > 0.0) {
        d = 270.0;
    } else if (vy < 0.0) {
        d = 90.0;
    }
    // The kept direction may lie outside 0 to 360 after many increments: -90 becomes 270.
    d = d - std::floor(d / 360.0) * 360.0;
    direction = float(d);
    speed = float(std::sqrt(vx * vx + vy * vy));
}

void ParticleSystem_Update(int id)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s) return;
    Age(id, s);
    Move(s);
    UpdateAppearance(s);
    for (size_t e = 0; e < s->emitters.size(); ++e) {
        // A copy, so nothing here depends on the emitter vector while the burst runs. A negative
        // number passes the test and streams by chance.
        const CParticleEmitter em = s->emitters[e];
        if (em.inUse && em.number != 0) ParticleEmitter_Burst(id, int(e), em.type, em.number);
    }
}

void ParticleSystem_Draw(int id)
{
    const CParticleSystem* s = ParticleSystem_Get(id);
    if (!s) return;
    const bool interpolation = GR_Texture_GetInterpolation();
    bool additiveOn = false;
    // Tested once for the whole system. The blend changes made while drawing switch between normal
    // and additive, and both meet the test.
    const bool texelForPixel = g_bParticleShapeTrim && DrawsTexelForPixel();
    const size_t n = s->particles.size();
    for (size_t k = 0; k < n; ++k) {
        // Newborns are appended, so index 0 is the oldest. Drawing from old to new leaves the
        // newest on top.
        const CParticle& p = s->particles[s->oldToNew ? k : n - 1 - k];
        if (!DrawParticle(s, p, additiveOn, texelForPixel)) break;
    }
    // Later drawing must not inherit the additive mode from the last particle.
    GR_Draw_SetBlendMode(0);
    GR_Texture_SetInterpolation(interpolation);
}

void ParticleSystem_UpdateAll()
{
    ProfileScope profile(kProfParticleSystemUpdateAll);
    for (size_t i = 0; i < g_ParticleSystems.size(); ++i) {
        const CParticleSystem* s = g_ParticleSystems[i];
        if (s && s->automaticUpdate) ParticleSystem_Update(int(i));
    }
}

float ParticleSystem_GetMaxDepth()
{
    const std::vector<DepthEntry>& v = ByDepth();
    return !v.empty() && double(v.front().depth) > kNoDepth ? v.front().depth : float(kNoDepth);
}

float ParticleSystem_GetNextDepth(float depth)
{
    // Strictly below the given depth, so a caller that feeds each answer back in moves down past
    // equal depths and ends at -1e9.
    const std::vector<DepthEntry>& v = ByDepth();
    const size_t i = FirstBelow(v, depth);
    return i < v.size() && double(v[i].depth) > kNoDepth ? v[i].depth : float(kNoDepth);
}

void ParticleSystem_DrawAtDepth(float depth)
{
    // The depths within a hundredth of depth lie together in the order (the
    // distance only grows away from depth); they are drawn by id.
    const std::vector<DepthEntry>& v = ByDepth();
    auto near = [depth](const DepthEntry& e) { return std::fabs(e.depth - depth) < 0.01f; };
    // Starts just after the entries at or above depth and widens both ways to take in near matches
    // on either side.
    size_t from = FirstBelow(v, depth), to = from;
    while (from > 0 && near(v[from - 1])) --from;
    while (to < v.size() && near(v[to])) ++to;
    if (from == to) return;
    // Collected apart because near depths can put ids out of order, and so that drawing does not
    // walk the shared list.
    std::vector<int> ids;
    ids.reserve(to - from);
    for (size_t i = from; i < to; ++i) ids.push_back(v[i].id);
    std::sort(ids.begin(), ids.end());
    for (int id : ids) ParticleSystem_Draw(id);
}

int ParticleEmitter_Create(int id)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s) return -1;
    int e = s->freeEmitters.Take();
    if (e < 0) {
        e = int(s->emitters.size());
        s->emitters.emplace_back();
    }
    // A reused slot still holds the settings of its destroyed emitter.
    s->emitters[size_t(e)] = CParticleEmitter();
    s->emitters[size_t(e)].inUse = true;
    return e;
}

void ParticleEmitter_Destroy(int id, int e)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    // The in-use test keeps a slot from being given back twice, which would later hand the same
    // slot to two emitters.
    if (CParticleEmitter* em = Emitter(s, e); em && em->inUse) {
        em->inUse = false;
        s->freeEmitters.Give(e);
    }
}

void ParticleEmitter_DestroyAll(int id)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) {
        std::vector<CParticleEmitter>().swap(s->emitters);
        // Must go with the vector: old slot numbers would point past the end of an empty table.
        s->freeEmitters.Clear();
    }
}

bool ParticleEmitter_Exists(int id, int e)
{
    return EmitterInUse(id, e) != nullptr;
}

void ParticleEmitter_Clear(int id, int e)
{
    if (CParticleEmitter* em = EmitterInUse(id, e)) {
        *em = CParticleEmitter();
        // The reset must not release the slot, since it is not in the free list.
        em->inUse = true;
    }
}

// Sets the box around the region; the burst carves the ellipse, diamond or line out of it.
void ParticleEmitter_Region(int id, int e, float xmin, float xmax, float ymin, float ymax, int shape, int distribution)
{
    if (CParticleEmitter* em = EmitterInUse(id, e)) {
        em->xmin = xmin;
        em->xmax = xmax;
        em->ymin = ymin;
        em->ymax = ymax;
        em->shape = shape;
        em->distribution = distribution;
    }
}

// Only stores the request; the particles come at the end of each update. 0 stops the stream, and
// -n makes one particle with a chance of one in n.
void ParticleEmitter_Stream(int id, int e, int type, int number)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s) {
        g_DebugConsole->Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    // May write to a destroyed emitter's slot, which has no effect: updates skip it and creation
    // resets it.
    if (CParticleEmitter* em = Emitter(s, e)) {
        em->type = type;
        em->number = number;
    }
}

void ParticleEmitter_Burst(int id, int e, int type, int number)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    const CParticleEmitter* found = EmitterInUse(id, e);
    if (!found) return;
    const CParticleEmitter em = *found;
    int64_t n = number;
    if (n < 0) {
        if (Random_Int(-n) != 0) return;
        n = 1;
    }
    if (!ParticleType_Exists(type)) {
        // One report, as one particle would make, rather than one per particle.
        if (n > 0) Create(id, 0, 0, type, nullptr, 1);
        return;
    }
    // Worked out once before the loop, so no random positions are drawn for particles that would
    // not fit.
    const int64_t room = std::max<int64_t>(0, int64_t(g_ParticleLimit) - int64_t(s->particles.size()));
    if (n > room) {
        if (!s->full)
            g_DebugConsole->Output("part_emitter_burst :: particle system full, %lld of %lld particles not made\n",
                                   (long long)(n - room), (long long)n);
        s->full = true;
        n = room;
    }
    MakeRoom(s->particles, size_t(n));
    for (int64_t placed = 0; placed < n;) {
        // A place in the unit square, stretched to the region's box below.
        float e1 = Particle_RandomInRange(0.0f, 1.0f, em.distribution);
        float e2 = Particle_RandomInRange(0.0f, 1.0f, em.distribution);
        // Inverse gaussian on both axes would crowd the corners. Making one axis linear spreads
        // the points along all four edges.
        if (em.distribution == kDistrInvGaussian && em.shape != kRegionLine) {
            if (Random_Real(1.0) < 0.5) e1 = float(Random_Real(1.0));
            else e2 = float(Random_Real(1.0));
        }
        const double a = double(e1) - 0.5, b = double(e2) - 0.5;
        // Points outside are drawn again without being counted, so exactly n are placed. (0.9,
        // 0.9) gives 0.32 and is redrawn.
        if (em.shape == kRegionEllipse && a * a + b * b > 0.25) continue;
        if (em.shape == kRegionDiamond && std::fabs(a) + std::fabs(b) > 0.5) continue;
        // One fraction for both axes keeps the point on the line from (xmin, ymin) to (xmax,
        // ymax).
        if (em.shape == kRegionLine) e2 = e1;
        // Works for reversed bounds too: from 100 to 0, a fraction of 0.25 gives 75.
        const float x = float(double(em.xmin) + (double(em.xmax) - double(em.xmin)) * double(e1));
        const float y = float(double(em.ymin) + (double(em.ymax) - double(em.ymin)) * double(e2));
        Create(id, x, y, type, nullptr, 1);
        ++placed;
    }
}

void ParticleSystem_FreeSystems()
{
    for (CParticleSystem* s : g_ParticleSystems) delete s;
    g_ParticleSystems.clear();
    g_ParticleSystems.shrink_to_fit();
    s_freeSystems.Clear();
    DepthsChanged();
    std::vector<DepthEntry>().swap(s_byDepth);
    // The effects remember the ids of their two systems, which no longer exist.
    Effect_ForgetSystems();
}

void Particle_Init()
{
    ParticleType_FreeAll();
    ParticleSystem_FreeSystems();
}

// Unlike the other resets this also releases the shape textures, so it needs the graphics device
// to be still there.
void ParticleSystem_FreeAll()
{
    ParticleSystem_FreeSystems();
    ParticleType_FreeAll();
    Particle_FreeShapeTextures();
}

// Starts a run with empty tables and the default limit; the shape textures are kept, as they do
// not depend on the run.
void Particle_ResetRunState()
{
    g_ParticleLimit = kParticleLimitDefault;
    ParticleSystem_FreeSystems();
    ParticleType_FreeAll();
}
