#!/usr/bin/env python3
"""scipy's differential_evolution with workers=1, 2, 4, 8 on objectives of known cost.

The peer of tovsearch_bench_evaluate's Speedup rows: the same kind of busy-loop objective
(calibrated here, in Python), n = 10, 100 points per generation (popsize 10), a fixed number of
generations, polish=False and tol=0 so that every run makes the same evaluations. workers > 1
is a multiprocessing pool's map, made before the timing starts (as the pool's threads are in
the C++ rows). Prints a Markdown table; asserts nothing.

    python3 bench/scipy_workers.py          # about a minute
    python3 bench/scipy_workers.py --quick  # a moment

Needs scipy (Debian: python3-scipy, for /usr/bin/python3; run that one when another python3
without scipy comes first on PATH).
"""

import functools
import multiprocessing
import statistics
import sys
import time

try:
    import numpy as np
    from scipy.optimize import differential_evolution
except ImportError:
    sys.exit("scipy_workers: needs scipy and numpy (Debian: apt-get install python3-scipy)")

N = 10
POPSIZE = 10  # population = POPSIZE * N = 100 points per generation
BOUNDS = [(-4.0, 6.0)] * N
MASK = (1 << 64) - 1


def busy(iterations, x):
    """The sum of squares plus `iterations` steps of a 64-bit multiply-add chain."""
    s = float(np.dot(x, x))
    h = int(s * 1e6) & MASK
    for _ in range(iterations):
        h = (h * 6364136223846793005 + 1442695040888963407) & MASK
    return s


def seconds_per_call(iterations, calls):
    x = np.linspace(-1.0, 1.0, N)
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(calls):
            busy(iterations, x)
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def calibrate():
    """The cost of a call without the chain, and of one step of the chain (fastest of 5)."""
    base = seconds_per_call(0, 20000)
    step = (seconds_per_call(2000, 200) - base) / 2000
    return base, step


def iterations_for(cost, base, step):
    """Chain steps for a call of about `cost` seconds, corrected twice by timing the call."""
    iterations = max(0, round((cost - base) / step))
    for _ in range(2):
        if iterations == 0:
            break
        actual = seconds_per_call(iterations, max(20, int(0.01 / cost)))
        if actual <= base:
            break
        iterations = max(0, round(iterations * (cost - base) / (actual - base)))
    return iterations


def run(objective, workers, generations):
    """Wall seconds of one differential_evolution run, and its evaluations."""
    start = time.perf_counter()
    result = differential_evolution(
        objective,
        BOUNDS,
        popsize=POPSIZE,
        maxiter=generations,
        polish=False,
        tol=0,
        atol=0,
        seed=1,
        init="random",
        updating="deferred",  # what workers other than 1 require; the same for 1
        workers=workers,
    )
    return time.perf_counter() - start, result.nfev


def main():
    quick = "--quick" in sys.argv[1:]
    base, step = calibrate()
    print(f"scipy {__import__('scipy').__version__}, numpy {np.__version__}, "
          f"Python {sys.version.split()[0]}, {multiprocessing.cpu_count()} CPUs")
    print(f"objective without the chain: {base * 1e6:.2f} us per call; "
          f"one step of the chain: {step * 1e9:.1f} ns")
    print()
    print("| objective | workers | generations | evals | wall ms | us per eval | "
          "speed-up | efficiency |")
    print("|---|---|---|---|---|---|---|---|")
    # Target costs in seconds; below the bare call's cost the objective is the bare call.
    costs = [1e-6, 10e-6, 100e-6, 1e-3]
    repeats = 1 if quick else 3
    for cost in costs:
        iterations = iterations_for(cost, base, step)
        actual = seconds_per_call(iterations, max(20, int(0.02 / max(cost, base))))
        objective = functools.partial(busy, iterations)
        # About a second per sequential run (scipy's own work is some 15 us per evaluation),
        # at least 10 generations (3 with --quick).
        budget = 0.02 if quick else 1.0
        generations = max(3 if quick else 10, int(budget / ((cost + 15e-6) * POPSIZE * N)))
        sequential = None
        for workers in (1, 2, 4, 8):
            pool = multiprocessing.Pool(workers) if workers > 1 else None
            try:
                mapper = pool.map if pool is not None else 1
                times = []
                evaluations = 0
                for _ in range(repeats):
                    seconds, evaluations = run(objective, mapper, generations)
                    times.append(seconds)
            finally:
                if pool is not None:
                    pool.close()
                    pool.join()
            wall = statistics.median(times)
            if sequential is None:
                sequential = wall
            speedup = sequential / wall
            print(f"| {actual * 1e6:.1f} us | {workers} | {generations} | {evaluations} | "
                  f"{wall * 1e3:.0f} | {wall / evaluations * 1e6:.1f} | {speedup:.2f} | "
                  f"{speedup / workers:.2f} |", flush=True)


if __name__ == "__main__":
    main()
