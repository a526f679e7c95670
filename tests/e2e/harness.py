"""Shared helpers for the end-to-end suites: run the built binary in a fresh directory.

Every test gets its own temporary directory with a working directory (`self.cwd`) and a home
directory (`self.home`) inside it; the environment is minimal and NO_COLOR is set unless a
test asks otherwise, so log lines can be matched exactly.
"""

import atexit
import os
import pty
import select
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

BIN = os.environ.get("QUELORA_BIN", "")
SOURCE_DIR = Path(os.environ.get("QUELORA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("QUELORA_BUILD_DIR", SOURCE_DIR / "build"))
TESTDATA = Path(os.environ.get("QUELORA_TESTDATA", SOURCE_DIR.parent / "shared" / "testdata"))

SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS")

# Under wine (scripts/test-windows) QUELORA_BIN is a script that starts quelora-cli.exe through
# tests/e2e/wine_program.py, which hands over paths between the two file systems.
WINDOWS = os.environ.get("QUELORA_WINDOWS", "") == "1"

# time, level, message of one log line written without colours
LOG_LINE = re.compile(
    r"^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:Z|[+-]\d{2}:\d{2})) (DBG|INF|WRN|ERR) \[quelora-cli\] (.*)$"
)


NOBODY = 65534
_reachable_copies = {}


def as_unprivileged_user(program=None):
    """(program, preexec_fn) that run `program` (default: the one under test) where permission
    bits bind. Root passes every permission check, so a root run becomes nobody, from a copy of
    the program in a world-readable temporary folder: the build folder may lie where only its
    owner goes (a clone under /root, mode 0700). Anyone else runs the program as it is."""
    program = program or BIN
    if os.getuid() != 0:
        return program, None
    if program not in _reachable_copies:
        folder = tempfile.mkdtemp(prefix="quelora-e2e-program-")
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copyfile(program, copy)
        os.chmod(copy, 0o755)
        _reachable_copies[program] = copy

    def drop_to_nobody():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    return _reachable_copies[program], drop_to_nobody


def read_terminal(master, process, timeout):
    """Everything the child writes to the pseudo-terminal `master` until it closes the
    terminal or exits, or `timeout` seconds pass."""
    out = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the child closed the terminal
                break
            if not chunk:
                break
            out += chunk
        elif process.poll() is not None:
            break
    return out



def run_stdout_on_terminal(argv, cwd, env, timeout, preexec_fn=None):
    """Runs `argv` with standard output on a pseudo-terminal (standard error stays a pipe, no
    input); the terminal's "\r\n" comes back as "\n"."""
    master, slave = pty.openpty()
    try:
        p = subprocess.Popen(argv, cwd=str(cwd), env=env, stdin=subprocess.DEVNULL, stdout=slave,
                             stderr=subprocess.PIPE, preexec_fn=preexec_fn)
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
    return Run(out.decode("utf-8", "replace").replace("\r\n", "\n"), err.decode("utf-8", "replace"),
               code)

@dataclass
class Run:
    stdout: str
    stderr: str
    code: int

    def log(self):
        """(level, message) of every log line on standard error."""
        out = []
        for line in self.stderr.splitlines():
            m = LOG_LINE.match(line)
            if m:
                out.append((m.group(2), m.group(3)))
        return out

    def non_log_stderr(self):
        """Standard-error lines that are not log lines."""
        return [l for l in self.stderr.splitlines() if not LOG_LINE.match(l)]


class CliTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        if not BIN or not os.path.exists(BIN):
            self.skipTest("QUELORA_BIN is not set to a built quelora-cli")
        self._tmp = tempfile.mkdtemp(prefix="quelora-e2e-")
        self.addCleanup(shutil.rmtree, self._tmp, ignore_errors=True)
        self.root = Path(self._tmp)
        self.home = self.root / "home"
        self.cwd = self.root / "work"
        self.home.mkdir()
        self.cwd.mkdir()

    def base_env(self, color=False):
        env = {
            "HOME": str(self.home),
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "TZ": os.environ.get("TZ", "UTC"),
        }
        # A sanitized build reads its settings (halt on error, suppressions) from these; without
        # them its reports would not end the program and so not fail the test.
        for name in SANITIZER_VARIABLES:
            if name in os.environ:
                env[name] = os.environ[name]
        if not color:
            env["NO_COLOR"] = "1"
        return env

    def run_cli(self, *args, env=None, cwd=None, input=None, timeout=120, color=False, replace_env=None):
        """Runs quelora-cli with `args`; `env` is added to the base environment,
        `replace_env` replaces it entirely."""
        full_env = replace_env if replace_env is not None else {**self.base_env(color), **(env or {})}
        p = subprocess.run(
            [BIN, *args],
            cwd=str(cwd or self.cwd),
            env=full_env,
            input=input if input is not None else "",
            capture_output=True,
            text=True,
            encoding="utf-8",
            timeout=timeout,
        )
        return Run(p.stdout, p.stderr, p.returncode)

    def write_config(self, text, name=".queloraclirc.toml", where=None):
        path = Path(where or self.cwd) / name
        path.write_text(text)
        return path

    def assertFilesUnder(self, directory, expected):
        """The set of files (relative paths) under `directory` equals `expected`."""
        found = sorted(
            str(p.relative_to(directory)) for p in Path(directory).rglob("*") if p.is_file()
        )
        self.assertEqual(found, sorted(expected))
