"""Paths given to release upload that are symbolic links: a link to a folder is walked as
that folder, a link that leads nowhere is an error naming it, and a folder link below a walked
folder that leads out of it is skipped with a warning."""

import json
import os

from harness import CliTestCase


class ArgumentLinkTest(CliTestCase):
    def setUp(self):
        super().setUp()
        out = self.root / "build" / "out"
        (out / "js").mkdir(parents=True)
        (out / "js" / "app.js").write_text("a;\n//# sourceMappingURL=app.js.map\n")
        (out / "js" / "app.js.map").write_text('{"version":3}')
        os.symlink("../build/out", self.cwd / "dist")

    def dry_run(self, *args):
        return self.run_cli("release", "upload", "1.0", *args, "--dry-run", "--json", "--product-type", "web")

    def test_a_folder_link_is_walked_as_the_folder(self):
        run = self.dry_run("dist", "--sourcemap")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([(f["path"], f["size"], f["jsName"]) for f in json.loads(run.stdout)],
                         [(str(self.cwd / "dist/js/app.js.map"), 13, "js/app.js")])
        # Without --sourcemap every file below it, with its size, and nothing fails.
        run = self.dry_run("dist")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([(f["path"], f["size"]) for f in json.loads(run.stdout)],
                         [(str(self.cwd / "dist/js/app.js"), 35), (str(self.cwd / "dist/js/app.js.map"), 13)])

        # The map checker walks the same way.
        run = self.run_cli("sourcemaps", "check", "--json", "dist")
        self.assertEqual([(r["path"], r["jsName"]) for r in json.loads(run.stdout)],
                         [(str(self.cwd / "dist/js/app.js.map"), "js/app.js")])

    def test_a_link_that_leads_nowhere_is_an_error_naming_it(self):
        os.symlink("../build/gone", self.cwd / "lost")
        run = self.dry_run("lost", "--sourcemap")
        self.assertEqual(run.code, 1)
        self.assertEqual(run.non_log_stderr()[1:3], [
            "Cannot read file path: lost, ignore.",
            "link lost -> ../build/gone leads nowhere: stat lost: no such file or directory"])

    def test_a_folder_link_below_that_leads_out_is_skipped_with_a_warning(self):
        (self.cwd / "web").mkdir()
        os.symlink(self.root / "build" / "out", self.cwd / "web" / "outside")
        os.symlink("../dist", self.cwd / "web" / "inside")  # leads out too, through another link
        (self.cwd / "web" / "own").mkdir()
        os.symlink("../own", self.cwd / "web" / "own" / "again")
        run = self.dry_run("web", "--sourcemap")
        self.assertEqual(run.code, 1)  # nothing found below web
        warnings = [m for level, m in run.log() if level == "WRN"]
        self.assertEqual(warnings, [
            "skip link web/inside: its target %s lies outside web" % (self.root / "build/out"),
            "skip link web/outside: its target %s lies outside web" % (self.root / "build/out")])


if __name__ == "__main__":
    import unittest
    unittest.main()
