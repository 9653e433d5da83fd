"""minimize: scipy's conventions over the library's Minimize and MinimizeBatch."""

from __future__ import annotations

import inspect
import math
import numbers
import os
import sys
import time
import warnings
from typing import Any, Callable, Iterable, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._pool import _Pool, _refuse_in_bootstrapping_worker
from ._result import Interrupted, OptimizeResult, _result_of

# The largest values the library's int and long long options hold.
_INT_MAX = 2**31 - 1
_LLONG_MAX = 2**63 - 1
# The program's --threads limit.
_MAX_THREADS = 4096

PathLike = Union[str, "os.PathLike[str]"]
# (lower, upper) pairs, or an object with lb and ub such as scipy.optimize.Bounds.
Bounds = Union[Sequence[Tuple[float, float]], Any]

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
        if not (math.isfinite(lower) and math.isfinite(upper) and lower <= upper
                and math.isfinite(upper - lower)):
            raise ValueError(f"bounds[{i}] = ({lower!r}, {upper!r}): need finite lower < upper, "
                             "or lower == upper to fix the argument")
    return pairs


def _widths(polish_lanes, line_points):
    """The widths of the rounds outside the steps, checked; None takes the default."""
    return (_count("polish_lanes", _core.default_polish_lanes if polish_lanes is None
                   else polish_lanes, 0, _core.max_round_width),
            _count("line_points", _core.default_line_points if line_points is None
                   else line_points, 0, _core.max_round_width))


def _flags(name, value, dimension):
    """An array of bool per argument (None: all False), broadcast as scipy does."""
    if value is None:
        return [False] * dimension
    array = np.asarray(value)
    if array.dtype != bool and not (array.dtype.kind in "iu" and np.isin(array, (0, 1)).all()):
        raise ValueError(f"{name}: need an array of bool, one per argument")
    try:
        return np.broadcast_to(array.astype(bool), (dimension,)).tolist()
    except ValueError as e:
        raise ValueError(f"{name}: {array.size} values for {dimension} arguments") from e


def _count(name, value, minimum, maximum=_INT_MAX):
    """value as an int in minimum .. maximum; ValueError naming the parameter."""
    if (isinstance(value, bool) or not isinstance(value, numbers.Integral)
            or not minimum <= value <= maximum):
        raise ValueError(f"{name} = {value!r}: need an integer in {minimum} .. {maximum}")
    return int(value)


def _check_size(points, dimension):
    """The program's limits on the size of a step, so that a run fits in memory."""
    if dimension > _core.max_dimension:
        raise ValueError(f"bounds: {dimension} arguments, above the limit of "
                         f"{_core.max_dimension}")
    if points * dimension > _core.max_coordinates:
        raise ValueError(f"points = {points} with {dimension} arguments: points times arguments "
                         f"is above {_core.max_coordinates}")


def _warm_start(x0, evaluated, dimension):
    """x0 and evaluated=(X, f) as the core takes them: lists of points and values; ValueError
    for another shape (the library checks that the points are in the box)."""
    points = []
    if x0 is not None:
        x0 = np.asarray(x0, dtype=float)
        if x0.ndim == 1:
            x0 = x0[np.newaxis, :]
        if x0.ndim != 2 or x0.shape[1] != dimension:
            raise ValueError(f"x0: need a point of {dimension} coordinates, or an array of shape "
                             f"(k, {dimension}); got shape {x0.shape}")
        points = x0.tolist()
    known_x, known_f = [], []
    if evaluated is not None:
        try:
            x, f = evaluated
        except (TypeError, ValueError) as e:
            raise ValueError("evaluated: need a pair (X, f) of points and their values") from e
        x = np.asarray(x, dtype=float)
        f = np.asarray(f, dtype=float).reshape(-1)
        if x.ndim != 2 or x.shape[1] != dimension or x.shape[0] != f.shape[0]:
            raise ValueError(f"evaluated: need X of shape (m, {dimension}) and f of shape (m,); "
                             f"got {x.shape} and {f.shape}")
        known_x, known_f = x.tolist(), f.tolist()
    return points, known_x, known_f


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


def _pool_batch(workers, wrapper, dimension):
    """The batch function of workers > 1 or of a map-like callable; None for workers=1."""
    if callable(workers):
        return lambda block: list(workers(wrapper, block))
    if isinstance(workers, numbers.Integral) and not isinstance(workers, bool) and (
            1 < workers <= _MAX_THREADS or workers == -1):
        return _Pool(workers, wrapper, dimension)
    if workers != 1:
        raise ValueError(f"workers = {workers!r}: need 1, an integer in 2 .. {_MAX_THREADS}, "
                         "-1 (all CPUs) or a map-like callable")
    return None


def minimize(
    fun: Callable[..., float],
    bounds: Bounds,
    *,
    args: tuple = (),
    scenario: int = 2,
    points: int = 20,
    maxiter: int = 1000,
    maxfev: int | None = None,
    maxtime: float | None = None,
    seed: int | None = None,
    workers: int | Callable[[Callable[[np.ndarray], float], Iterable[np.ndarray]],
                            Iterable[float]] = 1,
    threads: int = 0,
    vectorized: bool = False,
    callback: Callable[..., Any] | None = None,
    trace: PathLike | None = None,
    report: PathLike | None = None,
    progress: bool = False,
    polish: bool = True,
    restarts: int = -1,
    search_tolerance: float | None = None,
    polish_lanes: int | None = None,
    line_points: int | None = None,
    history: bool = False,
    checkpoint: PathLike | None = None,
    checkpoint_every: float = 10.0,
    resume: PathLike | None = None,
    problem_id: str = "",
    x0: npt.ArrayLike | None = None,
    evaluated: Tuple[npt.ArrayLike, npt.ArrayLike] | None = None,
    integrality: Any = None,
    log_scale: Any = None,
) -> OptimizeResult:
    """Minimise ``fun(x, *args)`` over a box with the adaptive random search.

    The search draws ``points`` points per step in windows around the best point, adapts the
    windows, and (scenario 2) searches along the estimated gradient; the hybrid then polishes
    each search's best point locally and restarts while the budget or the time limit lasts, or,
    with neither, until several restarts in a row found nothing better. With ``maxfev`` of at
    least 5,000 per argument (1,000 with integer arguments) every second phase is a CMA-ES run
    whose population doubles each time, and from 3 real arguments on the polish is L-BFGS on
    forward-difference gradients (elsewhere BOBYQA). With ``maxfev`` of at least 2,000 per
    argument, ``maxtime`` alone or neither, the third phase scans each argument's whole range
    from the best point (224 evaluations per argument), which finds the global minimum of a
    sum of one-argument terms, and a local search of at most 10 (n + 1) evaluations from the
    centre (or from ``x0``) comes before the first search; not with integer, log-scale or
    fixed arguments.

    Parameters
    ----------
    fun : callable
        ``fun(x, *args) -> float``, where ``x`` is a 1-D float array of the point (a fresh
        copy). It returns a real number (a float, an int, a 0-d or size-1 array); NaN loses
        against every number. ``None``, a string, a complex number or a larger array raises
        ``TypeError``. With ``vectorized=True`` see there.
    bounds : sequence of (float, float), or `scipy.optimize.Bounds`
        ``(lower, upper)`` per argument, or an object with ``lb`` and ``ub``. Both finite
        and ``lower < upper``, else ``ValueError`` naming the index, before any evaluation;
        ``lower == upper`` fixes the argument at that value (``fun`` sees it, the search
        moves the others). At most 10000 arguments (the program's limit).
    args : tuple, optional
        Extra arguments of ``fun``.
    scenario : {0, 1, 2}, optional
        0 fixed windows, 1 adaptive windows, 2 adaptive windows with a line search (default).
    points : int, optional
        Points drawn per step, 1 .. 1000000, and ``points`` times the number of arguments at
        most 10000000 (the program's limits). Default 20.
    maxiter : int, optional
        Step limit of each search, 0 or more (0: the initial points only). Default 1000.
    maxfev : int, optional
        The evaluation budget, never exceeded. ``None`` (default): none.
    maxtime : float, optional
        Seconds of wall time, above 0. ``None`` (default): none.
    seed : int, optional
        1 .. 2**32 - 1. ``None`` (default): drawn from the system's entropy and reported in
        ``result.seed`` (on ``resume``: the seed the checkpoint saved).
    workers : int or map-like callable, optional
        1 (default): ``fun`` runs in this process. An int in 2 .. 4096, or -1 (all CPUs): a
        process pool made for this call and closed after it; ``fun`` and ``args`` must pickle
        (else ``TypeError`` up front), and a script must call ``minimize`` under
        ``if __name__ == '__main__':`` (else ``RuntimeError`` within seconds). Or a map-like
        callable ``workers(func, iterable)``, such as ``pool.map`` of a
        ``concurrent.futures.ProcessPoolExecutor`` or of an MPI pool.
    threads : int, optional
        The library's thread pool, for objectives that release the GIL (numpy on big arrays,
        C code): 0 or 1 this thread only (default), 2 .. 4096 that many, -1 all hardware
        threads. A pure-Python ``fun`` gains nothing.
    vectorized : bool, optional
        ``fun`` gets a step's points as an array of shape ``(n, S)`` and returns ``S`` real
        numbers (shape ``(S,)``): one call per step. Strings, ``None`` or complex values raise
        ``TypeError``, another shape ``ValueError``. With ``workers != 1`` workers wins, with
        a warning (as scipy).
    callback : callable, optional
        Called after every step as ``callback(intermediate_result)`` (an ``OptimizeResult``
        with ``x``, ``fun``, ``nfev``, ``nit``) or, told apart by the parameter's name, as the
        legacy ``callback(xk)``. A true return value (``True``, ``np.True_``, 1) or raising
        ``StopIteration`` stops the run: status 4, and no polish follows.
    trace : str or path, optional
        A file to which the library appends the trace of every search phase.
    report : str or path, optional
        A file to which the searcher's plain-text report of the run is appended.
    progress : bool, optional
        Shows a progress line with the best value (tqdm when installed, else on stderr), and
        keeps ``result.history``.
    polish : bool, optional
        Polish each search's best point with a local method (default True).
    restarts : int, optional
        Fresh searches of the whole box after the first: -1 (default) as many as the budget
        ``maxfev`` or the time limit ``maxtime`` allows, and without either until at least
        6 restarts in a row and twice the evaluations that reached the best value (2,000
        to 100,000) found nothing better; N at most N.
    search_tolerance : float, optional
        A search phase ends when its best value improved by at most
        ``search_tolerance * (1 + |best|)`` over its last step (over its last
        1 + ceil((n - 50) / 4) steps above 50 arguments); 0: only at ``maxiter`` or
        when the windows converge. ``None`` (default): the library's default.
    polish_lanes : int, optional
        Local searches that polish at once, from the phase's best point and the next best
        points of its last step, one point each per round of evaluations (1 to 64). ``None``
        (default) or 0: chosen by the run, 8 from the second phase on when ``maxfev`` is at
        least 2,000 per argument (or with ``maxtime`` and no ``maxfev``), else 1. Wider rounds
        keep more workers busy in the polish at the cost of more evaluations; the result is the
        same for every ``workers``, ``threads`` and ``vectorized``.
    line_points : int, optional
        Points per round of scenario 2's line search (1 to 64; 1: Brent's method, one point at
        a time). ``None`` (default) or 0: chosen by the run, as ``polish_lanes``.
    history : bool, optional
        Keep ``result.history``, a structured array (``evaluation``, ``step``, ``value``) with
        one row per new best point; `plot_convergence` plots it.
    checkpoint : str or path, optional
        Save the run's state to this file at step boundaries, atomically. A save that fails
        warns (``RuntimeWarning``) and the run goes on; ``result.checkpoint_error`` holds the
        errno of the first failure (0: none).
    checkpoint_every : float, optional
        Seconds between saves, 0 or more (0: after every step). Default 10.
    resume : str or path, optional
        Continue the run saved in this file, with the result of a run never stopped. The
        other parameters must be those of the saved run.
    problem_id : str, optional
        What ``fun`` is, in your words (a name, a version): saved with ``checkpoint``, and a
        ``resume`` of a file saved for another problem is refused.
    x0 : array_like, optional
        A point (shape ``(n,)``) or points (shape ``(k, n)``) inside the box, evaluated first
        (counted in ``nfev``); the best of them and of ``evaluated`` is the first centre.
    evaluated : (array_like, array_like), optional
        ``(X, f)``: points known already (shape ``(m, n)``) and their values (shape ``(m,)``,
        NaN for a failure), an earlier run's or a design's: never evaluated again nor counted,
        they take part as if the search had evaluated them.
    integrality : array of bool, optional
        As scipy's: True for an argument that takes integer values only. ``fun`` sees it as
        an integral float inside its bounds (rounded inward: (0.5, 3.5) is 1 to 3; bounds
        with no integer between them raise ``ValueError``); the polish moves only the other
        arguments. When every argument searched is an integer no point is evaluated twice,
        and the run ends with status 7 once every point of the grid has been evaluated.
        Broadcast to one per argument.
    log_scale : array of bool, optional
        True for an argument searched as ``log(x)`` (both bounds above 0, else
        ``ValueError``); ``fun`` sees ``x``. With ``integrality`` it is rounded in ``x``.

    Returns
    -------
    OptimizeResult
        ``x`` (the best point; empty when no value was a number), ``fun``, ``nfev``, ``nit``
        (steps over all searches), ``success``, ``status``, ``message`` (why the run ended),
        ``seed``, ``restarts``; ``history`` when kept, ``checkpoint_error`` with
        ``checkpoint``. ``status``: 0 converged, 1 step limit, 2 evaluation budget, 3 time
        limit, 7 every point of an integer grid evaluated (``success`` True); 4 stopped by the
        callback, 6 no evaluation gave a number (``success`` False).

    Raises
    ------
    Interrupted
        Ctrl+C stopped the run (status 5); its ``.result`` holds the best point so far.
    ValueError
        A parameter out of range, named in the message, before any evaluation.
    TypeError
        ``fun`` is not callable, does not pickle with ``workers``, or returned no real number.
    RuntimeError
        ``workers`` in a script without the ``__main__`` guard.

    Notes
    -----
    An exception from ``fun`` ends the run and comes back unchanged, with a note saying at
    which evaluation. The same seed gives the same result for ``workers`` 1, N or a pool's map,
    ``vectorized`` True or False and any ``threads``.

    Examples
    --------
    >>> import numpy as np, tovsearch
    >>> r = tovsearch.minimize(lambda x: np.sum((x - 0.5) ** 2), [(-1, 1)] * 4, seed=1,
    ...                        maxfev=5000)
    >>> r.status, r.nfev
    (2, 5000)
    """
    pairs = _bounds_pairs(bounds)
    warm = _warm_start(x0, evaluated, len(pairs))
    integrality = _flags("integrality", integrality, len(pairs))
    log_scale = _flags("log_scale", log_scale, len(pairs))
    if not callable(fun):
        raise TypeError("fun must be callable")
    args = tuple(args) if isinstance(args, (tuple, list)) else (args,)
    scenario = _count("scenario", scenario, 0, 2)
    points = _count("points", points, 1, _core.max_points)
    _check_size(points, len(pairs))
    maxiter = _count("maxiter", maxiter, 0)
    maxfev = 0 if maxfev is None else _count("maxfev", maxfev, 1, _LLONG_MAX)
    if maxtime is None:
        maxtime = 0.0
    elif not (isinstance(maxtime, numbers.Real) and maxtime > 0 and math.isfinite(maxtime)):
        raise ValueError(f"maxtime = {maxtime!r}: need seconds above 0, or None")
    if seed is None:
        seed = 0  # the library draws one from the system's entropy and reports it
    elif isinstance(seed, bool) or not isinstance(seed, numbers.Integral) or not 1 <= seed < 2**32:
        raise ValueError(f"seed = {seed!r}: need an integer in 1 .. 2**32 - 1, or None")
    threads = _count("threads", threads, -1, _MAX_THREADS)
    restarts = _count("restarts", restarts, -1)
    if search_tolerance is None:
        search_tolerance = _core.default_search_tolerance
    polish_lanes, line_points = _widths(polish_lanes, line_points)
    if not (isinstance(checkpoint_every, numbers.Real) and checkpoint_every >= 0
            and math.isfinite(checkpoint_every)):
        raise ValueError(f"checkpoint_every = {checkpoint_every!r}: need seconds, 0 or more")
    if vectorized and workers != 1:
        warnings.warn("tovsearch.minimize: workers overrides vectorized", stacklevel=2)
        vectorized = False
    if not callable(workers) and workers != 1:
        _refuse_in_bootstrapping_worker(workers)

    # vectorized: the core calls fun(points of shape (n, S), *args) itself.
    batch = fun if vectorized else _pool_batch(workers, _FunctionWrapper(fun, args), len(pairs))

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
                return bool(user_callback(OptimizeResult(x=x, fun=best, nfev=nfev, nit=nit)))
            except StopIteration:
                return True

    start = time.time()
    try:
        out = _core.minimize(
            None if batch is not None else fun, batch, bool(vectorized), pairs, integrality,
            log_scale, args, on_step, scenario, points,
            maxiter, maxfev, float(maxtime), int(seed), threads, bool(polish), restarts,
            float(search_tolerance), polish_lanes, line_points,
            "" if trace is None else os.fspath(trace),
            "" if checkpoint is None else os.fspath(checkpoint), float(checkpoint_every),
            "" if resume is None else os.fspath(resume), str(problem_id), *warm)
    finally:
        if isinstance(batch, _Pool):
            batch.close()
    elapsed = time.time() - start

    end_state = "interrupted" if out["interrupted"] else out["end_state"]
    result = _result_of(out, end_state)
    status = result.status
    if keep_history:
        evaluations, steps, values = out["history"]
        kept = np.empty(len(values), dtype=_HISTORY_DTYPE)
        kept["evaluation"], kept["step"], kept["value"] = evaluations, steps, values
        result["history"] = kept
    if checkpoint is not None:
        result["checkpoint_error"] = out["checkpoint_error"]
        if out["checkpoint_error"] != 0:
            warnings.warn(f"tovsearch.minimize: checkpoint {os.fspath(checkpoint)}: "
                          f"{os.strerror(out['checkpoint_error'])}; the run went on without it",
                          RuntimeWarning, stacklevel=2)
    if bar is not None:
        bar.close(result.nit, result.nfev, result.fun)
    if report is not None:
        _core.write_report(os.fspath(report), pairs, result.x.tolist(), result.fun, result.nit,
                           result.nfev, maxiter, points, scenario, end_state,
                           elapsed, "tovsearch.minimize")
    if status == 5:
        raise Interrupted(result)
    return result
