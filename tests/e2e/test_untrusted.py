"""Projects, archives and replies that other people wrote: nothing is written outside the output
or extraction folder, nothing the run did not create is removed, no extraction folder is left,
no planted link sends a file of the machine, no reply exhausts memory, and no outside text
drives the terminal.

The archives are made here by hand, byte-patched where a ZIP writer would refuse the fault.
"""

import json
import os
import pty
import resource
import signal
import struct
import subprocess
import sys
import unittest
import zipfile
from pathlib import Path

from harness import BIN, SOURCE_DIR, CliTestCase, Run, read_terminal
from service import shared_service_case

TOKEN = "tok-untrusted-3f9a"
UPLOAD = "/source-map-api/release/cli/upload"
BUNDLE_PATH = "/app-api/symbol/appkey/"
TESTING_BIN = os.environ.get("QUELORA_TESTING_BIN", "")
MAKE_PROJECT = SOURCE_DIR / "tests" / "fixtures" / "harmony" / "make_project.py"
MIB = 1 << 20
# Far above what these runs need, far below what a reply of nothing but "[" takes undefended.
MEMORY_LIMIT = 768 << 20


def patch_entry(path, name, local_offset, central_offset, value):
    """Overwrites the 2-byte field at the given offsets of `name`'s local and central headers."""
    data = bytearray(Path(path).read_bytes())
    with zipfile.ZipFile(path) as z:
        local = z.getinfo(name).header_offset
    data[local + local_offset:local + local_offset + 2] = struct.pack("<H", value)
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        name_len = struct.unpack_from("<H", data, at + 28)[0]
        if bytes(data[at + 46:at + 46 + name_len]) == name.encode():
            data[at + central_offset:at + central_offset + 2] = struct.pack("<H", value)
        at = data.find(b"PK\x01\x02", at + 4)
    Path(path).write_bytes(bytes(data))


def nested_zip(path, depth, inner_name="deep.js.map"):
    """A ZIP holding a ZIP ... `depth` archives in all, the last one holding a source map."""
    import io
    payload = None
    for level in range(depth, 0, -1):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as z:
            if payload is None:
                z.writestr(inner_name, "{}")
            else:
                z.writestr("level%d.zip" % (level + 1), payload)
        payload = buf.getvalue()
    Path(path).write_bytes(payload)


class UntrustedCase(shared_service_case(CliTestCase)):
    service_token = TOKEN

    def configure(self, product_type="mp"):
        self.write_config(
            "[auth]\ntoken = '%s'\n[base]\napp_token = '%s'\nbeacon = '%s'\nproduct_type = '%s'\n"
            % (TOKEN, self.app_token, self.service.url, product_type))

    def setUp(self):
        super().setUp()
        self.configure()
        self.service.create_release("1.0", "mp", self.app_token)
        self.service.create_release("1.0", "web", self.app_token)

    def run_tool(self, *args, binary=None, memory=None, fsize=None, env=None):
        def limits():
            if memory:
                resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
            if fsize:
                # A full disk, as the run sees it: writes past the size fail with EFBIG.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        p = subprocess.run([binary or BIN, *args], cwd=str(self.cwd),
                           env={**self.base_env(), **(env or {})}, input=b"", capture_output=True,
                           timeout=120, preexec_fn=limits)
        run = Run(p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"),
                  p.returncode)
        self.assertGreaterEqual(run.code, 0, "ended by a signal: " + run.stderr[-2000:])
        for text in (run.stdout, run.stderr):
            self.assertNotIn(TOKEN, text)
        return run

    def binary_for_tests(self):
        if not TESTING_BIN or not os.path.exists(TESTING_BIN):
            self.skipTest("QUELORA_TESTING_BIN is not set to the testing build")
        return TESTING_BIN

    def uploads(self):
        """(file name, filePath, size field, bytes received) of each release-file upload."""
        out = []
        for r in self.service.requests():
            if r["path"] != UPLOAD or not r.get("parts"):
                continue
            parts = {p["name"]: p for p in r["parts"]}
            if parts["appToken"]["value"] != self.app_token:
                continue
            out.append((parts["file"]["filename"], parts["filePath"]["value"],
                        int(parts["size"]["value"]), parts["file"]["size"]))
        return out

    def warnings(self, run):
        return [m for level, m in run.log() if level == "WRN"]

    def tree(self, top):
        return sorted(str(p.relative_to(top)) for p in Path(top).rglob("*"))


class BundleNameTest(UntrustedCase):
    """Fault 1: values from project files that become file and entry names."""

    def make_project(self, version, package):
        spec = {"app": {"bundleName": "com.example.x", "versionName": version, "buildId": "b1"},
                "modules": [{"name": "entry", "type": "entry", "package": "entry"},
                            {"name": "lib", "type": "har", "package": package}]}
        (self.root / "spec.json").write_text(json.dumps(spec))
        project = self.root / "deep" / "er" / "project"
        subprocess.run([sys.executable, str(MAKE_PROJECT), str(project), "--spec",
                        str(self.root / "spec.json")], check=True, capture_output=True)
        return project

    def test_version_and_package_names_stay_inside_the_output_folder(self):
        self.configure("app")
        out = self.root / "deep" / "er" / "out"
        out.mkdir(parents=True)
        cases = [
            ("climbing version", "1.0/../../../../elsewhere/x",
             "QueloraSymbol&1.0_.._.._.._.._elsewhere_x&b1.zip"),
            ("NUL and slash", "1.0\u0000/../../x", "QueloraSymbol&1.0__.._.._x&b1.zip"),
            ("controls", "1\n\x1b[31m\x07", "QueloraSymbol&1__[31m_&b1.zip"),
        ]
        for what, version, bundle in cases:
            with self.subTest(what):
                project = self.make_project(version, "pkg\n\x1b]0;owned\x07")
                before = self.tree(self.root)
                run = self.run_tool("upload", "--platform", "harmonyosnext", "--output", str(out),
                                    "--no-upload", str(project))
                self.assertEqual(run.code, 0, run.stderr)
                self.assertEqual(os.listdir(out), [bundle], run.stderr)
                created = sorted(set(self.tree(self.root)) - set(before))
                self.assertEqual(created, ["deep/er/out/" + bundle], run.stderr)
                with zipfile.ZipFile(out / bundle) as z:
                    names = z.namelist()
                self.assertTrue(names and all(n.isprintable() for n in names), names)
                # The module with the unsafe package is left out, and says so without the raw
                # controls.
                self.assertTrue(any(w.startswith(
                    "module name or package name holds a path separator or a control character, "
                    "ignore module: lib, package: pkg\\x0a\\x1b]0;owned\\x07, path: ")
                    for w in self.warnings(run)), run.stderr)
                self.assertNotIn("\x1b", run.stderr)
                (out / bundle).unlink()


class ExtractionFolderTest(UntrustedCase):
    """Fault 2: extraction only into a folder the run created itself."""

    def test_planted_link_and_users_folder_are_left_alone(self):
        pkg = self.cwd / "pkg"
        victim = self.root / "victim"
        victim.mkdir()
        pkg.mkdir()
        for name in ("a", "b"):
            with zipfile.ZipFile(pkg / (name + ".zip"), "w") as z:
                z.writestr(name + ".js.map", "{}")
        os.symlink(victim, pkg / "a_tmp")
        (pkg / "b_tmp").mkdir()
        (pkg / "b_tmp" / "mine.txt").write_text("the user's")
        run = self.run_tool("release", "upload", "1.0", "pkg", "--sourcemap")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(os.listdir(victim), [])
        self.assertTrue((pkg / "a_tmp").is_symlink())
        self.assertEqual((pkg / "b_tmp" / "mine.txt").read_text(), "the user's")
        self.assertEqual(sorted(os.listdir(pkg)), ["a.zip", "a_tmp", "b.zip", "b_tmp"])
        infos = [m for level, m in run.log() if level == "INF"]
        for name in ("a", "b"):
            self.assertIn("pkg/%s_tmp is taken, extracting pkg/%s.zip into pkg/%s_tmp_2"
                          % (name, name, name), infos)
        self.assertEqual(sorted(u[1] for u in self.uploads()),
                         [str(pkg / "a_tmp_2" / "a.js.map"), str(pkg / "b_tmp_2" / "b.js.map")])


class BadEntriesTest(UntrustedCase):
    """Fault 3: bad entries are skipped with their reasons, the rest is uploaded, a refused
    archive says why, and no extraction folder stays."""

    def test_bad_entries_and_broken_archives(self):
        pkg = self.cwd / "pkg"
        pkg.mkdir()
        zip_path = pkg / "app.zip"
        link = zipfile.ZipInfo("link.map")
        link.external_attr = 0o120777 << 16
        long_name = "x" * 300 + ".map"
        with zipfile.ZipFile(zip_path, "w") as z:
            z.writestr("good.js.map", '{"good":1}')
            z.writestr(link, "/etc/passwd")
            z.writestr("../escape.map", "x")
            z.writestr("secret.map", "encrypted")
            z.writestr("method.map", "unknown method")
            z.writestr("crc.map", "CRC-DAMAGED")
            z.writestr("clash", "a file")
            z.writestr("clash/inner.map", "below a file")
            z.writestr(long_name, "long")
        patch_entry(zip_path, "secret.map", 6, 8, 1)    # flags: encrypted
        patch_entry(zip_path, "method.map", 8, 10, 77)  # compression method 77
        data = zip_path.read_bytes()
        zip_path.write_bytes(data.replace(b"CRC-DAMAGED", b"CRC-DAMAGEX"))
        (pkg / "broken.zip").write_bytes(b"PK\x03\x04 not really a zip")
        with zipfile.ZipFile(pkg / "cut.zip", "w") as z:
            z.writestr("cut.map", "{}" * 100)
        (pkg / "cut.zip").write_bytes((pkg / "cut.zip").read_bytes()[:-30])
        with zipfile.ZipFile(pkg / "none.zip", "w") as z:
            z.writestr("../only.map", "x")

        before = self.tree(self.root)
        run = self.run_tool("release", "upload", "1.0", "pkg", "--sourcemap")
        self.assertEqual(run.code, 1, run.stderr)  # the refused archives were left out
        self.assertEqual(self.tree(self.root), before)
        warnings = self.warnings(run)
        for name, reason in [("link.map", "symbolic links are not extracted"),
                             ("../escape.map", "Illegal file path"),
                             ("secret.map", "zip: No password provided"),
                             ("method.map", "zip: Compression method not supported"),
                             ("crc.map", "zip: CRC error"),
                             ("clash/inner.map", "not a directory"),
                             (long_name, "file name too long")]:
            with self.subTest(name):
                line = [w for w in warnings if w.startswith("skip entry %s of pkg/app.zip: " % name)]
                self.assertEqual(len(line), 1, warnings)
                self.assertIn(reason, line[0])
        for name, reason in [("broken", "open pkg/broken.zip: Not a zip archive"),
                             ("cut", "open pkg/cut.zip: Not a zip archive"),
                             ("none", "no entry could be extracted")]:
            self.assertIn("archive pkg/%s.zip refused: %s" % (name, reason), warnings)
        # The good entry and the entries in the way's place went through; nothing else did.
        self.assertEqual(sorted(u[0] for u in self.uploads()), ["good.js.map"])
        self.assertIn("Extraction of pkg/app.zip finished!\n", run.stdout)


class ZipBombTest(UntrustedCase):
    """Fault 4: limits on the bytes an archive unpacks to (relative and absolute), on nesting,
    and a write error that is reported; no folder stays."""

    def test_limits_and_write_errors(self):
        pkg = self.cwd / "pkg"
        pkg.mkdir()
        with zipfile.ZipFile(pkg / "zeros.zip", "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(3):
                z.writestr("zeros%d.js.map" % i, b"\0" * (2 * MIB))
        noise = os.urandom(64 * 1024)
        with zipfile.ZipFile(pkg / "noise.zip", "w") as z:
            z.writestr("noise.js.map", noise)
        nested_zip(pkg / "nested.zip", 5)
        before = self.tree(self.root)

        run = self.run_tool("release", "upload", "1.0", "pkg", "--sourcemap")
        self.assertEqual(run.code, 1, run.stderr)  # the refused archives were left out
        warnings = self.warnings(run)
        self.assertIn("archive pkg/zeros.zip refused: more than 1048576 bytes to extract (the limit "
                      "is 100 times the archive's size, at least 1048576 and at most 1073741824 "
                      "bytes; --max-extracted-size sets another)", warnings)
        self.assertIn("archive pkg/nested_tmp/level2_tmp/level3_tmp/level4_tmp/level5.zip refused: "
                      "archives are unpacked 4 levels deep at most", warnings)
        self.assertEqual([u[0] for u in self.uploads()], ["noise.js.map"])
        self.assertEqual(self.tree(self.root), before)

        # The absolute limit, set low for this run.
        run = self.run_tool("release", "upload", "1.0", "pkg/noise.zip", "--sourcemap",
                            "--max-extracted-size", "1000")
        self.assertIn("archive pkg/noise.zip refused: more than 1000 bytes to extract "
                      "(--max-extracted-size)", self.warnings(run))
        self.assertEqual(self.tree(self.root), before)

        # A write that fails (as on a full disk) refuses the archive and says so.
        run = self.run_tool("release", "upload", "1.0", "pkg/noise.zip", "--sourcemap",
                            fsize=16 * 1024)
        self.assertIn("archive pkg/noise.zip refused: write pkg/noise_tmp/noise.js.map: "
                      "file too large", self.warnings(run))
        self.assertEqual(self.tree(self.root), before)


class PlantedLinkTest(UntrustedCase):
    """Fault 5: a link in an upload folder must not send a file from outside it."""

    def test_links_outside_are_skipped_and_size_is_what_was_sent(self):
        self.configure("web")
        dist = self.cwd / "dist"
        (dist / "real").mkdir(parents=True)
        secret = self.root / "secret.map"
        secret.write_text("the machine's own file, not the project's")
        (dist / "real" / "app.js.map").write_text('{"version":3}')
        os.symlink(secret, dist / "passwd.map")
        os.symlink("real/app.js.map", dist / "inner.map")
        os.symlink("/nonexistent/x.map", dist / "dangling.map")
        run = self.run_tool("release", "upload", "1.0", "dist", "--sourcemap")
        self.assertEqual(run.code, 0, run.stderr)
        warnings = self.warnings(run)
        self.assertIn("skip link dist/passwd.map: its target %s lies outside dist" % secret, warnings)
        self.assertIn("skip link dist/dangling.map: stat dist/dangling.map: no such file or directory",
                      warnings)
        got = sorted((u[0], u[2], u[3]) for u in self.uploads())
        self.assertEqual(got, [("app.js.map", 13, 13), ("inner.map", 13, 13)])


class DeepReplyTest(UntrustedCase):
    """Fault 6: a reply nested without end, or holding millions of values, is refused before
    it costs memory."""

    def test_deep_and_wide_replies(self):
        if os.environ.get("QUELORA_SANITIZED"):
            self.skipTest("a sanitizer's shadow memory does not fit an address-space limit")
        self.configure("web")
        (self.cwd / "a.js.map").write_text("{}")
        deep = {"fill": {"head": "", "unit": "[", "count": 20 * MIB, "tail": ""}}
        wide = {"fill": {"head": '{"code":200,"data":[', "unit": "0,", "count": 2 * MIB,
                         "tail": '0]}'}}
        for what, rule, error in [("deep", deep, "JSON input nests deeper than 256 levels"),
                                  ("wide", wide, "JSON input holds more than 1048576 values")]:
            with self.subTest(what):
                self.service.set_rules({"path": "/source-map-api/release/cli/", **rule})
                run = self.run_tool("release", "list", memory=MEMORY_LIMIT)
                self.assertEqual((run.code, run.stderr), (1, "Error: " + error + "\n"))
                run = self.run_tool("release", "upload", "1.0", "a.js.map", "--log-level", "debug",
                                    binary=self.binary_for_tests(), memory=MEMORY_LIMIT,
                                    env={"QUELORA_TEST_WAIT_LOG": str(self.root / "waits")})
                self.assertEqual(run.code, 1, run.stderr)  # no file went up
                self.assertIn("upload attempt 3 of %s failed: %s" % (self.cwd / "a.js.map", error),
                              [m for level, m in run.log() if level == "DBG"])

        self.service.set_rules({"path": BUNDLE_PATH, **deep})
        plain = self.root / "plain"
        plain.mkdir()
        (plain / "nameCache.json").write_text("{}")
        self.configure("app")
        run = self.run_tool("upload", "--platform", "harmonyosnext", "--output", str(self.root / "out"),
                            "--module", "m", "--package", "p", "--app-version", "1", "--build-id", "2",
                            "--upload-retries", "0", str(plain), memory=MEMORY_LIMIT)
        self.assertEqual(run.code, 1, run.stderr)
        self.assertIn("fail to upload:status: , message: , error: " + "JSON input nests deeper than "
                      "256 levels", [m for level, m in run.log() if level == "ERR"])


class TerminalTextTest(UntrustedCase):
    """Fault 7: every piece of outside text on its way to a terminal or the log."""

    def run_on_terminal(self, *args):
        """Runs with standard output and standard error on one pseudo-terminal."""
        master, slave = pty.openpty()
        p = subprocess.Popen([BIN, *args], cwd=str(self.cwd), env=self.base_env(),
                             stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
        os.close(slave)
        out = read_terminal(master, p, 60)
        p.wait(timeout=30)
        os.close(master)
        return out.decode("utf-8", "replace").replace("\r\n", "\n"), p.returncode

    def test_outside_text_is_escaped(self):
        evil = "e\x1b]0;owned\x07"
        shown = "e\\x1b]0;owned\\x07"
        pkg = self.cwd / ("pkg" + evil)
        pkg.mkdir()
        with zipfile.ZipFile(pkg / "app.zip", "w") as z:
            z.writestr("/in%s.js" % evil, "//# sourceMappingURL=in%s.js.map\n" % evil)
            z.writestr("/in%s.js.map" % evil, "{}")
            z.writestr("/../out%s.map" % evil, "{}")
        # On a terminal: the extraction lines, the file list, the progress lines, the report
        # table (path and mapping js file), the log's warning, and a missing path's lines.
        out, code = self.run_on_terminal("release", "upload", "1.0", "missing" + evil, pkg.name,
                                         "--sourcemap")
        self.assertEqual(code, 1, out)  # the missing path was left out
        self.assertNotIn("\x1b", out)
        self.assertNotIn("\x07", out)
        tmp = "%s/app_tmp" % (self.cwd / ("pkg" + shown))
        for line in ["Extraction of pkg%s/app.zip started!" % shown,
                     "Extracting file: /in%s.js.map" % shown,
                     "%s/in%s.js.map" % (tmp, shown),
                     "uploading file: %s/in%s.js.map" % (tmp, shown),
                     "| in%s.js" % shown,
                     "skip entry /../out%s.map of pkg%s/app.zip: " % (shown, shown),
                     "Cannot read file path: missing%s, ignore." % shown]:
            self.assertIn(line, out)
        # The lines that end a run.
        out, code = self.run_on_terminal("release", "upload", "1.0", "missing" + evil)
        self.assertEqual(code, 1, out)
        self.assertNotIn("\x1b", out)
        self.assertIn("left out: lstat missing%s: no such file or directory" % shown, out)

        # The log escapes on any stream, and a line feed cannot forge a log line.
        self.configure("app")
        self.service.set_rules({"path": BUNDLE_PATH, "status": "FAIL",
                                "message": "no\n2026-01-01T00:00:00Z INF [quelora-cli] ok" + evil})
        plain = self.root / "plain"
        plain.mkdir()
        (plain / "nameCache.json").write_text("{}")
        run = self.run_tool("upload", "--platform", "harmonyosnext", "--output", str(self.root / "out"),
                            "--module", "m", "--package", "p", "--app-version", "1", "--build-id", "2",
                            "--upload-retries", "0", str(plain))
        errors = [m for level, m in run.log() if level == "ERR"]
        self.assertIn("fail to upload:status: FAIL, message: no\\x0a2026-01-01T00:00:00Z INF "
                      "[quelora-cli] ok%s, error: <nil>" % shown, errors)
        self.assertNotIn("\x1b", run.stderr)
        self.assertEqual(run.non_log_stderr(), [])


if __name__ == "__main__":
    unittest.main()
