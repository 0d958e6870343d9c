/*
 * Turns a time into skeleton values. SkelAnimation::Apply wraps the time and runs its timelines in
 * list order; a timeline finds its key with KeyAt, and the interpolated kinds get an eased
 * fraction from Between and SkelCurve::Apply, then blend the result in by alpha. Before its first
 * key a timeline changes nothing, and past its last key it holds the last values. The order of
 * timelines matters, since a deform timeline acts only if its mesh is already the slot's
 * attachment.
 */
#include "platform/skeleton/SkeletonAnimation.h"

#include "platform/skeleton/SkeletonPose.h"

#include <algorithm>
#include <cmath>

namespace {

// A turn of d degrees taken the shorter way round: -180 <= result < 180.
float Shortest(float d) { return d - 360.0f * std::floor((d + 180.0f) / 360.0f); }

// One coordinate of a cubic Bézier whose ends are fixed at 0 and 1, so the first end's term drops
// out. With t 0.5, p1 0 and p2 1 it gives 0.375 + 0.125 = 0.5.
float Bezier1(float t, float p1, float p2)
{
    const float u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

// Key i (times[i] <= time < times[i + 1]) and the eased fraction between the
// two; false when time is past the last key (use the last values as they are).
bool Between(const std::vector<float>& times, const std::vector<SkelCurve>& curves, int i, float time, float& y)
{
    // No next key to blend towards; y is left unset, so callers must not read it after false.
    if (i + 1 >= static_cast<int>(times.size())) return false;
    const float span = times[i + 1] - times[i];
    const float x = span > 0 ? (time - times[i]) / span : 1.0f;
    y = curves[i].Apply(std::clamp(x, 0.0f, 1.0f));
    return true;
}

} // namespace

float SkelCurve::Apply(float x) const
{
    switch (kind) {
    case Linear: return x;
    case Stepped: return x < 1.0f ? 0.0f : 1.0f;
    case Bezier: break;
    }
    // The curve runs from (0, 0) to (1, 1); x(t) rises with t because both
    // control x values lie within 0..1. Newton steps find t for x, kept
    // inside a shrinking bracket (halving when a step would leave it).
    float lo = 0, hi = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        const float f = Bezier1(t, cx1, cx2) - x;
        if (std::fabs(f) < 1e-7f) break;
        if (f < 0) lo = t;
        else hi = t;
        const float u = 1 - t;
        const float slope = 3 * u * u * cx1 + 6 * u * t * (cx2 - cx1) + 3 * t * t * (1 - cx2);
        // A nearly flat slope would throw the step far off, so lo - 1 is chosen to fall outside
        // the bracket and make the next line halve it instead.
        float next = slope > 1e-6f ? t - f / slope : lo - 1;
        if (!(next > lo && next < hi)) next = (lo + hi) / 2;
        if (next == t) break;
        t = next;
    }
    return Bezier1(t, cy1, cy2);
}

int SkelTimeline::KeyAt(float time) const
{
    // upper_bound finds the first key later than time, and the one before it is wanted. With keys
    // at 0, 1, 1, 2 and time 1 the result is 2: the later of two equal keys wins.
    return static_cast<int>(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
}

bool SkelBoneTimeline::Sample(float time, float* out) const
{
    const int i = KeyAt(time);
    if (i < 0) return false;
    const int n = Stride();
    const float* v0 = &values[i * n];
    float y;
    if (!Between(times, curves, i, time, y)) {
        for (int k = 0; k < n; ++k) out[k] = v0[k];
        return true;
    }
    const float* v1 = &values[(i + 1) * n];
    // Blends the shorter way round: from 170 to -170 the difference -340 becomes 20, so halfway is
    // 180 and not 0.
    if (type == SkelTimelineType::Rotate) out[0] = v0[0] + Shortest(v1[0] - v0[0]) * y;
    else
        for (int k = 0; k < n; ++k) out[k] = v0[k] + (v1[k] - v0[k]) * y;
    return true;
}

void SkelBoneTimeline::Apply(SkelSkeleton& skeleton, float time, float alpha) const
{
    float v[2];
    if (!Sample(time, v)) return;
    SkelBone& bone = *skeleton.bones[this->bone];
    const SkelBoneData& setup = bone.data;
    switch (type) {
    case SkelTimelineType::Rotate: {
        const float target = setup.rotation + v[0];
        // Full alpha stores the target as it is; a partial one turns the shorter way, so a bone at
        // 350 with target 10 and alpha 0.5 goes to 360.
        bone.rotation = alpha >= 1 ? target : bone.rotation + Shortest(target - bone.rotation) * alpha;
        break;
    }
    case SkelTimelineType::Translate:
        // The target is absolute, so repeated calls do not pile up: setup 10, key 5, current 11
        // and alpha 0.5 give 13.
        bone.x += (setup.x + v[0] - bone.x) * alpha;
        bone.y += (setup.y + v[1] - bone.y) * alpha;
        break;
    case SkelTimelineType::Scale:
        bone.scaleX += (setup.scaleX * v[0] - bone.scaleX) * alpha;
        bone.scaleY += (setup.scaleY * v[1] - bone.scaleY) * alpha;
        break;
    default: break;
    }
}

void SkelBoneTimeline::ResetToSetup(SkelSkeleton& skeleton) const
{
    SkelBone& bone = *skeleton.bones[this->bone];
    switch (type) {
    case SkelTimelineType::Rotate: bone.rotation = bone.data.rotation; break;
    case SkelTimelineType::Translate: bone.x = bone.data.x; bone.y = bone.data.y; break;
    case SkelTimelineType::Scale: bone.scaleX = bone.data.scaleX; bone.scaleY = bone.data.scaleY; break;
    default: break;
    }
}

void SkelColorTimeline::Apply(SkelSkeleton& skeleton, float time, float alpha) const
{
    const int i = KeyAt(time);
    if (i < 0) return;
    float c[4];
    float y;
    const float* v0 = &values[i * 4];
    if (Between(times, curves, i, time, y)) {
        const float* v1 = &values[(i + 1) * 4];
        for (int k = 0; k < 4; ++k) c[k] = v0[k] + (v1[k] - v0[k]) * y;
    } else {
        for (int k = 0; k < 4; ++k) c[k] = v0[k];
    }
    SkelSlot& s = *skeleton.slots[slot];
    s.r += (c[0] - s.r) * alpha;
    s.g += (c[1] - s.g) * alpha;
    s.b += (c[2] - s.b) * alpha;
    s.a += (c[3] - s.a) * alpha;
}

void SkelColorTimeline::ResetToSetup(SkelSkeleton& skeleton) const
{
    SkelSlot& s = *skeleton.slots[slot];
    s.r = s.data.r;
    s.g = s.data.g;
    s.b = s.data.b;
    s.a = s.data.a;
}

void SkelAttachmentTimeline::Apply(SkelSkeleton& skeleton, float time, float) const
{
    const int i = KeyAt(time);
    if (i < 0) return;
    SkelSlot& s = *skeleton.slots[slot];
    // An attachment cannot be blended, so alpha is ignored and the key's name is looked up and set
    // at once.
    s.SetAttachment(names[i].empty() ? nullptr : skeleton.GetAttachment(slot, names[i]));
}

void SkelDrawOrderTimeline::Apply(SkelSkeleton& skeleton, float time, float) const
{
    const int i = KeyAt(time);
    if (i < 0) return;
    const std::vector<int>& order = orders[i];
    // order[k] is the slot drawn at position k, so {2, 0, 1} draws slot 2 first. A non-empty order
    // needs a valid slot index for every position.
    for (size_t k = 0; k < skeleton.drawOrder.size(); ++k)
        skeleton.drawOrder[k] = skeleton.slots[order.empty() ? k : order[k]].get();
}

void SkelDeformTimeline::Apply(SkelSkeleton& skeleton, float time, float alpha) const
{
    SkelSlot& s = *skeleton.slots[slot];
    if (s.Attachment() != static_cast<const SkelAttachment*>(mesh)) return;
    const int i = KeyAt(time);
    if (i < 0) return;
    const size_t n = frames[i].size();
    // A buffer already of this size is kept, so that blending continues from its current values.
    if (s.deform.size() != n) {
        // Start from the undeformed mesh: its own vertices, or no offsets when weighted.
        if (mesh->Weighted()) s.deform.assign(n, 0.0f);
        else s.deform = mesh->vertices;
    }
    const float* v0 = frames[i].data();
    float y;
    const bool between = Between(times, curves, i, time, y);
    // Past the last key both ends are the same frame and y is 0, which avoids reading frames[i +
    // 1].
    const float* v1 = between ? frames[i + 1].data() : v0;
    if (!between) y = 0;
    for (size_t k = 0; k < n; ++k) {
        const float target = v0[k] + (v1[k] - v0[k]) * y;
        s.deform[k] += (target - s.deform[k]) * alpha;
    }
}

void SkelDeformTimeline::ResetToSetup(SkelSkeleton& skeleton) const
{
    SkelSlot& s = *skeleton.slots[slot];
    if (s.Attachment() == static_cast<const SkelAttachment*>(mesh)) s.deform.clear();
}

void SkelAnimation::Apply(SkelSkeleton& skeleton, float time, bool loop, float alpha) const
{
    // With duration 2, time 5 becomes 1 and time 2 becomes 0. A zero duration is left out because
    // fmod by zero gives NaN.
    if (loop && duration > 0) time = std::fmod(time, duration);
    for (const auto& t : timelines) t->Apply(skeleton, time, alpha);
}

void SkelAnimation::ResetToSetup(SkelSkeleton& skeleton) const
{
    // Attachment, draw-order and event timelines inherit the empty ResetToSetup, so this leaves
    // the slots' attachments and the drawing order as they are.
    for (const auto& t : timelines) t->ResetToSetup(skeleton);
}
