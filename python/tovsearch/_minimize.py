"""minimize: scipy's conventions over the library's Minimize and MinimizeBatch."""

import inspect
import math
import multiprocessing
import numbers
import pickle
import sys
import time
import warnings

import numpy as np

from . import _core
from ._result import (
    Interrupted,
    OptimizeResult,
    _SUCCESS,
    _status_message,
    _status_of_end_state,
)

# The library's end state when no evaluation gave a number: outside the table of 0..5.
_STATUS_OBJECTIVE_FAILED = 6
_MESSAGE_OBJECTIVE_FAILED = "no evaluation of the objective gave a number"

_HISTORY_DTYPE = np.dtype([("evaluation", np.int64), ("step", np.int64), ("value", np.float64)])


class _FunctionWrapper:
    """fun with its extra arguments, picklable so that process pools can carry it."""

    def __init__(self, fun, args):
        self.fun = fun
        self.args = args

    def __call__(self, x):
        return self.fun(x, *self.args)


def _bounds_pairs(bounds):
    """(lower, upper) floats per argument; ValueError naming the first bad index."""
    if hasattr(bounds, "lb") and hasattr(bounds, "ub"):
        lower, upper = np.broadcast_arrays(
            np.atleast_1d(np.asarray(bounds.lb, dtype=float)),
            np.atleast_1d(np.asarray(bounds.ub, dtype=float)),
        )
        pairs = list(zip(lower.tolist(), upper.tolist()))
    else:
        pairs = []
        for i, pair in enumerate(bounds):
            try:
                lower, upper = pair
                pairs.append((float(lower), float(upper)))
            except (TypeError, ValueError) as e:
                raise ValueError(f"bounds[{i}] = {pair!r}: need a (lower, upper) pair") from e
    if not pairs:
        raise ValueError("bounds: need one (lower, upper) pair per argument")
    for i, (lower, upper) in enumerate(pairs):
        if not (math.isfinite(lower) and math.isfinite(upper) and lower < upper
                and math.isfinite(upper - lower)):
            raise ValueError(f"bounds[{i}] = ({lower!r}, {upper!r}): need finite lower < upper")
    return pairs


def _count(name, value, minimum):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < minimum:
        raise ValueError(f"{name} = {value!r}: need an integer, at least {minimum}")
    return int(value)


def _wrap_callback(callback):
    """callback(intermediate_result) or the legacy callback(xk), told apart by the name."""
    if callback is None:
        return None
    try:
        parameters = inspect.signature(callback).parameters
    except (TypeError, ValueError):
        parameters = {}
    if set(parameters) == {"intermediate_result"}:
        return callback
    return lambda result: callback(np.copy(result.x))


class _Progress:
    """A progress line with the best value: tqdm when it imports, else a line on stderr."""

    def __init__(self, total):
        try:
            from tqdm import tqdm
        except ImportError:
            tqdm = None
        self._bar = tqdm(total=total, unit="ev", leave=True) if tqdm is not None else None
        self._shown = 0
        self._last = 0.0

    def update(self, nit, nfev, best):
        if self._bar is not None:
            self._bar.update(nfev - self._shown)
            self._shown = nfev
            self._bar.set_postfix(step=nit, best=f"{best:.6g}", refresh=False)
            return
        now = time.monotonic()
        if now - self._last >= 0.1:
            self._last = now
            sys.stderr.write(f"\rtovsearch: step {nit}  evaluations {nfev}  best {best:.10g}  ")
            sys.stderr.flush()

    def close(self, nit, nfev, best):
        if self._bar is not None:
            self.update(nit, nfev, best)
            self._bar.close()
        else:
            self._last = 0.0
            self.update(nit, nfev, best)
            sys.stderr.write("\n")


def _make_pool(workers, wrapper):
    try:
        pickle.dumps(wrapper)
    except Exception as e:
        raise TypeError(
            f"workers={workers} evaluates in other processes, so fun and args must be picklable "
            f"(a function defined at a module's top level, not a lambda or a local function): {e}"
        ) from e
    # Not fork: the library's threads may be alive, and a forked copy of them can deadlock.
    method = "forkserver" if "forkserver" in multiprocessing.get_all_start_methods() else "spawn"
    return multiprocessing.get_context(method).Pool(workers)


def minimize(fun, bounds, *, args=(), scenario=2, points=20, maxiter=1000, maxfev=None,
             maxtime=None, seed=None, workers=1, threads=0, vectorized=False, callback=None,
             trace=None, report=None, progress=False, polish=True, restarts=-1,
             search_tolerance=None, history=False, checkpoint=None, checkpoint_every=10.0,
             resume=None):
    """Minimises ``fun(x, *args)`` over a box with the adaptive random search.

    Returns an ``OptimizeResult`` with ``x``, ``fun``, ``nfev``, ``nit``, ``success``,
    ``status``, ``message``, ``seed``, ``restarts`` (and ``history`` when kept). Status codes:
    0 converged, 1 step limit, 2 evaluation budget, 3 time limit (``success`` True), 4 stopped
    by the callback, 5 interrupted, 6 no evaluation gave a number (``success`` False).
    ``checkpoint=FILE`` saves the run's state at step boundaries (at most every
    ``checkpoint_every`` seconds; 0: every step) and ``resume=FILE`` continues such a run with
    the result of a run never stopped.
    See the README's Python section for every parameter.
    """
    pairs = _bounds_pairs(bounds)
    if not callable(fun):
        raise TypeError("fun must be callable")
    args = tuple(args) if isinstance(args, (tuple, list)) else (args,)
    scenario = _count("scenario", scenario, 0)
    points = _count("points", points, 1)
    maxiter = _count("maxiter", maxiter, 0)
    maxfev = 0 if maxfev is None else _count("maxfev", maxfev, 1)
    if maxtime is None:
        maxtime = 0.0
    elif not (isinstance(maxtime, numbers.Real) and maxtime > 0 and math.isfinite(maxtime)):
        raise ValueError(f"maxtime = {maxtime!r}: need seconds above 0, or None")
    if seed is None:
        seed = 0  # the library draws one from the system's entropy and reports it
    elif isinstance(seed, bool) or not isinstance(seed, numbers.Integral) or not 1 <= seed < 2**32:
        raise ValueError(f"seed = {seed!r}: need an integer in 1 .. 2**32 - 1, or None")
    restarts = _count("restarts", restarts, -1)
    if search_tolerance is None:
        search_tolerance = _core.default_search_tolerance
    threads = int(threads)
    if vectorized and workers != 1:
        warnings.warn("tovsearch.minimize: workers overrides vectorized", stacklevel=2)
        vectorized = False

    wrapper = _FunctionWrapper(fun, args)
    pool = None
    batch = None
    if vectorized:
        def batch(block):
            values = np.asarray(fun(block.T, *args), dtype=float)
            if values.shape != (block.shape[0],):
                raise ValueError(f"vectorized fun returned shape {values.shape} for "
                                 f"{block.shape[0]} points: need ({block.shape[0]},)")
            return values
    elif callable(workers):
        mapper = workers
    elif isinstance(workers, numbers.Integral) and not isinstance(workers, bool) and (
            workers > 1 or workers == -1):
        pool = _make_pool(None if workers == -1 else int(workers), wrapper)
        mapper = pool.map
    elif workers != 1:
        raise ValueError(f"workers = {workers!r}: need 1, an integer above 1, -1 (all CPUs) "
                         "or a map-like callable")
    if batch is None and (pool is not None or callable(workers)):
        def batch(block):
            return np.fromiter(mapper(wrapper, block), dtype=float, count=block.shape[0])

    user_callback = _wrap_callback(callback)
    bar = _Progress(maxfev or None) if progress else None
    keep_history = bool(history) or bool(progress)
    on_step = None
    if user_callback is not None or bar is not None:
        def on_step(nit, nfev, best, x):
            if bar is not None:
                bar.update(nit, nfev, best)
            if user_callback is None:
                return False
            try:
                return user_callback(OptimizeResult(x=x, fun=best, nfev=nfev, nit=nit)) is True
            except StopIteration:
                return True

    start = time.time()
    try:
        out = _core.minimize(
            None if batch is not None else fun, batch, pairs, args, on_step, scenario, points,
            maxiter, maxfev, float(maxtime), int(seed), threads, bool(polish), restarts,
            float(search_tolerance), "" if trace is None else str(trace),
            "" if checkpoint is None else str(checkpoint), float(checkpoint_every),
            "" if resume is None else str(resume))
    finally:
        if pool is not None:
            pool.terminate()
            pool.join()
    elapsed = time.time() - start

    end_state = "interrupted" if out["interrupted"] else out["end_state"]
    if end_state == "objective-failed":
        status, message = _STATUS_OBJECTIVE_FAILED, _MESSAGE_OBJECTIVE_FAILED
    else:
        status = _status_of_end_state[end_state]
        message = _status_message[status]
    result = OptimizeResult(
        x=out["x"], fun=out["fun"], nfev=out["nfev"], nit=out["nit"], success=status in _SUCCESS,
        status=status, message=message, seed=out["seed"], restarts=out["restarts"])
    if keep_history:
        evaluations, steps, values = out["history"]
        kept = np.empty(len(values), dtype=_HISTORY_DTYPE)
        kept["evaluation"], kept["step"], kept["value"] = evaluations, steps, values
        result["history"] = kept
    if bar is not None:
        bar.close(result.nit, result.nfev, result.fun)
    if report is not None:
        _core.write_report(str(report), pairs, result.x.tolist(), result.fun, result.nit,
                           result.nfev, maxiter, points, scenario, end_state,
                           elapsed, "tovsearch.minimize")
    if status == 5:
        raise Interrupted(result)
    return result
