"""Helpers shared by the data generators: the repository layout, reading the
shipped default configuration, and writing files safely."""

import json
import os

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DEFAULT_CONF = os.path.join(ROOT, "Data", "default.conf")


class DataError(Exception):
    """A generated file failed its check; names the file and the fault."""

    def __init__(self, path, message):
        super().__init__("%s: %s" % (path, message))
        self.path = path


def parse_default_conf(data):
    """The configuration text as nested (key, value) pair lists, order kept."""
    return json.loads(data.decode("utf-8"), object_pairs_hook=lambda pairs: pairs)


def load_default_conf(path=DEFAULT_CONF):
    with open(path, "rb") as f:
        return parse_default_conf(f.read())


def walk_items(conf):
    """Yields (key, attributes dict, children) for every item, in file order."""
    def walk(pairs):
        attrs = None
        for name, value in pairs:
            if name == "SubItems":
                continue
            attrs = (name, dict(value))
        kids = dict(pairs).get("SubItems", [])
        yield attrs[0], attrs[1], kids
        for k in kids:
            yield from walk(k)
    for _sid, section in conf:
        yield from walk(section)


def find_item(conf, desc):
    for key, attrs, kids in walk_items(conf):
        if attrs.get("Desc") == desc:
            return key, attrs, kids
    raise KeyError(desc)


def per_set_values(conf, list_desc):
    """Option names of a set list and, per child Desc, its per-set values."""
    _key, attrs, kids = find_item(conf, list_desc)
    names = list(attrs.get("str", []))
    values = {}
    for kid in kids:
        for name, value in kid:
            if name == "SubItems":
                continue
            a = dict(value)
            vals = a.get("float") or a.get("integer") or a.get("str") or []
            values[a["Desc"]] = [float(v) if "float" in a or "integer" in a else v for v in vals]
    return names, values


def list_options(conf, desc):
    _key, attrs, _kids = find_item(conf, desc)
    return list(attrs.get("str", []))


def write_files(root, files):
    """Writes {relative path: bytes} under root. Each file goes to a temporary
    name first and is renamed over the target, so a failure never leaves a
    half-written file under a shipped name."""
    for rel in sorted(files):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(files[rel])
        os.replace(tmp, path)
