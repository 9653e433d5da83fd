"""tovsearch: global minimisation over a box with the adaptive random search.

``minimize`` follows scipy.optimize's conventions; ``Searcher`` is the library's searcher with
its full model.
"""

from ._core import Searcher, __version__
from ._minimize import minimize
from ._optimizer import Optimizer
from ._plot import plot_convergence
from ._result import Interrupted, OptimizeResult

__all__ = ["__version__", "minimize", "Optimizer", "Searcher", "Interrupted", "OptimizeResult",
           "plot_convergence"]
