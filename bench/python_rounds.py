#!/usr/bin/env python3
"""tovsearch.minimize's front ends on 1 and 8 workers, at the default widths and at
polish_lanes = line_points = 8, beside scipy's differential_evolution on the same objective.

workers=8 on a 10 ms objective (a busy-wait in each worker process): n = 4 with 800 evaluations
(200 per argument: the defaults evaluate the polish and the line search one point at a time)
and n = 2 with 4,000 (2,000 per argument: the defaults' rounds of 8 after the first phase);
vectorized=True against the scalar run on a cheap numpy objective, n = 10, 20,000 evaluations.
Prints a Markdown table; asserts nothing. About two and a half minutes.

    /usr/bin/python3 bench/python_rounds.py

Needs the tovsearch package on the path (PYTHONPATH=build/python) and scipy (python3-scipy).
"""

import time

import numpy as np
from scipy.optimize import differential_evolution

import tovsearch

COST = 0.010


def rastrigin(x):
    y = np.asarray(x) - 0.3
    return float(10 * len(y) + np.sum(y * y - 10 * np.cos(2 * np.pi * y)))


def slow(x):
    until = time.perf_counter() + COST
    while time.perf_counter() < until:
        pass
    return rastrigin(x)


def columns(block):
    y = block - 0.3
    return 10 * y.shape[0] + np.sum(y * y - 10 * np.cos(2 * np.pi * y), axis=0)


def timed(run):
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


WIDE = dict(polish_lanes=8, line_points=8)


def workers_rows():
    print("| front end | options | 1 worker s | 8 workers s | speed-up | evaluations |")
    print("|---|---|---|---|---|---|")
    for n, budget, rows in ((4, 800, (("defaults", {}), ("polish_lanes 8, line_points 8", WIDE))),
                            (2, 4000, (("defaults", {}),))):
        box = [(-5.12, 5.12)] * n
        for name, extra in rows:
            one, r1 = timed(lambda: tovsearch.minimize(slow, box, seed=3, maxfev=budget, **extra))
            many, r8 = timed(lambda: tovsearch.minimize(slow, box, seed=3, maxfev=budget,
                                                        workers=8, **extra))
            same = "same" if (r1.x == r8.x).all() else "DIFFERENT"
            print(f"| workers, 10 ms, n = {n} | {name} | {one:.2f} | {many:.2f} |"
                  f" {one / many:.2f}x | {r1.nfev} ({same}) |")
    kwargs = dict(seed=3, maxiter=12, popsize=15, polish=False, tol=0, updating="deferred")
    box = [(-5.12, 5.12)] * 4
    one, d1 = timed(lambda: differential_evolution(slow, box, workers=1, **kwargs))
    many, d8 = timed(lambda: differential_evolution(slow, box, workers=8, **kwargs))
    print(f"| scipy differential_evolution, 10 ms, n = 4 | popsize 15, maxiter 12 | {one:.2f} |"
          f" {many:.2f} | {one / many:.2f}x | {d1.nfev} |")


def vectorized_rows():
    box = [(-5.12, 5.12)] * 10
    print()
    print("| options | scalar s | vectorized s | speed-up | evaluations |")
    print("|---|---|---|---|---|")
    for name, extra in (("defaults", {}), ("polish_lanes 8, line_points 8", WIDE)):
        scalar, rs = timed(lambda: tovsearch.minimize(rastrigin, box, seed=3, maxfev=20000,
                                                      **extra))
        vector, rv = timed(lambda: tovsearch.minimize(columns, box, seed=3, maxfev=20000,
                                                      vectorized=True, **extra))
        same = "same" if (rs.x == rv.x).all() else "DIFFERENT"
        print(f"| {name} | {scalar:.2f} | {vector:.2f} | {scalar / vector:.2f}x |"
              f" {rs.nfev} ({same}) |")


if __name__ == "__main__":
    workers_rows()
    vectorized_rows()
