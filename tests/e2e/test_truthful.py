"""Truthful to the last byte: runs that once ended with status 0 (or a crash, or no end at
all) while their work was not done. Each table holds the cases of one fault; every case
checks the exit status, what the user is told, and what was (not) written.

Some cases need permission bits to bind: as root they run the program as nobody
(harness.as_unprivileged_user)."""

import json
import os
import pty
import re
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest
import zipfile
from pathlib import Path

from harness import BIN, BUILD_DIR, SOURCE_DIR, CliTestCase, Run, as_unprivileged_user, read_terminal
from service import shared_service_case

TOKEN = "tok-truthful-31c9"
RELEASE_UPLOAD = "/source-map-api/release/cli/upload"
BUNDLE_PATH = "/app-api/symbol/appkey/"
TESTING_BIN = os.environ.get("QUELORA_TESTING_BIN", "")
FIXTURES = BUILD_DIR / "tests" / "fixtures" / "elf" / "out"
MAKE_PROJECT = SOURCE_DIR / "tests" / "fixtures" / "harmony" / "make_project.py"
LLVM_ADDR2LINE = shutil.which("llvm-addr2line-14") or shutil.which("llvm-addr2line")

# A source map of one source that maps generated line 1 of app.js.
GOOD_MAP = {"version": 3, "sources": ["src/app.ts"], "sourcesContent": ["let a;\n"], "names": [],
            "mappings": "AAAA"}


def small_disk(limit):
    """A preexec_fn under which writing past `limit` bytes into any one file fails (EFBIG), as a
    full disk makes a write fail."""
    def setup():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return setup


class TruthfulCase(shared_service_case(CliTestCase)):
    service_token = TOKEN

    def configure(self, product_type="web"):
        self.write_config(
            "[auth]\ntoken = '%s'\n\n[base]\napp_token = '%s'\nbeacon = '%s'\nproduct_type = '%s'\n"
            % (TOKEN, self.app_token, self.service.url, product_type))

    def write(self, rel, data=b"{}"):
        p = self.cwd / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data if isinstance(data, bytes) else data.encode())
        return p

    def run_program(self, *args, program=None, preexec_fn=None, stdout=None, env=None, timeout=120):
        """Runs the program with `args` like run_cli, with a chosen program, a preexec_fn, or a
        file as standard output."""
        p = subprocess.run([program or BIN, *args], cwd=str(self.cwd), env={**self.base_env(), **(env or {})},
                           input=b"", stdout=stdout if stdout is not None else subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout, preexec_fn=preexec_fn)
        return Run((p.stdout or b"").decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"),
                   p.returncode)

    def run_unprivileged(self, *args, env=None):
        """Runs the program where permission bits bind (as nobody when this is root); the
        temporary folder is opened up for that user."""
        for d in (self.root, self.cwd, self.home):
            d.chmod(0o777)
        program, preexec = as_unprivileged_user()
        return self.run_program(*args, program=program, preexec_fn=preexec, env=env)

    def run_on_terminal(self, *args, timeout=60):
        """Runs the program with standard output on a pseudo-terminal; standard error stays a
        pipe."""
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen([BIN, *args], cwd=str(self.cwd), env=self.base_env(),
                                 stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE)
            os.close(slave)
            slave = None
            out = read_terminal(master, p, timeout)
            err = p.stderr.read()
            p.stderr.close()
            code = p.wait(timeout=timeout)
        finally:
            os.close(master)
            if slave is not None:
                os.close(slave)
        return Run(out.decode("utf-8", "replace").replace("\r\n", "\n"), err.decode("utf-8", "replace"), code)

    def uploads(self):
        return [r for r in self.service.requests()
                if r["path"] == RELEASE_UPLOAD and r.get("parts") and len(r["parts"]) == 8
                and r["parts"][3].get("value") == self.app_token]

    def assertEndedItself(self, run):
        self.assertGreaterEqual(run.code, 0, "ended by signal %d: %s" % (-run.code, run.stderr[-2000:]))



class SourceMapTextTest(TruthfulCase):
    def test_deep_or_huge_values_neither_crash_nor_flood_the_output(self):
        deep = lambda n: '{"version":%s%s,"sources":[],"mappings":""}' % ("[" * n, "]" * n)
        cases = [
            # (what, map text, the error)
            ("80,000 levels", deep(80000), "not read: JSON input nests deeper than 256 levels"),
            ("60,000 levels", deep(60000), "not read: JSON input nests deeper than 256 levels"),
            ("a 5 MB string", '{"version":"%s","sources":[],"mappings":""}' % ("a" * (5 << 20)),
             'version is "%s... (%d bytes), not 3' % ("a" * 99, (5 << 20) + 2)),
        ]
        for what, text, error in cases:
            with self.subTest(what=what):
                self.write("web/app.js", "a;\n//# sourceMappingURL=app.js.map\n")
                map_path = self.write("web/app.js.map", text)
                run = self.run_cli("sourcemaps", "check", "web")
                self.assertEndedItself(run)
                self.assertEqual((run.code, run.stderr), (1, ""))
                self.assertEqual(run.stdout.splitlines()[0], "%s: error: %s" % (map_path, error))
                self.assertLess(len(run.stdout), 1000)

                run = self.run_cli("sourcemaps", "resolve", "web/app.js:1:1")
                self.assertEndedItself(run)
                self.assertEqual((run.code, run.stdout, run.stderr), (1, "", "Error: %s: %s\n" % (map_path, error)))

    def test_a_position_belongs_to_the_index_map_section_it_lies_in(self):
        # Section 1 maps a.ts from column 1 on; section 2 starts at column 101 and maps b.ts
        # from column 111 on: columns 101 to 110 belong to section 2 and have no mapping.
        section = lambda line, column, source, mappings: {
            "offset": {"line": line, "column": column},
            "map": {"version": 3, "sources": [source], "sourcesContent": [""], "names": [], "mappings": mappings}}
        self.write("x.map", json.dumps({"version": 3, "sections": [
            section(0, 0, "a.ts", "AAAA"), section(0, 100, "b.ts", "UAAA"), section(1, 0, "c.ts", "CAAA")]}))
        cases = [
            # (frame, answer)
            ("x.js:1:1", "a.ts:1:1"),
            ("x.js:1:100", "a.ts:1:1"),
            ("x.js:1:101", "no mapping"),
            ("x.js:1:106", "no mapping"),
            ("x.js:1:111", "b.ts:1:1"),
            ("x.js:2:1", "no mapping"),
            ("x.js:2:2", "c.ts:1:1"),
        ]
        run = self.run_cli("sourcemaps", "resolve", "--map", "x.map", *[f for f, _ in cases])
        self.assertEqual((run.stderr, run.code), ("", 0))
        self.assertEqual(run.stdout.splitlines(), ["%s -> %s" % case for case in cases])



class WebBuildWalkTest(TruthfulCase):
    def test_an_unreadable_javascript_file_is_left_out_not_its_map_unpaired(self):
        self.configure()
        self.service.create_release("1.0", "web", self.app_token)
        js = self.write("web/app.js", "a;\n//# sourceMappingURL=app.js.map\n")
        map_path = self.write("web/app.js.map", json.dumps(GOOD_MAP))
        js.chmod(0)
        left_out = "1 path could not be read or unpacked and was left out: open web/app.js: permission denied"
        cases = [
            # (command, standard error lines that are not log lines)
            (["release", "upload", "1.0", "web", "--sourcemap"],
             ["Cannot read file path: web/app.js, ignore.", "Error: " + left_out]),
            (["sourcemaps", "check", "web"], ["Cannot read file path: web/app.js, ignore.", "Error: " + left_out]),
        ]
        for args, errors in cases:
            with self.subTest(command=args[:2]):
                run = self.run_unprivileged(*args)
                self.assertEqual(run.code, 1, run.stderr)
                self.assertEqual(run.non_log_stderr(), errors)
                self.assertIn(("WRN", "open web/app.js: permission denied"), run.log())
        # What could be read went up all the same.
        self.assertEqual([r["parts"][6]["value"] for r in self.uploads()], [str(map_path)])

    def test_a_package_holding_a_file_named_like_the_unpacking_mark_loses_nothing(self):
        self.configure(product_type="mp")
        self.service.create_release("1.0", "mp", self.app_token)
        with zipfile.ZipFile(self.cwd / "app.zip", "w") as z:
            z.writestr("__FULL__/.quelora-cli-unpacking", "")
            z.writestr("__FULL__/app-service.js.map", json.dumps(GOOD_MAP))
            z.writestr("__APP__.quelora-cli-unpacking", "")
            z.writestr("__APP__/pages/index.js.map", json.dumps(GOOD_MAP))
        run = self.run_cli("release", "upload", "1.0", "app.zip", "--sourcemap")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([l for l in run.log() if l[0] != "DBG"], [])
        sent = sorted(Path(r["parts"][6]["value"]).relative_to(self.cwd / "app_tmp").as_posix()
                      for r in self.uploads())
        self.assertEqual(sent, ["__APP__/pages/index.js.map", "__FULL__/app-service.js.map"])
        self.assertEqual(sorted(os.listdir(self.cwd)), [".queloraclirc.toml", "app.zip"])



@unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
class LostOutputTest(TruthfulCase):
    def test_output_that_cannot_be_written_fails_the_run_after_the_work(self):
        self.configure()
        self.service.create_release("1.0", "web", self.app_token)
        self.write("web/app.js", "a;\n//# sourceMappingURL=app.js.map\n")
        map_path = self.write("web/app.js.map", json.dumps(GOOD_MAP))
        so = FIXTURES / "x86_64-dwarf5.so"
        lost = "Error: standard output could not be written: what this run printed there is incomplete"
        cases = [
            # (what, arguments, environment)
            ("release list", ["release", "list", "--json"], {}),
            ("sourcemaps check", ["sourcemaps", "check", "--json", "web"], {}),
            ("symbols", ["symbols", "--json", str(so)], {}),
            ("release upload", ["release", "upload", "1.0", "web", "--sourcemap", "--json"], {}),
            ("release upload, failures allowed", ["release", "upload", "1.0", "web", "--sourcemap", "--json"],
             {"QUELORA_ALLOW_FAILURE": "1"}),
        ]
        for what, args, env in cases:
            with self.subTest(what=what):
                if what == "symbols" and not so.exists():
                    self.skipTest("ELF fixtures are not built: %s" % so)
                sent = len(self.uploads())
                with open("/dev/full", "wb") as full:
                    run = self.run_program(*args, stdout=full, env=env)
                self.assertEqual(run.code, 1, run.stderr)
                # With --json, release upload keeps its progress lines on standard error.
                self.assertEqual(run.non_log_stderr()[-1:], [lost])
                self.assertEqual(run.stderr.count("Error:"), 1, run.stderr)
                if args[:2] == ["release", "upload"]:
                    # The work was done all the same.
                    self.assertEqual([r["parts"][6]["value"] for r in self.uploads()[sent:]], [str(map_path)])



class ServiceCallTest(TruthfulCase):
    def test_a_fifo_as_certificate_file_is_refused_at_once(self):
        self.configure()
        fifo = self.root / "ca.pem"
        os.mkfifo(fifo)
        self.write("web/app.js.map", json.dumps(GOOD_MAP))
        commands = [
            ["release", "list"],
            ["release", "upload", "1.0", "web", "--sourcemap"],
            ["upload", "--platform", "harmonyosnext", "--module", "m", "--package", "p", "--app-version", "1",
             "--build-id", "b", "--output", str(self.root / "out"), "web"],
            ["sourcemaps", "check", "web"],
        ]
        settings = [
            # (how it is given, the arguments or environment, the setting's name in the error)
            ("flag", ["--ca-file", str(fifo)], {}, "the flag --ca-file"),
            ("variable", [], {"QUELORA_CA_FILE": str(fifo)}, "the environment variable QUELORA_CA_FILE"),
        ]
        for args in commands:
            for how, extra, env, name in settings:
                with self.subTest(command=args[:2], given=how):
                    try:
                        run = self.run_cli(*args, *extra, env=env, timeout=10)
                    except subprocess.TimeoutExpired:
                        self.fail("still waiting on the FIFO after 10 seconds")
                    self.assertEqual((run.code, run.stdout), (1, ""))
                    self.assertEqual(run.non_log_stderr(), [
                        "Error: the certificate authorities of %s cannot be used: read %s: not a regular file"
                        % (name, fifo)])
        self.assertEqual(self.service.requests(), [])

    def test_a_release_file_refused_with_408_is_sent_again(self):
        self.configure()
        self.service.create_release("1.0", "web", self.app_token)
        map_path = self.write("web/app.js.map", json.dumps(GOOD_MAP))
        testing = TESTING_BIN and os.path.exists(TESTING_BIN)
        waits = self.root / "waits.log"
        env = {"QUELORA_TEST_WAIT_LOG": str(waits)} if testing else {}
        cases = [
            # (HTTP status of the first replies, how many, attempts made, exit status)
            (408, 2, 3, 0),
            (429, 1, 2, 0),
            (400, 1, 1, 1),
        ]
        for status, times, attempts, code in cases:
            with self.subTest(status=status):
                self.service.set_rules({"path": RELEASE_UPLOAD, "http_status": status, "times": times})
                waits.unlink(missing_ok=True)
                before = len([r for r in self.service.requests() if r["path"] == RELEASE_UPLOAD])
                run = self.run_program("release", "upload", "1.0", "web", "--sourcemap",
                                       program=TESTING_BIN if testing else BIN, env=env)
                self.assertEqual(run.code, code, run.stdout + run.stderr)
                sent = [r for r in self.service.requests() if r["path"] == RELEASE_UPLOAD][before:]
                self.assertEqual(len(sent), attempts)
                self.assertEqual(run.stdout.count("uploading file: %s\n" % map_path), attempts, run.stdout)
                if testing and status == 408:
                    self.assertEqual(waits.read_text().split(), ["1", "2"])


if __name__ == "__main__":
    unittest.main()
