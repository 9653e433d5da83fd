"""Objectives at a module's top level, so that process pools can pickle them."""

import numpy as np


def sphere(x, shift=0.3):
    return float(np.sum((x - shift) ** 2))


def sphere_columns(points, shift=0.3):
    """sphere for points of shape (n, S): one value per column."""
    return np.sum((points - shift) ** 2, axis=0)


def rosenbrock(x):
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


def returns(x, value):
    """Whatever it is given, for the checks of what fun may return."""
    return value


def nan(x):
    return float("nan")
