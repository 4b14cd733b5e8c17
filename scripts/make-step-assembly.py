#!/usr/bin/env python3
"""Writes a synthetic STEP (AP214) assembly of one small part placed many times.

  scripts/make-step-assembly.py flat N OUT       one assembly holding N occurrences
  scripts/make-step-assembly.py balanced N OUT   sub-assemblies of 10 occurrences each,
                                                 every one a product of its own, down to
                                                 N occurrences of the part in all

Every occurrence has a placement of its own (NEXT_ASSEMBLY_USAGE_OCCURRENCE, placed
through CONTEXT_DEPENDENT_SHAPE_REPRESENTATION and ITEM_DEFINED_TRANSFORMATION), so
that the file costs a STEP reader what a real assembly of that size does. The part
is a vertex, which costs nothing to transfer or mesh: what is measured is the
product structure.
"""
import sys

HEADER = """ISO-10303-21;
HEADER;
FILE_DESCRIPTION(('synthetic assembly'),'2;1');
FILE_NAME('{name}','',(''),(''),'','','');
FILE_SCHEMA(('AUTOMOTIVE_DESIGN {{ 1 0 10303 214 1 1 1 1 }}'));
ENDSEC;
DATA;
#1=APPLICATION_CONTEXT('automotive design');
#2=PRODUCT_CONTEXT('',#1,'mechanical');
#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');
#4=(GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#8)) GLOBAL_UNIT_ASSIGNED_CONTEXT((#5,#6,#7)) REPRESENTATION_CONTEXT('',''));
#5=(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.));
#6=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));
#7=(NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT());
#8=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-005),#5,'distance_accuracy_value','');
#9=CARTESIAN_POINT('',(0.,0.,0.));
#10=DIRECTION('',(0.,0.,1.));
#11=DIRECTION('',(1.,0.,0.));
#12=AXIS2_PLACEMENT_3D('',#9,#10,#11);
#13=VERTEX_POINT('',#9);
"""


class Writer:
    def __init__(self, out):
        self.out = out
        self.next = 100

    def entity(self, text):
        number = self.next
        self.next += 1
        self.out.write(f"#{number}={text};\n")
        return number

    def product(self, name, items):
        """A product with a shape representation of `items`; returns (definition, shape)."""
        product = self.entity(f"PRODUCT('{name}','{name}','',(#2))")
        formation = self.entity(f"PRODUCT_DEFINITION_FORMATION('','',#{product})")
        definition = self.entity(f"PRODUCT_DEFINITION('design','',#{formation},#3)")
        shape = self.entity(f"PRODUCT_DEFINITION_SHAPE('','',#{definition})")
        representation = self.entity(f"SHAPE_REPRESENTATION('',({items}),#4)")
        self.entity(f"SHAPE_DEFINITION_REPRESENTATION(#{shape},#{representation})")
        return definition, representation

    def occurrence(self, index, assembly, part, x, y):
        """Places `part` (definition, representation) in `assembly` at (x, y)."""
        usage = self.entity(
            f"NEXT_ASSEMBLY_USAGE_OCCURRENCE('{index}','o{index}','',#{assembly[0]},#{part[0]},$)")
        shape = self.entity(f"PRODUCT_DEFINITION_SHAPE('','',#{usage})")
        point = self.entity(f"CARTESIAN_POINT('',({x}.,{y}.,0.))")
        placed = self.entity(f"AXIS2_PLACEMENT_3D('',#{point},#10,#11)")
        transformation = self.entity(f"ITEM_DEFINED_TRANSFORMATION('','',#12,#{placed})")
        relation = self.entity(
            f"(REPRESENTATION_RELATIONSHIP('','',#{part[1]},#{assembly[1]}) "
            f"REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#{transformation}) "
            f"SHAPE_REPRESENTATION_RELATIONSHIP())")
        self.entity(f"CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#{relation},#{shape})")


def balanced(writer, part, count, name):
    """An assembly of `count` part occurrences in groups of 10 below sub-assemblies."""
    assembly = writer.product(name, "#12")
    if count <= 10:
        for i in range(count):
            writer.occurrence(i, assembly, part, i, 0)
        return assembly
    share = 10
    while share * 10 < count:
        share *= 10
    for i, start in enumerate(range(0, count, share)):
        below = balanced(writer, part, min(share, count - start), f"{name}.{i}")
        writer.occurrence(i, assembly, below, 0, i)
    return assembly


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("flat", "balanced"):
        sys.exit(__doc__)
    shape, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, "w") as out:
        out.write(HEADER.format(name=path.rsplit("/", 1)[-1]))
        writer = Writer(out)
        part = writer.product("part", "#12,#13")
        if shape == "flat":
            top = writer.product("top", "#12")
            for i in range(count):
                writer.occurrence(i, top, part, i % 1000, i // 1000)
        else:
            balanced(writer, part, count, "top")
        out.write("ENDSEC;\nEND-ISO-10303-21;\n")


if __name__ == "__main__":
    main()
