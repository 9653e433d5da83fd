#!/usr/bin/python3
"""tovsearch.minimize against a plain Python loop and scipy's global optimisers.

Run by hand; it prints Markdown tables and asserts nothing (docs/performance.md, "Python
package"). Three tables:

1. Overhead per evaluation on a cheap Python objective (sum of squares, n = 2 and 10): wall
   time / nfev of each method minus the time per call of a plain loop calling the same objective
   as many times over pre-built arrays.
2. vectorized=True (one call per step, 100 points) against the sequential run on a numpy
   objective, in scenario 1 and scenario 2, and against numpy's own cost for the same blocks.
3. Evaluations to reach 1e-6 on sphere, rosenbrock and rastrigin (n = 2, 5, 10, boxes off the
   centre), 5 seeds, medians, against differential_evolution and dual_annealing.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/compare.py [--quick] [--tables 1,2,3]
        [--timer-slack-ns N]

--timer-slack-ns sets this thread's timer slack (Linux prctl) before the timings, to show
whether a timed wait inside the run costs anything: a zero-length wait on the message queue once
did, 60 to 110 us a step through the default 50 us slack.
"""

import argparse
import ctypes
import multiprocessing
import os
import time

import numpy as np
from scipy.optimize import differential_evolution, dual_annealing

import tovsearch

REACH = 1e-6  # the value to reach in table 3; every minimum there is 0
BUDGET = 100_000  # evaluations allowed per run in table 3
SEEDS = range(1, 6)
REPEATS = 3  # timings: the fastest of this many


def sumsq(x):
    return float(np.dot(x, x))


def sumsq_numpy(x):
    return np.sum(x * x, axis=0)  # (n,) -> scalar, (n, S) -> (S,)


def best_time(run):
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        out = run()
        elapsed = time.perf_counter() - start
        if best is None or elapsed < best[0]:
            best = (elapsed, out)
    return best


def loop_per_call(fun, n, calls, lower=-4.0, upper=6.0):
    """Time per call of fun in a plain loop over pre-built points."""
    rng = np.random.default_rng(1)
    points = list(rng.uniform(lower, upper, size=(calls, n)))

    def run():
        for p in points:
            fun(p)
    return best_time(run)[0] / calls


def overhead(quick):
    calls = 20_000 if quick else 200_000
    print("### Overhead per evaluation, cheap Python objective\n")
    print(f"`sum(x * x)` as `float(np.dot(x, x))` on [-4, 6]^n; the loop calls it over "
          f"pre-built arrays as many times as the method did; fastest of {REPEATS} runs.\n")
    print("| n | method | nfev | µs per evaluation | loop µs per call | overhead µs per "
          "evaluation |")
    print("|---|---|---|---|---|---|")
    for n in (2, 10):
        bounds = [(-4.0, 6.0)] * n
        rows = [
            ("tovsearch.minimize (defaults, maxfev)",
             lambda: tovsearch.minimize(sumsq, bounds, seed=1, maxfev=calls)),
            ("tovsearch.minimize (polish=False)",
             lambda: tovsearch.minimize(sumsq, bounds, seed=1, maxfev=calls, polish=False)),
            ("tovsearch.minimize (scenario 1, 100 points, polish=False)",
             lambda: tovsearch.minimize(sumsq, bounds, seed=1, maxfev=calls, scenario=1,
                                        points=100, polish=False)),
            # tol=0 runs DE to maxiter, so nfev is known; polish=False keeps L-BFGS-B out.
            ("differential_evolution (tol=0, polish=False)",
             lambda: differential_evolution(sumsq, bounds, seed=1, tol=0, polish=False,
                                            maxiter=max(1, calls // (15 * n) // 4 - 1))),
            ("differential_evolution (defaults)",
             lambda: differential_evolution(sumsq, bounds, seed=1)),
            ("dual_annealing (maxfun)",
             lambda: dual_annealing(sumsq, bounds, seed=1, maxfun=calls // 4,
                                    maxiter=10**6)),
        ]
        for name, run in rows:
            elapsed, result = best_time(run)
            per_eval = elapsed / result.nfev
            loop = loop_per_call(sumsq, n, result.nfev)
            print(f"| {n} | {name} | {result.nfev} | {per_eval * 1e6:.2f} | {loop * 1e6:.2f} | "
                  f"**{(per_eval - loop) * 1e6:.2f}** |")
    print()


class _BlockCounter:
    """The vectorised objective, counting its calls and the points they carried."""

    def __init__(self):
        self.calls = 0
        self.points = 0
        self.single = 0

    def __call__(self, x):
        self.calls += 1
        self.points += x.shape[1]
        self.single += x.shape[1] == 1
        return np.sum(x * x, axis=0)


def vectorised(quick):
    calls = 20_000 if quick else 200_000
    print("### vectorized=True against the sequential run, numpy objective\n")
    print(f"`np.sum(x * x, axis=0)` on [-4, 6]^n, 100 points per step, polish off, "
          f"maxfev = {calls:,}; fastest of {REPEATS} runs. numpy alone: the same function on "
          "pre-built (n, 100) blocks, as many calls as the vectorised run made.\n")
    print("| scenario | n | sequential µs/eval | vectorised µs/eval | speed-up | numpy alone "
          "µs/eval | calls of fun (vectorised) | of them with 1 point | µs per call outside fun |")
    print("|---|---|---|---|---|---|---|---|---|")
    for scenario in (1, 2):
        for n in (2, 10):
            bounds = [(-4.0, 6.0)] * n
            common = dict(seed=1, maxfev=calls, scenario=scenario, points=100, polish=False)
            seq, r_seq = best_time(lambda: tovsearch.minimize(sumsq_numpy, bounds, **common))
            counter = _BlockCounter()
            vec, r_vec = best_time(
                lambda: tovsearch.minimize(counter, bounds, vectorized=True, **common))
            assert r_vec.fun == r_seq.fun and r_vec.nfev == r_seq.nfev  # same run, other path
            runs_calls = counter.calls // REPEATS
            blocks = np.random.default_rng(1).uniform(-4, 6, size=(64, n, 100))
            alone, _ = best_time(lambda: [sumsq_numpy(blocks[i % 64]) for i in range(runs_calls)])
            print(f"| {scenario} | {n} | {seq / r_seq.nfev * 1e6:.2f} | "
                  f"{vec / r_vec.nfev * 1e6:.3f} | **{seq / vec:.1f}x** | "
                  f"{alone / (runs_calls * 100) * 1e6:.3f} | {runs_calls} | "
                  f"{counter.single // REPEATS} | {(vec - alone) / runs_calls * 1e6:.1f} |")
    print()


class _Reached(Exception):
    pass


class _Spent(Exception):
    pass


def sphere(x):
    return float(np.dot(x, x))


def rosenbrock(x):
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


def rastrigin(x):
    return float(10.0 * len(x) + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)))


# Sphere and Rastrigin: [-5.12, 5.12] moved up by a fifth of its width, as the quality
# benchmark's -moved functions; Rosenbrock: [-5, 10], whose centre 2.5 is not the minimiser 1.
PROBLEMS = {
    "sphere": (sphere, -3.072, 7.168),
    "rosenbrock": (rosenbrock, -5.0, 10.0),
    "rastrigin": (rastrigin, -3.072, 7.168),
}


class _Counter:
    def __init__(self, fun):
        self.fun = fun
        self.evaluations = 0

    def __call__(self, x):
        if self.evaluations >= BUDGET:
            raise _Spent
        self.evaluations += 1
        value = self.fun(x)
        if value <= REACH:
            raise _Reached
        return value


def evaluations_to_reach(job):
    """Evaluations up to the first value within REACH; 0 when the run did not get there."""
    method, name, n, seed = job
    fun, lower, upper = PROBLEMS[name]
    bounds = [(lower, upper)] * n
    counter = _Counter(fun)
    try:
        if method == "tovsearch":
            tovsearch.minimize(counter, bounds, seed=seed, maxfev=BUDGET)
        elif method == "differential_evolution":
            differential_evolution(counter, bounds, seed=seed)
        else:
            dual_annealing(counter, bounds, seed=seed, maxfun=BUDGET)
    except _Reached:
        return counter.evaluations
    except _Spent:
        pass
    return 0


def reach(quick):
    methods = ("tovsearch", "differential_evolution", "dual_annealing")
    cases = [(name, n) for name in PROBLEMS for n in (2, 5, 10)]
    jobs = [(m, name, n, s) for name, n in cases for m in methods for s in SEEDS]
    if quick:
        jobs = [j for j in jobs if j[2] == 2]
        cases = [c for c in cases if c[1] == 2]
    with multiprocessing.get_context("spawn").Pool(min(len(jobs), os.cpu_count())) as pool:
        found = dict(zip(jobs, pool.map(evaluations_to_reach, jobs, chunksize=1)))
    print(f"### Evaluations to reach {REACH:g}\n")
    print(f"Seeds 1 to 5, each method's defaults, at most {BUDGET:,} evaluations (tovsearch "
          "`maxfev`, dual_annealing `maxfun`; differential_evolution ends when it converges). "
          "Cells: runs that reached it of 5 · median evaluations over those runs. Boxes: sphere "
          "and rastrigin [-3.072, 7.168]^n, rosenbrock [-5, 10]^n.\n")
    print("| function | n | " + " | ".join(methods) + " |")
    print("|---|---|" + "---|" * len(methods))
    for name, n in cases:
        cells = []
        for m in methods:
            got = [found[(m, name, n, s)] for s in SEEDS if found[(m, name, n, s)]]
            cells.append(f"{len(got)}/5 · {np.median(got):.0f}" if got else "0/5")
        print(f"| {name} | {n} | " + " | ".join(cells) + " |")
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true", help="fewer evaluations, n = 2 only")
    parser.add_argument("--tables", default="1,2,3")
    parser.add_argument("--timer-slack-ns", type=int, default=None)
    options = parser.parse_args()
    if options.timer_slack_ns is not None:
        pr_set_timerslack = 29
        if ctypes.CDLL(None).prctl(pr_set_timerslack, options.timer_slack_ns, 0, 0, 0) != 0:
            raise SystemExit("prctl(PR_SET_TIMERSLACK) failed")
        print(f"Timer slack of the calling thread: {options.timer_slack_ns} ns.\n")
    tables = options.tables.split(",")
    # Table 3 first: its process pool starts before any search has made threads.
    if "3" in tables:
        reach(options.quick)
    if "1" in tables:
        overhead(options.quick)
    if "2" in tables:
        vectorised(options.quick)


if __name__ == "__main__":
    main()
