// Putting sprite frames on the screen or a surface: frame choice, culling by
// the bounding radius against the view, and hand-off to the quad emitters.
#include "sprites/Sprite.h"
#include "core/Profile.h"

#include "core/Console.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Primitives.h"
#include "sprites/Animation_Skeleton.h"

#include <algorithm>
#include <cmath>

CInstance* g_DrawingInstance = nullptr;

namespace {

constexpr double kPiSingle = 3.1415927410125732;   // pi in single precision, used as a double

// The product is formed in double and narrowed to float once, so 90 degrees comes out as about
// 1.5707964. The quad emitters take radians, while the vector and skeleton calls in SpriteDraw are
// given the angle as it came in.
float Radians(float degrees)
{
    return float(double(degrees) * kPiSingle / 180.0);
}

float ScaledRadius(float r, float scale)
{
    // A negative scale mirrors the sprite but must not give a negative radius, which would cull
    // sprites that are in view: radius 10 at scale -2 gives 20.
    return float(std::fabs(float(r * scale)));
}

bool SurfaceIsTarget()
{
    // Slot 0 alone decides; the other target slots are not looked at.
    return g_CurrentTargetTextures[0] != nullptr;
}

// True when the circle of radius mx (horizontally) and my (vertically)
// around (x, y) lies wholly outside the view cull rectangle; touching counts
// as visible.
bool Culled(float mx, float my, float x, float y)
{
    // The rectangle is brought up to date first, because v refers to the global itself. Each test
    // compares a radius with how far the centre lies beyond one edge: with top 0, y -10 and my 10
    // the test is 10 < 10, which is false, so the sprite is drawn. A NaN position fails these
    // comparisons too and is therefore not culled.
    GR_UpdateViewCullRect();
    const GR_IntRect& v = g_ViewCullRect;
    return my < double(float(v.top)) - double(y) || my < double(y) - double(float(v.bottom)) ||
           mx < double(float(v.left)) - double(x) || mx < double(x) - double(float(v.right));
}

TPageEntry* FrameEntry(const CSprite* s, int frame)
{
    // The cast turns a negative frame into a huge number, so one comparison rejects both ends of
    // the range.
    return size_t(frame) < s->entries.size() ? s->entries[size_t(frame)] : nullptr;
}

int FrameTexture(const CSprite* s, int frame)
{
    // Two steps lead to the texture id: the frame's place names a page, and the page indexes
    // textures. A frame out of range or without a bitmap has page -1 and gives -1. A page of 0 or
    // more is not checked against textures here, so places and textures must be rebuilt together.
    const int page = size_t(frame) < s->places.size() ? s->places[size_t(frame)].page : -1;
    return page >= 0 ? s->textures[size_t(page)] : -1;
}

void DrawError(const CSprite* s)
{
    g_DebugConsole->Output("Error attempting to draw sprite %s\n", s->name ? s->name : "<undefined>");
}

bool Drawable(const CSprite* s)
{
    // SpriteDraw and SpriteDrawSimple ask this before WrapFrame, so a frame number is not wrapped
    // into an empty range.
    return s && s->frameCount > 0;
}

} // namespace

void SpriteDraw(CSprite* s, int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                float alpha)
{
    ProfileScope profile(kProfSpriteDraw);
    // Skeleton sprites leave before the frame is wrapped or the radius is used: the instance gets
    // the caller's frame number unchanged, and no culling is done for it here.
    if (s && s->kind == kSpriteSkeleton) {
        if (CSkeletonSprite* k = Skeleton_OfSprite(s)) k->DrawInstance(frame, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (!Drawable(s)) return;
    frame = s->WrapFrame(frame);
    if (!g_b3DMode && !g_bProjectionIsOrtho) {
        const float r = float(s->boundingRadius);
        // The larger radius serves both axes because the angle can turn the long side either way.
        // With radius 10 and scales 3 and 1, both are 30: at 90 degrees the stretched width runs
        // vertically, and a vertical radius of 10 would drop it too early.
        const float m = std::max(ScaledRadius(r, xscale), ScaledRadius(r, yscale));
        if (Culled(m, m, x, y)) return;
    }
    if (s->kind == kSpriteVector) {
        s->DrawVector(frame, float(s->originX), float(s->originY), x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    const float rad = Radians(angle);
    // hasFrames picks the source: a page entry when the sprite has them, else a texture id found
    // through places. Both emitters report failure by returning false.
    bool ok = s->hasFrames ? GR_TPE_DrawExt(FrameEntry(s, frame), float(s->originX), float(s->originY), x, y, xscale,
                                            yscale, rad, colour, alpha)
                           : GR_Texture_DrawExt(FrameTexture(s, frame), float(s->originX), float(s->originY), x, y,
                                                xscale, yscale, rad, colour, alpha);
    if (!ok) DrawError(s);
}

void SpriteDrawSimple(CSprite* s, int frame, float x, float y)
{
    ProfileScope profile(kProfSpriteDrawSimple);
    if (s && s->kind == kSpriteSkeleton) {
        // The caller passes no colour or alpha, so the skeleton is drawn in white with the current
        // draw alpha.
        if (CSkeletonSprite* k = Skeleton_OfSprite(s))
            k->DrawInstance(frame, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFF, float(GR_Draw_GetAlpha()));
        return;
    }
    if (!Drawable(s)) return;
    frame = s->WrapFrame(frame);
    if (!SurfaceIsTarget() && !g_bProjectionIsOrtho) {
        const float r = float(s->boundingRadius);
        if (Culled(r, r, x, y)) return;
    }
    if (s->kind == kSpriteVector) {
        s->DrawVector(frame, float(s->originX), float(s->originY), x, y, 1, 1, 0, 0xFFFFFFFFu, 1);
        return;
    }
    // Without scale or rotation the origin is a plain subtraction: x 100 with originX 16 draws
    // from 84.
    const float px = float(x - float(s->originX)), py = float(y - float(s->originY));
    bool ok = s->hasFrames ? GR_TPE_Draw(FrameEntry(s, frame), px, py) : GR_Texture_Draw(FrameTexture(s, frame), px, py);
    if (!ok) DrawError(s);
}

void CSprite::DrawStretched(int frame, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    // The sprite's own width and height are divisors below, so zero must be turned away here along
    // with empty targets.
    if (frameCount <= 0 || w <= 0 || h <= 0 || width <= 0 || height <= 0) return;
    if (kind != kSpriteBitmap && kind != kSpriteVector) return;
    frame = WrapFrame(frame);
    // The scale is the wanted size over the sprite's size: a sprite 64 wide stretched to 160 gets
    // 2.5. The origin is passed as 0, so (x, y) is the top-left corner and not the origin point.
    const float xs = float(double(w) / double(width)), ys = float(double(h) / double(height));
    if (kind == kSpriteVector) {
        DrawVector(frame, 0, 0, x, y, xs, ys, 0, colour, alpha);
        return;
    }
    bool ok = hasFrames ? GR_TPE_DrawExt(FrameEntry(this, frame), 0, 0, x, y, xs, ys, 0, colour, alpha)
                        : GR_Texture_DrawExt(FrameTexture(this, frame), 0, 0, x, y, xs, ys, 0, colour, alpha);
    if (!ok) DrawError(this);
}

void CSprite::DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha)
{
    // The four free corners are supported through page entries alone; a sprite without them is
    // skipped with no message.
    if (frameCount <= 0 || !hasFrames) return;
    frame = WrapFrame(frame);
    if (!GR_TPE_DrawPos(FrameEntry(this, frame), x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) DrawError(this);
}

void CSprite::DrawPart(int frame, float left, float top, float w, float h, float x, float y, float xscale,
                       float yscale, uint32_t colour, float alpha)
{
    // The sprite's origin takes no part in this call, so a caller that wants it honoured must work
    // it into x and y.
    if (frameCount <= 0 || kind != kSpriteBitmap) return;
    frame = WrapFrame(frame);
    bool ok = hasFrames ? GR_TPE_DrawPart(FrameEntry(this, frame), left, top, w, h, x, y, xscale, yscale, 0, colour,
                                          alpha)
                        : GR_Texture_DrawPart(FrameTexture(this, frame), left, top, w, h, x, y, xscale, yscale, 0,
                                              colour, alpha);
    if (!ok) DrawError(this);
}

void CSprite::DrawGeneral(int frame, float left, float top, float w, float h, float x, float y, float xscale,
                          float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    if (frameCount <= 0 || kind != kSpriteBitmap) return;
    frame = WrapFrame(frame);
    if (!SurfaceIsTarget() && !g_bProjectionIsOrtho) {
        const float r = float(boundingRadius);
        if (Culled(ScaledRadius(r, xscale), ScaledRadius(r, yscale), x, y)) return;
    }
    const float rad = Radians(angle);
    bool ok = hasFrames ? GR_TPE_DrawGeneral(FrameEntry(this, frame), left, top, w, h, x, y, xscale, yscale, rad, c1,
                                             c2, c3, c4, alpha)
                        : GR_Texture_DrawGeneral(FrameTexture(this, frame), left, top, w, h, x, y, xscale, yscale,
                                                 rad, c1, c2, c3, c4, alpha);
    if (!ok) DrawError(this);
}

void CSprite::DrawTiled(int frame, float x, float y, float xscale, float yscale, int htiled, int vtiled, float rx,
                        float ry, float rw, float rh, uint32_t colour, float alpha)
{
    // Vector sprites are handled first because the bitmap test below would turn them away. They
    // receive the region, but not the two tiling flags.
    if (frameCount > 0 && kind == kSpriteVector) {
        DrawVectorTiled(WrapFrame(frame), x, y, xscale, yscale, rx, ry, rw, rh, colour, alpha);
        return;
    }
    if (frameCount <= 0 || kind != kSpriteBitmap) return;
    frame = WrapFrame(frame);
    // The region rx, ry, rw, rh is passed on the texture path; the page entry path works from the
    // two tiling flags alone.
    bool ok = hasFrames ? GR_TPE_DrawTiled(FrameEntry(this, frame), float(originX), float(originY), x, y, xscale,
                                           yscale, htiled != 0, vtiled != 0, colour, alpha)
                        : GR_Texture_DrawTiled(FrameTexture(this, frame), float(originX), float(originY), x, y,
                                               xscale, yscale, htiled != 0, vtiled != 0, rx, ry, rw, rh, colour,
                                               alpha);
    if (!ok) DrawError(this);
}
