"""How requests reach the service: HTTPS with a certificate authority from SSL_CERT_FILE or
SSL_CERT_DIR, and proxies from HTTP_PROXY / HTTPS_PROXY / NO_PROXY in either letter case."""

import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import CliTestCase
from loopback_proxy import LoopbackProxy
from service import LocalService, free_port, make_self_signed_cert

TOKEN = "tok-transport-51d2"
NEW = "/source-map-api/release/cli/new"


class TransportCase(CliTestCase):
    def new_release(self, beacon, name="1.0", env=None):
        run = self.run_cli("release", "new", name, "--beacon", beacon, "--token", TOKEN,
                           "--app-token", "app", "--product-type", "web", env=env)
        self.assertNotIn(TOKEN, run.stdout + run.stderr)
        return run


@unittest.skipUnless(shutil.which("openssl"), "the openssl tool is needed to make a test certificate")
class HttpsTest(TransportCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = Path(tempfile.mkdtemp(prefix="quelora-certs-"))
        cls.cert, cls.key = make_self_signed_cert(cls.certs)
        cls.service = LocalService(token=TOKEN, tls=(cls.cert, cls.key)).start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        shutil.rmtree(cls.certs, ignore_errors=True)

    def test_trusted_through_ssl_cert_file(self):
        self.assertTrue(self.service.url.startswith("https://127.0.0.1:"))
        run = self.new_release(self.service.url, env={"SSL_CERT_FILE": str(self.cert)})
        self.assertEqual((run.stdout, run.stderr, run.code), ("Release 1.0 created successfully.\n", "", 0))
        self.assertTrue(self.service.requests()[-1]["authorized"])

    def test_trusted_through_ssl_cert_dir(self):
        d = self.root / "ca-dir"
        d.mkdir()
        shutil.copy(self.cert, d / "test-ca.pem")
        subprocess.run(["openssl", "rehash", str(d)], check=True, capture_output=True)
        run = self.new_release(self.service.url, name="2.0", env={"SSL_CERT_DIR": str(d)})
        self.assertEqual((run.stdout, run.code), ("Release 2.0 created successfully.\n", 0))

    def test_refused_without_the_certificate(self):
        before = len(self.service.requests())
        run = self.new_release(self.service.url, name="3.0")
        self.assertEqual(
            run.stderr,
            'Error: Post "%s%s": the certificate of 127.0.0.1 is not trusted (self-signed certificate); add the '
            'certificate authority that issued it with --ca-file <pem> or SSL_CERT_FILE\n' % (self.service.url, NEW),
        )
        self.assertEqual((run.stdout, run.code), ("", 1))
        self.assertEqual(len(self.service.requests()), before, "nothing reached the service")

    def test_certificate_name_is_checked(self):
        # The certificate names 127.0.0.1 and localhost only; the proxy takes "other.invalid"
        # to the same server.
        with LoopbackProxy(upstream=("127.0.0.1", self.service.port)) as proxy:
            beacon = "https://other.invalid:%d" % self.service.port
            run = self.new_release(beacon, env={"HTTPS_PROXY": proxy.url, "SSL_CERT_FILE": str(self.cert)})
            self.assertEqual(proxy.records[-1], ("CONNECT", "other.invalid:%d" % self.service.port))
        self.assertEqual(
            run.stderr,
            "Error: Post \"%s%s\": the certificate of other.invalid names another host; use the address the "
            "certificate was issued for\n" % (beacon, NEW),
        )
        self.assertEqual(run.code, 1)

    def test_an_https_proxy_must_show_a_trusted_certificate(self):
        with LoopbackProxy(upstream=("127.0.0.1", self.service.port), tls=(self.cert, self.key)) as proxy:
            beacon = self.service.url
            # Trusted: the tunnel goes through the https:// proxy.
            run = self.new_release(beacon, name="p1", env={"HTTPS_PROXY": proxy.url, "SSL_CERT_FILE": str(self.cert)})
            self.assertEqual((run.stdout, run.code), ("Release p1 created successfully.\n", 0), run.stderr)
            self.assertEqual(len(proxy.records), 1)
            # Not trusted: refused before anything is asked of the proxy.
            run = self.new_release(beacon, name="p2", env={"HTTPS_PROXY": proxy.url})
            self.assertEqual((run.stdout, run.code), ("", 1))
            self.assertIn("the certificate of the proxy %s is not trusted (self-signed certificate)" % proxy.url,
                          run.stderr)
            self.assertEqual(len(proxy.records), 1)

    def test_https_through_a_proxy_tunnel(self):
        with LoopbackProxy(upstream=("127.0.0.1", self.service.port)) as proxy:
            beacon = "https://localhost:%d" % self.service.port
            for variable in ("HTTPS_PROXY", "https_proxy"):
                with self.subTest(variable=variable):
                    run = self.new_release(beacon, name=variable,
                                           env={variable: proxy.url, "SSL_CERT_FILE": str(self.cert)})
                    self.assertEqual((run.stdout, run.code), ("Release %s created successfully.\n" % variable, 0))
                    self.assertEqual(proxy.records[-1], ("CONNECT", "localhost:%d" % self.service.port))
            # The http proxy is not used for https.
            n = len(proxy.records)
            run = self.new_release(beacon, name="direct", env={"HTTP_PROXY": "http://127.0.0.1:%d" % free_port(),
                                                               "SSL_CERT_FILE": str(self.cert)})
            self.assertEqual(run.code, 0, run.stderr)
            self.assertEqual(len(proxy.records), n)


class ProxyTest(TransportCase):
    @classmethod
    def setUpClass(cls):
        cls.service = LocalService(token=TOKEN).start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_requests_go_through_http_proxy_in_either_case(self):
        # A name that resolves nowhere: only the proxy can take the request to the service.
        beacon = "http://quelora-service.invalid:8080/api"
        with LoopbackProxy(upstream=("127.0.0.1", self.service.port)) as proxy:
            for variable in ("HTTP_PROXY", "http_proxy"):
                with self.subTest(variable=variable):
                    run = self.new_release(beacon, name=variable, env={variable: proxy.url})
                    self.assertEqual(run.stderr, "Error: API request error.Response error.statusCode: 404\n")
                    self.assertEqual(proxy.records[-1],
                                     ("POST", "http://quelora-service.invalid:8080/api" + NEW))
                    self.assertEqual(self.service.requests()[-1]["path"], "/api" + NEW)
                    self.assertTrue(self.service.requests()[-1]["authorized"])

            run = self.new_release(self.service.url.replace("127.0.0.1", "quelora-service.invalid"),
                                   name="through", env={"HTTP_PROXY": proxy.url})
            self.assertEqual((run.stdout, run.code), ("Release through created successfully.\n", 0))

    def test_no_proxy_reaches_listed_hosts_directly(self):
        dead_proxy = "http://127.0.0.1:%d" % free_port()
        for variable in ("NO_PROXY", "no_proxy"):
            with self.subTest(variable=variable):
                run = self.new_release(self.service.url, name=variable,
                                       env={"HTTP_PROXY": dead_proxy, variable: "localhost,127.0.0.1"})
                self.assertEqual((run.stdout, run.code), ("Release %s created successfully.\n" % variable, 0))

        # Without the exception the (dead) proxy is used, also for a loopback service.
        run = self.new_release(self.service.url, name="via-dead-proxy", env={"HTTP_PROXY": dead_proxy})
        self.assertEqual(run.code, 1)
        self.assertTrue(run.stderr.startswith('Error: Post "%s%s": ' % (self.service.url, NEW)), run.stderr)


if __name__ == "__main__":
    unittest.main()
