"""Truthful to the last byte: runs that once ended with status 0 (or a crash, or no end at
all) while their work was not done. Each table holds the cases of one fault; every case
checks the exit status, what the user is told, and what was (not) written.

Some cases need permission bits to bind: as root they run the program as nobody
(harness.as_unprivileged_user)."""

import json
import os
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

from harness import (BIN, BUILD_DIR, SOURCE_DIR, CliTestCase, Run, as_unprivileged_user,
                     run_stdout_on_terminal)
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
        return run_stdout_on_terminal([BIN, *args], self.cwd, self.base_env(), timeout)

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



class SymbolsTest(TruthfulCase):
    def setUp(self):
        super().setUp()
        if not (FIXTURES / "x86_64-dwarf5.so").exists():
            self.skipTest("ELF fixtures are not built: %s" % FIXTURES)
        # A copy every user can read, whoever runs the program.
        self.so = self.root / "x86_64-dwarf5.so"
        shutil.copyfile(FIXTURES / "x86_64-dwarf5.so", self.so)
        self.so.chmod(0o644)

    def test_a_symbol_file_that_cannot_be_written_fails_and_leaves_nothing(self):
        read_only = self.cwd / "ro"
        read_only.mkdir()
        read_only.chmod(0o555)
        out = self.cwd / "out"
        cases = [
            # (what, output folder, how the program runs, the reason)
            ("read-only folder", "ro", "unprivileged", "permission denied"),
            ("full disk", "out", small_disk(4096), "file too large"),
        ]
        for what, folder, how, reason in cases:
            for json_out in (True, False):
                with self.subTest(what=what, json=json_out):
                    args = ["symbols", str(self.so), "--output", folder] + (["--json"] if json_out else [])
                    run = self.run_unprivileged(*args) if how == "unprivileged" else \
                        self.run_program(*args, preexec_fn=how)
                    error = "%s: no symbol file written: write %s/x86_64-dwarf5.symbol: %s" % (self.so, folder, reason)
                    self.assertEqual((run.code, run.non_log_stderr()), (1, ["Error: " + error]))
                    if json_out:
                        [record] = json.loads(run.stdout)
                        self.assertNotIn("symbolFile", record)
                        self.assertEqual(record["error"], error)
                    else:
                        self.assertNotIn("symbol file:", run.stdout)
                    self.assertFilesUnder(self.cwd / folder, [])
        # With room, the same run writes the whole file.
        run = self.run_cli("symbols", str(self.so), "--output", "out", "--json")
        self.assertEqual((run.code, json.loads(run.stdout)[0]["symbolFile"]), (0, "out/x86_64-dwarf5.symbol"))
        self.assertFilesUnder(out, ["x86_64-dwarf5.symbol"])
        self.assertEqual(os.stat(out / "x86_64-dwarf5.symbol").st_mode & 0o777, 0o644)

    def test_an_empty_file_is_no_symbol_file(self):
        (self.cwd / "empty.so").write_bytes(b"")
        cases = [
            # (arguments, standard output)
            (["--address", "10"], ""),
            (["--address", "10", "--json"], "[]"),
            ([], ""),
        ]
        for extra, stdout in cases:
            with self.subTest(args=extra):
                run = self.run_cli("symbols", "empty.so", *extra)
                self.assertEqual((run.code, run.stdout.strip()), (1, stdout))
                reason = "not a symbol file: the file is empty" if extra else "not an ELF file"
                self.assertEqual(run.non_log_stderr(), ["Error: empty.so: " + reason])

    def test_names_of_files_are_escaped_on_a_terminal(self):
        self.configure()
        raw = "\x1b]0;owned\x07"
        shown = "\\x1b]0;owned\\x07"
        named = self.cwd / (raw + ".so")
        shutil.copyfile(self.so, named)
        self.write("web/%s.js.map" % raw, json.dumps(GOOD_MAP))
        cases = [
            # (what, arguments, the line that shows the name)
            ("release upload --dry-run", ["release", "upload", "1.0", "web", "--sourcemap", "--dry-run"],
             "| %s.js.map " % (self.cwd / "web" / shown)),
            ("symbols", ["symbols", raw + ".so"], shown + ".so"),
            ("symbols --output", ["symbols", raw + ".so", "--output", "out"],
             "  symbol file: out/%s.symbol" % shown),
        ]
        for what, args, line in cases:
            with self.subTest(what=what):
                run = self.run_on_terminal(*args)
                self.assertEqual(run.code, 0, run.stderr)
                self.assertNotIn("\x1b", run.stdout)
                self.assertNotIn("\x07", run.stdout)
                self.assertTrue(any(l.startswith(line) for l in run.stdout.splitlines()),
                                "no line starts with %r:\n%s" % (line, run.stdout))

    def test_records_whose_lines_start_at_zero_answer_with_their_line(self):
        so = FIXTURES / "aarch64-o2-sections.so"
        if not so.exists():
            self.skipTest("ELF fixtures are not built: %s" % so)
        run = self.run_cli("symbols", str(so), "--output", "out")
        self.assertEqual(run.code, 0, run.stderr)
        records = [l.split("\t") for l in (self.cwd / "out" / "aarch64-o2-sections.symbol").read_text().splitlines()[6:]]
        # The first record of unwind_next holds the line-0 row that ends unwind_phase.
        first = next(r for r in records if r[2] == "unwind_next")
        self.assertEqual(first[3], "/src/quelora/unwind.c:0-17")
        start = first[0]
        merged = next(r for r in records if r[3] == "/src/quelora/unwind.c:0")[0]
        cases = [
            # (address, file, line) as JSON answers them; line 0 alone is no line
            ("0x" + start, "/src/quelora/unwind.c", "17"),
            ("0x" + merged, None, None),
        ]
        with self.subTest(what="answers"):
            run = self.run_cli("symbols", str(so), "--json", "--address", ",".join(a for a, _, _ in cases))
            self.assertEqual(run.code, 0, run.stderr)
            self.assertEqual([(a["file"], a["line"]) for a in json.loads(run.stdout)], [c[1:] for c in cases])
            run = self.run_cli("symbols", str(so), "--address", cases[0][0])
            self.assertEqual(run.stdout.splitlines()[1],
                             "  %s  unwind_next (%s+0x0)  /src/quelora/unwind.c:17" % (cases[0][0], cases[0][0]))
            if LLVM_ADDR2LINE:
                answers = subprocess.run([LLVM_ADDR2LINE, "-e", str(so), cases[0][0]], capture_output=True,
                                         text=True, check=True).stdout.split()
                self.assertEqual(answers, ["/src/quelora/unwind.c:17"])

        with self.subTest(what="a second address given as an argument of its own"):
            run = self.run_cli("symbols", str(so), "--address", "0x" + start, "0x" + merged)
            self.assertEqual(run.code, 1)
            self.assertEqual(run.non_log_stderr(), [
                "Error: open 0x%s: no such file or directory; --address takes a comma-separated list: "
                "--address 0x%s,0x%s" % (merged, start, merged)])



def bundle_names(path):
    with zipfile.ZipFile(path) as z:
        return [i.filename for i in z.infolist()]


class UploadCollectionTest(TruthfulCase):
    RELEASE = "build/default/cache/default/default@CompileArkTS/esmodule/release"
    LIBS = "build/default/intermediates/libs/default"

    def setUp(self):
        super().setUp()
        self.configure(product_type="app")
        self.out = self.root / "out"

    def upload(self, *args, unprivileged=False):
        argv = ["upload", "--platform", "harmonyosnext", "--no-upload", "--output", str(self.out),
                "--app-version", "1", "--build-id", "b", *args]
        return self.run_unprivileged(*argv) if unprivileged else self.run_cli(*argv)

    def left_out_line(self, places):
        return ("ERR", "%d %s left out of the bundle: %s" % (
            len(places), "file was" if len(places) == 1 else "files were", ", ".join(map(str, places))))

    def test_what_cannot_be_read_in_a_project_fails_the_run_and_is_named(self):
        so = FIXTURES / "aarch64-dwarf5-gz.so"
        if not so.exists():
            self.skipTest("ELF fixtures are not built: %s" % so)
        project = self.root / "project"
        entry = project / "entry"
        release = entry / self.RELEASE

        def unreadable(path):
            return lambda: path.chmod(0)

        def dangling():
            (release / "sourceMaps.map").unlink()
            (release / "sourceMaps.map").symlink_to("gone.map")

        cases = [
            # (what, how, the places named, what the bundle still holds of entry)
            ("the module's folder", unreadable(entry), [entry], []),
            ("its build folder", unreadable(entry / "build"),
             [release / "sourceMaps.map", release / "obfuscation/nameCache.json", entry / self.LIBS], []),
            ("src/main/module.json5", unreadable(entry / "src/main/module.json5"), [entry], []),
            ("oh-package.json5", unreadable(entry / "oh-package.json5"), [entry], []),
            ("esmodule/release", unreadable(release),
             [release / "sourceMaps.map", release / "obfuscation/nameCache.json"],
             ["hSymbol/entry&entry&arm64-v8a&aarch64-dwarf5-gz.symbol"]),
            ("obfuscation", unreadable(release / "obfuscation"), [release / "obfuscation/nameCache.json"],
             ["hSourceMap/entry&entry&sourceMaps.map", "hSymbol/entry&entry&arm64-v8a&aarch64-dwarf5-gz.symbol"]),
            ("sourceMaps.map, a link that leads nowhere", dangling, [release / "sourceMaps.map"],
             ["nameCache/entry&entry&nameCache.json", "hSymbol/entry&entry&arm64-v8a&aarch64-dwarf5-gz.symbol"]),
        ]
        lib1 = ["hSourceMap/lib1&@sample+lib1&sourceMaps.map", "nameCache/lib1&@sample+lib1&nameCache.json",
                "hSymbol/lib1&@sample+lib1&arm64-v8a&aarch64-dwarf5-gz.symbol"]
        for what, spoil, places, kept in cases:
            for mode, args in (("project", [project]), ("module", [entry, project / "lib1"])):
                with self.subTest(what=what, mode=mode):
                    shutil.rmtree(project, ignore_errors=True)
                    shutil.rmtree(self.out, ignore_errors=True)
                    self.out.mkdir(mode=0o777)
                    self.out.chmod(0o777)
                    subprocess.run([sys.executable, str(MAKE_PROJECT), str(project), "--modules", "2",
                                    "--so", str(so)], check=True, capture_output=True)
                    spoil()
                    run = self.upload(*map(str, args), unprivileged=True)
                    for p in (entry, entry / "build", release, release / "obfuscation",
                              entry / "src/main/module.json5", entry / "oh-package.json5"):
                        if p.exists() and not p.is_symlink():
                            p.chmod(0o755)
                    self.assertEqual(run.code, 1, run.stderr)
                    self.assertIn(self.left_out_line(places), run.log())
                    # What could be read is in the bundle all the same.
                    names = [n for n in bundle_names(self.out / "QueloraSymbol&1&b.zip") if not n.endswith("/")]
                    self.assertEqual(sorted(names), sorted(lib1 + kept))

    def test_links_in_a_normal_path(self):
        real = self.root / "real"
        (real / "maps").mkdir(parents=True)
        (real / "maps" / "Entry.SourceMap.map").write_text('{"version":3}')
        outside = self.root / "outside"
        outside.mkdir()
        (outside / "Secret.SourceMap.map").write_text("not to be sent")
        (real / "ext").symlink_to(outside)                                  # a folder outside
        (real / "again").symlink_to("maps")                                 # a folder inside
        (real / "Link.SourceMap.map").symlink_to("maps/Entry.SourceMap.map")  # a file inside
        (real / "Stolen.SourceMap.map").symlink_to(outside / "Secret.SourceMap.map")  # a file outside
        (self.root / "alias").symlink_to(real)
        collected = ["hSourceMap/m&p&Entry.SourceMap.map", "hSourceMap/m&p&Link.SourceMap.map"]
        cases = [
            # (the path given, as it names the links)
            ("real", real),
            ("alias -> real", self.root / "alias"),
        ]
        for what, path in cases:
            with self.subTest(path=what):
                shutil.rmtree(self.out, ignore_errors=True)
                run = self.upload("--module", "m", "--package", "p", "--sourcemap", str(path))
                self.assertEqual(run.code, 0, run.stderr)
                self.assertEqual(sorted(l for l in run.log() if l[0] in ("WRN", "ERR")), [
                    ("WRN", "skip link %s/Stolen.SourceMap.map: its target %s lies outside %s"
                     % (path, outside / "Secret.SourceMap.map", path)),
                    ("WRN", "skip link %s/ext: its target %s lies outside %s" % (path, outside, path)),
                ])
                names = [n for n in bundle_names(self.out / "QueloraSymbol&1&b.zip") if not n.endswith("/")]
                self.assertEqual(names, collected)


if __name__ == "__main__":
    unittest.main()
