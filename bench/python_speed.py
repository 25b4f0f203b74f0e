#!/usr/bin/python3
"""The Python module's cost against the C++ library's, on files in memory.

    bench/python_speed.py --timer BUILD/bench/kalvoren-library-timer \\
        --module BUILD/python [--rounds N] FILE...

For each kind of work, the best of N rounds over all the files, through
the library (kalvoren-library-timer) and through `import kalvoren`, and
their ratio:
  map_json     C++ AnalyseMap + ToJson       Python analyse(bytes).json()
  map_json_bytes                             Python analyse(bytes).json_bytes()
  map_objects  (the same C++ work)           Python analyse(bytes).to_dict()
  map_loads                                  Python json.loads(analyse(bytes).json())
  map_walk                                   every value of analyse(bytes).map looked at
  map_part                                   a few fields of analyse(bytes).map looked at
  report       C++ Analyse, CP932 report     Python analyse(bytes).report()
  doc_decode   C++ Decode                    Python decode(bytes)
  doc_nodes    Decode, every node's kind, offset, length, flags and fields
  doc_part     Decode, the first image's size, the Exif make, the thumbnail
  doc_json     C++ Decode + ToJson           Python decode(bytes).json_bytes()
  doc_dicts    (the same C++ work)           Python decode(bytes).to_dict()
and, beside them, analyse(path).json() (the file read by the module) and
the map as dicts with 1, 2 and 4 threads (the GIL released in the walk).
"""

import argparse
import json
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor


def best(rounds, work):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def walk(value):
    # Every node and value as objects, as a program that looks at all of it.
    if hasattr(value, "keys"):
        for key in value:
            walk(value[key])
    elif not isinstance(value, (str, bytes)) and hasattr(value, "__len__"):
        for item in value:
            walk(item)


def part(m):
    # What a catalogue of photographs would take: the frame's size, the
    # camera's make (Exif IFD0), the thumbnail, whether anything was wrong.
    size = make = None
    for image in m.images[:1]:
        for segment in image.segments:
            if "frame" in segment:
                size = (segment.frame.width, segment.frame.height)
            elif "exif" in segment and segment.exif.ifds:
                make = next((e.value for e in segment.exif.ifds[0].entries if e.tag == 271), None)
    return m.path, m.size, len(m.errors), m.thumbnail and m.thumbnail.kind, size, make


def nodes(doc):
    # Every node as an object, with what its JSON object holds but children.
    for node in doc:
        node.kind, node.offset, node.length, node.flags, node.fields


def doc_part(doc):
    # part() on the document: down the tree to the Exif IFD0's make.
    size = make = None
    for image in doc.images[:1]:
        size = (image.width, image.height)
        for segment in image.children:
            if segment.kind == "segment" and segment.get("app") == "exif":
                for ifd in segment.children[0].children[:1] if segment.children else ():
                    for entry in ifd.children:
                        if entry.tag == 271:
                            make = bytes(entry.value_bytes or b"")
                            break
    thumbnail = doc.thumbnail_view
    return doc.path, doc.size, size, make, thumbnail is not None and len(thumbnail)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--timer", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--copies", type=int, default=1, help="each file this many times a round")
    parser.add_argument("--turns", type=int, default=5, help="runs of each side, in turn")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    sys.path.insert(0, args.module)
    import kalvoren

    files = args.files * args.copies
    data = [(open(f, "rb").read(), f) for f in files]

    def each(work):
        # Each result dropped before the next, as the library's side does.
        def run():
            for d, f in data:
                work(d, f)
        return run

    works = {
        "map_json": each(lambda d, f: kalvoren.analyse(d, path=f).json()),
        "map_json_bytes": each(lambda d, f: kalvoren.analyse(d, path=f).json_bytes()),
        "map_objects": each(lambda d, f: kalvoren.analyse(d, path=f).to_dict()),
        "map_loads": each(lambda d, f: json.loads(kalvoren.analyse(d, path=f).json())),
        "map_walk": each(lambda d, f: walk(kalvoren.analyse(d, path=f).map)),
        "map_part": each(lambda d, f: part(kalvoren.analyse(d, path=f).map)),
        "report": each(lambda d, f: kalvoren.analyse(d, path=f).report()),
        "doc_decode": each(lambda d, f: kalvoren.decode(d, path=f)),
        "doc_nodes": each(lambda d, f: nodes(kalvoren.decode(d, path=f))),
        "doc_part": each(lambda d, f: doc_part(kalvoren.decode(d, path=f))),
        "doc_json": each(lambda d, f: kalvoren.decode(d, path=f).json_bytes()),
        "doc_dicts": each(lambda d, f: kalvoren.decode(d, path=f).to_dict()),
    }
    # The two sides in turn, several times, each keeping its best: on a
    # shared machine the load changes from one second to the next.
    native = {w: 1e300 for w in ("map_json", "report", "doc_decode", "doc_nodes", "doc_part",
                                  "doc_json")}
    py = {work: 1e300 for work in works}
    for _ in range(args.turns):
        got = json.loads(subprocess.run([args.timer, str(args.rounds), *files], check=True,
                                        capture_output=True, text=True).stdout)
        for work in native:
            native[work] = min(native[work], got[work])
        for work, run in works.items():
            py[work] = min(py[work], best(args.rounds, run))
    from_path = best(args.rounds, lambda: [kalvoren.analyse(f).json() for f in files])
    n = len(files)
    print(f"{n} files a round, best of {args.rounds} rounds, microseconds a file")
    print(f"{'work':<14} {'C++':>9} {'Python':>9} {'ratio':>6}")
    for work, cxx in (("map_json", "map_json"), ("map_json_bytes", "map_json"),
                      ("map_objects", "map_json"), ("map_loads", "map_json"),
                      ("map_walk", "map_json"), ("map_part", "map_json"), ("report", "report"),
                      ("doc_decode", "doc_decode"), ("doc_nodes", "doc_nodes"),
                      ("doc_part", "doc_part"), ("doc_json", "doc_json"),
                      ("doc_dicts", "doc_json")):
        print(f"{work:<14} {native[cxx] / n * 1e6:9.1f} {py[work] / n * 1e6:9.1f} "
              f"{py[work] / native[cxx]:6.2f}")
    print(f"analyse(path).json(): {from_path / n * 1e6:.1f} us a file")
    for threads in (1, 2, 4):
        with ThreadPoolExecutor(threads) as pool:
            t = best(max(3, args.rounds // 3), lambda: list(pool.map(
                lambda df: kalvoren.analyse(df[0], path=df[1]).json(), data * 8)))
        print(f"map_json with {threads} thread(s): {t / (8 * n) * 1e6:.1f} us a file")
    for threads in (1, 2, 4):
        with ThreadPoolExecutor(threads) as pool:
            t = best(max(3, args.rounds // 3), lambda: list(pool.map(
                lambda df: kalvoren.decode(df[0], path=df[1]), data * 8)))
        print(f"doc_decode with {threads} thread(s): {t / (8 * n) * 1e6:.1f} us a file")


if __name__ == "__main__":
    main()
