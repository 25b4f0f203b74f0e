"""Validates JSON Lines files against the map schema, and checks that between
them they hold every kind of map node, so that no part of the schema goes
untested.

usage: check_schema.py SCHEMA FILE...
"""
import json
import sys

import jsonschema

# Segment members that carry what the walk read, and other nodes that must
# each appear at least once.
CONTENT_KINDS = ["frame", "quantization_tables", "huffman_tables", "restart_interval", "scan",
                 "jfif", "jfxx", "comment", "exif", "ciff", "app12"]
# Members of an image, and nodes that may stand anywhere else.
IMAGE_KINDS = ["quality", "icc_profile", "extended_xmp"]
NODE_KINDS = ["quality", "gps", "maker_note", "decoded_text", "xmp", "icc", "extended_xmp",
              "photoshop", "adobe", "head_hex"]


def walk(node, seen, where):
    if isinstance(node, dict):
        if "encoding" in node and "value" in node:
            seen.add("text:" + node["encoding"])
        for kind in NODE_KINDS:
            if kind in node and where != "image":
                seen.add("node." + kind)
        if where == "segment":
            for kind in CONTENT_KINDS + ["length", "app"]:
                if kind in node:
                    seen.add("segment." + kind)
        if where == "entry":
            v = node["value"]
            kind = ("null" if v is None else "integer" if isinstance(v, int) else
                    "text" if isinstance(v, str) else "hex" if isinstance(v, dict) else
                    "rational" if len(v) == 2 and all(isinstance(x, int) for x in v) and node["type"] in (5, 10) else
                    "array")
            seen.add("exif_value:" + kind)
        if where == "image":
            for kind in IMAGE_KINDS:
                if kind in node:
                    seen.add("image." + kind)
        for key, value in node.items():
            child = {"images": "image", "segments": "segment", "entries": "entry"}.get(key, "")
            if isinstance(value, list):
                for item in value:
                    walk(item, seen, child)
            else:
                walk(value, seen, "")


def main():
    schema = json.load(open(sys.argv[1], encoding="utf-8"))
    validator = jsonschema.Draft202012Validator(schema)
    seen = set()
    failed = False
    lines = 0
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                lines += 1
                doc = json.loads(line)
                for error in validator.iter_errors(doc):
                    failed = True
                    print(f"{path}:{number}: {error.json_path}: {error.message}")
                walk(doc, seen, "")
                if doc["thumbnail"] is None:
                    seen.add("thumbnail:null")
                else:
                    seen.add("thumbnail:" + doc["thumbnail"]["kind"])
                if doc["errors"]:
                    seen.add("errors")
                if "path_hex" in doc:
                    seen.add("path_hex")
    wanted = (["segment." + k for k in CONTENT_KINDS + ["length", "app"]] +
              ["node." + k for k in NODE_KINDS] + ["image." + k for k in IMAGE_KINDS] +
              ["text:utf-16"] +
              ["text:utf-8", "text:cp932", "text:replacement", "thumbnail:null", "thumbnail:jfxx",
               "thumbnail:exif", "errors", "path_hex", "exif_value:integer", "exif_value:rational",
               "exif_value:text", "exif_value:hex", "exif_value:array"])
    missing = [w for w in wanted if w not in seen]
    if missing:
        failed = True
        print("no test line holds: " + ", ".join(missing))
    print(f"{lines} lines checked against {sys.argv[1]}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
