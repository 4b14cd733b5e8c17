import os
from typing import Iterator, List, Optional, Tuple, Union, overload

import numpy
import numpy.typing

__version__: str

_Path = Union[str, "os.PathLike[str]"]
_Array = numpy.typing.NDArray[numpy.float64]

class Error(Exception):
    path: Optional[str]
    pointer: Optional[str]
    offset: Optional[int]

class InputError(Error): ...
class LimitError(InputError): ...
class ActivePathError(Error): ...
class ExportError(Error): ...
class MalformedError(Error): ...
class UnwritableError(Error): ...

class Node:
    number: int
    has_record: bool
    identifier: bytes
    time_stamp: int
    storage_name: str
    name: str

class Entry:
    tag: str
    document: str
    path: List[int]
    placement: _Array

class ChildBlock:
    child_number: int
    instance_numbers: List[int]

class ActiveObject:
    number: int
    children: List[ChildBlock]

class Material:
    name: str
    base_colour: Tuple[float, float, float, float]
    metallic: float
    roughness: float
    alpha_mode: str
    alpha_cutoff: float
    double_sided: bool

class Primitive:
    first_triangle: int
    triangle_count: int
    material: Optional[int]

class Mesh:
    positions: numpy.typing.NDArray[numpy.float32]
    normals: numpy.typing.NDArray[numpy.float32]
    indices: numpy.typing.NDArray[numpy.uint32]
    primitives: List[Primitive]

class PlacedMesh:
    positions: _Array
    normals: numpy.typing.NDArray[numpy.float32]
    indices: numpy.typing.NDArray[numpy.uint32]
    primitives: List[Primitive]

class Part:
    document: str
    tag: str
    name: str
    mesh: Optional[Mesh]
    material: Optional[int]
    entries: List[int]

class TreeNode:
    number: int
    name: str
    parent: Optional[TreeNode]
    children: List[TreeNode]
    entry: Optional[int]
    path: str
    local: _Array
    world: _Array
    local_matrix: _Array
    world_matrix: _Array

class Tree:
    root: Optional[TreeNode]
    nodes: List[TreeNode]
    parts: List[Part]
    materials: List[Material]
    bounds: Optional[_Array]
    bounds_in_metres: Optional[_Array]
    length_unit: Optional[str]
    metres_per_unit: Optional[float]
    up_axis: str
    def __iter__(self) -> Iterator[TreeNode]: ...
    def __len__(self) -> int: ...
    @overload
    def find(self, number: int) -> Optional[TreeNode]: ...
    @overload
    def find(self, path: str) -> Optional[TreeNode]: ...
    def owner(self, entry: int) -> TreeNode: ...
    def part(self, entry: int) -> Part: ...
    def placed_mesh(self, entry: int) -> Optional[PlacedMesh]: ...

class Export:
    nodes: List[Node]
    entries: List[Entry]
    active: Optional[ActiveObject]
    warnings: List[str]
    bytes: bytes
    tree: Tree
    placements: _Array
    geometry: bool
    def __bytes__(self) -> bytes: ...
    def __len__(self) -> int: ...

class Finding:
    offset: int
    message: str

class Validation:
    valid: bool
    findings: List[Finding]
    unreported: int
    report: str
    def __bool__(self) -> bool: ...

def export(
    path: Union[_Path, bytes, None] = None,
    *,
    active: Optional[str] = None,
    input_format: Optional[str] = None,
    geometry: bool = False,
    times: int = 1,
    allow_references_outside: bool = False,
    missing_references: str = "error",
    max_step_instances: Optional[int] = None,
    max_active_numbers: Optional[int] = None,
    timeout: Optional[float] = None,
    step_host: str = "xcaf",
) -> Export: ...
def decode(data: bytes) -> Export: ...
def validate(data: bytes) -> Validation: ...
def write_gltf(path: _Path, export: Export, *, binary: Optional[bool] = None) -> None: ...
def write_svg(path: _Path, export: Export, *, view: str = "iso") -> None: ...
def draw(export: Export, format: str = "glb", *, view: str = "iso") -> bytes: ...
def info(
    source: Union[None, bytes, _Path] = None,
    *,
    active: Optional[str] = None,
    input_format: Optional[str] = None,
    allow_references_outside: bool = False,
    missing_references: str = "error",
    max_step_instances: Optional[int] = None,
    max_active_numbers: Optional[int] = None,
    step_host: str = "xcaf",
) -> dict: ...
