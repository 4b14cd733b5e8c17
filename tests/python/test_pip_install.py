"""pip install --no-build-isolation . from the source tree, as the README shows it:
setup.py builds the package with CMake (here from the test's own build tree) and pip
installs it, with the shared libraries it links, into a temporary prefix, from where a
fresh interpreter imports it and exports the sample."""

import os
import pathlib
import subprocess
import sys


def test_pip_installs_a_package_that_imports_and_exports(tmp_path):
    prefix = tmp_path / "prefix"
    environment = dict(os.environ, ZOT_BUILD_DIR=os.environ["ZOT_BUILD_DIR"])
    environment.pop("PYTHONPATH", None)
    run = subprocess.run(
        [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
         "--no-index", "--no-cache-dir", "--prefix", str(prefix), "."],
        cwd=os.environ["ZOT_SOURCE_DIR"], env=environment, capture_output=True, timeout=600)
    assert run.returncode == 0, run.stdout.decode() + run.stderr.decode()
    (package,) = prefix.glob("**/zotprs/__init__.py")
    for name in ("__init__.pyi", "py.typed"):
        assert (package.parent / name).exists(), name
    environment["PYTHONPATH"] = str(package.parent.parent)
    code = "import zotprs; print(zotprs.__file__, len(zotprs.export().entries))"
    imported = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=environment,
                              capture_output=True, timeout=300)
    assert imported.returncode == 0, imported.stderr.decode()
    where, entries = imported.stdout.decode().split()
    assert pathlib.Path(where) == package and int(entries) > 0
