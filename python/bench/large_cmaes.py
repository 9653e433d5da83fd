#!/usr/bin/python3
"""CMA-ES (the python3-cmaes package) on bench/large_bench.cc's shifted sphere and ellipsoid.

The same functions, box [-5, 5]^n and budget of 10^4 * n evaluations as the C++ benchmark, from
the box centre with sigma a third of the box's half-width (CMA-ES's usual start for a box),
seed 1, the package's default population; a run restarts from a new mean when the package says
it has converged, until the budget is spent, f - f* < 1e-6 (the target: the run stops there) or
--max-seconds of wall time (the package's own work per sample grows with n^2, so a budget of
10^7 evaluations at n = 1000 takes hours). Prints a Markdown table beside the C++ one in
docs/large-problems.md.

    PYTHONPATH= /usr/bin/python3 python/bench/large_cmaes.py [--sizes 200,1000] [--max-seconds 600]
"""

import argparse
import time

import numpy as np
from cmaes import CMA

TARGET = 1e-6
BUDGET_PER_ARGUMENT = 10_000
LOWER, UPPER = -5.0, 5.0


def problem(n, ellipsoid):
    shift = 3.0 * np.sin(1.0 + np.arange(n))
    weight = 10.0 ** (6.0 * np.arange(n) / (n - 1)) if ellipsoid else np.ones(n)
    return lambda x: float(np.dot(weight, (x - shift) ** 2))


def run(n, ellipsoid, max_seconds, seed=1):
    f = problem(n, ellipsoid)
    budget = BUDGET_PER_ARGUMENT * n
    bounds = np.tile([LOWER, UPPER], (n, 1))
    rng = np.random.default_rng(seed)
    made, best, reached, restarts = 0, np.inf, 0, 0
    mean = np.zeros(n)
    start = time.monotonic()
    out_of_time = lambda: time.monotonic() - start > max_seconds
    while made < budget and reached == 0 and not out_of_time():
        opt = CMA(mean=mean, sigma=(UPPER - LOWER) / 6.0, bounds=bounds, seed=seed + restarts)
        while made < budget and reached == 0 and not out_of_time() and not opt.should_stop():
            solutions = []
            for _ in range(opt.population_size):
                if made >= budget:
                    break
                x = opt.ask()
                value = f(x)
                made += 1
                if value < best:
                    best = value
                if reached == 0 and best < TARGET:
                    reached = made
                solutions.append((x, value))
            if len(solutions) < opt.population_size:
                break
            opt.tell(solutions)
        restarts += 1
        mean = rng.uniform(LOWER, UPPER, n)
    return best, reached, restarts - 1, budget, made


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", default="200,1000")
    parser.add_argument("--max-seconds", type=float, default=600.0)
    options = parser.parse_args()
    print("| problem | n | budget | evaluations made | f - f* | evaluations to 1e-6 | restarts | "
          "seconds |")
    print("|---|---|---|---|---|---|---|---|")
    for ellipsoid in (False, True):
        for n in (int(s) for s in options.sizes.split(",")):
            start = time.monotonic()
            best, reached, restarts, budget, made = run(n, ellipsoid, options.max_seconds)
            print(f"| {'ellipsoid' if ellipsoid else 'sphere'} | {n} | {budget} | {made} | "
                  f"{best:.3g} | "
                  f"{reached if reached else 'not reached'} | {restarts} | "
                  f"{time.monotonic() - start:.1f} |", flush=True)


if __name__ == "__main__":
    main()
