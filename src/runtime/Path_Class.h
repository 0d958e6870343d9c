// A path: control points (position and a speed factor in percent) that are
// followed straight from point to point or smoothed into a curve of
// quadratic pieces, open or closed. The computed points (with the distance
// along the path) are what instances follow and what is drawn; they are
// rebuilt on the first read after an edit, so a run of edits costs one
// rebuild.
#pragma once
#include <cstdint>
#include <vector>

struct PathPoint {
    float x = 0.0f, y = 0.0f, speed = 0.0f;
};

struct PathComputedPoint {
    float x = 0.0f, y = 0.0f, speed = 0.0f, distance = 0.0f;
};

constexpr int kPathStraight = 0;
constexpr int kPathSmooth = 1;
constexpr int kPathMaxPrecision = 8;
constexpr int kPathDefaultPrecision = 4;

class CPath {
public:
    // The control point i; a zero point outside them.
    const PathPoint& GetPoint(int index) const;
    // The position at t (0 start .. 1 end): (0, 0, 100) without computed
    // points; the first point for one point, a length of 0, t <= 0 or a t
    // that is not finite; the last for t >= 1; else linear between the two
    // computed points around length x t.
    PathPoint GetPosition(double t) const;
    float GetX(double t) const { return GetPosition(t).x; }
    float GetY(double t) const { return GetPosition(t).y; }
    float GetSpeed(double t) const { return GetPosition(t).speed; }
    float GetLength() const;
    // The sum over computed segments of length / (mean speed / 100);
    // segments of length 0 add nothing.
    float GetTime() const;
    int GetNumber() const { return int(m_points.size()); }
    int GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int GetPrecision() const { return m_precision; }
    // The computed points (rebuilt first when the path was edited).
    const std::vector<PathComputedPoint>& Computed() const;

    // Values above 1, negatives included, give straight.
    void SetKind(int kind);
    void SetClosed(bool closed);
    // Clamped to 0..8.
    void SetPrecision(int precision);
    // Appends; returns the new point's index.
    int AddPoint(float x, float y, float speed);
    // Ignored for index < 0 or index > count.
    void InsertPoint(int index, float x, float y, float speed);
    // Ignored outside 0..count-1.
    void ChangePoint(int index, float x, float y, float speed);
    void DeletePoint(int index);
    void Clear();
    void Reverse();
    void Shift(float dx, float dy);
    // About the centre of the control points' bounding box.
    void Mirror();
    void Flip();
    void Rotate(float degrees);
    void Rescale(float sx, float sy);
    void Append(const CPath& other);
    // Kind, closed, precision and the control points.
    void CopyFrom(const CPath& other);

    // The centre of the control points' bounding box ((0, 0) without points).
    void Centre(float* cx, float* cy) const;

private:
    void Edited() { m_dirty = true; }
    void Rebuild() const;
    void ComputeStraight() const;
    void ComputeSmooth() const;
    void Subdivide(int depth, PathComputedPoint a, PathComputedPoint b, PathComputedPoint c) const;

    std::vector<PathPoint> m_points;
    int m_kind = kPathStraight;
    bool m_closed = true;
    int m_precision = kPathDefaultPrecision;

    // Computed on demand.
    mutable bool m_dirty = true;
    mutable std::vector<PathComputedPoint> m_computed;
    // The distances of the computed points again, packed, for the lookup.
    mutable std::vector<float> m_distances;
    mutable float m_length = 0.0f;
    mutable float m_time = 0.0f;
};
