"""upload --platform harmonyosnext against the local service: the bundle's entries as the
service stored them, --no-upload, --remove-output, nothing to collect, failing uploads with
retries, runs that share an output directory, and no collection directory ever left behind. The
pipeline's own logic (the app token in the URL, each early end) is tested once, in
tests/unit/bundle."""

import datetime
import json
import os
import resource
import signal
import subprocess
import sys
import time
import unittest
import urllib.parse
import zipfile
from pathlib import Path

from harness import BIN, BUILD_DIR, SOURCE_DIR, CliTestCase, Run, as_unprivileged_user
from service import encode, shared_service_case

TOKEN = "tok-upload-7d1e"
BUNDLE_PATH = "/app-api/symbol/appkey/"
# The build with test-only settings (no real sleeping between retries, short stall limit).
TESTING_BIN = os.environ.get("QUELORA_TESTING_BIN", "")
MAKE_PROJECT = SOURCE_DIR / "tests" / "fixtures" / "harmony" / "make_project.py"
# What follows a missing version or build id: the flags, and where a project keeps the two.
VERSION_HINT = ("ERR", 'pass --app-version <version> and --build-id <id>, or set them in the project\'s '
                'AppScope/app.json5: app.versionName, and app.appEnvironments: '
                '[{ name: "quelora_build_id", value: "<id>" }]')


def entries(zip_path):
    with zipfile.ZipFile(zip_path) as z:
        return [(i.filename, z.read(i.filename)) for i in z.infolist()]


class UploadTestCase(shared_service_case(CliTestCase)):
    service_token = TOKEN

    def setUp(self):
        super().setUp()
        self.out = self.root / "out"
        self.write_config(
            "[auth]\ntoken = '%s'\n\n[base]\napp_token = '%s'\nbeacon = '%s'\nproduct_type = 'app'\n"
            % (TOKEN, self.app_token, self.service.url)
        )
        # A plain directory of hand-placed debug files (collected as a normal path).
        self.plain = self.root / "plain"
        (self.plain / "maps").mkdir(parents=True)
        (self.plain / "maps" / "Entry.SourceMap.map").write_bytes(b'{"version":3}')
        (self.plain / "maps" / "other.txt").write_bytes(b"not collected")
        (self.plain / "nameCache.json").write_bytes(b'{"names":[]}')

    def upload(self, *args, binary=None, env=None, timeout=120):
        argv = ["upload", "--platform", "harmonyosnext", "--output", str(self.out), *args]
        if binary:
            run = self._run_with(binary, argv, env)
        else:
            run = self.run_cli(*argv, env=env, timeout=timeout)
        for text in (run.stdout, run.stderr):
            self.assertNotIn(TOKEN, text)
        # Progress is for terminals only: a pipe gets the log lines alone.
        self.assertEqual(run.non_log_stderr(), [])
        # Whatever happened, no collection directory stays behind.
        if self.out.exists():
            left = [p.name for p in self.out.iterdir() if p.name.startswith("QueloraSymbol_")]
            self.assertEqual(left, [], run.stderr)
        return run

    def _run_with(self, binary, argv, env):
        p = subprocess.run([binary, *argv], cwd=str(self.cwd), env={**self.base_env(), **(env or {})},
                           capture_output=True, text=True, timeout=120, input="")
        from harness import Run
        return Run(p.stdout, p.stderr, p.returncode)

    def bundle_requests(self, app_token=None):
        """Bundle uploads the service received for this test's app token."""
        path = BUNDLE_PATH + urllib.parse.quote(app_token or self.app_token, safe="$&+:=@")
        return [r for r in self.service.requests() if r["path"] == path]

    def stored_bundle(self, app_token, name):
        d = self.service.data_dir / "bundles" / encode(app_token) / encode(name)
        fields = json.loads((d / "fields.json").read_text())
        return fields, (d / "content").read_bytes()

    def out_files(self):
        return sorted(p.name for p in self.out.iterdir()) if self.out.exists() else []


class NormalPathTest(UploadTestCase):
    def test_uploaded_bundle_as_the_service_stored_it(self):
        run = self.upload("--module", "entry", "--package", "com/demo", "--app-version", "1.0.0",
                          "--build-id", "b7", str(self.plain))
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(run.stdout, "")
        bundle = self.out / "QueloraSymbol&1.0.0&b7.zip"
        log = run.log()
        self.assertIn(("INF", "normal path detected: " + str(self.plain)), log)
        self.assertIn(("INF", "bundle file created: " + str(bundle)), log)
        self.assertEqual(log[-1], ("INF", "bundle file uploaded"))
        self.assertEqual([l for l in log if l[0] in ("WRN", "ERR")], [])

        want = [
            ("hSourceMap/", b""),
            ("hSourceMap/entry&com+demo&Entry.SourceMap.map", b'{"version":3}'),
            ("hSymbol/", b""),
            ("nameCache/", b""),
            ("nameCache/entry&com+demo&nameCache.json", b'{"names":[]}'),
        ]
        self.assertEqual(entries(bundle), want)
        fields, content = self.stored_bundle(self.app_token, bundle.name)
        self.assertEqual(content, bundle.read_bytes())
        self.assertEqual(fields, {"filename": bundle.name, "appToken": self.app_token,
                                  "buildVersion": "b7", "shortVersion": "1.0.0"})

    def test_no_upload_and_remove_output(self):
        cases = [
            (["--no-upload"], True, [], 0),
            (["--no-upload", "--remove-output"], False, [("INF", "bundle file removed successfully")], 0),
            (["--remove-output"], False,
             [("INF", "bundle file uploaded"), ("INF", "bundle file removed successfully")], 1),
        ]
        for extra, kept, tail, sent in cases:
            with self.subTest(extra=extra):
                before = len(self.bundle_requests())
                run = self.upload("--module", "m", "--package", "p", "--sourcemap",
                                  "--app-version", "2", "--build-id", "x", *extra, str(self.plain))
                self.assertEqual(run.code, 0, run.stderr)
                bundle = self.out / "QueloraSymbol&2&x.zip"
                created = run.log().index(("INF", "bundle file created: " + str(bundle)))
                self.assertEqual(run.log()[created + 1:], tail)
                self.assertEqual(self.out_files(), [bundle.name] if kept else [])
                self.assertEqual(len(self.bundle_requests()) - before, sent)
                if kept:
                    self.assertEqual([n for n, _ in entries(bundle)],
                                     ["hSourceMap/", "hSourceMap/m&p&Entry.SourceMap.map"])

    def test_nothing_to_collect(self):
        empty = self.root / "empty"
        empty.mkdir()
        run = self.upload("--module", "m", "--package", "p", "--app-version", "1", "--build-id", "2",
                          str(empty), str(self.root / "missing"))
        self.assertEqual(run.code, 1, run.stderr)
        self.assertEqual(run.log()[-1], (
            "ERR", "fail to process paths: [%s %s], error: no files to collect"
            % (empty, self.root / "missing")))
        # The warning before it names where the run looked and what it looked for there.
        level, hint = run.log()[-2]
        self.assertEqual(level, "WRN")
        self.assertTrue(hint.startswith("nothing collected from %s, %s; looked for, in a project "
                                        "(AppScope/app.json5" % (empty, self.root / "missing")), hint)
        self.assertIn("build/default/intermediates/libs/default/<arch>/*.so", hint)
        self.assertEqual(self.out_files(), [])
        self.assertEqual(self.bundle_requests(), [])

    def test_version_and_build_id_needed(self):
        run = self.upload("--module", "m", "--package", "p", "--app-version", "3", str(self.plain))
        self.assertEqual(run.code, 1, run.stderr)
        self.assertEqual(run.log()[-2:], [(
            "ERR", "version and build-id must be specified, version: 3, build-id: "), VERSION_HINT])
        self.assertEqual(self.out_files(), [])

    def test_relative_path_in_the_working_directory_first(self):
        (self.cwd / "rel-maps").mkdir()
        (self.cwd / "rel-maps" / "a.sourcemap.map").write_text("{}")
        run = self.upload("--module", "m", "--package", "p", "--app-version", "1", "--build-id", "2",
                          "--no-upload", "rel-maps")
        self.assertIn(("INF", "normal path detected: " + str(self.cwd / "rel-maps")), run.log())
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([n for n, _ in entries(self.out / "QueloraSymbol&1&2.zip")],
                         ["hSourceMap/", "hSourceMap/m&p&a.sourcemap.map", "hSymbol/", "nameCache/"])
        # Beside the program only when the working directory lacks the path: the tests folder
        # lies beside the build's program as "tests".
        run = self.upload("--no-upload", "--app-version", "1", "--build-id", "2", "tests")
        beside = str(Path(BIN).resolve().parent / "tests")
        self.assertIn(("INF", "path tests not found in the working directory, using " + beside
                       + " beside the program"), run.log())


    def test_progress_line_on_a_terminal(self):
        import pty
        import select
        master, slave = pty.openpty()
        argv = [BIN, "upload", "--platform", "harmonyosnext", "--output", str(self.out), "--module", "m",
                "--package", "p", "--app-version", "1", "--build-id", "2", str(self.plain)]
        p = subprocess.Popen(argv, cwd=str(self.cwd), env=self.base_env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        chunks = []
        while True:
            ready, _, _ = select.select([master], [], [], 60)
            if not ready:
                break
            try:
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            chunks.append(data)
        p.wait(timeout=60)
        os.close(master)
        screen = b"".join(chunks).decode("utf-8", "replace")
        self.assertEqual(p.returncode, 0, screen)
        self.assertRegex(screen, r"uploading: [0-9.]+/[0-9.]+ MB, [0-9.]+ MB/s")
        # The last log line comes after the status line was cleared, and nothing is redrawn
        # after it.
        tail = screen[screen.rindex("uploading:"):]
        self.assertIn("bundle file uploaded", tail)
        self.assertNotIn("uploading:", tail[len("uploading:"):])


class UnderFireTest(UploadTestCase):
    """What cannot be read is left out and named, and the run fails; the run's own output is
    never collected again."""

    def test_unreadable_source_map_and_shared_object_fail_the_run(self):
        hidden_map = self.plain / "maps" / "Hidden.SourceMap.map"
        hidden_so = self.plain / "arm64-v8a" / "libhidden.so"
        hidden_so.parent.mkdir()
        hidden_map.write_bytes(b'{"version":3}')
        hidden_so.write_bytes(b"\x7fELF")
        for path in (hidden_map, hidden_so):
            path.chmod(0)
        self.out.mkdir(mode=0o777)
        self.out.chmod(0o777)
        self.root.chmod(0o755)
        program, unprivileged = as_unprivileged_user()
        argv = [program, "upload", "--platform", "harmonyosnext", "--output", str(self.out), "--module", "m",
                "--package", "p", "--app-version", "1", "--build-id", "b", str(self.plain)]
        p = subprocess.run(argv, cwd=str(self.cwd), env=self.base_env(), input="", capture_output=True,
                           text=True, timeout=120, preexec_fn=unprivileged)
        self.assertEqual(p.returncode, 1, p.stderr)
        log = Run(p.stdout, p.stderr, p.returncode).log()
        self.assertIn(("ERR", "2 files were left out of the bundle: %s, %s" % (hidden_map, hidden_so)), log)
        # What could be read went up all the same.
        bundle = self.out / "QueloraSymbol&1&b.zip"
        self.assertEqual([n for n, _ in entries(bundle)], [
            "hSourceMap/", "hSourceMap/m&p&Entry.SourceMap.map", "hSymbol/", "nameCache/",
            "nameCache/m&p&nameCache.json"])
        self.assertEqual(len(self.bundle_requests()), 1)
        self.assertEqual(self.stored_bundle(self.app_token, bundle.name)[1], bundle.read_bytes())

    def test_the_output_folder_inside_the_walked_path_is_not_collected(self):
        self.out = self.plain / "out"
        run = self.upload("--module", "m", "--package", "p", "--app-version", "1", "--build-id", "b",
                          "--no-upload", str(self.plain))
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([n for n, _ in entries(self.out / "QueloraSymbol&1&b.zip")], [
            "hSourceMap/", "hSourceMap/m&p&Entry.SourceMap.map", "hSymbol/", "nameCache/",
            "nameCache/m&p&nameCache.json"])


class FullDiskTest(UploadTestCase):
    """The bundle's own writes fail (a file-size limit in the child, as on a full disk) inside a
    symbol entry or inside the central directory: the run fails and claims no bundle."""

    def elf(self, name):
        path = BUILD_DIR / "tests" / "fixtures" / "elf" / "out" / name
        if not path.exists():
            self.skipTest("ELF fixtures are not built: %s" % path)
        return path

    def bundle_run(self, limit=None):
        def small_disk():
            if limit is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        argv = [BIN, "upload", "--platform", "harmonyosnext", "--output", str(self.out), "--module", "m",
                "--package", "p", "--app-version", "1", "--build-id", "b", "--no-upload", str(self.plain)]
        p = subprocess.run(argv, cwd=str(self.cwd), env=self.base_env(), input="", capture_output=True,
                           text=True, timeout=120, preexec_fn=small_disk)
        return Run(p.stdout, p.stderr, p.returncode)

    def test_a_write_that_fails_anywhere_fails_the_bundle(self):
        # The packing writes the small objects (lib00 ... lib13, 0.2 kB of symbols each), then
        # libz's symbol file (7.5 kB), each straight into its entry. Each limit is far above
        # every file but the one its case aims at; left out, libz would leave a bundle below
        # every limit.
        (self.plain / "x86_64").mkdir()
        small = self.elf("x86_64-nofuncs.so").read_bytes()
        for i in range(14):
            (self.plain / "x86_64" / ("lib%02d.so" % i)).write_bytes(small)
        (self.plain / "x86_64" / "libz.so").write_bytes(self.elf("x86_64-dwarf5.so").read_bytes())
        whole = self.bundle_run()
        self.assertEqual(whole.code, 0, whole.stderr)
        bundle = self.out / "QueloraSymbol&1&b.zip"
        with zipfile.ZipFile(bundle) as z:
            libz = z.getinfo("hSymbol/m&p&x86_64&libz.symbol")
            central = z.start_dir
        self.assertGreater(libz.file_size, 6000)
        name = len(libz.filename)
        without_libz = bundle.stat().st_size - (30 + name + libz.compress_size) - (46 + name)
        self.assertLess(without_libz, libz.file_size - 500)
        bundle.unlink()
        cases = [
            ("inside a symbol entry", libz.header_offset + 100 + libz.file_size // 2),
            ("inside the central directory", central + 20),
        ]
        for where, limit in cases:
            with self.subTest(where):
                run = self.bundle_run(limit)
                self.assertEqual(run.code, 1, run.stderr)
                self.assertNotIn("bundle file created", run.stderr)
                self.assertIn("file too large", run.stderr)
                self.assertEqual(self.out_files(), [])


class ProjectTest(UploadTestCase):
    def make_project(self, *args):
        so = Path(os.environ.get("QUELORA_BUILD_DIR", SOURCE_DIR / "build")) / "tests" / "fixtures" \
            / "elf" / "out" / "aarch64-dwarf5-gz.so"
        if not so.exists():
            self.skipTest("ELF fixtures are not built: %s" % so)
        project = self.root / "project"
        subprocess.run([sys.executable, str(MAKE_PROJECT), str(project), "--modules", "2",
                        "--so", str(so), "--version", "2.1.0", *args], check=True,
                       capture_output=True)
        return project

    def test_project_bundle_entries_as_stored(self):
        project = self.make_project("--build-id", "build-9")
        run = self.upload(str(project))
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([l for l in run.log() if l[0] in ("WRN", "ERR")], [], run.stderr)
        self.assertEqual(run.log()[-1], ("INF", "bundle file uploaded"))
        bundle = self.out / "QueloraSymbol&2.1.0&build-9.zip"
        fields, content = self.stored_bundle(self.app_token, bundle.name)
        self.assertEqual(content, bundle.read_bytes())
        self.assertEqual((fields["shortVersion"], fields["buildVersion"]), ("2.1.0", "build-9"))
        names = [n for n, _ in entries(bundle)]
        # Directories first in each kind, names in byte order, kinds in walk order.
        self.assertEqual(names[0], "hSourceMap/")
        self.assertEqual(names, sorted(names, key=lambda n: n.split("/")))
        symbols = [n for n in names if n.startswith("hSymbol/") and n != "hSymbol/"]
        maps = [n for n in names if n.startswith("hSourceMap/") and n != "hSourceMap/"]
        caches = [n for n in names if n.startswith("nameCache/") and n != "nameCache/"]
        self.assertEqual(len(symbols), 2, names)
        self.assertTrue(all(n.endswith("&arm64-v8a&aarch64-dwarf5-gz.symbol") for n in symbols), names)
        self.assertTrue(all(n.endswith("&sourceMaps.map") for n in maps) and len(maps) == 2, names)
        self.assertTrue(all(n.endswith("&nameCache.json") for n in caches) and len(caches) == 2, names)
        for name, data in entries(bundle):
            if name in symbols:
                self.assertTrue(data.startswith(b"{") or len(data) > 0)

    def test_project_without_build_id(self):
        project = self.make_project()
        run = self.upload(str(project))
        self.assertEqual(run.code, 1, run.stderr)
        self.assertEqual(run.log()[-2:], [(
            "ERR", "version and build-id must be specified, version: 2.1.0, build-id: "), VERSION_HINT])
        self.assertEqual(self.out_files(), [])
        self.assertEqual(self.bundle_requests(), [])
        # Doing what the hint says, word for word, is enough.
        entry = VERSION_HINT[1].split("app.appEnvironments: ", 1)[1].replace("<id>", "b-7")
        app_json5 = project / "AppScope" / "app.json5"
        app_json5.write_text(app_json5.read_text().replace("  app: {", "  app: {\n    appEnvironments: %s," % entry, 1))
        run = self.upload(str(project))
        self.assertEqual(run.code, 0, run.stderr)
        self.assertTrue((self.out / "QueloraSymbol&2.1.0&b-7.zip").is_file(), self.out_files())


class FailingUploadTest(UploadTestCase):
    def setUp(self):
        super().setUp()
        if not TESTING_BIN or not os.path.exists(TESTING_BIN):
            self.skipTest("QUELORA_TESTING_BIN is not set to the testing build")
        self.waits = self.root / "waits"

    def run_failing(self, rule, retries):
        self.service.set_rules({"path": BUNDLE_PATH, **rule})
        before = len(self.bundle_requests())
        run = self.upload("--module", "m", "--package", "p", "--app-version", "1", "--build-id", "2",
                          "--upload-retries", str(retries), str(self.plain), binary=TESTING_BIN,
                          env={"QUELORA_TEST_WAIT_LOG": str(self.waits),
                               "QUELORA_TEST_STALL_TIMEOUT_MS": "1500"})
        waits = self.waits.read_text().split() if self.waits.exists() else []
        self.waits.unlink(missing_ok=True)
        return run, len(self.bundle_requests()) - before, waits

    def test_failures_are_retried_and_the_bundle_kept(self):
        cases = [
            ("not SUCCESS", {"status": "FAIL", "message": "quota"},
             "status: FAIL, message: quota, error: <nil>"),
            ("status 500", {"http_status": 500},
             "status: , message: , error: API request error.Response error.statusCode: 500"),
            ("no answer", {"delay": 5}, None),
        ]
        for label, rule, error in cases:
            for retries in (0, 1):
                with self.subTest(label, retries=retries):
                    run, sent, waits = self.run_failing(rule, retries)
                    self.assertEqual(run.code, 1, run.stderr)
                    if error:  # a request that timed out is logged by the service only later
                        self.assertEqual(sent, retries + 1)
                    self.assertEqual(waits, ["10"] * retries)
                    fails = [m for lvl, m in run.log() if m.startswith("fail to upload:")]
                    self.assertEqual(len(fails), retries + 1, run.stderr)
                    if error:
                        self.assertEqual(fails[0], "fail to upload:" + error)
                    else:
                        self.assertTrue(fails[0].startswith("fail to upload:status: , message: , error: "),
                                        fails[0])
                    self.assertEqual(
                        [l for l in run.log() if l[0] == "WRN"],
                        [("WRN", "task: Upload error, retrying after 10 seconds")] * retries)
                    self.assertNotIn(("INF", "bundle file uploaded"), run.log())
                    self.assertEqual(self.out_files(), ["QueloraSymbol&1&2.zip"])


class SharedOutputTest(UploadTestCase):
    def test_runs_in_the_same_second_keep_their_own_directories(self):
        # Directories of another run for this second and the next few: this run must pick its
        # own name and leave theirs alone.
        self.out.mkdir()
        now = datetime.datetime.now()
        theirs = []
        for s in range(0, 30):
            stamp = (now + datetime.timedelta(seconds=s)).strftime("%Y%m%d%H%M%S")
            d = self.out / ("QueloraSymbol_" + stamp)
            d.mkdir()
            (d / "keep").write_text("another run's file")
            theirs.append(d)
        argv = ["upload", "--platform", "harmonyosnext", "--output", str(self.out), "--no-upload",
                "--module", "m", "--package", "p", "--app-version", "1", "--build-id", "2",
                str(self.plain)]
        # Two runs at once, too.
        procs = [subprocess.Popen([BIN, *argv], cwd=str(self.cwd), env=self.base_env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                 for _ in range(2)]
        for p in procs:
            _, err = p.communicate(timeout=120)
            self.assertEqual(p.returncode, 0, err)
            self.assertNotIn("ERR", err)
        for d in theirs:
            self.assertEqual((d / "keep").read_text(), "another run's file")
        left = sorted(p.name for p in self.out.iterdir())
        self.assertEqual(left, sorted([d.name for d in theirs] + ["QueloraSymbol&1&2.zip"]))
        self.assertEqual([n for n, _ in entries(self.out / "QueloraSymbol&1&2.zip")],
                         ["hSourceMap/", "hSourceMap/m&p&Entry.SourceMap.map", "hSymbol/",
                          "nameCache/", "nameCache/m&p&nameCache.json"])


if __name__ == "__main__":
    unittest.main()
