#!/usr/bin/env python3
"""tovsearch.minimize's front ends on 1 and 8 workers, at the default widths and at
polish_lanes = line_points = 8, beside scipy's differential_evolution on the same objective.

workers=8 on a 10 ms objective (a busy-wait in each worker process): n = 4 with 800 evaluations
(200 per argument: the defaults evaluate the polish and the line search one point at a time)
and n = 2 with 4,000 (2,000 per argument: the defaults' rounds of 8 after the first phase);
vectorized=True against the scalar run on a cheap numpy objective, n = 10, 20,000 evaluations
(runs of about 0.1 s: the best of five of each, and the same run replayed, the objective
returning the values it recorded, so that the replay's time is the library's own work and the
calls' cost). Prints Markdown tables; asserts nothing. About two and a half minutes.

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


def best_of_five(run):
    times, result = zip(*(timed(run) for _ in range(5)))
    return min(times), result[0]


def replays(values):
    """A scalar and a vectorized objective that return `values` in order, from the start of
    every run (so they replay the run that recorded them)."""
    at = [0]

    def scalar(x):
        at[0] += 1
        return values[at[0] - 1]

    def vectorized(block):
        at[0] += block.shape[1]
        return values[at[0] - block.shape[1]:at[0]]

    def rewound(f):
        def run(*args, **kwargs):
            at[0] = 0
            return tovsearch.minimize(f, *args, **kwargs)
        return run

    return rewound(scalar), rewound(vectorized)


def vectorized_rows():
    box = [(-5.12, 5.12)] * 10
    print()
    print("| options | scalar s | vectorized s | speed-up | replayed: scalar s | vectorized s |"
          " calls | evaluations |")
    print("|---|---|---|---|---|---|---|---|")
    for name, extra in (("defaults", {}), ("polish_lanes 8, line_points 8", WIDE)):
        options = dict(seed=3, maxfev=20000, **extra)
        recorded, calls = [], []

        def recording(block):
            calls.append(block.shape[1])
            values = columns(block)
            recorded.extend(values.tolist())
            return values

        tovsearch.minimize(recording, box, vectorized=True, **options)
        scalar, rs = best_of_five(lambda: tovsearch.minimize(rastrigin, box, **options))
        vector, rv = best_of_five(lambda: tovsearch.minimize(columns, box, vectorized=True,
                                                             **options))
        replay_scalar, replay_vector = replays(np.array(recorded))
        bare_scalar, rr = best_of_five(lambda: replay_scalar(box, **options))
        bare_vector, rb = best_of_five(lambda: replay_vector(box, vectorized=True, **options))
        same = "same" if all((rs.x == r.x).all() for r in (rv, rr, rb)) else "DIFFERENT"
        print(f"| {name} | {scalar:.3f} | {vector:.3f} | {scalar / vector:.2f}x |"
              f" {bare_scalar:.3f} | {bare_vector:.3f} | {len(calls)} | {rs.nfev} ({same}) |")


if __name__ == "__main__":
    workers_rows()
    vectorized_rows()
