"""The process pool of ``minimize(workers=N)``: N processes, each on a pipe of its own.

A round of points goes out as one message per worker (its share of the round's rows, as raw
float64 bytes) and comes back as one message per worker (the values as raw float64 bytes,
or pickled when one of them is not a float, so that the library judges it as it judges a
value from this process). The function is pickled once, when the workers start.
"""

from __future__ import annotations

import multiprocessing
import os
import pickle
import select
import signal
import sys
import time
import traceback

import numpy as np

# Tags of a worker's messages: its values as float64, its values or an error pickled, ready.
_FLOATS = b"F"
_PICKLED = b"P"
_READY = b"R"
# The types whose values travel as raw float64: the core reads them as the same doubles.
_EXACT = (float, np.float64)
# How long a worker, and the caller waiting for a round, polls its pipe before it sleeps in a
# read. Waking a sleeping process costs 20 to 50 us here (on a virtual machine, more under
# load), the library's own work between two rounds is far shorter than this, and a process
# waits longer only while the others evaluate.
_SPIN_SECONDS = 0.001

_GUARD_HINT = (
    "tovsearch.minimize: workers={workers} starts processes that import the calling script: "
    "put `if __name__ == '__main__':` around the call to minimize, as multiprocessing needs")


def _start_method():
    """forkserver for a script; fork where there is no file for a worker to import.

    Under ``python -c``, ``python - < script``, a REPL or a notebook a function defined in
    ``__main__`` reaches the workers only by fork. That is sound here: every worker starts
    before the run (see ``_Pool``), while the library has no thread of its own, and a worker
    never calls it.
    """
    path = getattr(sys.modules.get("__main__"), "__file__", None)
    if path is None or not os.path.isfile(path):  # no file, or "<stdin>"
        return "fork"
    return "forkserver" if "forkserver" in multiprocessing.get_all_start_methods() else "spawn"


def _preload_this_package(context):
    """Has the forkserver import this package (numpy and scipy with it) before it forks.

    Each worker imports the calling script, and with it this package; the forkserver forks
    them with all of that imported already. Python drops ``__main__`` from the forkserver's
    preload (it gets no path for it), so without this every worker imports everything anew:
    about 0.3 s of a cold start each. Has no effect once the forkserver runs.
    """
    from multiprocessing import forkserver

    current = getattr(getattr(forkserver, "_forkserver", None), "_preload_modules", None)
    if isinstance(current, list) and __package__ not in current:
        context.set_forkserver_preload([*current, __package__])


def _refuse_in_bootstrapping_worker(workers):
    """A worker that imports a script with no __main__ guard lands here: say what to change.

    (multiprocessing marks a process that is still importing its parent's script.)
    """
    if getattr(multiprocessing.current_process(), "_inheriting", False):
        raise RuntimeError(_GUARD_HINT.format(workers=workers))


def _poller(connection):
    poller = select.poll()
    poller.register(connection.fileno(), select.POLLIN)
    return poller


def _spin(poller):
    """Polls until the pipe has data or _SPIN_SECONDS have passed (then the read sleeps)."""
    deadline = time.perf_counter() + _SPIN_SECONDS
    while not poller.poll(0) and time.perf_counter() < deadline:
        pass


class _RemoteTraceback(Exception):
    """The worker's traceback, as the cause of the exception raised here."""

    def __init__(self, text):
        super().__init__(text)
        self.text = text

    def __str__(self):
        return self.text


def _error_message(error):
    """An exception and its traceback, pickled (a RuntimeError when it does not pickle)."""
    text = "".join(traceback.format_exception(error))
    try:
        return _PICKLED + pickle.dumps(("error", error, text), pickle.HIGHEST_PROTOCOL)
    except Exception:
        substitute = RuntimeError(f"{type(error).__name__}: {error} (it does not pickle)")
        return _PICKLED + pickle.dumps(("error", substitute, text), pickle.HIGHEST_PROTOCOL)


def _values_message(values):
    """The values of a share: raw float64 when every one is a float, else pickled."""
    if all(type(v) in _EXACT for v in values):
        return _FLOATS + np.array(values, dtype=np.float64).tobytes()
    try:
        return _PICKLED + pickle.dumps(("values", values), pickle.HIGHEST_PROTOCOL)
    except Exception as e:
        return _error_message(e)


def _serve(connection, payload, dimension, inherited):
    """A worker: evaluates each share it receives until an empty message (or EOF).

    `inherited`: the caller's ends of the pipes so far (this one's too), which a forked worker
    holds as well; closed, so that every worker sees the end of its pipe when the caller goes.
    """
    for other in inherited:
        other.close()
    # Ctrl+C goes to the whole process group: the parent stops the run and ends the workers.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        function = pickle.loads(payload)
    except BaseException as e:  # noqa: B036 - the parent raises it
        connection.send_bytes(_error_message(e))
        return
    connection.send_bytes(_READY)
    poller = _poller(connection)
    while True:
        _spin(poller)
        try:
            message = connection.recv_bytes()
        except EOFError:
            return
        if not message:
            return
        points = np.frombuffer(message, dtype=np.float64).reshape(-1, dimension)
        try:
            reply = _values_message([function(point.copy()) for point in points])
        except BaseException as e:  # noqa: B036 - the parent raises it
            reply = _error_message(e)
        connection.send_bytes(reply)


class _Pool:
    """A process pool for one call, with its workers started and checked before the run."""

    def __init__(self, workers, wrapper, dimension):
        try:
            payload = pickle.dumps(wrapper, pickle.HIGHEST_PROTOCOL)
        except Exception as e:
            raise TypeError(
                f"workers={workers} evaluates in other processes, so fun and args must be "
                "picklable (a function defined at a module's top level, not a lambda or a "
                f"local function): {e}") from e
        self._workers = workers
        self._dimension = dimension
        self._connections = []
        self._pollers = []
        self._processes = []
        self._pending = False  # a round went out and not all of it came back
        count = (os.cpu_count() or 1) if workers == -1 else int(workers)
        try:
            self._start(count, payload)
        except BaseException:
            self.close()
            raise

    def _start(self, count, payload):
        """Starts every worker at once, then waits for each to say it is ready."""
        method = _start_method()
        context = multiprocessing.get_context(method)
        if method == "forkserver":
            _preload_this_package(context)
        try:
            for _ in range(count):
                ours, theirs = context.Pipe(duplex=True)
                inherited = [*self._connections, ours] if method == "fork" else []
                process = context.Process(
                    target=_serve, args=(theirs, payload, self._dimension, inherited),
                    daemon=True)
                self._connections.append(ours)
                self._pollers.append(_poller(ours))
                process.start()
                self._processes.append(process)
                theirs.close()
            for connection in self._connections:
                reply = connection.recv_bytes()
                if reply != _READY:
                    self._raise(reply)
        except (EOFError, OSError) as e:
            # A worker that fails to start (a script without the __main__ guard) ends at once.
            raise RuntimeError(_GUARD_HINT.format(workers=self._workers) +
                               " (a worker process ended while it started; its error is above)"
                               ) from e

    @staticmethod
    def _raise(reply):
        """Raises the error in a worker's reply, its traceback as the cause."""
        _, error, text = pickle.loads(reply[1:])
        raise error from _RemoteTraceback(text)

    def __call__(self, block):
        """The values of the rows of `block` (shape (S, n)): an array, or a list of what the
        function returned when one of them is not a float."""
        size = block.shape[0]
        shares = min(size, len(self._connections))
        bounds = [i * size // shares for i in range(shares + 1)]
        self._pending = True
        for connection, start, end in zip(self._connections, bounds, bounds[1:]):
            connection.send_bytes(block[start:end])
        replies = [self._receive(i) for i in range(shares)]
        self._pending = False
        if all(reply[:1] == _FLOATS for reply in replies):
            return np.frombuffer(b"".join(reply[1:] for reply in replies), dtype=np.float64)
        values = []
        for reply in replies:
            if reply[:1] == _FLOATS:
                values.extend(np.frombuffer(reply, dtype=np.float64, offset=1).tolist())
                continue
            what, *rest = pickle.loads(reply[1:])
            if what == "error":
                self._raise(reply)
            values.extend(rest[0])
        return values

    def _receive(self, index):
        _spin(self._pollers[index])
        try:
            return self._connections[index].recv_bytes()
        except EOFError:
            process = self._processes[index]
            process.join(1.0)
            raise RuntimeError(f"tovsearch.minimize: worker process {process.pid} ended during "
                               f"an evaluation (exit code {process.exitcode})") from None

    def close(self):
        """Ends the workers: at once when a round was cut short, else after their last round."""
        for connection in self._connections:
            if not self._pending:
                try:
                    connection.send_bytes(b"")
                except OSError:
                    pass
            connection.close()
        for process in self._processes:
            if self._pending:
                process.terminate()
            process.join()
        self._connections, self._pollers, self._processes = [], [], []
