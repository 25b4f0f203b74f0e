"""Kalvoren: the structure and metadata of JPEG files, from Python.

    import kalvoren
    a = kalvoren.analyse("photo.jpg")            # a path, bytes or a binary file object
    a.to_dict()                                   # the map, as json.loads of `kalvoren-report --json`
    a.map.images[0].segments[0].marker            # the same as objects
    a.report_text(jpeg=2)                         # the report as `kalvoren-report --jpeg 2` prints it
    a.report()                                    # its CP932 bytes with CR LF, as the desktop saves it
    a.thumbnail                                   # the embedded thumbnail's bytes, or None

    doc = kalvoren.decode("photo.jpg")            # the level-free document: a tape of nodes
    for node in doc:                              # each a light view, made when reached
        node.kind, node.offset, node.length, node.fields
    doc.images[0].width, bytes(doc[3].bytes)      # fields by kind; bytes without a copy
    doc.json(), doc.to_dict(), doc.thumbnail      # as `kalvoren-report --document --json`

A file that is damaged, cut short or not a JPEG file at all is analysed like
any other (its map says what was found and its `errors` what was wrong);
exceptions are raised only for misuse: an argument of the wrong type, a
level out of range, a path that cannot be read (OSError). The analysis and
the decode run without the GIL, so threads analyse files in parallel.

The document is the cheaper way to look at a file's structure from Python:
its nodes are read from fixed 32-byte records of the tape, while the map
(analyse().map) is made from its JSON line.
"""

from __future__ import annotations

import os as _os
from collections.abc import Mapping as _Mapping, Sequence as _Sequence
from typing import Any, BinaryIO, Optional, Union

from . import _kalvoren

__all__ = [
    "Analysis",
    "Children",
    "Document",
    "MapList",
    "MapNode",
    "Node",
    "analyse",
    "decode",
    "__version__",
]

__version__: str = _kalvoren.__version__

PathLike = Union[str, "_os.PathLike[str]", "_os.PathLike[bytes]"]
Source = Union[PathLike, bytes, bytearray, memoryview, BinaryIO]


Document = _kalvoren.Document
Node = _kalvoren.Node
Children = _kalvoren.Children

MapNode = _kalvoren.MapNode
MapNode.__doc__ = """A read-only object view of one object of the file map.

Its attributes are the node's JSON names (`segment.offset`,
`entry.tag`); a name that is a Python keyword takes a trailing
underscore (`table.class_` for "class"). A name that is also one of a
mapping's methods (`values`, `keys`, `items`, `get`) is the method: take
the field as `node["values"]`. A list is a MapList. It is also a mapping
(`node["class"]`, `dict(node)`), and `node.to_dict()` gives it as the
plain dict that json.loads gives. Values are made when they are looked at,
so that looking at a few fields of a map costs little.
"""
MapNode.__hash__ = None  # type: ignore[assignment]
_Mapping.register(MapNode)

MapList = _kalvoren.MapList
MapList.__doc__ = """A read-only sequence of the file map: its items (MapNode for
objects, MapList for lists, else str, int, float, bool or None) are made
when they are looked at. It equals the list json.loads gives, and
`to_list()` gives that list.
"""
MapList.__hash__ = None  # type: ignore[assignment]
_Sequence.register(MapList)


class Analysis:
    """One analysed JPEG file: its map, its report at any levels, its thumbnail.

    Made by analyse(). The file's bytes are kept, so that reports at other
    levels are made from them without reading the file again.
    """

    __slots__ = ("_file", "_dict")

    def __init__(self, file: _kalvoren.File) -> None:
        self._file = file
        self._dict: Optional[dict[str, Any]] = None

    @property
    def path(self) -> str:
        """The path as given (undecodable bytes as os.fsdecode gives them)."""
        return _os.fsdecode(self._file.path)

    @property
    def size(self) -> int:
        """The file's size in bytes."""
        return self._file.size

    @property
    def held_jpeg(self) -> bool:
        """True when the file held JPEG data (an SOI marker) at all."""
        return self._file.held_jpeg

    def json(self) -> str:
        """The file map as one line of JSON without its line end: the line
        that `kalvoren-report --json` writes for the file."""
        return self._file.json()

    def json_bytes(self) -> bytes:
        """json() as its UTF-8 bytes, without decoding them into a str
        (what is written to a file)."""
        return self._file.json_bytes()

    def to_dict(self) -> dict[str, Any]:
        """The file map as json.loads of json() gives it (made once, then
        the same object; copy it before changing it)."""
        if self._dict is None:
            self._dict = self._file.to_dict()
        return self._dict

    @property
    def map(self) -> MapNode:
        """The file map as objects (see MapNode), made as they are looked
        at: cheaper than to_dict() where only part of the map is wanted."""
        return self._file.map()

    def structure(self) -> str:
        """The English listing of the map, as `kalvoren-report --structure`."""
        return self._file.structure()

    def report(self, jpeg: int = 1, exif: int = 1, maker: int = 1) -> bytes:
        """The report at the three levels (0 hidden, 1 summary, 2 detail):
        its CP932 bytes with CR LF, as `kalvoren-report --cp932` writes them."""
        return self._file.report(jpeg, exif, maker)

    def report_text(self, jpeg: int = 1, exif: int = 1, maker: int = 1) -> str:
        """The report at the three levels as `kalvoren-report` prints it:
        UTF-8 text with LF, control characters from the file shown as \\xNN."""
        return self._file.report_text(jpeg, exif, maker)

    @property
    def thumbnail(self) -> Optional[bytes]:
        """The embedded thumbnail's bytes (JFXX or Exif IFD1), or None."""
        return self._file.thumbnail

    def __repr__(self) -> str:
        return f"<kalvoren.Analysis {self.path!r}, {self.size} bytes>"


def _fs_bytes(path: Union[str, bytes]) -> bytes:
    return _os.fsencode(path)


def _load_error(error: int, reason: str, path: Union[str, bytes]) -> OSError:
    # OSError picks the subclass by errno: FileNotFoundError, IsADirectoryError...
    return OSError(error, reason, path)


def _load(source: Source, path: Optional[PathLike], from_data: Any, from_path: Any) -> Any:
    # A source of any kind given to one of the native loaders.
    if isinstance(source, (str, _os.PathLike)):
        fs_path = _os.fspath(source)
        shown = _fs_bytes(fs_path) if path is None else _fs_bytes(_os.fspath(path))
        loaded = from_path(_fs_bytes(fs_path), shown)
        if isinstance(loaded, tuple):
            _key, reason, error = loaded
            raise _load_error(error, reason, fs_path)
        return loaded
    if hasattr(source, "read") and not isinstance(source, (bytes, bytearray, memoryview)):
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("the file object must be open in binary mode")
        if path is None:
            name = getattr(source, "name", "")
            path = name if isinstance(name, (str, bytes)) else ""
        return from_data(data, _fs_bytes(_os.fspath(path)))
    shown = b"" if path is None else _fs_bytes(_os.fspath(path))
    return from_data(source, shown)


def analyse(source: Source, *, path: Optional[PathLike] = None) -> Analysis:
    """Analyses one JPEG file.

    source: a path (str or os.PathLike), the file's bytes (bytes, bytearray,
    memoryview or another buffer) or a binary file object open for reading
    (read to its end). path: how the file is named in the report's first
    line and the map's "path"; by default the path given, a file object's
    name, or "" for bytes.

    Raises TypeError for a source of another kind (a bytes object is data,
    never a path: give a bytes path as os.fsdecode(p) or a pathlib.Path),
    OSError when a path cannot be read (as kalvoren-report refuses it: also a
    folder, a device, a file of 4 GiB - 1 byte or more). A file that is
    empty, not JPEG or damaged raises nothing.
    """
    return Analysis(_load(source, path, _kalvoren.from_data, _kalvoren.from_path))


def decode(source: Source, *, path: Optional[PathLike] = None) -> Document:
    """Decodes one JPEG file into its level-free Document: the tape of
    nodes that every view of the file reads (see Document and Node).

    source and path as for analyse(). A bytes object is decoded where it
    lies and kept alive by the Document (no copy); another buffer is copied
    first, so that changing it later changes nothing. Decoding runs without
    the GIL.

    Raises only what analyse() raises for misuse and for a path that cannot
    be read (OSError), and MemoryError; any file (empty, not JPEG, damaged,
    crafted) decodes, its faults flagged on its nodes.
    """
    if type(source) is bytes:  # the common case, straight to the decode
        return _kalvoren.decode_data(source, "" if path is None else path)
    return _load(source, path, _kalvoren.decode_data, _kalvoren.decode_path)
