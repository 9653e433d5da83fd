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


# The status codes of minimize, fixed: (code, the library's end state, message).
_STATUS_TABLE = (
    (0, "converged", "every search window shrank below its resolution"),
    (1, "step-limit", "the step limit maxiter was reached"),
    (2, "budget", "the evaluation budget maxfev was spent"),
    (3, "time-limit", "the time limit maxtime was reached"),
    (4, "stopped", "stopped by the callback"),
    (5, "interrupted", "interrupted by the user"),
)

_status_message = {code: message for code, _, message in _STATUS_TABLE}
_status_of_end_state = {state: code for code, state, _ in _STATUS_TABLE}

# Codes for which the run ended by itself or at a limit the caller set.
_SUCCESS = frozenset((0, 1, 2, 3))


class Interrupted(KeyboardInterrupt):
    """Ctrl+C stopped minimize; ``.result`` holds the best point found until then."""

    def __init__(self, result):
        super().__init__("tovsearch.minimize interrupted; the best point so far is in .result")
        self.result = result
