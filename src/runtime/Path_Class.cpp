/*
 * Keeps a path's control points and derives from them the points along the line, its length and
 * its travel time. Each change to the control points or settings ends in Edited(), and the derived
 * data is made again only when a getter finds m_dirty set. Rebuild first emits points, straight or
 * smooth, then adds running distances over them, and GetPosition searches those distances. Code
 * that reads the derived members directly must therefore go through Computed() or another
 * rebuilding getter first.
 */
#include "runtime/Path_Class.h"

#include <algorithm>
#include <cmath>

namespace {

// GetPoint returns a reference, so its answer for a bad index needs an object that outlives the
// call.
const PathPoint kZeroPoint{};
// Pi as the path rotation uses it (single precision).
constexpr float kPathPi = 3.1415927f;
// Pieces whose control legs are at most 4 pixels long are not split further.
constexpr float kFlatEnough = 16.0f;

// The distance stays 0 here and in Mid; Rebuild fills it in once the whole point list exists.
PathComputedPoint FromControl(const PathPoint& p)
{
    return {p.x, p.y, p.speed, 0.0f};
}

PathComputedPoint Mid(const PathComputedPoint& a, const PathComputedPoint& b)
{
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f, 0.0f};
}

// The squared distance saves a root; kFlatEnough is squared to match (4 * 4 = 16).
float Distance2(const PathComputedPoint& a, const PathComputedPoint& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

} // namespace

const PathPoint& CPath::GetPoint(int index) const
{
    return index >= 0 && index < GetNumber() ? m_points[size_t(index)] : kZeroPoint;
}

void CPath::SetKind(int kind)
{
    // The cast turns negative kinds into huge numbers, so one comparison catches both ends: -1
    // becomes 4294967295 and gives a straight path.
    m_kind = uint32_t(kind) > 1u ? kPathStraight : kind;
    Edited();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    Edited();
}

void CPath::SetPrecision(int precision)
{
    // This is the depth handed to Subdivide. At 0 an open smooth path keeps only its two end
    // points, and a closed one has no computed points.
    m_precision = std::clamp(precision, 0, kPathMaxPrecision);
    Edited();
}

int CPath::AddPoint(float x, float y, float speed)
{
    m_points.push_back({x, y, speed});
    Edited();
    return GetNumber() - 1;
}

void CPath::InsertPoint(int index, float x, float y, float speed)
{
    // An index equal to the count is allowed and appends; ChangePoint and DeletePoint refuse it.
    if (index < 0 || index > GetNumber()) return;
    m_points.insert(m_points.begin() + index, PathPoint{x, y, speed});
    Edited();
}

void CPath::ChangePoint(int index, float x, float y, float speed)
{
    if (index < 0 || index >= GetNumber()) return;
    m_points[size_t(index)] = {x, y, speed};
    Edited();
}

void CPath::DeletePoint(int index)
{
    if (index < 0 || index >= GetNumber()) return;
    m_points.erase(m_points.begin() + index);
    Edited();
}

void CPath::Clear()
{
    m_points.clear();
    m_points.shrink_to_fit();
    m_computed.clear();
    m_computed.shrink_to_fit();
    m_distances.clear();
    m_distances.shrink_to_fit();
    Edited();
}

void CPath::Reverse()
{
    std::reverse(m_points.begin(), m_points.end());
    Edited();
}

void CPath::Shift(float dx, float dy)
{
    for (PathPoint& p : m_points) {
        p.x += dx;
        p.y += dy;
    }
    Edited();
}

void CPath::Centre(float* cx, float* cy) const
{
    *cx = *cy = 0.0f;
    if (m_points.empty()) return;
    // The centre is the middle of the bounding box, not the mean of the points: x values 0, 0 and
    // 10 give 5.
    float minX = m_points[0].x, maxX = minX, minY = m_points[0].y, maxY = minY;
    for (const PathPoint& p : m_points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    *cx = (minX + maxX) / 2.0f;
    *cy = (minY + maxY) / 2.0f;
}

void CPath::Mirror()
{
    float cx, cy;
    Centre(&cx, &cy);
    for (PathPoint& p : m_points) p.x = 2.0f * cx - p.x;
    Edited();
}

void CPath::Flip()
{
    float cx, cy;
    Centre(&cx, &cy);
    for (PathPoint& p : m_points) p.y = 2.0f * cy - p.y;
    Edited();
}

void CPath::Rotate(float degrees)
{
    float cx, cy;
    Centre(&cx, &cy);
    const float a = degrees * kPathPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    for (PathPoint& p : m_points) {
        // Both offsets are taken before p.x is overwritten, because each new coordinate needs
        // both. At 90 degrees the offset (10, 0) becomes (0, -10), a counter-clockwise turn where
        // y grows downwards.
        const float x = p.x - cx, y = p.y - cy;
        // The turned offset first, then the centre back, each rounded in
        // single precision in that order.
        p.x = (x * c + y * s) + cx;
        p.y = (y * c - x * s) + cy;
    }
    Edited();
}

void CPath::Rescale(float sx, float sy)
{
    float cx, cy;
    Centre(&cx, &cy);
    for (PathPoint& p : m_points) {
        p.x = cx + (p.x - cx) * sx;
        p.y = cy + (p.y - cy) * sy;
    }
    Edited();
}

void CPath::Append(const CPath& other)
{
    // A copy first: other may be this path.
    const std::vector<PathPoint> more = other.m_points;
    m_points.insert(m_points.end(), more.begin(), more.end());
    Edited();
}

void CPath::CopyFrom(const CPath& other)
{
    if (&other == this) return;
    m_kind = other.m_kind;
    m_closed = other.m_closed;
    m_precision = other.m_precision;
    m_points = other.m_points;
    Edited();
}

// ---------------------------------------------------------------------------
// Computed points

void CPath::ComputeStraight() const
{
    for (const PathPoint& p : m_points) m_computed.push_back(FromControl(p));
    // Repeating the first point gives the closing segment a length and a time like the others.
    if (m_closed && !m_points.empty()) m_computed.push_back(FromControl(m_points[0]));
}

// Emits the points of the quadratic piece a-b-c (b its control point) after
// a, splitting at the middle (de Casteljau) for up to depth passes and
// recursing into a first half whose control leg is still long.
void CPath::Subdivide(int depth, PathComputedPoint a, PathComputedPoint b, PathComputedPoint c) const
{
    for (int pass = 0; pass < depth; ++pass) {
        // The curve's point at its middle, (a + 2b + c) / 4: for x values 0, 8 and 8 it is 6.
        const PathComputedPoint m{(a.x + 2.0f * b.x + c.x) / 4.0f, (a.y + 2.0f * b.y + c.y) / 4.0f,
                                  (a.speed + 2.0f * b.speed + c.speed) / 4.0f, 0.0f};
        // The first half goes in before m, which keeps the points in path order. Its depth is
        // smaller on each pass, so the recursion ends, and one piece yields at most 2^depth - 1
        // points (15 for depth 4).
        if (Distance2(a, b) > kFlatEnough) Subdivide(depth - pass - 1, a, Mid(a, b), m);
        m_computed.push_back(m);
        // The second half runs from m to c with Mid(b, c) as control point, handled by the next
        // pass instead of a call. Neither a nor c is ever emitted here.
        if (!(Distance2(b, c) > kFlatEnough)) return;
        a = m;
        b = Mid(b, c);
    }
}

void CPath::ComputeSmooth() const
{
    const int k = GetNumber();
    if (k == 0) return;
    if (!m_closed) m_computed.push_back(FromControl(m_points[0]));
    // Each piece bends around point i, between the middles of its two neighbouring legs. With 4
    // points an open path has pieces at points 1 and 2; a closed path of 3 also wraps, its last
    // piece using points 2, 0 and 1. An open path of one or two points has no pieces.
    const int last = m_closed ? k : k - 2;
    for (int i = 1; i <= last; ++i) {
        const PathComputedPoint prev = FromControl(m_points[size_t((i - 1) % k)]);
        const PathComputedPoint cur = FromControl(m_points[size_t(i % k)]);
        const PathComputedPoint next = FromControl(m_points[size_t((i + 1) % k)]);
        Subdivide(m_precision, Mid(prev, cur), cur, Mid(cur, next));
    }
    if (m_closed) {
        // At precision 0 nothing was emitted, and front() needs a non-empty list.
        if (!m_computed.empty()) m_computed.push_back(m_computed.front());
    } else {
        m_computed.push_back(FromControl(m_points[size_t(k - 1)]));
    }
}

void CPath::Rebuild() const
{
    m_dirty = false;
    m_computed.clear();
    if (m_kind == kPathSmooth) ComputeSmooth();
    else ComputeStraight();
    m_length = 0.0f;
    // Speed is in hundredths of a pixel per unit of time, averaged over the segment: 30 pixels
    // between speeds 100 and 200 take 30 / 1.5 = 20.
    m_time = 0.0f;
    m_distances.clear();
    if (m_computed.empty()) return;
    m_computed[0].distance = 0.0f;
    for (size_t i = 1; i < m_computed.size(); ++i) {
        const PathComputedPoint& a = m_computed[i - 1];
        PathComputedPoint& b = m_computed[i];
        const float d = float(std::hypot(double(b.x) - double(a.x), double(b.y) - double(a.y)));
        m_length += d;
        b.distance = m_length;
        // A segment without length takes no time (and has no speed to divide by).
        if (d > 0.0f) m_time += d / ((a.speed + b.speed) / 2.0f / 100.0f);
    }
    // A plain copy of the distances, index for index with m_computed, for the binary search in
    // GetPosition.
    m_distances.reserve(m_computed.size());
    for (const PathComputedPoint& c : m_computed) m_distances.push_back(c.distance);
}

const std::vector<PathComputedPoint>& CPath::Computed() const
{
    if (m_dirty) Rebuild();
    // This refers to the cache itself, so a rebuild after an edit changes or invalidates what the
    // caller holds.
    return m_computed;
}

float CPath::GetLength() const
{
    if (m_dirty) Rebuild();
    return m_length;
}

float CPath::GetTime() const
{
    if (m_dirty) Rebuild();
    return m_time;
}

PathPoint CPath::GetPosition(double t) const
{
    // This call must come before m_length is read, since it may rebuild it.
    const std::vector<PathComputedPoint>& pts = Computed();
    if (pts.empty()) return {0.0f, 0.0f, 100.0f};
    const PathComputedPoint& first = pts.front();
    // Infinity and NaN also give the first point, even though finite values from 1 up give the
    // last.
    if (pts.size() == 1 || m_length == 0.0f || !std::isfinite(t) || t <= 0.0) return {first.x, first.y, first.speed};
    const PathComputedPoint& last = pts.back();
    if (t >= 1.0) return {last.x, last.y, last.speed};
    const double d = double(m_length) * t;
    // The last point whose distance <= d, at most the one before the last.
    auto it = std::upper_bound(m_distances.begin(), m_distances.end(), d,
                               [](double v, float distance) { return v < double(distance); });
    // The search finds the first distance beyond d, so the segment starts one entry earlier. With
    // distances 0, 40 and 100 and d = 50 it finds entry 2, giving i = 1 and f = 10 / 60. Among
    // equal distances the last is taken, which steps over segments without length.
    size_t i = it == m_distances.begin() ? 0 : size_t(it - m_distances.begin()) - 1;
    // Keeps i + 1 inside the list should d reach the full length through rounding.
    i = std::min(i, pts.size() - 2);
    const PathComputedPoint& a = pts[i];
    const PathComputedPoint& b = pts[i + 1];
    const double span = double(b.distance) - double(a.distance);
    if (!(span > 0.0)) return {a.x, a.y, a.speed};
    const double f = (d - double(a.distance)) / span;
    return {float(a.x + (b.x - a.x) * f), float(a.y + (b.y - a.y) * f), float(a.speed + (b.speed - a.speed) * f)};
}
