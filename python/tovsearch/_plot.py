"""The convergence plot of a result's history (matplotlib, an optional dependency)."""

import numpy as np


def plot_convergence(result, ax=None):
    """Plots the best value against evaluations, log-scaled, and returns the axes.

    ``result`` comes from ``minimize(..., history=True)`` (or ``progress=True``). When a value
    is at or below 0, which a log scale cannot show, the curve is the distance to the final best
    value instead, and the axis says so.
    """
    try:
        import matplotlib.pyplot as plt
    except ImportError as e:
        raise ImportError("plot_convergence needs matplotlib (python3-matplotlib)") from e
    history = result.get("history") if hasattr(result, "get") else None
    if history is None:
        raise ValueError("the result has no history: call minimize with history=True")
    if ax is None:
        _, ax = plt.subplots()
    evaluations = history["evaluation"]
    values = np.asarray(history["value"], dtype=float)
    label = "best value"
    if values.size and np.min(values) <= 0:
        values = values - np.min(values)
        values[values <= 0] = np.nan  # the last point lies at distance 0
        label = "best value - final best"
    ax.step(evaluations, values, where="post")
    ax.set_yscale("log")
    ax.set_xlabel("evaluations")
    ax.set_ylabel(label)
    ax.grid(True, which="both", alpha=0.3)
    return ax
