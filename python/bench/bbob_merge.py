#!/usr/bin/python3
"""The BBOB testbed's tables and plot from the runs' CSV records of every method (tovsearch_bbob
and bbob_peers.py write the same columns, bench/quality/bbob_run.h): the fraction of
(run, target) pairs reached (ECDF) at 10n, 100n, 1000n and 10^4·n evaluations per dimension and
method, per function group, runs solved to the last target 1e-8 per group, a per-function
breakdown and the targets the hybrid is measured against. Markdown on standard output; with
--plot, the ECDFs over evaluations/n drawn by gnuplot into a PNG.

    PYTHONPATH= /usr/bin/python3 python/bench/bbob_merge.py tovsearch.csv peers.csv \\
        --plot docs/bbob-ecdf.png > bbob.md
"""

import argparse
import collections
import csv
import os
import subprocess
import sys
import tempfile

TARGETS = 51
BUDGETS = (10, 100, 1000, 10000)  # × n
GROUPS = ("separable", "moderate", "ill-conditioned", "multimodal", "weak-structure")
GROUP_FIRST = (1, 6, 10, 15, 20)  # as BbobProblem::Group
NAMES = ("sphere", "ellipsoid", "rastrigin", "buche-rastrigin", "linear-slope",
         "attractive-sector", "step-ellipsoid", "rosenbrock", "rosenbrock-rotated",
         "ellipsoid-rotated", "discus", "bent-cigar", "sharp-ridge", "different-powers",
         "rastrigin-rotated", "weierstrass", "schaffer-f7", "schaffer-f7-cond1000",
         "griewank-rosenbrock", "schwefel", "gallagher-101", "gallagher-21", "katsuura",
         "lunacek")
OURS = "tovsearch"
REFERENCE = "ipop-cmaes"
GOAL_ECDF = 0.80  # at 10^4·n over dimensions 2 to 20
PLOT_POINTS_PER_DECADE = 10


def group(function):
    return max(g for g in range(len(GROUPS)) if function >= GROUP_FIRST[g])


def read(paths):
    runs = []
    for path in paths:
        with open(path) as f:
            for row in csv.DictReader(f):
                runs.append({
                    "method": row["method"], "function": int(row["function"]),
                    "dim": int(row["dim"]), "instance": int(row["instance"]),
                    "hits": [int(row[f"t{k}"]) for k in range(TARGETS)],
                })
    return runs


def ecdf(runs, factor):
    """The fraction of (run, target) pairs reached within factor·n evaluations."""
    if not runs:
        return float("nan")
    reached = sum(1 for r in runs for h in r["hits"] if 0 < h <= factor * r["dim"])
    return reached / (TARGETS * len(runs))


def solved(runs):
    return sum(1 for r in runs if r["hits"][-1] > 0)


def select(runs, **keys):
    return [r for r in runs if all(k(r) if callable(k) else r[name] == k
                                   for name, k in keys.items())]


def row(cells):
    return "| " + " | ".join(str(c) for c in cells) + " |"


def fmt(v):
    return f"{v:.3f}"


def dims_label(dims):
    return f"{dims[0]}-{dims[-1]}" if len(dims) > 1 else str(dims[0])


def best_mark(values, v):
    return f"**{fmt(v)}**" if v == max(values) else fmt(v)


def ecdf_tables(runs, methods, dims, small):
    print("### Fraction of (run, target) pairs reached\n")
    print(row(["dim", "budget"] + methods))
    print(row(["---"] * (2 + len(methods))))
    for dim in dims:
        for factor in BUDGETS:
            values = [ecdf(select(runs, method=m, dim=dim), factor) for m in methods]
            print(row([dim, f"{factor}n"] + [best_mark(values, v) for v in values]))
    pooled = select(runs, dim=lambda r: r["dim"] in small)
    for factor in BUDGETS:
        values = [ecdf(select(pooled, method=m), factor) for m in methods]
        print(row([dims_label(small), f"{factor}n"] + [best_mark(values, v) for v in values]))
    print()


def group_tables(runs, methods, small):
    pooled = select(runs, dim=lambda r: r["dim"] in small)
    print(f"### Per function group, dimensions {dims_label(small)}: ECDF at 10^4·n and runs "
          "solved to 1e-8\n")
    print(row(["group"] + [f"{m} ECDF" for m in methods] + [f"{m} solved" for m in methods]))
    print(row(["---"] * (1 + 2 * len(methods))))
    for g, name in enumerate(GROUPS):
        part = select(pooled, function=lambda r, g=g: group(r["function"]) == g)
        values = [ecdf(select(part, method=m), BUDGETS[-1]) for m in methods]
        counts = [solved(select(part, method=m)) for m in methods]
        total = len(select(part, method=methods[0]))
        print(row([name] + [best_mark(values, v) for v in values]
                  + [f"{c}/{total}" for c in counts]))
    print()


def function_table(runs, methods, small):
    pooled = select(runs, dim=lambda r: r["dim"] in small)
    print(f"### Per function, dimensions {dims_label(small)}: ECDF at 10^4·n (runs solved to "
          "1e-8)\n")
    print(row(["f", "name"] + methods))
    print(row(["---"] * (2 + len(methods))))
    for f in range(1, 25):
        part = select(pooled, function=f)
        values = [ecdf(select(part, method=m), BUDGETS[-1]) for m in methods]
        cells = [f"{best_mark(values, v)} ({solved(select(part, method=m))})"
                 for m, v in zip(methods, values)]
        print(row([f, NAMES[f - 1]] + cells))
    print()


def held_back(runs, other, factor, solved_only=False):
    """The three functions where the hybrid falls furthest short of `other`."""
    gaps = []
    for f in range(1, 25):
        mine = select(runs, method=OURS, function=f)
        theirs = select(runs, method=other, function=f)
        if solved_only:
            gap = solved(theirs) - solved(mine)
        else:
            gap = ecdf(theirs, factor) - ecdf(mine, factor)
        if gap > 0:
            gaps.append((gap, f))
    gaps.sort(reverse=True)
    unit = "runs" if solved_only else "ECDF"
    return "; held back by " + ", ".join(
        f"f{f} {NAMES[f - 1]} ({unit} {gap:.3g} behind)".replace(".0 ", " ")
        for gap, f in gaps[:3]) if gaps else ""


def goals(runs, methods, dims, small):
    """Each target of the hybrid, met or missed and by how much."""
    if OURS not in methods or REFERENCE not in methods:
        return
    print("### Targets\n")
    for dim in dims:
        ours = ecdf(select(runs, method=OURS, dim=dim), BUDGETS[-1])
        ref = ecdf(select(runs, method=REFERENCE, dim=dim), BUDGETS[-1])
        verdict = "met" if ours >= ref else f"missed by {ref - ours:.3f}" + held_back(
            select(runs, dim=dim), REFERENCE, BUDGETS[-1])
        print(f"- {dim}-D, ECDF at 10^4·n {fmt(ours)} against {REFERENCE} {fmt(ref)}: {verdict}")
    pooled = select(runs, dim=lambda r: r["dim"] in small)
    ours = ecdf(select(pooled, method=OURS), BUDGETS[-1])
    verdict = "met" if ours >= GOAL_ECDF else f"missed by {GOAL_ECDF - ours:.3f}"
    print(f"- dimensions {dims_label(small)}, ECDF at 10^4·n {fmt(ours)} against "
          f"{GOAL_ECDF}: {verdict}")
    for factor in BUDGETS[:2]:
        values = {m: ecdf(select(pooled, method=m), factor) for m in methods}
        best = max(values, key=values.get)
        verdict = "met" if values[OURS] >= values[best] else \
            f"missed by {values[best] - values[OURS]:.3f} ({best} {fmt(values[best])})" + \
            held_back(pooled, best, factor)
        print(f"- {factor}n, best of all: {fmt(values[OURS])}, {verdict}")
    for g, name in enumerate(GROUPS):
        part = select(pooled, function=lambda r, g=g: group(r["function"]) == g)
        values = {m: ecdf(select(part, method=m), BUDGETS[-1]) for m in methods}
        worst = min(values.values()) == values[OURS]
        mine, ref = solved(select(part, method=OURS)), solved(select(part, method=REFERENCE))
        print(f"- {name}: {'the worst' if worst else 'not the worst'} at 10^4·n "
              f"({fmt(values[OURS])}); solved {mine} against {REFERENCE} {ref}: "
              f"{'met' if mine >= ref else f'missed by {ref - mine}'}"
              f"{'' if mine >= ref else held_back(part, REFERENCE, BUDGETS[-1], True)}")
    print()


def plot(runs, methods, dims, small, path):
    """One panel per dimension and one pooled over `small`: the ECDF against
    log10(evaluations / n)."""
    folder = tempfile.mkdtemp()
    grid = [10 ** (k / PLOT_POINTS_PER_DECADE) for k in range(4 * PLOT_POINTS_PER_DECADE + 1)]
    panels = [(f"{dim}-D", [dim]) for dim in dims] + [(f"{dims_label(small)}-D pooled", small)]
    for m in methods:
        for p, (_, part_dims) in enumerate(panels):
            part = select(runs, method=m, dim=lambda r, d=part_dims: r["dim"] in d)
            with open(os.path.join(folder, f"{m}-{p}.dat"), "w") as f:
                for factor in grid:
                    f.write(f"{factor} {ecdf(part, factor)}\n")
    columns = 3
    rows = (len(panels) + columns - 1) // columns
    lines = [f"set terminal pngcairo size 1500,{450 * rows} font ',10'", f"set output '{path}'",
             f"set multiplot layout {rows},{columns}",
             "set logscale x", "set xrange [1:10000]", "set yrange [0:1]", "set grid",
             "set xlabel 'evaluations / n'", "set ylabel 'fraction of (run, target) pairs'",
             "set key left top"]
    for p, (label, _) in enumerate(panels):
        curves = [f"'{folder}/{m}-{p}.dat' with lines lw 2 title '{m}'" for m in methods]
        lines += [f"set title '{label}, 24 functions, 51 targets 1e2..1e-8'",
                  "plot " + ", ".join(curves)]
    lines.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(lines), text=True, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("records", nargs="+")
    parser.add_argument("--methods", help="columns in this order (default: ours first)")
    parser.add_argument("--plot", help="write the ECDF plot to this PNG")
    args = parser.parse_args()
    runs = read(args.records)
    found = sorted({r["method"] for r in runs}, key=lambda m: (m != OURS, m))
    methods = args.methods.split(",") if args.methods else found
    dims = sorted({r["dim"] for r in runs})
    small = [d for d in dims if d <= 20] or dims
    counts = collections.Counter((r["method"], r["dim"]) for r in runs)
    print("Runs per method and dimension: " + ", ".join(
        f"{m} {d}-D {counts[(m, d)]}" for m in methods for d in dims) + "\n")
    ecdf_tables(runs, methods, dims, small)
    group_tables(runs, methods, small)
    function_table(runs, methods, small)
    goals(runs, methods, dims, small)
    if args.plot:
        plot(runs, methods, dims, small, args.plot)


if __name__ == "__main__":
    sys.exit(main())
