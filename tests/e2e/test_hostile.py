"""What a hostile service, a broken configuration or a curious user cannot make the tool do:
crash, run out of memory, hang, print the token or a password, let the service drive the
terminal, or write a file anywhere but where it should.

Every run here gets an address-space limit (RLIMIT_AS) and a time limit, and every output is
checked for the token and the beacon's password."""

import os
import resource
import subprocess
import time
import unittest

from harness import BIN, WINDOWS, CliTestCase, Run, run_stdout_on_terminal
from service import LocalService

TOKEN = "tok-HOSTILE-5e1d"
PASSWORD = "PASSW0RD-XYZ"
RELEASE = "/source-map-api/release/cli/"
# Far above what these runs need (a few tens of MiB of heap plus the 64 MiB reply cap), far
# below what an unbounded reply takes.
MEMORY_LIMIT = 768 << 20
MIB = 1 << 20
TOO_LARGE = "Error: API request error.Response error.reply body is larger than 64 MiB\n"

LONG_NUMBERS = ["1" * 30000, "-1." + "0" * 30000, "1" + ",234" * 30000]
CONTROL_NAMES = ["\x1b]0;owned\x07", "\x1b[31mred", "a\rb\bc"]


def limited(memory=MEMORY_LIMIT):
    def setup():
        # Wine reserves most of the address space when it starts, so under wine
        # (scripts/test-windows) only the time limit holds; the caps these cases check are the
        # program's own.
        if not WINDOWS:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    return setup


class HostileTestCase(CliTestCase):
    def setUp(self):
        super().setUp()
        if os.environ.get("QUELORA_SANITIZED"):
            self.skipTest("a sanitizer's shadow memory does not fit an address-space limit")

    def run_limited(self, *args, env=None, timeout=60, stdout_tty=False):
        """Runs the tool under the memory limit; with stdout_tty its standard output is a
        pseudo-terminal (standard error stays a pipe)."""
        full_env = {**self.base_env(), **(env or {})}
        if not stdout_tty:
            p = subprocess.run([BIN, *args], cwd=str(self.cwd), env=full_env, input=b"",
                               capture_output=True, timeout=timeout, preexec_fn=limited())
            return Run(p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"),
                       p.returncode)
        return run_stdout_on_terminal([BIN, *args], self.cwd, full_env, timeout,
                                      preexec_fn=limited())

    def assertNothingLeaked(self, run):
        self.assertGreaterEqual(run.code, 0, "ended by a signal: " + run.stderr[-2000:])
        for text in (run.stdout, run.stderr):
            self.assertNotIn(TOKEN, text)
            self.assertNotIn(PASSWORD, text)

    def assertOnlyFiles(self, expected):
        """Nothing was written in the working or home directory but `expected` (cwd-relative)."""
        self.assertFilesUnder(self.cwd, expected)
        self.assertFilesUnder(self.home, [])


class HostileReplyTest(HostileTestCase):
    """One table of hostile replies, each served to `release new`, `delete` and `list`."""

    @classmethod
    def setUpClass(cls):
        cls.service = LocalService(token=TOKEN).start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        super().setUp()
        self.service.clear_rules()
        self.write_config(
            "[auth]\ntoken = '%s'\n[base]\napp_token = 'app'\nbeacon = '%s'\nproduct_type = 'web'\n"
            % (TOKEN, self.service.url))

    def reply(self, head, unit, count, tail, **extra):
        return {"path": RELEASE, "fill": {"head": head, "unit": unit, "count": count, "tail": tail},
                **extra}

    def test_hostile_replies(self):
        ok_body = '{"code":200,"msg":"fine","data":[]}'
        bomb = self.reply('{"code":200,"msg":"', "a", 1 << 30, '"}', gzip=True)
        over_declared = self.reply('{"code":200,"msg":"', "a", 80 * MIB, '"}')
        over_streamed = self.reply('{"code":200,"msg":"', "a", 80 * MIB, '"}', undeclared=True)
        cases = [
            # (what, rule, {command: (code, stdout, stderr)}), None: the command's usual line
            ("gzip bomb", bomb, {c: (1, "", TOO_LARGE) for c in ("new", "delete", "list")}),
            ("oversized declared body", over_declared,
             {c: (1, "", TOO_LARGE) for c in ("new", "delete", "list")}),
            ("oversized undeclared body", over_streamed,
             {c: (1, "", TOO_LARGE) for c in ("new", "delete", "list")}),
            ("number out of range", {"path": RELEASE, "body": '{"code":1e400,"data":[]}'},
             {c: (1, "", "Error: number out of range in JSON input\n")
              for c in ("new", "delete", "list")}),
            ("long number-like cells",
             {"path": RELEASE, "code": 200, "msg": LONG_NUMBERS[0],
              "data": [{"name": n, "ctime": n} for n in LONG_NUMBERS]},
             {"new": (0, "Release 1.0 created successfully.\n", ""),
              "delete": (0, "Release 1.0 delete successfully.\n", ""),
              "list": (0, LONG_NUMBERS, "")}),
            ("control characters in names",
             {"path": RELEASE, "code": 200, "msg": CONTROL_NAMES[0],
              "data": [{"name": n, "ctime": n} for n in CONTROL_NAMES]},
             {"new": (0, "Release 1.0 created successfully.\n", ""),
              "delete": (0, "Release 1.0 delete successfully.\n", ""),
              "list": (0, CONTROL_NAMES, "")}),
            ("gzip within the limit", {"path": RELEASE, "body": ok_body, "gzip": True},
             {"new": (0, "Release 1.0 created successfully.\n", ""),
              "delete": (0, "Release 1.0 delete successfully.\n", ""),
              "list": (0, "No releases found.\n", "")}),
        ]
        for what, rule, expected in cases:
            self.service.set_rules(rule)
            for command, (code, stdout, stderr) in expected.items():
                with self.subTest(what=what, command=command):
                    args = ["release", command] + (["1.0"] if command != "list" else [])
                    run = self.run_limited(*args)
                    self.assertNothingLeaked(run)
                    self.assertEqual((run.code, run.stderr), (code, stderr))
                    if isinstance(stdout, list):
                        # Written to a pipe: every cell whole, its bytes unchanged.
                        for cell in stdout:
                            self.assertIn(cell, run.stdout)
                    else:
                        self.assertEqual(run.stdout, stdout)
                    self.assertOnlyFiles([".queloraclirc.toml"])

    def test_control_characters_are_escaped_on_a_terminal(self):
        self.service.set_rules({"path": RELEASE + "list", "code": 200,
                                "data": [{"name": n, "ctime": "2024-01-01"} for n in CONTROL_NAMES]})
        run = self.run_limited("release", "list", stdout_tty=True)
        self.assertNothingLeaked(run)
        self.assertEqual(run.code, 0, run.stderr)
        for raw in ("\x1b", "\x07", "\b"):
            self.assertNotIn(raw, run.stdout)
        for shown in ("\\x1b]0;owned\\x07", "\\x1b[31mred", "a\\x0db\\x08c"):
            self.assertIn(shown, run.stdout)
        lines = run.stdout.splitlines()
        self.assertEqual(len({len(l) for l in lines}), 1, "table columns out of line:\n" + run.stdout)

        # The release name a user typed is outside text too.
        self.service.clear_rules()
        run = self.run_limited("release", "new", "\x1b]0;owned\x07", stdout_tty=True)
        self.assertEqual((run.stdout, run.code), ("Release \\x1b]0;owned\\x07 created successfully.\n", 0))

    def test_password_in_a_malformed_beacon_is_never_shown(self):
        port = self.service.url.rsplit(":", 1)[1]
        for beacon in ("http://user:%s#x@127.0.0.1:9" % PASSWORD,
                       "http://user:%s/x@127.0.0.1:9" % PASSWORD,
                       "user:%s@127.0.0.1:%s" % (PASSWORD, port),
                       "http://user:p@%s@127.0.0.1:9" % PASSWORD):
            with self.subTest(beacon=beacon):
                run = self.run_limited("release", "list", "--beacon", beacon)
                self.assertNothingLeaked(run)
                self.assertEqual(run.code, 1)
                self.assertIn("xxxxx", run.stderr)


class HostileConfigTest(HostileTestCase):
    """One table of configuration paths that are not configuration files."""

    def test_hostile_config_paths(self):
        token_line = "[auth]\ntoken = '%s'\n" % TOKEN
        cwd_file = str(self.cwd / ".queloraclirc.toml")
        big = self.root / "big.toml"
        big.write_text(token_line + "# " + "x" * MIB + "\n")

        def fifo():
            os.mkfifo(cwd_file)

        def link_to_zero():
            os.symlink("/dev/zero", cwd_file)

        def invalid_toml():
            self.write_config(token_line + "beacon = '%s' trailing\n" % TOKEN)

        def directory():
            (self.root / "conf.d").mkdir()

        cases = [
            # (what, prepare, --config, warning)
            ("FIFO", fifo, None, "read %s: not a regular file" % cwd_file),
            ("/dev/zero", None, "/dev/zero", "read /dev/zero: not a regular file"),
            ("symlink to /dev/zero", link_to_zero, None, "read %s: not a regular file" % cwd_file),
            ("directory", directory, str(self.root / "conf.d"),
             "read %s: not a regular file" % (self.root / "conf.d")),
            ("oversized", None, str(big), "read %s: file is larger than 1048576 bytes" % big),
            ("invalid TOML", invalid_toml, None,
             "%s is not valid TOML at line 3, column %d" % (cwd_file, len("beacon = '%s' " % TOKEN) + 1)),
            ("missing --config", None, str(self.root / "absent.toml"),
             "open %s: no such file or directory" % (self.root / "absent.toml")),
        ]
        for what, prepare, config, warning in cases:
            with self.subTest(what=what):
                for p in self.cwd.iterdir():
                    p.unlink()
                if prepare:
                    prepare()
                args = ["release", "list", "--log-level", "debug"] + (["--config", config] if config else [])
                started = time.monotonic()
                run = self.run_limited(*args, timeout=30)
                self.assertLess(time.monotonic() - started, 20)
                self.assertNothingLeaked(run)
                self.assertEqual(run.code, 1)
                self.assertEqual(run.non_log_stderr(), ["Error: config is invalid"])
                log = run.log()
                self.assertEqual(log[0], ("WRN", "config file not used: " + warning))
                self.assertEqual(log[1], ("DBG", "config file not found"))
                self.assertEqual([l[1][:15] for l in log[2:]], ["[Config Error] "] * 4)
                self.assertEqual(run.stdout, "")
                self.assertFilesUnder(self.home, [])

    def test_init_replaces_a_link_instead_of_writing_through_it(self):
        target = self.root / "elsewhere.toml"
        os.symlink(target, self.cwd / ".queloraclirc.toml")
        run = self.run_limited("init", "-y", env={"AUTH.TOKEN": TOKEN})
        self.assertEqual((run.code, run.stderr), (0, ""))
        path = self.cwd / ".queloraclirc.toml"
        self.assertFalse(path.is_symlink())
        self.assertIn(TOKEN, path.read_text())
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        self.assertFalse(os.path.lexists(target))
        self.assertOnlyFiles([".queloraclirc.toml"])


if __name__ == "__main__":
    unittest.main()
