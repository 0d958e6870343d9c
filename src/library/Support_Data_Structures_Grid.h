// CDS_Grid: the two-dimensional table of values that scripts hold by id.
// Cell (x, y) is slot x + y * width (a row's cells lie together); new cells
// are real 0. Rectangles are given by two corners in any order and clamped to
// the grid; disks by a real centre and radius. Areas are visited x outer, y
// inner, both ascending.
#pragma once
#include <cstdint>

#include "core/RValue.h"

// Operation codes of DS_GridApplyOp.
enum DsGridOp { kDsGridSet = 1, kDsGridAdd = 2, kDsGridMultiply = 3 };

constexpr int kDsGridJoinLimit = 1023;  // bytes of a string joined by an add
// The most cells a grid is made or resized to (a gigabyte of values); a grid
// of no cells may still be of any width or height.
constexpr int64_t kDsGridMaxCells = int64_t(1) << 26;

// Applies one operation to a cell: set stores a copy; add sums two plain
// reals, joins two strings (cut at kDsGridJoinLimit bytes on a character
// boundary) and otherwise stores a copy; multiply multiplies two plain reals
// and leaves any other pairing alone. value may be the cell itself.
void DS_GridApplyOp(int op, RValue& cell, const RValue& value);

class CDS_Grid {
public:
    CDS_Grid(int width, int height);  // a negative size counts as 0
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Whether a grid of that size (a negative side counting as 0) stays
    // within kDsGridMaxCells; the product is taken in 64 bits.
    static bool SizeFits(int width, int height)
    {
        return int64_t(width < 0 ? 0 : width) * (height < 0 ? 0 : height) <= kDsGridMaxCells;
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    RValue* Cells() const { return m_cells; }
    int64_t CellCount() const { return int64_t(m_width) * m_height; }
    bool Inside(int x, int y) const { return uint32_t(x) < uint32_t(m_width) && uint32_t(y) < uint32_t(m_height); }
    RValue& At(int x, int y) const { return m_cells[x + int64_t(y) * m_width]; }

    void SetSize(int width, int height);  // every cell released, then all real 0
    // The runtime's assignment into the cell; the caller checks the bounds.
    void SetCell(int x, int y, const RValue& value) { RValue_Copy(At(x, y), value); }
    void Resize(int width, int height);
    void Assign(const CDS_Grid* source);
    void Clear(const RValue& value);

    // One cell; outside the grid the output console gets the out-of-bounds line.
    void CellOp(int id, int op, int x, int y, const RValue& value);
    void RegionOp(int op, int x1, int y1, int x2, int y2, const RValue& value);
    void DiskOp(int op, double cx, double cy, double r, const RValue& value);
    // The source rectangle applied at (tx, ty); safe when source is this grid.
    void GridRegionOp(int op, const CDS_Grid* source, int x1, int y1, int x2, int y2, int tx, int ty);

    // Sums and means count plain reals only (0 when none); max and min leave
    // out as it was when the area is empty; searches give 1/0 or x/y/-1.
    void GetSum(RValue& out, int x1, int y1, int x2, int y2) const;
    void GetMean(RValue& out, int x1, int y1, int x2, int y2) const;
    void GetMax(RValue& out, int x1, int y1, int x2, int y2) const;
    void GetMin(RValue& out, int x1, int y1, int x2, int y2) const;
    void GetDiskSum(RValue& out, double cx, double cy, double r) const;
    void GetDiskMean(RValue& out, double cx, double cy, double r) const;
    void GetDiskMax(RValue& out, double cx, double cy, double r) const;
    void GetDiskMin(RValue& out, double cx, double cy, double r) const;
    void ValueExists(RValue& out, int x1, int y1, int x2, int y2, const RValue& v) const;
    void ValueX(RValue& out, int x1, int y1, int x2, int y2, const RValue& v) const;
    void ValueY(RValue& out, int x1, int y1, int x2, int y2, const RValue& v) const;
    void ValueDiskExists(RValue& out, double cx, double cy, double r, const RValue& v) const;
    void ValueDiskX(RValue& out, double cx, double cy, double r, const RValue& v) const;
    void ValueDiskY(RValue& out, double cx, double cy, double r, const RValue& v) const;

    void Sort(int column, int direction);  // +1 ascending, -1 descending
    void Shuffle();                        // 8wh swaps, 32wh draws

    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);

private:
    friend struct DsGridArea;
    void TakeCells(RValue* cells, int width, int height);  // frees the old cells

    RValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};
