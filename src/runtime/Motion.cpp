#include "runtime/Motion.h"

#include "runtime/Collision.h"
#include "runtime/Instance.h"
#include "runtime/Path_Main.h"

#include <algorithm>
#include <cmath>

PotentialSettings g_PotentialSettings;

namespace {

constexpr float kPathPointSpeed = 100.0f;
// A potential route fails after more steps than this in a row that add no length.
constexpr int kMaxRepeats = 100;

float Distance(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }
bool Finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// Position and motion of an instance, put back when a route has been tried.
class SavedMotion {
public:
    explicit SavedMotion(CInstance* inst)
        : m_inst(inst), m_x(inst->x), m_y(inst->y), m_direction(inst->direction), m_speed(inst->speed),
          m_hspeed(inst->hspeed), m_vspeed(inst->vspeed)
    {
    }
    ~SavedMotion()
    {
        m_inst->SetPosition(m_x, m_y);
        m_inst->direction = m_direction;
        m_inst->speed = m_speed;
        m_inst->hspeed = m_hspeed;
        m_inst->vspeed = m_vspeed;
    }
    SavedMotion(const SavedMotion&) = delete;
    SavedMotion& operator=(const SavedMotion&) = delete;

private:
    CInstance* m_inst;
    float m_x, m_y, m_direction, m_speed, m_hspeed, m_vspeed;
};

// A straight open path being built point by point, with its length kept as
// the path itself measures it (segment by segment, summed in single
// precision), so that the length check costs nothing per point.
class RouteBuilder {
public:
    explicit RouteBuilder(CPath* path) : m_path(path)
    {
        path->Clear();
        path->SetKind(kPathStraight);
        path->SetClosed(false);
    }
    void Add(float x, float y)
    {
        if (m_points > 0) m_length += float(std::hypot(double(x) - double(m_lastX), double(y) - double(m_lastY)));
        m_path->AddPoint(x, y, kPathPointSpeed);
        m_lastX = x;
        m_lastY = y;
        ++m_points;
    }
    float Length() const { return m_length; }

private:
    CPath* m_path;
    float m_length = 0.0f;
    float m_lastX = 0.0f, m_lastY = 0.0f;
    int m_points = 0;
};

// Moves onto (x, y) when it is free, facing the way it moved.
void MoveIfFree(CInstance* inst, float x, float y, int object, bool checkAll)
{
    if (!Command_MPFree(inst, x, y, object, checkAll)) return;
    inst->SetDirection(Command_PointDirection(inst->x, inst->y, x, y));
    inst->SetPosition(x, y);
}

// Into [0, 360) by whole turns; 0 itself counts as a whole turn and stays 0.
// One remainder instead of a loop, so that a huge angle cannot stall.
float Normalised(float a)
{
    a = std::fmod(a, 360.0f);
    if (a <= 0.0f) a += 360.0f;
    if (a >= 360.0f) a -= 360.0f;
    return a;
}

} // namespace

void Motion_ResetState() { g_PotentialSettings = PotentialSettings{}; }

float Command_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
    const float a = float(std::atan2(double(dy), double(dx))) * 180.0f / kPiSingle;
    return a <= 0.0f ? -a : 360.0f - a;
}

bool Command_MPFree(CInstance* instance, float x, float y, int object, bool checkAll)
{
    if (object == kInstanceAll)
        return checkAll ? Command_PlaceEmpty(instance, x, y) : Command_PlaceFree(instance, x, y);
    return !Command_PlaceMeeting(instance, nullptr, x, y, object);
}

bool Command_LinearStep(CInstance* instance, float goalX, float goalY, float stepSize, int object, bool checkAll)
{
    if (!instance) return false;
    const float x = instance->x, y = instance->y;
    if (x == goalX && y == goalY) return true;
    const float dx = goalX - x, dy = goalY - y;
    const float d = Distance(dx, dy);
    // A distance too small to square counts as arrived: there is no
    // direction to divide by.
    if (stepSize >= d || d == 0.0f) {
        MoveIfFree(instance, goalX, goalY, object, checkAll);
        return true;
    }
    MoveIfFree(instance, x + dx * stepSize / d, y + dy * stepSize / d, object, checkAll);
    return false;
}

bool Command_PotentialTryDirection(CInstance* instance, float degrees, float stepSize, int object, bool checkAll)
{
    if (!instance || !std::isfinite(degrees)) return false;
    const float a = Normalised(degrees);
    float current = std::fmod(instance->direction, 360.0f);
    if (current < 0.0f) current += 360.0f;
    if (current >= 360.0f) current -= 360.0f;
    float turn = std::fabs(a - current);
    if (turn > 180.0f) turn = 360.0f - turn;
    if (turn > g_PotentialSettings.maxRotation) return false;

    const float r = a * kPiSingle / 180.0f;
    const float c = float(std::cos(double(r))), s = float(std::sin(double(r)));
    const float x = instance->x, y = instance->y;
    const float ahead = g_PotentialSettings.aheadFactor * stepSize;
    if (!Command_MPFree(instance, x + c * ahead, y - s * ahead, object, checkAll)) return false;
    const float nx = x + c * stepSize, ny = y - s * stepSize;
    if (!Command_MPFree(instance, nx, ny, object, checkAll)) return false;
    instance->SetDirection(a);
    instance->SetPosition(nx, ny);
    return true;
}

bool Command_PotentialStep(CInstance* instance, float goalX, float goalY, float stepSize, int object,
                           bool checkAll)
{
    if (!instance) return false;
    const float x = instance->x, y = instance->y;
    if (x == goalX && y == goalY) return true;
    const float d = Distance(goalX - x, goalY - y);
    if (stepSize >= d || d == 0.0f) {
        MoveIfFree(instance, goalX, goalY, object, checkAll);
        return true;
    }
    const float g = Command_PointDirection(x, y, goalX, goalY);
    // The two directions at each angle m from the goal's, the nearest first;
    // at m = 0 both are the goal's own.
    const float rotationStep = std::max(g_PotentialSettings.rotationStep, 1.0f);
    for (float m = 0.0f; m < 180.0f; m += rotationStep) {
        if (Command_PotentialTryDirection(instance, g - m, stepSize, object, checkAll)) return false;
        if (Command_PotentialTryDirection(instance, g + m, stepSize, object, checkAll)) return false;
    }
    if (g_PotentialSettings.onSpot)
        instance->SetDirection(double(instance->direction) + g_PotentialSettings.maxRotation);
    return false;
}

void Command_PotentialSettings(float maxRotation, float rotationStep, float aheadFactor, bool onSpot)
{
    auto atLeastOne = [](float v) { return v >= 1.0f ? v : 1.0f; };
    g_PotentialSettings.maxRotation = atLeastOne(maxRotation);
    g_PotentialSettings.rotationStep = atLeastOne(rotationStep);
    g_PotentialSettings.aheadFactor = atLeastOne(aheadFactor);
    g_PotentialSettings.onSpot = onSpot;
}

bool Command_LinearPath(CInstance* instance, int path, float goalX, float goalY, float stepSize, int object,
                        bool checkAll)
{
    CPath* p = Path_Data(path);
    if (!instance || !p || !(stepSize > 0.0f)) return false;
    // A goal or start that is not a number never compares equal, so the
    // steps towards it would neither arrive nor stall.
    if (!Finite(goalX, goalY) || !Finite(instance->x, instance->y)) return false;
    SavedMotion saved(instance);
    RouteBuilder route(p);
    for (;;) {
        const float x = instance->x, y = instance->y;
        route.Add(x, y);
        if (Command_LinearStep(instance, goalX, goalY, stepSize, object, checkAll)) {
            route.Add(goalX, goalY);
            return true;
        }
        // A step that did not move fails the route; so does one that
        // overflowed, which would never arrive.
        if ((instance->x == x && instance->y == y) || !Finite(instance->x, instance->y)) return false;
    }
}

bool Command_PotentialPath(CInstance* instance, int path, float goalX, float goalY, float stepSize, float factor,
                           int object, bool checkAll)
{
    CPath* p = Path_Data(path);
    if (!instance || !p || !(factor >= 1.0f) || !(stepSize > 0.0f)) return false;
    // An infinite goal gives an infinite length limit that never stops the
    // steps towards it.
    if (!Finite(goalX, goalY) || !Finite(instance->x, instance->y)) return false;
    SavedMotion saved(instance);
    RouteBuilder route(p);
    route.Add(instance->x, instance->y);
    const float limit = Distance(goalX - instance->x, goalY - instance->y) * factor;
    if (!std::isfinite(limit)) return false;
    float previous = 0.0f;
    int repeats = 0;
    while (!Command_PotentialStep(instance, goalX, goalY, stepSize, object, checkAll)) {
        route.Add(instance->x, instance->y);
        const float length = route.Length();
        if (length > limit) return false;
        if (length == previous) {
            if (++repeats > kMaxRepeats) return false;
        } else {
            repeats = 0;
        }
        previous = length;
    }
    route.Add(goalX, goalY);
    return true;
}
