#include "runtime/Motion_Grid.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RealConvert.h"
#include "runtime/Collision.h"
#include "runtime/Instance.h"
#include "runtime/Path_Class.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::vector<CGrid*> g_Grids;
MPGridHost g_MPGridHost;

namespace {

constexpr float kPathPointSpeed = 100.0f;
constexpr uint32_t kColourForbidden = 255;   // red
constexpr uint32_t kColourFree = 32768;      // green
constexpr uint32_t kQueueFirstCapacity = 4096;
// The most cells one block of the memory manager holds.
constexpr int64_t kMaxCells = int64_t((0xffffffffu - kMemHeaderSize) / sizeof(int));

// The search queue: a ring of cell indices whose capacity is a power of two,
// shared by every search. It doubles, keeping its order, before a push would
// fill it.
struct CellQueue {
    int32_t* slots = nullptr;
    uint32_t capacity = 0;
    uint32_t head = 0;   // next to pop
    uint32_t tail = 0;   // next free slot
    uint32_t count = 0;

    void Clear() { head = tail = count = 0; }
    void Free()
    {
        MEM_FREE(slots);
        slots = nullptr;
        capacity = 0;
        Clear();
    }
    void Grow()
    {
        const uint32_t bigger = capacity ? capacity * 2 : kQueueFirstCapacity;
        auto* fresh = static_cast<int32_t*>(MemoryManager_Alloc(size_t(bigger) * sizeof(int32_t), __FILE__,
                                                                 __LINE__, false));
        for (uint32_t i = 0; i < count; ++i) fresh[i] = slots[(head + i) & (capacity - 1)];
        MEM_FREE(slots);
        slots = fresh;
        capacity = bigger;
        head = 0;
        tail = count;
    }
    void Push(int32_t cell)
    {
        if (count + 1 >= capacity) Grow();
        slots[tail] = cell;
        tail = (tail + 1) & (capacity - 1);
        ++count;
    }
    int32_t Pop()
    {
        const int32_t cell = slots[head];
        head = (head + 1) & (capacity - 1);
        --count;
        return cell;
    }
};
CellQueue g_Queue;

// Floor division by a positive divisor.
int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The clamped range of cells that lo..hi (grid-relative cell numbers,
// lo <= hi) covers in a count of cells; false when it misses the grid.
bool ClampRange(double lo, double hi, int count, int* first, int* last)
{
    if (!(lo <= hi) || hi < 0.0 || lo > double(count - 1)) return false;
    *first = lo < 0.0 ? 0 : int(lo);
    *last = hi > double(count - 1) ? count - 1 : int(hi);
    return true;
}

} // namespace

CGrid::CGrid(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_hcells(hcells),
      m_vcells(vcells), m_cells(nullptr), m_cellTotal(hcells * vcells)
{
    m_cells = static_cast<int*>(MEM_ALLOC(size_t(m_cellTotal) * sizeof(int)));
}

CGrid::~CGrid() { MEM_FREE(m_cells); }

void CGrid::ClearAll() { std::memset(m_cells, 0, size_t(m_cellTotal) * sizeof(int)); }

void CGrid::ClearCell(int column, int row)
{
    if (Inside(column, row)) At(column, row) = kGridFree;
}

void CGrid::AddCell(int column, int row)
{
    if (Inside(column, row)) At(column, row) = kGridForbidden;
}

int CGrid::GetCell(int column, int row) const { return Inside(column, row) ? At(column, row) : kGridForbidden; }

void CGrid::SetRectangle(float x1, float y1, float x2, float y2, int value)
{
    // Floor, not truncation: a rectangle lying left of the grid by less than
    // a cell must not reach column 0.
    const double w = m_cellWidth, h = m_cellHeight;
    int c0, c1, r0, r1;
    if (!ClampRange(std::floor((std::min(double(x1), double(x2)) - m_left) / w),
                    std::floor((std::max(double(x1), double(x2)) - m_left) / w), m_hcells, &c0, &c1))
        return;
    if (!ClampRange(std::floor((std::min(double(y1), double(y2)) - m_top) / h),
                    std::floor((std::max(double(y1), double(y2)) - m_top) / h), m_vcells, &r0, &r1))
        return;
    for (int i = c0; i <= c1; ++i)
        for (int j = r0; j <= r1; ++j) At(i, j) = value;
}

void CGrid::ClearRectangle(float x1, float y1, float x2, float y2) { SetRectangle(x1, y1, x2, y2, kGridFree); }

void CGrid::AddRectangle(float x1, float y1, float x2, float y2) { SetRectangle(x1, y1, x2, y2, kGridForbidden); }

void CGrid::AddInstance(CInstance* instance, bool precise)
{
    if (!instance) return;
    Collision_FreshBox(instance);
    int c0, c1, r0, r1;
    if (!ClampRange(double(FloorDiv(int64_t(instance->bbox_left) - m_left, m_cellWidth)),
                    double(FloorDiv(int64_t(instance->bbox_right) - m_left, m_cellWidth)), m_hcells, &c0, &c1))
        return;
    if (!ClampRange(double(FloorDiv(int64_t(instance->bbox_top) - m_top, m_cellHeight)),
                    double(FloorDiv(int64_t(instance->bbox_bottom) - m_top, m_cellHeight)), m_vcells, &r0, &r1))
        return;
    for (int i = c0; i <= c1; ++i) {
        for (int j = r0; j <= r1; ++j) {
            int& cell = At(i, j);
            if (!precise) {
                cell = kGridForbidden;
                continue;
            }
            if (cell == kGridForbidden) continue;
            const double x = double(m_left) + double(i) * m_cellWidth, y = double(m_top) + double(j) * m_cellHeight;
            if (g_CollisionHost.rectangle(instance, float(x), float(y), float(x + m_cellWidth - 1),
                                          float(y + m_cellHeight - 1), true))
                cell = kGridForbidden;
        }
    }
}

bool CGrid::CellOf(float x, float y, int* column, int* row) const
{
    const int64_t ix = Real_ToInt32(x), iy = Real_ToInt32(y);
    const int64_t dx = ix - m_left, dy = iy - m_top;
    if (dx < 0 || dy < 0 || dx >= int64_t(m_cellWidth) * m_hcells || dy >= int64_t(m_cellHeight) * m_vcells)
        return false;
    *column = int(dx / m_cellWidth);
    *row = int(dy / m_cellHeight);
    return true;
}

void CGrid::ResetMarks()
{
    for (int k = 0; k < m_cellTotal; ++k)
        if (m_cells[k] > 0) m_cells[k] = 0;
}

bool CGrid::Path(CPath* path, float startX, float startY, float goalX, float goalY, bool allowDiagonal)
{
    g_Queue.Clear();
    int si, sj, gi, gj;
    if (!path || !CellOf(startX, startY, &si, &sj) || At(si, sj) == kGridForbidden ||
        !CellOf(goalX, goalY, &gi, &gj) || At(gi, gj) == kGridForbidden)
        return false;

    const int v = m_vcells;
    const int start = si * v + sj, goal = gi * v + gj;
    int* cells = m_cells;
    cells[start] = 1;
    g_Queue.Push(start);
    bool found = false;
    while (g_Queue.count > 0) {
        const int k = g_Queue.Pop();
        if (k == goal) {
            found = true;
            break;
        }
        const int i = k / v, j = k % v;
        const int w = cells[k] + 1;
        const bool hasLeft = i > 0, hasRight = i + 1 < m_hcells, hasUp = j > 0, hasDown = j + 1 < v;
        // An orthogonal neighbour is open when it is not forbidden (marked or
        // not); the unmarked ones are visited.
        const bool leftOpen = hasLeft && cells[k - v] != kGridForbidden;
        const bool rightOpen = hasRight && cells[k + v] != kGridForbidden;
        const bool upOpen = hasUp && cells[k - 1] != kGridForbidden;
        const bool downOpen = hasDown && cells[k + 1] != kGridForbidden;
        auto visit = [&](int n) {
            cells[n] = w;
            g_Queue.Push(n);
        };
        if (leftOpen && cells[k - v] == 0) visit(k - v);
        if (rightOpen && cells[k + v] == 0) visit(k + v);
        if (upOpen && cells[k - 1] == 0) visit(k - 1);
        if (downOpen && cells[k + 1] == 0) visit(k + 1);
        if (!allowDiagonal) continue;
        // A diagonal step passes between its two orthogonal cells, so both
        // must be open. Whether they are already marked does not matter:
        // asking that they be unmarked as well would lose diagonal steps of
        // shortest routes whenever a neighbour got there first.
        if (leftOpen && downOpen && cells[k - v + 1] == 0) visit(k - v + 1);
        if (leftOpen && upOpen && cells[k - v - 1] == 0) visit(k - v - 1);
        if (rightOpen && downOpen && cells[k + v + 1] == 0) visit(k + v + 1);
        if (rightOpen && upOpen && cells[k + v - 1] == 0) visit(k + v - 1);
    }
    if (found) BuildRoute(path, start, goal, startX, startY, goalX, goalY, allowDiagonal);
    g_Queue.Clear();
    ResetMarks();
    return found;
}

// Walks back from the goal cell along falling marks to the start cell. A
// diagonal is taken only when neither orthogonal cell beside it is
// forbidden, so that the route never cuts a forbidden corner; the cell that
// reached this one in the search passed the same test, so the walk always
// arrives.
void CGrid::BuildRoute(CPath* path, int startCell, int goalCell, float startX, float startY, float goalX,
                       float goalY, bool allowDiagonal)
{
    path->Clear();
    path->SetKind(kPathStraight);
    path->SetClosed(false);
    path->AddPoint(goalX, goalY, kPathPointSpeed);
    const int halfW = m_cellWidth / 2, halfH = m_cellHeight / 2;
    int i = goalCell / m_vcells, j = goalCell % m_vcells;
    const int si = startCell / m_vcells, sj = startCell % m_vcells;
    auto holds = [&](int ci, int cj, int mark) { return Inside(ci, cj) && At(ci, cj) == mark; };
    auto open = [&](int ci, int cj) { return At(ci, cj) != kGridForbidden; };
    while (i != si || j != sj) {
        const int want = At(i, j) - 1;
        int ni = i, nj = j;
        if (holds(i - 1, j, want)) ni = i - 1;
        else if (holds(i + 1, j, want)) ni = i + 1;
        else if (holds(i, j - 1, want)) nj = j - 1;
        else if (holds(i, j + 1, want)) nj = j + 1;
        else if (allowDiagonal) {
            static const int kDiagonals[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
            for (const auto& d : kDiagonals) {
                if (holds(i + d[0], j + d[1], want) && open(i + d[0], j) && open(i, j + d[1])) {
                    ni = i + d[0];
                    nj = j + d[1];
                    break;
                }
            }
        }
        // Marks fall by one from neighbour to neighbour back to the start,
        // so a step is always found; stop rather than loop should that fail.
        if (ni == i && nj == j) break;
        i = ni;
        j = nj;
        if (i != si || j != sj) {
            const int64_t cx = int64_t(m_left) + int64_t(i) * m_cellWidth + halfW;
            const int64_t cy = int64_t(m_top) + int64_t(j) * m_cellHeight + halfH;
            path->AddPoint(float(cx), float(cy), kPathPointSpeed);
        }
    }
    path->AddPoint(startX, startY, kPathPointSpeed);
    path->Reverse();
}

void CGrid::Draw() const
{
    for (int i = 0; i < m_hcells; ++i) {
        const float x1 = float(int64_t(m_left) + int64_t(i) * m_cellWidth);
        const float x2 = float(int64_t(m_left) + int64_t(i + 1) * m_cellWidth);
        for (int j = 0; j < m_vcells; ++j) {
            const float y1 = float(int64_t(m_top) + int64_t(j) * m_cellHeight);
            const float y2 = float(int64_t(m_top) + int64_t(j + 1) * m_cellHeight);
            g_MPGridHost.fillRectangle(x1, y1, x2, y2, At(i, j) == kGridForbidden ? kColourForbidden : kColourFree);
        }
    }
}

int MPGrid_Create(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight)
{
    if (cellWidth < 1 || cellHeight < 1 || hcells < 1 || vcells < 1 || int64_t(hcells) * vcells > kMaxCells) {
        Error_Show_Action("mp_grid_create: the cell width and height and the cell counts must be at least 1, "
                          "and the grid may hold at most 1073741819 cells",
                          false);
        return -1;
    }
    CGrid* grid = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
    for (size_t id = 0; id < g_Grids.size(); ++id) {
        if (!g_Grids[id]) {
            g_Grids[id] = grid;
            return int(id);
        }
    }
    g_Grids.push_back(grid);
    return int(g_Grids.size() - 1);
}

CGrid* MPGrid_Get(int id)
{
    return id >= 0 && size_t(id) < g_Grids.size() ? g_Grids[size_t(id)] : nullptr;
}

void MPGrid_Destroy(int id)
{
    if (!MPGrid_Get(id)) return;
    delete g_Grids[size_t(id)];
    g_Grids[size_t(id)] = nullptr;
}

void MPGrid_DestroyAll()
{
    for (CGrid* grid : g_Grids) delete grid;
    g_Grids.clear();
    g_Grids.shrink_to_fit();
    g_Queue.Free();
}

void MPGrid_ToDSGrid(int grid, int dsGrid)
{
    const CGrid* g = MPGrid_Get(grid);
    int width = 0, height = 0;
    if (!g || !g_MPGridHost.dsGridSize(dsGrid, &width, &height)) {
        Error_Show_Action("Invalid source or destination grid", false);
        return;
    }
    if (width != g->HCells() || height != g->VCells()) {
        Error_Show_Action("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return;
    }
    for (int i = 0; i < width; ++i)
        for (int j = 0; j < height; ++j) g_MPGridHost.dsGridSetReal(dsGrid, i, j, g->GetCell(i, j));
}
