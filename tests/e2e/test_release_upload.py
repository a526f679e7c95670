"""release upload against the local service: real web build outputs with their source maps,
mini-program ZIPs (entries named with a leading "/", a directory left over from an earlier run,
hostile packages), the report table, and uploads that fail in every way the service or the
disk can make them fail: every file is still tried, and the run then ends with status 1.

The failure tests run build/tests/e2e/quelora-cli-testing (QUELORA_TESTING_BIN): the same
program, which in addition records the waits between attempts instead of sleeping
(QUELORA_TEST_WAIT_LOG) and can shorten the time an upload may go without progress
(QUELORA_TEST_STALL_TIMEOUT_MS). The shipped binary reads neither variable.
"""

import json
import os
import re
import resource
import shutil
import signal
import subprocess
import time
import unittest
import zipfile
from pathlib import Path

from harness import BIN, TESTDATA, CliTestCase, Run
from service import LocalService, encode, free_port, shared_service_case

TOKEN = "tok-upload-71d2c9"
UPLOAD = "/source-map-api/release/cli/upload"
PARTS = ["file", "releaseName", "productType", "appToken", "overwrite", "jsName", "filePath", "size"]
TESTING_BIN = os.environ.get("QUELORA_TESTING_BIN", "")
# Cleaned as the tool cleans paths (the build passes ".../wt/../shared/testdata").
WEB_DIST = Path(os.path.abspath(TESTDATA / "web-dist"))

# The pairs of the real build outputs, checked by hand: each map declared at its own path by
# a JavaScript file belongs to that file (the two axios.min.js.map files to their own folders'
# files); files that declare no map (jquery.min.js) or are not ".js" (axios.cjs) pair with nothing.
WEB_MAPS = {
    "axios/dist/axios.min.js.map": "axios/dist/axios.min.js",
    "axios/dist/browser/axios.cjs.map": "",
    "axios/dist/esm/axios.min.js.map": "axios/dist/esm/axios.min.js",
    "jquery/dist/jquery.min.map": "",
    "socket.io-client/dist/socket.io.esm.min.js.map": "socket.io-client/dist/socket.io.esm.min.js",
    "socket.io-client/dist/socket.io.min.js.map": "socket.io-client/dist/socket.io.min.js",
}


def walk(root):
    """Files below `root` in the tool's walk order (names in byte order, depth first)."""
    for name in sorted(os.listdir(root), key=os.fsencode):
        path = os.path.join(root, name)
        if os.path.isdir(path) and not os.path.islink(path):
            yield from walk(path)
        else:
            yield path


def declared_value(js_path):
    """The source map a JavaScript file declares: on the first line that names one, the text
    after the "=" that follows the last sourceMappingURL (else sourceURL)."""
    with open(js_path, "rb") as f:
        for raw in f.read().split(b"\n"):
            line = raw.decode("utf-8", "surrogateescape").rstrip("\r")
            for keyword in ("sourceMappingURL", "sourceURL"):
                at = line.rfind(keyword)
                if at >= 0:
                    break
            if at < 0:
                continue
            eq = line.find("=", at + len(keyword))
            value = line[eq + 1:].strip() if eq >= 0 else ""
            if value.rsplit("/", 1)[-1]:
                return value
    return ""


def expected_pairs(root):
    """Map path (relative to `root`) -> JavaScript name, read independently of the tool: a
    relative declaration names the map beside its file; any other map takes the file that
    declared its base name last."""
    files = list(walk(root))
    exact, by_name = {}, {}
    for path in files:
        if not path.endswith(".js"):
            continue
        value = declared_value(path)
        if not value:
            continue
        js = os.path.relpath(path, root)
        if not re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:", value) and not value.startswith("/"):
            exact[os.path.normpath(os.path.join(os.path.dirname(path), value))] = js
        by_name[value.rsplit("/", 1)[-1]] = js
    return {os.path.relpath(p, root): exact.get(p, by_name.get(os.path.basename(p), ""))
            for p in files if p.lower().endswith(".map")}


def table_rows(stdout):
    """The result table's rows as lists of cells. Paths here hold no spaces, so a line whose
    path cell is empty continues the row above (a message wrapped at its spaces)."""
    lines = stdout.split("Upload Result:\n", 1)[1].splitlines()
    rows = []
    for l in lines[3:]:
        if not l.startswith("|"):
            continue
        cells = [c.strip() for c in l[1:-1].split("|")]
        if rows and cells[0] == "":
            rows[-1] = [(a + " " + b).strip() for a, b in zip(rows[-1], cells)]
        else:
            rows.append(cells)
    return rows


class ReleaseUploadCase(shared_service_case(CliTestCase)):
    service_token = TOKEN

    def setUp(self):
        super().setUp()
        self.product_type = "web"
        self.configure()
        self.service.create_release("1.0", "web", self.app_token)
        self.service.create_release("1.0", "mp", self.app_token)
        self.waits = self.root / "waits.log"

    def configure(self, beacon=None, product_type="web"):
        self.product_type = product_type
        self.write_config(
            "[auth]\ntoken = '%s'\n\n[base]\napp_name = 'demo'\napp_token = '%s'\nbeacon = '%s'\n"
            "product_type = '%s'\n" % (TOKEN, self.app_token, beacon or self.service.url, product_type)
        )

    def upload(self, *args, testing=False, env=None, **kw):
        if testing:
            if not TESTING_BIN or not os.path.exists(TESTING_BIN):
                self.skipTest("QUELORA_TESTING_BIN is not set to a built quelora-cli-testing")
            env = {"QUELORA_TEST_WAIT_LOG": str(self.waits), **(env or {})}
            full_env = {**self.base_env(), **env}
            p = subprocess.run([TESTING_BIN, "release", "upload", *args], cwd=str(self.cwd), env=full_env,
                               input="", capture_output=True, text=True, timeout=120)
            run = Run(p.stdout, p.stderr, p.returncode)
        else:
            run = self.run_cli("release", "upload", *args, env=env, **kw)
        for text in (run.stdout, run.stderr):
            self.assertNotIn(TOKEN, text)
        return run

    def uploads(self):
        return [r for r in self.service.requests()
                if r["path"] == UPLOAD and r.get("parts") and len(r["parts"]) == 8
                and r["parts"][3].get("value") == self.app_token]

    def stored(self, name, file_path, what="content"):
        d = (self.service.data_dir / "releases" / encode(self.product_type) / encode(self.app_token)
             / encode("1.0") / "files" / encode(name) / encode(str(file_path)))
        return (d / what).read_bytes()

    def write(self, rel, data=b"{}"):
        p = self.cwd / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data if isinstance(data, bytes) else data.encode())
        return p

    def wait_log(self):
        return [int(l) for l in self.waits.read_text().split()] if self.waits.exists() else []

    def assertReport(self, run, files, rows):
        """The whole standard output: the file list in order, progress lines in any order,
        then the table rows in any order (they come in order of completion)."""
        out = run.stdout
        head = "Analyzing files...\n"
        self.assertTrue(out.startswith(head), out)
        listing = "Files to upload:\n" + "".join(str(f) + "\n" for f in files) + "\nBegin uploading...\n"
        self.assertIn(listing, out)
        got = sorted(table_rows(out))
        self.assertEqual(got, sorted([list(r) for r in rows]))


@unittest.skipUnless(WEB_DIST.is_dir(), "no shared test data at %s" % WEB_DIST)
class WebBuildOutputTest(ReleaseUploadCase):
    def test_every_source_map_with_its_parts_and_exact_bytes(self):
        # A copy in the working directory, named by a relative path.
        shutil.copytree(WEB_DIST, self.cwd / "dist")
        run = self.upload("1.0", "dist", "--sourcemap")
        self.assertEqual((run.stderr, run.code), ("", 0))
        self.assertEqual(expected_pairs(WEB_DIST), WEB_MAPS)
        files = [self.cwd / "dist" / rel for rel in sorted(WEB_MAPS)]
        self.assertReport(run, files, [[str(self.cwd / "dist" / rel), "success", "uploaded.", js]
                                       for rel, js in WEB_MAPS.items()])
        progress = [l for l in run.stdout.splitlines() if "uploading file:" in l]
        self.assertEqual(sorted(progress), sorted("uploading file: %s" % f for f in files))

        reqs = self.uploads()
        self.assertEqual(len(reqs), len(WEB_MAPS))
        seen = set()
        for req in reqs:
            self.assertTrue(req["authorized"])
            self.assertNotIn("multipart_error", req)
            self.assertRegex(req["headers"]["Content-Type"], r"^multipart/form-data; boundary=[0-9a-f]{60}$")
            self.assertEqual([p["name"] for p in req["parts"]], PARTS)
            values = {p["name"]: p.get("value") for p in req["parts"][1:]}
            path = Path(values["filePath"])
            rel = str(path.relative_to(self.cwd / "dist"))
            seen.add(rel)
            self.assertEqual(req["parts"][0]["filename"], path.name)
            self.assertEqual(req["parts"][0]["content_type"], "application/octet-stream")
            self.assertEqual(values, {
                "releaseName": "1.0", "productType": "web", "appToken": self.app_token,
                "overwrite": "true", "jsName": WEB_MAPS[rel], "filePath": str(path),
                "size": str((WEB_DIST / rel).stat().st_size)})
            self.assertEqual(self.stored(path.name, path), (WEB_DIST / rel).read_bytes())
        self.assertEqual(seen, set(WEB_MAPS))

    def test_no_overwrite_reports_files_already_there(self):
        run = self.upload("1.0", str(WEB_DIST), "--sourcemap")
        self.assertEqual(run.code, 0)
        run = self.upload("1.0", str(WEB_DIST), "--sourcemap", "--no-overwrite")
        self.assertEqual((run.stderr, run.code), ("", 0))
        self.assertEqual(sorted(table_rows(run.stdout)),
                         sorted([str(WEB_DIST / rel), "success", "file already existed.", js]
                                for rel, js in WEB_MAPS.items()))
        self.assertEqual([r["parts"][4]["value"] for r in self.uploads()[-6:]], ["false"] * 6)

    def test_extensions_choose_the_files_without_pairing(self):
        run = self.upload("1.0", str(WEB_DIST / "axios"), "--ext", ".map,.cjs")
        self.assertEqual(run.code, 0)
        rels = ["dist/axios.min.js.map", "dist/browser/axios.cjs", "dist/browser/axios.cjs.map",
                "dist/esm/axios.min.js.map"]
        self.assertReport(run, [WEB_DIST / "axios" / r for r in rels],
                          [[str(WEB_DIST / "axios" / r), "success", "uploaded.", ""] for r in rels])
        # Every file without options; a single file as the path.
        run = self.upload("1.0", str(WEB_DIST / "jquery"), str(WEB_DIST / "README.md"))
        self.assertIn("Files to upload:\n%s\n%s\n%s\n%s\n%s\n\n" % (
            WEB_DIST / "jquery/LICENSE.txt", WEB_DIST / "jquery/dist/jquery.js",
            WEB_DIST / "jquery/dist/jquery.min.js", WEB_DIST / "jquery/dist/jquery.min.map",
            WEB_DIST / "README.md"), run.stdout)
        self.assertEqual(len(table_rows(run.stdout)), 5)

    def test_connections_are_reused_by_all_workers(self):
        before = self.service.stats()["connections"]
        run = self.upload("1.0", str(WEB_DIST))
        self.assertEqual(run.code, 0)
        self.assertEqual(len(table_rows(run.stdout)), 18)
        self.assertLessEqual(self.service.stats()["connections"] - before, 5)


class ReleaseUploadTest(ReleaseUploadCase):
    def test_an_empty_directory(self):
        (self.cwd / "empty").mkdir()
        run = self.upload("1.0", "empty")
        self.assertEqual((run.stderr, run.code), ('Error: no files found in "empty"\n', 1))
        self.assertEqual(run.stdout, (
            "Analyzing files...\nFiles to upload:\n\nBegin uploading...\nCannot find files to upload.\n"
            "Upload Result:\n"
            "+----------+--------+---------+-----------------+\n"
            "| FILEPATH | STATUS | MESSAGE | MAPPING JS FILE |\n"
            "+----------+--------+---------+-----------------+\n"
            "+----------+--------+---------+-----------------+\n"))
        self.assertEqual(self.uploads(), [])

    def test_a_missing_path_is_named_and_the_others_are_uploaded(self):
        self.write("maps/a.map")
        missing = self.cwd / "missing"
        error = "lstat {0}: no such file or directory".format(missing)
        for args in (["maps", str(missing)], [str(missing), "maps"]):
            with self.subTest(args=args):
                run = self.upload("1.0", *args)
                self.assertEqual(run.non_log_stderr(), [
                    "Cannot read file path: {0}, ignore.".format(missing),
                    "Error: 1 path could not be read or unpacked and was left out: " + error])
                self.assertEqual(run.log(), [("WRN", error)])
                self.assertEqual(run.code, 1)
                self.assertEqual(table_rows(run.stdout), [[str(self.cwd / "maps/a.map"), "success", "uploaded.", ""]])

    def test_mini_program_packages(self):
        self.configure(product_type="mp")
        pkg = self.cwd / "pkg"
        pkg.mkdir()
        with zipfile.ZipFile(pkg / "app.zip", "w", zipfile.ZIP_DEFLATED) as z:
            # Real packages name their entries with a leading "/".
            z.writestr("/__FULL__/app-service.js", "var a;\n//# sourceMappingURL=app-service.js.map\n")
            z.writestr("/__FULL__/app-service.js.map", '{"version":3,"file":"app-service.js"}')
            z.writestr("/__APP__/pages/index/index.js.map", '{"version":3}')
        # Left over from an earlier run that ended early: reused, and walked twice.
        self.write("pkg/app_tmp/__FULL__/app-service.js.map", "OLD CONTENT, REPLACED")
        self.write("pkg/app_tmp/old.js.map", "{}")
        # A hostile package: entries that climb out, and a link to write through.
        with zipfile.ZipFile(pkg / "evil.zip", "w") as z:
            z.writestr("fine.map", "{}")
            z.writestr("../../outside.map", "evil")
        link = zipfile.ZipInfo("link")
        link.external_attr = (0o120777 << 16)
        with zipfile.ZipFile(pkg / "linked.zip", "w") as z:
            z.writestr(link, str(self.root))
            z.writestr("link/outside.map", "evil")
        outside = lambda: sorted(str(p) for p in self.root.rglob("*") if p != pkg and pkg not in p.parents)
        before = outside()

        run = self.upload("1.0", "pkg", "--sourcemap")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(run.non_log_stderr(), [])
        self.assertEqual(run.log(), [
            ("INF", "pkg/app_tmp is taken, extracting pkg/app.zip into pkg/app_tmp_2"),
            ("WRN", "skip entry ../../outside.map of pkg/evil.zip: outside.map: Illegal file path"),
            ("WRN", "skip entry link of pkg/linked.zip: pkg/linked_tmp/link: symbolic links are not "
                    "extracted")])
        old, tmp = pkg / "app_tmp", pkg / "app_tmp_2"
        self.assertIn(
            "Analyzing files...\n"
            "Extraction of {0}/app.zip started!\n"
            "Extracting file: /__FULL__/app-service.js\n"
            "Extracting file: /__FULL__/app-service.js.map\n"
            "Extracting file: /__APP__/pages/index/index.js.map\n"
            "Extraction of {0}/app.zip finished!\n"
            "Extraction of {0}/evil.zip started!\n"
            "Extracting file: fine.map\n"
            "Extraction of {0}/evil.zip finished!\n"
            "Extraction of {0}/linked.zip started!\n"
            "Extracting file: link/outside.map\n"
            "Extraction of {0}/linked.zip finished!\n"
            "Files to upload:\n".format("pkg"), run.stdout)
        # The user's folder of the taken name is walked as part of pkg and left as it was; the
        # run extracts into a folder of its own. Maps pair by base name, so both
        # app-service.js.map files pair with the one JavaScript file that declares the name.
        files = [old / "__FULL__/app-service.js.map", old / "old.js.map",
                 tmp / "__APP__/pages/index/index.js.map", tmp / "__FULL__/app-service.js.map",
                 pkg / "evil_tmp/fine.map", pkg / "linked_tmp/link/outside.map"]
        self.assertReport(run, files, [
            [str(old / "__FULL__/app-service.js.map"), "success", "uploaded.", "__FULL__/app-service.js"],
            [str(old / "old.js.map"), "success", "uploaded.", ""],
            [str(tmp / "__APP__/pages/index/index.js.map"), "success", "uploaded.", ""],
            [str(tmp / "__FULL__/app-service.js.map"), "success", "uploaded.", "__FULL__/app-service.js"],
            [str(pkg / "evil_tmp/fine.map"), "success", "uploaded.", ""],
            [str(pkg / "linked_tmp/link/outside.map"), "success", "uploaded.", ""]])
        self.assertEqual(self.stored("app-service.js.map", tmp / "__FULL__/app-service.js.map"),
                         b'{"version":3,"file":"app-service.js"}')
        self.assertEqual((old / "__FULL__/app-service.js.map").read_text(), "OLD CONTENT, REPLACED")
        # Every extraction folder the run made is gone, the user's is not; the hostile packages
        # wrote nothing outside theirs.
        self.assertEqual(sorted(os.listdir(pkg)), ["app.zip", "app_tmp", "evil.zip", "linked.zip"])
        self.assertFalse(any(p.name == "outside.map" for p in self.root.rglob("*")))
        self.assertEqual(outside(), before)

    def test_extraction_directories_go_also_when_a_walk_fails(self):
        # An extraction directory that vanishes between its extraction and its walk cannot be
        # read, and the run ends with status 1. Here it is deleted
        # while the program is held up writing the extraction lines of a large hostile ZIP
        # (more than the pipe holds), which adds no directory to walk.
        self.configure(product_type="mp")
        inner = self.root / "inner.zip"
        with zipfile.ZipFile(inner, "w") as z:
            z.writestr("a.js.map", "{}")
        with zipfile.ZipFile(self.cwd / "app.zip", "w") as z:
            z.write(inner, "inner.zip")
            z.writestr("noise.zip", self.noise_zip())
        env = {**self.base_env()}

        def small_disk():
            # The last entry of noise.zip does not fit, so that archive is refused.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (2 << 20, 2 << 20))
        p = subprocess.Popen([BIN, "release", "upload", "1.0", "app.zip", "--sourcemap"], cwd=str(self.cwd),
                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=small_disk)
        inner_tmp = self.cwd / "app_tmp" / "inner_tmp"
        for line in p.stdout:
            if line == b"Extraction of app_tmp/inner.zip finished!\n":
                shutil.rmtree(inner_tmp)
                break
        rest = p.stdout.read()
        stderr = p.stderr.read().decode()
        code = p.wait(timeout=60)
        p.stdout.close()
        p.stderr.close()
        self.assertIn(b"Extraction of app_tmp/noise.zip started!\n", rest)
        refused = "write app_tmp/noise_tmp/z.big: file too large"
        gone = "lstat app_tmp/inner_tmp: no such file or directory"
        self.assertEqual(Run("", stderr, code).non_log_stderr(), [
            "Cannot read file path: app_tmp/inner_tmp, ignore.",
            'Error: no source maps (.map files) found in "app.zip"',
            "2 paths could not be read or unpacked and were left out: archive app_tmp/noise.zip: "
            + refused + "; " + gone])
        self.assertEqual(Run("", stderr, code).log(), [
            ("WRN", "archive app_tmp/noise.zip refused: " + refused), ("WRN", gone)])
        self.assertEqual(code, 1)
        self.assertEqual(self.uploads(), [])
        # Removed although the run failed, as on every other way out.
        self.assertFalse((self.cwd / "app_tmp").exists())

    @staticmethod
    def noise_zip():
        """A ZIP of about 1 MB whose extraction prints about 400 kB and then needs 4 MiB of disk
        for its last entry."""
        import io
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as z:
            for i in range(5000):
                z.writestr("n/%s%05d" % ("x" * 60, i), "")
            z.writestr("z.big", bytes(4 << 20), zipfile.ZIP_DEFLATED)
        return buf.getvalue()


class FailedUploadTest(ReleaseUploadCase):
    def assertFiveAttempts(self, run, path):
        lines = [l for l in run.stdout.splitlines() if l.endswith("uploading file: %s" % path)]
        self.assertEqual(lines, ["uploading file: %s" % path] + ["retry uploading file: %s" % path] * 4)

    def test_service_answers_1005_on_every_attempt(self):
        self.write("maps/a.map")
        self.service.set_rules({"path": UPLOAD, "code": 1005})
        run = self.upload("1.0", "maps", testing=True)
        self.assertEqual((run.stderr, run.code), ("Error: 1 of 1 file was not uploaded\n", 1))
        path = self.cwd / "maps/a.map"
        self.assertFiveAttempts(run, path)
        self.assertEqual(self.wait_log(), [1, 2, 3, 4])
        self.assertEqual(table_rows(run.stdout), [[str(path), "fail", "file server error.", ""]])
        self.assertEqual(len(self.uploads()), 5)

    def test_status_other_than_200(self):
        self.write("maps/a.map")
        self.write("maps/b.map")
        self.service.set_rules({"path": UPLOAD, "http_status": 503})
        run = self.upload("1.0", "maps", "--log-level", "debug", testing=True)
        self.assertEqual((run.non_log_stderr(), run.code), (["Error: 2 of 2 files were not uploaded"], 1))
        for name in ("a.map", "b.map"):
            path = self.cwd / "maps" / name
            self.assertFiveAttempts(run, path)
            # Each failed attempt is logged with its reason at debug level.
            self.assertEqual(
                [m for lvl, m in run.log() if str(path) in m],
                ["upload attempt %d of %s failed: API request error.Response error.statusCode: 503" % (i, path)
                 for i in range(1, 6)])
        self.assertEqual(sorted(self.wait_log()), [1, 1, 2, 2, 3, 3, 4, 4])
        self.assertEqual(sorted(table_rows(run.stdout)), [
            [str(self.cwd / "maps/a.map"), "fail", "statusCode: 503", ""],
            [str(self.cwd / "maps/b.map"), "fail", "statusCode: 503", ""]])

    def test_a_service_that_never_answers(self):
        self.write("maps/a.map")
        self.service.set_rules({"path": UPLOAD, "delay": 30})
        started = time.monotonic()
        run = self.upload("1.0", "maps", testing=True, env={"QUELORA_TEST_STALL_TIMEOUT_MS": "300"})
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual((run.stderr, run.code), ("Error: 1 of 1 file was not uploaded\n", 1))
        path = self.cwd / "maps/a.map"
        self.assertFiveAttempts(run, path)
        self.assertEqual(self.wait_log(), [1, 2, 3, 4])
        self.assertEqual(table_rows(run.stdout), [[str(path), "fail", "no progress for 300 ms", ""]])

    def test_a_service_that_cannot_be_reached(self):
        port = free_port()
        self.configure(beacon="http://127.0.0.1:%d" % port)
        self.write("maps/a.map")
        run = self.upload("1.0", "maps", testing=True)
        self.assertEqual((run.stderr, run.code), ("Error: 1 of 1 file was not uploaded\n", 1))
        self.assertEqual(table_rows(run.stdout), [
            [str(self.cwd / "maps/a.map"), "fail", "connection refused by 127.0.0.1:%d" % port, ""]])

    def test_a_file_deleted_after_the_walk(self):
        if not TESTING_BIN or not os.path.exists(TESTING_BIN):
            self.skipTest("QUELORA_TESTING_BIN is not set to a built quelora-cli-testing")
        # Five files keep the five workers busy for a while; the sixth is deleted as soon as
        # the uploads begin, before any worker is free to open it.
        for i in range(5):
            self.write("maps/a%d.map" % i)
        gone = self.write("maps/z.map")
        self.service.set_rules({"path": UPLOAD, "delay": 1.5, "times": 5})
        env = {**self.base_env(), "QUELORA_TEST_WAIT_LOG": str(self.waits)}
        p = subprocess.Popen([TESTING_BIN, "release", "upload", "1.0", "maps"], cwd=str(self.cwd), env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = []
        for line in p.stdout:
            lines.append(line)
            if line == "Begin uploading...\n":
                gone.unlink()
        stderr = p.stderr.read()
        code = p.wait(timeout=60)
        p.stdout.close()
        p.stderr.close()
        stdout = "".join(lines)
        self.assertEqual((stderr, code), ("Error: 1 of 6 files were not uploaded\n", 1))
        self.assertIn("Files to upload:\n" + "".join("%s\n" % (self.cwd / "maps" / ("a%d.map" % i)) for i in range(5))
                      + "%s\n\n" % gone, stdout)
        self.assertFiveAttempts(type("R", (), {"stdout": stdout})(), gone)
        self.assertEqual(self.wait_log(), [1, 2, 3, 4])
        rows = sorted(table_rows(stdout))
        self.assertEqual(rows[-1], [str(gone), "fail", "open maps/z.map: no such file or directory", ""])
        self.assertEqual([r[1:3] for r in rows[:5]], [["success", "uploaded."]] * 5)
        # Nothing was sent for the deleted file.
        self.assertEqual(sorted(r["parts"][0]["filename"] for r in self.uploads()), ["a%d.map" % i for i in range(5)])

    def test_the_shipped_program_really_waits(self):
        self.write("maps/a.map")
        self.service.set_rules({"path": UPLOAD, "code": 1005, "times": 1})
        started = time.monotonic()
        run = self.upload("1.0", "maps", env={"QUELORA_TEST_WAIT_LOG": str(self.waits)})
        self.assertGreaterEqual(time.monotonic() - started, 1.0)
        self.assertEqual(run.code, 0)
        self.assertEqual(table_rows(run.stdout), [[str(self.cwd / "maps/a.map"), "success", "uploaded.", ""]])
        self.assertFalse(self.waits.exists())


def dry_run_rows(stdout):
    """(path, size, js file) of each row of the dry run's table."""
    lines = stdout.split("Files to upload:\n", 1)[1].splitlines()
    return [tuple(c.strip() for c in l[1:-1].split("|")) for l in lines[3:] if l.startswith("|")]


class PreviewTest(ReleaseUploadCase):
    """--dry-run and --json: what would be sent, and results a program can read."""

    def run_bytes(self, *args, binary=BIN):
        p = subprocess.run([binary, "release", "upload", *args], cwd=str(self.cwd), env=self.base_env(),
                           input=b"", capture_output=True, timeout=120)
        self.assertNotIn(TOKEN.encode(), p.stdout + p.stderr)
        return p

    @unittest.skipUnless(WEB_DIST.is_dir(), "no shared test data at %s" % WEB_DIST)
    def test_dry_run_sends_nothing_needs_no_configuration_and_leaves_nothing(self):
        (self.cwd / ".queloraclirc.toml").unlink()
        shutil.copytree(WEB_DIST, self.cwd / "dist")
        pkg = self.cwd / "pkg"
        pkg.mkdir()
        with zipfile.ZipFile(pkg / "app.zip", "w") as z:
            z.writestr("/__APP__/pages/index.js", "x;\n//# sourceMappingURL=index.js.map\n")
            z.writestr("/__APP__/pages/index.js.map", "{}")
            z.writestr("/__FULL__/app-service.js.map", '{"version":3}')
        sent = len(self.service.requests())

        run = self.upload("1.0", "dist", "pkg", "--sourcemap", "--dry-run", "--product-type", "mp")
        self.assertEqual((run.stderr, run.code), ("", 0))
        self.assertEqual(len(self.service.requests()), sent)
        self.assertFalse((pkg / "app_tmp").exists())
        tmp = pkg / "app_tmp"
        web = expected_pairs(self.cwd / "dist")
        want = [(str(self.cwd / "dist" / rel), str((WEB_DIST / rel).stat().st_size), web[rel])
                for rel in (os.path.relpath(p, self.cwd / "dist") for p in walk(self.cwd / "dist")) if rel in web]
        want += [(str(tmp / "__APP__/pages/index.js.map"), "2", "__APP__/pages/index.js"),
                 (str(tmp / "__FULL__/app-service.js.map"), "13", "")]
        self.assertEqual(dry_run_rows(run.stdout), want)
        unpaired = sum(1 for w in want if not w[2])
        self.assertEqual(run.stdout.splitlines()[-1],
                         "Dry run: %d files, %d bytes, %d unpaired source maps. Nothing was sent."
                         % (len(want), sum(int(w[1]) for w in want), unpaired))
        self.assertTrue(run.stdout.startswith("Analyzing files...\nExtraction of pkg/app.zip started!\n"))

    def test_dry_run_json_keeps_awkward_names_and_nothing_found_fails(self):
        d = self.cwd / "d"
        d.mkdir()
        awkward = b'we"ird\\ \t\x01name\xff\xc3\xa9.js.map'
        (d / os.fsdecode(awkward)).write_bytes(b"{}")
        (d / "app.js").write_bytes(b"//# sourceMappingURL=" + awkward + b"\n")
        p = self.run_bytes("1.0", "d", "--sourcemap", "--dry-run", "--json")
        self.assertEqual(p.returncode, 0, p.stderr)
        got = json.loads(p.stdout)
        self.assertEqual(len(got), 1)
        self.assertEqual(got[0]["path"].encode("utf-8", "surrogateescape"), bytes(d) + b"/" + awkward)
        self.assertEqual({k: v for k, v in got[0].items() if k != "path"}, {
            "size": 2, "jsName": "app.js", "success": None, "code": None, "message": "not sent (dry run)"})
        self.assertIn(b"Analyzing files...\n", p.stderr)
        self.assertIn(b"Dry run: 1 file, 2 bytes, 0 unpaired source maps. Nothing was sent.\n", p.stderr)

        (self.cwd / "empty").mkdir()
        p = self.run_bytes("1.0", "empty", "--dry-run", "--json")
        self.assertEqual((p.stdout, p.returncode), (b"[]\n", 1))
        run = self.upload("1.0", "empty", "--dry-run")
        self.assertEqual((run.stderr, run.code), ("", 1))
        self.assertTrue(run.stdout.endswith("Dry run: 0 files, 0 bytes, 0 unpaired source maps. Nothing was sent.\n"))

    def test_json_results_of_an_upload(self):
        names = ['q"uote.map', "tab\tand\x01ctl.map"]
        (self.cwd / "maps").mkdir()
        for name in names:
            (self.cwd / "maps" / name).write_bytes(b"{}")
        p = self.run_bytes("1.0", "maps", "--json")
        self.assertEqual(p.returncode, 0, p.stderr)
        got = json.loads(p.stdout)
        self.assertEqual(got, [{"path": str(self.cwd / "maps" / n), "size": 2, "jsName": "", "success": True,
                                "code": 200, "message": "uploaded."} for n in sorted(names)])
        # The progress and the file list went to standard error.
        self.assertIn(b"uploading file: ", p.stderr)
        self.assertIn(b"Files to upload:", p.stderr)

        self.service.set_rules({"path": UPLOAD, "code": 1005})
        if not TESTING_BIN or not os.path.exists(TESTING_BIN):
            self.skipTest("QUELORA_TESTING_BIN is not set to a built quelora-cli-testing")
        p = self.run_bytes("1.0", "maps/" + names[0], "--json", binary=TESTING_BIN)
        got = json.loads(p.stdout)
        self.assertIn('Fail to upload q"uote.map, exceed max retry times', got[0].pop("error"))
        self.assertEqual(got, [{"path": str(self.cwd / "maps" / names[0]), "size": 2, "jsName": "",
                                "success": False, "code": 1005, "message": "file server error."}])


if __name__ == "__main__":
    unittest.main()


class UnderFireTest(ReleaseUploadCase):
    """What a killed run leaves, what cannot be read or unpacked, and hostile file names: the
    run uploads what it can, names what it left out and ends with status 1."""

    def test_a_killed_runs_cut_short_files_are_never_uploaded(self):
        self.configure(product_type="mp")
        pkg = self.cwd / "pkg"
        pkg.mkdir()
        whole = b'"' + os.urandom(3 << 19).hex().encode() + b'"'  # 3 MiB that barely compress
        with zipfile.ZipFile(pkg / "app.zip", "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("big.js.map", whole)

        def killed_at_one_mebibyte():
            # SIGXFSZ's default action ends the process in the middle of the entry, as SIGKILL
            # or a power cut would.
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
        p = subprocess.run([BIN, "release", "upload", "1.0", "pkg", "--sourcemap"], cwd=str(self.cwd),
                           env=self.base_env(), input="", capture_output=True, preexec_fn=killed_at_one_mebibyte)
        self.assertEqual(p.returncode, -signal.SIGXFSZ, p.stderr)
        cut = pkg / "app_tmp" / "big.js.map"
        self.assertLess(cut.stat().st_size, len(whole))

        run = self.upload("1.0", "pkg", "--sourcemap")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertIn(("WRN", "skip pkg/app_tmp: an unpacking into it was cut short (pkg/app_tmp.quelora-cli-unpacking "
                              "marks it); remove the folder and pkg/app_tmp.quelora-cli-unpacking"), run.log())
        fresh = pkg / "app_tmp_2" / "big.js.map"
        self.assertEqual([r[0] for r in table_rows(run.stdout)], [str(self.cwd / fresh)])
        self.assertEqual(self.stored("big.js.map", self.cwd / fresh), whole)
        self.assertEqual(sorted(os.listdir(pkg)), ["app.zip", "app_tmp", "app_tmp.quelora-cli-unpacking"])

    def deep_tree(self, top, depth=24):
        """A folder chain below `top` whose path is longer than the system allows (PATH_MAX),
        built a step at a time; nothing at its end can be reached by its path."""
        name = "d" * 200
        fd = os.open(top, os.O_RDONLY)
        try:
            for _ in range(depth):
                os.mkdir(name, dir_fd=fd)
                nxt = os.open(name, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = nxt
            with open(os.open("deep.js.map", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "w") as f:
                f.write("{}")
        finally:
            os.close(fd)
        return top / name

    def test_what_cannot_be_read_is_named_and_the_walk_goes_on(self):
        (self.cwd / "a").mkdir()
        deep = self.deep_tree(self.cwd / "a")
        self.write("a/z.js.map")  # after the deep folder in the walk
        self.write("b/b.js.map")
        run = self.upload("1.0", "a", "b")
        self.assertEqual(run.code, 1, run.stderr)
        self.assertEqual(sorted(r[0] for r in table_rows(run.stdout)),
                         [str(self.cwd / "a/z.js.map"), str(self.cwd / "b/b.js.map")])
        warnings = [m for level, m in run.log() if level == "WRN"]
        self.assertEqual(len(warnings), 1, run.stderr)
        self.assertTrue(warnings[0].startswith("lstat a/" + deep.name + "/")
                        and warnings[0].endswith(": file name too long"), warnings)
        self.assertIn("Error: 1 path could not be read or unpacked and was left out: " + warnings[0],
                      run.stderr)
        self.assertEqual(run.code, 1)
        self.assertEqual(self.upload("1.0", "a", "b", "--allow-failure").code, 0)

        # With only what cannot be read, --json still prints its document.
        only = self.cwd / "c"
        only.mkdir()
        self.deep_tree(only)
        run = self.upload("1.0", "c", "--json")
        self.assertEqual((json.loads(run.stdout), run.code), ([], 1), run.stderr)

    def test_a_package_that_cannot_be_unpacked_fails_the_run(self):
        self.configure(product_type="mp")
        self.write("pkg/plain.js.map")
        with zipfile.ZipFile(self.cwd / "pkg" / "app.zip", "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("big.js.map", os.urandom(4 << 20))

        def full_disk():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
        p = subprocess.run([BIN, "release", "upload", "1.0", "pkg", "--sourcemap"], cwd=str(self.cwd),
                           env=self.base_env(), input="", capture_output=True, text=True, preexec_fn=full_disk)
        run = Run(p.stdout, p.stderr, p.returncode)
        self.assertEqual(run.code, 1, run.stderr)
        self.assertEqual(table_rows(run.stdout), [[str(self.cwd / "pkg/plain.js.map"), "success", "uploaded.", ""]])
        why = "write pkg/app_tmp/big.js.map: file too large"
        self.assertIn(("WRN", "archive pkg/app.zip refused: " + why), run.log())
        self.assertIn("Error: 1 path could not be read or unpacked and was left out: archive pkg/app.zip: "
                      + why + "\n", run.stderr)
        self.assertEqual(sorted(os.listdir(self.cwd / "pkg")), ["app.zip", "plain.js.map"])


class HeaderValueTest(CliTestCase):
    """A file name holding CR, LF or a quote reaches the service as that one name, read by a
    multipart reader of Python's own (the email package) rather than the local service's."""

    def test_hostile_file_names_stay_one_field(self):
        import email.parser
        import email.policy
        import http.server
        import threading
        bodies = []

        class Capture(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                bodies.append((self.headers["Content-Type"], body))
                reply = b'{"code":200,"msg":"success"}'
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Capture)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.write_config("[auth]\ntoken = 't'\n\n[base]\napp_token = 'app'\nbeacon = 'http://127.0.0.1:%d'\n"
                          "product_type = 'web'\n" % server.server_address[1])
        name = 'a.js\r\nX-Evil: 1\r\n\r\nEVIL\r\n"x.map'
        (self.cwd / "d").mkdir()
        (self.cwd / "d" / name).write_bytes(b"REAL CONTENT")
        run = self.run_cli("release", "upload", "1.0", "d")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(len(bodies), 1)
        ctype, body = bodies[0]
        msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
        parts = {p.get_param("name", header="content-disposition"): p for p in msg.iter_parts()}
        file = parts["file"]
        self.assertEqual(file.get_filename(), "a.js%0D%0AX-Evil: 1%0D%0A%0D%0AEVIL%0D%0A%22x.map")
        self.assertEqual(file.get_content_type(), "application/octet-stream")
        self.assertEqual(file.get_payload(decode=True), b"REAL CONTENT")
        self.assertEqual(parts["filePath"].get_payload(decode=True).decode(), str(self.cwd / "d" / name))
