"""The README's pip installs, each of a copy of python/ into a fresh venv of /usr/bin/python3,
offline: `pip install --no-build-isolation` and `pip install -e`. Each is then imported and run
from outside the source tree. Run by ctest (python_pip_install)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PYTHON_DIR = Path(__file__).resolve().parent.parent
VERSION = re.search(r"project\(tovsearch VERSION ([0-9.]+)",
                    (PYTHON_DIR.parent / "CMakeLists.txt").read_text()).group(1)
# What the installed package prints: where it is, its version, its type hints, a run.
CHECK = """\
import pathlib, tovsearch
package = pathlib.Path(tovsearch.__file__).parent
r = tovsearch.minimize(lambda x: float((x[0] - 0.5) ** 2), [(-1, 1)], seed=1, maxfev=200)
print(package, tovsearch.__version__, (package / "py.typed").is_file(),
      (package / "_core.pyi").is_file(), r.status, r.nfev)
"""


def install(work, name, editable):
    """pip install of a fresh copy of python/ in work/name; the package folder it imports."""
    # A copy, so that setuptools' build folders stay out of the source tree.
    source = work / name
    shutil.copytree(PYTHON_DIR, source, ignore=shutil.ignore_patterns(
        "build", "*.egg-info", "__pycache__", "tests", "*.so", "*.so.*"))
    venv = work / f"{name}-venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    env = dict(os.environ, TOVSEARCH_SOURCE_DIR=str(PYTHON_DIR.parent))
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "6")
    env.pop("PYTHONPATH", None)
    subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index",
                    "--quiet"] + (["-e"] if editable else []) + [str(source)],
                   check=True, env=env, cwd=work)
    out = subprocess.run([str(venv / "bin" / "python"), "-c", CHECK], check=True, env=env,
                         cwd=work, capture_output=True, text=True).stdout
    package = source / "tovsearch" if editable else next(venv.glob("lib/python3*/site-packages"
                                                                   )) / "tovsearch"
    expected = f"{package} {VERSION} True True 2 200\n"
    if out != expected:
        sys.exit(f"pip install{' -e' if editable else ''}: the package printed {out!r}, "
                 f"not {expected!r}")


with tempfile.TemporaryDirectory() as work:
    install(Path(work), "python", editable=False)
    install(Path(work), "editable", editable=True)
print("installed and imported, also editable")
