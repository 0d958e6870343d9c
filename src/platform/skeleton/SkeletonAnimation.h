// Animations: timelines of keys that set bone, slot and draw-order values of a
// skeleton at a time, with the curve each key takes to the next.
#pragma once

#include <memory>
#include <string>
#include <vector>

class SkelSkeleton;
class SkelMeshAttachment;

struct SkelCurve {
    enum Kind : unsigned char { Linear, Stepped, Bezier };
    Kind kind = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;  // Bézier control points; x within 0..1

    // Eased fraction for a fraction x (0..1) of the way between two keys.
    float Apply(float x) const;
};

enum class SkelTimelineType { Rotate, Translate, Scale, Attachment, Color, DrawOrder, Deform, Event };

class SkelTimeline {
public:
    explicit SkelTimeline(SkelTimelineType type) : type(type) {}
    virtual ~SkelTimeline() = default;
    // Sets the skeleton's values at `time`, moving each a fraction `alpha`
    // from its current value towards the keyed one.
    virtual void Apply(SkelSkeleton& skeleton, float time, float alpha) const = 0;
    // Puts what this timeline sets back to the setup pose.
    virtual void ResetToSetup(SkelSkeleton&) const {}
    float Duration() const { return times.empty() ? 0.0f : times.back(); }

    const SkelTimelineType type;
    std::vector<float> times;               // ascending
    // Index of the last key at or before `time`; -1 before the first.
    int KeyAt(float time) const;
};

// Rotate (one value per key, degrees added to the setup rotation), translate
// (x, y added to the setup position) and scale (x, y multiplying the setup scale).
class SkelBoneTimeline : public SkelTimeline {
public:
    SkelBoneTimeline(SkelTimelineType type, int bone) : SkelTimeline(type), bone(bone) {}
    void Apply(SkelSkeleton& skeleton, float time, float alpha) const override;
    void ResetToSetup(SkelSkeleton& skeleton) const override;
    int Stride() const { return type == SkelTimelineType::Rotate ? 1 : 2; }
    // The keyed values at `time`; false before the first key.
    bool Sample(float time, float* out) const;

    int bone;
    std::vector<float> values;              // Stride() per key
    std::vector<SkelCurve> curves;          // per key, towards the next
};

class SkelColorTimeline : public SkelTimeline {
public:
    explicit SkelColorTimeline(int slot) : SkelTimeline(SkelTimelineType::Color), slot(slot) {}
    void Apply(SkelSkeleton& skeleton, float time, float alpha) const override;
    void ResetToSetup(SkelSkeleton& skeleton) const override;
    int slot;
    std::vector<float> values;              // r, g, b, a per key (0..1)
    std::vector<SkelCurve> curves;
};

class SkelAttachmentTimeline : public SkelTimeline {
public:
    explicit SkelAttachmentTimeline(int slot) : SkelTimeline(SkelTimelineType::Attachment), slot(slot) {}
    void Apply(SkelSkeleton& skeleton, float time, float alpha) const override;
    int slot;
    std::vector<std::string> names;         // empty: no attachment
};

class SkelDrawOrderTimeline : public SkelTimeline {
public:
    SkelDrawOrderTimeline() : SkelTimeline(SkelTimelineType::DrawOrder) {}
    void Apply(SkelSkeleton& skeleton, float time, float alpha) const override;
    std::vector<std::vector<int>> orders;   // slot indexes in drawing order; empty: the setup order
};

class SkelDeformTimeline : public SkelTimeline {
public:
    SkelDeformTimeline(int slot, const SkelMeshAttachment* mesh)
        : SkelTimeline(SkelTimelineType::Deform), slot(slot), mesh(mesh) {}
    void Apply(SkelSkeleton& skeleton, float time, float alpha) const override;
    void ResetToSetup(SkelSkeleton& skeleton) const override;
    int slot;
    const SkelMeshAttachment* mesh;         // applies only while the slot shows this mesh
    std::vector<std::vector<float>> frames; // DeformLength() floats per key, ready to use
    std::vector<SkelCurve> curves;
};

// Events are read so that skeletons carrying them load; nothing listens yet.
class SkelEventTimeline : public SkelTimeline {
public:
    SkelEventTimeline() : SkelTimeline(SkelTimelineType::Event) {}
    void Apply(SkelSkeleton&, float, float) const override {}
    std::vector<int> events;                // index into the skeleton data's events
};

class SkelAnimation {
public:
    std::string name;
    float duration = 0;                     // seconds: the last key of any timeline
    std::vector<std::unique_ptr<SkelTimeline>> timelines;

    // Applies every timeline at `time` (taken modulo the duration when looping).
    void Apply(SkelSkeleton& skeleton, float time, bool loop, float alpha) const;
    void ResetToSetup(SkelSkeleton& skeleton) const;
};
