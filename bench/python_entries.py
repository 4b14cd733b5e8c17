"""Iterating an export's entries and placements from Python against the tool's JSON view.

    PYTHONPATH=PREFIX/lib/python3.X/site-packages python3 bench/python_entries.py \
        PREFIX/bin/zotprs [ENTRIES] [RUNS]

Writes a flat assembly file of ENTRIES (default 10^5) placed parts, exports it once in
this process, and times, RUNS times each (default 5; the median and the range are
printed):
  - entries+placement: every entry's .placement (a fresh 3x4 array each);
  - with paths:        the same and every entry's .path (a list of node numbers);
  - placements array:  export.placements (one N x 3 x 4 view) and a pass over its rows;
  - tree walk:         every node of export.tree with its world placement;
against the render phase of `zotprs export FILE --format json` (--timings), the tool's
decoded view of the same export. Not a test: the figures depend on the machine.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import zotprs


def assembly(entries):
    children = [
        {
            "name": f"part_{i}",
            "placement": [1, 0, 0, 0, 1, 0, 0, 0, 1, float(i), 0, 0],
            "representation": {"documents": [{"type": "ZOTPart", "id": "part.ZOTPart"}]},
        }
        for i in range(entries)
    ]
    return {"root": {"name": "root", "children": children}}


def timed(function, runs):
    seconds = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        seconds.append(time.perf_counter() - start)
    return seconds


def tool_render(tool, path, runs):
    seconds = []
    for _ in range(runs):
        run = subprocess.run(
            [tool, "export", path, "--format", "json", "--output", "/dev/null", "--timings"],
            capture_output=True, text=True, check=True)
        for line in run.stderr.splitlines():
            if "timings: render" in line:
                seconds.append(float(line.split()[-2]))
    return seconds


def report(name, seconds, entries, reference=None):
    median = statistics.median(seconds)
    line = (f"{name:20} {median * 1e3:8.1f} ms  ({min(seconds) * 1e3:.1f}..{max(seconds) * 1e3:.1f})"
            f"  {median / entries * 1e9:7.0f} ns/entry")
    if reference:
        line += f"  {median / reference:5.2f}x the tool's JSON view"
    print(line)


def main():
    tool = sys.argv[1]
    entries = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "flat.json")
        with open(path, "w") as out:
            json.dump(assembly(entries), out)
        export = zotprs.export(path)
        assert len(export.entries) == entries

        def entries_and_placements():
            for entry in export.entries:
                entry.placement

        def with_paths():
            for entry in export.entries:
                entry.path
                entry.placement

        def placements_array():
            for placement in export.placements:
                placement[0, 3]

        def tree_walk():
            for node in export.tree:
                node.world

        views = tool_render(tool, path, runs)
        view = statistics.median(views)
        print(f"{entries} entries, median of {runs} runs (range)")
        report("tool JSON view", views, entries)
        report("entries+placement", timed(entries_and_placements, runs), entries, view)
        report("with paths", timed(with_paths, runs), entries, view)
        report("placements array", timed(placements_array, runs), entries, view)
        report("tree walk", timed(tree_walk, runs), entries, view)


if __name__ == "__main__":
    main()
