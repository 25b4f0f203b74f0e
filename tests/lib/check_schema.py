"""Validates JSON Lines files against the map schema, and checks that between
them they hold every kind of map node, so that no part of the schema goes
untested.

The schema is open, so that a validator of one version accepts the lines of
later ones: its objects take members it does not name, its sets of known
values stand beside a plain string. The lines are held to a strict form of
it as well (objects closed, known values only), which catches a writer's
misspelt name; and a line grown as a later version may grow it must pass
the schema as published.

usage: check_schema.py SCHEMA VERSION FILE...
"""
import copy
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


def strict(node):
    """The schema closed: no member it does not name, no value it does not know."""
    if isinstance(node, list):
        return [strict(x) for x in node]
    if not isinstance(node, dict):
        return node
    out = {k: strict(v) for k, v in node.items()}
    if "properties" in out:
        out["additionalProperties"] = False
    branches = out.get("anyOf")
    if (isinstance(branches, list) and len(branches) == 2 and set(branches[0]) == {"enum"}
            and branches[1] == {"type": "string"}):
        del out["anyOf"]
        out["enum"] = branches[0]["enum"]
    return out


def grown(doc):
    """The line as a later version may write it: a member more in each
    object, a value more in a set of known ones."""
    doc = copy.deepcopy(doc)

    def grow(node):
        if isinstance(node, dict):
            for value in node.values():
                grow(value)
            if node.get("encoding") in ("utf-8", "cp932"):
                node["encoding"] = "utf-32"
            if "key" in node and isinstance(node["key"], str) and "reason" in node:
                node["key"] = "a_later_key"
            node["a_later_member"] = 1
        elif isinstance(node, list):
            for value in node:
                grow(value)
    grow(doc)
    return doc


def main():
    schema = json.load(open(sys.argv[1], encoding="utf-8"))
    version = sys.argv[2]
    validator = jsonschema.Draft202012Validator(schema)
    closed = jsonschema.Draft202012Validator(strict(schema))
    seen = set()
    failed = False
    if schema.get("version") != version:
        failed = True
        print(f"the schema describes version {schema.get('version')}, the program is {version}")
    lines = 0
    grown_checked = 0
    for path in sys.argv[3:]:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                lines += 1
                doc = json.loads(line)
                for v, form in ((validator, "schema"), (closed, "strict schema")):
                    for error in v.iter_errors(doc):
                        failed = True
                        print(f"{path}:{number}: {form}: {error.json_path}: {error.message}")
                later = grown(doc)
                for error in validator.iter_errors(later):
                    failed = True
                    print(f"{path}:{number}: grown line: {error.json_path}: {error.message}")
                if closed.is_valid(later):
                    failed = True
                    print(f"{path}:{number}: the strict schema takes a grown line")
                grown_checked += 1
                if "error" in doc:
                    seen.add("load_failure:" + doc["error"]["key"])
                    continue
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
               "exif_value:text", "exif_value:hex", "exif_value:array",
               "load_failure:empty_file", "load_failure:cannot_open"])
    missing = [w for w in wanted if w not in seen]
    if missing:
        failed = True
        print("no test line holds: " + ", ".join(missing))
    print(f"{lines} lines checked against {sys.argv[1]} (and its strict form), "
          f"{grown_checked} grown as a later version may")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
