"""Configuration discovery, reading, overrides and validation, seen through `release list`,
whose group hook loads and validates the configuration before anything else."""

import unittest

from harness import CliTestCase

MISSING = {
    "beacon": "[Config Error] Beacon lost, use `--beacon=<Beacon>` flags or add `beacon` in config file.",
    "app_token": "[Config Error] AppToken lost, use `--app-token=<AppToken>` flags or add `app_token` in config file.",
    "product_type": "[Config Error] ProductType lost, use `--product-type=<ProductType>` flags or add `product_type` in config file.",
    "token": "[Config Error] Token lost, use `--token=<Token>` flags or add `token` in config file.",
}
ORDER = ["beacon", "app_token", "product_type", "token"]
# Closes the missing settings when no file was found at all.
INIT_HINT = ("ERR", "no configuration file found: `quelora-cli init` writes .queloraclirc.toml in the "
             "working directory, or pass the flags above")
NOT_FOUND = ("DBG", "config file not found")
SECRET = "s3cr3t-TOKEN-4711"
# A beacon nothing listens on, for runs whose configuration is complete.
DEAD_BEACON = "http://127.0.0.1:9"


class ConfigTest(CliTestCase):
    def load(self, *flags, env=None, replace_env=None, cwd=None):
        return self.run_cli("release", "list", "--log-level", "debug", *flags,
                            env=env, replace_env=replace_env, cwd=cwd)

    def config_log(self, run):
        """The log lines written while the configuration is loaded."""
        return [l for l in run.log() if l == NOT_FOUND or l[1].startswith(("[Config Error]", "fail to parse config file:"))]

    def assertInvalid(self, run, missing, first=None):
        """The run ended in the hook with exactly `missing` reported (in the fixed order)."""
        want = ([first] if first else []) + [("ERR", MISSING[k]) for k in ORDER if k in missing]
        self.assertEqual(self.config_log(run), want, run.stderr)
        self.assertEqual(run.non_log_stderr(), ["Error: config is invalid"], run.stderr)
        self.assertEqual(run.code, 1)
        self.assertEqual(run.stdout, "")

    def assertValid(self, run):
        self.assertNotIn("config is invalid", run.stderr)
        self.assertEqual([l for l in self.config_log(run) if l[0] == "ERR"], [], run.stderr)

    def test_no_file_no_flags(self):
        run = self.load()
        self.assertInvalid(run, ORDER, first=NOT_FOUND)
        self.assertEqual(run.log()[0], NOT_FOUND)

    def test_not_found_line_only_at_debug_level(self):
        run = self.run_cli("release", "list")
        self.assertNotIn("config file not found", run.stderr)
        self.assertEqual(run.log(), [("ERR", MISSING[k]) for k in ORDER] + [INIT_HINT])

    def test_flags_alone(self):
        run = self.load("--token", "t", "--beacon", DEAD_BEACON, "--product-type", "web", "--app-token", "a")
        self.assertValid(run)
        self.assertIn(NOT_FOUND, run.log())

    def test_global_flags_after_and_before_command_words(self):
        run = self.run_cli("--beacon=" + DEAD_BEACON, "release", "list", "--token=t", "--app-token", "a",
                           "--log-level", "debug", "--product-type=mp")
        self.assertValid(run)

    def test_search_order(self):
        # Each file sets one distinct key, so the missing ones show which file was read.
        cases = [
            ({"work/.queloraclirc": "[base]\nbeacon = 'http://b'\n",
              "work/.queloraclirc.toml": "[auth]\ntoken = 't'\n"}, {"beacon", "app_token", "product_type"}),
            ({"work/.queloraclirc": "[base]\nbeacon = 'http://b'\n",
              "home/.queloraclirc.toml": "[auth]\ntoken = 't'\n"}, {"app_token", "product_type", "token"}),
            ({"home/.queloraclirc.toml": "[auth]\ntoken = 't'\n"}, {"beacon", "app_token", "product_type"}),
            ({"work/.queloraclirc.ini": "[base]\napp_token = 'a'\n",
              "work/.queloraclirc.yaml": "[auth]\ntoken = 't'\n"}, {"beacon", "app_token", "product_type"}),
            # A directory with a configuration name does not count.
            ({"work/.queloraclirc.toml/": "",
              "home/.queloraclirc": "[base]\nproduct_type = 'app'\n"}, {"beacon", "app_token", "token"}),
        ]
        for files, missing in cases:
            with self.subTest(files=sorted(files)):
                self.setUp()
                for rel, text in files.items():
                    path = self.root / rel
                    if rel.endswith("/"):
                        path.mkdir()
                    else:
                        path.write_text(text)
                self.assertInvalid(self.load(), missing)

    def test_json_file_first_and_parsed_as_toml(self):
        self.write_config('{"base": {"beacon": "b"}}', name=".queloraclirc.json")
        self.write_config("[base]\nbeacon = 'http://b'\n")
        self.assertInvalid(self.load(), ORDER, first=NOT_FOUND)
        # The same name holding TOML is read.
        self.write_config("[base]\nbeacon = 'http://b'\n", name=".queloraclirc.json")
        self.assertInvalid(self.load(), ["app_token", "product_type", "token"])

    def test_explicit_config_path(self):
        self.write_config("[base]\nbeacon = 'not this one'\n")
        run = self.load("--config", "./my.conf")
        self.assertInvalid(run, ORDER, first=NOT_FOUND)
        self.write_config("[auth]\ntoken = 't'\n", name="my.conf")
        self.assertInvalid(self.load("--config", "./my.conf"), ["beacon", "app_token", "product_type"])
        other = self.root / "other"
        other.mkdir()
        self.write_config("[base]\napp_token = 1\n", name="x.yaml", where=other)
        self.assertInvalid(self.load("--config=" + str(other / "x.yaml")), ["beacon", "product_type", "token"])
        # A directory given as the file is no file.
        self.assertInvalid(self.load("--config", str(other)), ORDER, first=NOT_FOUND)

    def test_names_ignore_case_and_numbers_count_as_text(self):
        self.write_config("[BASE]\nBeacon = '%s'\nAPP_TOKEN = 12345\nProduct_Type = true\n[Auth]\nToken = 1.5\n" % DEAD_BEACON)
        self.assertValid(self.load())

    def test_decode_error_discards_the_whole_file(self):
        cases = [
            ("base = 'x'\n[auth]\ntoken = '%s'\n" % SECRET, "'base' expected a table, got string"),
            ("[base]\nbeacon = 1979-05-27\napp_token = 'a'\nproduct_type = 'web'\n[auth]\ntoken = '%s'\n" % SECRET,
             "'base.beacon' expected text, got date"),
            ("[base]\nbeacon = ['%s']\n" % SECRET, "'base.beacon' expected text, got array"),
            ("[auth]\ntoken = { value = '%s' }\n" % SECRET, "'auth.token' expected text, got table"),
        ]
        for text, error in cases:
            with self.subTest(text=text):
                path = self.write_config(text)
                run = self.load()
                self.assertInvalid(run, ORDER, first=("ERR", "fail to parse config file:%serror:%s" % (path, error)))
                self.assertNotIn(SECRET, run.stderr + run.stdout)

    def test_broken_files_never_crash_or_leak(self):
        cases = [
            "[auth]\ntoken = '%s' trailing\n" % SECRET,
            "[auth]\ntoken = '%s\n" % SECRET,
            "[auth]\ntoken = %s\n" % SECRET,
            "[auth]\ntoken = \"%s\\q\"\n" % SECRET,
            "[auth]\n%s\n" % SECRET,
            "[auth]\ntoken = '%s'\ntoken = 'again'\n" % SECRET,
        ]
        for text in cases:
            with self.subTest(text=text):
                self.write_config(text)
                run = self.load()
                self.assertInvalid(run, ORDER, first=NOT_FOUND)
                self.assertNotIn(SECRET, run.stderr + run.stdout)
        # Deeply nested tables: read (and ignored) when plausible, else taken for no file.
        self.write_config("[" + ".".join(["a"] * 60000) + "]\n[auth]\ntoken = 't'\n")
        self.assertInvalid(self.load(), ["beacon", "app_token", "product_type"])
        self.write_config("[" + ".".join(["a"] * 300000) + "]\n[auth]\ntoken = 't'\n")
        self.assertInvalid(self.load(), ORDER, first=NOT_FOUND)
        (self.cwd / ".queloraclirc.toml").write_bytes(b"\x7fELF\x00\x01\xff\xfe" + SECRET.encode() + bytes(range(256)))
        run = self.load()
        self.assertInvalid(run, ORDER, first=NOT_FOUND)
        self.assertNotIn(SECRET, run.stderr + run.stdout)

    def test_empty_flag_keeps_file_value_and_flags_win(self):
        self.write_config("[base]\nbeacon = '%s'\nproduct_type = 'web'\n[auth]\ntoken = 't'\n" % DEAD_BEACON)
        self.assertInvalid(self.load("--token", "", "--beacon="), ["app_token"])
        self.assertValid(self.load("--token", "", "--app-token", "a"))

    def test_environment_overrides_only_keys_in_the_file(self):
        self.write_config("[base]\nbeacon = ''\nproduct_type = ''\n[auth]\ntoken = 't'\n")
        env = {"BASE.BEACON": DEAD_BEACON, "BASE.PRODUCT_TYPE": "", "BASE.APP_TOKEN": "a"}
        # beacon is filled from the environment; app_token is not in the file, product_type's
        # variable is empty.
        self.assertInvalid(self.load(env=env), ["app_token", "product_type"])
        # Flags win over the environment, which wins over the file: a beacon the environment
        # spoils (through either kind of variable) is refused, and the flag's own value mends it.
        for variable in ("BASE.BEACON", "QUELORA_BEACON"):
            spoiled = {**env, variable: "ftp://env.example"}
            run = self.load("--product-type", "web", "--app-token", "a", env=spoiled)
            self.assertIn('Beacon "ftp://env.example" has the scheme "ftp"', run.stderr)
            self.assertValid(self.load("--product-type", "web", "--app-token", "a", "--beacon",
                                       DEAD_BEACON, env=spoiled))
        # No file: no variable is consulted.
        (self.cwd / ".queloraclirc.toml").unlink()
        run = self.load(env={"BASE.BEACON": "b", "AUTH.TOKEN": "t", "BASE.APP_TOKEN": "a", "BASE.PRODUCT_TYPE": "web"})
        self.assertInvalid(run, ORDER, first=NOT_FOUND)

    def test_home_directory_is_home_alone(self):
        self.write_config("[base]\nbeacon = 'http://b'\n", where=self.home)
        base = {"PATH": "/usr/bin:/bin", "NO_COLOR": "1"}
        self.assertInvalid(self.load(replace_env={**base, "HOME": str(self.home)}), ["app_token", "product_type", "token"])
        # Without HOME (a container) the Windows variables are not asked and the working
        # directory is the only place; flags alone still run the command.
        windows = {"USERPROFILE": str(self.home), "HOMEDRIVE": str(self.home.parent), "HOMEPATH": "/home"}
        for env in ({}, {"HOME": ""}, windows):
            with self.subTest(env=env):
                run = self.load(replace_env={**base, **env})
                self.assertInvalid(run, ORDER, first=NOT_FOUND)
                self.assertIn(("DBG", "HOME is not set: the home directory was not searched"), run.log())
        run = self.load("--beacon", DEAD_BEACON, "--token", "t", "--app-token", "a", "--product-type", "web",
                        replace_env=base)
        self.assertValid(run)
        # An explicit file needs no home directory.
        self.write_config("[base]\nbeacon = 'http://b'\n", name="c.toml")
        self.assertInvalid(self.load("--config", "c.toml", replace_env=base), ["app_token", "product_type", "token"])


if __name__ == "__main__":
    unittest.main()
