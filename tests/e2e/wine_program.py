#!/usr/bin/env python3
"""Runs a Windows program under wine as the end-to-end suites run the Linux one.

  wine_program.py <program.exe> [args...]

scripts/test-windows points QUELORA_BIN (and QUELORA_TESTING_BIN) at small scripts that call
this, so every suite starts quelora-cli.exe unchanged. Paths cross between the two file
systems through wine's Z: drive, which is the Linux root: absolute Linux paths in the
arguments and in the environment's values are handed over as Z:\\..., and the Z:\\ paths the
program prints come back as Linux paths, so that the suites compare what they compare on
Linux. The wine prefix and settings are taken from QUELORA_WINE_ENV (a file of NAME=value
lines written by scripts/test-windows), since the suites give the program a minimal
environment. The exit status is the program's.
"""

import atexit
import os
import re
import tempfile
import threading
import subprocess
import sys

WINE = os.environ.get("QUELORA_WINE", "/usr/lib/wine/wine64")
# A Z: path as printed, or inside a JSON string (each backslash doubled).
_WINDOWS_PATH = re.compile(r"Z:\\(?:\\)?[^\s\"'`]*")


def to_windows(text):
    """An absolute Linux path (alone or as the value of --flag=) in its Z: form."""
    prefix, sep, value = text.partition("=") if text.startswith("--") else ("", "", text)
    if value.startswith("/") and not value.startswith("//"):
        return prefix + sep + "Z:" + value.replace("/", "\\")
    return text


# A relative path the program prints with Windows' separator (pkg\\app_tmp); an escape such as
# \\x1b that the program writes for a control character is no path element, and a name that
# begins with a separator (\\\\server\\share) is left as it is.
_RELATIVE_PATH = re.compile(r"(?<![\\\w.@&+-])[\w.@&+-]+(?:\\(?!x[0-9a-fA-F]{2}(?![\w.@&+-]))[\w.@&+-]+)+")


def to_linux(data):
    text = data.decode("utf-8", errors="surrogateescape")
    text = _WINDOWS_PATH.sub(lambda m: m.group(0)[2:].replace("\\\\", "/").replace("\\", "/"), text)
    text = _RELATIVE_PATH.sub(lambda m: m.group(0).replace("\\\\", "/").replace("\\", "/"), text)
    return text.encode("utf-8", errors="surrogateescape")


class Forward(threading.Thread):
    """Copies the program's output line by line as it comes, each line converted. Wine's own
    services may hold the pipe open after the program ends, so the end is the program's exit
    (finish), not the end of the pipe."""

    def __init__(self, source, sink):
        super().__init__(daemon=True)
        self.fd, self.sink, self.rest, self.lock = source.fileno(), sink, b"", threading.Lock()

    def run(self):
        while True:
            chunk = os.read(self.fd, 65536)
            if not chunk:
                break
            with self.lock:
                lines, newline, self.rest = (self.rest + chunk).rpartition(b"\n")
                if newline:
                    self.sink.write(to_linux(lines + newline))
                    self.sink.flush()

    def finish(self):
        self.join(timeout=0.5)
        with self.lock:
            self.sink.write(to_linux(self.rest))
            self.sink.flush()
            self.rest = b""


# Wine sets USERPROFILE, HOMEDRIVE and HOMEPATH from its own profile for every program started
# from Linux; a program started by a Windows process keeps the environment handed to it. So when
# a case names one of them, the program is started by a batch file that sets all four (an
# unnamed one removed) and passes the arguments on.
PROFILE = ("HOME", "USERPROFILE", "HOMEDRIVE", "HOMEPATH")


def profile_batch(program, args, env):
    lines = ["@echo off"]
    for name in PROFILE:
        value = env.get("WINE" + name, env.get(name, "")) if name == "HOME" else env.get(name, "")
        lines.append('set "%s=%s"' % (name, value.replace("%", "%%")))
    quoted = ['"%s"' % a.replace("%", "%%") for a in args]
    lines.append('"%s" %s' % (to_windows(program), " ".join(quoted)))
    lines.append("exit /b %ERRORLEVEL%")
    fd, path = tempfile.mkstemp(suffix=".cmd", prefix="quelora-wine-")
    with os.fdopen(fd, "w", encoding="utf-8", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    atexit.register(os.unlink, path)
    return to_windows(path)


def wine_settings():
    settings = {}
    path = os.environ.get("QUELORA_WINE_ENV") or os.path.join(os.path.dirname(sys.argv[1]), "wine.env")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                name, sep, value = line.rstrip("\n").partition("=")
                if sep:
                    settings[name] = value
    return settings


def main():
    program, args = sys.argv[1], sys.argv[2:]
    env = {}
    for name, value in os.environ.items():
        # PATH and the like hold several paths, which wine converts itself.
        if name in ("PATH", "PWD", "OLDPWD") or name.startswith("WINE") or ":" in value:
            env[name] = value
        else:
            env[name] = to_windows(value)
        # Wine keeps HOME, TEMP and TMP for itself and hands the program WINEHOME (and so on)
        # under the plain name instead.
        if name in ("HOME", "TEMP", "TMP"):
            env[name] = value
            env["WINE" + name] = to_windows(value)
    env.update(wine_settings())
    argv = [WINE, program, *[to_windows(a) for a in args]]
    if any(name in os.environ for name in PROFILE[1:]):
        argv = [WINE, "cmd", "/c", profile_batch(program, argv[2:], env)]
    # Line by line, so that a case reacting to a line (a file deleted once uploads begin)
    # sees it when the program writes it.
    p = subprocess.Popen(argv, env=env, stdin=sys.stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = Forward(p.stdout, sys.stdout.buffer), Forward(p.stderr, sys.stderr.buffer)
    out.start()
    err.start()
    code = p.wait()
    out.finish()
    err.finish()
    return code


if __name__ == "__main__":
    sys.exit(main())
