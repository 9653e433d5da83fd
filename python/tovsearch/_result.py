"""The result type, the status codes and the exception of an interrupted run."""

try:
    from scipy.optimize import OptimizeResult
except ImportError:  # scipy is optional

    class OptimizeResult(dict):
        """A dict with attribute access, as scipy.optimize.OptimizeResult."""

        def __getattr__(self, name):
            try:
                return self[name]
            except KeyError as e:
                raise AttributeError(name) from e

        __setattr__ = dict.__setitem__
        __delattr__ = dict.__delitem__

        def __dir__(self):
            return list(self.keys())


# The status codes of minimize, fixed: the library's end state of each.
_STATUS_OF_END_STATE = {
    "converged": 0,
    "step-limit": 1,
    "budget": 2,
    "time-limit": 3,
    "stopped": 4,
    "interrupted": 5,
    "objective-failed": 6,
    "grid-evaluated": 7,
}

# The runs that the Python front ends itself, in its words; the library says why others ended.
_FRONT_MESSAGE = {4: "stopped by the callback", 5: "interrupted by the user"}

# Codes for which the run ended by itself or at a limit the caller set.
_SUCCESS = frozenset((0, 1, 2, 3, 7))


def _result_of(out, end_state):
    """The OptimizeResult of the core's dict ``out`` for a run that ended as ``end_state`` (an
    end state's name; None: a run still going, with ``status`` None)."""
    if end_state is None:
        return OptimizeResult(x=out["x"], fun=out["fun"], nfev=out["nfev"], nit=out["nit"],
                              success=False, status=None, message=out["message"],
                              seed=out["seed"], restarts=out["restarts"])
    status = _STATUS_OF_END_STATE[end_state]
    return OptimizeResult(
        x=out["x"], fun=out["fun"], nfev=out["nfev"], nit=out["nit"], success=status in _SUCCESS,
        status=status, message=_FRONT_MESSAGE.get(status, out["message"]), seed=out["seed"],
        restarts=out["restarts"])


class Interrupted(KeyboardInterrupt):
    """Ctrl+C stopped minimize; ``.result`` holds the best point found until then."""

    def __init__(self, result):
        super().__init__("tovsearch.minimize interrupted; the best point so far is in .result")
        self.result = result
