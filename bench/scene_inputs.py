#!/usr/bin/env python3
"""Writes the inputs of the scene benchmark (scripts/bench.sh scene).

  scene_inputs.py step LEVELS BRANCHING FILE
      a STEP assembly of LEVELS levels of shared sub-assemblies, each holding
      BRANCHING occurrences of the one below, over a part without faces: it expands
      to 1 + BRANCHING + ... + BRANCHING^LEVELS instances (plus the file's node)
      from a file of a few kilobytes.
  scene_inputs.py gltf NODES BRANCHING FILE
      a glTF 2.0 scene of NODES nodes, BRANCHING children a node breadth first,
      every leaf placing the one mesh (a box of 12 triangles).
"""
import base64
import json
import struct
import sys

STEP_HEAD = (
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
    "FILE_NAME('scene','',(''),(''),'','','');\n"
    "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
    "#1=APPLICATION_CONTEXT('automotive design');\n#2=PRODUCT_CONTEXT('',#1,'mechanical');\n"
    "#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
    "#4=(GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#8))"
    " GLOBAL_UNIT_ASSIGNED_CONTEXT((#5,#6,#7)) REPRESENTATION_CONTEXT('',''));\n"
    "#5=(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.));\n"
    "#6=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n"
    "#7=(NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT());\n"
    "#8=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-005),#5,'distance_accuracy_value','');\n"
    "#9=CARTESIAN_POINT('',(0.,0.,0.));\n#10=DIRECTION('',(0.,0.,1.));\n"
    "#11=DIRECTION('',(1.,0.,0.));\n#12=AXIS2_PLACEMENT_3D('',#9,#10,#11);\n"
    "#15=VERTEX_POINT('',#9);\n")


def step(levels, branching):
    text = [STEP_HEAD]
    # One placement per occurrence index, shared by every level.
    for k in range(branching):
        text.append(f"#{1000 + k}=CARTESIAN_POINT('',({10 * k}.,{k}.,3.));\n"
                    f"#{20000 + k}=AXIS2_PLACEMENT_3D('',#{1000 + k},#10,#11);\n")
    for level in range(levels + 1):
        b = 100000 * (level + 1)
        items = "#15" if level == 0 else f"#{20000}"
        text.append(f"#{b}=PRODUCT('l{level}','l{level}','',(#2));\n"
                    f"#{b + 1}=PRODUCT_DEFINITION_FORMATION('','',#{b});\n"
                    f"#{b + 2}=PRODUCT_DEFINITION('design','',#{b + 1},#3);\n"
                    f"#{b + 3}=PRODUCT_DEFINITION_SHAPE('','',#{b + 2});\n"
                    f"#{b + 4}=SHAPE_REPRESENTATION('',(#12,{items}),#4);\n"
                    f"#{b + 5}=SHAPE_DEFINITION_REPRESENTATION(#{b + 3},#{b + 4});\n")
        if level == 0:
            continue
        below = b - 100000
        for k in range(branching):
            e = b + 10 + 10 * k
            text.append(
                f"#{e}=NEXT_ASSEMBLY_USAGE_OCCURRENCE('{k}','o','',#{b + 2},#{below + 2},$);\n"
                f"#{e + 1}=PRODUCT_DEFINITION_SHAPE('','',#{e});\n"
                f"#{e + 2}=ITEM_DEFINED_TRANSFORMATION('','',#12,#{20000 + k});\n"
                f"#{e + 3}=(REPRESENTATION_RELATIONSHIP('','',#{below + 4},#{b + 4})"
                f" REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#{e + 2})"
                f" SHAPE_REPRESENTATION_RELATIONSHIP());\n"
                f"#{e + 4}=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#{e + 3},#{e + 1});\n")
    text.append("ENDSEC;\nEND-ISO-10303-21;\n")
    return "".join(text)


def gltf(count, branching):
    corners = [(x, y, z) for x in (0, 1) for y in (0, 1) for z in (0, 1)]
    triangles = [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3]
    data = b"".join(struct.pack("<3f", *c) for c in corners)
    data += b"".join(struct.pack("<I", i) for i in triangles)
    nodes = [{"name": "root"}]
    parent = 0
    while len(nodes) < count:
        for k in range(branching):
            if len(nodes) >= count:
                break
            nodes[parent].setdefault("children", []).append(len(nodes))
            nodes.append({"name": f"n{len(nodes)}", "translation": [1.5 * k, 0.25 * k, 0.0]})
        parent += 1
    for node in nodes:
        if "children" not in node:
            node["mesh"] = 0
    scene = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": nodes,
        "meshes": [{"name": "box", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 8, "type": "VEC3",
             "min": [0, 0, 0], "max": [1, 1, 1]},
            {"bufferView": 1, "componentType": 5125, "count": 36, "type": "SCALAR"},
        ],
        "bufferViews": [{"buffer": 0, "byteLength": 96},
                        {"buffer": 0, "byteOffset": 96, "byteLength": 144}],
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," +
                            base64.b64encode(data).decode()}],
    }
    return json.dumps(scene)


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("step", "gltf"):
        sys.exit(__doc__)
    kind, a, b, path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    with open(path, "w") as out:
        out.write(step(a, b) if kind == "step" else gltf(a, b))


if __name__ == "__main__":
    main()
