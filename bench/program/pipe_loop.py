#!/usr/bin/env python3
"""A persistent pipe written by hand: the objective program started once, one point per line.

Draws uniform points in [LO, HI]^DIM, writes each to the program's stdin as tovsearch
--command does (%.17g, spaces, a newline), flushes, reads the answer line; keeps the best.
With --threads T, T threads each keep a program of their own and run their share of the
points. Prints one JSON object with the keys tovsearch --json uses for the same figures:

    python3 pipe_loop.py --evals 100000 [--threads 8] -- ./objective
"""

import argparse
import json
import random
import subprocess
import threading
import time


def parse():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--evals", type=int, required=True, help="points to evaluate")
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--dim", type=int, default=2)
    parser.add_argument("--lower", type=float, default=-5.0)
    parser.add_argument("--upper", type=float, default=5.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("command", nargs="+", help="the objective program and its arguments")
    return parser.parse_args()


def run_share(args, share, seed, results, slot):
    rng = random.Random(seed)
    best = float("inf")
    program = subprocess.Popen(args.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    to_program, from_program = program.stdin, program.stdout
    for _ in range(share):
        x = [rng.uniform(args.lower, args.upper) for _ in range(args.dim)]
        to_program.write((" ".join("%.17g" % v for v in x) + "\n").encode())
        to_program.flush()
        answer = from_program.readline()
        if not answer:
            raise RuntimeError("the objective ended before answering")
        best = min(best, float(answer))
    to_program.close()
    program.wait()
    results[slot] = best


def main():
    args = parse()
    threads = max(1, args.threads)
    shares = [args.evals // threads + (1 if k < args.evals % threads else 0)
              for k in range(threads)]
    results = [float("inf")] * threads
    start = time.perf_counter()
    if threads == 1:
        run_share(args, shares[0], args.seed, results, 0)
    else:
        workers = [threading.Thread(target=run_share,
                                    args=(args, shares[k], args.seed + k, results, k))
                   for k in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
    elapsed = time.perf_counter() - start
    print(json.dumps({"evaluations": args.evals, "elapsed": elapsed, "value": min(results),
                      "threads": threads}))


if __name__ == "__main__":
    main()
