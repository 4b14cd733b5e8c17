"""The Python module zotprs, imported from the installed prefix, against the installed
zotprs tool: the same files give the same export, the same drawings and the same
error messages.

Files: the sample assembly (files/sample/sample-assembly.json, which the tool embeds) and
AS1 (as1-oc-214.stp, the CAx-IF's STEP assembly of plates, brackets, nuts and bolts
with nested sub-assemblies, fetched by scripts/fetch-test-data.sh; skipped when it is
missing).

Node numbers continue from export to export in one process, as in one host process,
and each export's node table holds the nodes of every export before it: an export
here is the tool's (a fresh process) with its numbers shifted by the nodes exported
before it. Where bytes must be equal, a fresh interpreter makes the export.
"""

import faulthandler
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import threading

import pytest

import zotprs

ZOTPRS = os.environ["ZOTPRS"]
SAMPLE = os.environ["ZOT_SAMPLE"]
AS1 = os.environ["ZOT_AS1"]

needs_as1 = pytest.mark.skipif(not os.path.exists(AS1), reason=f"AS1 is not fetched: {AS1}")


def tool(*args):
    """The installed tool's exit status, output bytes and error text."""
    run = subprocess.run([ZOTPRS, *args], capture_output=True, timeout=300)
    return run.returncode, run.stdout, run.stderr.decode()


def tool_json(path):
    status, out, err = tool("export", path, "--format", "json")
    assert status == 0, err
    return json.loads(out)


def as_coefficients(placement):
    """The 3x4 matrix back to the 12 coefficients, column by column."""
    return [float(placement[i][j]) for j in range(4) for i in range(3)]


def fresh(code, *args):
    """Runs `code` in a fresh interpreter with the module imported; its output bytes."""
    run = subprocess.run(
        [sys.executable, "-c", "import sys, zotprs\n" + code, *args],
        capture_output=True,
        timeout=300,
    )
    assert run.returncode == 0, run.stderr.decode()
    return run.stdout


def assert_matches_tool(export, view):
    """`export` is the tool's `view`, numbered after the nodes exported before it."""
    shift = len(export.nodes) - view["node_count"]
    assert shift >= 0
    assert [n.number for n in export.nodes[shift:]] == [n["number"] + shift for n in view["nodes"]]
    for node, expected in zip(export.nodes[shift:], view["nodes"]):
        assert node.identifier.hex() == expected["record"]["identifier_hex"]
        assert node.storage_name == expected["record"]["storage_name"]
        assert node.time_stamp == expected["record"]["time_stamp"]
        assert node.name == expected.get("name", "")
    assert len(export.entries) == len(view["entries"])
    for entry, expected in zip(export.entries, view["entries"]):
        assert entry.tag == expected["tag"]
        assert entry.document == expected["identifier"]
        assert entry.path == [number + shift for number in expected["node_numbers"]]
        assert entry.placement.shape == (3, 4)
        assert as_coefficients(entry.placement) == expected["placement"]
    if view.get("active") is None:
        assert export.active is None
    else:
        assert export.active.number == view["active"]["active_number"] + shift
        assert [(c.child_number, c.instance_numbers) for c in export.active.children] == [
            (c["child_number"] + shift, [n + shift for n in c["instance_numbers"]])
            for c in view["active"]["children"]
        ]


def test_version_is_the_tools():
    status, out, _ = tool("--version")
    assert status == 0
    assert out.decode().split() == ["zotprs", zotprs.__version__]


def test_sample_exports_as_the_tool_exports_it():
    view = tool_json(SAMPLE)
    export = zotprs.export(SAMPLE)
    assert_matches_tool(export, view)
    # The sample the tool embeds is the same file; the next export numbers on.
    embedded = zotprs.export()
    assert_matches_tool(embedded, view)
    assert embedded.entries[0].path[0] == export.entries[0].path[0] + view["node_count"]
    # The placement's translation is the last column: Shaft.ZOTPart sits 40 up.
    shaft = export.entries[1]
    assert shaft.document == "Shaft.ZOTPart"
    assert list(shaft.placement[:, 3]) == [0.0, 0.0, 40.0]


def test_placement_is_a_list_of_rows_without_numpy():
    rows = fresh(
        "sys.modules['numpy'] = None  # import numpy now fails\n"
        "print(repr(zotprs.export(sys.argv[1]).entries[1].placement))",
        SAMPLE,
    )
    assert rows.decode().strip() == (
        "[[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 40.0]]"
    )


@needs_as1
def test_as1_exports_as_the_tool_exports_it():
    view = tool_json(AS1)
    export = zotprs.export(AS1)
    assert_matches_tool(export, view)
    assert len(export.entries) == 18
    assert export.active.number == export.nodes[-1].number


@needs_as1
def test_raw_bytes_are_the_tools():
    status, raw, err = tool("export", AS1, "--format", "raw", "--output", "/dev/stdout")
    assert status == 0, err
    assert fresh("sys.stdout.buffer.write(bytes(zotprs.export(sys.argv[1])))", AS1) == raw


@needs_as1
@pytest.mark.parametrize("step_host", ["xcaf", "described"])
def test_step_host_exports_and_summarises_as_the_tools_step_host(step_host):
    status, raw, err = tool(
        "export", AS1, "--step-host", step_host, "--format", "raw", "--output", "/dev/stdout"
    )
    assert status == 0, err
    code = "sys.stdout.buffer.write(bytes(zotprs.export(sys.argv[1], step_host=sys.argv[2])))"
    assert fresh(code, AS1, step_host) == raw
    status, out, err = tool("info", AS1, "--step-host", step_host, "--format", "json")
    assert status == 0, err
    # A fresh interpreter numbers the nodes from 1, as the tool does.
    code = "import json\nprint(json.dumps(zotprs.info(sys.argv[1], step_host=sys.argv[2])))"
    assert json.loads(fresh(code, AS1, step_host)) == json.loads(out)


def test_an_unknown_step_host_raises():
    for call in (zotprs.export, zotprs.info):
        with pytest.raises(ValueError, match='step_host must be "xcaf" or "described", not "occ"'):
            call(SAMPLE, step_host="occ")


def test_decode_and_validate_read_the_sequence_back():
    export = zotprs.export(SAMPLE, active="Gearbox/OutputShaft")
    decoded = zotprs.decode(export.bytes)
    assert [e.path for e in decoded.entries] == [e.path for e in export.entries]
    assert [e.document for e in decoded.entries] == [e.document for e in export.entries]
    # A sequence read back alone knows no instance names.
    assert [n.number for n in decoded.nodes] == [n.number for n in export.nodes]
    assert all(node.name == "" for node in decoded.nodes)
    output_shaft = next(n for n in export.nodes[::-1] if n.name == "OutputShaft")
    assert decoded.active.number == export.active.number == output_shaft.number

    validation = zotprs.validate(export.bytes)
    assert validation.valid and bool(validation)
    assert validation.findings == [] and validation.report == "OK"

    status, _, err = tool("validate", os.devnull)
    assert status == 1
    with pytest.raises(zotprs.MalformedError) as raised:
        zotprs.validate(b"")
    assert err.endswith(f": {raised.value}\n")
    with pytest.raises(zotprs.MalformedError, match=r"^malformed export sequence: at byte \d+: "):
        zotprs.decode(export.bytes[:-3])


def test_a_sequence_that_breaks_a_guarantee_is_reported_not_raised():
    export = zotprs.export(SAMPLE)
    data = bytearray(export.bytes)
    # The first entry's first placement coefficient, made NaN.
    placement = struct.pack("<12d", *as_coefficients(export.entries[0].placement))
    at = data.index(placement)
    data[at : at + 8] = struct.pack("<d", math.nan)
    validation = zotprs.validate(bytes(data))
    assert not validation.valid
    assert [f.offset for f in validation.findings] == [at]
    assert validation.report.startswith(f"at byte {at}: ")


@pytest.mark.parametrize(
    "name,text",
    [
        ("broken.json", '{"root": {"name": "R", "children": ['),
        ("broken.stp", "ISO-10303-21;\nHEADER;\nthis is not STEP\n"),
        ("broken.gltf", '{"asset": {"version": 7}}'),
    ],
)
def test_a_broken_file_raises_with_the_tools_message(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    status, _, err = tool("export", str(path))
    assert status == 2
    with pytest.raises(zotprs.InputError) as raised:
        zotprs.export(str(path))
    assert name in str(raised.value)
    assert err == f"zotprs export: {raised.value}\n"


def test_an_assembly_that_yields_no_node_raises_the_tools_export_error(tmp_path):
    path = tmp_path / "bare.json"
    path.write_text('{"root": {"name": "Bare"}}')
    status, _, err = tool("export", str(path))
    assert status == 1
    with pytest.raises(zotprs.ExportError) as raised:
        zotprs.export(str(path))
    assert err == f"zotprs export: {raised.value}\n"
    assert "returned no sequence" in str(raised.value)


def test_a_missing_file_and_a_bad_active_path_raise(tmp_path):
    missing = str(tmp_path / "missing.stp")
    with pytest.raises(zotprs.InputError, match="missing.stp: No such file or directory"):
        zotprs.export(missing)

    status, _, err = tool("export", SAMPLE, "--active", "Gearbox/Nothing")
    assert status == 2
    with pytest.raises(zotprs.ActivePathError) as raised:
        zotprs.export(SAMPLE, active="Gearbox/Nothing")
    assert err.startswith(f"zotprs export: {SAMPLE}: --active: {raised.value}\n")
    assert isinstance(raised.value, zotprs.Error)

    with pytest.raises(ValueError, match="input_format"):
        zotprs.export(SAMPLE, input_format="obj")


DRAW = """
export = zotprs.export(sys.argv[1], geometry=True)
zotprs.write_gltf(sys.argv[2] + "/scene.glb", export)
zotprs.write_gltf(sys.argv[2] + "/scene.gltf", export)
zotprs.write_gltf(sys.argv[2] + "/meshopt.glb", export, compress="meshopt")
zotprs.write_gltf(sys.argv[2] + "/draco.gltf", export, compress="draco")
zotprs.write_svg(sys.argv[2] + "/top.svg", export, view="z")
"""


@pytest.mark.parametrize("source", [SAMPLE, pytest.param(AS1, marks=needs_as1)])
def test_drawings_are_the_tools(tmp_path, source):
    fresh(DRAW, source, str(tmp_path))
    for name, args in [
        ("scene.glb", ["--format", "glb"]),
        ("scene.gltf", ["--format", "gltf"]),
        ("meshopt.glb", ["--format", "glb", "--compress", "meshopt"]),
        ("draco.gltf", ["--format", "gltf", "--compress", "draco"]),
        ("top.svg", ["--format", "svg", "--view", "z"]),
    ]:
        ours = tmp_path / ("tool-" + name)
        status, _, err = tool("export", source, *args, "--output", str(ours))
        assert status == 0, err
        assert (tmp_path / name).read_bytes() == ours.read_bytes(), name
    assert (tmp_path / "scene.glb").read_bytes()[:4] == b"glTF"


def test_a_drawing_that_cannot_be_written_raises(tmp_path):
    export = zotprs.export(SAMPLE)
    with pytest.raises(zotprs.UnwritableError, match="missing-folder"):
        zotprs.write_gltf(str(tmp_path / "missing-folder" / "x.glb"), export)
    with pytest.raises(ValueError, match="compress"):
        zotprs.write_gltf(str(tmp_path / "x.glb"), export, compress="zip")
    # Bytes alone draw too: a marker per entry, no meshes.
    zotprs.write_svg(str(tmp_path / "markers.svg"), zotprs.decode(export.bytes))
    assert (tmp_path / "markers.svg").read_text().startswith("<?xml")


WRITE_UNDER_LIMIT = """
import resource
export = zotprs.export(sys.argv[1], geometry=True)
resource.setrlimit(resource.RLIMIT_FSIZE, (1024, resource.RLIM_INFINITY))
try:
    zotprs.write_gltf(sys.argv[2], export)
except zotprs.UnwritableError as error:
    print(error)
"""


def test_a_write_past_the_file_size_limit_raises_and_leaves_the_target(tmp_path):
    # Python ignores SIGXFSZ, so the write fails with EFBIG part-way: the temporary is
    # removed and the target stays as it was.
    target = tmp_path / "scene.glb"
    target.write_bytes(b"old")
    out = fresh(WRITE_UNDER_LIMIT, SAMPLE, str(target)).decode()
    assert out.endswith("scene.glb: cannot write: File too large\n"), out
    assert target.read_bytes() == b"old"
    assert [p.name for p in tmp_path.iterdir()] == ["scene.glb"]


def test_a_write_ended_by_a_signal_leaves_nothing_beside_the_target(tmp_path):
    # With SIGXFSZ at its default action, as a program may set it, the write past the
    # limit is ended by the signal part-way: the temporary is removed first, the
    # target stays as it was, and the signal ends the interpreter as it would have.
    target = tmp_path / "scene.glb"
    target.write_bytes(b"old")
    code = "import signal\nsignal.signal(signal.SIGXFSZ, signal.SIG_DFL)\n" + WRITE_UNDER_LIMIT
    run = subprocess.run(
        [sys.executable, "-c", "import sys, zotprs\n" + code, SAMPLE, str(target)],
        capture_output=True,
        timeout=300,
    )
    assert run.returncode == -signal.SIGXFSZ, run.stderr.decode()
    assert target.read_bytes() == b"old"
    assert [p.name for p in tmp_path.iterdir()] == ["scene.glb"]


def test_the_interpreter_runs_while_an_export_waits_for_its_file():
    # The export reads a pipe that only this thread fills, and this thread fills it
    # only once it sees the loader holding the pipe open: were the GIL held while the
    # export runs, this thread could run neither check nor write.
    read_end, write_end = os.pipe()
    pipe = os.readlink(f"/proc/self/fd/{read_end}")

    def holders():
        count = 0
        for fd in os.listdir("/proc/self/fd"):
            try:
                count += os.readlink(f"/proc/self/fd/{fd}") == pipe
            except OSError:
                pass
        return count

    # Were the GIL held, nothing in Python would run again: the fault handler's own
    # thread ends the run with every thread's stack instead of a hang.
    faulthandler.dump_traceback_later(120, exit=True)
    results = []
    worker = threading.Thread(
        target=lambda: results.append(zotprs.export(f"/dev/fd/{read_end}")), daemon=True
    )
    worker.start()
    while holders() <= 2 and worker.is_alive():
        threading.Event().wait(0.001)
    with open(SAMPLE, "rb") as sample:
        os.write(write_end, sample.read())
    os.close(write_end)
    worker.join(timeout=120)
    faulthandler.cancel_dump_traceback_later()
    os.close(read_end)
    assert not worker.is_alive(), "the export never ended"
    assert_matches_tool(results[0], tool_json(SAMPLE))


# The CAx-IF S1 assembly split over one file per part, with one part's file removed
# in a copy: the reference to it raises by default and is skipped, with a warning,
# when asked.
S1 = os.path.join(os.path.dirname(AS1), "s1-c5-214", "s1-c5-214.stp")


@pytest.mark.skipif(not os.path.exists(S1), reason=f"S1 is not fetched: {S1}")
def test_a_missing_step_reference_raises_or_is_skipped_with_a_warning(tmp_path):
    folder = tmp_path / "s1"
    shutil.copytree(os.path.dirname(S1), folder)
    (folder / "TAIL.stp").unlink()
    master = str(folder / "s1-c5-214.stp")

    status, _, err = tool("export", master)
    assert status == 2
    with pytest.raises(zotprs.InputError) as raised:
        zotprs.export(master)
    assert err == f"zotprs export: {raised.value}\n"
    assert '"TAIL.stp"' in str(raised.value)

    export = zotprs.export(master, missing_references="warn")
    assert len(export.warnings) == 1 and '"TAIL.stp"' in export.warnings[0]
    assert len(zotprs.export(S1).warnings) == 0
    with pytest.raises(ValueError):
        zotprs.export(master, missing_references="ignore")


def test_the_tools_guards_hold_for_scripts_too(tmp_path):
    # The sample's active InputShaft holds 2 + 4 + 4 related-instance numbers.
    with pytest.raises(zotprs.LimitError, match="more than the limit of 9"):
        zotprs.export(SAMPLE, max_active_numbers=9)
    assert issubclass(zotprs.LimitError, zotprs.InputError)
    assert len(zotprs.export(SAMPLE, max_active_numbers=10).entries) == 10

    # Scales of 1e300 at two levels compose to inf.
    scaled = tmp_path / "scaled.json"
    scale = [1e300, 0, 0, 0, 1e300, 0, 0, 0, 1e300, 0, 0, 0]
    part = {"documents": [{"type": "ZOTPart", "id": "scaled.part"}]}
    child = {"name": "C", "placement": scale, "representation": part}
    root = {"name": "R", "children": [{"name": "A", "placement": scale, "children": [child]}]}
    scaled.write_text(json.dumps({"root": root}))
    status, _, err = tool("export", str(scaled))
    assert status == 1
    with pytest.raises(zotprs.ExportError) as raised:
        zotprs.export(str(scaled))
    # The byte offsets differ: this process's node table holds every earlier export's.
    assert err.splitlines()[0] == f"zotprs export: {raised.value}".splitlines()[0]
    assert 'entry 1 ("scaled.part")' in str(raised.value)


@pytest.mark.parametrize("call", [
    lambda path: zotprs.export(path),
    lambda path: zotprs.write_gltf(path, zotprs.export(None)),
    lambda path: zotprs.write_svg(path, zotprs.export(None)),
])
def test_a_path_with_a_nul_byte_raises_as_open_does(tmp_path, call):
    path = str(tmp_path / "sample.json")
    with open(path, "w") as file:
        file.write("{}")
    with pytest.raises(ValueError, match="embedded null byte"):
        open(path + "\0garbage")
    with pytest.raises(ValueError, match="embedded null byte"):
        call(path + "\0garbage")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["sample.json"]


def test_times_is_capped_as_the_tool_caps_it():
    assert len(zotprs.export(None, times=1000).entries) == len(zotprs.export(None).entries)
    with pytest.raises(ValueError, match="times must be at most 1000, not 1001"):
        zotprs.export(None, times=1001)


def flat_step(tmp_path, occurrences):
    """A generated STEP file of one part placed `occurrences` times in one assembly."""
    path = str(tmp_path / f"flat{occurrences}.stp")
    subprocess.run([sys.executable, os.environ["ZOT_MAKE_STEP"], "flat", str(occurrences), path],
                   check=True)
    return path


def test_a_step_load_past_its_timeout_raises_with_the_tools_message(tmp_path):
    # Reading 5000 occurrences takes far longer than a millisecond.
    path = flat_step(tmp_path, 5000)
    status, _, err = tool("export", path, "--timeout", "0.001")
    assert status == 2
    with pytest.raises(zotprs.InputError) as raised:
        zotprs.export(path, timeout=0.001)
    assert err == f"zotprs export: {raised.value}\n"
    assert "longer than its timeout of 0.001 s" in str(raised.value)
    with pytest.raises(ValueError):
        zotprs.export(path, timeout=-1)


def test_sigint_during_a_step_load_raises_keyboard_interrupt(tmp_path):
    # SIGINT is sent once the loader holds the file open; wherever it lands, the loop
    # ends in KeyboardInterrupt, and the next export finds everything released.
    code = """
import os, signal, threading, time
path = os.path.realpath(sys.argv[1])
def holds_file():
    for fd in os.listdir("/proc/self/fd"):
        try:
            if os.readlink(f"/proc/self/fd/{fd}") == path:
                return True
        except OSError:
            pass
    return False
def interrupt():
    while not holds_file():
        time.sleep(0.001)
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt, daemon=True).start()
try:
    while True:
        zotprs.export(path)
except KeyboardInterrupt:
    print("interrupted")
print(len(zotprs.export(sys.argv[2]).entries))
"""
    assert fresh(code, flat_step(tmp_path, 5000), SAMPLE) == b"interrupted\n10\n"


def test_export_reads_an_assembly_file_given_as_bytes_as_the_tool_reads_standard_input():
    with open(SAMPLE, "rb") as file:
        content = file.read()
    def entries(export):
        return [(e.tag, e.document, e.placement.tolist()) for e in export.entries]
    assert entries(zotprs.export(content)) == entries(zotprs.export(SAMPLE))
    with pytest.raises(zotprs.InputError, match="<bytes>: not an assembly file"):
        zotprs.export(b"ISO-10303-21;")
    with pytest.raises(zotprs.InputError, match="read from a file only, not from bytes"):
        zotprs.export(content, input_format="step")
