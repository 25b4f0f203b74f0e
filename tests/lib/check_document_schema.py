"""The document JSON against its schema.

Checks that the schema's properties of each node kind are exactly what the
writer's field table says that kind writes (beside the fields every node
has), that every line validates, and that every line is its own compact dump.
Usage: check_document_schema.py SCHEMA FIELDS JSONL
"""
import json
import sys

import jsonschema

COMMON = {"kind", "offset", "length", "flags", "children"}


def main():
    schema_path, fields_path, lines_path = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(fields_path, encoding="utf-8") as f:
        fields = json.load(f)
    failures = 0
    kinds = schema["$defs"]["kinds"]
    if set(kinds) != set(fields):
        print("kinds differ: schema %s, writer %s" % (sorted(kinds), sorted(fields)))
        failures += 1
    for kind, names in fields.items():
        props = set(kinds.get(kind, {}).get("properties", {}))
        if props != COMMON | set(names) - {"kind"} | {"kind"}:
            print("%s: schema has %s, writer writes %s" % (kind, sorted(props - COMMON),
                                                             sorted(names)))
            failures += 1
    validator = jsonschema.Draft202012Validator(schema)
    lines = 0
    with open(lines_path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            lines += 1
            doc = json.loads(line)
            errors = list(validator.iter_errors(doc))
            for e in errors[:3]:
                print("%s: %s at %s" % (doc.get("path"), e.message, list(e.path)))
            if errors:
                failures += 1
            if json.dumps(doc, ensure_ascii=False, separators=(",", ":")) != line:
                print("%s: not its own compact dump" % doc.get("path"))
                failures += 1
    print("%d passed, %d failed" % (lines - min(failures, lines), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
