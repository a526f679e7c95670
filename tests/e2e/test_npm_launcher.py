"""The npm launcher (npm/quelora-cli/bin/quelora-cli.js) in a node_modules tree laid out as
npm installs it: it runs the platform package's program with the same arguments and streams,
ends with its exit status or signal, and names the platforms that exist when none fits."""

import platform
import shutil
import signal
import subprocess
import unittest

from harness import BIN, SOURCE_DIR, CliTestCase

NODE = shutil.which("node")
CPU = {"x86_64": "x64", "aarch64": "arm64"}.get(platform.machine())


@unittest.skipUnless(NODE and CPU, "node on linux x86_64 or aarch64 is needed")
class LauncherTest(CliTestCase):
    def setUp(self):
        super().setUp()
        modules = self.root / "project" / "node_modules"
        self.launcher = modules / "quelora-cli" / "bin" / "quelora-cli.js"
        self.launcher.parent.mkdir(parents=True)
        shutil.copy(SOURCE_DIR / "npm" / "quelora-cli" / "bin" / "quelora-cli.js", self.launcher)
        self.program = modules / "@quelora" / ("cli-linux-" + CPU) / "bin" / "quelora-cli"
        self.program.parent.mkdir(parents=True)

    def launch(self, *args, **kw):
        return subprocess.run([NODE, str(self.launcher), *args], cwd=str(self.cwd), capture_output=True,
                              text=True, timeout=60, **kw)

    def fake_program(self, script):
        self.program.write_text("#!/bin/sh\n" + script)
        self.program.chmod(0o755)

    def test_runs_the_platform_program(self):
        shutil.copy(BIN, self.program)
        version = self.run_cli("-v").stdout
        self.assertEqual(self.launch("-v").stdout, version)
        # Arguments, standard input and output, and the exit status pass through unchanged.
        self.fake_program('printf "%s|" "$@"; cat; echo err >&2; exit 7\n')
        run = self.launch("a b", "", "--flag=x y", input="in\n")
        self.assertEqual((run.stdout, run.stderr, run.returncode), ("a b||--flag=x y|in\n", "err\n", 7))

    def test_ends_by_the_program_signal_and_passes_sigterm_on(self):
        self.fake_program("kill -s HUP $$\n")
        self.assertEqual(self.launch().returncode, -signal.SIGHUP)
        marker = self.root / "got-term"
        self.fake_program("trap 'touch %s; exit 143' TERM\necho ready\nwhile :; do sleep 0.1; done\n" % marker)
        with subprocess.Popen([NODE, str(self.launcher)], cwd=str(self.cwd), stdout=subprocess.PIPE,
                              text=True) as p:
            self.assertEqual(p.stdout.readline(), "ready\n")
            p.send_signal(signal.SIGTERM)
            self.assertEqual(p.wait(timeout=30), 143)
        self.assertTrue(marker.exists())

    def test_no_platform_package(self):
        shutil.rmtree(self.program.parent.parent)
        run = self.launch("-v")
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, "")
        self.assertIn("@quelora/cli-linux-%s is not installed" % CPU, run.stderr)
        self.assertIn("linux-x64  (@quelora/cli-linux-x64)\n  linux-arm64  (@quelora/cli-linux-arm64)\n"
                      "  win32-x64  (@quelora/cli-win32-x64)", run.stderr)


if __name__ == "__main__":
    unittest.main()
