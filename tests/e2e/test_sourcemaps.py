"""sourcemaps check and resolve: the web build outputs of the shared test data check clean
and resolve as an independent decoder (tests/support/sourcemap_decoder.py) does; a table of
broken maps, each found with its reason; warnings that leave the status 0; frames resolved
through the pairing, through --map, and frames that cannot be."""

import json
import os
import sys
import unittest
from pathlib import Path

from harness import SOURCE_DIR, TESTDATA, CliTestCase

sys.path.insert(0, str(SOURCE_DIR / "tests" / "support"))
import sourcemap_decoder  # noqa: E402

WEB_DIST = Path(os.path.normpath(TESTDATA / "web-dist"))  # as the tool shows paths: cleaned

# A map of one source whose mappings cover generated lines 1 and 2 of app.js.
GOOD = {"version": 3, "sources": ["src/app.ts"], "sourcesContent": ["let a = 1;\n"],
        "names": ["a"], "mappings": "AAAA,IAAIA;AACA"}


def with_map(**changes):
    return json.dumps({**GOOD, **changes})


class SourcemapsTest(CliTestCase):
    def build(self, folder, map_text, js="a;\nb;\n//# sourceMappingURL=app.js.map\n"):
        d = self.cwd / folder
        d.mkdir(parents=True)
        (d / "app.js").write_text(js)
        if map_text is not None:
            (d / "app.js.map").write_text(map_text)
        return d

    def check_json(self, *paths):
        run = self.run_cli("sourcemaps", "check", "--json", *paths)
        return run, {Path(r["path"]).relative_to(self.cwd).parts[0]: r for r in json.loads(run.stdout)}

    @unittest.skipUnless(WEB_DIST.is_dir(), "no shared test data at %s" % WEB_DIST)
    def test_web_builds_check_clean_and_resolve_as_an_independent_decoder(self):
        run = self.run_cli("sourcemaps", "check", str(WEB_DIST))
        self.assertEqual((run.stderr, run.code), ("", 0))
        self.assertNotIn(": error:", run.stdout)
        self.assertIn("%s: ok\n" % (WEB_DIST / "axios/dist/axios.min.js.map"), run.stdout)
        # jquery.min.js names no map; the upload sends its map unpaired, and says so here.
        self.assertIn("%s: warning: no JavaScript file claims this map\n" % (WEB_DIST / "jquery/dist/jquery.min.map"),
                      run.stdout)
        run = self.run_cli("sourcemaps", "check", "--json", str(WEB_DIST))
        records = json.loads(run.stdout)
        self.assertEqual(len(records), 6)
        for r in records:
            self.assertEqual(r["errors"], [], r["path"])
            decoded = sourcemap_decoder.load(Path(r["path"]).read_text())
            self.assertEqual(r["mappings"], len(decoded[2]), r["path"])
        by_path = {r["path"]: r["jsName"] for r in records}
        self.assertEqual(by_path[str(WEB_DIST / "axios/dist/esm/axios.min.js.map")], "axios/dist/esm/axios.min.js")

        # jquery.min.js declares no map: its frames name the map with --map.
        for pairs, extra in (((("axios/dist/esm/axios.min.js", "axios/dist/esm/axios.min.js.map"),
                               ("socket.io-client/dist/socket.io.min.js", "socket.io-client/dist/socket.io.min.js.map")), []),
                             ((("jquery/dist/jquery.min.js", "jquery/dist/jquery.min.map"),),
                              ["--map", str(WEB_DIST / "jquery/dist/jquery.min.map")])):
            frames, want = [], []
            for js, map_name in pairs:
                text = (WEB_DIST / map_name).read_text()
                mappings = sourcemap_decoder.load(text)[2]
                # Exactly on a mapping, between two, and before the first of a line.
                middle = mappings[len(mappings) // 2]
                picks = [(m[0] + 1, m[1] + 1) for m in (mappings[len(mappings) // 3], mappings[-1])]
                picks += [(middle[0] + 1, middle[1] + 3), (mappings[0][0] + 1, 1)]
                for line, column in picks:
                    frames.append("%s:%d:%d" % (WEB_DIST / js, line, column))
                    want.append(sourcemap_decoder.resolve(text, line, column))
            run = self.run_cli("sourcemaps", "resolve", "--json", *extra, *frames)
            self.assertEqual((run.stderr, run.code), ("", 0))
            got = json.loads(run.stdout)
            self.assertEqual([g["frame"] for g in got], frames)
            self.assertEqual([None if g["source"] is None else (g["source"], g["line"], g["column"], g["name"])
                              for g in got], want)
            self.assertTrue(any(w and w[3] for w in want))  # names are compared, not only positions

        run = self.run_cli("sourcemaps", "resolve", *extra, frames[0])
        w = want[0]
        self.assertEqual(run.stdout, "%s -> %s:%d:%d%s\n" % (frames[0], w[0], w[1], w[2], " " + w[3] if w[3] else ""))

    def test_broken_maps_are_found_with_their_reason(self):
        cases = {
            "not-json": ("{version: 3", "not JSON: "),
            "version": (with_map(version=2), "version is 2, not 3"),
            "bad-char": (with_map(mappings="AAAA,I!AA"), "mappings: bad base-64 VLQ character '!' (generated line 1, segment 2)"),
            "segment": (with_map(mappings="AAAA;AA"), "mappings: segment of 2 values, not 1, 4 or 5 (generated line 2, segment 1)"),
            "cut-short": (with_map(mappings="AAAg"), "mappings: a value is cut short (generated line 1, segment 1)"),
            "range": (with_map(mappings="AAAA,gggggggB"), "mappings: value out of range (generated line 1, segment 2)"),
            "negative": (with_map(mappings="DAAA"), "mappings: value out of range (generated line 1, segment 1)"),
            "source": (with_map(mappings="AAAA;ACAA"), "source index 1 outside sources (1 entries) at generated line 2, column 1"),
            "name": (with_map(mappings="AAAAC"), "name index 1 outside names (1 entries) at generated line 1, column 1"),
            "past-end": (with_map(mappings="AAAA;;;AACA"), "generated line 4 lies past the end of "),
            "section": (json.dumps({"version": 3, "sections": [
                {"offset": {"line": 0, "column": 0}, "map": GOOD},
                {"offset": {"line": 1, "column": 0}, "map": {**GOOD, "mappings": "AAAA,CCAA"}}]}),
                "section 2: source index 1 outside sources (1 entries) at generated line 2, column 2"),
        }
        for folder, (text, _) in cases.items():
            self.build(folder, text)
        self.build("missing", None)
        run, got = self.check_json(*cases, "missing")
        self.assertEqual(run.code, 1, run.stderr)
        for folder, (_, reason) in cases.items():
            self.assertEqual(len(got[folder]["errors"]), 1, (folder, got[folder]))
            self.assertTrue(got[folder]["errors"][0].startswith(reason), (folder, got[folder]["errors"]))
        self.assertEqual(got["past-end"]["errors"][0],
                         "generated line 4 lies past the end of %s (3 lines)" % (self.cwd / "past-end/app.js"))
        self.assertEqual(got["missing"]["errors"], ["not there: %s names it (sourceMappingURL=app.js.map)"
                                                    % (self.cwd / "missing/app.js")])
        self.assertEqual(got["section"]["mappings"], 4)  # the good mappings are still counted

        run = self.run_cli("sourcemaps", "check", "version", "segment")
        self.assertEqual((run.stdout, run.code), (
            "%s: error: version is 2, not 3\n" % (self.cwd / "version/app.js.map") +
            "%s: error: mappings: segment of 2 values, not 1, 4 or 5 (generated line 2, segment 1)\n"
            % (self.cwd / "segment/app.js.map") +
            "2 source maps checked: 2 with errors, 0 with warnings only\n", 1))

    def test_warnings_leave_the_status_zero(self):
        self.build("ok", with_map())
        self.build("no-content", json.dumps({k: v for k, v in GOOD.items() if k != "sourcesContent"}))
        self.build("short-content", with_map(sources=["a.ts", "b.ts"]))
        self.build("absolute", with_map(sources=["/home/builder/src/app.ts", "C:\\src\\b.ts"], sourcesContent=["", ""]))
        shared = self.build("shared", with_map(), js="a;\n//# sourceMappingURL=maps/app.js.map\n")
        (shared / "maps").mkdir()
        (shared / "app.js.map").rename(shared / "maps" / "app.js.map")
        (shared / "maps" / "nothing.map").write_text(with_map())
        run, got = self.check_json("ok", "no-content", "short-content", "absolute", "shared")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual((got["ok"]["errors"], got["ok"]["warnings"], got["ok"]["mappings"], got["ok"]["jsName"]),
                         ([], [], 3, "app.js"))
        self.assertEqual(got["no-content"]["warnings"], ["no sourcesContent"])
        self.assertEqual(got["short-content"]["warnings"], ["sourcesContent has 1 entries for 2 sources"])
        self.assertEqual(got["absolute"]["warnings"],
                         ["sources given as absolute paths of the build machine: /home/builder/src/app.ts (and 1 more)"])
        shared_maps = {Path(r["path"]).name: r for r in json.loads(run.stdout) if "/shared/" in r["path"]}
        self.assertEqual(shared_maps["nothing.map"]["warnings"], ["no JavaScript file claims this map"])
        # app.js names maps/app.js.map exactly.
        self.assertEqual(shared_maps["app.js.map"]["warnings"], [])
        (shared / "maps" / "app.js.map").rename(shared / "app.js.map")
        (shared / "app.js").write_text("//# sourceMappingURL=app.js.map\n")
        (shared / "maps" / "more.js").write_text("//# sourceMappingURL=../app.js.map\n")
        run, _ = self.check_json("shared")
        warnings = {Path(r["path"]).name: r["warnings"] for r in json.loads(run.stdout)}
        self.assertEqual(warnings["app.js.map"], ["claimed by 2 JavaScript files: %s, %s; %s is the one paired" % (
            shared / "app.js", shared / "maps/more.js", shared / "maps/more.js")])

        run = self.run_cli("sourcemaps", "check", "no-content")
        self.assertEqual(run.stdout, "%s: warning: no sourcesContent\n1 source map checked: 0 with errors, "
                                     "1 with warnings only\n" % (self.cwd / "no-content/app.js.map"))
        self.assertEqual(run.code, 0)
        (self.cwd / "empty").mkdir()
        run = self.run_cli("sourcemaps", "check", "empty")
        self.assertEqual((run.stderr, run.code), ("Error: no source maps found\n", 1))

    def test_frames_through_the_pairing_the_map_flag_and_failures(self):
        d = self.build("web", with_map(), js="a;\nb;\n//# sourceMappingURL=https://cdn.example/app.js.map\n")
        (d / "maps").mkdir()
        (d / "app.js.map").rename(d / "maps" / "app.js.map")  # found by its name, as the pairing does
        frames = ["web/app.js:1:1", "web/app.js:1:7", "web/app.js:2:9", "web/app.js:3:1"]
        run = self.run_cli("sourcemaps", "resolve", *frames)
        self.assertEqual((run.stdout, run.stderr, run.code), (
            "web/app.js:1:1 -> src/app.ts:1:1\n"
            "web/app.js:1:7 -> src/app.ts:1:5 a\n"
            "web/app.js:2:9 -> src/app.ts:2:5\n"
            "web/app.js:3:1 -> no mapping\n", "", 0))

        (self.cwd / "other.map").write_text(with_map(sourceRoot="webpack:///", mappings=";AAAA"))
        run = self.run_cli("sourcemaps", "resolve", "--json", "--map", "other.map", "x.js:2:4", "x.js:1:1",
                           "x.js:0:1", "nothing")
        self.assertEqual(run.code, 1)
        self.assertEqual(json.loads(run.stdout), [
            {"frame": "x.js:2:4", "source": "webpack:///src/app.ts", "line": 1, "column": 1, "name": None},
            {"frame": "x.js:1:1", "source": None, "line": None, "column": None, "name": None},
            {"frame": "x.js:0:1", "source": None, "line": None, "column": None, "name": None,
             "error": "frame x.js:0:1: line and column must be numbers counted from 1"},
            {"frame": "nothing", "source": None, "line": None, "column": None, "name": None,
             "error": "frame nothing is not <file>:<line>:<column>"}])
        self.assertEqual(run.stderr.splitlines(), ["Error: frame x.js:0:1: line and column must be numbers counted from 1",
                                                   "Error: frame nothing is not <file>:<line>:<column>"])

        (self.cwd / "bare.js").write_text("a;\n")
        self.build("broken", "{", js="//# sourceMappingURL=app.js.map\n")
        run = self.run_cli("sourcemaps", "resolve", "bare.js:1:1", "broken/app.js:1:1")
        self.assertEqual(run.code, 1)
        self.assertEqual(run.stdout, "")
        self.assertEqual(run.stderr.splitlines()[0], "Error: bare.js names no source map (sourceMappingURL)")
        self.assertTrue(run.stderr.splitlines()[1].startswith(
            "Error: %s: not JSON: " % (self.cwd / "broken/app.js.map")), run.stderr)


if __name__ == "__main__":
    unittest.main()
