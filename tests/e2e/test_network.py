"""Real networks: the proxy of --proxy / QUELORA_PROXY, a company certificate authority from
--ca-file / QUELORA_CA_FILE, and network errors that name the layer that failed, without any
secret in them. Everything runs on loopback: a small CONNECT proxy (loopback_proxy.py) and
HTTPS stand-ins whose certificates come from a throwaway authority made here."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import CliTestCase, Run
from loopback_proxy import LoopbackProxy
from service import LocalService, free_port, shared_service_case

TESTING_BIN = os.environ.get("QUELORA_TESTING_BIN", "")
TOKEN = "tok-network-7c1e9a"
APP_TOKEN = "app-secret-55f0d2"
PROXY_PASSWORD = "pr0xy-pa55w0rd"
NEW = "/source-map-api/release/cli/new"
LIST = "/source-map-api/release/cli/list"
TRUST_HINT = "add the certificate authority that issued it with --ca-file <pem> or SSL_CERT_FILE"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=str(cwd), check=True, capture_output=True)


class Authority:
    """A throwaway certificate authority in `directory` that signs server certificates."""

    def __init__(self, directory, name):
        self.dir = Path(directory) / name
        self.dir.mkdir()
        self.cert, self.key = self.dir / "ca.pem", self.dir / "ca.key"
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=%s" % name,
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign,cRLSign",
                "-keyout", str(self.key), "-out", str(self.cert), cwd=self.dir)
        (self.dir / "index.txt").write_text("")
        (self.dir / "serial").write_text("1000\n")
        (self.dir / "ca.cnf").write_text(
            "[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
            "default_md = sha256\npolicy = any\ncopy_extensions = copy\nunique_subject = no\n"
            "[any]\ncommonName = supplied\n")

    def issue(self, name, alt_names, start=None, end=None):
        """(certificate, key) for `alt_names` ("IP:127.0.0.1,DNS:localhost"), valid from
        `start` to `end` (openssl's YYYYMMDDHHMMSSZ) or for two days from now."""
        key, csr, cert = self.dir / (name + ".key"), self.dir / (name + ".csr"), self.dir / (name + ".pem")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=%s" % name, "-addext",
                "subjectAltName=" + alt_names, "-keyout", str(key), "-out", str(csr), cwd=self.dir)
        dates = ["-startdate", start, "-enddate", end] if start else ["-days", "2"]
        openssl("ca", "-batch", "-config", "ca.cnf", "-cert", str(self.cert), "-keyfile", str(self.key),
                *dates, "-in", str(csr), "-out", str(cert), cwd=self.dir)
        return cert, key


class NetworkCase(CliTestCase):
    def cli(self, *args, beacon, env=None, log_level=None):
        """The testing build (waits are logged, not slept) with a configuration for `beacon`."""
        if not TESTING_BIN or not os.path.exists(TESTING_BIN):
            self.skipTest("QUELORA_TESTING_BIN is not set to a built quelora-cli-testing")
        self.waits = self.root / "waits.log"
        full_env = {**self.base_env(), "QUELORA_TEST_WAIT_LOG": str(self.waits), **(env or {})}
        flags = ["--beacon", beacon, "--token", TOKEN, "--app-token", APP_TOKEN, "--product-type", "web"]
        if log_level:
            flags += ["--log-level", log_level]
        p = subprocess.run([TESTING_BIN, *args, *flags], cwd=str(self.cwd), env=full_env, input="",
                           capture_output=True, text=True, timeout=120)
        run = Run(p.stdout, p.stderr, p.returncode)
        for secret in (TOKEN, APP_TOKEN, PROXY_PASSWORD):
            self.assertNotIn(secret, run.stdout + run.stderr)
        return run

    def wait_log(self):
        return [int(l) for l in self.waits.read_text().split()] if self.waits.exists() else []

    def write_maps(self, n=2):
        d = self.cwd / "maps"
        d.mkdir(exist_ok=True)
        for i in range(n):
            (d / ("m%d.js.map" % i)).write_text('{"version":3,"n":%d}' % i)
        return d


@unittest.skipUnless(shutil.which("openssl"), "the openssl tool is needed to make test certificates")
class CertificateTest(NetworkCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="quelora-ca-"))
        cls.company = Authority(cls.tmp, "Quelora Test Company CA")
        cls.other = Authority(cls.tmp, "Quelora Test Other CA")
        loopback = "IP:127.0.0.1,DNS:localhost"
        cls.services = {
            "good": LocalService(token=TOKEN, tls=cls.company.issue("good", loopback)),
            "other-ca": LocalService(token=TOKEN, tls=cls.other.issue("other", loopback)),
            "expired": LocalService(token=TOKEN, tls=cls.company.issue(
                "expired", loopback, "20200101000000Z", "20200102000000Z")),
            "wrong-host": LocalService(token=TOKEN, tls=cls.company.issue("wrong", "DNS:service.example")),
        }
        for s in cls.services.values():
            s.start()

    @classmethod
    def tearDownClass(cls):
        for s in cls.services.values():
            s.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_ca_file_adds_to_the_trusted_authorities(self):
        good, other = self.services["good"], self.services["other-ca"]
        # The company authority from the flag or the variable, the other one from SSL_CERT_FILE
        # (standing in for the system's): both are trusted at once.
        for name, env, flags in [("flag", {}, ["--ca-file", str(self.company.cert)]),
                                 ("variable", {"QUELORA_CA_FILE": str(self.company.cert)}, [])]:
            with self.subTest(name):
                env = {"SSL_CERT_FILE": str(self.other.cert), **env}
                run = self.cli("release", "new", "c-" + name, *flags, beacon=good.url, env=env)
                self.assertEqual((run.stdout, run.stderr, run.code),
                                 ("Release c-%s created successfully.\n" % name, "", 0))
                run = self.cli("release", "new", "o-" + name, *flags, beacon=other.url, env=env)
                self.assertEqual((run.stdout, run.code), ("Release o-%s created successfully.\n" % name, 0))

    def test_ca_file_that_cannot_be_used(self):
        empty = self.root / "empty.pem"
        empty.write_text("not a certificate\n")
        missing = self.root / "missing.pem"
        for path, source, reason in [
                (missing, "the flag --ca-file", "open %s: no such file or directory" % missing),
                (empty, "the flag --ca-file", "the certificate file %s holds no PEM certificate" % empty)]:
            run = self.cli("release", "list", "--ca-file", str(path), beacon=self.services["good"].url)
            self.assertEqual((run.stdout, run.stderr, run.code), (
                "", "Error: the certificate authorities of %s cannot be used: %s\n" % (source, reason), 1))
        run = self.cli("release", "list", beacon=self.services["good"].url, env={"QUELORA_CA_FILE": str(missing)})
        self.assertIn("Error: the certificate authorities of the environment variable QUELORA_CA_FILE", run.stderr)

    def test_certificate_errors_name_the_layer_and_are_not_retried(self):
        ca = ["--ca-file", str(self.company.cert)]
        cases = [
            ("good", [], "the certificate of 127.0.0.1 is not trusted (unable to get local issuer "
                         "certificate); " + TRUST_HINT),
            ("expired", ca, "the certificate of 127.0.0.1 has expired; the service must renew it "
                            "(check this machine's clock too)"),
            ("wrong-host", ca, "the certificate of 127.0.0.1 names another host; use the address "
                               "the certificate was issued for"),
        ]
        for name, flags, reason in cases:
            service = self.services[name]
            with self.subTest(name):
                before = len(service.requests())
                run = self.cli("release", "list", *flags, beacon=service.url)
                self.assertEqual((run.stdout, run.code), ("", 1))
                self.assertEqual(run.stderr, 'Error: Get "%s%s?productType=web&appToken=xxxxx": %s\n'
                                 % (service.url, LIST, reason))
                # Not retried, and nothing reached the service.
                self.assertEqual(self.wait_log(), [])
                self.assertEqual(len(service.requests()), before)

                # The same words from the uploads, tried once.
                maps = self.write_maps()
                run = self.cli("release", "upload", "1.0", str(maps), "--json", *flags, beacon=service.url)
                self.assertEqual(run.code, 1)
                results = json.loads(run.stdout)
                self.assertEqual({r["message"] for r in results}, {reason.split("; ")[0]})
                self.assertTrue(all(reason in r["error"] for r in results), results)
                self.assertEqual(self.wait_log(), [])


class ProxyTest(shared_service_case(NetworkCase)):
    service_token = TOKEN

    def test_proxy_setting_overrides_the_variables(self):
        dead = "http://127.0.0.1:%d" % free_port()
        beacon = "http://quelora-service.invalid:%d" % self.service.port  # only the proxy reaches it
        with LoopbackProxy(upstream=("127.0.0.1", self.service.port)) as proxy:
            for name, env, flags in [("flag", {}, ["--proxy", proxy.url]),
                                     ("variable", {"QUELORA_PROXY": proxy.url}, []),
                                     ("both", {"QUELORA_PROXY": dead}, ["--proxy", proxy.url])]:
                with self.subTest(name):
                    env = {"HTTP_PROXY": dead, "http_proxy": dead, **env}
                    run = self.cli("release", "new", name, *flags, beacon=beacon, env=env)
                    self.assertEqual((run.stdout, run.stderr, run.code),
                                     ("Release %s created successfully.\n" % name, "", 0))
                    self.assertEqual(proxy.records[-1], ("POST", beacon + NEW))

    def test_no_proxy_bypasses_the_proxy_setting(self):
        dead = "http://127.0.0.1:%d" % free_port()
        run = self.cli("release", "new", "direct", "--proxy", dead, beacon=self.service.url,
                       env={"NO_PROXY": "127.0.0.1"})
        self.assertEqual((run.stdout, run.code), ("Release direct created successfully.\n", 0))

    def test_proxy_credentials_are_sent_and_never_shown(self):
        with LoopbackProxy(upstream=("127.0.0.1", self.service.port), auth="builder:" + PROXY_PASSWORD) as proxy:
            good = "http://builder:%s@127.0.0.1:%d" % (PROXY_PASSWORD, proxy.port)
            beacon = "http://quelora-service.invalid:%d" % self.service.port
            run = self.cli("release", "new", "authed", "--proxy", good, beacon=beacon, log_level="DEBUG")
            self.assertEqual((run.stdout, run.code), ("Release authed created successfully.\n", 0))
            self.assertIn("proxy http://builder:xxxxx@127.0.0.1:%d from the flag --proxy" % proxy.port, run.stderr)

            wrong = "http://builder:%s-wrong@127.0.0.1:%d" % (PROXY_PASSWORD, proxy.port)
            run = self.cli("release", "list", "--proxy", wrong, beacon=beacon, log_level="DEBUG")
            self.assertEqual(run.code, 1)
            self.assertEqual(run.non_log_stderr(), [
                'Error: Get "%s%s?productType=web&appToken=xxxxx": the proxy http://builder:xxxxx@127.0.0.1:%d '
                'refused the request (407 Proxy Authentication Required); give the proxy\'s user and password '
                'in its address (http://user:password@host:port)' % (beacon, LIST, proxy.port)])
            self.assertEqual(self.wait_log(), [], "a refused proxy login is not retried")

    def test_https_through_the_proxy_tunnel(self):
        with LoopbackProxy(upstream=("127.0.0.1", self.service.port), auth="u:" + PROXY_PASSWORD) as proxy:
            # The tunnel is asked for and refused: the CONNECT names the service's host.
            beacon = "https://quelora-service.invalid:443"
            url = "http://u:%s-x@127.0.0.1:%d" % (PROXY_PASSWORD, proxy.port)
            run = self.cli("release", "new", "t", "--proxy", url, beacon=beacon)
            self.assertEqual(proxy.records[-1], ("CONNECT", "quelora-service.invalid:443"))
            self.assertEqual(run.stderr, 'Error: Post "%s%s": the proxy http://u:xxxxx@127.0.0.1:%d refused the '
                             'request (407 Proxy Authentication Required); give the proxy\'s user and password in '
                             'its address (http://user:password@host:port)\n' % (beacon, NEW, proxy.port))

    def test_an_unusable_proxy_address_is_masked_everywhere(self):
        bad = "http://builder:%s #1@127.0.0.1:1" % PROXY_PASSWORD
        maps = self.write_maps(1)
        run = self.cli("release", "upload", "1.0", str(maps), "--json", "--proxy", bad,
                       beacon=self.service.url, log_level="DEBUG")
        self.assertEqual(run.code, 1)
        result = json.loads(run.stdout)[0]
        self.assertEqual(result["message"], "the proxy address http://builder:xxxxx@127.0.0.1:1 is not usable")
        self.assertEqual(self.wait_log(), [], "an unusable proxy address is not retried")


class ErrorWordsTest(NetworkCase):
    """The words of a failure below HTTP, the same from every command that sends."""

    def test_each_failure_names_its_layer(self):
        refused_port = free_port()
        cases = [
            ("refused", "http://127.0.0.1:%d" % refused_port, {},
             "connection refused by 127.0.0.1:%d; check the beacon address and that the service is running"
             % refused_port, True),
            ("no such name", "http://quelora-nowhere.invalid:8080", {},
             'the name "quelora-nowhere.invalid" does not resolve; check the host name in the beacon address '
             "and this machine's DNS settings", False),
            ("proxy refused", "http://127.0.0.1:%d" % refused_port,
             {"HTTP_PROXY": "http://127.0.0.1:%d" % refused_port},
             "the proxy http://127.0.0.1:%d refused the connection; check --proxy, QUELORA_PROXY or the proxy "
             "variables" % refused_port, False),
        ]
        for name, beacon, env, words, retried in cases:
            with self.subTest(name):
                (self.root / "waits.log").unlink(missing_ok=True)
                run = self.cli("release", "list", beacon=beacon, env=env)
                self.assertEqual((run.stdout, run.non_log_stderr(), run.code), (
                    "", ['Error: Get "%s%s?productType=web&appToken=xxxxx": %s' % (beacon, LIST, words)], 1))
                # Three attempts of the list when trying again may help.
                self.assertEqual(self.wait_log(), [1, 2] if retried else [])
                self.waits.unlink(missing_ok=True)

                run = self.cli("release", "delete", "1.0", beacon=beacon, env=env)
                self.assertEqual((run.non_log_stderr(), run.code), (
                    ['Error: Post "%s/source-map-api/release/cli/delete": %s' % (beacon, words)], 1))
                self.waits.unlink(missing_ok=True)

                plain = self.cwd / "plain"
                (plain / "maps").mkdir(parents=True, exist_ok=True)
                (plain / "maps" / "Entry.SourceMap.map").write_bytes(b'{"version":3}')
                run = self.cli("upload", "--platform", "harmonyosnext", "--module", "entry", "--package",
                               "com/demo", "--app-version", "1.0", "--build-id", "b1", "--output",
                               str(self.cwd / "out"), "--upload-retries", "0", str(plain), beacon=beacon, env=env)
                self.assertEqual(run.code, 1)
                self.assertIn('"%s/app-api/symbol/appkey/xxxxx": %s' % (beacon, words), run.stderr)
                self.waits.unlink(missing_ok=True)


if __name__ == "__main__":
    unittest.main()
