"""Optimizer: ask and tell, the search of minimize with the caller evaluating the points."""

from __future__ import annotations

import math
import numbers
import os
import tempfile
from typing import Any

import numpy as np
import numpy.typing as npt

from . import _core
from ._minimize import (_LLONG_MAX, Bounds, PathLike, _bounds_pairs, _check_size, _count, _flags,
                        _warm_start)
from ._result import _result_of


class Optimizer:
    """The run ``minimize(fun, bounds, **options)`` makes, with the points evaluated by you.

    ``ask()`` gives the points the run needs next (an array of shape ``(k, n)``; ``asked``
    their indices), ``tell(values)`` answers the last ``ask()`` in order and
    ``tell_one(index, value)`` any one point asked; the run goes on once every point of a round
    is told. Answering every point with ``fun`` gives exactly ``minimize``'s result for the same
    options and seed, whatever the order of the answers and wherever a ``save`` and ``load``
    come. NaN or ``None`` is a failed evaluation; an infinity is a value, as from ``fun``.

    Parameters are those of `minimize` that make sense without ``fun``: ``scenario``,
    ``points``, ``maxiter``, ``maxfev``, ``seed``, ``polish``, ``restarts``,
    ``search_tolerance``, ``problem_id``, ``x0``, ``evaluated``, ``integrality``, ``log_scale``.
    """

    def __init__(self, bounds: Bounds, *, scenario: int = 2, points: int = 20,
                 maxiter: int = 1000, maxfev: int | None = None, seed: int | None = None,
                 polish: bool = True, restarts: int = -1, search_tolerance: float | None = None,
                 problem_id: str = "", x0: npt.ArrayLike | None = None,
                 evaluated: tuple[npt.ArrayLike, npt.ArrayLike] | None = None,
                 integrality: Any = None, log_scale: Any = None):
        pairs = _bounds_pairs(bounds)
        points = _count("points", points, 1, _core.max_points)
        _check_size(points, len(pairs))
        if seed is None:
            seed = 0  # the library draws one and reports it in result.seed
        elif (isinstance(seed, bool) or not isinstance(seed, numbers.Integral)
              or not 1 <= seed < 2**32):
            raise ValueError(f"seed = {seed!r}: need an integer in 1 .. 2**32 - 1, or None")
        if search_tolerance is None:
            search_tolerance = _core.default_search_tolerance
        self._core = _core.Optimizer(
            pairs, _flags("integrality", integrality, len(pairs)),
            _flags("log_scale", log_scale, len(pairs)), _count("scenario", scenario, 0, 2), points, _count("maxiter", maxiter, 0),
            0 if maxfev is None else _count("maxfev", maxfev, 1, _LLONG_MAX), int(seed),
            bool(polish), _count("restarts", restarts, -1), float(search_tolerance),
            str(problem_id), *_warm_start(x0, evaluated, len(pairs)))
        self._asked = np.empty(0, dtype=np.int64)

    @classmethod
    def load(cls, path: PathLike) -> "Optimizer":
        """The run saved by `save`; the points asked and not told are asked again."""
        self = cls.__new__(cls)
        self._core = _core.Optimizer.load(os.fspath(path))
        self._asked = np.empty(0, dtype=np.int64)
        return self

    def ask(self) -> np.ndarray:
        """The points to evaluate next, shape ``(k, n)``: a round of the search, fewer at the
        end of a budget; none (``k`` 0) when the run is done or waits for answers."""
        self._asked, x = self._core.ask()
        return x

    @property
    def asked(self) -> np.ndarray:
        """The indices of the points the last `ask` returned."""
        return self._asked

    @property
    def pending(self) -> np.ndarray:
        """The indices of the points asked and not yet told."""
        return self._core.pending()[0]

    def tell(self, values) -> None:
        """The values of the points of the last `ask`, in its order."""
        values = list(values)
        if len(values) != len(self._asked):
            raise ValueError(f"tell: {len(values)} values for the {len(self._asked)} points of "
                             "the last ask")
        for index, value in zip(self._asked.tolist(), values):
            self.tell_one(index, value)

    def tell_one(self, index: int, value) -> None:
        """The value at the point asked as ``index``; ValueError for an index never asked or
        told already (nothing changes then)."""
        if isinstance(index, bool) or not isinstance(index, numbers.Integral):
            raise ValueError(f"tell_one: index {index!r} is not an integer")
        if value is None:
            self._core.tell(int(index), math.nan, True)
            return
        if isinstance(value, (str, bytes)) or isinstance(value, complex):
            raise TypeError(f"tell_one: value {value!r} is not a real number")
        value = float(np.asarray(value, dtype=float).reshape(()))
        self._core.tell(int(index), value, False)

    @property
    def done(self) -> bool:
        """The run has ended: `result` is its outcome."""
        return self._core.done

    @property
    def result(self):
        """An OptimizeResult as `minimize` returns; before the end, the best point told so far
        (``status`` None, ``message`` "running")."""
        out = self._core.result()
        if out["end_state"] == "not-run":
            return _result_of(out, None)
        return _result_of(out, out["end_state"])

    def save(self, path: PathLike) -> None:
        """Writes the state to ``path`` atomically."""
        self._core.save(os.fspath(path))

    def __getstate__(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "state")
            self.save(path)
            with open(path, "rb") as f:
                return {"state": f.read(), "asked": self._asked.tolist()}

    def __setstate__(self, state):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "state")
            with open(path, "wb") as f:
                f.write(state["state"])
            loaded = Optimizer.load(path)
        self.__dict__.update(loaded.__dict__)
        self._asked = np.asarray(state["asked"], dtype=np.int64)
