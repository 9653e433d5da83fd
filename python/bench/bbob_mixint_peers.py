#!/usr/bin/python3
"""The peers on the mixed-integer BBOB functions (bench/quality/bbob_mixint.h): CMAwM from
Debian's python3-cmaes and scipy's differential_evolution with `integrality`; one CSV record per
run, in the format of `tovsearch_bbob --mixint`'s, for bbob_merge.py.

Both see what tovsearch sees: the integer arguments on [0, arity - 1], the continuous ones on
[-5, 5]. The functions and records are the C++ ones (build/bench/libtovsearch_bbob_c.so through
ctypes). Every run has exactly --budget-factor·n evaluations: the counter raises at the first
call past the budget, and a method that stops by itself before it starts again with the next
seed, CMAwM from a new uniform mean (as bench/quality/mixed_integer.py does).

    PYTHONPATH= /usr/bin/python3 python/bench/bbob_mixint_peers.py --methods cmawm,de \\
        --dims 5,10,20 --instances 5 --jobs 4 --out mixint-peers.csv
"""

import argparse
import ctypes
import multiprocessing
import pathlib
import sys
import time

import numpy as np

import bbob_peers

ROOT = pathlib.Path(__file__).resolve().parents[2]
BOX = bbob_peers.BOX
CMA_SIGMA_SHARE = 5  # CMAwM's sigma: the widest argument's range over this, as mixed_integer.py

_lib = None


def load(path):
    lib = ctypes.CDLL(str(path))
    lib.mixint_new.restype = ctypes.c_void_p
    lib.mixint_new.argtypes = [ctypes.c_int] * 3
    lib.mixint_free.argtypes = [ctypes.c_void_p]
    lib.mixint_arity.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.mixint_run_new.restype = ctypes.c_void_p
    lib.mixint_run_new.argtypes = [ctypes.c_void_p, ctypes.c_longlong]
    lib.mixint_run_free.argtypes = [ctypes.c_void_p]
    lib.mixint_run_evaluate.restype = ctypes.c_longlong
    lib.mixint_run_evaluate.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                        ctypes.c_void_p]
    lib.mixint_run_record.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_double,
                                      ctypes.c_char_p, ctypes.c_int]
    lib.bbob_run_header.argtypes = [ctypes.c_char_p, ctypes.c_int]
    return lib


class Run:
    """The objective of one run: every evaluation goes through the C++ record."""

    def __init__(self, lib, function, dim, instance, budget):
        self.lib = lib
        self.problem = lib.mixint_new(function, dim, instance)
        self.run = lib.mixint_run_new(self.problem, budget)
        self.left = budget
        self.value = np.zeros(1)
        arity = np.array([lib.mixint_arity(self.problem, i) for i in range(dim)])
        self.integer = arity > 0
        self.bounds = np.where(self.integer[:, None],
                               np.stack([np.zeros(dim), arity - 1.0], axis=1),
                               np.array([-BOX, BOX]))

    def __call__(self, x):
        if self.left <= 0:
            raise bbob_peers._Spent
        x = np.ascontiguousarray(x, dtype=np.float64)
        self.left = self.lib.mixint_run_evaluate(self.run, x.ctypes.data, 1,
                                                 self.value.ctypes.data)
        return float(self.value[0])

    def record(self, method, seconds):
        line = ctypes.create_string_buffer(bbob_peers.RECORD_SIZE)
        self.lib.mixint_run_record(self.run, method.encode(), seconds, line,
                                   bbob_peers.RECORD_SIZE)
        return line.value.decode()

    def close(self):
        self.lib.mixint_run_free(self.run)
        self.lib.mixint_free(self.problem)


def cmawm(f, seed):
    from cmaes import CMAwM
    bounds = f.bounds
    steps = np.where(f.integer, 1.0, 0.0)
    rng = np.random.default_rng(seed)
    sigma = (bounds[:, 1] - bounds[:, 0]).max() / CMA_SIGMA_SHARE
    for restart in range(10**9):
        mean = bounds[:, 0] + rng.random(len(bounds)) * (bounds[:, 1] - bounds[:, 0])
        opt = CMAwM(mean=mean, sigma=sigma, bounds=bounds, steps=steps,
                    seed=seed * 1000 + restart)
        while not opt.should_stop():
            told = []
            for _ in range(opt.population_size):
                x_eval, x_tell = opt.ask()
                told.append((x_tell, f(x_eval)))
            opt.tell(told)


def de(f, seed):
    from scipy.optimize import differential_evolution
    for restart in range(10**9):
        differential_evolution(f, f.bounds, integrality=f.integer, seed=seed * 1000 + restart,
                               maxiter=10**9)


METHODS = {"cmawm": ("cmawm", cmawm), "de": ("scipy-de", de)}


def init(path):
    global _lib
    _lib = load(path)


def run_one(job):
    key, function, dim, instance, budget = job
    name, method = METHODS[key]
    f = Run(_lib, function, dim, instance, budget)
    start = time.perf_counter()
    try:
        method(f, instance)
    except bbob_peers._Spent:
        pass
    line = f.record(name, time.perf_counter() - start)
    f.close()
    return line


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--methods", default="cmawm,de")
    parser.add_argument("--dims", default="5,10,20")
    parser.add_argument("--functions", default=",".join(str(f) for f in range(1, 25)))
    parser.add_argument("--instances", type=int, default=5)
    parser.add_argument("--budget-factor", type=int, default=10000)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--lib", default=str(ROOT / "build/bench/libtovsearch_bbob_c.so"))
    parser.add_argument("--out", default="-")
    args = parser.parse_args()
    for key in args.methods.split(","):
        if key not in METHODS:
            sys.exit(f"bbob_mixint_peers.py: --methods: unknown method '{key}'")
    dims = bbob_peers.numbers(args.dims)
    if any(d % 5 for d in dims):
        sys.exit("bbob_mixint_peers.py: --dims: each dimension must be a multiple of 5")
    jobs = [(key, function, dim, instance, args.budget_factor * dim)
            for dim in sorted(dims, reverse=True)
            for key in args.methods.split(",")
            for function in bbob_peers.numbers(args.functions)
            for instance in range(1, args.instances + 1)]
    out = sys.stdout if args.out == "-" else open(args.out, "w")
    header = ctypes.create_string_buffer(bbob_peers.RECORD_SIZE)
    load(args.lib).bbob_run_header(header, bbob_peers.RECORD_SIZE)
    print(header.value.decode(), file=out, flush=True)
    with multiprocessing.Pool(args.jobs, initializer=init, initargs=(args.lib,)) as pool:
        for line in pool.imap_unordered(run_one, jobs):
            print(line, file=out, flush=True)


if __name__ == "__main__":
    main()
