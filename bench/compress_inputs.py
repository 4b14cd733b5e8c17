#!/usr/bin/env python3
"""Writes the synthetic input of the compression benchmark (scripts/bench.sh compress).

  compress_inputs.py PARTS FILE
      a glTF 2.0 scene (.glb) of PARTS parts under one root, each its own mesh: a wavy
      10 x 10 sheet of 162 triangles with unit normals, its waves different from part
      to part, placed on a grid.
"""
import json
import math
import struct
import sys

SIDE = 10


def sheet(part):
    """The positions, normals and indices of part `part`'s sheet, as bytes."""
    phase = 0.37 * part
    positions, normals = [], []
    for r in range(SIDE):
        for c in range(SIDE):
            x, y = 0.1 * c, 0.1 * r
            z = 0.05 * math.sin(3 * x + phase) * math.cos(2 * y - phase)
            dx = 0.15 * math.cos(3 * x + phase) * math.cos(2 * y - phase)
            dy = -0.1 * math.sin(3 * x + phase) * math.sin(2 * y - phase)
            length = math.sqrt(dx * dx + dy * dy + 1)
            positions += [x, y, z]
            normals += [-dx / length, -dy / length, 1 / length]
    indices = []
    for r in range(SIDE - 1):
        for c in range(SIDE - 1):
            v = r * SIDE + c
            indices += [v, v + 1, v + SIDE, v + 1, v + SIDE + 1, v + SIDE]
    return (struct.pack(f"<{len(positions)}f", *positions),
            struct.pack(f"<{len(normals)}f", *normals),
            struct.pack(f"<{len(indices)}I", *indices), positions)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    parts, path = int(sys.argv[1]), sys.argv[2]
    binary = bytearray()
    views, accessors, meshes, nodes = [], [], [], []
    per_row = int(math.ceil(math.sqrt(parts)))
    for part in range(parts):
        pos, nor, ind, coords = sheet(part)
        first = len(accessors)
        for data, target in ((pos, 34962), (nor, 34962), (ind, 34963)):
            views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(data),
                          "target": target})
            binary += data
        lows = [min(coords[k::3]) for k in range(3)]
        highs = [max(coords[k::3]) for k in range(3)]
        accessors += [
            {"bufferView": first, "componentType": 5126, "count": SIDE * SIDE, "type": "VEC3",
             "min": lows, "max": highs},
            {"bufferView": first + 1, "componentType": 5126, "count": SIDE * SIDE, "type": "VEC3"},
            {"bufferView": first + 2, "componentType": 5125, "count": len(ind) // 4,
             "type": "SCALAR"},
        ]
        meshes.append({"name": f"part{part}", "primitives": [
            {"attributes": {"POSITION": first, "NORMAL": first + 1}, "indices": first + 2}]})
        nodes.append({"name": f"p{part}", "mesh": part,
                      "translation": [1.2 * (part % per_row), 0, 1.2 * (part // per_row)]})
    nodes.insert(0, {"name": "root", "children": list(range(1, parts + 1))})
    document = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
                "nodes": nodes, "meshes": meshes, "accessors": accessors,
                "bufferViews": views, "buffers": [{"byteLength": len(binary)}]}
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    binary += b"\0" * (-len(binary) % 4)
    with open(path, "wb") as out:
        out.write(struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + 8 + len(binary)))
        out.write(struct.pack("<II", len(text), 0x4E4F534A) + text)
        out.write(struct.pack("<II", len(binary), 0x004E4942) + binary)


if __name__ == "__main__":
    main()
