#!/usr/bin/env python3
"""Writes a configuration with some of its integer settings set in every
value of each item (the engine reads the value its chooser selects, not the
first).

Usage: bench/conf_set.py in.conf out.conf "Desc=value" ...
e.g.   bench/conf_set.py Data/default.conf support.conf "Support Enable=1"
"""
import json
import sys


def set_items(tree, want):
    """Sets, below tree, each item whose "Desc" want names: want maps it to
    (the name of its value list, e.g. "integer" or "float", the value)."""
    def walk(o):
        if isinstance(o, dict):
            d = o.get("Desc")
            if d in want and want[d][0] in o:
                o[want[d][0]] = [want[d][1]] * len(o[want[d][0]])
            for v in o.values():
                walk(v)
        elif isinstance(o, list):
            for v in o:
                walk(v)
    walk(tree)


def write(src, dst, want):
    tree = json.load(open(src))
    set_items(tree, want)
    json.dump(tree, open(dst, "w"), indent=4)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    want = {}
    for arg in sys.argv[3:]:
        desc, value = arg.split("=", 1)
        want[desc] = ("integer", value)
    write(sys.argv[1], sys.argv[2], want)
