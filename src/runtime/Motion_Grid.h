// Grid planning: a rectangle of cells, each free (0) or forbidden (-1), laid
// over the room, and a breadth-first search that finds a route from cell to
// cell (every step costs 1, diagonal or not) and writes it into a path
// resource. Scripts hold grids by their slot in the grid table.
#pragma once
#include <cstdint>
#include <vector>

class CInstance;
class CPath;

constexpr int kGridFree = 0;
constexpr int kGridForbidden = -1;

class CGrid {
public:
    // Every cell free. The caller checks the sizes (MPGrid_Create does).
    CGrid(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    void ClearAll();
    // One cell free or forbidden; ignored outside the grid.
    void ClearCell(int column, int row);
    void AddCell(int column, int row);
    // The cell's value; -1 outside the grid.
    int GetCell(int column, int row) const;
    // Every cell whose column lies in floor((min(x1, x2) - left) / cell width)
    // .. floor((max(x1, x2) - left) / cell width) and whose row lies in the
    // range made likewise from y, clamped to the grid; nothing when that
    // range misses the grid.
    void ClearRectangle(float x1, float y1, float x2, float y2);
    void AddRectangle(float x1, float y1, float x2, float y2);
    // Forbids the cells under the instance's bounding box; with precise, only
    // the cells whose rectangle the instance's precise shape meets.
    void AddInstance(CInstance* instance, bool precise);
    // Breadth-first search from the cell of the start point to the cell of
    // the goal point. On success the path becomes a straight open path from
    // the start point through the centres of the cells between to the goal
    // point. False (path untouched) for a missing path, a start or goal
    // outside the grid or on a forbidden cell, or no route. Diagonal steps
    // are taken only between two orthogonal cells that are not forbidden;
    // the route is a shortest one.
    bool Path(CPath* path, float startX, float startY, float goalX, float goalY, bool allowDiagonal);
    // Each cell as a filled rectangle: red (255) when forbidden, green
    // (32768) otherwise, with the current alpha.
    void Draw() const;

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int CellWidth() const { return m_cellWidth; }
    int CellHeight() const { return m_cellHeight; }
    int HCells() const { return m_hcells; }
    int VCells() const { return m_vcells; }

private:
    bool Inside(int column, int row) const
    {
        return uint32_t(column) < uint32_t(m_hcells) && uint32_t(row) < uint32_t(m_vcells);
    }
    int& At(int column, int row) { return m_cells[int64_t(column) * m_vcells + row]; }
    int At(int column, int row) const { return m_cells[int64_t(column) * m_vcells + row]; }
    void SetRectangle(float x1, float y1, float x2, float y2, int value);
    // The cell of a point as the search sees it: coordinates truncated to
    // integers; false outside the grid.
    bool CellOf(float x, float y, int* column, int* row) const;
    void BuildRoute(CPath* path, int startCell, int goalCell, float startX, float startY, float goalX, float goalY,
                    bool allowDiagonal);
    void ResetMarks();

    int m_left;
    int m_top;
    int m_cellWidth;
    int m_cellHeight;
    int m_hcells;
    int m_vcells;
    int* m_cells;  // column-major: cell (i, j) at i x vcells + j
    int m_cellTotal;
};

// The grid table: a slot per id, null when empty.
extern std::vector<CGrid*> g_Grids;

// Without graphics, drawing a grid draws nothing; without the data
// structures there is no ds_grid to copy into.
inline void MPGrid_NoRectangle(float, float, float, float, uint32_t) {}
inline bool MPGrid_NoDSGrid(int, int*, int*) { return false; }
inline void MPGrid_NoDSGridSet(int, int, int, double) {}

struct MPGridHost {
    // A filled rectangle of the colour (0x00BBGGRR) with the current alpha.
    void (*fillRectangle)(float x1, float y1, float x2, float y2, uint32_t colour) = MPGrid_NoRectangle;
    // The size of ds_grid id; false when there is no such ds_grid.
    bool (*dsGridSize)(int id, int* width, int* height) = MPGrid_NoDSGrid;
    // Stores a real in cell (x, y) of ds_grid id (inside its size).
    void (*dsGridSetReal)(int id, int x, int y, double value) = MPGrid_NoDSGridSet;
};
extern MPGridHost g_MPGridHost;

// A new grid of free cells in the first empty slot (else a new slot at the
// end); its id. Cell sizes and counts below 1, or more cells than an int
// holds, are refused with a runtime error (no abort) and give -1.
int MPGrid_Create(int left, int top, int hcells, int vcells, int cellWidth, int cellHeight);
// The grid of id; null for an id outside the table or an empty slot.
CGrid* MPGrid_Get(int id);
// Deletes the grid and empties its slot; ignores ids without a grid.
void MPGrid_Destroy(int id);
// Deletes every grid and the search queue (shut-down, the end of a run).
void MPGrid_DestroyAll();
// Copies every cell value into ds_grid dsGrid at (column, row). Reports
// "Invalid source or destination grid" or, when the sizes differ, "Error,
// grid sizes do not match (mp_grid_to_ds_grid) " (runtime errors without
// abort) and copies nothing.
void MPGrid_ToDSGrid(int grid, int dsGrid);
