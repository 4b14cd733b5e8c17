"""The V4 export of assemblies: load an assembly file (JSON, STEP, glTF) into the
in-memory host, export it, decode and validate export sequences, look at the export as
data (its tree, placements, parts and meshes as numpy arrays), and write glTF scenes
and SVG pictures.

    import zotprs
    export = zotprs.export("as1.stp", geometry=True)
    export.placements                  # every entry's 3x4 placement, one N x 3 x 4 array
    node = export.tree.find("as1/rod-assembly_1/nut_1")
    node.world, export.tree.part(node.entry).mesh.positions
    zotprs.info("as1.stp")["bounds"]   # what zotprs info --format json prints
    zotprs.write_gltf("as1.glb", export)

Failures raise zotprs.Error (InputError and its LimitError, ActivePathError,
ExportError, MalformedError, UnwritableError) with the message zotprs prints, and the
input's path, the JSON pointer and the byte offset as attributes where there are ones.
"""

from ._zotprs import *  # noqa: F401,F403
from ._zotprs import __version__  # noqa: F401
from . import _zotprs

# The classes are the package's: help() and repr() name them zotprs.Tree, not
# zotprs._zotprs.Tree.
for _name in dir(_zotprs):
    _value = getattr(_zotprs, _name)
    if isinstance(_value, type) and _value.__module__ == _zotprs.__name__:
        _value.__module__ = __name__
del _name, _value
