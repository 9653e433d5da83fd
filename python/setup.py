"""pip install --no-build-isolation ./python: setuptools drives the project's CMake, offline.

The core and the shared library it links are built by CMake and installed side by side in the
package; the core finds the library through its $ORIGIN run path.
"""

import glob
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
# The project's root; a copy of python/ elsewhere names it in TOVSEARCH_SOURCE_DIR.
ROOT = Path(os.environ.get("TOVSEARCH_SOURCE_DIR", HERE.parent)).resolve()


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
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
        jobs = str(os.cpu_count() or 2)
        subprocess.run(["cmake", "--build", str(build), "--target", "_core", "-j", jobs],
                       check=True)
        target.parent.mkdir(parents=True, exist_ok=True)
        built = glob.glob(str(build / "python" / "tovsearch" / "_core*.so"))
        shutil.copy2(built[0], target)
        # The library under its soname, which is what the module asks the loader for.
        for soname in glob.glob(str(build / "libtovsearch.so.[0-9]")):
            shutil.copy2(soname, target.parent / Path(soname).name)


setup(
    name="tovsearch",
    version="2.0.0",
    description="Global minimisation over a box with the adaptive random search",
    packages=["tovsearch"],
    package_dir={"tovsearch": "tovsearch"},
    ext_modules=[CMakeExtension("tovsearch._core")],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["numpy"],
    python_requires=">=3.9",
    zip_safe=False,
)
