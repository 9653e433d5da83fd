"""Integer, log-scale and fixed arguments through minimize: what fun sees, the grid's end, the
errors, and the same results on threads and through a resume."""
import math

import numpy as np
import pytest

import tovsearch

# A box with an integer, a log-scale, a fixed, an integer log-scale and a real argument.
MIXED = [(-3, 7), (1e-6, 1), (2.5, 2.5), (1, 300), (-2, 2)]
INTEGRALITY = [True, False, False, True, False]
LOG_SCALE = [False, True, False, True, False]
# How near the log-scale argument's minimum (log10 x = -4) a run of 3000 evaluations comes.
LOG_TOLERANCE = 1e-3


def mixed(x):
    return (5 * (x[0] - 2) ** 2 + (math.log10(x[1]) + 4) ** 2 + x[2] * x[4] ** 2
            + abs(math.log(x[3] / 40)))


def violation(x):
    """What fun must never see, in words; None when x is as its kinds allow."""
    for i, (v, (lower, upper)) in enumerate(zip(x, MIXED)):
        if not lower <= v <= upper:
            return f"x[{i}] = {v} outside its bounds"
        if INTEGRALITY[i] and v != math.floor(v):
            return f"x[{i}] = {v} not integral"
    return None


def test_fun_sees_integers_values_inside_the_bounds_and_the_fixed_value():
    for seed in range(1, 6):
        seen = []

        def fun(x):
            v = violation(x)
            if v is not None:
                seen.append(v)
            return mixed(x)

        r = tovsearch.minimize(fun, MIXED, integrality=INTEGRALITY, log_scale=LOG_SCALE,
                               seed=seed, maxfev=3000)
        assert seen == []
        assert violation(r.x) is None
        assert r.x[2] == 2.5
    assert r.x[0] == 2 and abs(r.x[3] - 40) <= 1
    assert abs(math.log10(r.x[1]) + 4) < LOG_TOLERANCE


def test_the_result_is_the_same_on_every_thread_count_and_with_a_vectorized_fun():
    runs = [tovsearch.minimize(mixed, MIXED, integrality=INTEGRALITY, log_scale=LOG_SCALE,
                               seed=7, maxfev=2000, threads=threads) for threads in (1, 4)]
    runs.append(tovsearch.minimize(lambda cols: np.array([mixed(c) for c in cols.T]), MIXED,
                                   integrality=INTEGRALITY, log_scale=LOG_SCALE, seed=7,
                                   maxfev=2000, vectorized=True))
    for r in runs[1:]:
        assert r.x.tolist() == runs[0].x.tolist()
        assert (r.fun, r.nfev, r.nit) == (runs[0].fun, runs[0].nfev, runs[0].nit)


def test_an_integer_grid_is_evaluated_once_a_point_then_the_run_ends_with_status_7():
    calls = {}

    def fun(x):
        key = tuple(x)
        calls[key] = calls.get(key, 0) + 1
        return (x[0] - 1) ** 2 + (x[1] - 2) ** 2

    r = tovsearch.minimize(fun, [(-0.5, 3.2), (0, 3)], integrality=True, seed=1)
    assert sorted(calls) == [(a, b) for a in range(0, 4) for b in range(0, 4)]
    assert set(calls.values()) == {1}
    assert (r.status, r.success, r.nfev) == (7, True, 16)
    assert r.x.tolist() == [1, 2] and r.fun == 0
    assert r.message.startswith("every point of the integer grid was evaluated (16 points)")


@pytest.mark.parametrize("options, message", [
    (dict(bounds=[(0, 1)], log_scale=[True]),
     r"bounds\[0\] = \{0, 1\}: a log-scale argument needs bounds above 0"),
    (dict(bounds=[(0, 1), (0.2, 0.8)], integrality=[False, True]),
     r"bounds\[1\] = \{0.2, 0.8\}: an integer argument needs an integer inside"),
    (dict(bounds=[(0, 1), (0, 1)], integrality=[True, False, True]),
     r"^integrality: 3 values for 2 arguments$"),
    (dict(bounds=[(0, 1)], log_scale=[0.5]), r"^log_scale: need an array of bool"),
    (dict(bounds=[(1, 1), (2, 2)]), r"every argument is fixed"),
])
def test_kinds_that_cannot_be_are_refused_before_any_evaluation(options, message):
    calls = []
    bounds = options.pop("bounds")
    with pytest.raises(ValueError, match=message):
        tovsearch.minimize(lambda x: calls.append(1) or 0.0, bounds, **options)
    assert calls == []


def test_a_resume_gives_the_run_never_stopped_and_refuses_other_kinds(tmp_path):
    checkpoint = tmp_path / "run.ckpt"
    kinds = dict(integrality=INTEGRALITY, log_scale=LOG_SCALE, seed=3, maxfev=2000)
    whole = tovsearch.minimize(mixed, MIXED, **kinds)

    def stop_at_5(intermediate_result):
        if intermediate_result.nit == 5:
            raise StopIteration

    tovsearch.minimize(mixed, MIXED, **kinds, checkpoint=checkpoint, checkpoint_every=0,
                       callback=stop_at_5)
    resumed = tovsearch.minimize(mixed, MIXED, **kinds, resume=checkpoint)
    assert resumed.x.tolist() == whole.x.tolist()
    assert (resumed.fun, resumed.nfev, resumed.nit) == (whole.fun, whole.nfev, whole.nit)
    other = dict(kinds, integrality=[False] + INTEGRALITY[1:])
    with pytest.raises(ValueError, match=r"bounds\[0\] of kind int, not real: another problem"):
        tovsearch.minimize(mixed, MIXED, **other, resume=checkpoint)
