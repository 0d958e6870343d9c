// Computed points against a table made with Python: straight lengths agree
// with math.hypot, and every point a smooth path computes between its ends
// lies on the quadratic Bezier of its piece, pieces in order and each piece
// walked forwards.
#include "PathFixture.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace pathtest {
namespace {

struct Piece {
    double a[3], b[3], c[3];   // x, y, speed
    double At(int axis, double t) const
    {
        const double u = 1.0 - t;
        return u * u * a[axis] + 2.0 * u * t * b[axis] + t * t * c[axis];
    }
};

struct TableCase {
    int kind = 0, precision = 0;
    bool closed = false;
    std::vector<PathPoint> points;
    double length = 0;            // straight
    bool open = false;            // smooth
    std::vector<Piece> pieces;    // smooth
};

std::vector<TableCase> ReadCases()
{
    std::ifstream f(RUNNER_TEST_DATA "/runtime_paths/paths.txt");
    std::vector<TableCase> out;
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("path ", 0) != 0) continue;
        TableCase c;
        std::istringstream in(line.substr(5));
        int closed = 0, n = 0;
        in >> c.kind >> closed >> c.precision >> n;
        c.closed = closed != 0;
        c.points.resize(size_t(n));
        for (PathPoint& p : c.points) in >> p.x >> p.y >> p.speed;
        std::string expect;
        if (!std::getline(f, expect)) break;
        std::istringstream ex(expect);
        std::string what;
        ex >> what;
        if (what == "straight") {
            ex >> c.length;
        } else {
            int open = 0, pieces = 0;
            ex >> open >> pieces;
            c.open = open != 0;
            c.pieces.resize(size_t(pieces));
            for (Piece& piece : c.pieces)
                for (double* v : {piece.a, piece.b, piece.c}) ex >> v[0] >> v[1] >> v[2];
        }
        out.push_back(std::move(c));
    }
    return out;
}

// The smallest dyadic step of a piece at this precision is 1 / 2^precision:
// every point lies at a whole multiple of it. Finds the first such multiple
// after `after` where the piece passes through the point (a piece may pass
// through one point twice).
bool OnPiece(const Piece& piece, const PathComputedPoint& p, int precision, int after, int* step)
{
    const int steps = 1 << precision;
    for (int k = after + 1; k < steps; ++k) {
        const double t = double(k) / steps;
        const double tol = 1e-3 * (1.0 + std::fabs(piece.At(0, t)) + std::fabs(piece.At(1, t)));
        if (std::fabs(piece.At(0, t) - p.x) <= tol && std::fabs(piece.At(1, t) - p.y) <= tol &&
            std::fabs(piece.At(2, t) - p.speed) <= 1e-3 * (1.0 + std::fabs(piece.At(2, t)))) {
            *step = k;
            return true;
        }
    }
    return false;
}

using TableTest = PathTest;

TEST_F(TableTest, ComputedPointsAgreeWithThePythonTable)
{
    const std::vector<TableCase> cases = ReadCases();
    ASSERT_GE(cases.size(), 300u);
    int index = -1;
    for (const TableCase& c : cases) {
        ++index;
        CPath path;
        path.SetKind(c.kind);
        path.SetClosed(c.closed);
        path.SetPrecision(c.precision);
        for (const PathPoint& p : c.points) path.AddPoint(p.x, p.y, p.speed);
        const std::vector<PathComputedPoint>& pts = path.Computed();
        if (c.kind == kPathStraight) {
            EXPECT_EQ(pts.size(), c.points.size() + (c.closed ? 1 : 0)) << "case " << index;
            EXPECT_NEAR(path.GetLength(), c.length, 1e-5 * (1.0 + c.length)) << "case " << index;
            continue;
        }
        // The open ends are the first and last control points; a closed
        // path ends on its first computed point.
        size_t first = 0, last = pts.size();
        if (c.open) {
            ASSERT_GE(pts.size(), 2u) << "case " << index;
            EXPECT_EQ(pts.front().x, c.points.front().x) << "case " << index;
            EXPECT_EQ(pts.back().y, c.points.back().y) << "case " << index;
            first = 1;
            last = pts.size() - 1;
        } else if (!pts.empty()) {
            EXPECT_EQ(pts.front().x, pts.back().x) << "case " << index;
            EXPECT_EQ(pts.front().y, pts.back().y) << "case " << index;
            last = pts.size() - 1;
        }
        if (c.precision == 0) {
            EXPECT_EQ(first, last) << "case " << index << ": no curve point at precision 0";
        }
        size_t piece = 0;
        int lastStep = 0;
        for (size_t i = first; i < last; ++i) {
            int step = 0;
            // The point lies on the current piece further on, or on a later one.
            while (piece < c.pieces.size() && !OnPiece(c.pieces[piece], pts[i], c.precision, lastStep, &step)) {
                ++piece;
                lastStep = 0;
            }
            ASSERT_LT(piece, c.pieces.size()) << "case " << index << " point " << i << " (" << pts[i].x << ", "
                                              << pts[i].y << ") lies on no piece in order";
            lastStep = step;
        }
        // The distances add up the straight lines between the points.
        double sum = 0;
        for (size_t i = 1; i < pts.size(); ++i) sum += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
        EXPECT_NEAR(path.GetLength(), sum, 1e-4 * (1.0 + sum)) << "case " << index;
    }
}

} // namespace
} // namespace pathtest
