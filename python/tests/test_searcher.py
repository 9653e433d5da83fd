import threading

import pytest

import tovsearch
from objectives import rosenbrock, sphere

# Seconds a thread of a test waits for the other; never reached when the searcher is right.
THREAD_TIMEOUT = 30


@pytest.fixture
def searcher():
    s = tovsearch.Searcher()
    for _ in range(3):
        assert s.add_arg(-1.0, 1.0)
    s.seed, s.max_steps, s.max_points, s.scenario = 11, 10, 12, 1
    s.objective = sphere
    return s


def test_a_second_find_continues_the_first(searcher):
    searcher.find()
    first_best, first_calls = searcher.min_fun, searcher.calls
    assert (searcher.steps, searcher.center.shape) == (10, (3,))
    searcher.find()
    assert searcher.min_fun <= first_best
    assert searcher.calls > 0 and searcher.steps == 10
    assert searcher.center.tolist() != [] and first_calls == 12 * 11


def test_clear_all_takes_a_new_problem(searcher):
    searcher.find()
    searcher.clear_all()
    assert searcher.add_arg(-2.0, 2.0) and searcher.add_arg(-1.0, 3.0)
    searcher.objective = rosenbrock
    searcher.max_steps, searcher.max_points = 5, 10
    searcher.find()
    assert searcher.center.shape == (2,) and searcher.steps == 5


def test_an_exception_from_the_objective_comes_back_and_the_searcher_works_on(searcher):
    calls = []

    def failing(x):
        calls.append(1)
        if len(calls) == 4:
            raise RuntimeError("objective failed")
        return sphere(x)

    searcher.objective = failing
    with pytest.raises(RuntimeError, match="objective failed") as e:
        searcher.find()
    assert e.value.__notes__ == ["tovsearch: raised by the objective at evaluation 4"]
    searcher.objective = sphere
    searcher.find()
    assert searcher.steps == 10


def test_the_trace_and_the_report(searcher, tmp_path):
    searcher.trace = str(tmp_path / "trace.txt")
    searcher.find()
    assert searcher.trace_error == 0 and (tmp_path / "trace.txt").stat().st_size > 0
    assert searcher.write_report(str(tmp_path / "report.txt")) == 0
    report = (tmp_path / "report.txt").read_text()
    assert f"Steps: 10, Count calls function: {searcher.calls}\n" in report


def test_find_without_an_objective_is_a_value_error():
    s = tovsearch.Searcher()
    s.add_arg(0.0, 1.0)
    with pytest.raises(ValueError, match="no objective"):
        s.find()


# Every change of a searcher, as a call on it.
MUTATIONS = {
    "find": lambda s: s.find(),
    "clear_all": lambda s: s.clear_all(),
    "add_arg": lambda s: s.add_arg(0.0, 1.0),
    "objective": lambda s: setattr(s, "objective", sphere),
    "trace": lambda s: setattr(s, "trace", ""),
    "max_steps": lambda s: setattr(s, "max_steps", 3),
    "seed": lambda s: setattr(s, "seed", 2),
    "decrease": lambda s: setattr(s, "decrease", 0.5),
    "write_report": lambda s: s.write_report("/dev/null"),
}


@pytest.mark.parametrize("name", MUTATIONS)
def test_a_change_from_the_objective_while_find_runs_is_a_runtime_error(searcher, name):
    def meddling(x):
        MUTATIONS[name](searcher)
        return sphere(x)

    searcher.objective = meddling
    with pytest.raises(RuntimeError, match=rf"^Searcher\.{name}: not while find\(\) runs") as e:
        searcher.find()
    assert e.value.__notes__ == ["tovsearch: raised by the objective at evaluation 1"]
    # Nothing changed: the searcher runs on with its own problem.
    searcher.objective = sphere
    searcher.find()
    assert (searcher.steps, searcher.center.shape, searcher.seed) == (10, (3,), 11)


def test_a_second_find_from_another_thread_is_a_runtime_error(searcher):
    started, tried = threading.Event(), threading.Event()
    errors = []

    def waiting(x):
        started.set()
        tried.wait(timeout=THREAD_TIMEOUT)
        return sphere(x)

    def second():
        started.wait(timeout=THREAD_TIMEOUT)
        try:
            searcher.find()
        except RuntimeError as e:
            errors.append(str(e))
        tried.set()

    searcher.objective = waiting
    other = threading.Thread(target=second)
    other.start()
    searcher.find()
    other.join()
    assert errors == ["Searcher.find: not while find() runs (from its objective or another "
                      "thread)"]
    assert searcher.steps == 10
