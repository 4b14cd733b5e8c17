"""Builds the package zotprs with CMake for pip (pyproject.toml).

The extension and the package files come from `cmake --install --component Python`,
the shared libraries it links from `--component Runtime`, staged in the build folder
and copied into the package, where the extension's run path ($ORIGIN/lib) finds them.
ZOT_BUILD_DIR names a configured build tree to use (default: build/pip, configured
here in Release); ZOT_JOBS bounds the build's parallel jobs.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*ZOTPrsExport\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(os.environ.get("ZOT_BUILD_DIR", ROOT / "build" / "pip"))
        if not (build / "CMakeCache.txt").exists():
            subprocess.run(
                ["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DZOT_BUILD_PYTHON=ON",
                 "-DZOT_BUILD_TESTS=OFF", f"-DPython3_EXECUTABLE={sys.executable}"],
                check=True)
        jobs = os.environ.get("ZOT_JOBS", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "-j", jobs, "--target",
                        "zot_python_module"], check=True)
        stage = pathlib.Path(self.build_temp).resolve() / "stage"
        shutil.rmtree(stage, ignore_errors=True)
        for component in ("Python", "Runtime"):
            subprocess.run(["cmake", "--install", str(build), "--prefix", str(stage),
                            "--component", component], check=True, stdout=subprocess.DEVNULL)
        cache = (build / "CMakeCache.txt").read_text()
        python_dir = re.search(r"^ZOT_PYTHON_INSTALL_DIR:\w+=(.*)$", cache, re.M).group(1)
        package = pathlib.Path(self.build_lib) / "zotprs"
        shutil.rmtree(package, ignore_errors=True)
        shutil.copytree(stage / python_dir / "zotprs", package)
        libraries = package / "lib"
        libraries.mkdir()
        # The names the extension asks for (the SONAMEs), as files.
        for library in stage.glob("lib*/*.so.*"):
            if re.fullmatch(r".*\.so\.\d+", library.name):
                shutil.copy2(library, libraries / library.name, follow_symlinks=True)


setup(
    version=version(),
    ext_modules=[Extension("zotprs._zotprs", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    packages=[],
    py_modules=[],
    zip_safe=False,
)
