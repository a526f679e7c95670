"""Exit statuses a pipeline can trust, the opt-outs, settings from the environment alone and the
errors that name the likely cause, against the local service."""

import os
import subprocess
import unittest

from harness import BIN, CliTestCase, Run
from service import shared_service_case

TOKEN = "tok-outcomes-5c3a"
SECRET = "s3cr3t-env-token-90"
NEW = "/source-map-api/release/cli/new"
DELETE = "/source-map-api/release/cli/delete"
LIST = "/source-map-api/release/cli/list"
UPLOAD = "/source-map-api/release/cli/upload"
BUNDLE = "/app-api/symbol/appkey/"
ALLOW = {"QUELORA_ALLOW_FAILURE": "1"}
# The same program, recording the pauses between upload attempts instead of sleeping them.
TESTING_BIN = os.environ.get("QUELORA_TESTING_BIN", "") or BIN


class OutcomeCase(shared_service_case(CliTestCase)):
    service_token = TOKEN

    def setUp(self):
        super().setUp()
        self.config = self.write_config(
            "[auth]\ntoken = '%s'\n\n[base]\napp_token = '%s'\nbeacon = '%s'\nproduct_type = 'web'\n"
            % (TOKEN, self.app_token, self.service.url))
        self.service.create_release("1.0", "web", self.app_token)
        (self.cwd / "dist").mkdir()
        (self.cwd / "dist" / "app.js").write_text("x")
        (self.cwd / "empty").mkdir()
        (self.cwd / "plain").mkdir()
        (self.cwd / "plain" / "a.sourcemap.map").write_text("{}")

    def run_cli(self, *args, env=None, **kw):
        env = {**self.base_env(), "QUELORA_TEST_WAIT_LOG": str(self.root / "waits"), **(env or {})}
        p = subprocess.run([TESTING_BIN, *args], cwd=str(self.cwd), env=env, input="",
                           capture_output=True, text=True, timeout=120)
        return Run(p.stdout, p.stderr, p.returncode)


class ExitTable(OutcomeCase):
    """One row per line of the exit table in docs/cli.md."""

    def test_exit_table(self):
        refused = {"code": 500, "msg": "quota exceeded"}
        collect = ["upload", "--platform", "harmonyosnext", "--output", str(self.root / "out"),
                   "--module", "m", "--package", "p", "--app-version", "1", "--build-id", "2"]
        # (label, rules, args, status, stdout part, stderr part)
        rows = [
            ("new 200", [], ["release", "new", "2.0"], 0, "Release 2.0 created successfully.\n", None),
            ("new 1001", [], ["release", "new", "1.0"], 0, "", "Release 1.0 already created.\n"),
            ("delete 1001", [], ["release", "delete", "9.9"], 0, "", "Release 9.9 not exist.\n"),
            ("new refused", [{"path": NEW, **refused}], ["release", "new", "3.0"], 1, "",
             "Release 3.0 created failed.\nquota exceeded\n"),
            ("delete refused", [{"path": DELETE, "code": 500, "msg": ""}], ["release", "delete", "1.0"], 1,
             "", "Release 1.0 delete failed.\n"),
            ("list refused", [{"path": LIST, **refused}], ["release", "list"], 1, "",
             "Error: the service refused the release list, code: 500, msg: quota exceeded\n"),
            ("list empty", [{"path": LIST, "code": 200, "data": []}], ["release", "list"], 0,
             "No releases found.\n", None),
            ("upload file failed", [{"path": UPLOAD, "http_status": 500}],
             ["release", "upload", "1.0", "dist"], 1, "| fail ", "Error: 1 of 1 file was not uploaded\n"),
            ("upload to a missing release", [], ["release", "upload", "nosuch", "dist"], 1,
             "| code: 1002 ", "Error: 1 of 1 file was not uploaded\n"),
            ("upload found nothing", [], ["release", "upload", "1.0", "empty"], 1,
             "Cannot find files to upload.", 'Error: no files found in "empty"\n'),
            ("collect nothing", [], collect + ["empty"], 1, "", "error: no files to collect\n"),
            ("bundle refused", [{"path": BUNDLE, "http_status": 500}], collect + ["plain"], 1, "",
             "fail to upload:"),
            ("typo", [], ["release", "uplaod"], 1, "",
             'Error: unknown command "uplaod" for "quelora-cli release"\n\nDid you mean this?\n\tupload\n\n'
             "Run 'quelora-cli release --help' for usage.\n"),
        ]
        for label, rules, args, status, out, err in rows:
            for opt_out in ("", "flag", "env") if status else ("",):
                if opt_out == "flag" and args[:2] != ["release", "upload"] and args[0] != "upload":
                    continue
                with self.subTest(label, opt_out=opt_out):
                    self.service.set_rules(*rules)
                    extra = ["--allow-failure"] if opt_out == "flag" else []
                    run = self.run_cli(*args, *extra, env=ALLOW if opt_out == "env" else None)
                    # Only the typo is not a work outcome: no opt-out covers it.
                    want = 0 if opt_out and label != "typo" else status
                    self.assertEqual(run.code, want, run.stdout + run.stderr)
                    self.assertIn(out, run.stdout)
                    if err is not None:
                        self.assertIn(err, run.stderr)  # the texts stay with an opt-out
                    if status == 0 and err is None:
                        self.assertEqual(run.stderr, "")

    def test_every_file_is_tried_and_the_whole_table_printed(self):
        for name in ("b.js", "c.js"):
            (self.cwd / "dist" / name).write_text("y")
        self.service.set_rules({"path": UPLOAD, "http_status": 401})
        before = len([r for r in self.service.requests() if r["path"] == UPLOAD])
        run = self.run_cli("release", "upload", "1.0", "dist")
        self.assertEqual(run.code, 1)
        rows = [l for l in run.stdout.splitlines() if l.startswith("| /")]
        self.assertEqual([r.split("|")[2].strip() for r in rows], ["fail"] * 3)
        uploads = [r for r in self.service.requests() if r["path"] == UPLOAD]
        self.assertEqual(len(uploads) - before, 3)  # every file, once: a refused token is not retried
        self.assertEqual(run.stderr, "Error: 3 of 3 files were not uploaded\n"
                         "the service refused the access token or the app token (HTTP 401): the access "
                         "token comes from the file %s, the app token from the file %s\n" % (self.config, self.config))

    def test_opt_out_values(self):
        self.service.set_rules({"path": NEW, "code": 500, "msg": "no"})
        for value, status in (("1", 0), ("true", 0), ("TRUE", 0), ("0", 1), ("", 1), ("yes", 1)):
            with self.subTest(value=value):
                self.assertEqual(self.run_cli("release", "new", "4.0",
                                              env={"QUELORA_ALLOW_FAILURE": value}).code, status)
        # Errors of use fail whatever the environment says.
        run = self.run_cli("release", "new", "4.0", "--bogus", env=ALLOW)
        self.assertEqual(run.code, 1)


class EnvironmentSettings(OutcomeCase):
    def env(self, **extra):
        return {"QUELORA_BEACON": self.service.url, "QUELORA_TOKEN": TOKEN,
                "QUELORA_APP_TOKEN": self.app_token, "QUELORA_PRODUCT_TYPE": "mp", **extra}

    def test_environment_alone_configures_a_run(self):
        self.config.unlink()
        run = self.run_cli("release", "new", "5.0", env=self.env())
        self.assertEqual((run.code, run.stdout), (0, "Release 5.0 created successfully.\n"), run.stderr)
        self.assertEqual(self.service.release_names("mp", self.app_token), ["5.0"])

    def test_precedence_file_then_environment_then_flag(self):
        cases = [
            ({}, [], "web"),
            ({"QUELORA_PRODUCT_TYPE": "mp"}, [], "mp"),
            ({"QUELORA_PRODUCT_TYPE": "mp"}, ["--product-type", "app"], "app"),
            # the dotted name overrides a key the file has; QUELORA_* wins over it
            ({"BASE.PRODUCT_TYPE": "app"}, [], "app"),
            ({"BASE.PRODUCT_TYPE": "app", "QUELORA_PRODUCT_TYPE": "mp"}, [], "mp"),
        ]
        for i, (env, flags, where) in enumerate(cases):
            with self.subTest(env=env, flags=flags):
                name = "p%d" % i
                run = self.run_cli("release", "new", name, *flags, env=env)
                self.assertEqual(run.code, 0, run.stderr)
                self.assertIn(name, self.service.release_names(where, self.app_token))

    def test_config_file_named_by_the_environment(self):
        moved = self.root / "elsewhere.toml"
        self.config.rename(moved)
        run = self.run_cli("release", "new", "6.0", env={"QUELORA_CONFIG": str(moved)})
        self.assertEqual(run.code, 0, run.stderr)
        # --config wins over it
        run = self.run_cli("release", "new", "6.1", "--config", str(self.root / "none.toml"),
                           env={"QUELORA_CONFIG": str(moved)})
        self.assertIn("Error: config is invalid", run.stderr)

    def test_environment_secret_never_shown_and_the_refusal_names_its_source(self):
        self.config.unlink()
        self.service.set_rules({"path": NEW, "http_status": 401})
        run = self.run_cli("release", "new", "7.0", "--log-level", "debug",
                           env=self.env(QUELORA_TOKEN=SECRET))
        self.assertEqual(run.code, 1)
        self.assertNotIn(SECRET, run.stdout + run.stderr)
        self.assertIn(("DBG", "settings: beacon from the environment variable QUELORA_BEACON, product "
                       "type from the environment variable QUELORA_PRODUCT_TYPE, app token from the "
                       "environment variable QUELORA_APP_TOKEN, access token from the environment "
                       "variable QUELORA_TOKEN"), run.log())
        self.assertEqual(run.non_log_stderr(), [
            "Error: API request error.Response error.statusCode: 401; the service refused the access "
            "token or the app token (HTTP 401): the access token comes from the environment variable "
            "QUELORA_TOKEN, the app token from the environment variable QUELORA_APP_TOKEN"])


class Hints(OutcomeCase):
    def test_address_without_scheme(self):
        run = self.run_cli("release", "list", "--beacon", "127.0.0.1:8080")
        self.assertIn(("ERR", '[Config Error] Beacon "127.0.0.1:8080" has no scheme: it needs http:// '
                       "or https:// in front (set by the flag --beacon)."), run.log())
        self.assertEqual(run.non_log_stderr(), ["Error: config is invalid"])
        self.assertEqual(run.code, 1)

    def test_extensions_without_their_dot(self):
        run = self.run_cli("release", "upload", "1.0", "dist", "empty", "--ext", "js,map")
        self.assertEqual(run.stderr, 'Error: no files found in "dist", "empty" with the extensions "js", '
                         '"map"; extensions start with a dot: --ext .js,.map\n')
        run = self.run_cli("release", "upload", "1.0", "dist", "--sourcemap")
        self.assertEqual(run.stderr, 'Error: no source maps (.map files) found in "dist"\n')

    def test_unknown_log_level_warns(self):
        run = self.run_cli("release", "list", "--log-level", "verbose")
        self.assertEqual(run.log()[0], ("WRN", 'unknown log level "verbose", using INFO; available: '
                                        "DEBUG, INFO, WARN, ERROR"))
        self.assertEqual(run.code, 0)


class UploadDetails(CliTestCase):
    def test_local_bundle_needs_no_service_settings_and_says_what_it_skipped(self):
        plain = self.cwd / "plain"
        (plain / "mips").mkdir(parents=True)
        (plain / "a.sourcemap.map").write_text("{}")
        (plain / "mips" / "libx.so").write_bytes(b"not converted")
        out = self.root / "out"
        run = self.run_cli("upload", "--platform", "harmonyosnext", "--no-upload", "--output", str(out),
                           "--module", "m", "--package", "p", "--app-version", "1", "--build-id", "2",
                           "plain", "--log-level", "debug")
        self.assertEqual(run.code, 0, run.stderr)
        log = run.log()
        self.assertIn(("DBG", "looking in %s for a project, a module or files" % plain), log)
        self.assertIn(("INF", "shared object %s skipped: its folder mips names no architecture "
                       "(armeabi-v7a, arm64-v8a, x86_64)" % (plain / "mips" / "libx.so")), log)
        self.assertIn(("INF", "1 file collected from path: %s (including overwritten files)" % plain), log)
        self.assertTrue((out / "QueloraSymbol&1&2.zip").is_file())


if __name__ == "__main__":
    unittest.main()
