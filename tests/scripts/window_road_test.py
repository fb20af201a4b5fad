"""The README's main job (scripts/window_road.sh) against a stand-in of the
program window that is slow the way a loaded machine is: every command is
sent once and waited for, and only a command the window refused is sent
again. A command sent twice would land on the sliced model and put a
message box over the layer view."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
ROAD = os.path.join(ROOT, "scripts", "window_road.sh")
FAKE = os.path.join(HERE, "fake_window.py")


class WindowRoad(unittest.TestCase):
    def road(self, plan):
        tmp = tempfile.mkdtemp(prefix="road_")
        self.addCleanup(shutil.rmtree, tmp, True)
        model = os.path.join(tmp, "part.stl")
        with open(model, "w") as f:
            f.write("solid part\nendsolid part\n")
        out = os.path.join(tmp, "out")
        record = os.path.join(tmp, "record.txt")
        env = dict(os.environ, FAKE_PLAN=json.dumps(plan), FAKE_RECORD=record)
        run = subprocess.run(["bash", ROAD, FAKE, model, out], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=900)
        handled = []
        if os.path.exists(record):  # a window that handled nothing keeps none
            with open(record) as f:
                handled = f.read().splitlines()
        return run, out, handled

    def test_each_command_goes_once_unless_refused(self):
        # plan, how many of each word the window handles (refused ones are
        # not counted), and how many refusals its log holds
        cases = [
            # A slice longer than any fixed wait, on a window whose event
            # loop is starved: what comes meanwhile waits its turn.
            ({"slice_s": 60, "queue": ["slice"]},
             {"open": 1, "slice": 1, "save config": 3, "save task": 1}, 0),
            # The window refuses while its document is busy: the first slice
            # is refused and sent again, and the probe after the slice is
            # refused while the wait closes. Then a G-code save slower than
            # any fixed wait, on the event loop.
            ({"slice_s": 3, "busy_after_s": 4, "save_s": 25, "queue": ["save"], "refuse": {"slice": 1}},
             {"open": 1, "slice": 1, "save config": 3, "save task": 1}, None),
        ]
        for plan, counts, refusals in cases:
            with self.subTest(plan=plan):
                run, out, handled = self.road(plan)
                text = run.stdout.decode(errors="replace")
                self.assertEqual(run.returncode, 0, text)
                self.assertEqual([h for h in handled if h.startswith("box: ")], [])
                got = {word: sum(1 for h in handled if h.startswith(word)) for word in counts}
                self.assertEqual(got, counts, handled)
                self.assertEqual(handled[-1], "exit")
                with open(os.path.join(out, "window.log")) as f:
                    log = f.read().splitlines()
                refused = [l for l in log if l.startswith("Command refused: ")]
                if refusals is not None:
                    self.assertEqual(len(refused), refusals, log)
                else:
                    self.assertIn("Command refused: slice: the document is busy", refused)
                    self.assertIn("Command refused: save: the document is busy", refused)
                self.assertTrue(os.path.isfile(os.path.join(out, "part-window.png")), text)
                self.assertTrue(os.path.isfile(os.path.join(out, "part.gcode")), text)

    def test_a_refusal_that_is_not_for_a_busy_window_ends_the_road(self):
        # plan, the line of the window's log the road names as it ends, and
        # the first command the road must not have sent after it
        no_model = "[ -7201 ] There is no model to slice or to save as a project"
        no_facet = "Can't open file:part.stl : The file holds no facet; it is not an STL model."
        cases = [
            ({"refuse_reason": "unknown file kind", "refuse": {"open": 1}},
             "Command refused: open: unknown file kind", "slice"),
            # A message box instead of the work: the road ends at once rather
            # than wait out its bound for a file that never comes.
            ({"box": {"open": no_facet}}, "Message box: open: " + no_facet, "slice"),
            ({"box": {"slice": no_model}}, "Message box: slice: " + no_model, "save task"),
            ({"unknown": ["slice"]}, "Command refused: slice: unknown command word", "save task"),
            # The G-code save answered with a box that is not its report.
            ({"box": {"save task": "Save failed! No space left on device."}},
             "Message box: save: Save failed! No space left on device.", "exit"),
        ]
        for plan, line, unsent in cases:
            with self.subTest(plan=plan):
                run, out, handled = self.road(plan)
                text = run.stdout.decode(errors="replace")
                self.assertNotEqual(run.returncode, 0, text)
                self.assertIn(line, text)
                self.assertFalse(any(h.startswith(unsent) for h in handled), handled)
                self.assertFalse(os.path.exists(os.path.join(out, "part.gcode")), text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
