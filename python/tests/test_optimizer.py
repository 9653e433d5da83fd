import math
import os
import pickle
import random
import subprocess
import sys

import numpy as np
import pytest

import tovsearch
from objectives import rosenbrock

BOX = [(-2.0, 2.0), (-1.0, 3.0)]
EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "ask_tell.py")


def same_run(a, b):
    assert a.x.tolist() == b.x.tolist()
    assert (a.fun, a.nfev, a.nit, a.status, a.success, a.message, a.seed, a.restarts) == (
        b.fun, b.nfev, b.nit, b.status, b.success, b.message, b.seed, b.restarts)


def drive(opt, fun, rng=None, save_to=None):
    """Answers every asked point with fun: shuffled and one at a time with rng, and with
    save_to saved, pickled or loaded again at random moments."""
    while not opt.done:
        points = opt.ask()
        if rng is None:
            opt.tell([fun(x) for x in points])
            continue
        if len(points) == 0:  # after a load: the points asked and not told
            indices = opt.pending.tolist()
        else:
            indices = opt.asked.tolist()
        where = dict(zip(opt.asked.tolist(), points))
        rng.shuffle(indices)
        for index in indices:
            if index not in where:
                break
            opt.tell_one(index, fun(where[index]))
            if save_to is not None and rng.random() < 0.05:
                if rng.random() < 0.5:
                    opt.save(save_to)
                    opt = tovsearch.Optimizer.load(save_to)
                else:
                    opt = pickle.loads(pickle.dumps(opt))
                break
    return opt.result


@pytest.mark.parametrize("options", [
    dict(scenario=0, polish=False, restarts=0, search_tolerance=0, maxiter=40),
    dict(scenario=1, maxfev=700),
    dict(scenario=2, restarts=2),
    dict(scenario=2, maxfev=900, polish_lanes=3, line_points=4),
])
def test_ask_and_tell_gives_minimizes_result_in_any_order_and_across_saves(options, tmp_path):
    want = tovsearch.minimize(rosenbrock, BOX, seed=5, points=10, **options)
    same_run(drive(tovsearch.Optimizer(BOX, seed=5, points=10, **options), rosenbrock), want)
    got = drive(tovsearch.Optimizer(BOX, seed=5, points=10, **options), rosenbrock,
                random.Random(3), str(tmp_path / "state"))
    same_run(got, want)


def test_ask_and_tell_with_argument_kinds_gives_minimizes_result(tmp_path):
    box = [(-2, 2), (-3, 3), (0.01, 10), (0.5, 0.5)]
    kinds = dict(integrality=[False, True, False, False], log_scale=[False, False, True, False])
    want = tovsearch.minimize(rosenbrock, box, seed=4, maxfev=600, **kinds)
    got = drive(tovsearch.Optimizer(box, seed=4, maxfev=600, **kinds), rosenbrock,
                random.Random(5), str(tmp_path / "state"))
    same_run(got, want)
    assert want.x[1] == int(want.x[1]) and want.x[3] == 0.5


def test_ask_gives_a_round_as_an_array_and_tell_answers_it_in_order():
    # Restarts of their own: no centre probe, the first round is the search's initial points.
    opt = tovsearch.Optimizer(BOX, seed=2, points=6, restarts=2)
    x = opt.ask()
    assert x.shape == (6, 2) and opt.asked.tolist() == list(range(6))
    assert opt.ask().shape == (0, 2)
    with pytest.raises(ValueError, match="5 values for the 0 points"):
        opt.tell([1.0] * 5)


def test_a_bad_tell_is_refused_and_changes_nothing():
    opt = tovsearch.Optimizer(BOX, seed=2, points=6, restarts=2)
    opt.ask()
    opt.tell_one(2, 1.5)
    with pytest.raises(ValueError, match="index 2 was told already"):
        opt.tell_one(2, 0.5)
    with pytest.raises(ValueError, match="index 6 was never asked"):
        opt.tell_one(6, 0.5)
    with pytest.raises(TypeError):
        opt.tell_one(3, "1.0")
    assert opt.pending.tolist() == [0, 1, 3, 4, 5]
    assert opt.result.fun == 1.5 and opt.result.nfev == 1 and opt.result.status is None


def test_none_and_nan_are_failed_evaluations():
    opt = tovsearch.Optimizer(BOX, seed=2, points=3, maxfev=3)
    opt.ask()
    opt.tell([None, math.nan, math.nan])
    assert opt.done
    assert opt.result.status == 6 and opt.result.nfev == 3


def test_options_out_of_range_are_refused_naming_the_parameter():
    with pytest.raises(ValueError, match="points"):
        tovsearch.Optimizer(BOX, points=0)
    with pytest.raises(ValueError, match=r"bounds\[0\]"):
        tovsearch.Optimizer([(1, 0)])


def test_load_refuses_a_file_that_is_not_a_state(tmp_path):
    path = tmp_path / "state"
    path.write_text("hello\n")
    with pytest.raises(RuntimeError, match="not a tovsearch ask-and-tell state"):
        tovsearch.Optimizer.load(path)


def test_the_readme_example_with_a_process_pool_gives_minimizes_result():
    out = subprocess.run([sys.executable, EXAMPLE], capture_output=True, text=True, check=True,
                         timeout=120)
    example = {}
    exec(compile(open(EXAMPLE).read().split('if __name__')[0], EXAMPLE, "exec"), example)
    want = tovsearch.minimize(example["f"], [(-1, 1)] * 4, seed=1, maxfev=2000)
    assert out.stdout == f"{want.fun} {want.nfev} {want.x.tolist()}\n"


class TestWarmStarts:
    BOX4 = [(-3.0, 3.0)] * 4
    NEAR = [1.01, 1.02, 1.03, 1.05]

    def test_a_start_near_the_minimum_needs_fewer_evaluations(self):
        cold = tovsearch.minimize(rosenbrock, self.BOX4, seed=11, restarts=0)
        warm = tovsearch.minimize(rosenbrock, self.BOX4, seed=11, restarts=0, x0=self.NEAR)
        known = tovsearch.minimize(rosenbrock, self.BOX4, seed=11, restarts=0,
                                   evaluated=([self.NEAR], [rosenbrock(np.array(self.NEAR))]))
        assert warm.nfev < cold.nfev
        assert known.nfev < warm.nfev and known.x.tolist() == warm.x.tolist()

    def test_a_run_given_its_own_history_continues_from_its_best(self):
        seen = []

        def recorded(x):
            seen.append((x.copy(), rosenbrock(x)))
            return seen[-1][1]

        before = tovsearch.minimize(recorded, self.BOX4, seed=2, maxfev=300)
        history = (np.array([x for x, _ in seen]), np.array([f for _, f in seen]))
        after = tovsearch.minimize(rosenbrock, self.BOX4, seed=3, maxfev=300, evaluated=history)
        assert after.fun < before.fun and after.nfev == 300

    def test_ask_and_tell_asks_x0_first_and_gives_minimizes_warm_run(self, tmp_path):
        options = dict(seed=4, points=8, restarts=1, x0=[[0.5, 0.5], [1.5, 2.0]],
                       evaluated=([[1.0, 1.1]], [rosenbrock(np.array([1.0, 1.1]))]))
        want = tovsearch.minimize(rosenbrock, BOX, **options)
        opt = tovsearch.Optimizer(BOX, **options)
        assert opt.ask().tolist() == options["x0"]
        opt.tell([rosenbrock(np.array(x)) for x in options["x0"]])
        same_run(drive(opt, rosenbrock, random.Random(1), str(tmp_path / "state")), want)

    def test_bad_shapes_are_refused_naming_the_parameter(self):
        with pytest.raises(ValueError, match="x0"):
            tovsearch.minimize(rosenbrock, BOX, x0=[1.0, 2.0, 3.0])
        with pytest.raises(ValueError, match="evaluated"):
            tovsearch.minimize(rosenbrock, BOX, evaluated=([[1.0, 2.0]], [1.0, 2.0]))
        with pytest.raises(ValueError, match=r"x0\[0\]: coordinate 1 = 5 is outside"):
            tovsearch.minimize(rosenbrock, BOX, x0=[1.0, 5.0])
