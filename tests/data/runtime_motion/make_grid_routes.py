#!/usr/bin/env python3
"""Writes grid_routes.txt: routes through random grids as the grid search
must find them, for the grid route test.

The model below is written from the search's rules alone (Python's standard
library): breadth-first from the start cell, the free unmarked neighbours
pushed left, right, up, down, then the four diagonals (left-down, left-up,
right-down, right-up) when neither orthogonal cell beside them is forbidden;
the walk back from the goal takes the first neighbour whose mark is one less
(left, right, up, down, then left-down, right-down, left-up, right-up), a
diagonal only when neither orthogonal cell beside it is forbidden. The route length of every case is checked against
networkx's shortest path over the same cells (diagonals only where both
orthogonal cells are free); a case where they differ stops the script.

Each line: left top hcells vcells cellw cellh diag sx sy gx gy rows found
npoints x1 y1 ... steps
  rows: the cells row by row, '.' free and '#' forbidden, rows joined by '/';
  found: 1 when a route exists; steps: the networkx length (-1 for none).
Run with Debian's python3 (networkx): /usr/bin/python3 make_grid_routes.py
"""
import math
import os
import random
import struct
from collections import deque

import networkx as nx

FREE, FORBIDDEN = 0, -1


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def trunc_int(v):
    return int(math.trunc(v))


def cell_of(g, x, y):
    ix, iy = trunc_int(x), trunc_int(y)
    dx, dy = ix - g["left"], iy - g["top"]
    if dx < 0 or dy < 0 or dx >= g["cw"] * g["h"] or dy >= g["ch"] * g["v"]:
        return None
    return dx // g["cw"], dy // g["ch"]


def route(g, sx, sy, gx, gy, diag):
    """The points of the route, or None."""
    h, v = g["h"], g["v"]
    cells = [row[:] for row in g["cells"]]  # cells[i][j], column i, row j
    s = cell_of(g, sx, sy)
    if s is None or cells[s[0]][s[1]] == FORBIDDEN:
        return None
    t = cell_of(g, gx, gy)
    if t is None or cells[t[0]][t[1]] == FORBIDDEN:
        return None

    def inside(i, j):
        return 0 <= i < h and 0 <= j < v

    def open_unmarked(i, j):
        return inside(i, j) and cells[i][j] == 0

    def not_forbidden(i, j):
        return inside(i, j) and cells[i][j] != FORBIDDEN

    cells[s[0]][s[1]] = 1
    q = deque([s])
    found = False
    while q:
        i, j = q.popleft()
        if (i, j) == t:
            found = True
            break
        w = cells[i][j] + 1
        # Noted before anything is marked.
        left, right = not_forbidden(i - 1, j), not_forbidden(i + 1, j)
        up, down = not_forbidden(i, j - 1), not_forbidden(i, j + 1)
        fresh = {c: open_unmarked(*c) for c in
                 ((i - 1, j), (i + 1, j), (i, j - 1), (i, j + 1),
                  (i - 1, j + 1), (i - 1, j - 1), (i + 1, j + 1), (i + 1, j - 1))}
        pushes = [c for c in ((i - 1, j), (i + 1, j), (i, j - 1), (i, j + 1)) if fresh[c]]
        if diag:
            if fresh[(i - 1, j + 1)] and down and left:
                pushes.append((i - 1, j + 1))
            if fresh[(i - 1, j - 1)] and up and left:
                pushes.append((i - 1, j - 1))
            if fresh[(i + 1, j + 1)] and down and right:
                pushes.append((i + 1, j + 1))
            if fresh[(i + 1, j - 1)] and up and right:
                pushes.append((i + 1, j - 1))
        for c in pushes:
            cells[c[0]][c[1]] = w
            q.append(c)
    if not found:
        return None

    points = [(gx, gy)]
    i, j = t
    while (i, j) != s:
        want = cells[i][j] - 1
        step = None
        for di, dj in ((-1, 0), (1, 0), (0, -1), (0, 1)):
            if inside(i + di, j + dj) and cells[i + di][j + dj] == want:
                step = (i + di, j + dj)
                break
        if step is None and diag:
            for di, dj in ((-1, 1), (1, 1), (-1, -1), (1, -1)):
                ni, nj = i + di, j + dj
                if (inside(ni, nj) and cells[ni][nj] == want and cells[ni][j] != FORBIDDEN
                        and cells[i][nj] != FORBIDDEN):
                    step = (ni, nj)
                    break
        assert step is not None
        i, j = step
        if (i, j) != s:
            points.append((g["left"] + i * g["cw"] + trunc_int(g["cw"] / 2),
                           g["top"] + j * g["ch"] + trunc_int(g["ch"] / 2)))
    points.append((sx, sy))
    points.reverse()
    return points


def nx_length(g, sx, sy, gx, gy, diag):
    s, t = cell_of(g, sx, sy), cell_of(g, gx, gy)
    if s is None or t is None:
        return -1
    h, v, cells = g["h"], g["v"], g["cells"]

    def free(i, j):
        return 0 <= i < h and 0 <= j < v and cells[i][j] == FREE

    graph = nx.Graph()
    for i in range(h):
        for j in range(v):
            if not free(i, j):
                continue
            graph.add_node((i, j))
            for di, dj in ((1, 0), (0, 1)):
                if free(i + di, j + dj):
                    graph.add_edge((i, j), (i + di, j + dj))
            if diag:
                for di, dj in ((1, 1), (1, -1)):
                    if free(i + di, j + dj) and free(i + di, j) and free(i, j + dj):
                        graph.add_edge((i, j), (i + di, j + dj))
    if s not in graph or t not in graph:
        return -1
    try:
        return nx.shortest_path_length(graph, s, t)
    except nx.NetworkXNoPath:
        return -1


def steps_of(g, pts, sx, sy, gx, gy):
    # Start and goal in one cell: two points and no step.
    if cell_of(g, sx, sy) == cell_of(g, gx, gy):
        return 0
    return len(pts) - 1


def fmt(v):
    r = repr(float(v))
    return r[:-2] if r.endswith(".0") else r


def random_point(rnd, g):
    # Mostly inside the grid, at quarter pixels (exact as 32-bit floats);
    # now and then a little outside it.
    span_x, span_y = g["cw"] * g["h"], g["ch"] * g["v"]
    if rnd.random() < 0.08:
        x = g["left"] + rnd.choice([-1, span_x, span_x + 3, -0.25])
    else:
        x = g["left"] + rnd.randrange(span_x * 4) / 4
    if rnd.random() < 0.08:
        y = g["top"] + rnd.choice([-1, span_y, -0.75])
    else:
        y = g["top"] + rnd.randrange(span_y * 4) / 4
    return f32(x), f32(y)


def main():
    rnd = random.Random(51134)
    lines = []
    counts = {"found": 0, "none": 0}
    for n in range(400):
        h, v = rnd.randint(1, 14), rnd.randint(1, 14)
        cw, ch = rnd.randint(1, 24), rnd.randint(1, 24)
        left, top = rnd.randint(-60, 60), rnd.randint(-60, 60)
        density = rnd.choice([0.0, 0.1, 0.25, 0.35, 0.45])
        cells = [[FORBIDDEN if rnd.random() < density else FREE for _ in range(v)] for _ in range(h)]
        g = {"left": left, "top": top, "h": h, "v": v, "cw": cw, "ch": ch, "cells": cells}
        diag = n % 2 == 1
        sx, sy = random_point(rnd, g)
        gx, gy = random_point(rnd, g)
        pts = route(g, sx, sy, gx, gy, diag)
        want = nx_length(g, sx, sy, gx, gy, diag)
        got = -1 if pts is None else steps_of(g, pts, sx, sy, gx, gy)
        if got != want:
            raise SystemExit(f"case {n}: the search's route has {got} steps, networkx {want}")
        counts["found" if pts else "none"] += 1
        rows = "/".join("".join("#" if cells[i][j] == FORBIDDEN else "." for i in range(h)) for j in range(v))
        fields = [left, top, h, v, cw, ch, int(diag), fmt(sx), fmt(sy), fmt(gx), fmt(gy), rows]
        if pts is None:
            fields += [0, 0]
        else:
            fields += [1, len(pts)] + [fmt(c) for p in pts for c in p]
        fields.append(want)
        lines.append(" ".join(str(f) for f in fields))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "grid_routes.txt")
    with open(out, "w") as f:
        f.write("# Written by make_grid_routes.py; see there for the fields.\n")
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines)} cases ({counts['found']} with a route) written to {out}")


if __name__ == "__main__":
    main()
