"""pip install --no-build-isolation of a copy of python/ into a fresh venv, then an import
and a run from outside the source tree. Run by ctest (python_pip_install)."""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PYTHON_DIR = Path(__file__).resolve().parent.parent

with tempfile.TemporaryDirectory() as work:
    work = Path(work)
    # A copy, so that setuptools' build folders stay out of the source tree.
    source = work / "python"
    shutil.copytree(PYTHON_DIR, source, ignore=shutil.ignore_patterns("build", "*.egg-info",
                                                                      "__pycache__", "tests"))
    venv = work / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    env = dict(os.environ, TOVSEARCH_SOURCE_DIR=str(PYTHON_DIR.parent))
    env.pop("PYTHONPATH", None)
    subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index",
                    "--quiet", str(source)], check=True, env=env, cwd=work)
    check = ("import tovsearch; r = tovsearch.minimize(lambda x: float((x[0] - 0.5) ** 2), "
             "[(-1, 1)], seed=1, maxfev=200); "
             "print(tovsearch.__file__.startswith(%r), r.status, r.nfev)" % str(venv))
    out = subprocess.run([str(venv / "bin" / "python"), "-c", check], check=True, env=env,
                         cwd=work, capture_output=True, text=True).stdout
    if out != "True 2 200\n":
        sys.exit(f"unexpected output from the installed package: {out!r}")
print("installed and imported")
