"""A service under strain: Retry-After waits, one upload at a time after a 429 or 503, no
retry of what retrying cannot mend, a run that stops when nothing reaches the service, and, against
a stand-in that misbehaves at random (seeded, so a failing seed can be replayed), nothing lost
and nothing falsely reported: every file reported uploaded arrived whole, every other file is
reported failed, and the exit status is 1 exactly when one failed.

QUELORA_STRAIN_SEEDS ("1-3" by default) picks the seeds of the misbehaving runs."""

import json
import os
import random
import subprocess
import sys
import unittest
import zipfile

from harness import CliTestCase, Run
from service import LocalService, encode, free_port, shared_service_case

TESTING_BIN = os.environ.get("QUELORA_TESTING_BIN", "")
TOKEN = "tok-strain-0b7d"
UPLOAD = "/source-map-api/release/cli/upload"
STALL_MS = {"QUELORA_TEST_STALL_TIMEOUT_MS": "400"}


def seeds():
    first, _, last = os.environ.get("QUELORA_STRAIN_SEEDS", "1-3").partition("-")
    return range(int(first), int(last or first) + 1)


class StrainCase(CliTestCase):
    app_token = "app-strain"

    def cli(self, *args, env=None):
        if not TESTING_BIN or not os.path.exists(TESTING_BIN):
            self.skipTest("QUELORA_TESTING_BIN is not set to a built quelora-cli-testing")
        self.waits = self.root / "waits.log"
        full_env = {**self.base_env(), "QUELORA_TEST_WAIT_LOG": str(self.waits),
                    "QUELORA_TEST_STALL_TIMEOUT_MS": "1000", **(env or {})}
        p = subprocess.run([TESTING_BIN, *args], cwd=str(self.cwd), env=full_env, input="",
                           capture_output=True, text=True, timeout=300)
        run = Run(p.stdout, p.stderr, p.returncode)
        self.assertNotIn(TOKEN, run.stdout + run.stderr)
        self.assertNotIn(self.app_token, run.stdout + run.stderr)
        return run

    def configure(self, beacon):
        self.write_config("[auth]\ntoken = '%s'\n\n[base]\napp_token = '%s'\nbeacon = '%s'\nproduct_type = 'web'\n"
                          % (TOKEN, self.app_token, beacon))

    def wait_log(self):
        return [int(l) for l in self.waits.read_text().split()] if self.waits.exists() else []

    def maps(self, n, seed=0):
        d = self.cwd / "maps"
        d.mkdir(exist_ok=True)
        rng = random.Random(seed)
        files = {}
        for i in range(n):
            p = d / ("f%03d.js.map" % i)
            data = json.dumps({"version": 3, "i": i, "pad": "x" * rng.randrange(0, 4000)}).encode()
            p.write_bytes(data)
            files[str(p)] = data
        return d, files

    def stored(self, service, path):
        d = (service.data_dir / "releases" / "web" / encode(self.app_token) / encode("1.0") / "files"
             / encode(os.path.basename(path)) / encode(path))
        return (d / "content").read_bytes() if (d / "content").exists() else None


class PaceTest(shared_service_case(StrainCase)):
    service_token = TOKEN

    def setUp(self):
        super().setUp()
        self.service.create_release("1.0", "web", self.app_token)
        self.configure(self.service.url)

    def test_retry_after_is_waited_for_capped_at_a_minute(self):
        d, _ = self.maps(1)
        for asked, waited in [("7", 7), ("500", 60), ("Thu, 01 Jan 1970 00:00:00 GMT", 0), ("soon", 1)]:
            with self.subTest(asked):
                self.service.set_rules({"path": UPLOAD, "http_status": 429, "retry_after": asked, "times": 1})
                self.waits.unlink(missing_ok=True) if hasattr(self, "waits") else None
                run = self.cli("release", "upload", "1.0", str(d))
                self.assertEqual(run.code, 0, run.stderr)
                self.assertEqual(self.wait_log(), [waited])
                said = [l for l in run.stderr.splitlines() if "asks to wait" in l]
                self.assertEqual(len(said), 1 if asked != "soon" else 0, run.stderr)
                if said:
                    self.assertIn("INF [quelora-cli] the service is busy (429) and asks to wait %d s before the "
                                  "upload of %s is tried again" % (waited, d / "f000.js.map"), said[0])

    def test_one_upload_at_a_time_after_the_service_asks_for_less(self):
        d, _ = self.maps(12)
        # Every request is slow, so uploads overlap; the first six are refused with 429.
        self.service.set_rules({"path": UPLOAD, "http_status": 429, "times": 6},
                               {"path": UPLOAD, "delay": 0.2})
        before = len(self.service.requests())
        run = self.cli("release", "upload", "1.0", str(d))
        self.assertEqual(run.code, 0, run.stderr)
        got = [r for r in self.service.requests()[before:] if r["path"] == UPLOAD]
        self.assertEqual(len(got), 18)
        # In answer order: five refused at once, then one at a time (the sixth refusal and the
        # first success), then several at once again.
        self.assertEqual([r["reply_status"] for r in got[:6]], [429] * 6)

        def overlapping(r):
            return [o for o in got if o is not r and o["arrived"] < r["answered"] and r["arrived"] < o["answered"]]

        self.assertEqual([len(overlapping(r)) for r in got[5:7]], [0, 0])
        self.assertGreater(max(len(overlapping(r)) for r in got[7:]), 1)

    def test_what_retrying_cannot_mend_is_tried_once(self):
        d, files = self.maps(1)
        path = next(iter(files))
        for status, message in [(413, "the service refused the file as too large (%d bytes)" % len(files[path])),
                                (404, "statusCode: 404"), (400, "statusCode: 400")]:
            with self.subTest(status):
                self.service.set_rules({"path": UPLOAD, "http_status": status})
                before = len(self.service.requests())
                run = self.cli("release", "upload", "1.0", str(d), "--json")
                self.assertEqual(run.code, 1)
                self.assertEqual(len(self.service.requests()) - before, 1)
                self.assertEqual(json.loads(run.stdout)[0]["message"], message)

    def test_bundle_upload_follows_the_same_judgement(self):
        plain = self.root / "plain"
        (plain / "maps").mkdir(parents=True, exist_ok=True)
        (plain / "maps" / "Entry.SourceMap.map").write_bytes(b'{"version":3}')
        bundle_path = "/app-api/symbol/appkey/" + self.app_token
        # (rule, status, attempts the service sees, waits of the run)
        cases = [({"http_status": 404}, 1, 1, []),
                 ({"http_status": 503, "retry_after": "7", "times": 1}, 0, 2, [7])]
        for rule, code, attempts, waits in cases:
            with self.subTest(rule=rule):
                self.service.set_rules({"path": bundle_path, **rule})
                self.waits.unlink(missing_ok=True) if hasattr(self, "waits") else None
                before = len(self.service.requests())
                run = self.cli("upload", "--platform", "harmonyosnext", "--module", "entry", "--package", "p",
                               "--app-version", "1.0", "--build-id", "b", "--output", str(self.root / "out"),
                               "--upload-retries", "3", str(plain))
                self.assertEqual(run.code, code, run.stderr)
                got = [r for r in self.service.requests()[before:] if r["path"] == bundle_path]
                self.assertEqual(len(got), attempts, run.stderr)
                self.assertEqual(self.wait_log(), waits)

    def test_release_calls_retry_what_may_pass(self):
        for status, attempts in [(503, 3), (502, 3), (504, 3), (500, 1)]:
            with self.subTest(status):
                self.service.set_rules({"path": "/source-map-api/release/cli/list", "http_status": status, "times": 2})
                before = len(self.service.requests())
                self.waits.unlink(missing_ok=True) if hasattr(self, "waits") else None
                run = self.cli("release", "list")
                self.assertEqual(len(self.service.requests()) - before, attempts)
                self.assertEqual(run.code, 0 if attempts == 3 else 1, run.stderr)
                self.assertEqual(self.wait_log(), [1, 2] if attempts == 3 else [])
        # A repeated `new` whose first answer was lost finds the release there: done.
        self.service.set_rules({"path": "/source-map-api/release/cli/new", "http_status": 502, "times": 1})
        run = self.cli("release", "new", "1.0")
        self.assertEqual((run.non_log_stderr(), run.code), (["Release 1.0 already created."], 0))
        self.assertEqual(run.log(), [("INF", "creating the release failed (statusCode: 502), trying again in 1 s")])


class UnreachableTest(StrainCase):
    def test_a_run_that_reaches_nothing_stops_early(self):
        port = free_port()
        self.configure("http://127.0.0.1:%d" % port)
        d, files = self.maps(50)
        run = self.cli("release", "upload", "1.0", str(d), "--json")
        self.assertEqual(run.code, 1)
        results = json.loads(run.stdout)
        self.assertEqual(len(results), 50)
        self.assertFalse(any(r["success"] for r in results))
        refused = "connection refused by 127.0.0.1:%d" % port
        tried = [r for r in results if r["message"] == refused]
        not_sent = [r for r in results if r["message"] == "not sent: " + refused]
        self.assertEqual(len(tried) + len(not_sent), 50, results)
        # Ten failed attempts stop the run: the five first files and nothing after them.
        self.assertLessEqual(len(tried), 10)
        self.assertGreaterEqual(len(not_sent), 40)
        self.assertLessEqual(len(self.wait_log()), 10)
        self.assertIn("10 attempts in a row could not reach the service; no further upload is started", run.stderr)
        self.assertIn("Error: 50 of 50 files were not uploaded", run.stderr)


class MisbehavingServiceTest(StrainCase):
    def chaos_service(self, seed):
        # Stalls outlast the client's stall limit (STALL_MS) by a little, so they cost little time.
        service = LocalService(token=TOKEN, args=["--chaos", str(seed), "--chaos-rate", "0.5", "--chaos-stall", "0.6",
                                                  "--chaos-log", str(self.root / ("chaos-%d.jsonl" % seed))])
        service.start()
        self.addCleanup(service.stop)
        service.create_release("1.0", "web", self.app_token)
        return service

    def test_release_upload_loses_nothing_and_reports_truly(self):
        totals = []
        for seed in seeds():
            with self.subTest(seed=seed):
                service = self.chaos_service(seed)
                self.configure(service.url)
                d, files = self.maps(200, seed)
                run = self.cli("release", "upload", "1.0", str(d), "--json", env=STALL_MS)
                results = json.loads(run.stdout)
                self.assertEqual(sorted(r["path"] for r in results), sorted(files))
                uploaded = [r for r in results if r["success"]]
                failed = [r for r in results if not r["success"]]
                for r in uploaded:
                    self.assertEqual(self.stored(service, r["path"]), files[r["path"]], r)
                for r in failed:
                    self.assertNotEqual(r["message"], "code: 0", r)
                self.assertEqual(run.code, 1 if failed else 0, run.stderr[-2000:])
                choices = [json.loads(l)["choice"] for l in (self.root / ("chaos-%d.jsonl" % seed)).read_text().splitlines()]
                totals.append((seed, len(uploaded), len(failed), len(choices),
                               sum(c != "ok" for c in choices)))
                self.cwd.joinpath("maps").rename(self.cwd / ("maps-%d" % seed))
        for seed, up, fail, requests, bad in totals:
            sys.stderr.write("release upload, seed %d: %d uploaded, %d failed (%d requests, %d misbehaved)\n"
                             % (seed, up, fail, requests, bad))

    def test_bundle_upload_loses_nothing_and_reports_truly(self):
        plain = self.root / "plain"
        (plain / "maps").mkdir(parents=True)
        (plain / "maps" / "Entry.SourceMap.map").write_bytes(b'{"version":3,"pad":"' + b"y" * 5000 + b'"}')
        (plain / "nameCache.json").write_bytes(b'{"names":[]}')
        for seed in seeds():
            with self.subTest(seed=seed):
                service = self.chaos_service(seed)
                self.configure(service.url)
                out = self.root / ("out-%d" % seed)
                run = self.cli("upload", "--platform", "harmonyosnext", "--module", "entry", "--package",
                               "com/demo", "--app-version", "1.0", "--build-id", "b%d" % seed, "--output",
                               str(out), "--upload-retries", "4", str(plain), env=STALL_MS)
                bundles = list(out.glob("*.zip"))
                self.assertEqual(len(bundles), 1, run.stderr)
                stored = (service.data_dir / "bundles" / encode(self.app_token) / encode(bundles[0].name)
                          / "content")
                if run.code == 0:
                    self.assertEqual(stored.read_bytes(), bundles[0].read_bytes())
                    with zipfile.ZipFile(stored) as z:
                        self.assertIsNone(z.testzip())
                sys.stderr.write("upload, seed %d: %s\n" % (seed, "uploaded" if run.code == 0 else "failed"))


if __name__ == "__main__":
    unittest.main()
