"""The command line as users see it: help texts, version, error frames, exit statuses,
flag placement and the checks that run before any command does its work."""

import datetime
import re
import shutil
import subprocess
import unittest

from harness import LOG_LINE, CliTestCase

GLOBAL_FLAGS = """\
      --app-token string      Set app token in command
      --beacon string         Set beacon in command.
      --ca-file string        Trust the certificate authorities in this PEM file besides the system's
      --config string         Set configuration file read path. (default is ./.queloraclirc.toml or $HOME/.queloraclirc.toml)
      --log-level string      Set log level, default is INFO, available: DEBUG, INFO, WARN, ERROR
      --product-type string   Set product type in command.
      --proxy string          Set the proxy of every request, e.g. http://user:password@proxy:3128
      --token string          Set auth token in command.
"""

ROOT_USAGE = """\
Usage:
  quelora-cli [command]

Available Commands:
  completion  Print a shell completion script (bash, zsh, fish or powershell)
  crash       Check locally that a crash log resolves through what upload sends
  help        Help about any command
  init        Initialize the use environment
  release     Version related operations
  sourcemaps  Check source maps and resolve frames before an upload
  symbols     Show what shared objects hold for their symbol files
  upload      Collect and upload debug information

Flags:
      --app-token string      Set app token in command
      --beacon string         Set beacon in command.
      --ca-file string        Trust the certificate authorities in this PEM file besides the system's
      --config string         Set configuration file read path. (default is ./.queloraclirc.toml or $HOME/.queloraclirc.toml)
  -h, --help                  help for quelora-cli
      --log-level string      Set log level, default is INFO, available: DEBUG, INFO, WARN, ERROR
      --product-type string   Set product type in command.
      --proxy string          Set the proxy of every request, e.g. http://user:password@proxy:3128
      --token string          Set auth token in command.
  -v, --version               version for quelora-cli

Use "quelora-cli [command] --help" for more information about a command.
"""
ROOT_HELP = "QUELORA CLI\n\n" + ROOT_USAGE

RELEASE_USAGE = """\
Usage:
  quelora-cli release [command]

Available Commands:
  delete      Delete a release
  list        Show release list
  new         Create a new release
  upload      Upload files to the specified release.

Flags:
  -h, --help   help for release

Global Flags:
""" + GLOBAL_FLAGS + """
Use "quelora-cli release [command] --help" for more information about a command.
"""
RELEASE_HELP = "Version related operations\n\n" + RELEASE_USAGE


def leaf_usage(path, flags, examples=""):
    examples = f"\nExamples:\n{examples}\n" if examples else ""
    return f"Usage:\n  {path} [flags]\n{examples}\nFlags:\n{flags}\nGlobal Flags:\n{GLOBAL_FLAGS}"


NEW_USAGE = leaf_usage("quelora-cli release new <name>", "  -h, --help   help for new\n")
LIST_USAGE = leaf_usage("quelora-cli release list", """\
  -h, --help   help for list
      --json   Print the releases as JSON on standard output.
""")
DELETE_USAGE = leaf_usage("quelora-cli release delete <name>", "  -h, --help   help for delete\n")
RELEASE_UPLOAD_USAGE = leaf_usage(
    "quelora-cli release upload <release> <path>...",
    """\
      --allow-failure            Exit with status 0 even if files were not found or not uploaded.
      --dry-run                  Show what would be uploaded and send nothing (no beacon or tokens needed).
      --ext string               Set extensions of upload files.
  -h, --help                     help for upload
      --json                     Print the result as JSON on standard output (messages go to standard error).
      --max-extracted-size int   Set the bytes a mini-program ZIP may unpack to (default: 100 times its size, at most 1 GiB).
      --no-overwrite             Don't overwrite existing files of the same path/name.
      --sourcemap                Analyze and upload sourcemap.
""",
    """\
  # the source maps of a web build, each paired with its JavaScript file
  quelora-cli release upload 1.2.0 ./dist --sourcemap

  # chosen extensions (each starts with a dot)
  quelora-cli release upload 1.2.0 ./dist --ext .js,.map""",
)
INIT_USAGE = leaf_usage(
    "quelora-cli init",
    """\
  -h, --help   help for init
  -y, --yes    init quick
""",
)
UPLOAD_USAGE = leaf_usage(
    "quelora-cli upload --platform harmonyosnext [path]...",
    """\
      --allow-failure             Exit with status 0 even if nothing was collected or uploaded
      --app-version string        Specify the app version
      --build-id string           Specify the build ID
      --demangle-batch-size int   Specify the demangle batch size (default 4096)
  -h, --help                      help for upload
      --module strings            Specify the module name(s)
      --namecache                 Collect only name cache files
      --no-upload                 Collect files and create a ZIP file without uploading
      --output string             Specify the output directory (without it: QueloraSymbol beside the program, or in the working directory when a package installed the program)
      --package strings           Specify the package name(s)
      --platform string           Specify the platform (case insensitive). Currently, only 'harmonyosnext' is supported
      --product string            Specify the product name (default "default")
      --remove-output             Automatically remove the ZIP file after upload
      --sourcemap                 Collect only source maps
      --symbol                    Collect only debug information from shared object files
      --target string             Specify the target name (default "default")
      --upload-retries int        Specify the upload retries
""",
    """\
  # a HarmonyOS NEXT project: collect, pack and upload its debug information
  quelora-cli upload --platform harmonyosnext ./MyApp

  # only the bundle, kept in ./out, without uploading it
  quelora-cli upload --platform harmonyosnext ./MyApp --no-upload --output ./out""",
)
SYMBOLS_USAGE = leaf_usage(
    "quelora-cli symbols <file>...",
    """\
      --address strings   Show the function and source line of these hexadecimal addresses (a shared object or a .symbol file).
      --arch string       Architecture name in the symbol file header (default from the machine: x86_64, arm64-v8a, armeabi-v7a).
  -h, --help              help for symbols
      --json              Print the results as JSON on standard output.
      --output dir        Write each object's symbol file into this dir, as upload makes it.
""",
    """\
  # the function and source line of crash addresses, from the object or its symbol file
  quelora-cli symbols libentry.so --address 0x1a2c,0x1b00""",
)
COMPLETION_USAGE = leaf_usage("quelora-cli completion bash|zsh|fish|powershell", "  -h, --help   help for completion\n")
HELP_USAGE = leaf_usage("quelora-cli help [command]", "  -h, --help   help for help\n")

INIT_LONG = (
    "Initialization will generate a configuration file in the current directory according to "
    "the information you provide. Cli will obtain the configuration file .queloraclirc.toml "
    "from the current directory or home directory. You can also pass flags directly to use "
    "other commands."
)

HELPS = {
    "init": INIT_LONG + "\n\n" + INIT_USAGE,
    "release": RELEASE_HELP,
    "release new": "Create a new release\n\n" + NEW_USAGE,
    "release list": "Show release list\n\n" + LIST_USAGE,
    "release delete": "Delete a release\n\n" + DELETE_USAGE,
    "release upload": "Upload files to the specified release.\n\n" + RELEASE_UPLOAD_USAGE,
    "upload": "Collect and upload debug information\n\n" + UPLOAD_USAGE,
    "symbols": "Show what shared objects hold for their symbol files\n\n" + SYMBOLS_USAGE,
    "completion": "Print a shell completion script (bash, zsh, fish or powershell).\n\n"
    "Load it in the current session (or from your shell's profile for every session):\n"
    "  source <(quelora-cli completion bash)\n"
    "  source <(quelora-cli completion zsh)\n"
    "  quelora-cli completion fish | source\n"
    "  quelora-cli completion powershell | Out-String | Invoke-Expression\n\n" + COMPLETION_USAGE,
    "help": "Help provides help for any command in the application.\n"
    "Simply type quelora-cli help [path to command] for full details.\n\n" + HELP_USAGE,
}

# Flags that make the configuration valid without any file.
VALID_CONFIG = ["--beacon", "http://x", "--token", "t", "--app-token", "a", "--product-type", "web"]

CONFIG_ERRORS = {
    "Beacon": "[Config Error] Beacon lost, use `--beacon=<Beacon>` flags or add `beacon` in config file.",
    "AppToken": "[Config Error] AppToken lost, use `--app-token=<AppToken>` flags or add `app_token` in config file.",
    "ProductType": "[Config Error] ProductType lost, use `--product-type=<ProductType>` flags or add `product_type` in config file.",
    "Token": "[Config Error] Token lost, use `--token=<Token>` flags or add `token` in config file.",
}
# The line that closes them when no configuration file was found.
INIT_HINT = ("no configuration file found: `quelora-cli init` writes .queloraclirc.toml in the working "
             "directory, or pass the flags above")


def usage_frame(error, usage):
    """What the parser prints for an error of a found command, then Execute's own line."""
    return f"Error: {error}\n{usage}\nError: {error}\n"


def unknown_command_frame(error, path="quelora-cli"):
    return f"Error: {error}\nRun '{path} --help' for usage.\nError: {error}\n"


class HelpAndVersion(CliTestCase):
    def assertOutput(self, args, stdout, stderr="", code=0):
        r = self.run_cli(*args)
        self.assertEqual(r.stdout, stdout, args)
        self.assertEqual(r.stderr, stderr, args)
        self.assertEqual(r.code, code, args)
        return r

    def test_root_help_without_reading_configuration(self):
        # A broken configuration file proves nothing is read: help never loads it.
        self.write_config("base = 'x'\n")
        for args in ([], ["--help"], ["-h"], ["help"], ["--log-level", "debug"]):
            with self.subTest(args=args):
                self.assertOutput(args, ROOT_HELP)

    def test_version_on_the_root_only(self):
        for args in (["-v"], ["--version"], ["--version", "--token", "x"]):
            with self.subTest(args=args):
                self.assertOutput(args, "quelora-cli version 1.0.0\n")
        error = "unknown shorthand flag: 'v' in -v"
        self.assertOutput(["release", "-v"], "", usage_frame(error, RELEASE_USAGE), 1)
        error = "unknown flag: --version"
        self.assertOutput(["upload", "--version"], "", usage_frame(error, UPLOAD_USAGE), 1)

    def test_groups_print_their_help_without_words(self):
        for args in (["release"], ["--token", "t", "release"]):
            with self.subTest(args=args):
                self.assertOutput(args, RELEASE_HELP)

    def test_every_command_help_is_complete(self):
        for path, text in HELPS.items():
            words = path.split()
            for args in (words + ["--help"], words + ["-h"], ["help"] + words):
                with self.subTest(args=args):
                    self.assertOutput(args, text)

    def test_help_for_a_nested_command(self):
        self.assertOutput(["help", "release", "new"], HELPS["release new"])
        # words below a group that name nothing show the group's help
        self.assertOutput(["help", "release", "nosuch"], RELEASE_HELP)

    def test_unknown_help_topic(self):
        self.assertOutput(["help", "nosuch"], "", "Unknown help topic [`nosuch`]\n" + ROOT_USAGE)
        self.assertOutput(
            ["help", "nosuch", "deeper"], "", "Unknown help topic [`nosuch` `deeper`]\n" + ROOT_USAGE
        )

    def test_help_flag_needs_no_configuration_or_arguments(self):
        # release new would fail its name check and its configuration check without --help
        self.assertOutput(["release", "new", "--help"], HELPS["release new"])
        self.assertOutput(["upload", "--platform", "android", "-h"], HELPS["upload"])


class Completion(CliTestCase):
    def complete(self, *words, shell_words=None):
        """COMPREPLY of the bash script for the command line `words`, the last being completed."""
        script = self.run_cli("completion", "bash").stdout
        (self.cwd / "completion.bash").write_text(script)
        line = " ".join("'%s'" % w for w in ("quelora-cli",) + words)
        p = subprocess.run(
            ["bash", "--norc", "-c", "source completion.bash; COMP_WORDS=(%s); COMP_CWORD=%d; _quelora_cli; "
             "printf '%%s\\n' \"${COMPREPLY[@]}\"" % (line, len(words))],
            cwd=str(self.cwd), capture_output=True, text=True, timeout=60)
        self.assertEqual(p.stderr, "")
        return sorted(p.stdout.split())

    def test_bash_completes_commands_flags_values_and_paths(self):
        self.assertEqual(self.complete("rel"), ["release"])
        self.assertEqual(self.complete("release", ""), ["delete", "list", "new", "upload"])
        self.assertEqual(self.complete("release", "upload", "--d"), ["--dry-run"])
        self.assertEqual(self.complete("--product-type", ""), ["app", "mp", "web"])
        self.assertEqual(self.complete("upload", "--platform", ""), ["harmonyosnext"])
        self.assertEqual(self.complete("completion", ""), ["bash", "fish", "powershell", "zsh"])
        # A flag's value is not a command word: "release" here is the beacon.
        self.assertEqual(self.complete("--beacon", "release", "up"), ["upload"])
        (self.cwd / "dist").mkdir()
        (self.cwd / "dist" / "app.js.map").write_text("{}")
        self.assertEqual(self.complete("release", "upload", "1.0", "dist/"), ["dist/app.js.map"])
        self.assertEqual(self.complete("symbols", "--output", "di"), ["dist"])
        # Every command and flag of the tree is offered: the script is made from it.
        self.assertEqual(self.complete(""), ["completion", "crash", "help", "init", "release", "sourcemaps", "symbols",
                                             "upload"])
        self.assertEqual(self.complete("help", ""), ["completion", "crash", "init", "release", "sourcemaps", "symbols",
                                                     "upload"])
        self.assertEqual(self.complete("symbols", "--arch", ""), ["arm64-v8a", "armeabi-v7a", "x86_64"])
        self.assertEqual(self.complete("sourcemaps", ""), ["check", "resolve"])
        self.assertEqual(self.complete("sourcemaps", "resolve", "--map", "di"), ["dist"])
        self.assertEqual(self.complete("crash", ""), ["resolve"])
        self.assertIn("--allow-failure", self.complete("crash", "resolve", "--"))
        self.assertIn("--demangle-batch-size", self.complete("upload", "--"))

    def powershell_tables(self, script):
        """The hashtables of the PowerShell script: name -> {key: [words]}."""
        tables = {}
        for name, body in re.findall(r"\n    \$(\w+) = @\{\n(.*?)\n    \}", script, re.S):
            rows = {}
            for line in body.splitlines():
                key, words = re.fullmatch(r"        '((?:[^']|'')*)' = @\((.*)\)", line).groups()
                rows[key.replace("''", "'")] = [w.replace("''", "'") for w in re.findall(r"'((?:[^']|'')*)'", words)]
            tables[name] = rows
        return tables

    def test_powershell_script_offers_what_bash_offers(self):
        r = self.run_cli("completion", "powershell")
        self.assertEqual(r.code, 0, r.stderr)
        self.assertIn("Register-ArgumentCompleter -Native -CommandName 'quelora-cli', 'quelora-cli.exe' "
                      "-ScriptBlock {\n", r.stdout)
        self.assertEqual(r.stdout.count("{"), r.stdout.count("}"))
        t = self.powershell_tables(r.stdout)
        self.assertEqual(sorted(t), ["arguments", "flagValues", "flags", "subcommands", "valueFlags"])
        # Every command's words, as the bash script completes them after it.
        for path, words in t["subcommands"].items():
            offered = sorted(words + [w for w in t["arguments"].get(path, []) if w != "@path"])
            self.assertEqual(offered, self.complete(*(path.split() + [""])), path)
        self.assertEqual(sorted(t["flags"]["release upload"]), self.complete("release", "upload", "-"))
        self.assertEqual(t["flagValues"]["symbols|--arch"], ["x86_64", "arm64-v8a", "armeabi-v7a"])
        self.assertEqual(t["flagValues"]["|--product-type"], ["web", "mp", "app"])
        self.assertEqual(t["flagValues"]["upload|--config"], ["@path"])
        self.assertEqual(t["arguments"]["completion"], ["bash", "zsh", "fish", "powershell"])
        self.assertEqual(t["arguments"]["release upload"], ["@path"])
        self.assertIn("--beacon", t["valueFlags"]["release"])
        if shutil.which("pwsh"):
            (self.cwd / "c.ps1").write_text(r.stdout)
            p = subprocess.run(["pwsh", "-NoProfile", "-Command",
                                ". ./c.ps1; (TabExpansion2 'quelora-cli rel' 15).CompletionMatches.CompletionText; "
                                "(TabExpansion2 'quelora-cli symbols --arch ' 29).CompletionMatches.CompletionText"],
                               cwd=str(self.cwd), capture_output=True, text=True, timeout=120)
            self.assertEqual(p.stdout.split(), ["release", "arm64-v8a", "armeabi-v7a", "x86_64"], p.stderr)

    def test_zsh_and_fish_scripts_and_unknown_shells(self):
        zsh = self.run_cli("completion", "zsh")
        self.assertEqual(zsh.code, 0)
        self.assertTrue(zsh.stdout.startswith("#compdef quelora-cli\n"))
        fish = self.run_cli("completion", "fish").stdout
        self.assertIn("complete -c quelora-cli -n '__quelora_cli_at \\'release\\'' -a upload "
                      "-d 'Upload files to the specified release.'\n", fish)
        self.assertIn("-l product-type -x -a 'web mp app'", fish)
        self.assertIn("-a crash -d 'Check locally that a crash log resolves through what upload sends'", fish)
        self.assertIn("'crash') echo 'resolve' ;;", zsh.stdout)
        for shell in ("zsh", "fish"):
            if shutil.which(shell):
                p = subprocess.run([shell, "-n"], input=self.run_cli("completion", shell).stdout,
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
        (self.cwd / "c.fish").write_text(fish)
        (self.cwd / "c.zsh").write_text(zsh.stdout)
        if shutil.which("fish"):
            p = subprocess.run(["fish", "--no-config", "-c", "source c.fish; complete -C 'quelora-cli rel'; "
                                "complete -C 'quelora-cli --product-type '"],
                               cwd=str(self.cwd), capture_output=True, text=True, timeout=60)
            self.assertEqual([l.split("\t")[0] for l in p.stdout.splitlines()], ["release", "app", "mp", "web"],
                             p.stderr)
        if shutil.which("zsh"):
            # Through zsh's emulation of bash completion (arrays from 0 there, as in bash);
            # zsh filters the candidates by the typed prefix itself.
            p = subprocess.run(["zsh", "-f", "-c", "autoload -U compinit && compinit -u -D; source ./c.zsh; "
                                "COMP_WORDS=(quelora-cli --beacon release ''); COMP_CWORD=3; "
                                "compgen -F _quelora_cli -- ''"],
                               cwd=str(self.cwd), capture_output=True, text=True, timeout=60)
            self.assertEqual(p.stdout.split(), ["completion", "crash", "help", "init", "release", "sourcemaps", "symbols",
                                                "upload"],
                             p.stderr)
        r = self.run_cli("completion", "tcsh")
        self.assertEqual(r.code, 1)
        self.assertTrue(r.stderr.startswith("Error: unsupported shell tcsh: use bash, zsh, fish or powershell\n"))


class ErrorFrames(CliTestCase):
    def test_unknown_commands(self):
        cases = {
            ("frobnicate",): 'unknown command "frobnicate" for "quelora-cli"',
            ("symbol",): 'unknown command "symbol" for "quelora-cli"\n\nDid you mean this?\n\tsymbols\n',
            ("relase", "new"): 'unknown command "relase" for "quelora-cli"\n\nDid you mean this?\n\trelease\n',
            ("UPLOAD",): 'unknown command "UPLOAD" for "quelora-cli"\n\nDid you mean this?\n\tupload\n',
            ("in",): 'unknown command "in" for "quelora-cli"\n\nDid you mean this?\n\tinit\n',
            ("hlp",): 'unknown command "hlp" for "quelora-cli"',
            ("--token", "release", "frobnicate"): 'unknown command "frobnicate" for "quelora-cli"',
            # a group refuses words it does not know in the same frame, with its own path
            ("release", "uplaod"): 'unknown command "uplaod" for "quelora-cli release"\n\nDid you mean this?\n\tupload\n',
            ("release", "foo", "bar"): 'unknown command "foo" for "quelora-cli release"',
        }
        for args, error in cases.items():
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual(r.stdout, "")
                path = "quelora-cli release" if "release\"" in error else "quelora-cli"
                self.assertEqual(r.stderr, unknown_command_frame(error, path))
                self.assertEqual(r.code, 1)

    def test_flag_errors(self):
        cases = [
            (["release", "new", "--bogus"], "unknown flag: --bogus", NEW_USAGE),
            (["--bogus"], "unknown flag: --bogus", ROOT_USAGE),
            (["init", "-x"], "unknown shorthand flag: 'x' in -x", INIT_USAGE),
            (["init", "-yx"], "unknown shorthand flag: 'x' in -x", INIT_USAGE),
            (["init", "--yes=maybe"],
             'invalid argument "maybe" for "-y, --yes" flag: strconv.ParseBool: parsing "maybe": invalid syntax',
             INIT_USAGE),
            (["release", "list", "--token"], "flag needs an argument: --token", LIST_USAGE),
            (["release", "upload", "--ext"], "flag needs an argument: --ext", RELEASE_UPLOAD_USAGE),
            (["upload", "--demangle-batch-size", "many"],
             'invalid argument "many" for "--demangle-batch-size" flag: strconv.ParseInt: parsing "many": invalid syntax',
             UPLOAD_USAGE),
            (["upload", "--module", 'a"b'],
             'invalid argument "a\\"b" for "--module" flag: parse error on line 1, column 2: bare " in non-quoted-field',
             UPLOAD_USAGE),
        ]
        for args, error, usage in cases:
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr, usage_frame(error, usage))
                self.assertEqual(r.code, 1)

    def test_no_home_is_no_discovery_failure(self):
        env = {k: v for k, v in self.base_env().items() if k != "HOME"}
        r = self.run_cli("release", "list", replace_env=env)
        self.assertEqual(r.non_log_stderr(), ["Error: config is invalid"])
        self.assertEqual(r.code, 1)
        # commands without an action never get that far
        r = self.run_cli("release", replace_env=env)
        self.assertEqual((r.stdout, r.code), (RELEASE_HELP, 0))


class ReleaseChecks(CliTestCase):
    def test_release_new_without_a_name(self):
        error = "release name must be set"
        for args in (
            ["release", "new"] + VALID_CONFIG,  # global flags after the command words
            VALID_CONFIG + ["release", "new"],  # and before them
            ["release"] + VALID_CONFIG[:4] + ["new"] + VALID_CONFIG[4:],
        ):
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr, usage_frame(error, NEW_USAGE))
                self.assertEqual(r.code, 1)
        r = self.run_cli("release", "delete", "--beacon=http://x", "--token=t", "--app-token=a", "--product-type=web")
        self.assertEqual(r.stderr, usage_frame(error, DELETE_USAGE))

    def test_configuration_is_checked_before_the_name(self):
        r = self.run_cli("release", "new")
        self.assertEqual(r.log(), [("ERR", m) for m in [*CONFIG_ERRORS.values(), INIT_HINT]])
        self.assertEqual(r.non_log_stderr(), ["Error: config is invalid"])
        self.assertEqual((r.stdout, r.code), ("", 1))

    def test_log_level_given_after_the_command_words_applies_before_loading(self):
        r = self.run_cli("release", "list", "--log-level", "debug")
        self.assertEqual(r.log()[0], ("DBG", "config file not found"))
        self.assertEqual(r.non_log_stderr(), ["Error: config is invalid"])
        self.assertEqual(r.code, 1)

    def test_release_upload_needs_a_release_and_a_path(self):
        error = "both the release and the files to be uploaded must be set"
        for args in (["release", "upload"], ["release", "upload", "1.0.0", "--sourcemap"]):
            with self.subTest(args=args):
                r = self.run_cli(*args, *VALID_CONFIG)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr, usage_frame(error, RELEASE_UPLOAD_USAGE))
                self.assertEqual(r.code, 1)


class UploadChecks(CliTestCase):
    def assertFrame(self, args, error):
        r = self.run_cli(*args)
        self.assertEqual(r.stdout, "")
        self.assertEqual(r.non_log_stderr(), usage_frame(error, UPLOAD_USAGE).splitlines())
        self.assertEqual(r.code, 1)
        return r

    def test_platform_and_product_type(self):
        self.assertFrame(["upload"], "platform not supported")
        self.assertFrame(["upload", "--platform", "android"], "platform not supported")
        self.assertFrame(
            ["upload", "--platform", "harmonyosnext", "--product-type", "desktop"],
            "productType: desktop is not supported",
        )
        # the platform is checked first
        self.assertFrame(["upload", "--platform", "ios", "--product-type", "desktop"], "platform not supported")

    def test_output_cannot_be_a_file(self):
        (self.cwd / "out.zip").write_text("x")
        self.assertFrame(["upload", "--platform", "HarmonyOSNext", "--output", "out.zip"], "output cannot be a file")

    def test_configuration_is_loaded_last_with_the_platform_product_type(self):
        # The product type comes from the platform, so it is not reported missing.
        r = self.assertFrame(["upload", "--platform", "HarmonyOSNext", "--output", "out"], "config is invalid")
        want = [CONFIG_ERRORS[k] for k in ("Beacon", "AppToken", "Token")] + [INIT_HINT]
        self.assertEqual([m for _, m in r.log()], want)
        self.assertFalse((self.cwd / "out").exists())

    def test_default_output_passes_the_checks(self):
        # Without --output the directory beside the program is chosen; nothing is created yet.
        self.assertFrame(["upload", "--platform", "harmonyosnext"], "config is invalid")
        self.assertEqual(list(self.cwd.iterdir()), [])


class LogTime(CliTestCase):
    def test_log_time_is_now_in_the_local_zone(self):
        # Eight hours east of Greenwich (POSIX writes the offset the other way round).
        start = datetime.datetime.now(datetime.timezone.utc)
        r = self.run_cli("release", "list", env={"TZ": "XST-8"})
        stamps = [LOG_LINE.match(l).group(1) for l in r.stderr.splitlines() if LOG_LINE.match(l)]
        self.assertTrue(stamps, r.stderr)
        for stamp in stamps:
            self.assertTrue(stamp.endswith("+08:00"), stamp)
            when = datetime.datetime.fromisoformat(stamp)
            self.assertLess(abs((when - start).total_seconds()), 120, stamp)


if __name__ == "__main__":
    unittest.main()
