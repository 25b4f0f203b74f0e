import ast
import inspect
import io
import json
import os
import sys
import threading
import time
from pathlib import Path

import pytest

import kalvoren
from conftest import SAMPLE, cli, jpeg_files

FILES = jpeg_files()

# A few level settings: the default, all hidden, all detail, mixed.
LEVELS = [(1, 1, 1), (0, 0, 0), (2, 2, 2), (2, 0, 1)]


@pytest.mark.parametrize("path", FILES, ids=lambda p: p.name)
def test_outputs_equal_the_command_line(path, tmp_path):
    a = kalvoren.analyse(path)
    line = cli("--json", path)
    assert (a.json() + "\n").encode() == line
    assert a.to_dict() == json.loads(line)
    assert a.structure() + "\n" == cli("--structure", path).decode()
    for jpeg, exif, maker in LEVELS:
        flags = ["--jpeg", str(jpeg), "--exif", str(exif), "--maker", str(maker)]
        assert a.report(jpeg, exif, maker) == cli("--cp932", *flags, path)
        assert a.report_text(jpeg=jpeg, exif=exif, maker=maker) == cli(*flags, path).decode()
    thumb = tmp_path / "thumb.jpg"
    cli("--detail", "--thumbnail", thumb, path)
    assert a.thumbnail == (thumb.read_bytes() if thumb.exists() else None)
    assert a.size == path.stat().st_size


def test_every_source_gives_the_same_analysis(sample, tmp_path):
    data = sample.read_bytes()
    named = os.fspath(sample)
    by_path = kalvoren.analyse(named)
    with open(sample, "rb") as f:
        by_file = kalvoren.analyse(f)
    cases = [
        by_path,
        kalvoren.analyse(sample),  # pathlib.Path
        by_file,  # named after the file object
        kalvoren.analyse(data, path=named),
        kalvoren.analyse(bytearray(data), path=named),
        kalvoren.analyse(memoryview(data), path=sample),
        kalvoren.analyse(io.BytesIO(data), path=named),
    ]
    for a in cases:
        assert a.path == named
        assert a.json() == by_path.json()
        assert a.report() == by_path.report()
    # Bytes with no name given: the report's first line names none.
    assert kalvoren.analyse(data).path == ""
    assert kalvoren.analyse(data).to_dict()["path"] == ""
    # A name of the caller's replaces the path in the report and map.
    assert kalvoren.analyse(named, path="shown.jpg").to_dict()["path"] == "shown.jpg"


def test_a_path_that_is_not_utf8_is_named_by_its_bytes(sample, tmp_path):
    raw = os.fsencode(tmp_path) + b"/\xff\xfe.jpg"
    with open(raw, "wb") as f:
        f.write(sample.read_bytes())
    a = kalvoren.analyse(os.fsdecode(raw))
    assert (a.json() + "\n").encode() == cli(os.fsdecode(raw).encode("utf-8", "surrogateescape")
                                             .decode("utf-8", "surrogateescape"), "--json")
    assert a.path == os.fsdecode(raw)
    assert a.report() == cli("--cp932", os.fsdecode(raw))


def test_a_changed_buffer_does_not_change_the_analysis(sample):
    data = bytearray(sample.read_bytes())
    a = kalvoren.analyse(data, path="x.jpg")
    before = a.report(2, 2, 2)
    data[:] = bytes(len(data))  # the analysis holds a copy
    assert a.report(2, 2, 2) == before
    assert a.thumbnail is not None


@pytest.mark.parametrize(
    "data, held_jpeg",
    [
        (b"", False),
        (b"not a jpeg at all", False),
        (b"\xff\xd8", False),  # an SOI alone is no image
        (b"\xff\xd8\xff\xe1\x00\x10Exif\x00\x00II*\x00\xff\xff\xff\xff", True),
    ],
    ids=["empty", "text", "soi-only", "cut-exif"],
)
def test_a_bad_file_is_analysed_not_raised(data, held_jpeg):
    a = kalvoren.analyse(data, path="bad.jpg")
    assert a.held_jpeg == held_jpeg
    assert a.to_dict()["errors"] or held_jpeg
    if data:  # (the command line refuses an empty file before it is analysed)
        line = cli("--json", "-", stdin=data)
        assert (a.json() + "\n").encode() == line.replace(b'"path":"-"', b'"path":"bad.jpg"')
    assert a.report().startswith("解析ＪＰＥＧファイル名 = bad.jpg\r\n".encode("cp932"))
    assert a.thumbnail is None


def test_misuse_raises(sample, tmp_path):
    a = kalvoren.analyse(sample)
    for levels in [(3, 1, 1), (1, -1, 1), (1, 1, 9)]:
        with pytest.raises(ValueError):
            a.report(*levels)
        with pytest.raises(ValueError):
            a.report_text(*levels)
    with pytest.raises(TypeError):
        kalvoren.analyse(12)
    with pytest.raises(TypeError):
        a.report("2")
    with pytest.raises(TypeError):
        kalvoren.analyse(io.StringIO("text"))
    with pytest.raises(FileNotFoundError) as missing:
        kalvoren.analyse(tmp_path / "missing.jpg")
    assert missing.value.filename == os.fspath(tmp_path / "missing.jpg")
    with pytest.raises(IsADirectoryError):
        kalvoren.analyse(tmp_path)
    with pytest.raises(OSError, match="not a regular file"):
        kalvoren.analyse("/dev/zero")  # refused, not read without end
    with pytest.raises(ValueError):
        kalvoren.analyse("a\0b.jpg")


def test_the_map_as_objects(sample):
    a = kalvoren.analyse(sample, path="s.jpg")
    m = a.map
    assert m.path == "s.jpg"
    assert m == a.to_dict()
    image = m.images[0]
    assert [s.name for s in image.segments][:2] == ["SOI", "APP0"]
    dht = next(s for s in image.segments if s.name == "DHT")
    table = dht.huffman_tables[0]
    # "class" is a keyword: class_, and the mapping keeps the JSON name.
    assert table.class_ == table["class"] in (0, 1)
    assert "class_" in dir(table)
    assert m.thumbnail.kind == "exif"
    assert m.errors == []
    with pytest.raises(AttributeError):
        m.no_such_name
    with pytest.raises(AttributeError):
        m.path = "other"
    assert dict(image)["offset"] == 0
    # Lists are sequences made as looked at, equal to json.loads' lists.
    segments = image.segments
    plain = a.to_dict()["images"][0]["segments"]
    assert isinstance(segments, kalvoren.MapList) and segments == plain
    assert len(segments) == len(plain) and segments[-1] == plain[-1]
    assert segments[1:3] == plain[1:3] and segments.to_list() == plain
    with pytest.raises(IndexError):
        segments[len(plain)]
    assert image.get("no_such_name", 7) == 7 and "segments" in image and 5 not in image
    assert dict(image.items()) == a.to_dict()["images"][0] == image.to_dict()
    with pytest.raises(KeyError):
        image["no_such_name"]


def test_map_objects_of_escaped_text():
    # Control characters, quotes and C1 controls in a comment come out of
    # the line's escapes as json.loads reads them.
    text = b'a"b\\c\x01\x7f\xc2\x85\xe2\x80\xa8 \xe6\x97\xa5'
    com = b"\xff\xfe" + (len(text) + 2).to_bytes(2, "big") + text
    a = kalvoren.analyse(b"\xff\xd8" + com + b"\xff\xd9")
    assert a.to_dict() == json.loads(a.json()) == a.map


@pytest.mark.parametrize("work", [
    lambda data: kalvoren.analyse(data, path="many-comments.jpg").held_jpeg,  # the map's walk
    # The decode is some twenty times faster than the walk: ten of them
    # outlast the main thread's short sleeps on a loaded machine too.
    lambda data: [kalvoren.decode(data) for _ in range(10)],
], ids=["analyse", "decode"])
def test_analyses_run_in_parallel_threads(work):
    # The GIL is given up only where a thread waits or the module releases
    # it: with a long switch interval, the main thread gets through many
    # short sleeps while another thread is inside the walk only if the walk
    # runs without the GIL.
    data = b"\xff\xd8" + b"\xff\xfe\x00\x02" * 400_000 + b"\xff\xd9"
    inside = threading.Event()
    finished = threading.Event()

    def analyse():
        inside.set()
        work(data)
        finished.set()

    old = sys.getswitchinterval()
    sys.setswitchinterval(30)
    try:
        worker = threading.Thread(target=analyse)
        worker.start()
        inside.wait()
        turns = 0
        while not finished.is_set():
            time.sleep(0.0005)
            turns += 1
        worker.join()
    finally:
        sys.setswitchinterval(old)
    assert turns > 20


def _stub_names(stub):
    tree = ast.parse(stub.read_text())
    names = {}
    for node in tree.body:
        if isinstance(node, ast.ImportFrom):  # re-exported: `from ._kalvoren import Node as Node`
            names.update({a.asname: None for a in node.names if a.asname == a.name})
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            members = {n.name for n in node.body if isinstance(n, ast.FunctionDef)} if isinstance(node, ast.ClassDef) else None
            names[node.name] = members
    return names


@pytest.mark.parametrize("module", ["kalvoren", "kalvoren._kalvoren"])
def test_the_stubs_name_what_the_module_has(module):
    mod = sys.modules[module] if module in sys.modules else __import__(module, fromlist=["_"])
    stub = Path(mod.__file__).with_name("__init__.pyi" if module == "kalvoren" else "_kalvoren.pyi")
    for name, members in _stub_names(stub).items():
        assert hasattr(mod, name), f"{stub.name}: {name}"
        for member in members or ():
            cls = getattr(mod, name)
            # A type that looks its attributes up itself stubs that as __getattr__.
            looked_up = member == "__getattr__" and cls.__getattribute__ is not object.__getattribute__
            assert looked_up or hasattr(cls, member), f"{stub.name}: {name}.{member}"
    # And every public name has a stub and a docstring.
    public = [n for n in dir(mod) if not n.startswith("_") and callable(getattr(mod, n))
              and getattr(getattr(mod, n), "__module__", module) == module]
    for name in public:
        assert name in _stub_names(stub) or name in ("PathLike", "Source"), f"{name} has no stub"
        assert inspect.getdoc(getattr(mod, name)), f"{name} has no docstring"


def test_version_has_three_parts():
    assert len(kalvoren.__version__.split(".")) == 3
    assert kalvoren.__version__ in cli("--version").decode()
