import concurrent.futures
import errno
import importlib.util
import math
import os
import shutil
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import tovsearch
from objectives import (exits_beyond, nan, raises_beyond, returns, rosenbrock, sphere,
                        sphere_columns)

BOX3 = [(-1.0, 1.0)] * 3
# A plain search: no polish, no restarts, no stall rule.
PLAIN = dict(polish=False, restarts=0, search_tolerance=0)


def same_run(a, b):
    assert a.x.tolist() == b.x.tolist()
    assert (a.fun, a.nfev, a.nit, a.status, a.seed, a.restarts) == (
        b.fun, b.nfev, b.nit, b.status, b.seed, b.restarts)


class TestAgreesWithTheLibrary:
    @pytest.mark.parametrize("scenario", [0, 1, 2])
    def test_a_plain_minimize_is_the_searchers_run(self, scenario):
        r = tovsearch.minimize(rosenbrock, [(-2, 2), (-1, 3)], seed=7, scenario=scenario,
                               points=15, maxiter=40, **PLAIN)
        s = tovsearch.Searcher()
        for lower, upper in [(-2, 2), (-1, 3)]:
            assert s.add_arg(lower, upper)
        s.seed, s.scenario, s.max_points, s.max_steps = 7, scenario, 15, 40
        s.objective = rosenbrock
        s.find()
        assert r.x.tolist() == s.center.tolist()
        assert (r.fun, r.nfev, r.nit) == (s.min_fun, s.calls, s.steps)

    def test_the_same_seed_repeats_and_a_drawn_seed_is_reported(self):
        first = tovsearch.minimize(sphere, BOX3, maxfev=600)
        assert 1 <= first.seed < 2**32
        same_run(first, tovsearch.minimize(sphere, BOX3, maxfev=600, seed=first.seed))


def budget_counter():
    calls = []

    def fun(x):
        calls.append(1)
        return sphere(x)

    return fun, calls


# Every way fun is called: in this process, a process pool, a map-like callable, vectorized.
MODES = {
    "scalar": {},
    "workers": {"workers": 2},
    "map": {"workers": map},
    "vectorized": {"vectorized": True},
}


def columns(fun):
    """fun for vectorized=True: fun applied to each column of the (n, S) points."""
    return lambda points, *args: [fun(points[:, i], *args) for i in range(points.shape[1])]


def in_mode(fun, mode):
    """fun and the keyword arguments of minimize for `mode` (a picklable fun for "workers")."""
    return (columns(fun) if mode == "vectorized" else fun), MODES[mode]


class TestStatus:
    # The message is the library's reason for the end of the run.
    @pytest.mark.parametrize("options, status, message", [
        (dict(scenario=1, maxiter=100000, **PLAIN), 0,
         "every search window shrank below its resolution"),
        (dict(maxiter=5, **PLAIN), 1, "step limit of 5 reached"),
        (dict(maxtime=0.125, maxfev=10**12), 3, "time limit of 0.125 s reached"),
    ])
    def test_a_run_that_ends_by_itself_or_at_a_limit_succeeds_and_says_why(
            self, options, status, message):
        r = tovsearch.minimize(sphere, BOX3, seed=1, **options)
        assert (r.status, r.success, r.message) == (status, True, message)
        if status == 1:
            assert r.nit == 5

    @pytest.mark.parametrize("maxfev", [1, 7, 20, 21, 333, 2000])
    @pytest.mark.parametrize("vectorized", [False, True])
    def test_the_budget_is_spent_and_never_exceeded(self, maxfev, vectorized):
        calls = []

        def fun(x):
            calls.append(1 if x.ndim == 1 else x.shape[1])
            return sphere_columns(x) if vectorized else sphere(x)

        r = tovsearch.minimize(fun, BOX3, seed=2, maxfev=maxfev, vectorized=vectorized)
        assert (r.status, r.success, r.nfev, sum(calls)) == (2, True, maxfev, maxfev)
        assert r.message == f"evaluation budget of {maxfev} spent"

    @pytest.mark.parametrize("mode", MODES)
    @pytest.mark.parametrize("maxfev", [None, 50])
    def test_a_run_in_which_no_value_was_a_number_failed_whatever_its_budget(self, mode, maxfev):
        fun, options = in_mode(nan, mode)
        r = tovsearch.minimize(fun, BOX3, seed=3, maxiter=3, maxfev=maxfev, **PLAIN, **options)
        assert (r.status, r.success, r.x.size) == (6, False, 0)
        assert r.message == "no evaluation of the objective gave a number"
        assert math.isnan(r.fun)
        assert r.nfev == (50 if maxfev else 20 * 4)

    @pytest.mark.parametrize("how", ["true", "stopiteration", "legacy"])
    def test_the_callback_stops_the_run_without_a_polish(self, how):
        seen = []

        def intermediate(intermediate_result):
            seen.append(intermediate_result.nfev)
            if intermediate_result.nit >= 2:
                if how == "stopiteration":
                    raise StopIteration
                return True
            return False

        def legacy(xk):
            seen.append(xk.shape)
            return len(seen) >= 2

        r = tovsearch.minimize(sphere, BOX3, seed=1, maxfev=5000,
                               callback=legacy if how == "legacy" else intermediate)
        assert (r.status, r.success, r.nit) == (4, False, 2)
        assert r.message == "stopped by the callback"
        # 20 initial points and 20 per step, plus scenario 2's line searches; no polish after.
        assert r.nfev < 200
        assert len(seen) == 2

    @pytest.mark.parametrize("value, stops", [
        (True, True), (np.True_, True), (1, True), ("yes", True), ([0], True),
        (False, False), (np.False_, False), (None, False), (0, False), ("", False),
    ])
    def test_the_callbacks_value_stops_the_run_by_its_truth(self, value, stops):
        def callback(intermediate_result):
            return value

        r = tovsearch.minimize(sphere, BOX3, seed=1, maxiter=3, callback=callback, **PLAIN)
        assert (r.status, r.nit) == ((4, 1) if stops else (1, 3))


class TestEvaluation:
    def test_vectorized_and_workers_equal_the_sequential_run(self):
        sequential = tovsearch.minimize(sphere, BOX3, seed=5, maxfev=1500)
        same_run(sequential, tovsearch.minimize(sphere_columns, BOX3, seed=5, maxfev=1500,
                                                vectorized=True))
        same_run(sequential, tovsearch.minimize(sphere, BOX3, seed=5, maxfev=1500, workers=map))
        same_run(sequential, tovsearch.minimize(sphere, BOX3, seed=5, maxfev=1500, workers=4))
        with concurrent.futures.ProcessPoolExecutor(2) as executor:
            same_run(sequential, tovsearch.minimize(sphere, BOX3, seed=5, maxfev=1500,
                                                    workers=executor.map))

    def test_wider_rounds_give_the_same_run_for_every_front_end(self):
        # The polish's lanes and the line search's rounds: the width is the run's, never the
        # workers'.
        wide = dict(seed=5, maxfev=1500, polish_lanes=4, line_points=6)
        sequential = tovsearch.minimize(sphere, BOX3, **wide)
        same_run(sequential, tovsearch.minimize(sphere_columns, BOX3, vectorized=True, **wide))
        same_run(sequential, tovsearch.minimize(sphere, BOX3, workers=4, **wide))
        same_run(sequential, tovsearch.minimize(sphere, BOX3, workers=8, **wide))  # > a round
        same_run(sequential, tovsearch.minimize(sphere, BOX3, threads=3, **wide))
        narrow = tovsearch.minimize(sphere, BOX3, seed=5, maxfev=1500)
        assert narrow.nit != sequential.nit  # the options reached the run

    def test_vectorized_points_sum_as_the_single_points_do(self):
        # numpy sums 8 or more contiguous numbers pairwise, other runs one by one: each column
        # of the points must hold its coordinates side by side, as the single point does.
        box = [(-1.0, 1.0)] * 12
        for options in (dict(maxiter=30, **PLAIN), dict(maxfev=1500)):
            same_run(tovsearch.minimize(sphere, box, seed=5, **options),
                     tovsearch.minimize(sphere_columns, box, seed=5, vectorized=True, **options))

    @pytest.mark.parametrize("name", ["polish_lanes", "line_points"])
    @pytest.mark.parametrize("value", [-1, 65, 2.5, True])
    def test_a_round_width_out_of_range_is_a_value_error_naming_it(self, name, value):
        with pytest.raises(ValueError, match=name):
            tovsearch.minimize(sphere, BOX3, **{name: value})

    @pytest.mark.skipif(importlib.util.find_spec("mpi4py") is None or
                        shutil.which("mpiexec") is None,
                        reason="needs mpi4py and mpiexec (python3-mpi4py, openmpi-bin)")
    def test_an_mpi_pool_gives_the_sequential_run(self, tmp_path):
        # The README's example: rank 0 runs the script, the other ranks serve the pool's map.
        script = tmp_path / "run.py"
        script.write_text(textwrap.dedent("""\
            import tovsearch
            from mpi4py.futures import MPIPoolExecutor
            from objectives import sphere
            if __name__ == "__main__":  # the pool's workers import this script too
                with MPIPoolExecutor() as pool:
                    r = tovsearch.minimize(sphere, [(-1.0, 1.0)] * 3, seed=5, maxfev=1500,
                                           workers=pool.map)
                print(r.x.tolist(), r.fun, r.nfev, r.nit, r.status)
            """))
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
        run = subprocess.run(["mpiexec", "--allow-run-as-root", "--oversubscribe", "-n", "3",
                              sys.executable, "-m", "mpi4py.futures", str(script)],
                             capture_output=True, text=True, timeout=120, env=env)
        assert run.returncode == 0, run.stderr
        r = tovsearch.minimize(sphere, BOX3, seed=5, maxfev=1500)
        assert run.stdout == f"{r.x.tolist()} {r.fun} {r.nfev} {r.nit} {r.status}\n"

    def test_threads_give_the_sequential_result_with_a_builtin_objective(self):
        # math.fsum runs no bytecode, so its calls from the library's threads can interleave.
        box = [(-1.0, 2.0)] * 4
        one = tovsearch.minimize(math.fsum, box, seed=3, maxfev=3000)
        same_run(one, tovsearch.minimize(math.fsum, box, seed=3, maxfev=3000, threads=4))

    def test_args_reach_the_objective_in_every_mode(self):
        plain = tovsearch.minimize(sphere, BOX3, args=(0.5,), seed=4, maxfev=800)
        assert np.allclose(plain.x, 0.5, atol=1e-6)
        same_run(plain, tovsearch.minimize(sphere_columns, BOX3, args=(0.5,), seed=4,
                                           maxfev=800, vectorized=True))

    def test_nan_loses(self):
        r = tovsearch.minimize(lambda x: math.nan if x[0] > 0 else x[0] ** 2, [(-1, 1)],
                               seed=3, maxfev=500)
        assert r.x[0] <= 0 and r.fun == r.x[0] ** 2

    def test_only_nan_is_an_objective_failure(self):
        r = tovsearch.minimize(lambda x: math.nan, [(-1, 1)], seed=3, maxiter=3, **PLAIN)
        assert (r.status, r.success, r.x.size) == (6, False, 0)
        assert math.isnan(r.fun)

    @pytest.mark.parametrize("mode", MODES)
    @pytest.mark.parametrize("value, type_name", [
        ("1", "str"), (None, "NoneType"), (1j, "complex"), (np.array([1.0, 2.0]), "numpy.ndarray"),
        (np.array(["1"]), "numpy.ndarray"), (np.array([1.0], dtype=object), "numpy.ndarray"),
        ([1.0], "list"),
    ])
    def test_a_value_that_is_not_a_real_number_is_a_type_error_in_every_mode(
            self, mode, value, type_name):
        fun, options = in_mode(returns, mode)
        with pytest.raises(TypeError, match=f"must return a real number, not {type_name}$") as e:
            tovsearch.minimize(fun, [(-1, 1)], args=(value,), seed=1, **options)
        assert e.value.__notes__ == ["tovsearch: raised by the objective at evaluation 1"]

    @pytest.mark.parametrize("value, what", [
        (None, "NoneType"), ("1", "an array of <U1"), (np.full(20, "x"), "an array of <U1"),
        (np.full(20, 1j), "an array of complex128"),
    ])
    def test_a_vectorized_objective_that_returns_no_real_numbers_is_a_type_error(
            self, value, what):
        with pytest.raises(TypeError, match=f"vectorized objective must return real numbers, "
                                            f"not {what}$") as e:
            tovsearch.minimize(lambda points: value, [(-1, 1)], seed=1, vectorized=True)
        # The first call is the centre probe's first point.
        assert e.value.__notes__ == ["tovsearch: raised by the objective at evaluation 1"]

    def test_a_vectorized_objective_of_another_shape_is_a_value_error(self):
        with pytest.raises(ValueError, match=r"returned shape \(1, 1\) for 1 point: "
                                             r"need \(1,\)$"):
            tovsearch.minimize(lambda points: points.T, [(-1, 1)], seed=1, vectorized=True)
        # Restarts of their own: no centre probe, the first call is the 20 initial points.
        with pytest.raises(ValueError, match=r"returned shape \(20, 1\) for 20 points: "
                                             r"need \(20,\)$"):
            tovsearch.minimize(lambda points: points.T, [(-1, 1)], seed=1, vectorized=True,
                               restarts=2)

    @pytest.mark.parametrize("mode", MODES)
    @pytest.mark.parametrize("wrap", [np.float64, np.array, lambda v: np.array([v]), int])
    def test_a_number_in_any_real_form_is_taken_in_every_mode(self, mode, wrap):
        fun, options = in_mode(returns, mode)
        r = tovsearch.minimize(fun, [(-1, 1)], args=(wrap(2),), seed=1, maxfev=30, **options)
        assert (r.status, r.fun, r.nfev) == (2, 2.0, 30)


class TestErrors:
    @pytest.mark.parametrize("vectorized", [False, True])
    def test_the_objectives_exception_comes_back_with_a_note(self, vectorized):
        calls = []

        def fun(x):
            calls.append(1)
            if len(calls) == 3:
                raise ZeroDivisionError("boom")
            return sphere_columns(x) if vectorized else sphere(x)

        with pytest.raises(ZeroDivisionError, match="^boom$") as e:
            tovsearch.minimize(fun, BOX3, seed=1, vectorized=vectorized)
        # The centre probe's third point, one point a call either way.
        assert e.value.__notes__ == ["tovsearch: raised by the objective at evaluation 3"]
        assert tovsearch.minimize(sphere, BOX3, seed=1, maxfev=100).nfev == 100

    def test_an_exception_in_a_worker_comes_back_with_a_note_and_the_workers_traceback(self):
        with pytest.raises(ZeroDivisionError, match="^boom$") as e:
            tovsearch.minimize(raises_beyond, BOX3, args=(0.5,), seed=1, workers=2, restarts=2)
        assert e.value.__notes__ == ["tovsearch: raised by the objective at evaluations 1 to 20"]
        assert 'raise ZeroDivisionError("boom")' in str(e.value.__cause__)

    def test_a_worker_that_ends_during_an_evaluation_ends_the_run_naming_it(self):
        with pytest.raises(RuntimeError, match=r"^tovsearch\.minimize: worker process \d+ ended "
                                               r"during an evaluation \(exit code 3\)$"):
            tovsearch.minimize(exits_beyond, BOX3, args=(0.5,), seed=1, workers=2)

    @pytest.mark.parametrize("bounds, index", [
        ([(0, 1), (1, 0.5)], 1),
        ([(0, math.inf)], 0),
        ([(0, 1), (0, 1), (math.nan, 1)], 2),
        ([(2, 1)], 0),
    ])
    def test_bad_bounds_name_the_index_before_any_evaluation(self, bounds, index):
        calls = []
        with pytest.raises(ValueError, match=rf"^bounds\[{index}\] = "):
            tovsearch.minimize(lambda x: calls.append(1) or 0.0, bounds)
        assert calls == []

    def test_scipy_bounds_are_taken(self):
        from scipy.optimize import Bounds
        r = tovsearch.minimize(sphere, Bounds([-1, -1], [1, 1]), seed=2, maxfev=300)
        same_run(r, tovsearch.minimize(sphere, [(-1, 1), (-1, 1)], seed=2, maxfev=300))
        with pytest.raises(ValueError, match=r"^bounds\[1\] = "):
            tovsearch.minimize(sphere, Bounds([-1, 2], [1, 1]))

    # The program's limits: --points 1 .. 1000000 and points times arguments at most 10**7,
    # --threads at most 4096, at most 10000 arguments.
    @pytest.mark.parametrize("options, dimension, message", [
        (dict(points=0), 3, r"^points = 0: need an integer in 1 \.\. 1000000$"),
        (dict(points=10**9), 3, r"^points = 1000000000: need an integer in 1 \.\. 1000000$"),
        (dict(points=10**6), 11, r"^points = 1000000 with 11 arguments: points times arguments "
                                 r"is above 10000000$"),
        (dict(points=1.5), 3, r"^points = 1\.5: need an integer"),
        (dict(threads=100000), 3, r"^threads = 100000: need an integer in -1 \.\. 4096$"),
        (dict(threads=-2), 3, r"^threads = -2: need an integer in -1 \.\. 4096$"),
        (dict(threads=2.0), 3, r"^threads = 2\.0: need an integer"),
        (dict(workers=100000), 3, r"^workers = 100000: need 1, an integer in 2 \.\. 4096"),
        ({}, 10001, r"^bounds: 10001 arguments, above the limit of 10000$"),
        (dict(maxfev=2**63), 3, r"^maxfev = 9223372036854775808: need an integer in 1 \.\. "),
        (dict(maxiter=2**31), 3, r"^maxiter = 2147483648: need an integer in 0 \.\. "),
        (dict(scenario=3), 3, r"^scenario = 3: need an integer in 0 \.\. 2$"),
        (dict(checkpoint_every=math.nan), 3, r"^checkpoint_every = nan: need seconds"),
    ])
    def test_a_parameter_out_of_range_is_a_value_error_naming_it_before_any_evaluation(
            self, options, dimension, message):
        calls = []
        with pytest.raises(ValueError, match=message):
            tovsearch.minimize(lambda x: calls.append(1) or 0.0, [(-1, 1)] * dimension,
                               **options)
        assert calls == []

    @pytest.mark.parametrize("workers", [2, 4, -1])
    def test_a_lambda_with_a_process_pool_is_a_clear_type_error(self, workers):
        with pytest.raises(TypeError, match="must be picklable"):
            tovsearch.minimize(lambda x: 0.0, BOX3, workers=workers)


GUARD_HINT = "put `if __name__ == '__main__':` around the call to minimize"
# A script that minimises with a process pool, and its part that the __main__ guard may hold.
POOL_SCRIPT = """\
import numpy as np
import tovsearch

def shifted(x):
    return float(np.sum((x - 0.25) ** 2))

"""
POOL_RUN = """\
r = tovsearch.minimize(shifted, [(-1, 1)] * 3, seed=6, maxfev=300, workers=2)
print(r.status, r.nfev, r.fun == tovsearch.minimize(shifted, [(-1, 1)] * 3, seed=6, maxfev=300).fun)
"""
# Seconds within which a run with workers ends, whether it succeeds or fails.
POOL_TIMEOUT = 60


@pytest.mark.parametrize("how", ["guarded script", "python -c", "script without the guard"])
def test_workers_in_a_script_or_under_python_c_run_or_fail_at_once_naming_the_fix(tmp_path, how):
    guarded = "if __name__ == '__main__':\n" + textwrap.indent(POOL_RUN, "    ")
    script = POOL_SCRIPT + (guarded if how == "guarded script" else POOL_RUN)
    path = tmp_path / "run.py"
    path.write_text(script)
    command = [sys.executable, "-c", script] if how == "python -c" else [sys.executable, path]
    run = subprocess.run(command, capture_output=True, text=True, timeout=POOL_TIMEOUT,
                         cwd=tmp_path, env=dict(os.environ))
    if how == "script without the guard":
        assert run.returncode == 1
        last = run.stderr.strip().splitlines()[-1]
        assert last.startswith("RuntimeError: tovsearch.minimize: workers=2 starts processes "
                               "that import the calling script: " + GUARD_HINT), run.stderr
    else:
        assert (run.stdout, run.returncode) == ("2 300 True\n", 0), run.stderr


def running(pid):
    """True while the process `pid` exists and is no zombie."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


@pytest.mark.skipif(not os.path.isdir("/proc/self"), reason="needs /proc")
def test_the_workers_end_when_their_caller_is_killed():
    # Forked workers hold copies of the caller's ends of the pipes: each must close them, or
    # it would wait for a round for ever.
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent("""
        import time
        import numpy as np
        from tovsearch import _minimize, _pool
        pool = _pool._Pool(3, _minimize._FunctionWrapper(np.sum, ()), 2)
        pool(np.ones((5, 2)))
        print(*(process.pid for process in pool._processes), flush=True)
        time.sleep(POOL_TIMEOUT)
        """).replace("POOL_TIMEOUT", str(POOL_TIMEOUT))],
        stdout=subprocess.PIPE, text=True, env=dict(os.environ))
    workers = [int(pid) for pid in child.stdout.readline().split()]
    assert len(workers) == 3
    child.kill()
    child.wait()
    deadline = time.monotonic() + POOL_TIMEOUT
    while any(running(pid) for pid in workers) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not any(running(pid) for pid in workers)


INTERRUPTED_CHILD = textwrap.dedent("""
    import math, sys, time
    import numpy as np
    import tovsearch

    def python_objective(x):
        s = 0.0
        for v in x:
            s += (v - 0.25) ** 2
        return s

    objective = python_objective if sys.argv[1] == "python" else math.fsum
    started = []

    def ready(intermediate_result):
        if not started:
            started.append(1)
            print("ready", flush=True)

    try:
        tovsearch.minimize(objective, [(-1, 1)] * 5, seed=9, maxiter=10**9, maxfev=10**12,
                           callback=ready, threads=int(sys.argv[2]), workers=int(sys.argv[3]))
    except tovsearch.Interrupted as e:
        r = e.result
        print(r.status, r.success, r.message, r.nfev > 0, math.isfinite(r.fun), r.x.shape,
              isinstance(e, KeyboardInterrupt))
""")


@pytest.mark.parametrize("objective, threads, workers", [
    ("python", 0, 1), ("builtin", 0, 1), ("builtin", 4, 1), ("python", 0, 2)])
def test_ctrl_c_raises_interrupted_with_the_best_point(objective, threads, workers):
    # In a session of its own, so that Ctrl+C reaches the run and its workers, as from a
    # terminal.
    child = subprocess.Popen(
        [sys.executable, "-c", INTERRUPTED_CHILD, objective, str(threads), str(workers)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=dict(os.environ),
        start_new_session=True)
    assert child.stdout.readline() == "ready\n"
    os.killpg(child.pid, signal.SIGINT)
    out, err = child.communicate(timeout=60)
    assert (out, child.returncode) == (
        "5 False interrupted by the user True True (5,) True\n", 0), err
    with pytest.raises(ProcessLookupError):  # the workers ended with the run
        os.killpg(child.pid, 0)


def test_history_holds_every_new_best_point():
    r = tovsearch.minimize(sphere, BOX3, seed=1, maxfev=1000, history=True)
    h = r.history
    assert h.dtype.names == ("evaluation", "step", "value")
    assert h["value"][-1] == r.fun
    assert np.all(np.diff(h["value"]) < 0)
    assert np.all(np.diff(h["evaluation"]) > 0) and h["evaluation"][-1] <= r.nfev
    assert np.all(np.diff(h["step"]) >= 0) and h["step"][0] == 0
    assert "history" not in tovsearch.minimize(sphere, BOX3, seed=1, maxfev=100)


def test_progress_prints_a_line_and_keeps_the_history(capsys):
    r = tovsearch.minimize(sphere, BOX3, seed=1, maxfev=500, progress=True)
    assert "history" in r
    assert f"evaluations 500  best {r.fun:.10g}" in capsys.readouterr().err


def test_the_convergence_plot_is_saved_as_png(tmp_path):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    r = tovsearch.minimize(rosenbrock, [(-2, 2)] * 2, seed=1, maxfev=800, history=True)
    ax = tovsearch.plot_convergence(r)
    assert ax.get_yscale() == "log"
    path = tmp_path / "convergence.png"
    ax.figure.savefig(path)
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_trace_and_the_report_are_written(tmp_path):
    trace, report = tmp_path / "trace.txt", tmp_path / "report.txt"
    r = tovsearch.minimize(sphere, BOX3, seed=1, maxfev=300, trace=trace, report=report)
    assert trace.stat().st_size > 0
    text = report.read_text()
    assert "MaxSteps: " in text and "evaluation budget spent" in text


def test_a_run_stopped_at_a_step_resumes_to_the_result_of_a_run_never_stopped(tmp_path):
    bounds = [(-2.0, 2.0)] * 3
    whole = tovsearch.minimize(rosenbrock, bounds, seed=4, maxfev=1500)
    state = tmp_path / "state.ckpt"

    def stop_at_step_5(intermediate_result):
        return intermediate_result.nit == 5

    stopped = tovsearch.minimize(rosenbrock, bounds, seed=4, maxfev=1500, checkpoint=state,
                                 checkpoint_every=0, callback=stop_at_step_5)
    assert stopped.status == 4
    resumed = tovsearch.minimize(rosenbrock, bounds, seed=4, maxfev=1500, resume=state)
    assert resumed.fun == whole.fun
    assert list(resumed.x) == list(whole.x)
    assert resumed.nfev == whole.nfev


@pytest.mark.xfail(raises=RuntimeError, strict=False,
                   reason="until the library keeps a run going when a checkpoint save fails")
def test_a_checkpoint_that_cannot_be_saved_warns_and_the_run_goes_on(tmp_path):
    folder = tmp_path / "gone"
    folder.mkdir()

    def remove_the_folder_at_step_2(intermediate_result):
        if intermediate_result.nit == 2:
            shutil.rmtree(folder)

    with pytest.warns(RuntimeWarning, match=r"checkpoint .*/gone/state: No such file or "
                                            r"directory; the run went on without it"):
        r = tovsearch.minimize(sphere, BOX3, seed=1, maxfev=500, checkpoint=folder / "state",
                               checkpoint_every=0, callback=remove_the_folder_at_step_2)
    assert (r.status, r.nfev, r.checkpoint_error) == (2, 500, errno.ENOENT)
    same_run(r, tovsearch.minimize(sphere, BOX3, seed=1, maxfev=500))
