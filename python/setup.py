"""pip install --no-build-isolation ./python: setuptools drives the project's CMake, offline.

The core and the shared library it links are built by CMake and installed side by side in the
package; the core finds the library through its $ORIGIN run path. `pip install -e` puts both
into the source folder python/tovsearch/, where the editable package imports them.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
# The project's root; a copy of python/ elsewhere names it in TOVSEARCH_SOURCE_DIR.
ROOT = Path(os.environ.get("TOVSEARCH_SOURCE_DIR", HERE.parent)).resolve()


def project_version():
    """The version of project() in the root CMakeLists.txt, the one place it is written."""
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*tovsearch\s+VERSION\s+([0-9.]+)", text)
    if match is None:
        sys.exit(f"setup.py: no project(tovsearch VERSION ...) in {ROOT / 'CMakeLists.txt'}")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Builds the core with CMake; the library under its soname goes beside it."""

    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        subprocess.run([
            "cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DTOVSEARCH_BUILD_TESTS=OFF", "-DTOVSEARCH_BUILD_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
            # The built module already carries the installed run path ($ORIGIN among it).
            "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON",
        ], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        subprocess.run(["cmake", "--build", str(build), "--target", "_core", "-j", jobs],
                       check=True)
        target.parent.mkdir(parents=True, exist_ok=True)
        built = glob.glob(str(build / "python" / "tovsearch" / "_core*.so"))
        shutil.copy2(built[0], target)
        # The library under its soname, which is what the module asks the loader for.
        for soname in self._libraries(build):
            shutil.copy2(soname, target.parent / soname.name)

    def _libraries(self, build=None):
        build = build or Path(self.build_temp).resolve() / "cmake"
        return [Path(p) for p in glob.glob(str(build / "libtovsearch.so.[0-9]"))]

    def copy_extensions_to_source(self):
        # An editable install: setuptools copies the module into the source folder; the library
        # must follow it there, or the module does not load.
        super().copy_extensions_to_source()
        package_dir = Path(self.get_finalized_command("build_py").get_package_dir("tovsearch"))
        for soname in self._libraries():
            shutil.copy2(soname, package_dir.resolve() / soname.name)


setup(
    name="tovsearch",
    version=project_version(),
    description="Global minimisation over a box with the adaptive random search",
    packages=["tovsearch"],
    package_dir={"tovsearch": "tovsearch"},
    package_data={"tovsearch": ["py.typed", "*.pyi"]},
    ext_modules=[CMakeExtension("tovsearch._core")],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["numpy"],
    python_requires=">=3.9",
    zip_safe=False,
)
