"""Runs under real-world conditions: slow and stalling lines, interrupts, special files where
files are expected, and a system that gives no more threads."""

import os
import resource
import signal
import subprocess
import threading
import time
import unittest
import zipfile
from pathlib import Path

from harness import BIN, CliTestCase, Run
from service import shared_service_case

TOKEN = "tok-runtime-5c01"
BUNDLE_PATH = "/app-api/symbol/appkey/"
RELEASE_UPLOAD = "/source-map-api/release/cli/upload"
TESTING_BIN = os.environ.get("QUELORA_TESTING_BIN", "")


class RuntimeCase(shared_service_case(CliTestCase)):
    service_token = TOKEN

    def setUp(self):
        super().setUp()
        self.out = self.root / "out"
        self.plain = self.root / "plain"
        (self.plain / "maps").mkdir(parents=True)
        (self.plain / "maps" / "Entry.SourceMap.map").write_bytes(b'{"version":3}')
        self.configure("app")

    def configure(self, product_type):
        self.write_config(
            "[auth]\ntoken = '%s'\n\n[base]\napp_token = '%s'\nbeacon = '%s'\nproduct_type = '%s'\n"
            % (TOKEN, self.app_token, self.service.url, product_type))

    def upload_args(self, *extra):
        return ["upload", "--platform", "harmonyosnext", "--module", "entry", "--package", "pkg",
                "--app-version", "1.0", "--build-id", "b1", "--output", str(self.out), *extra,
                str(self.plain)]

    def run_bin(self, binary, args, env=None, timeout=60, preexec_fn=None):
        p = subprocess.run([binary, *args], cwd=str(self.cwd), env={**self.base_env(), **(env or {})},
                           input="", capture_output=True, text=True, timeout=timeout,
                           preexec_fn=preexec_fn)
        return Run(p.stdout, p.stderr, p.returncode)

    def _testing_bin(self):
        if not TESTING_BIN or not os.path.exists(TESTING_BIN):
            self.skipTest("QUELORA_TESTING_BIN is not set to the testing build")
        return TESTING_BIN

    def bundle_requests(self):
        return [r for r in self.service.requests() if r["path"] == BUNDLE_PATH + self.app_token]

    def mkfifo(self, path):
        path.parent.mkdir(parents=True, exist_ok=True)
        os.mkfifo(path)
        return path


class SlowLines(RuntimeCase):
    """File uploads have a stall limit instead of a whole-request limit (shortened here)."""

    def test_slow_but_steady_upload_outlasts_the_request_and_stall_limits(self):
        # 24 MB read at 3 MB/s: about eight seconds, eight times the request limit and longer than
        # the stall limit, which counts from the last progress, not from the start. The stall
        # limit leaves room for what the socket buffers take in at once and the service reads last.
        limits = {"QUELORA_TEST_REQUEST_TIMEOUT_MS": "1000", "QUELORA_TEST_STALL_TIMEOUT_MS": "5000"}
        (self.plain / "maps" / "big.sourcemap.map").write_bytes(os.urandom(24 * 1000 * 1000))
        self.service.set_rules({"path": BUNDLE_PATH, "read_rate": 3 * 1000 * 1000})
        start = time.monotonic()
        run = self.run_bin(self._testing_bin(), self.upload_args(), env=limits)
        took = time.monotonic() - start
        self.assertIn(("INF", "bundle file uploaded"), run.log(), run.stderr)
        self.assertEqual([r["body_size"] > 24 * 1000 * 1000 for r in self.bundle_requests()], [True])
        # It really did outlast both limits (else this test shows nothing).
        self.assertGreater(took, 5.5)

    def test_stalled_uploads_end_on_their_own(self):
        # The service takes the body and then says nothing for far longer than the test waits.
        limits = {"QUELORA_TEST_STALL_TIMEOUT_MS": "1500"}
        self.service.set_rules({"path": BUNDLE_PATH, "delay": 600},
                               {"path": RELEASE_UPLOAD, "delay": 600})
        run = self.run_bin(self._testing_bin(), self.upload_args(), env=limits, timeout=30)
        self.assertEqual(run.code, 1)  # the bundle did not go up
        errors = [m for level, m in run.log() if level == "ERR"]
        self.assertEqual(len(errors), 1, run.stderr)
        self.assertRegex(errors[0], r'^fail to upload:status: , message: , error: Post "http://[^"]+": '
                                    r"no progress for 1500 ms$")
        self.assertFalse(any(p.name.startswith("QueloraSymbol_") for p in self.out.iterdir()))

        self.configure("web")
        self.service.create_release("1.0", "web", self.app_token)
        run = self.run_bin(self._testing_bin(),
                           ["release", "upload", "1.0", str(self.plain), "--log-level", "DEBUG"],
                           env={**limits, "QUELORA_TEST_WAIT_LOG": str(self.root / "waits")},
                           timeout=60)
        self.assertEqual(run.code, 1)  # the file did not go up
        self.assertEqual(run.stderr.count("no progress for 1500 ms"), 5, run.stderr)


class Interrupts(RuntimeCase):
    """SIGINT / SIGTERM stop the run, which removes what it made and nothing else."""

    def start(self, args, ready):
        """Starts the program and returns it once a line of its output contains `ready`."""
        p = subprocess.Popen([BIN, *args], cwd=str(self.cwd), env=self.base_env(), text=True,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        seen, found = [], threading.Event()

        def pump(stream):
            for line in stream:
                seen.append(line)
                if ready in line:
                    found.set()

        threads = [threading.Thread(target=pump, args=(s,), daemon=True) for s in (p.stdout, p.stderr)]
        for t in threads:
            t.start()
        self.assertTrue(found.wait(60), "".join(seen))
        p.seen, p.pumps = seen, threads
        return p

    def stop(self, p, signo):
        # The request is under way (the service holds it); then the signal.
        time.sleep(0.5)
        p.send_signal(signo)
        try:
            code = p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("still running 10 s after the signal")
        for t in p.pumps:
            t.join(5)
        p.stdout.close()
        p.stderr.close()
        return code, "".join(p.seen)

    def test_interrupted_upload_leaves_only_what_was_there_and_the_bundle(self):
        self.out.mkdir()
        (self.out / "QueloraSymbol_20200101000000").mkdir()  # not this run's
        (self.out / "notes.txt").write_text("mine")
        self.service.set_rules({"path": BUNDLE_PATH, "delay": 600})
        p = self.start(self.upload_args(), "bundle file created")
        code, output = self.stop(p, signal.SIGINT)
        self.assertEqual(code, 130, output)
        self.assertEqual(sorted(x.name for x in self.out.iterdir()),
                         ["QueloraSymbol&1.0&b1.zip", "QueloraSymbol_20200101000000", "notes.txt"])
        self.assertTrue(zipfile.ZipFile(self.out / "QueloraSymbol&1.0&b1.zip").testzip() is None)
        self.assertIn("interrupted", output)

    def mini_program_package(self):
        """A folder holding a mini-program package, with the configuration and release for it."""
        self.configure("mp")
        self.service.create_release("1.0", "mp", self.app_token)
        pkg = self.cwd / "pkg"
        pkg.mkdir()
        with zipfile.ZipFile(pkg / "app.zip", "w") as z:
            z.writestr("/__FULL__/app-service.js.map", '{"version":3}')
        return pkg

    def test_terminated_release_upload_removes_its_extraction_folder(self):
        pkg = self.mini_program_package()
        self.service.set_rules({"path": RELEASE_UPLOAD, "delay": 600})
        p = self.start(["release", "upload", "1.0", "pkg", "--sourcemap"], "Begin uploading")
        self.assertTrue((pkg / "app_tmp").is_dir())
        code, output = self.stop(p, signal.SIGTERM)
        self.assertEqual(code, 143, output)
        self.assertEqual(sorted(x.name for x in pkg.iterdir()), ["app.zip"])
        # Stopped, not reported as finished.
        self.assertNotIn("Upload Result", output)

    def test_hangup_stops_both_uploads_with_their_clean_up(self):
        pkg = self.mini_program_package()
        self.service.set_rules({"path": RELEASE_UPLOAD, "delay": 600}, {"path": BUNDLE_PATH, "delay": 600})
        p = self.start(["release", "upload", "1.0", "pkg", "--sourcemap"], "Begin uploading")
        code, output = self.stop(p, signal.SIGHUP)
        self.assertEqual(code, 129, output)
        self.assertEqual(sorted(x.name for x in pkg.iterdir()), ["app.zip"])

        p = self.start(self.upload_args(), "bundle file created")
        code, output = self.stop(p, signal.SIGHUP)
        self.assertEqual(code, 129, output)
        # The bundle is whole and stays; no collection folder or partial bundle does.
        self.assertEqual(sorted(x.name for x in self.out.iterdir()), ["QueloraSymbol&1.0&b1.zip"])

    def test_a_closed_output_pipe_stops_release_upload_with_its_clean_up(self):
        # `release upload ... | head -1`: the reader goes after the first line; the next write
        # (the result table, once the slow reply comes) meets a closed pipe.
        pkg = self.mini_program_package()
        self.service.set_rules({"path": RELEASE_UPLOAD, "delay": 2})
        p = subprocess.Popen([BIN, "release", "upload", "1.0", "pkg", "--sourcemap"], cwd=str(self.cwd),
                             env=self.base_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        self.assertEqual(p.stdout.readline(), b"Analyzing files...\n")
        p.stdout.close()
        stderr = p.stderr.read().decode()
        p.stderr.close()
        self.assertEqual(p.wait(timeout=60), 128 + signal.SIGPIPE, stderr)
        self.assertIn("interrupted", stderr)
        self.assertEqual(sorted(x.name for x in pkg.iterdir()), ["app.zip"])


class SpecialFiles(RuntimeCase):
    """FIFOs and devices where files are expected are skipped with a warning, never waited on."""

    def test_release_upload_skips_a_fifo(self):
        self.configure("web")
        self.service.create_release("1.0", "web", self.app_token)
        fifo = self.mkfifo(self.plain / "maps" / "pipe.js.map")
        (self.plain / "maps" / "null.js.map").symlink_to("/dev/null")
        run = self.run_bin(BIN, ["release", "upload", "1.0", str(self.plain)], timeout=30)
        self.assertEqual(run.code, 0)
        self.assertEqual(run.stderr.splitlines(),
                         ["Not a regular file: %s, ignore." % (self.plain / "maps" / "null.js.map"),
                          "Not a regular file: %s, ignore." % fifo])
        self.assertEqual([r["parts"][0]["filename"] for r in self.service.requests()
                          if r["path"] == RELEASE_UPLOAD], ["Entry.SourceMap.map"])

    def test_upload_skips_fifos_in_build_output(self):
        fifos = [self.mkfifo(self.plain / "maps" / "pipe.sourcemap.map"),
                 self.mkfifo(self.plain / "arm64-v8a" / "libpipe.so")]
        run = self.run_bin(BIN, self.upload_args("--no-upload"), timeout=30)
        warnings = sorted(m for level, m in run.log() if level == "WRN")
        self.assertEqual(warnings, sorted("not a regular file, ignore: %s" % f for f in fifos))
        with zipfile.ZipFile(self.out / "QueloraSymbol&1.0&b1.zip") as z:
            self.assertEqual([n for n in z.namelist() if not n.endswith("/")],
                             ["hSourceMap/entry&pkg&Entry.SourceMap.map"])


class ThreadLimits(RuntimeCase):
    """When the system gives no thread, the work goes on without."""

    def test_no_threads_to_be_had(self):
        if os.environ.get("QUELORA_SANITIZED"):
            self.skipTest("a sanitizer's shadow memory does not fit an address-space limit")
        self.configure("web")
        self.service.create_release("1.0", "web", self.app_token)
        (self.plain / "maps" / "second.js.map").write_bytes(b"{}")

        def starve():
            # Every new thread asks for a 1 GiB stack in an address space too small for one.
            resource.setrlimit(resource.RLIMIT_STACK, (1 << 30, 1 << 30))
            resource.setrlimit(resource.RLIMIT_AS, (768 << 20, 768 << 20))

        run = self.run_bin(BIN, ["release", "upload", "1.0", str(self.plain)], preexec_fn=starve)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(run.stdout.count("uploaded."), 2, run.stdout)
        run = self.run_bin(BIN, self.upload_args("--no-upload"), preexec_fn=starve)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertTrue((self.out / "QueloraSymbol&1.0&b1.zip").exists(), run.stderr)


if __name__ == "__main__":
    unittest.main()
