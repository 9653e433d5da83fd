# Type hints of the compiled core (src/core.cc); the package's functions wrap it.
from typing import Callable, Optional

import numpy as np
import numpy.typing as npt

__version__: str
default_search_tolerance: float
default_polish_lanes: int
default_line_points: int
max_round_width: int
max_dimension: int
max_points: int
max_coordinates: int

def minimize(
    fun: Optional[Callable[..., float]],
    batch: Optional[Callable[..., object]],
    vectorized: bool,
    bounds: list[tuple[float, float]],
    integrality: list[bool],
    log_scale: list[bool],
    args: tuple,
    on_step: Optional[Callable[[int, int, float, npt.NDArray[np.float64]], bool]],
    scenario: int,
    points: int,
    max_steps: int,
    max_evaluations: int,
    max_seconds: float,
    seed: int,
    threads: int,
    polish: bool,
    restarts: int,
    search_tolerance: float,
    polish_lanes: int,
    line_points: int,
    trace_file: str,
    checkpoint_file: str,
    checkpoint_every: float,
    resume_file: str,
    problem_id: str,
    x0: list[list[float]],
    evaluated_x: list[list[float]],
    evaluated_f: list[float],
) -> dict[str, object]: ...
def write_report(
    file: str,
    bounds: list[tuple[float, float]],
    x: list[float],
    fun: float,
    steps: int,
    evaluations: int,
    max_steps: int,
    points: int,
    scenario: int,
    end_state: str,
    elapsed: float,
    comment: str,
) -> int: ...

class Searcher:
    """The library's searcher: one problem, its run and outcome."""

    objective: Optional[Callable[[npt.NDArray[np.float64]], float]]
    trace: str
    max_steps: int
    max_points: int
    max_calls: int
    scenario: int
    seed: int
    decrease: float
    increase: float
    threads: int
    def __init__(self) -> None: ...
    def add_arg(self, lower: float, upper: float) -> bool: ...
    def find(self) -> int: ...
    def clear_all(self) -> None: ...
    def write_report(self, file: str) -> int: ...
    @property
    def center(self) -> npt.NDArray[np.float64]: ...
    @property
    def min_fun(self) -> float: ...
    @property
    def steps(self) -> int: ...
    @property
    def calls(self) -> int: ...
    @property
    def trace_error(self) -> int: ...

class Optimizer:
    """The library's ask-and-tell run."""

    def __init__(
        self,
        bounds: list[tuple[float, float]],
        integrality: list[bool],
        log_scale: list[bool],
        scenario: int,
        points: int,
        max_steps: int,
        max_evaluations: int,
        seed: int,
        polish: bool,
        restarts: int,
        search_tolerance: float,
        polish_lanes: int,
        line_points: int,
        problem_id: str,
        x0: list[list[float]],
        evaluated_x: list[list[float]],
        evaluated_f: list[float],
    ) -> None: ...
    @staticmethod
    def load(path: str) -> "Optimizer": ...
    def ask(self) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.float64]]: ...
    def pending(self) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.float64]]: ...
    def tell(self, index: int, value: float, failed: bool) -> None: ...
    @property
    def done(self) -> bool: ...
    def result(self) -> dict: ...
    def save(self, path: str) -> None: ...
