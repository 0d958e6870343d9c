/*
 * Keeps a table of values in one row-major block and lets its cells be written, combined, summed,
 * searched, sorted and shuffled. The area methods hand a callback to ForRect or ForDisk, which
 * clip the area to the grid and visit its cells; writes then go through DS_GridApplyOp, while
 * reads feed a Summer, an Extreme or Search. A value that changes place goes through MoveCell,
 * because an array records the slot that owns it. SetSize and Resize build the new block first and
 * hand it to TakeCells, which releases the old one by the sizes still stored.
 */
#include "library/Support_Data_Structures_Grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "library/Support_Data_Structures.h"

namespace {

// A count of 0 gives null, so a grid 5 wide and 0 high has a null m_cells; loops must be bounded
// by CellCount or by both sides.
RValue* NewCells(int64_t count)
{
    if (count <= 0) return nullptr;
    // Zero bytes read as the real 0.
    return static_cast<RValue*>(MemoryManager_Alloc(size_t(count) * sizeof(RValue), __FILE__, __LINE__, true));
}

// Moves a value's bytes from the slot at oldPlace to dst, keeping an array's
// owner right (the owner is compared, never read).
void MoveCell(RValue& dst, const RValue& bytes, const RValue* oldPlace)
{
    // Both places now hold the same reference. The caller must overwrite or abandon the old slot
    // without releasing it, or the value is released twice.
    dst = bytes;
    // Only an owner equal to the vacated slot is redirected; an array owned by some other slot
    // keeps that owner.
    if (dst.Kind() == VALUE_ARRAY && dst.pArr && dst.pArr->owner == oldPlace) dst.pArr->owner = &dst;
}

void Store(RValue& slot, const RValue& v)
{
    RValue pinned;
    RValue_CopyInto(pinned, v);  // v may be the slot itself
    // Released only once the copy exists: with v being the slot, the reverse order would destroy
    // the value about to be stored.
    RValue_Release(slot);
    // The reference passes to the slot with the bytes, which is why pinned is not released here.
    MoveCell(slot, pinned, &pinned);
}

void SetReal(RValue& out, double d)
{
    // out must already hold a valid value, since its old content is released first.
    RValue_Release(out);
    out = RValue_MakeReal(d);
}

// The length of text cut to at most limit bytes without splitting a UTF-8
// sequence: continuation bytes at the cut are given back.
size_t CutOnCharacter(const char* text, size_t length, size_t limit)
{
    if (length <= limit) return length;
    // text[n] is the first byte dropped. With limit 1023 and a three-byte character at bytes 1022
    // to 1024, text[1023] is a continuation byte, so n falls to 1022, where the lead byte stops
    // the loop; the whole character goes. The early return above keeps text[limit] inside the
    // text.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

void JoinStrings(RValue& cell, const RValue& value)
{
    const char* a = RValue_GetString(cell);
    const char* b = RValue_GetString(value);
    const size_t la = a ? RValue_GetStringLength(cell) : 0;
    const size_t lb = b ? RValue_GetStringLength(value) : 0;
    std::string joined;
    joined.reserve(la + lb);
    if (a) joined.append(a, la);
    if (b) joined.append(b, lb);
    // The limit applies to the joined text, not to each part: 1000 plus 100 ASCII bytes keep 1023
    // and lose the last 77.
    const size_t n = CutOnCharacter(joined.data(), joined.size(), kDsGridJoinLimit);
    RValue made;
    RValue_SetUndefined(made);
    RValue_SetStringLength(made, joined.data(), n);
    // value may be this very cell, so the release waits until both texts have been copied into
    // joined.
    RValue_Release(cell);
    cell = made;
}

// The clamped rectangle; false when it holds no cell.
bool ClampRect(int w, int h, int x1, int y1, int x2, int y2, int& x0, int& y0, int& xe, int& ye)
{
    // Width 10 with corners 12 and -3 gives 0 to 9. Corners 12 and 12 give x0 12 and xe 9, so a
    // rectangle wholly outside is empty and is not pulled onto the border. A side of 0 gives an
    // end of -1, which is empty too.
    x0 = std::max(0, std::min(x1, x2));
    xe = std::min(w - 1, std::max(x1, x2));
    y0 = std::max(0, std::min(y1, y2));
    ye = std::min(h - 1, std::max(y1, y2));
    return x0 <= xe && y0 <= ye;
}

// Calls f(x, y) over the rectangle, x outer; f returns false to stop.
template <typename F>
void ForRect(int w, int h, int x1, int y1, int x2, int y2, F f)
{
    int x0, y0, xe, ye;
    if (!ClampRect(w, h, x1, y1, x2, y2, x0, y0, xe, ye)) return;
    for (int x = x0; x <= xe; ++x)
        for (int y = y0; y <= ye; ++y)
            if (!f(x, y)) return;
}

// The same over the disk; a centre or radius that is not finite covers nothing.
template <typename F>
void ForDisk(int w, int h, double cx, double cy, double r, F f)
{
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || w <= 0 || h <= 0) return;
    // The bounding box is clipped while still double, because converting a far-off centre such as
    // 1e12 to int would be undefined.
    const double fx0 = std::max(0.0, std::floor(cx - r)), fx1 = std::min(double(w - 1), std::ceil(cx + r));
    const double fy0 = std::max(0.0, std::floor(cy - r)), fy1 = std::min(double(h - 1), std::ceil(cy + r));
    if (!(fx0 <= fx1) || !(fy0 <= fy1)) return;
    const int x0 = int(fx0), x1 = int(fx1), y0 = int(fy0), y1 = int(fy1);
    const double r2 = r * r;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            // Distance is measured to the cell's integer coordinates and the rim counts as inside:
            // centre (2,2) with radius 1 covers (2,2) and its four direct neighbours, while (1,1)
            // at squared distance 2 is left out.
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy <= r2 && !f(x, y)) return;
        }
}

// Sum and count of the plain real cells an area visits.
struct Summer {
    double sum = 0.0;
    int64_t n = 0;
    void Add(const RValue& c)
    {
        // Other kinds add to neither sum nor count, so 2, "a", 4 give sum 6 and n 2, hence a mean
        // of 3.
        if (c.kind == VALUE_REAL) sum += c.val, ++n;
    }
};

// The candidate of a max or min: the first cell visited decides the kind word.
struct Extreme {
    // Points into the grid's own cells, so the grid must not change between the first Add and
    // Give.
    const RValue* best = nullptr;
    bool larger;
    void Add(const RValue& c)
    {
        if (!best) {
            best = &c;
            return;
        }
        // Cells of another kind are passed over: "a", 5, 9 visited in that order yields "a".
        if (c.kind != best->kind) return;
        if (c.kind == VALUE_REAL) {
            // The strict comparison keeps the earlier of two equal cells. It is also false for
            // NaN, so a NaN visited first stays the result and a later one is never taken.
            if (larger ? c.val > best->val : c.val < best->val) best = &c;
        } else if (c.kind == VALUE_STRING) {
            const char* a = RValue_GetString(c);
            const char* b = RValue_GetString(*best);
            if (!a || !b) return;
            const size_t la = RValue_GetStringLength(c), lb = RValue_GetStringLength(*best);
            int r = std::memcmp(a, b, std::min(la, lb));
            // When one text is a prefix of the other the shorter is the smaller, so "ab" comes
            // before "abc".
            if (r == 0) r = la < lb ? -1 : la > lb ? 1 : 0;
            if (larger ? r > 0 : r < 0) best = &c;
        }
    }
    void Give(RValue& out) const
    {
        if (best) RValue_Copy(out, *best);
    }
};

// Search results: 0 exists / 1 x / 2 y.
void GiveFound(RValue& out, int what, bool found, int x, int y)
{
    // Cell coordinates start at 0, so -1 cannot be mistaken for a hit.
    if (what == 0) SetReal(out, found ? 1.0 : 0.0);
    else SetReal(out, found ? (what == 1 ? x : y) : -1.0);
}

// Ascending order of two cells for the row sort; a total order: strings and
// the other non-reals before reals, ordered by their whole kind word; reals
// by value (NaN last); strings byte-wise, a missing text first.
int CellOrder(const RValue& a, const RValue& b)
{
    const bool ra = a.kind == VALUE_REAL, rb = b.kind == VALUE_REAL;
    if (ra != rb) return ra ? 1 : -1;
    if (ra) {
        const bool na = std::isnan(a.val), nb = std::isnan(b.val);
        // Without this branch NaN would count as equal to both 1 and 2 although these differ, and
        // std::sort would lose the strict weak order it requires.
        if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
        return a.val < b.val ? -1 : a.val > b.val ? 1 : 0;
    }
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    if (a.kind != VALUE_STRING) return 0;
    const char* ta = RValue_GetString(a);
    const char* tb = RValue_GetString(b);
    if (!ta || !tb) return ta ? 1 : tb ? -1 : 0;
    const size_t la = RValue_GetStringLength(a), lb = RValue_GetStringLength(b);
    const int r = std::memcmp(ta, tb, std::min(la, lb));
    if (r != 0) return r < 0 ? -1 : 1;
    return la < lb ? -1 : la > lb ? 1 : 0;
}

} // namespace

void DS_GridApplyOp(int op, RValue& cell, const RValue& value)
{
    switch (op) {
    case kDsGridSet:
        Store(cell, value);
        break;
    case kDsGridAdd:
        // Mixed kinds are replaced, not converted: 2 add 3 gives 5, "ab" add "c" gives "abc", but
        // 2 add "c" gives "c".
        if (cell.kind == VALUE_REAL && value.kind == VALUE_REAL) cell.val += value.val;
        else if (cell.kind == VALUE_STRING && value.kind == VALUE_STRING) JoinStrings(cell, value);
        else Store(cell, value);
        break;
    case kDsGridMultiply:
        if (cell.kind == VALUE_REAL && value.kind == VALUE_REAL) cell.val *= value.val;
        break;
    default:
        // An unknown code leaves the cell as it is.
        break;
    }
}

CDS_Grid::CDS_Grid(int width, int height)
{
    // The member defaults describe an empty grid, so this first call finds no old cells to
    // release.
    SetSize(width, height);
}

CDS_Grid::~CDS_Grid()
{
    SetSize(0, 0);
}

// Takes ownership of cells, which must hold width times height initialised values, or be null when
// that product is 0.
void CDS_Grid::TakeCells(RValue* cells, int width, int height)
{
    // Must be read before the sizes below change, as it counts the cells of the old block.
    const int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i) RValue_Release(m_cells[i]);
    MEM_FREE(m_cells);
    m_cells = cells;
    m_width = width;
    m_height = height;
}

void CDS_Grid::SetSize(int width, int height)
{
    // Each side is clamped before multiplying, since -2 times -3 would otherwise pass as 6 cells.
    width = std::max(0, width);
    height = std::max(0, height);
    TakeCells(NewCells(int64_t(width) * height), width, height);
}

void CDS_Grid::Resize(int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    RValue* cells = NewCells(int64_t(width) * height);
    // Only the top-left part common to both sizes survives; old cells beyond it are released by
    // TakeCells, and new ones stay real 0.
    const int kw = std::min(width, m_width), kh = std::min(height, m_height);
    for (int y = 0; y < kh; ++y)
        for (int x = 0; x < kw; ++x) {
            RValue& old = At(x, y);
            // The slot number depends on the width, so the block cannot be copied whole: going
            // from width 3 to 5, cell (1,2) moves from slot 7 to slot 11.
            MoveCell(cells[x + int64_t(y) * width], old, &old);
            old = RValue_MakeReal(0.0);  // moved: nothing left to release
        }
    TakeCells(cells, width, height);
}

void CDS_Grid::Assign(const CDS_Grid* source)
{
    // Assigning a grid to itself must stop here, because SetSize would wipe the source before it
    // is copied.
    if (!source || source == this) return;
    SetSize(source->m_width, source->m_height);
    const int64_t n = CellCount();
    // Both grids now have the same width, so equal slot numbers mean equal cells; the real 0
    // values being overwritten need no release.
    for (int64_t i = 0; i < n; ++i) RValue_CopyInto(m_cells[i], source->m_cells[i]);
}

void CDS_Grid::Clear(const RValue& value)
{
    RValue pinned;
    RValue_CopyInto(pinned, value);  // value may be a cell of this grid
    // A grid without cells may still be wide: no walk over empty columns.
    for (int x = 0; m_height > 0 && x < m_width; ++x)
        for (int y = 0; y < m_height; ++y) Store(At(x, y), pinned);
    RValue_Release(pinned);
}

void CDS_Grid::CellOp(int id, int op, int x, int y, const RValue& value)
{
    // Inside compares as unsigned, so a negative coordinate becomes a huge one and fails the same
    // test.
    if (Inside(x, y)) {
        DS_GridApplyOp(op, At(x, y), value);
        return;
    }
    g_OutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y, m_width,
                            m_height);
}

void CDS_Grid::RegionOp(int op, int x1, int y1, int x2, int y2, const RValue& value)
{
    RValue pinned;
    // value may be a cell of the region. Adding the first cell of 2, 3 to both must give 4 and 5;
    // unpinned, the second would receive the already changed 4 and become 7.
    RValue_CopyInto(pinned, value);
    ForRect(m_width, m_height, x1, y1, x2, y2, [&](int x, int y) {
        DS_GridApplyOp(op, At(x, y), pinned);
        return true;
    });
    RValue_Release(pinned);
}

void CDS_Grid::DiskOp(int op, double cx, double cy, double r, const RValue& value)
{
    RValue pinned;
    // Pinned for the same reason as in RegionOp: value may lie inside the disk.
    RValue_CopyInto(pinned, value);
    ForDisk(m_width, m_height, cx, cy, r, [&](int x, int y) {
        DS_GridApplyOp(op, At(x, y), pinned);
        return true;
    });
    RValue_Release(pinned);
}

void CDS_Grid::GridRegionOp(int op, const CDS_Grid* source, int x1, int y1, int x2, int y2, int tx, int ty)
{
    if (!source) return;
    // The source is clamped before it is anchored at the target, so x1 of -3 counts as 0 and
    // column 0 lands on tx, not on tx + 3.
    int64_t sx0 = std::max(0, std::min(x1, x2)), sx1 = std::min(source->m_width - 1, std::max(x1, x2));
    int64_t sy0 = std::max(0, std::min(y1, y2)), sy1 = std::min(source->m_height - 1, std::max(y1, y2));
    int64_t dx = tx, dy = ty;  // wide: corners far outside never overflow
    // Columns that would land left of the grid are dropped from the source: tx -2 with sx0 1
    // starts reading at column 3 and writing at column 0.
    if (dx < 0) sx0 -= dx, dx = 0;
    if (dy < 0) sy0 -= dy, dy = 0;
    // Width 10, source columns 0 to 5 and target 7 would end at 12, so sx1 becomes 2 and columns 7
    // to 9 are written. A target beyond the right edge makes sx1 less than sx0, which the test
    // below rejects.
    if (sx1 - sx0 + dx > m_width - 1) sx1 = m_width - 1 - dx + sx0;
    if (sy1 - sy0 + dy > m_height - 1) sy1 = m_height - 1 - dy + sy0;
    if (sx0 > sx1 || sy0 > sy1) return;
    // Walk away from the target so that an overlapping source is read before
    // it is overwritten.
    const bool xDown = sx0 < dx, yDown = sy0 < dy;
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        // Moving columns 0 to 3 onto 1 to 4 in one grid starts with 3 onto 4; ascending order
        // would smear column 0 over all the others.
        const int64_t sx = xDown ? sx1 - i : sx0 + i;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            const int64_t sy = yDown ? sy1 - j : sy0 + j;
            const int64_t gx = sx - sx0 + dx, gy = sy - sy0 + dy;
            if (!source->Inside(int(sx), int(sy)) || !Inside(int(gx), int(gy))) continue;
            // Source and target can be the same cell when a grid is applied onto itself in place;
            // add then doubles a real.
            DS_GridApplyOp(op, At(int(gx), int(gy)), source->At(int(sx), int(sy)));
        }
    }
}

void CDS_Grid::GetSum(RValue& out, int x1, int y1, int x2, int y2) const
{
    Summer s;
    // The comma expression yields true after Add, so the walk never stops early.
    ForRect(m_width, m_height, x1, y1, x2, y2, [&](int x, int y) { return s.Add(At(x, y)), true; });
    SetReal(out, s.sum);
}

void CDS_Grid::GetMean(RValue& out, int x1, int y1, int x2, int y2) const
{
    Summer s;
    ForRect(m_width, m_height, x1, y1, x2, y2, [&](int x, int y) { return s.Add(At(x, y)), true; });
    // Tested first because 0.0 / 0.0 would give NaN.
    SetReal(out, s.n ? s.sum / double(s.n) : 0.0);
}

void CDS_Grid::GetDiskSum(RValue& out, double cx, double cy, double r) const
{
    Summer s;
    ForDisk(m_width, m_height, cx, cy, r, [&](int x, int y) { return s.Add(At(x, y)), true; });
    SetReal(out, s.sum);
}

void CDS_Grid::GetDiskMean(RValue& out, double cx, double cy, double r) const
{
    Summer s;
    ForDisk(m_width, m_height, cx, cy, r, [&](int x, int y) { return s.Add(At(x, y)), true; });
    SetReal(out, s.n ? s.sum / double(s.n) : 0.0);
}

void CDS_Grid::GetMax(RValue& out, int x1, int y1, int x2, int y2) const
{
    Extreme e{nullptr, true};
    // The cell with the lowest x, then the lowest y, of the clamped rectangle is added first and
    // so decides which kind is compared.
    ForRect(m_width, m_height, x1, y1, x2, y2, [&](int x, int y) { return e.Add(At(x, y)), true; });
    e.Give(out);
}

void CDS_Grid::GetMin(RValue& out, int x1, int y1, int x2, int y2) const
{
    Extreme e{nullptr, false};
    ForRect(m_width, m_height, x1, y1, x2, y2, [&](int x, int y) { return e.Add(At(x, y)), true; });
    e.Give(out);
}

void CDS_Grid::GetDiskMax(RValue& out, double cx, double cy, double r) const
{
    Extreme e{nullptr, true};
    ForDisk(m_width, m_height, cx, cy, r, [&](int x, int y) { return e.Add(At(x, y)), true; });
    e.Give(out);
}

void CDS_Grid::GetDiskMin(RValue& out, double cx, double cy, double r) const
{
    Extreme e{nullptr, false};
    ForDisk(m_width, m_height, cx, cy, r, [&](int x, int y) { return e.Add(At(x, y)), true; });
    e.Give(out);
}

namespace {

// area is a callable that runs a visitor over a rectangle or a disk, so one search serves both
// shapes. The first match in visiting order wins: with matches at (0,5) and (1,0), (0,5) is
// reported.
template <typename Area>
void Search(RValue& out, int what, const CDS_Grid& g, Area area, const RValue& v)
{
    bool found = false;
    int fx = -1, fy = -1;
    area([&](int x, int y) {
        // Equality is whatever RValue_Compare reports as 0 under the shared g_DsPrecision, so
        // changing that global changes what searches find.
        if (RValue_Compare(g.At(x, y), v, g_DsPrecision) != 0) return true;
        found = true, fx = x, fy = y;
        return false;
    });
    GiveFound(out, what, found, fx, fy);
}

} // namespace

void CDS_Grid::ValueExists(RValue& out, int x1, int y1, int x2, int y2, const RValue& v) const
{
    Search(out, 0, *this, [&](auto f) { ForRect(m_width, m_height, x1, y1, x2, y2, f); }, v);
}
void CDS_Grid::ValueX(RValue& out, int x1, int y1, int x2, int y2, const RValue& v) const
{
    // ValueX and ValueY each walk the area anew; they name the same cell only if the grid, the
    // arguments and the precision are unchanged between the two calls.
    Search(out, 1, *this, [&](auto f) { ForRect(m_width, m_height, x1, y1, x2, y2, f); }, v);
}
void CDS_Grid::ValueY(RValue& out, int x1, int y1, int x2, int y2, const RValue& v) const
{
    Search(out, 2, *this, [&](auto f) { ForRect(m_width, m_height, x1, y1, x2, y2, f); }, v);
}
void CDS_Grid::ValueDiskExists(RValue& out, double cx, double cy, double r, const RValue& v) const
{
    Search(out, 0, *this, [&](auto f) { ForDisk(m_width, m_height, cx, cy, r, f); }, v);
}
void CDS_Grid::ValueDiskX(RValue& out, double cx, double cy, double r, const RValue& v) const
{
    Search(out, 1, *this, [&](auto f) { ForDisk(m_width, m_height, cx, cy, r, f); }, v);
}
void CDS_Grid::ValueDiskY(RValue& out, double cx, double cy, double r, const RValue& v) const
{
    Search(out, 2, *this, [&](auto f) { ForDisk(m_width, m_height, cx, cy, r, f); }, v);
}

void CDS_Grid::Sort(int column, int direction)
{
    // A column outside the grid is ignored without a message.
    if (column < 0 || column >= m_width || m_height <= 1) return;
    // Row numbers are sorted rather than rows, so the comparison reads cells that stay put. Column
    // values 3, 1, 2 ascending give rows 1, 2, 0: new row 0 comes from old row 1.
    std::vector<int> rows(static_cast<size_t>(m_height));
    for (int i = 0; i < m_height; ++i) rows[size_t(i)] = i;
    // Equal cells keep their row order, so the comparison is a strict weak
    // order whatever the cells hold.
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        // The sign turns only the cell order, not the tie-break, so equal cells keep their row
        // order when descending too. A direction of 0 sorts ascending.
        const int r = CellOrder(At(column, a), At(column, b)) * (direction < 0 ? -1 : 1);
        return r != 0 ? r < 0 : a < b;
    });
    const int64_t n = CellCount();
    // A plain byte snapshot that takes no references. rows is a permutation, so each old value
    // lands in exactly one cell and nothing is released.
    std::vector<RValue> old(m_cells, m_cells + n);
    for (int i = 0; i < m_height; ++i) {
        const int from = rows[size_t(i)];
        for (int x = 0; x < m_width; ++x) {
            const int64_t src = x + int64_t(from) * m_width;
            // The old place given is the slot in m_cells, not the one in the snapshot, because
            // that is the address an array's owner holds.
            MoveCell(At(x, i), old[size_t(src)], &m_cells[src]);
        }
    }
}

void CDS_Grid::Shuffle()
{
    // A grid without cells makes no steps, so Random_Int is never asked for a range of 0.
    const int64_t steps = CellCount() * 8;
    for (int64_t s = 0; s < steps; ++s) {
        const int x1 = int(Random_Int(m_width)), x2 = int(Random_Int(m_width));
        const int y1 = int(Random_Int(m_height)), y2 = int(Random_Int(m_height));
        // Tested after all four draws, so the number of draws depends on the grid's size alone.
        if (x1 == x2 && y1 == y2) continue;
        RValue& a = At(x1, y1);
        RValue& b = At(x2, y2);
        RValue t;
        // The owner right travels from a to t and then to b; each call must name the slot the
        // bytes have just left, or the array would keep an owner that no longer matches its place.
        MoveCell(t, a, &a);
        MoveCell(a, b, &b);
        MoveCell(b, t, &t);
    }
}
