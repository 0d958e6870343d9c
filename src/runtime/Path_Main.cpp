#include "runtime/Path_Main.h"

#include "core/ByteReader.h"
#include "core/Error.h"
#include "runtime/Instance.h"

#include <cmath>

PathTable g_Paths;
PathDrawHost g_PathDrawHost;

namespace {

constexpr uint32_t kPathPointSize = 12;
// A path longer than a quarter of a million pixels is drawn with this many
// segments rather than one for every four pixels.
constexpr double kMaxDrawSegments = 1 << 16;

int AddSlot(CPath* path)
{
    const int id = Path_Count();
    g_Paths.paths.push_back(path);
    g_Paths.names.push_back("__newpath" + std::to_string(id));
    return id;
}

} // namespace

void Path_FreeAll()
{
    for (CPath* p : g_Paths.paths) delete p;
    g_Paths.paths.clear();
    g_Paths.names.clear();
}

bool Path_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    Path_FreeAll();
    ByteReader r = ByteReader(package, size).at(chunk.offset, chunk.size);
    const uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 4)) return Package_Fail("PATH: count %u larger than the chunk", count);
    g_Paths.paths.assign(count, nullptr);
    g_Paths.names.assign(count, std::string());
    // Records may share their bytes, but all paths together hold no more
    // points than the package has room for.
    const uint64_t budget = size / kPathPointSize;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.u32();
        if (at == 0) continue;
        ByteReader rec = ByteReader(package, size).from(at);
        const uint32_t nameRef = rec.u32();
        const uint32_t kind = rec.u32();
        const uint32_t closed = rec.u32();
        const uint32_t precision = rec.u32();
        const uint32_t points = rec.u32();
        const char* name = nullptr;
        if (!rec.ok() || !Package_ReadString(package, size, nameRef, name)) {
            Path_FreeAll();
            return Package_Fail("PATH: record or name of path %u outside the package", i);
        }
        if (!rec.fits(points, kPathPointSize)) {
            Path_FreeAll();
            return Package_Fail("PATH: path %u has %u points, more than the package holds", i, points);
        }
        total += points;
        if (total > budget) {
            Path_FreeAll();
            return Package_Fail("PATH: the paths hold more points than a package of %u bytes can", size);
        }
        auto* path = new CPath();
        g_Paths.paths[i] = path;
        g_Paths.names[i] = name ? name : "";
        path->SetKind(kind == 1 ? kPathSmooth : kPathStraight);
        path->SetClosed(closed != 0);
        // A stored precision is clamped as the builtin clamps it (a huge one
        // would subdivide without bound); read as signed so that a negative
        // one gives 0.
        path->SetPrecision(int32_t(precision));
        for (uint32_t k = 0; k < points; ++k) {
            const float x = rec.f32(), y = rec.f32(), speed = rec.f32();
            path->AddPoint(x, y, speed);
        }
    }
    return true;
}

int Path_Count()
{
    return int(g_Paths.paths.size());
}

CPath* Path_Data(int index)
{
    return index >= 0 && index < Path_Count() ? g_Paths.paths[size_t(index)] : nullptr;
}

bool Path_Exists(int index)
{
    return Path_Data(index) != nullptr;
}

const char* Path_Name(int index)
{
    return Path_Exists(index) ? g_Paths.names[size_t(index)].c_str() : "<undefined>";
}

int Path_Find(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < Path_Count(); ++i)
        if (g_Paths.paths[size_t(i)] && g_Paths.names[size_t(i)] == name) return i;
    return -1;
}

int Path_Add()
{
    return AddSlot(new CPath());
}

bool Path_Delete(int index)
{
    CPath* p = Path_Data(index);
    if (!p) return false;
    g_Paths.paths[size_t(index)] = nullptr;
    g_Paths.names[size_t(index)].clear();
    delete p;
    return true;
}

int Path_Duplicate(int index)
{
    const CPath* source = Path_Data(index);
    if (!source) return -1;
    auto* copy = new CPath();
    copy->CopyFrom(*source);
    return AddSlot(copy);
}

bool Path_Assign(int target, int source)
{
    const CPath* from = Path_Data(source);
    if (!from || target < 0 || target >= Path_Count()) return false;
    if (target == source) {
        Error_Show_Action("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    CPath*& slot = g_Paths.paths[size_t(target)];
    if (!slot) {
        slot = new CPath();
        g_Paths.names[size_t(target)] = "__newpath" + std::to_string(target);
    }
    slot->CopyFrom(*from);
    return true;
}

void Path_Draw(const CPath* path, float x, float y, bool absolute)
{
    if (!path) return;
    const double raw = std::nearbyint(double(path->GetLength()) * 0.25);
    if (!(raw >= 1.0)) return;
    const int segments = int(raw < kMaxDrawSegments ? raw : kMaxDrawSegments);
    const PathPoint start = path->GetPosition(0.0);
    const float dx = absolute ? 0.0f : x - start.x;
    const float dy = absolute ? 0.0f : y - start.y;
    std::vector<float> xy;
    xy.reserve(size_t(segments + 1) * 2);
    for (int i = 0; i <= segments; ++i) {
        const PathPoint p = path->GetPosition(double(i) / double(segments));
        xy.push_back(p.x + dx);
        xy.push_back(p.y + dy);
    }
    g_PathDrawHost.lineStrip(xy.data(), segments + 1);
}

// ---------------------------------------------------------------------------
// Following a path

namespace {

// (dx, dy) turned by the orientation in degrees (counter-clockwise on the
// screen, whose y axis points down).
void Orient(float degrees, float dx, float dy, float* rx, float* ry)
{
    const float a = degrees * kPiSingle / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    *rx = c * dx + s * dy;
    *ry = c * dy - s * dx;
}

} // namespace

void CInstance::StartPath(int path, float speed, float scale, float orientation, bool relative, int endAction)
{
    path_index = path;
    if (path < 0) return;
    const CPath* p = Path_Data(path);
    if (!p || !(p->GetLength() > 0.0f)) {
        path_index = -1;
        return;
    }
    path_speed = speed;
    path_position = path_positionprevious = speed >= 0.0f ? 0.0f : 1.0f;
    path_scale = scale;
    if (scale < 0.0f) {
        // A negative scale ends following before anything moves.
        path_index = -1;
        return;
    }
    path_orientation = orientation;
    path_endaction = endAction;
    if (relative) {
        path_xstart = x;
        path_ystart = y;
        return;
    }
    const PathPoint at = p->GetPosition(path_position);
    SetPosition(at.x, at.y);
    const PathPoint origin = p->GetPosition(0.0);
    path_xstart = origin.x;
    path_ystart = origin.y;
}

bool CInstance::AdvancePath()
{
    // A path deleted while it is followed moves nothing.
    const CPath* p = Path_Data(path_index);
    if (!p) return false;
    const float length = p->GetLength();
    if (!(length > 0.0f)) return false;
    path_positionprevious = path_position;
    const float factor = p->GetSpeed(path_position);
    // A scale of 0 shrinks the path to its origin: the position stays.
    const float step = path_scale != 0.0f ? path_speed * factor / (path_scale * 100.0f) / length : 0.0f;
    path_position += step;

    bool ended = false;
    // A step that does not move along the path (speed 0, a speed factor of 0
    // at the position, a scale of 0) passes no end, even standing at 0.
    if (step != 0.0f && (path_position >= 1.0f || path_position <= 0.0f)) {
        ended = true;
        const bool below = path_position <= 0.0f;
        switch (path_endaction) {
        case 1: // restart
            path_position += below ? 1.0f : -1.0f;
            break;
        case 2: { // continue from the end point
            const PathPoint s = p->GetPosition(0.0), e = p->GetPosition(1.0);
            float rx, ry;
            Orient(path_orientation, e.x - s.x, e.y - s.y, &rx, &ry);
            const float sign = below ? -1.0f : 1.0f;
            path_xstart += sign * rx * path_scale;
            path_ystart += sign * ry * path_scale;
            path_position += below ? 1.0f : -1.0f;
            break;
        }
        case 3: // reverse
            path_position = below ? -path_position : 2.0f - path_position;
            path_speed = below ? std::fabs(path_speed) : -std::fabs(path_speed);
            break;
        default: // stop (0) and any action not listed
            path_position = 1.0f;
            path_index = -1;
            break;
        }
    }

    const PathPoint at = p->GetPosition(path_position);
    const PathPoint origin = p->GetPosition(0.0);
    float rx, ry;
    Orient(path_orientation, at.x - origin.x, at.y - origin.y, &rx, &ry);
    const float nx = rx * path_scale + path_xstart;
    const float ny = ry * path_scale + path_ystart;
    SetHSpeed(nx - x);
    SetVSpeed(ny - y);
    SetSpeed(0.0f);
    SetPosition(nx, ny);
    return ended;
}

bool Path_AdvanceInstance(CInstance* instance)
{
    return instance->AdvancePath();
}
