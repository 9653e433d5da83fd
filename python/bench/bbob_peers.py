#!/usr/bin/python3
"""The peers of the BBOB testbed: CMA-ES with IPOP and BIPOP restarts (Debian's python3-cmaes),
scipy's differential_evolution and dual_annealing, NLopt's MLSL; one CSV record per run, in the
format of tovsearch_bbob's (bench/quality/bbob_run.h), for bbob_merge.py.

The functions and the records are the C++ ones: build/bench/libtovsearch_bbob_c.so (a target of
the benchmark build, -DTOVSEARCH_BUILD_BENCHMARKS=ON) is loaded with ctypes, so both sides
evaluate the same instances and count the same way. Every run has exactly 10^4·n evaluations
(--budget-factor): a counter raises at the first call past the budget; a method that ends by
itself before the budget starts again with the next seed (restarts until the budget is spent).
Runs go to a pool of --jobs processes.

    PYTHONPATH= /usr/bin/python3 python/bench/bbob_peers.py --methods ipop,bipop,de,da,mlsl \\
        --dims 2,3,5,10,20 --instances 5 --jobs 6 --out peers.csv

A run cut short goes on with --skip peers.csv --out peers-2.csv (give both to bbob_merge.py).
"""

import argparse
import csv
import ctypes
import math
import multiprocessing
import pathlib
import sys
import time

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[2]
BOX = 5.0  # as tov_bbob::kBoxBound
CMA_SIGMA0 = 2.0  # a fifth of the box's width, as usual for [-5, 5]^n
CMA_START_BOUND = 4.0  # CMA-ES starts from a uniform point of [-4, 4]^n
MLSL_FTOL_REL, MLSL_XTOL_REL = 1e-15, 1e-7  # as tovsearch_quality's MLSL row
RECORD_SIZE = 4096

_lib = None


class _Spent(Exception):
    """The budget is spent: the method must stop."""


def load(path):
    lib = ctypes.CDLL(str(path))
    lib.bbob_new.restype = ctypes.c_void_p
    lib.bbob_new.argtypes = [ctypes.c_int] * 3
    lib.bbob_free.argtypes = [ctypes.c_void_p]
    lib.bbob_run_new.restype = ctypes.c_void_p
    lib.bbob_run_new.argtypes = [ctypes.c_void_p, ctypes.c_longlong]
    lib.bbob_run_free.argtypes = [ctypes.c_void_p]
    lib.bbob_run_evaluate.restype = ctypes.c_longlong
    lib.bbob_run_evaluate.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p,
                                      ctypes.c_int, ctypes.c_void_p]
    lib.bbob_run_record.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_double,
                                    ctypes.c_char_p, ctypes.c_int]
    lib.bbob_run_header.argtypes = [ctypes.c_char_p, ctypes.c_int]
    return lib


class Run:
    """The objective of one run: every evaluation goes through the C++ record."""

    def __init__(self, lib, function, dim, instance, budget):
        self.lib, self.dim = lib, dim
        self.problem = lib.bbob_new(function, dim, instance)
        self.run = lib.bbob_run_new(self.problem, budget)
        self.left = budget
        self.value = np.zeros(1)

    def __call__(self, x):
        if self.left <= 0:
            raise _Spent
        x = np.ascontiguousarray(x, dtype=np.float64)
        self.left = self.lib.bbob_run_evaluate(self.run, self.dim, x.ctypes.data, 1,
                                               self.value.ctypes.data)
        return float(self.value[0])

    def record(self, method, seconds):
        line = ctypes.create_string_buffer(RECORD_SIZE)
        self.lib.bbob_run_record(self.run, method.encode(), seconds, line, RECORD_SIZE)
        return line.value.decode()

    def close(self):
        self.lib.bbob_run_free(self.run)
        self.lib.bbob_free(self.problem)


def cma_run(f, dim, mean, sigma, popsize, seed):
    """One CMA-ES run until it stops by itself (or the budget raises)."""
    from cmaes import CMA
    bounds = np.array([[-BOX, BOX]] * dim)
    opt = CMA(mean=mean, sigma=sigma, bounds=bounds, seed=seed, population_size=popsize)
    while not opt.should_stop():
        solutions = []
        for _ in range(opt.population_size):
            x = opt.ask()
            solutions.append((x, f(x)))
        opt.tell(solutions)


def ipop(f, dim, seed, bipop):
    """Restarts with the population doubled each time (IPOP); with `bipop`, runs with small
    populations and step sizes alternate with them, whichever regime has spent fewer
    evaluations goes next (Hansen 2009)."""
    rng = np.random.default_rng(seed)
    default = 4 + int(3 * math.log(dim))
    large, spent_large, spent_small, restart = default, 0, 0, 0
    while True:
        mean = rng.uniform(-CMA_START_BOUND, CMA_START_BOUND, dim)
        before = f.left
        small = bipop and restart > 0 and spent_small < spent_large
        if small:
            u = rng.uniform()
            popsize = int(default * (0.5 * large / default) ** (u * u))
            sigma = CMA_SIGMA0 * 10 ** (-2 * u)
        else:
            if restart > 0:
                large *= 2
            popsize, sigma = large, CMA_SIGMA0
        try:
            cma_run(f, dim, mean, sigma, popsize, seed * 1000 + restart)
        finally:
            if small:
                spent_small += before - f.left
            else:
                spent_large += before - f.left
        restart += 1


def de(f, dim, seed):
    from scipy.optimize import differential_evolution
    for restart in range(10**9):
        differential_evolution(f, [(-BOX, BOX)] * dim, seed=seed * 1000 + restart,
                               maxiter=10**9)


def da(f, dim, seed):
    from scipy.optimize import dual_annealing
    for restart in range(10**9):
        dual_annealing(f, [(-BOX, BOX)] * dim, seed=seed * 1000 + restart, maxfun=f.left)


def mlsl(f, dim, seed):
    import nlopt
    for restart in range(10**9):
        nlopt.srand(seed * 1000 + restart)
        opt = nlopt.opt(nlopt.G_MLSL_LDS, dim)
        local = nlopt.opt(nlopt.LN_BOBYQA, dim)
        local.set_ftol_rel(MLSL_FTOL_REL)
        local.set_xtol_rel(MLSL_XTOL_REL)
        opt.set_local_optimizer(local)
        opt.set_lower_bounds([-BOX] * dim)
        opt.set_upper_bounds([BOX] * dim)
        opt.set_min_objective(lambda x, grad: f(x))
        opt.set_maxeval(int(f.left))
        try:
            opt.optimize(np.zeros(dim))
        except (nlopt.ForcedStop, nlopt.RoundoffLimited):
            pass  # the run's record holds its best either way
        if f.left <= 0:
            raise _Spent


METHODS = {
    "ipop": ("ipop-cmaes", lambda f, d, s: ipop(f, d, s, False)),
    "bipop": ("bipop-cmaes", lambda f, d, s: ipop(f, d, s, True)),
    "de": ("scipy-de", de),
    "da": ("scipy-da", da),
    "mlsl": ("nlopt-mlsl", mlsl),
}


def init(path):
    global _lib
    _lib = load(path)


def run_one(job):
    key, function, dim, instance, budget = job
    name, method = METHODS[key]
    f = Run(_lib, function, dim, instance, budget)
    start = time.perf_counter()
    try:
        method(f, dim, instance)
    except _Spent:
        pass
    line = f.record(name, time.perf_counter() - start)
    f.close()
    return line


def numbers(text):
    return [int(v) for v in text.split(",") if v]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--methods", default="ipop,bipop,de,da,mlsl")
    parser.add_argument("--dims", default="2,3,5,10,20")
    parser.add_argument("--functions", default=",".join(str(f) for f in range(1, 25)))
    parser.add_argument("--instances", type=int, default=5)
    parser.add_argument("--budget-factor", type=int, default=10000)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--lib", default=str(ROOT / "build/bench/libtovsearch_bbob_c.so"))
    parser.add_argument("--out", default="-")
    parser.add_argument("--skip", action="append", default=[],
                        help="records already made (a CSV file of them): not run again")
    args = parser.parse_args()
    for key in args.methods.split(","):
        if key not in METHODS:
            sys.exit(f"bbob_peers.py: --methods: unknown method '{key}'")
    jobs = [(key, function, dim, instance, args.budget_factor * dim)
            for dim in sorted(numbers(args.dims), reverse=True)
            for key in args.methods.split(",")
            for function in numbers(args.functions)
            for instance in range(1, args.instances + 1)]
    done = set()
    for path in args.skip:
        with open(path) as f:
            keys = {name: key for key, (name, _) in METHODS.items()}
            for row in csv.DictReader(f):
                done.add((keys.get(row["method"]), int(row["function"]), int(row["dim"]),
                          int(row["instance"])))
    jobs = [job for job in jobs if job[:4] not in done]
    out = sys.stdout if args.out == "-" else open(args.out, "w")
    header = ctypes.create_string_buffer(RECORD_SIZE)
    load(args.lib).bbob_run_header(header, RECORD_SIZE)
    print(header.value.decode(), file=out, flush=True)
    with multiprocessing.Pool(args.jobs, initializer=init, initargs=(args.lib,)) as pool:
        for line in pool.imap_unordered(run_one, jobs):
            print(line, file=out, flush=True)


if __name__ == "__main__":
    main()
