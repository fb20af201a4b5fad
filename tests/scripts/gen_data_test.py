"""Faults the data generators refuse: they name the file, exit non-zero and
leave the files in place untouched."""

import copy
import json
import os
import sys
import tempfile
import unittest
from unittest import mock

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import gen_data  # noqa: E402
from datagen import common, materials, meshes, translations  # noqa: E402


def set_values(conf, desc, values):
    """A copy of the configuration pairs with one per-set item's values replaced."""
    conf = copy.deepcopy(conf)

    def walk(pairs):
        for i, (name, value) in enumerate(pairs):
            if name == "SubItems":
                for kid in value:
                    walk(kid)
            elif isinstance(value, list) and dict(value).get("Desc") == desc:
                attrs = [(k, ([str(v) for v in values] if k in ("integer", "float") else v)) for k, v in value]
                pairs[i] = (name, attrs)
    for _sid, section in conf:
        walk(section)
    return conf


class GeneratorFaults(unittest.TestCase):
    def test_open_mesh_is_refused_naming_the_file(self):
        m = meshes.prism("box", [(0, 0), (1, 0), (1, 1), (0, 1)], 0, 1)
        meshes.check_mesh("Data/box.stl", m)
        m.faces.pop()
        with self.assertRaises(common.DataError) as e:
            meshes.check_mesh("Data/box.stl", m)
        self.assertIn("Data/box.stl", str(e.exception))
        # The open gyroid surface passes only as an open mesh.
        meshes.check_mesh("Data/box.stl", m, closed=False)

    def test_inside_out_mesh_is_refused(self):
        m = meshes.prism("box", [(0, 0), (1, 0), (1, 1), (0, 1)], 0, 1)
        m.flip()
        with self.assertRaises(common.DataError):
            meshes.check_mesh("Data/box.stl", m)

    def test_repeated_material_id_is_refused(self):
        conf = common.load_default_conf()
        _names, values = common.per_set_values(conf, "Mat Name")
        ids = [int(v) for v in values["Mat ID"]]
        ids[1] = ids[0]
        with self.assertRaises(common.DataError) as e:
            materials.generate(set_values(conf, "Mat ID", ids))
        self.assertIn("vendor.fmd", str(e.exception))

    def test_material_without_melt_rate_is_refused(self):
        rates = {k: v for k, v in materials.MELT_RATE.items() if k != "PETG"}
        with mock.patch.dict(materials.MELT_RATE, rates, clear=True):
            with self.assertRaises(common.DataError) as e:
                materials.generate(common.load_default_conf())
        self.assertIn("vendor.fmd", str(e.exception))
        self.assertIn("PETG", str(e.exception))

    def test_speed_the_reader_would_replace_is_refused(self):
        # Speeds below 2 mm/s read back as values derived from others.
        with mock.patch.dict(materials.MELT_RATE, {"TPU": 0.1}):
            with self.assertRaises(common.DataError) as e:
                materials.generate(common.load_default_conf())
        self.assertIn("TPU", str(e.exception))
        self.assertIn("below 2", str(e.exception))

    def test_code_without_english_text_is_refused(self):
        with mock.patch.object(translations, "scan_sources", return_value=({"Open"}, {-7000, -4242})):
            with self.assertRaises(common.DataError) as e:
                translations.generate(common.load_default_conf())
        self.assertIn("local_en.json", str(e.exception))
        self.assertIn("-4242", str(e.exception))

    def test_failed_run_writes_nothing(self):
        with tempfile.TemporaryDirectory() as out:
            keep = os.path.join(out, "Data", "vendor.fmd")
            os.makedirs(os.path.dirname(keep))
            with open(keep, "wb") as f:
                f.write(b"old\n")
            argv = ["gen_data.py", "--only", "meshes,materials", "--out", out]
            bad = common.DataError("Data/arrow.STL", "open or badly oriented edge 1-2")
            with mock.patch.object(sys, "argv", argv), mock.patch.object(meshes, "generate", side_effect=bad):
                self.assertEqual(gen_data.main(), 1)
            with open(keep, "rb") as f:
                self.assertEqual(f.read(), b"old\n")
            self.assertEqual(sorted(os.listdir(os.path.join(out, "Data"))), ["vendor.fmd"])

    def test_translation_version_rises_only_on_change(self):
        conf = common.load_default_conf()
        files = translations.generate(conf)
        same = translations.generate(conf)
        self.assertEqual(files, same)
        more = dict(translations.MESSAGES)
        more[-4242] = "x"
        with mock.patch.object(translations, "MESSAGES", more):
            changed = translations.generate(conf)
        old_v, _ = translations.previous("Data/Lang/local_en.json")
        self.assertEqual(json.loads(changed["Data/Lang/local_en.json"])[translations.VERSION_KEY], old_v + 1)
        self.assertEqual(changed["Data/Lang/local_fr.json"], files["Data/Lang/local_fr.json"])


if __name__ == "__main__":
    unittest.main()
