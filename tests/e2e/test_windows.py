"""What only the Windows program has, run under wine by scripts/test-windows (skipped on Linux):
a project in a folder named in Chinese more than 260 characters deep, absolute paths with a
drive letter or a network share, the home directory from USERPROFILE or HOMEDRIVE and
HOMEPATH, no desktop-shell message or wait when the standard streams are pipes, and output in
UTF-8. With QUELORA_LINUX_BIN (a Linux build of the same commit) the bundle made under wine is
compared entry for entry with the Linux one."""

import os
import re
import subprocess
import sys
import time
import unittest
import zipfile

from harness import BUILD_DIR, SOURCE_DIR, WINDOWS, CliTestCase

MAKE_PROJECT = SOURCE_DIR / "tests" / "fixtures" / "harmony" / "make_project.py"
DESCRIBE = SOURCE_DIR / "tests" / "unit" / "util" / "zip_describe.py"
FIXTURE = BUILD_DIR / "tests" / "fixtures" / "elf" / "out" / "aarch64-dwarf5-gz.so"
LINUX_BIN = os.environ.get("QUELORA_LINUX_BIN", "")
CONFIG = "[auth]\ntoken = 'tok'\n\n[base]\napp_token = 'app'\nbeacon = 'http://127.0.0.1:9'\nproduct_type = 'app'\n"


def describe(bundle):
    """Every entry's name, sizes, CRC, method, flags and attributes, in order; no times."""
    out = subprocess.run([sys.executable, str(DESCRIBE), str(bundle), "0"], check=True, capture_output=True,
                         text=True).stdout
    return re.sub(r" dos=\S+ \S+| mtime=\d+", "", out)


@unittest.skipUnless(WINDOWS, "the Windows program's own cases (scripts/test-windows)")
class WindowsOnly(CliTestCase):
    def deep_project(self):
        """A working folder named in Chinese, and below it a project whose Windows path is past
        260 characters (the working folder itself stays short: wine, like Windows before
        version 10's long paths, starts no program in a deeper one)."""
        work = self.root / "鸿蒙工程"
        folder = work
        while len("Z:" + str(folder)) < 300:
            folder = folder / ("张三的应用_" + "x" * 30)
        if not FIXTURE.exists():
            self.skipTest("no ELF fixture in %s (build quelora_elf_fixtures)" % FIXTURE.parent)
        subprocess.run([sys.executable, str(MAKE_PROJECT), str(folder / "MyApp"), "--modules", "2", "--so",
                        str(FIXTURE), "--version", "1.0.0", "--build-id", "w1"], check=True, capture_output=True)
        return work, folder.relative_to(work) / "MyApp"

    def test_a_project_in_a_chinese_folder_past_260_characters(self):
        folder, project = self.deep_project()
        self.assertGreater(len("Z:" + str(folder / project / "entry" / "build")), 260)
        run = self.run_cli("upload", "--platform", "harmonyosnext", "--no-upload", "--output", "out",
                           "--product-type", "app", "--beacon", "http://127.0.0.1:9", "--token", "t",
                           "--app-token", "a", str(project), cwd=folder)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([l for l in run.log() if l[0] in ("WRN", "ERR")], [])
        bundle = folder / "out" / "QueloraSymbol&1.0.0&w1.zip"
        names = zipfile.ZipFile(bundle).namelist()
        self.assertEqual(len([n for n in names if n.startswith("hSymbol/") and not n.endswith("/")]), 2, names)
        # No collection folder stays behind, however deep.
        self.assertEqual([p.name for p in (folder / "out").iterdir()], [bundle.name])
        if not LINUX_BIN:
            return
        # The same project through the Linux program: the same entries, byte for byte.
        linux = subprocess.run([LINUX_BIN, "upload", "--platform", "harmonyosnext", "--no-upload", "--output",
                                "out-linux", "--product-type", "app", "--beacon", "http://127.0.0.1:9",
                                "--token", "t", "--app-token", "a", str(project)], cwd=str(folder),
                               env=self.base_env(), capture_output=True, text=True, timeout=120)
        self.assertEqual(linux.returncode, 0, linux.stderr)
        # The same entries in the same order with the same method, flags and attributes; the
        # same contents but for each symbol file's Source File line, which names the object as
        # the program was given it (on Windows its Z:\\ path).
        sizes = re.compile(r" size=\d+ crc=\S+| data=len\d+")
        self.assertEqual(sizes.sub("", describe(bundle)), sizes.sub("", describe(folder / "out-linux" / bundle.name)))
        source_file = re.compile(rb"^Source File: Z:(\\[^\r\n]*)$", re.M)
        with zipfile.ZipFile(bundle) as w, zipfile.ZipFile(folder / "out-linux" / bundle.name) as l:
            self.assertEqual(
                [(i.filename, source_file.sub(lambda m: b"Source File: " + m.group(1).replace(b"\\", b"/"), w.read(i)))
                 for i in w.infolist()],
                [(i.filename, l.read(i)) for i in l.infolist()])

    def test_drive_letter_and_share_paths_are_taken_as_they_are(self):
        (self.cwd / "plain").mkdir()
        (self.cwd / "plain" / "a.map").write_text("{}")
        drive = "Z:" + str(self.cwd / "plain").replace("/", "\\")
        share = "\\\\quelora-nowhere\\share\\plain"
        run = self.run_cli("upload", "--platform", "harmonyosnext", "--no-upload", "--output", "out",
                           "--product-type", "app", "--beacon", "http://127.0.0.1:9", "--token", "t",
                           "--app-token", "a", "--app-version", "1", "--build-id", "b", "--log-level", "debug",
                           drive, share, "plain")
        looked = [m[len("looking in "):-len(" for a project, a module or files")] for _, m in run.log()
                  if m.startswith("looking in ")]
        # Absolute paths stay as given; the relative one is resolved (the output shows Z: paths
        # as Linux paths).
        self.assertEqual(looked, [str(self.cwd / "plain"), share, str(self.cwd / "plain")], run.stderr)

    def home_config(self, env):
        run = self.run_cli("release", "list", "--log-level", "debug", replace_env={
            "PATH": os.environ.get("PATH", ""), "NO_COLOR": "1", **env}, timeout=60)
        return run

    def test_home_directory_order(self):
        profile = self.root / "profile"
        profile.mkdir()
        (profile / ".queloraclirc.toml").write_text(CONFIG)
        drive_home = self.root / "drivehome"
        drive_home.mkdir()
        (drive_home / ".queloraclirc.toml").write_text(CONFIG.replace("'app'", "'web'"))
        cases = [
            ({"HOME": str(self.home), "USERPROFILE": str(profile)}, str(self.home)),
            ({"HOME": "", "USERPROFILE": str(profile)}, str(profile)),
            ({"HOME": "", "USERPROFILE": "", "HOMEDRIVE": "Z:", "HOMEPATH": str(drive_home).replace("/", "\\")},
             str(drive_home)),
        ]
        for env, home in cases:
            run = self.home_config(env)
            debug = "\n".join(m for _, m in run.log())
            if home == str(self.home):
                # No file there: nothing is read, and the profile is not looked at.
                self.assertIn("config file not found", debug, env)
                self.assertNotIn(str(profile), run.stderr, env)
            else:
                self.assertIn(home + "/.queloraclirc.toml", run.stderr, env)
        run = self.home_config({"HOME": "", "USERPROFILE": "", "HOMEDRIVE": "", "HOMEPATH": ""})
        self.assertIn("HOMEDRIVE, HOMEPATH, or USERPROFILE are blank: the home directory was not searched",
                      [m for _, m in run.log()], run.stderr)

    def test_no_desktop_shell_message_with_pipes(self):
        start = time.monotonic()
        run = self.run_cli("-v")
        self.assertEqual((run.stdout, run.stderr, run.code), ("quelora-cli version 1.0.0\n", "", 0))
        # The message's wait is five seconds; a run through pipes has none.
        self.assertLess(time.monotonic() - start, 4.5)
        self.assertNotIn("cmd.exe", self.run_cli().stdout + self.run_cli().stderr)

    def test_names_in_any_script_reach_the_output_as_utf8(self):
        dist = self.cwd / "发布"
        dist.mkdir()
        (dist / "应用.js").write_text("x\n//# sourceMappingURL=应用.js.map\n")
        (dist / "应用.js.map").write_text('{"version":3,"sources":[],"names":[],"mappings":""}')
        run = self.run_cli("release", "upload", "1.0", "发布", "--sourcemap", "--dry-run", "--product-type", "web",
                           "--beacon", "http://127.0.0.1:9", "--token", "t", "--app-token", "a")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertIn("应用.js.map", run.stdout)
        self.assertIn("应用.js", run.stdout)
        self.assertNotIn("??", run.stdout)


if __name__ == "__main__":
    unittest.main()
