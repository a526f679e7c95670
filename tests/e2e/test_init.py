"""The init command: `--yes`, and the five questions answered through a pseudo-terminal."""

import fcntl
import os
import select
import signal
import stat
import subprocess
import termios
import time
import unittest

from harness import BIN, WINDOWS, CliTestCase

DEFAULT_FILE = (
    "[auth]\n"
    "token = ''\n"
    "\n"
    "[base]\n"
    "app_name = ''\n"
    "app_token = ''\n"
    "beacon = ''\n"
    "product_type = 'web'\n"
)
UP, DOWN, ENTER, BACKSPACE, CTRL_C, CTRL_D = "\x1b[A", "\x1b[B", "\r", "\x7f", "\x03", "\x04"
QUESTIONS = ["Product type:", "Access token:", "CLI upload address:", "App release name:", "App Token:"]
REPLACE = "Replace the existing .queloraclirc.toml? (y/N)"
SECRET = "s3cr3t-TOKEN-4711"


class PtyRun:
    def __init__(self, stdout, stderr, code, screen, mode_before, mode_after):
        self.stdout, self.stderr, self.code, self.screen = stdout, stderr, code, screen
        self.mode_before, self.mode_after = mode_before, mode_after


class InitTest(CliTestCase):
    def config_path(self):
        return self.cwd / ".queloraclirc.toml"

    def assertWrote(self, run, text):
        path = self.config_path()
        self.assertEqual(run.stdout, "Wrote to %s\n" % path)
        self.assertEqual(path.read_text(), text)
        # Windows keeps a file to its owner by access lists, not by mode bits.
        if not WINDOWS:
            self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o600)
        self.assertEqual(run.code, 0)

    # --yes -----------------------------------------------------------------------------

    def test_yes_in_empty_directory(self):
        run = self.run_cli("init", "--yes")
        self.assertWrote(run, DEFAULT_FILE)
        self.assertEqual(run.stderr, "")

    def test_yes_with_existing_file(self):
        for name in (".queloraclirc", ".queloraclirc.toml"):
            with self.subTest(name=name):
                self.setUp()
                self.write_config("keep me", name=name)
                run = self.run_cli("init", "-y")
                self.assertEqual(run.stdout, "Config file %s already exists\n" % name)
                self.assertEqual((run.stderr, run.code), ("", 0))
                self.assertFilesUnder(self.cwd, [name])
                self.assertEqual((self.cwd / name).read_text(), "keep me")

    def test_yes_looks_only_at_two_names_in_the_working_directory(self):
        self.write_config("[base]\nbeacon = 'json'\n", name=".queloraclirc.json")
        self.write_config("[base]\nbeacon = 'home'\n", where=self.home)
        other = self.root / "other.toml"
        run = self.run_cli("init", "--yes", "--config", str(other))
        self.assertWrote(run, DEFAULT_FILE)
        self.assertFalse(other.exists())

    def test_yes_environment_overrides_the_written_values(self):
        run = self.run_cli("init", "--yes", env={"BASE.BEACON": "https://env.example", "AUTH.TOKEN": "it's"})
        self.assertWrote(run, DEFAULT_FILE.replace("beacon = ''", "beacon = 'https://env.example'")
                         .replace("token = ''", "token = \"it's\"", 1))

    def test_yes_takes_the_global_flags(self):
        run = self.run_cli("init", "-y", "--beacon", "https://b.example:8443/api", "--token", SECRET,
                           "--app-token", "app-1", "--product-type", "mp")
        self.assertWrote(run, "[auth]\ntoken = '%s'\n\n[base]\napp_name = ''\napp_token = 'app-1'\n"
                              "beacon = 'https://b.example:8443/api'\nproduct_type = 'mp'\n" % SECRET)
        self.assertNotIn(SECRET, run.stdout + run.stderr)

    def test_bad_address_or_product_type_writes_nothing(self):
        cases = [
            (["--beacon", "b.example"], 'upload address "b.example" has no scheme: it needs http:// or https:// in front'),
            (["--beacon", "ftp://b.example"], 'upload address "ftp://b.example" has the scheme "ftp": it needs http:// or https://'),
            (["--beacon", "https://"], 'upload address "https://" has no host'),
            (["--product-type", "desktop"], 'product type "desktop" is not supported: use web, mp or app'),
            # What every later request would refuse is refused here, before it is written.
            (["--beacon", "http://b.example:99999"],
             'upload address "http://b.example:99999" has a port that is not a number from 1 to 65535'),
            (["--beacon", "http://b.example:8o"],
             'upload address "http://b.example:8o" has a port that is not a number from 1 to 65535'),
            (["--beacon", "http://b.example /up"],
             'upload address "http://b.example /up" holds a space or a control character'),
            (["--token", "tok\x01en"], "the value of token holds a control character"),
            (["--app-token", "app\ntoken"], "the value of app_token holds a control character"),
        ]
        for flags, error in cases:
            with self.subTest(flags=flags):
                run = self.run_cli("init", "-y", *flags)
                self.assertEqual((run.stdout, run.stderr, run.code), ("", "Error: %s\n" % error, 1))
                self.assertFilesUnder(self.cwd, [])
        # the interactive form stops at the address, before the later questions
        run = self.run_pty([(QUESTIONS[0], ENTER), (QUESTIONS[1], ENTER), (QUESTIONS[2], "b.example" + ENTER)])
        self.assertEqual(run.code, 1)
        self.assertIn('has no scheme', run.stderr)
        self.assertNotIn(QUESTIONS[3], run.screen)
        self.assertFilesUnder(self.cwd, [])

    def test_yes_write_failure(self):
        (self.cwd / ".queloraclirc.toml").mkdir()
        run = self.run_cli("init", "--yes")
        self.assertEqual(run.stderr, "Error: open %s: is a directory\n" % self.config_path())
        self.assertEqual((run.stdout, run.code), ("", 1))

    def test_no_home_directory(self):
        # init writes into the working directory: a container without HOME can run it.
        run = self.run_cli("init", "--yes", replace_env={"PATH": "/usr/bin:/bin"})
        self.assertWrote(run, DEFAULT_FILE)
        self.assertEqual(run.stderr, "")

    # Interactive ---------------------------------------------------------------------------

    def run_pty(self, steps, args=("init",), controlling=True, env=None, signal_at_end=None, timeout=20):
        """Runs quelora-cli with a pseudo-terminal as its terminal (its controlling terminal,
        or only its standard input) and stdout/stderr captured apart. `steps` is a list of
        (text to wait for on the terminal, keys to send)."""
        master, slave = os.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[3] |= termios.ECHO | termios.ICANON | termios.ISIG
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        mode_before = termios.tcgetattr(slave)

        def child_setup():
            os.setsid()
            if controlling:
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        p = subprocess.Popen([BIN, *args], stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             cwd=str(self.cwd), env={**self.base_env(), **(env or {})},
                             preexec_fn=child_setup)
        screen = b""
        deadline = time.monotonic() + timeout

        def read_some():
            nonlocal screen
            r, _, _ = select.select([master], [], [], 0.05)
            if r:
                try:
                    screen += os.read(master, 4096)
                except OSError:
                    pass
            return bool(r)

        try:
            start = 0
            for wait_for, keys in steps:
                # Wait for the text to appear after what answered the previous wait.
                while wait_for.encode() not in screen[start:] and p.poll() is None and time.monotonic() < deadline:
                    read_some()
                found = screen.find(wait_for.encode(), start)
                self.assertGreaterEqual(found, 0, "waited for %r; terminal showed %r" % (wait_for, screen[start:]))
                start = found + len(wait_for)
                os.write(master, keys.encode())
            if signal_at_end is not None:
                time.sleep(0.2)
                p.send_signal(signal_at_end)
            out, err = p.communicate(timeout=timeout)
            while read_some():
                pass
            mode_after = termios.tcgetattr(slave)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            os.close(master)
            os.close(slave)
        return PtyRun(out.decode(), err.decode(), p.returncode, screen.decode(errors="replace"),
                      mode_before, mode_after)

    def answer_all(self, product_keys, token, beacon, name, app_token, replace=None):
        steps = [(QUESTIONS[0], product_keys), (QUESTIONS[1], token + ENTER), (QUESTIONS[2], beacon + ENTER),
                 (QUESTIONS[3], name + ENTER), (QUESTIONS[4], app_token + ENTER)]
        if replace is not None:
            steps.insert(0, (REPLACE, replace + ENTER))
        return self.run_pty(steps)

    def test_existing_file_is_replaced_only_when_confirmed(self):
        old = self.write_config("[base]\nbeacon = 'old'\n")
        for answer in ("", "n", "nope"):
            with self.subTest(answer=answer):
                run = self.run_pty([(REPLACE, answer + ENTER)])
                self.assertEqual((run.stdout, run.stderr, run.code), ("", "", 0))
                self.assertEqual(old.read_text(), "[base]\nbeacon = 'old'\n")
                self.assertNotIn(QUESTIONS[0], run.screen)

    def test_flags_answer_their_questions(self):
        run = self.run_pty([(QUESTIONS[3], "shop" + ENTER)],
                           args=("init", "--beacon", "http://h", "--token", "t", "--app-token", "a",
                                 "--product-type", "app"))
        self.assertWrote(run, "[auth]\ntoken = 't'\n\n[base]\napp_name = 'shop'\napp_token = 'a'\n"
                              "beacon = 'http://h'\nproduct_type = 'app'\n")
        for q in (QUESTIONS[0], QUESTIONS[1], QUESTIONS[2], QUESTIONS[4]):
            self.assertNotIn(q, run.screen)

    def test_answers(self):
        old = self.write_config("[base]\nbeacon = 'old'\n")
        os.chmod(old, 0o644)
        run = self.answer_all(DOWN + ENTER, SECRET, "https://b.example", "my shop", "it's-app", replace="y")
        self.assertWrote(run, "[auth]\ntoken = '%s'\n\n[base]\napp_name = 'my shop'\n"
                              "app_token = \"it's-app\"\nbeacon = 'https://b.example'\nproduct_type = 'mp'\n" % SECRET)
        self.assertEqual(run.stderr, "")
        self.assertIn("[Use arrows to move, type to filter]", run.screen)
        # The token is never shown: one asterisk per character.
        self.assertNotIn(SECRET, run.screen)
        self.assertIn("*" * len(SECRET), run.screen)
        for q in QUESTIONS:
            self.assertIn(q, run.screen)
        self.assertEqual(run.mode_after, run.mode_before)

    def test_enter_everywhere_gives_defaults(self):
        run = self.answer_all(ENTER, "", "", "", "")
        self.assertWrote(run, DEFAULT_FILE)

    def test_list_keys(self):
        cases = [("ap" + ENTER, "app"), (UP + ENTER, "app"), (DOWN + DOWN + DOWN + ENTER, "web"),
                 ("zz" + ENTER + BACKSPACE + BACKSPACE + "M" + ENTER, "mp")]
        for keys, want in cases:
            with self.subTest(keys=keys):
                self.setUp()
                run = self.answer_all(keys, "t", "http://b", "n", "a")
                self.assertEqual(run.code, 0, run.stderr)
                self.assertIn("product_type = '%s'\n" % want, self.config_path().read_text())

    def test_text_is_taken_as_typed(self):
        run = self.answer_all(ENTER, "ab" + BACKSPACE + "c", "http://xz" + BACKSPACE + "y/", "caf\u00e9\u4e2d" + BACKSPACE, "")
        self.assertWrote(run, "[auth]\ntoken = 'ac'\n\n[base]\napp_name = 'caf\u00e9'\napp_token = ''\n"
                              "beacon = 'http://xy/'\nproduct_type = 'web'\n")

    def test_interrupting_the_third_question_keeps_the_old_file(self):
        old = self.write_config("[base]\nbeacon = 'old'\n")
        # Ctrl-C ends with the status of an interrupted program, whatever the opt-out says;
        # the end of input is a plain failure.
        for keys, error, code in ((CTRL_C, "interrupt", 130), ("abc" + CTRL_C, "interrupt", 130),
                                  (CTRL_D, "unexpected end of input", 1)):
            with self.subTest(keys=keys):
                run = self.run_pty([(REPLACE, "y" + ENTER), (QUESTIONS[0], ENTER), (QUESTIONS[1], SECRET + ENTER),
                                    (QUESTIONS[2], keys)], env={"QUELORA_ALLOW_FAILURE": "1"})
                self.assertEqual(run.stderr, "Error: %s\n" % error)
                self.assertEqual((run.stdout, run.code), ("", code))
                self.assertEqual(old.read_text(), "[base]\nbeacon = 'old'\n")
                self.assertFilesUnder(self.cwd, [".queloraclirc.toml"])
                self.assertNotIn(SECRET, run.screen + run.stderr)
                self.assertEqual(run.mode_after, run.mode_before)

    def test_interrupting_the_list(self):
        run = self.run_pty([(QUESTIONS[0], DOWN + CTRL_C)])
        self.assertEqual((run.stderr, run.code), ("Error: interrupt\n", 130))
        self.assertFilesUnder(self.cwd, [])
        self.assertEqual(run.mode_after, run.mode_before)
        # The cursor hidden during the list is shown again.
        self.assertIn("\x1b[?25h", run.screen[run.screen.rindex("\x1b[?25l"):])

    def test_terminal_mode_restored_when_killed(self):
        run = self.run_pty([(QUESTIONS[0], ENTER), (QUESTIONS[1], "abc")], signal_at_end=signal.SIGTERM)
        self.assertEqual(run.code, -signal.SIGTERM)
        self.assertEqual(run.mode_after, run.mode_before)
        self.assertFilesUnder(self.cwd, [])

    def test_standard_input_terminal_without_controlling_terminal(self):
        steps = [(QUESTIONS[0], DOWN + DOWN + ENTER), (QUESTIONS[1], ENTER), (QUESTIONS[2], ENTER),
                 (QUESTIONS[3], ENTER), (QUESTIONS[4], ENTER)]
        run = self.run_pty(steps, controlling=False)
        self.assertWrote(run, DEFAULT_FILE.replace("'web'", "'app'"))

    def test_no_terminal(self):
        p = subprocess.run([BIN, "init"], cwd=str(self.cwd), env=self.base_env(), input="web\n\n\n\n\n",
                           capture_output=True, text=True, timeout=60, start_new_session=True)
        self.assertEqual(p.stderr, "Error: no terminal for interactive input; use init -y with --beacon, "
                                   "--token, --app-token and --product-type\n")
        self.assertEqual((p.stdout, p.returncode), ("", 1))
        self.assertFilesUnder(self.cwd, [])


if __name__ == "__main__":
    unittest.main()
