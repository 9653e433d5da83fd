"""Objectives at a module's top level, so that process pools can pickle them."""

import os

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


def raises_beyond(x, limit):
    """sphere, but ZeroDivisionError("boom") where x[0] > limit."""
    if x[0] > limit:
        raise ZeroDivisionError("boom")
    return sphere(x)


def exits_beyond(x, limit):
    """sphere, but the process ends (exit code 3) where x[0] > limit."""
    if x[0] > limit:
        os._exit(3)
    return sphere(x)
