import gc
import io
import json
import os

import pytest

import kalvoren
from conftest import cli, jpeg_files

FILES = jpeg_files()

# What every node's JSON object holds beside its fields.
STRUCTURAL = ("kind", "offset", "length", "flags", "children")


def node_object(node):
    """The node's JSON object as the views give it, without its children."""
    o = {"kind": node.kind, "offset": node.offset, "length": node.length, **node.fields}
    if node.flags:
        o["flags"] = list(node.flags)
    return o


@pytest.mark.parametrize("path", FILES, ids=lambda p: p.name)
def test_the_document_is_the_files_and_the_command_lines(path):
    data = path.read_bytes()
    doc = kalvoren.decode(path)
    line = cli("--document", "--json", path)
    assert doc.json_bytes() + b"\n" == line
    assert doc.json() == line.decode().rstrip("\n")
    plain = json.loads(line)
    assert doc.to_dict() == plain
    assert (doc.size, doc.decoded, doc.path) == (len(data), len(data), os.fspath(path))
    assert doc.listing() + "\n" == cli("--document", "--structure", path).decode()

    # The top-level nodes hold every byte of the file once, in order.
    top = list(doc.top)
    assert [n.offset for n in top] == [0] + [n.end for n in top[:-1]]
    assert (top[-1].end if top else 0) == len(data) and len(doc.top) == len(top)

    # Every node, reached in tape order, is its JSON object, lies inside its
    # top-level node (a CIFF heap lies at its record's value, not inside the
    # record), and its bytes are the file's bytes there.
    objects = []

    def flatten(nodes):
        for o in nodes:
            objects.append(o)
            flatten(o.get("children", []))

    flatten(plain["nodes"])
    assert len(doc) == len(objects) + 1
    assert doc.root.to_dict() == plain
    for node, o in zip(doc[1:], objects):
        assert node_object(node) == {k: v for k, v in o.items() if k != "children"}
        assert node.to_dict() == o
        assert all(getattr(node, k) == node.fields[k] for k in node.fields)
        outer = node
        while outer.parent != doc.root:
            outer = outer.parent
        assert outer.offset <= node.offset and node.end <= outer.end
        assert bytes(node.bytes) == data[node.offset:node.end] == bytes(node)
        assert [c.index for c in node.children] == [c.index for c in doc if c.parent == node]
        if node.kind == "ifd_entry" and node.value_bytes is not None:
            at = node.fields["value_offset"]
            assert bytes(node.value_bytes) == data[at:at + len(node.value_bytes)]
            if "values" in o:
                assert [node.integer(k) for k in range(node.count)] == o["values"]
            if "rationals" in o:
                assert [list(node.rational(k)) for k in range(node.count)] == o["rationals"]
    assert doc.images == [n for n in doc if n.kind == "image"]
    assert doc.quant_tables == [n for n in doc if n.kind == "quantization_table"]
    assert all(len(t.values) == 64 and "quality" in t.fields for t in doc.quant_tables)
    thumbnail = doc.thumbnail
    assert thumbnail == (bytes(doc.thumbnail_view) if thumbnail else None)


def test_the_document_keeps_its_bytes_alive(sample):
    data = sample.read_bytes()
    doc = kalvoren.decode(bytes(data), path="s.jpg")  # the only reference to these bytes
    segment = doc[3]
    view = segment.bytes
    thumb = doc.thumbnail_view
    del doc
    gc.collect()
    churn = [bytes(len(data)) for _ in range(8)]  # what would reuse freed memory
    assert bytes(view) == data[segment.offset:segment.end]
    assert bytes(thumb) == kalvoren.analyse(data).thumbnail
    assert segment.document.path == "s.jpg" and segment.parent.kind == "image"
    del churn

    # A buffer that may change is copied: changing it changes nothing.
    changing = bytearray(data)
    doc = kalvoren.decode(changing)
    before = doc.json()
    changing[:] = bytes(len(changing))
    assert doc.json() == before and bytes(doc[1].bytes) == data[doc[1].offset:doc[1].end]
    with pytest.raises(TypeError):
        doc[1].bytes[0] = 0  # read-only


def test_paths_are_named_as_the_json_names_them(sample):
    data = sample.read_bytes()
    for path in (b"caf\xe9\xff.jpg", "x\udce9.jpg", "\u5199\u771f.jpg", b""):
        doc = kalvoren.decode(data, path=path)
        assert doc.to_dict() == json.loads(doc.json())  # bytes not UTF-8 replaced alike
        assert doc.path == os.fsdecode(path)


@pytest.mark.parametrize(
    "data",
    [
        b"",
        b"not a jpeg at all",
        b"\xff\xd8",
        b"\xff\xd8\xff\xe1\x00\x10Exif\x00\x00II*\x00\xff\xff\xff\xff",  # cut Exif
        b"\xff\xd8\xff\xe1\xff\xffExif\x00\x00MM\x00*\x00\x00\x00\x08\x00\x01\x01\x0f\x00\x02"
        b"\xff\xff\xff\xff\x7f\xff\xff\xf0",  # an entry whose count and value leave the data
        b"\xff\xd8\xff\xda\x00\x01" + b"\xff" * 100,  # a bad length, fill to the end
        bytes(range(256)) * 4,
    ],
    ids=["empty", "text", "soi-only", "cut-exif", "entry-outside", "bad-length", "all-bytes"],
)
def test_bad_input_decodes_without_raising(data):
    doc = kalvoren.decode(data, path="bad.jpg")
    assert doc.to_dict() == json.loads(doc.json())
    assert doc.listing().startswith("bad.jpg: ")
    for node in doc:
        node.fields, node.flags, node.to_dict(), bytes(node.bytes), node.value_bytes
        assert node.integer(0) is None or node.kind == "ifd_entry"
        assert node.integer(2**40) is None and node.integer(-1) is None
        assert node.rational(0) is None or node.kind == "ifd_entry"
    assert sum(n.length for n in doc.top) == len(data)


def test_misuse_raises(sample, tmp_path):
    doc = kalvoren.decode(sample)
    for bad in (12, None, io.StringIO("text")):
        with pytest.raises(TypeError):
            kalvoren.decode(bad)
    with pytest.raises(FileNotFoundError):
        kalvoren.decode(tmp_path / "missing.jpg")
    with pytest.raises(IsADirectoryError):
        kalvoren.decode(tmp_path)
    for made in (kalvoren.Document, kalvoren.Node, kalvoren.Children):
        with pytest.raises(TypeError):
            made()
    with pytest.raises(IndexError):
        doc[len(doc)]
    with pytest.raises(IndexError):
        doc.root.children[len(doc.root.children)]
    with pytest.raises(AttributeError, match="segment node has no field 'width'"):
        next(n for n in doc if n.kind == "segment" and n.marker == 0xD8 + 8).width
    with pytest.raises(AttributeError):
        doc[1].kind = "other"
    with pytest.raises(TypeError):
        doc[1].integer("0")


def test_sequences_index_like_lists(sample):
    doc = kalvoren.decode(sample)
    nodes = list(doc)
    assert doc[-1] == nodes[-1] and doc[2:9:3] == nodes[2:9:3] and doc[5] in doc
    assert list(reversed(doc)) == nodes[::-1]
    image = doc.images[0]
    children = image.children
    listed = list(children)
    # Indexing in any order gives the same nodes as iterating.
    assert [children[k] for k in (3, 1, 0, len(listed) - 1, 2)] == [
        listed[k] for k in (3, 1, 0, len(listed) - 1, 2)
    ]
    assert children[-1] == listed[-1] and children[1:4] == listed[1:4]
    assert {doc[3], doc[3], doc[4]} == {doc[3], doc[4]}
    assert doc[3] != kalvoren.decode(sample)[3]  # another document's node
    assert image.get("width") == image.width and image.get("no_such", 7) == 7
    assert {"width", "fields", "to_dict"} <= set(dir(image))
