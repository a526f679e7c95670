"""cmake --install of the build: the program, its documents and, for every shell the program
has a completion script for, that script in the shell's place (and none for the others)."""

import os
import shutil
import subprocess
import unittest
from pathlib import Path

from harness import BUILD_DIR, CliTestCase

COMPLETIONS = {
    "bash": "share/bash-completion/completions/quelora-cli",
    "zsh": "{zsh_dir}/_quelora-cli",
    "fish": "share/fish/vendor_completions.d/quelora-cli.fish",
}


@unittest.skipUnless(shutil.which("cmake"), "cmake is needed to install the build")
class InstallTest(CliTestCase):
    def install(self, prefix, destdir=None):
        env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
        if destdir:
            env["DESTDIR"] = str(destdir)
        p = subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", prefix],
                           env=env, capture_output=True, text=True, timeout=300)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    def test_installed_tree(self):
        cases = [
            # prefix, DESTDIR, where zsh looks for functions under that prefix
            (str(self.root / "prefix"), None, "share/zsh/site-functions"),
            ("/usr", self.root / "stage", "share/zsh/vendor-completions"),
        ]
        version = self.run_cli("-v").stdout
        for prefix, destdir, zsh_dir in cases:
            with self.subTest(prefix=prefix):
                self.install(prefix, destdir)
                top = Path(str(destdir) + prefix) if destdir else Path(prefix)
                want = ["bin/quelora-cli", "share/doc/quelora-cli/README.md",
                        "share/doc/quelora-cli/copyright"]
                for shell, where in COMPLETIONS.items():
                    run = self.run_cli("completion", shell)
                    if run.code == 0 and run.stdout:
                        where = where.format(zsh_dir=zsh_dir)
                        want.append(where)
                        self.assertEqual((top / where).read_text(), run.stdout, shell)
                self.assertFilesUnder(top, want)
                installed = subprocess.run([str(top / "bin" / "quelora-cli"), "-v"],
                                           capture_output=True, text=True, timeout=60)
                self.assertEqual(installed.stdout, version)

    def test_packaged_program_writes_bundles_into_the_working_directory(self):
        # Installed by npm: a bundle folder inside node_modules would be lost with the package.
        prefix = self.root / "project" / "node_modules" / "@quelora" / "cli-linux-x64"
        self.install(str(prefix))
        plain = self.root / "plain"
        (plain / "maps").mkdir(parents=True)
        (plain / "maps" / "Entry.SourceMap.map").write_bytes(b'{"version":3}')
        p = subprocess.run([str(prefix / "bin" / "quelora-cli"), "upload", "--platform", "harmonyosnext",
                            "--no-upload", "--module", "m", "--package", "p", "--sourcemap",
                            "--app-version", "2", "--build-id", "x", str(plain)],
                           cwd=str(self.cwd), env=self.base_env(), capture_output=True, text=True,
                           timeout=120, input="")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertFilesUnder(self.cwd / "QueloraSymbol", ["QueloraSymbol&2&x.zip"])
        self.assertFalse((prefix / "bin" / "QueloraSymbol").exists())


if __name__ == "__main__":
    unittest.main()
