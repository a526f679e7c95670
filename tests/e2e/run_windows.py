#!/usr/bin/env python3
"""Runs the end-to-end suites against the Windows program under wine (scripts/test-windows).

  run_windows.py [--jobs N] [--json FILE] [suite...]      (default: every test_*.py)

QUELORA_BIN and QUELORA_TESTING_BIN name the scripts that start quelora-cli.exe and
quelora-cli-testing.exe through wine_program.py; QUELORA_WINDOWS=1. The cases of
NOT_APPLICABLE test what Windows does not have; each is skipped with its reason, which the
summary lists. Prints each suite's result and, last, one line "N passed, N failed, N skipped";
the exit status is 0 only when nothing failed. --json writes the counts and the skipped cases.
"""

import argparse
import concurrent.futures
import inspect
import json
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

# (pattern of "suite.Class.test", reason). The Windows counterpart of each, where there is one,
# is in test_windows.py or tests/unit/platform/file_windows_test.cpp.
NOT_APPLICABLE = [
    (r"test_hostile\..*(Terminal|Pty|pty|terminal)",
     "a POSIX pseudo-terminal; the console is a Windows object that wine offers no pipe-driven form of"),
    (r"test_init\..*(pty|Prompt|Interactive|interactive)",
     "the prompts run on a POSIX pseudo-terminal (termios); the console input mode is set instead, not testable with pipes"),
    (r"test_npm_launcher\.",
     "the launcher's signal forwarding is POSIX (SIGHUP, SIGTERM); on Windows npm starts the .exe directly"),
    (r"test_install\.",
     "installs the Linux packages (.deb, tarball layout under /usr)"),
    (r".*(Signal|signal|Sigterm|SIGTERM|Sighup|sigpipe|SigPipe|BrokenPipe|broken_pipe)",
     "a POSIX signal; Windows has console control events, tested with Ctrl-C in "
     "tests/unit/platform/file_windows_test.cpp"),
    (r".*(Fifo|fifo|FIFO)",
     "a FIFO (mkfifo) has no Windows counterpart a path can name"),
    (r".*(Permission|permission|Unreadable|unreadable|Umask|umask|mode_06|NotWritable|not_writable|ReadOnly|read_only)",
     "POSIX permission bits (and a run as an unprivileged user); Windows decides by access lists"),
    (r"test_config\.ConfigTest\.test_home_directory_is_home_alone$",
     "the Linux rule: HOME alone; the Windows order (HOME, USERPROFILE, HOMEDRIVE and HOMEPATH) is "
     "test_windows.WindowsOnly.test_home_directory_order"),
    (r".*(Symlink|symlink|SymbolicLink|symbolic_link)|test_release_links\.|PlantedLink|planted_link|"
     r"test_links_in_a_normal_path|replaces_a_link",
     "symbolic links made on the Linux side, which wine shows the program as the files they lead "
     "to; making one on Windows needs a privilege a user lacks"),
    (r"not_utf8",
     "a name that is not UTF-8: the Windows command line is UTF-16, so no such argument reaches "
     "the program"),
    (r"test_hostile_file_names_stay_one_field|keeps_awkward_names|test_json_results_of_an_upload",
     "file names holding characters Windows allows in no name (\", control characters)"),
    (r"killed_runs_cut_short|cannot_be_unpacked_fails_the_run|cannot_be_written|FullDisk|"
     r"test_output_that_cannot_be_written|test_limits_and_write_errors",
     "a file-size limit (RLIMIT_FSIZE, SIGXFSZ), a full device as standard output or a run as "
     "another user: wine's own start-up and files do not survive them, and its output reaches "
     "the case through the harness's pipe"),
    (r"cannot_be_read",
     "folders made unreadable with chmod; Windows decides by access lists"),
    (r"test_runtime\..*[Ss]tarv|thread_cannot_start|no_thread",
     "an address-space limit (RLIMIT_AS) on the program, which wine's start-up cannot live within"),
]


# (what a case's own code does, reason): cases found by what they do rather than by name.
DOES = [
    (("run_pty(", "answer_all(", "openpty(", "stdout_tty=True"),
     "a POSIX pseudo-terminal (termios); the Windows console is an object wine offers no pty-driven "
     "form of"),
    (("os.mkfifo(",), "a FIFO (mkfifo) has no Windows counterpart a path can name"),
    (("os.symlink(", ".symlink_to("),
     "symbolic links made on the Linux side, which wine shows the program as the files they lead "
     "to; making one on Windows needs a privilege a user lacks"),
    (("RLIMIT_FSIZE", "SIGXFSZ", "/dev/full"),
     "a file-size limit (RLIMIT_FSIZE) or a full device: wine's own start-up and files do not "
     "survive them, and the program's output reaches the case through the harness's pipe"),
    (("RLIMIT_AS",), "an address-space limit (RLIMIT_AS), which wine's start-up cannot live within"),
    (("os.kill(", ".send_signal(", "signal.SIG"),
     "a POSIX signal; Windows has console control events, tested with Ctrl-C in "
     "tests/unit/platform/file_windows_test.cpp"),
]


def not_applicable(test):
    test_id = test.id()
    for pattern, reason in NOT_APPLICABLE:
        if re.search(pattern, test_id):
            return reason
    try:
        source = inspect.getsource(getattr(test, test._testMethodName))
    except (AttributeError, OSError, TypeError):
        return None
    for marks, reason in DOES:
        if any(mark in source for mark in marks):
            return reason
    return None


def flatten(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from flatten(item)
        else:
            yield item


def run_one(name):
    """Runs one suite in this process; prints its log; returns its counts and skips."""
    sys.path.insert(0, HERE)
    loader = unittest.TestLoader()
    suite = unittest.TestSuite()
    skipped_here = []
    for test in flatten(loader.loadTestsFromName(name)):
        reason = not_applicable(test)
        if reason:
            skipped_here.append((test.id(), reason))
            continue
        suite.addTest(test)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    # A case counts once, however many of its subtests failed or were skipped.
    def case_ids(pairs):
        return sorted({getattr(t, "test_case", t).id() for t, _ in pairs})
    failed_ids = case_ids(result.failures + result.errors) + [t.id() for t in result.unexpectedSuccesses]
    skipped = {}
    for t, reason in result.skipped:
        case = getattr(t, "test_case", t).id()
        if case not in failed_ids:
            skipped.setdefault(case, reason)
    return {"suite": name, "run": result.testsRun, "failed": len(failed_ids),
            "failed_ids": failed_ids,
            "skipped": sorted(skipped.items()) + skipped_here,
            "passed": result.testsRun - len(failed_ids) - len(skipped)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--json")
    parser.add_argument("--one", help=argparse.SUPPRESS)
    parser.add_argument("suites", nargs="*")
    args = parser.parse_args()
    if args.one:
        counts = run_one(args.one)
        with open(args.json, "w") as f:
            json.dump(counts, f)
        return 0
    suites = args.suites or sorted(f[:-3] for f in os.listdir(HERE) if re.fullmatch(r"test_\w+\.py", f))
    out_dir = os.path.dirname(os.path.abspath(args.json)) if args.json else HERE

    def launch(name):
        path = os.path.join(out_dir, "e2e-%s.json" % name)
        log = os.path.join(out_dir, "e2e-%s.log" % name)
        with open(log, "w") as f:
            code = subprocess.run([sys.executable, __file__, "--one", name, "--json", path], cwd=HERE,
                                  stdout=f, stderr=subprocess.STDOUT, timeout=3600).returncode
        if not os.path.exists(path):
            return {"suite": name, "run": 0, "failed": 1, "failed_ids": [name + " (did not run)"],
                    "skipped": [], "passed": 0, "log": log}
        with open(path) as f:
            counts = json.load(f)
        counts["log"] = log
        counts["code"] = code
        return counts

    results = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for counts in pool.map(launch, suites):
            results.append(counts)
            print("e2e %-28s %3d passed, %d failed, %d skipped   (log: %s)" % (
                counts["suite"], counts["passed"], counts["failed"], len(counts["skipped"]), counts["log"]))
            for t in counts["failed_ids"]:
                print("    FAILED " + t)
            sys.stdout.flush()
    total = {k: sum(r[k] for r in results) for k in ("passed", "failed")}
    skipped = [s for r in results for s in r["skipped"]]
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"passed": total["passed"], "failed": total["failed"], "skipped": skipped,
                       "failed_ids": [t for r in results for t in r["failed_ids"]]}, f, indent=1)
    print("e2e: %d passed, %d failed, %d skipped" % (total["passed"], total["failed"], len(skipped)))
    return 1 if total["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
