#!/usr/bin/python3
"""The mixed-integer BBOB tables from the runs' CSV records (tovsearch_bbob --mixint and
bbob_mixint_peers.py): the fraction of (run, target) pairs reached (ECDF) at 10^3·n and 10^4·n
per dimension and method, per function, and the target (tovsearch's ECDF at least CMAwM's in
every dimension at both budgets) met or missed, with the functions that hold it back. The
measures are bbob_merge.py's.

tovsearch plans its run by its budget, so its 10^3·n column comes from runs with that budget
(--short FILE); the peers do not know their budget, so their 10^3·n runs are the first 10^3·n
evaluations of the 10^4·n ones.

    PYTHONPATH= /usr/bin/python3 python/bench/bbob_mixint_merge.py tovsearch-1e4.csv \\
        peers-1e4.csv --short tovsearch-1e3.csv > mixint.md
"""

import argparse
import sys

import bbob_merge
from bbob_merge import OURS, ecdf, fmt, row, select

REFERENCE = "cmawm"
BUDGETS = (1000, 10000)  # × n


def runs_for(runs, short, factor):
    """The records that count at factor·n: tovsearch's from its own budget's runs."""
    if factor == BUDGETS[0] and short:
        return [r for r in runs if r["method"] != OURS] + short
    return runs


def ecdf_table(runs, short, methods, dims):
    print("| dim | budget | " + " | ".join(methods) + " |")
    print(row(["---"] * (2 + len(methods))))
    for dim in dims + [None]:
        for factor in BUDGETS:
            part = runs_for(runs, short, factor)
            if dim is not None:
                part = select(part, dim=dim)
            values = [ecdf(select(part, method=m), factor) for m in methods]
            cells = [bbob_merge.best_mark(values, v) for v in values]
            label = dim if dim is not None else "all"
            print(row([label, f"{factor}n"] + cells))
    print()


def function_table(runs, short, methods):
    print("| f | name | " + " | ".join(f"{m} {f}n" for f in BUDGETS for m in methods) + " |")
    print(row(["---"] * (2 + len(methods) * len(BUDGETS))))
    for f in range(1, 25):
        cells = []
        for factor in BUDGETS:
            part = select(runs_for(runs, short, factor), function=f)
            values = [ecdf(select(part, method=m), factor) for m in methods]
            cells += [bbob_merge.best_mark(values, v) for v in values]
        print(row([f, bbob_merge.NAMES[f - 1]] + cells))
    print()


def verdicts(runs, short, dims):
    print(f"Target: tovsearch's ECDF at least {REFERENCE}'s in every dimension.\n")
    for dim in dims:
        for factor in BUDGETS:
            part = select(runs_for(runs, short, factor), dim=dim)
            ours = ecdf(select(part, method=OURS), factor)
            ref = ecdf(select(part, method=REFERENCE), factor)
            verdict = f"met by {ours - ref:.3f}" if ours >= ref else \
                f"missed by {ref - ours:.3f}" + bbob_merge.held_back(part, REFERENCE, factor)
            print(f"- {dim}-D, {factor}n: {fmt(ours)} against {fmt(ref)}, {verdict}")
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("records", nargs="+")
    parser.add_argument("--short", help="tovsearch's runs with the 10^3·n budget")
    args = parser.parse_args()
    runs = bbob_merge.read(args.records)
    short = bbob_merge.read([args.short]) if args.short else []
    methods = sorted({r["method"] for r in runs}, key=lambda m: (m != OURS, m != REFERENCE, m))
    dims = sorted({r["dim"] for r in runs})
    counts = {(m, d): len(select(runs, method=m, dim=d)) for m in methods for d in dims}
    print("Runs per method and dimension: " + ", ".join(
        f"{m} {d}-D {counts[(m, d)]}" for m in methods for d in dims) + "\n")
    ecdf_table(runs, short, methods, dims)
    verdicts(runs, short, dims)
    function_table(runs, short, methods)


if __name__ == "__main__":
    sys.exit(main())
