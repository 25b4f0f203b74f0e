"""The map JSON writer's table of members against the schema: for each kind
of object the writer describes, the schema's properties are exactly the
members the writer may write, and the writer describes every object kind
the schema defines.
Usage: check_map_fields.py SCHEMA FIELDS
"""
import json
import sys

# Kinds of the schema that are no object the writer's tables describe.
NOT_TABLES = {"load_failure", "offset", "rational", "exif_value"}


def properties(definition):
    if definition.get("type") == "array":
        definition = definition.get("items", {})
    for branch in definition.get("anyOf", []) + definition.get("oneOf", []):
        if branch.get("type") == "object":
            definition = branch
    return set(definition.get("properties", {}))


def main():
    schema_path, fields_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as f:
        defs = json.load(f)["$defs"]
    with open(fields_path, encoding="utf-8") as f:
        fields = json.load(f)
    failures = 0
    missing = set(defs) - NOT_TABLES - set(fields)
    if missing:
        print("no table for %s" % sorted(missing))
        failures += 1
    for kind, names in fields.items():
        if kind not in defs:
            print("%s: not in the schema" % kind)
            failures += 1
            continue
        if len(names) != len(set(names)):
            print("%s: a member named twice in %s" % (kind, names))
            failures += 1
        props = properties(defs[kind])
        if props != set(names):
            print("%s: the schema only has %s, the writer only %s"
                  % (kind, sorted(props - set(names)), sorted(set(names) - props)))
            failures += 1
    print("%d kinds checked, %d faults" % (len(fields), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
