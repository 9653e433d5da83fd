#!/usr/bin/env bash
# Installs the Debian packages that the builds, the tests and every CI step need. Idempotent:
# packages already installed are left alone, and apt is not touched when none is missing.
# New needs go into one of the groups below, nowhere else.
set -euo pipefail

packages=(
  # Build: the toolchain and the generator; NLopt for the polish's local methods, Eigen for the
  # evolution strategy's linear algebra.
  cmake g++ libnlopt-dev libeigen3-dev
  # The program: option parsing, JSON output, formulas, and its man page.
  libcli11-dev nlohmann-json3-dev libmuparser-dev help2man man-db pkg-config
  # Tests: GoogleTest, and locales for the decimal-comma locale test.
  libgtest-dev libgmock-dev locales
  # The clang build, the sanitizers' and the fuzz target's runtimes.
  clang-14 libclang-rt-14-dev
  # Formatting: clang-format with the repo's .clang-format.
  clang-format
  # The leak check.
  valgrind
  # Benchmarks, and the peers of the comparison: NLopt (above), GSL and Boost.
  libbenchmark-dev libgsl-dev libboost-dev gnuplot-nox
  # The Python package: its build, its tests, the venv install test, the plot and scipy's peers;
  # pip's build of it (the README's pip install) takes setuptools and wheel from Debian.
  python3-dev pybind11-dev python3-numpy python3-pytest python3-scipy python3-venv
  python3-matplotlib python3-setuptools python3-wheel
  # CMA-ES, the peer of the large-problem benchmark (python/bench/large_cmaes.py) and, with
  # NLopt's Python module, of the BBOB testbed (python/bench/bbob_peers.py).
  python3-cmaes python3-nlopt
  # The ABI check against the committed baseline (abidw, abidiff).
  abigail-tools
  # MPI: the tovsearch_mpi component, tovsearch-mpi and their tests under mpiexec.
  libopenmpi-dev openmpi-bin
  # The Python package over an MPI pool (mpi4py.futures), as the README shows it.
  python3-mpi4py
)

missing=()
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
((${#missing[@]})) || exit 0

if ((EUID == 0)); then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: not root and no sudo; install these as root: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
