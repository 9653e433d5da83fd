#!/usr/bin/python3
"""scipy's differential_evolution and dual_annealing on the quality benchmark's functions.

A report beside the NLopt peers in docs/quality.md, not a target. The functions are the C++
table itself: bench/quality/functions.cc is compiled, with a few lines of C glue, into a shared
library in a temporary folder and called through ctypes, so both sides evaluate the same code.

The rules are the benchmark's: budgets of 2,000 and 20,000 evaluations, seeds 1 to 5, a run
solves a function when its best value is within 1e-5 of the known minimum, and its evaluations
to success count up to and including the first such value. scipy has no exact budget, so every
evaluation passes through a counter that stops the run, by a private exception, at the call
after the budget: no method evaluates past it. Budget 0 is none: each method runs at its own
defaults until it ends by itself (the counter still stops it at 10^7, which no run reached in
docs/quality.md). Main group only (the centre group is solved at
the first evaluation by whoever starts at the centre, which scipy's methods do not).

    PYTHONPATH= /usr/bin/python3 python/bench/quality_scipy.py [--budget 2000,20000]
        [--seeds 5] [--jobs N] [--functions a,b] > scipy-quality.md
"""

import argparse
import ctypes
import multiprocessing
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.optimize import differential_evolution, dual_annealing

ROOT = pathlib.Path(__file__).resolve().parents[2]
SUCCESS = 1e-5  # as RunTracker::kSuccess
NO_BUDGET_CAP = 10_000_000  # as RunTracker::kNoBudgetCap
KINDS = ("smooth", "ill-conditioned", "multimodal")

GLUE = r"""
#include <cstring>
#include <string>
#include "bench/quality/functions.h"
using tov_quality::Functions;
static std::string faults;
extern "C" {
int q_count() { return static_cast<int>(Functions().size()); }
const char* q_name(int i) { return Functions()[i].name.c_str(); }
int q_dim(int i) { return Functions()[i].dim; }
int q_kind(int i) { return static_cast<int>(Functions()[i].kind); }
int q_main(int i) { return Functions()[i].group == tov_quality::Group::kMain; }
double q_fmin(int i) { return Functions()[i].fmin; }
void q_box(int i, double* lower, double* upper) {
  const auto& f = Functions()[i];
  std::memcpy(lower, f.lower.data(), sizeof(double) * f.dim);
  std::memcpy(upper, f.upper.data(), sizeof(double) * f.dim);
}
double q_eval(int i, const double* x) { return Functions()[i].f(x, Functions()[i].dim); }
const char* q_self_check() {
  faults.clear();
  for (const std::string& line : tov_quality::SelfCheck()) faults += line + "\n";
  return faults.c_str();
}
}
"""

_lib = None


def build_library(folder):
    source = pathlib.Path(folder) / "glue.cc"
    source.write_text(GLUE)
    target = pathlib.Path(folder) / "libquality.so"
    subprocess.run(["g++", "-std=c++20", "-O2", "-fPIC", "-shared", f"-I{ROOT}", str(source),
                    str(ROOT / "bench/quality/functions.cc"), "-o", str(target)], check=True)
    return str(target)


def load(path):
    global _lib
    lib = ctypes.CDLL(path)
    lib.q_name.restype = ctypes.c_char_p
    lib.q_fmin.restype = ctypes.c_double
    lib.q_eval.restype = ctypes.c_double
    lib.q_eval.argtypes = [ctypes.c_int, ctypes.c_void_p]
    lib.q_box.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
    lib.q_self_check.restype = ctypes.c_char_p
    _lib = lib


def table():
    out = []
    for i in range(_lib.q_count()):
        n = _lib.q_dim(i)
        lower, upper = np.empty(n), np.empty(n)
        _lib.q_box(i, lower.ctypes.data, upper.ctypes.data)
        out.append(dict(index=i, name=_lib.q_name(i).decode(), dim=n, kind=KINDS[_lib.q_kind(i)],
                        main=bool(_lib.q_main(i)), fmin=_lib.q_fmin(i),
                        bounds=list(zip(lower.tolist(), upper.tolist()))))
    return out


class _Spent(Exception):
    """The budget is spent: ends the method's run from inside the objective."""


class Counter:
    """Every evaluation of a run: the count, the best value, the first success."""

    def __init__(self, f, budget):
        self.index, self.fmin, self.budget = f["index"], f["fmin"], budget
        self.evaluations = 0
        self.solved_at = 0
        self.best = np.inf

    def __call__(self, x):
        if self.evaluations >= self.budget:
            raise _Spent
        x = np.ascontiguousarray(x, dtype=float)
        value = _lib.q_eval(self.index, x.ctypes.data)
        self.evaluations += 1
        if value < self.best:  # a NaN never wins
            self.best = value
        if self.solved_at == 0 and self.best <= self.fmin + SUCCESS:
            self.solved_at = self.evaluations
        return value


def run_one(job):
    path, f, method, budget, seed = job
    if _lib is None:
        load(path)
    counter = Counter(f, budget if budget > 0 else NO_BUDGET_CAP)
    try:
        if method == "de":
            r = differential_evolution(counter, f["bounds"], seed=seed)
        elif budget > 0:
            r = dual_annealing(counter, f["bounds"], seed=seed, maxfun=budget)
        else:
            r = dual_annealing(counter, f["bounds"], seed=seed)
        ended = "own end: " + str(r.message).split(",")[0].strip("[]'\" ")
    except _Spent:
        ended = "budget"
    return dict(name=f["name"], kind=f["kind"], method=method, budget=budget, seed=seed,
                solved_at=counter.solved_at, gap=counter.best - f["fmin"],
                evaluations=counter.evaluations, ended=ended, below=counter.best < f["fmin"] - 1e-6)


def median(values):
    return float(np.median(values)) if len(values) else float("nan")


def count(value):
    return "–" if value != value else f"{value:.0f}"


def percent(solved, runs):
    return f"{100.0 * solved / runs:.0f}% ({solved}/{runs})" if runs else "–"


def report(runs, functions, methods, budgets, seeds, seconds):
    label = {"de": "scipy differential_evolution", "da": "scipy dual_annealing"}
    print(f"Main group ({len(functions)} functions, {len(functions) * seeds} runs per method), "
          f"seeds 1 to {seeds}; {seconds:.0f} s of wall time.\n")
    for budget in budgets:
        print(f"#### Budget {budget:,}\n" if budget > 0 else "#### No budget\n")
        print("| method | runs solved | smooth | ill-conditioned | multimodal | functions solved "
              "(any seed) | median evaluations to success | median evaluations made |")
        print("|---|---|---|---|---|---|---|---|")
        for m in methods:
            mine = [r for r in runs if r["method"] == m and r["budget"] == budget]
            solved = [r for r in mine if r["solved_at"]]
            by_kind = []
            for kind in KINDS:
                k = [r for r in mine if r["kind"] == kind]
                by_kind.append(percent(sum(1 for r in k if r["solved_at"]), len(k)))
            any_seed = len({r["name"] for r in solved})
            print(f"| {label[m]} | {percent(len(solved), len(mine))} | {' | '.join(by_kind)} | "
                  f"{any_seed}/{len(functions)} | {count(median([r['solved_at'] for r in solved]))}"
                  f" | {count(median([r['evaluations'] for r in mine]))} |")
        print()
    budget = max(budgets)
    print(f"#### Budget {budget:,}, per function\n")
    print("Cells: runs solved of 5 · median evaluations to success over the solved runs; "
          "0/5 (gap g): none solved, median best value minus the known minimum.\n")
    print("| function | class | n | " + " | ".join(label[m] for m in methods) + " |")
    print("|---|---|---|" + "---|" * len(methods))
    for f in functions:
        cells = []
        for m in methods:
            mine = [r for r in runs
                    if r["method"] == m and r["budget"] == budget and r["name"] == f["name"]]
            solved = [r["solved_at"] for r in mine if r["solved_at"]]
            if solved:
                cells.append(f"{len(solved)}/{len(mine)} · {count(median(solved))}")
            else:
                cells.append(f"0/{len(mine)} (gap {median([r['gap'] for r in mine]):.1e})")
        print(f"| {f['name']} | {f['kind']} | {f['dim']} | " + " | ".join(cells) + " |")
    print()
    print("#### How the runs ended\n")
    print("| method | budget | runs ended by |")
    print("|---|---|---|")
    for m in methods:
        for b in budgets:
            ends = {}
            for r in runs:
                if r["method"] == m and r["budget"] == b:
                    ends[r["ended"]] = ends.get(r["ended"], 0) + 1
            text = ", ".join(f"{k} {v}" for k, v in sorted(ends.items(), key=lambda e: -e[1]))
            print(f"| {label[m]} | {b:,} | {text} |")
    print()
    below = sum(1 for r in runs if r["below"])
    print(f"Checks: {below} runs found a value below a known minimum; no run evaluated past its "
          "budget (the counter refuses the call after it).")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--budget", default="2000,20000")
    parser.add_argument("--seeds", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--functions", default="")
    parser.add_argument("--methods", default="de,da")
    options = parser.parse_args()
    budgets = [int(b) for b in options.budget.split(",")]
    methods = options.methods.split(",")
    with tempfile.TemporaryDirectory() as folder:
        path = build_library(folder)
        load(path)
        faults = _lib.q_self_check().decode()
        if faults:
            sys.exit("the function table fails its self-check:\n" + faults)
        functions = [f for f in table() if f["main"]]
        if options.functions:
            wanted = options.functions.split(",")
            functions = [f for f in functions if f["name"] in wanted]
        jobs = [(path, f, m, b, s) for b in budgets for m in methods for f in functions
                for s in range(1, options.seeds + 1)]
        start = time.monotonic()
        with multiprocessing.get_context("spawn").Pool(options.jobs) as pool:
            runs = pool.map(run_one, jobs, chunksize=1)
        seconds = time.monotonic() - start
    report(runs, functions, methods, budgets, options.seeds, seconds)


if __name__ == "__main__":
    main()
