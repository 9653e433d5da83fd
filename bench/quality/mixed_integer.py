#!/usr/bin/python3
"""Integer and mixed-integer problems, and a log-scale target: tovsearch against scipy's
differential_evolution with integrality and CMAwM (python3-cmaes), each stopped at exactly its
budget. Run with the built package on the path:

    PYTHONPATH=build/python /usr/bin/python3 bench/quality/mixed_integer.py [--quick]
        [--problems=NAME,NAME] [--long-up-to=N] [--no-log]

(--problems=none: the log-scale table alone.)

It prints the tables of docs/quality.md ("Integer, mixed-integer and log-scale arguments")."""
import math
import sys

import numpy as np
from scipy.optimize import differential_evolution

import tovsearch
from cmaes import CMAwM

TARGET = 1e-8  # a run solves a problem when it comes this close to the minimum
SEEDS = range(1, 11)


class Spent(Exception):
    pass


class Counted:
    """f with a budget: the evaluations to reach the target, and a stop at the budget."""

    def __init__(self, f, fopt, budget):
        self.f, self.fopt, self.budget = f, fopt, budget
        self.evaluations, self.best, self.hit = 0, math.inf, None
        self.target = TARGET

    def __call__(self, x):
        if self.evaluations >= self.budget:
            raise Spent
        self.evaluations += 1
        v = self.f(np.asarray(x, dtype=float))
        self.best = min(self.best, v)
        if self.hit is None and self.best - self.fopt <= self.target:
            self.hit = self.evaluations
        return v


# The problems: f, the minimum, the box and which arguments are integers (a function of n).
def int_sphere(n):
    c = 0.3 + np.arange(n) % 3  # minimum at the integers nearest c
    return (lambda x: float(np.sum((x - c) ** 2)), float(np.sum((np.round(c) - c) ** 2)),
            [(-10, 10)] * n, [True] * n)


def mixed_ellipsoid(n):
    w = 10.0 ** (3 * np.arange(n) / max(n - 1, 1))
    c = 0.3 + np.arange(n) % 3
    integer = np.arange(n) % 2 == 0
    cmin = np.where(integer, np.round(c), c)
    return (lambda x: float(np.sum(w * (x - c) ** 2)), float(np.sum(w * (cmin - c) ** 2)),
            [(-10, 10)] * n, integer.tolist())


def mixed_rastrigin(n):
    integer = np.arange(n) < n // 2  # the first half: integers with a shifted sphere
    c = 2.4

    def f(x):
        r = x[~integer]
        return float(np.sum((x[integer] - c) ** 2)
                     + 10 * r.size + np.sum(r * r - 10 * np.cos(2 * np.pi * r)))
    return f, (n // 2) * 0.16, [(-5, 5)] * n, integer.tolist()


def gear_train(_):
    # Sandgren's gear train: four tooth counts 12 .. 60; the best ratio is known.
    def f(x):
        return (1 / 6.931 - (x[0] * x[1]) / (x[2] * x[3])) ** 2
    return f, 2.7008571489e-12, [(12, 60)] * 4, [True] * 4


PROBLEMS = {"integer sphere": int_sphere, "mixed ellipsoid": mixed_ellipsoid,
            "mixed rastrigin": mixed_rastrigin}


def run_tovsearch(counted, box, integer, seed, log_scale=None):
    try:
        tovsearch.minimize(counted, box, integrality=integer, log_scale=log_scale, seed=seed,
                           maxfev=counted.budget)
    except Spent:
        pass


def run_de(counted, box, integer, seed):
    try:
        differential_evolution(counted, box, integrality=integer, seed=seed, tol=0,
                               maxiter=10**9, polish=False)
    except Spent:
        pass


def run_cmawm(counted, box, integer, seed):
    bounds = np.array(box, dtype=float)
    steps = np.where(integer, 1.0, 0.0)
    rng = np.random.default_rng(seed)
    mean = bounds[:, 0] + rng.random(len(box)) * (bounds[:, 1] - bounds[:, 0])
    sigma = (bounds[:, 1] - bounds[:, 0]).max() / 5
    try:
        while True:  # restarts with a fresh mean when one converges
            opt = CMAwM(mean=mean, sigma=sigma, bounds=bounds, steps=steps, seed=seed)
            while not opt.should_stop():
                told = []
                for _ in range(opt.population_size):
                    x_eval, x_tell = opt.ask()
                    told.append((x_tell, counted(x_eval)))
                opt.tell(told)
            mean = bounds[:, 0] + rng.random(len(box)) * (bounds[:, 1] - bounds[:, 0])
    except Spent:
        pass


METHODS = {"tovsearch": run_tovsearch, "scipy DE": run_de, "CMAwM": run_cmawm}


def solved(problem, n, budget, method):
    f, fopt, box, integer = problem(n)
    hits = []
    for seed in SEEDS:
        counted = Counted(f, fopt, budget)
        METHODS[method](counted, box, integer, seed)
        hits.append(counted.hit)
    return sum(h is not None for h in hits) / len(hits), hits


def log_scale_table():
    # Minimum at 1e-4 of [1e-6, 1]; below 1e-6 the first is x within 1e-7 of it (in every
    # coordinate), the second log10 x within 1e-3 of -4. One quadratic in x, one in log x.
    print("\n| function | arguments | polish | log scale: evaluations to 1e-6 (median, solved) "
          "| linear: evaluations to 1e-6 (median, solved) |\n|---|---|---|---|---|")

    def in_x(x):
        return float(np.sum(((x - 1e-4) / 1e-4) ** 2)) / 1e2

    def in_log_x(x):
        return float(np.sum((np.log10(x) + 4) ** 2))

    for name, f in (("Σ ((xᵢ − 10⁻⁴)/10⁻⁴)² / 100", in_x), ("Σ (log₁₀ xᵢ + 4)²", in_log_x)):
        for n in (1, 3, 5):
            for polish in (True, False):
                row = []
                for log in (True, False):
                    hits = []
                    for seed in SEEDS:
                        counted = Counted(f, 0.0, 20000 * n)
                        counted.target = 1e-6
                        try:
                            tovsearch.minimize(counted, [(1e-6, 1)] * n, log_scale=[log] * n,
                                               seed=seed, maxfev=counted.budget, polish=polish)
                        except Spent:
                            pass
                        hits.append(counted.hit)
                    done = [h for h in hits if h is not None]
                    median = int(np.median(done)) if done else "-"
                    row.append(f"{median} ({len(done)}/{len(hits)})")
                print(f"| {name} | {n} | {'on' if polish else 'off'} | {row[0]} | {row[1]} |",
                      flush=True)


def main():
    quick = "--quick" in sys.argv
    dims = (5, 10) if quick else (5, 10, 20)
    factors = (1000,) if quick else (1000, 10000)
    # --problems A,B: only these; --long-up-to N: the 10^4·n budget only up to N arguments.
    chosen = next((a.split("=", 1)[1].split(",") for a in sys.argv if a.startswith("--problems=")),
                  list(PROBLEMS) + ["gear train"])
    long_up_to = next((int(a.split("=", 1)[1]) for a in sys.argv
                       if a.startswith("--long-up-to=")), 20)
    print("| problem | n | budget | " + " | ".join(METHODS) + " |\n|---|---|---|" +
          "---|" * len(METHODS))
    for name, problem in PROBLEMS.items():
        if name not in chosen:
            continue
        for n in dims:
            for factor in factors:
                if factor > 1000 and n > long_up_to:
                    continue
                cells = [f"{solved(problem, n, factor * n, m)[0]:.0%}" for m in METHODS]
                print(f"| {name} | {n} | {factor}·n | " + " | ".join(cells) + " |", flush=True)
    if "gear train" in chosen:
        for factor in factors:
            cells = [f"{solved(gear_train, 4, factor * 4, m)[0]:.0%}" for m in METHODS]
            print(f"| gear train | 4 | {factor}·n | " + " | ".join(cells) + " |", flush=True)
    if "--no-log" not in sys.argv:
        log_scale_table()


if __name__ == "__main__":
    main()
