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
}

# The runs that the Python front ends itself, in its words; the library says why others ended.
_FRONT_MESSAGE = {4: "stopped by the callback", 5: "interrupted by the user"}

# Codes for which the run ended by itself or at a limit the caller set.
_SUCCESS = frozenset((0, 1, 2, 3))


class Interrupted(KeyboardInterrupt):
    """Ctrl+C stopped minimize; ``.result`` holds the best point found until then."""

    def __init__(self, result):
        super().__init__("tovsearch.minimize interrupted; the best point so far is in .result")
        self.result = result
