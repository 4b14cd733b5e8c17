"""The export as data: the tree with its placements, the parts' meshes as numpy views,
the placements as one array, info() as the tool's JSON, and the module's conventions
(os.PathLike paths, errors that say where, signatures inspect can read).

Files: the sample assembly, AS1 (STEP, millimetres, Z up) and the Khronos
2CylinderEngine glb (82 nodes sharing meshes), both fetched by
scripts/fetch-test-data.sh; a test on a file that is missing is skipped.
"""

import inspect
import json
import os
import pathlib
import subprocess
import sys

import numpy
import pytest

import zotprs

ZOTPRS = os.environ["ZOTPRS"]
SAMPLE = os.environ["ZOT_SAMPLE"]
AS1 = os.environ["ZOT_AS1"]
ENGINE = os.environ["ZOT_ENGINE"]

REAL = [
    pytest.param(AS1, id="as1", marks=pytest.mark.skipif(not os.path.exists(AS1), reason="no AS1")),
    pytest.param(
        ENGINE, id="engine", marks=pytest.mark.skipif(not os.path.exists(ENGINE), reason="no glb")
    ),
]


def tool(*args):
    run = subprocess.run([ZOTPRS, *args], capture_output=True, timeout=300)
    assert run.returncode == 0, run.stderr.decode()
    return run.stdout


def placed_bounds(export):
    """The box of every mesh vertex placed by its owner's world placement."""
    tree = export.tree
    low, high = numpy.full(3, numpy.inf), numpy.full(3, -numpy.inf)
    for node in tree:
        if node.entry is None:
            continue
        mesh = tree.part(node.entry).mesh
        if mesh is None:
            continue
        world = node.world
        points = mesh.positions.astype(numpy.float64) @ world[:, :3].T + world[:, 3]
        low = numpy.minimum(low, points.min(axis=0))
        high = numpy.maximum(high, points.max(axis=0))
    return low, high


@pytest.mark.parametrize("path", REAL)
def test_meshes_placed_by_world_placements_span_the_tools_extent(path):
    extent = json.loads(tool("info", path, "--format", "json"))["bounds"]
    export = zotprs.export(path, geometry=True)
    low, high = placed_bounds(export)
    numpy.testing.assert_allclose(low, extent["min"], rtol=0, atol=1e-9)
    numpy.testing.assert_allclose(high, extent["max"], rtol=0, atol=1e-9)
    numpy.testing.assert_allclose(export.tree.bounds, [extent["min"], extent["max"]], atol=1e-9)
    tree = export.tree
    numpy.testing.assert_allclose(tree.bounds_in_metres, tree.bounds * tree.metres_per_unit)
    # An entry's placed mesh is its part's mesh under the entry's placement.
    entry = next(e for e in range(len(export.entries)) if tree.part(e).mesh is not None)
    placed, mesh = tree.placed_mesh(entry), tree.part(entry).mesh
    placement = export.entries[entry].placement
    expected = mesh.positions.astype(numpy.float64) @ placement[:, :3].T + placement[:, 3]
    numpy.testing.assert_allclose(placed.positions, expected, atol=1e-9)
    assert (placed.indices == mesh.indices).all()


@pytest.mark.parametrize("path", REAL)
def test_walking_the_tree_finds_every_entry_under_its_path(path):
    export = zotprs.export(path)
    tree = export.tree
    walked = []

    def walk(node):
        walked.append(node)
        for child in node.children:
            assert child.parent == node
            walk(child)

    walk(tree.root)
    assert walked == tree.nodes and len(tree) == len(walked)
    owners = [node for node in walked if node.entry is not None]
    assert sorted(node.entry for node in owners) == list(range(len(export.entries)))
    for node in owners:
        entry = export.entries[node.entry]
        assert tree.find(node.path) == node == tree.owner(node.entry)
        assert tree.find(node.number) == node
        # The path below the root finds it too.
        assert tree.find(node.path.split("/", 1)[1]) == node
        chain, at = [], node
        while at is not None:
            chain.append(at.number)
            at = at.parent
        assert chain == entry.path
        assert (node.world == entry.placement).all()
        # A child's local placement composes on its parent's world to its own.
        parent = node.parent
        numpy.testing.assert_allclose(
            parent.world_matrix @ node.local_matrix, node.world_matrix, atol=1e-9
        )
    assert tree.find("no/such/node") is None


def test_the_samples_tree_names_its_nodes_and_their_placements():
    tree = zotprs.export(SAMPLE).tree
    assert tree.root.name == "Gearbox" and tree.root.parent is None
    bearing = tree.find("Gearbox/InputShaft/Bearing.2")
    assert bearing.path == "Gearbox/InputShaft/Bearing.2"
    assert bearing.local.tolist() == [[-1, 0, 0, 35], [0, 1, 0, 0], [0, 0, -1, 0]]
    assert bearing.world.tolist() == [[-1, 0, 0, 35], [0, 1, 0, 0], [0, 0, -1, 40]]
    assert bearing.world_matrix[3].tolist() == [0, 0, 0, 1]
    # A sequence read back names its nodes by number and places its owners.
    bare = zotprs.decode(zotprs.export(SAMPLE).bytes).tree
    assert [node.name for node in bare] == [str(node.number) for node in bare]
    assert all(
        (node.world == named.world).all()
        for node, named in zip(bare, zotprs.export(SAMPLE).tree)
        if node.entry is not None
    )
    # An assembly file carries no meshes and no unit.
    assert tree.bounds is None and tree.length_unit is None and tree.metres_per_unit is None
    assert all(part.mesh is None for part in tree.parts)


@pytest.mark.parametrize("path", REAL)
def test_parts_share_one_read_only_mesh(path):
    export = zotprs.export(path, geometry=True)
    tree = export.tree
    assert tree.length_unit in ("mm", "m")
    assert tree.up_axis == ("z" if path == AS1 else "y")
    assert any(part.mesh is not None for part in tree.parts)
    for part in tree.parts:
        mesh = part.mesh
        if mesh is None:
            continue
        assert mesh.positions.dtype == numpy.float32 and mesh.positions.shape[1] == 3
        assert mesh.indices.dtype == numpy.uint32 and mesh.indices.shape[1] == 3
        assert mesh.normals.shape in ((0, 3), mesh.positions.shape)
        assert int(mesh.indices.max()) < len(mesh.positions)
        assert sum(p.triangle_count for p in mesh.primitives) == len(mesh.indices)
        for primitive in mesh.primitives:
            assert primitive.material is None or primitive.material < len(tree.materials)
        assert not mesh.positions.flags.writeable
        # Every entry of the part sees the same memory.
        pointers = {tree.part(e).mesh.positions.ctypes.data for e in part.entries}
        assert pointers == {mesh.positions.ctypes.data}
    # A mesh outlives the export and the tree it came from.
    positions = next(part.mesh for part in tree.parts if part.mesh is not None).positions
    del export, tree
    assert positions.sum() == positions.sum()


def test_placements_are_one_array_that_outlives_its_export():
    export = zotprs.export(SAMPLE)
    placements = export.placements
    assert placements.shape == (len(export.entries), 3, 4)
    assert placements.dtype == numpy.float64 and not placements.flags.writeable
    for entry, placement in zip(export.entries, placements):
        assert (entry.placement == placement).all()
    del export
    assert placements[1][:, 3].tolist() == [0.0, 0.0, 40.0]


def fresh_info(source):
    """zotprs.info(source) in a fresh interpreter, which numbers nodes as the tool does."""
    code = "import json, pathlib, sys, zotprs\nprint(json.dumps(zotprs.info(pathlib.Path(sys.argv[1]))))"
    run = subprocess.run([sys.executable, "-c", code, source], capture_output=True, timeout=300)
    assert run.returncode == 0, run.stderr.decode()
    return json.loads(run.stdout)


@pytest.mark.parametrize("path", [SAMPLE, *REAL])
def test_info_is_what_the_tool_prints(path, tmp_path):
    assert fresh_info(path) == json.loads(tool("info", path, "--format", "json"))
    raw = tmp_path / "export.raw"
    raw.write_bytes(tool("export", path, "--format", "raw", "--output", "/dev/stdout"))
    from_file = zotprs.info(raw)
    assert from_file == json.loads(tool("info", str(raw), "--format", "json"))
    from_bytes = zotprs.info(raw.read_bytes())
    assert from_bytes["input"] == "<bytes>" and from_bytes["parts"] == from_file["parts"]


def test_info_of_bytes_reads_them_as_the_tool_reads_standard_input():
    text = pathlib.Path(SAMPLE).read_bytes()
    summary = zotprs.info(text)
    assert summary["input"] == "<bytes>" and summary["instances"] == 14
    with pytest.raises(zotprs.InputError, match="^<bytes>: a STEP or glTF file"):
        zotprs.info(b"ISO-10303-21;\nHEADER;\n")


def test_info_takes_the_options_that_decide_the_export():
    assert zotprs.info(SAMPLE, active="Gearbox/OutputShaft")["active"]["path"] == "Gearbox/OutputShaft"
    with pytest.raises(zotprs.ActivePathError):
        zotprs.info(SAMPLE, active="Gearbox/Nothing")
    with pytest.raises(zotprs.LimitError) as raised:
        zotprs.info(pathlib.Path(SAMPLE), max_active_numbers=1)
    assert raised.value.path == SAMPLE


@pytest.mark.parametrize("path", REAL)
def test_info_names_each_part_plainly_with_its_count(path):
    parts = zotprs.info(path)["parts"]
    for part in parts:
        if part["placements"] > 1:
            assert part["legend"] == f"{part['name']} \u00d7 {part['placements']}"


@pytest.mark.parametrize("path", REAL)
def test_a_glb_from_python_is_the_tools(path, tmp_path):
    expected = tool("export", path, "--format", "glb", "--output", "/dev/stdout")
    # A fresh interpreter numbers the nodes as the tool does.
    code = (
        "import pathlib, sys, zotprs\n"
        "export = zotprs.export(pathlib.Path(sys.argv[1]), geometry=True)\n"
        "zotprs.write_gltf(pathlib.Path(sys.argv[2]), export)\n"
        "sys.stdout.buffer.write(zotprs.draw(export, 'glb'))\n"
    )
    target = tmp_path / "scene.glb"
    run = subprocess.run(
        [sys.executable, "-c", code, path, str(target)], capture_output=True, timeout=300
    )
    assert run.returncode == 0, run.stderr.decode()
    assert target.read_bytes() == expected
    assert run.stdout == expected


@pytest.mark.parametrize("path", REAL)
def test_a_drawing_of_an_export_without_its_geometry_raises(path, tmp_path):
    export = zotprs.export(path)
    assert not export.geometry
    target = tmp_path / "scene.glb"
    with pytest.raises(zotprs.UnwritableError, match="geometry=True") as raised:
        zotprs.write_gltf(target, export)
    assert raised.value.path == str(target) and not target.exists()
    with pytest.raises(zotprs.UnwritableError, match="geometry=True"):
        zotprs.draw(export, "svg")


@pytest.mark.parametrize(
    "name,text,pointer",
    [
        ("bad-child.json", '{"root": {"name": "R", "children": [{"name": 7}]}}', "/root/children/0/name"),
        ("syntax.json", '{"root": ', None),
    ],
)
def test_an_input_error_says_which_file_and_where(tmp_path, name, text, pointer):
    path = tmp_path / name
    path.write_text(text)
    for given in (path, str(path)):
        with pytest.raises(zotprs.InputError) as raised:
            zotprs.export(given)
        assert raised.value.path == str(path)
        assert raised.value.pointer == pointer
        assert raised.value.offset is None


def test_a_malformed_sequence_says_at_which_byte():
    data = zotprs.export(SAMPLE).bytes
    with pytest.raises(zotprs.MalformedError) as raised:
        zotprs.decode(data[:-3])
    assert raised.value.offset is not None
    assert f"at byte {raised.value.offset}:" in str(raised.value)
    assert raised.value.path is None


def test_every_function_has_a_signature_and_every_name_a_docstring():
    for name in ("export", "decode", "validate", "write_gltf", "write_svg", "draw", "info"):
        function = getattr(zotprs, name)
        assert list(inspect.signature(function).parameters)[0] in ("path", "data", "export", "source")
        assert function.__doc__.strip()
    assert "active" in inspect.signature(zotprs.info).parameters
    for method in ("find", "owner", "part", "placed_mesh"):
        assert list(inspect.signature(getattr(zotprs.Tree, method)).parameters)[1] in ("key", "entry")
    for name in dir(zotprs):
        if not name.startswith("_") and isinstance(getattr(zotprs, name), type):
            assert getattr(zotprs, name).__doc__, name
            assert getattr(zotprs, name).__module__ == "zotprs", name
