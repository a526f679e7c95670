"""release new / list / delete against the local service: outcome lines and their streams,
exit statuses, request errors, the list table, and the token kept out of every output."""

import json
import unicodedata
import unittest
import urllib.parse

from harness import CliTestCase
from service import LocalService, free_port, shared_service_case

TOKEN = "tok-3f9a1c7e5b"
NEW = "/source-map-api/release/cli/new"
DELETE = "/source-map-api/release/cli/delete"
LIST = "/source-map-api/release/cli/list"


class ServiceTestCase(shared_service_case(CliTestCase)):
    service_token = TOKEN

    def write_service_config(self, beacon=None, token=TOKEN, app_token=None, product_type="web"):
        """The file `init` writes, pointing at the local service."""
        return self.write_config(
            "[auth]\ntoken = '%s'\n\n[base]\napp_name = 'demo'\napp_token = '%s'\nbeacon = '%s'\n"
            "product_type = '%s'\n"
            % (token, app_token or self.app_token, beacon or self.service.url, product_type)
        )

    def cli(self, *args, **kw):
        run = self.run_cli(*args, **kw)
        for text in (run.stdout, run.stderr):
            self.assertNotIn(TOKEN, text)
        return run

    def requests_to(self, path):
        return [r for r in self.service.requests() if r["path"] == path]


class ReleaseNewTest(ServiceTestCase):
    def setUp(self):
        super().setUp()
        self.write_service_config()

    def test_created(self):
        run = self.cli("release", "new", "1.2.0", "extra")
        self.assertEqual((run.stdout, run.stderr, run.code), ("Release 1.2.0 created successfully.\n", "", 0))
        self.assertEqual(self.service.release_names("web", self.app_token), ["1.2.0"])
        req = self.requests_to(NEW)[-1]
        self.assertEqual(req["method"], "POST")
        self.assertTrue(req["authorized"])
        self.assertEqual(req["headers"]["Content-Type"], "application/json; charset=utf-8")
        self.assertEqual(
            req["body"], '{"releaseName":"1.2.0","productType":"web","appToken":"%s"}' % self.app_token
        )

    def test_already_created(self):
        self.service.create_release("1.2.0", "web", self.app_token)
        run = self.cli("release", "new", "1.2.0")
        self.assertEqual((run.stdout, run.stderr, run.code), ("", "Release 1.2.0 already created.\n", 0))

    def test_other_codes_fail_with_the_service_msg(self):
        for code, msg in ((0, "quota"), (500, "\x1b]0;title\x07boom"), (1002, ""), (1003, "taken")):
            with self.subTest(code=code):
                self.service.set_rules({"path": NEW, "code": code, "msg": msg})
                run = self.cli("release", "new", "1.2.0")
                want = "Release 1.2.0 created failed.\n" + (msg + "\n" if msg else "")
                self.assertEqual((run.stdout, run.stderr, run.code), ("", want, 1))

    def test_statuses_other_than_200_are_errors(self):
        for status in (201, 400, 401, 404, 500, 502):
            with self.subTest(status=status):
                self.service.set_rules({"path": NEW, "http_status": status})
                run = self.cli("release", "new", "1.2.0")
                self.assertEqual(run.stdout, "")
                error = "Error: API request error.Response error.statusCode: %d" % status
                if status == 401:  # a refused token also says where the tokens come from
                    error += "; the service refused the access token or the app token (HTTP 401)"
                stderr = "\n".join(run.non_log_stderr())
                self.assertEqual(stderr.split(": the access token comes from")[0].rstrip("\n"), error)
                # A 502 may pass: three attempts; the others are final.
                self.assertEqual(len(run.log()), 2 if status == 502 else 0, run.stderr)
                self.assertEqual(run.code, 1)

    def test_redirects_are_not_followed(self):
        # Followed, the moved request would reach a path that answers with success (and take
        # the token along to wherever Location points).
        moved = self.service.url + "/source-map-api/release/cli/list?productType=web&appToken=x"
        for status in (301, 302, 303, 307, 308):
            with self.subTest(status=status):
                self.service.set_rules({"path": NEW, "http_status": status, "location": moved, "times": 1})
                before = len(self.service.requests())
                run = self.cli("release", "new", "1.2.0")
                self.assertEqual((run.stdout, run.code), ("", 1))
                self.assertEqual(run.stderr, "Error: API request error.Response error.statusCode: %d\n" % status)
                self.assertEqual([r["path"] for r in self.service.requests()[before:]], [NEW])

    def test_wrong_token_is_refused_by_the_service(self):
        path = self.write_service_config(token="not-the-right-one")
        run = self.cli("release", "new", "1.2.0")
        self.assertEqual((run.stderr, run.code), (
            "Error: API request error.Response error.statusCode: 401; the service refused the access "
            "token or the app token (HTTP 401): the access token comes from the file %s, the app "
            "token from the file %s\n" % (path, path), 1))
        self.assertNotIn("not-the-right-one", run.stderr)

    def test_replies_that_do_not_decode(self):
        cases = [
            ("", "unexpected end of JSON input"),
            ('{"code":200', "unexpected end of JSON input"),
            ("<html>busy</html>", "invalid character '<' in JSON input at offset 0"),
            ('{"code":"200"}', "json: cannot unmarshal string into field ResponseData.code of type int64"),
        ]
        for body, error in cases:
            with self.subTest(body=body):
                self.service.set_rules({"path": NEW, "body": body})
                run = self.cli("release", "new", "1.2.0")
                self.assertEqual((run.stdout, run.stderr, run.code), ("", "Error: %s\n" % error, 1))

    def test_unreachable_service(self):
        beacon = "http://127.0.0.1:%d" % free_port()
        self.write_service_config(beacon=beacon)
        run = self.cli("release", "new", "1.2.0")
        self.assertEqual(run.stdout, "")
        port = beacon.rsplit(":", 1)[1]
        self.assertEqual(run.non_log_stderr(), [
            'Error: Post "%s/source-map-api/release/cli/new": connection refused by 127.0.0.1:%s; check the '
            'beacon address and that the service is running' % (beacon, port)])
        # Three attempts, the pauses said at Info level.
        self.assertEqual(run.log(), [
            ("INF", "creating the release failed (connection refused by 127.0.0.1:%s), trying again in %d s"
             % (port, pause)) for pause in (1, 2)])
        self.assertEqual(run.code, 1)

    def test_connection_closed_without_reply(self):
        self.service.set_rules({"path": NEW, "close": True})
        run = self.cli("release", "new", "1.2.0")
        self.assertTrue(run.non_log_stderr()[0].startswith('Error: Post "%s%s": the connection to 127.0.0.1:%d ended '
                                                           'before the reply was complete'
                                                           % (self.service.url, NEW, self.service.port)), run.stderr)
        self.assertEqual(run.code, 1)

    def test_slow_reply_within_the_time_limit(self):
        self.service.set_rules({"path": NEW, "delay": 1})
        run = self.cli("release", "new", "1.2.0")
        self.assertEqual((run.stdout, run.code), ("Release 1.2.0 created successfully.\n", 0))

    def test_name_that_is_not_utf8_is_refused_before_sending(self):
        before = len(self.requests_to(NEW))
        run = self.run_cli("release", "new", b"\xff\xfe".decode("utf-8", "surrogateescape"))
        self.assertEqual(
            (run.stdout, run.stderr, run.code),
            ("", "Error: API request error.Response error.request body is invalid\n", 1),
        )
        self.assertEqual(len(self.requests_to(NEW)), before)

    def test_empty_name_counts_as_a_name(self):
        run = self.cli("release", "new", "")
        self.assertEqual((run.stdout, run.code), ("Release  created successfully.\n", 0))
        self.assertEqual(self.service.release_names("web", self.app_token), [""])

    def test_without_name(self):
        before = len(self.service.requests())
        run = self.cli("release", "new")
        lines = run.stderr.splitlines()
        self.assertEqual(lines[0], "Error: release name must be set")
        self.assertEqual(lines[1:3], ["Usage:", "  quelora-cli release new <name> [flags]"])
        self.assertEqual(lines[-2:], ["", "Error: release name must be set"])
        self.assertEqual((run.stdout, run.code), ("", 1))
        self.assertEqual(len(self.service.requests()), before)


class WithoutConfigurationTest(ServiceTestCase):
    def test_new_without_name_and_without_configuration(self):
        run = self.cli("release", "new")
        self.assertEqual(
            run.log(),
            [
                ("ERR", "[Config Error] Beacon lost, use `--beacon=<Beacon>` flags or add `beacon` in config file."),
                ("ERR", "[Config Error] AppToken lost, use `--app-token=<AppToken>` flags or add `app_token` in config file."),
                ("ERR", "[Config Error] ProductType lost, use `--product-type=<ProductType>` flags or add `product_type` in config file."),
                ("ERR", "[Config Error] Token lost, use `--token=<Token>` flags or add `token` in config file."),
                ("ERR", "no configuration file found: `quelora-cli init` writes .queloraclirc.toml in the "
                        "working directory, or pass the flags above"),
            ],
        )
        self.assertEqual(run.non_log_stderr(), ["Error: config is invalid"])
        self.assertEqual((run.stdout, run.code), ("", 1))

    def test_flags_alone_are_enough(self):
        run = self.cli(
            "release", "new", "2.0", "--beacon", self.service.url, "--token", TOKEN,
            "--app-token", self.app_token, "--product-type", "mp",
        )
        self.assertEqual((run.stdout, run.code), ("Release 2.0 created successfully.\n", 0))
        self.assertEqual(self.service.release_names("mp", self.app_token), ["2.0"])

    def test_beacon_is_joined_to_the_path_as_written(self):
        for suffix, path in (("/api", "/api" + NEW), ("/", "/" + NEW)):
            with self.subTest(suffix=suffix):
                run = self.cli("release", "new", "1.0", "--beacon", self.service.url + suffix,
                               "--token", TOKEN, "--app-token", self.app_token, "--product-type", "web")
                self.assertEqual(run.stderr, "Error: API request error.Response error.statusCode: 404\n")
                self.assertEqual(self.service.requests()[-1]["path"], path)


class ReleaseDeleteTest(ServiceTestCase):
    def setUp(self):
        super().setUp()
        self.write_service_config()

    def test_outcomes(self):
        self.service.create_release("1.2.0", "web", self.app_token)
        run = self.cli("release", "delete", "1.2.0", "ignored")
        self.assertEqual((run.stdout, run.stderr, run.code), ("Release 1.2.0 delete successfully.\n", "", 0))
        self.assertEqual(self.service.release_names("web", self.app_token), [])
        req = self.requests_to(DELETE)[-1]
        self.assertEqual(
            req["body"], '{"releaseName":"1.2.0","productType":"web","appToken":"%s"}' % self.app_token
        )

        run = self.cli("release", "delete", "1.2.0")
        self.assertEqual((run.stdout, run.stderr, run.code), ("", "Release 1.2.0 not exist.\n", 0))

        self.service.set_rules({"path": DELETE, "code": 500})
        run = self.cli("release", "delete", "1.2.0")
        self.assertEqual((run.stdout, run.stderr, run.code), ("", "Release 1.2.0 delete failed.\ninjected\n", 1))

    def test_request_errors(self):
        cases = [
            ({"http_status": 503}, "API request error.Response error.statusCode: 503"),
            ({"body": "not json"}, "invalid character 'o' in JSON input at offset 1"),
        ]
        for rule, error in cases:
            with self.subTest(rule=rule):
                self.service.set_rules(dict(rule, path=DELETE))
                run = self.cli("release", "delete", "1.2.0")
                self.assertEqual((run.stdout, run.non_log_stderr(), run.code), ("", ["Error: %s" % error], 1))

    def test_without_name(self):
        run = self.cli("release", "delete")
        self.assertEqual(run.stderr.splitlines()[0], "Error: release name must be set")
        self.assertEqual(run.stderr.splitlines()[-1], "Error: release name must be set")
        self.assertEqual(run.code, 1)


class ReleaseListTest(ServiceTestCase):
    def setUp(self):
        super().setUp()
        self.write_service_config()

    def test_no_releases(self):
        run = self.cli("release", "list")
        self.assertEqual((run.stdout, run.stderr, run.code), ("No releases found.\n", "", 0))

    def test_failure_code_is_an_error_with_the_service_msg(self):
        cases = [({"code": 500, "msg": "boom", "data": None}, ", msg: boom"),
                 ({"code": 1, "msg": "", "data": [{"name": "1.0", "ctime": "t"}]}, "")]
        for rule, tail in cases:
            with self.subTest(rule=rule):
                self.service.set_rules({"path": LIST, **rule})
                run = self.cli("release", "list")
                self.assertEqual((run.stdout, run.stderr, run.code), (
                    "", "Error: the service refused the release list, code: %d%s\n" % (rule["code"], tail), 1))

    def test_table(self):
        data = [
            {"name": "1.2.0", "ctime": "2024-05-06 14:03:12"},
            {"name": "2024", "ctime": "2024-05-01 09:00:00"},
        ]
        self.service.set_rules({"path": LIST, "code": 200, "data": data})
        run = self.cli("release", "list")
        self.assertEqual(
            run.stdout,
            "+---------+---------------------+\n"
            "| RELEASE |     CREATE TIME     |\n"
            "+---------+---------------------+\n"
            "| 1.2.0   | 2024-05-06 14:03:12 |\n"
            "|    2024 | 2024-05-01 09:00:00 |\n"
            "+---------+---------------------+\n",
        )
        self.assertEqual((run.stderr, run.code), ("", 0))

    def test_json_keeps_order_and_awkward_names(self):
        data = [
            {"name": 'q"uote\\back\tslash\x01', "ctime": "2024-05-06 14:03:12"},
            {"name": "版本一", "ctime": "2024-05-01 09:00:00"},
            {"name": "100", "ctime": ""},
        ]
        self.service.set_rules({"path": LIST, "code": 200, "data": data})
        run = self.cli("release", "list", "--json")
        self.assertEqual((run.stderr, run.code), ("", 0))
        self.assertEqual(json.loads(run.stdout), data)
        self.service.set_rules({"path": LIST, "code": 200, "data": []})
        self.assertEqual(self.cli("release", "list", "--json").stdout, "[]\n")

    def test_releases_created_through_the_tool(self):
        for name in ("100", "版本一", "release with a rather long descriptive name"):
            self.assertEqual(self.cli("release", "new", name).code, 0)
        run = self.cli("release", "list")
        rows = run.stdout.splitlines()
        self.assertEqual(len(rows), 8, run.stdout)
        widths = {sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in r) for r in rows}
        self.assertEqual(len(widths), 1, "every line equally wide in display columns:\n" + run.stdout)
        self.assertTrue(rows[3].startswith("|                            100 | "), rows[3])
        self.assertTrue(rows[4].startswith("| 版本一                         | "), rows[4])
        self.assertTrue(rows[5].startswith("| release with a rather long     | "), rows[5])
        self.assertTrue(rows[6].startswith("| descriptive name               |                     |"), rows[6])

    def test_query_values_are_percent_encoded(self):
        app_token = "a b&c=d/é"
        self.write_service_config(app_token=app_token, product_type="m p")
        self.service.create_release("1.0", "m p", app_token)
        run = self.cli("release", "list")
        self.assertIn("|     1.0 |", run.stdout)  # reads as a number
        req = self.requests_to(LIST)[-1]
        self.assertEqual(req["query"], "productType=m+p&appToken=a+b%26c%3Dd%2F%C3%A9")
        self.assertEqual(
            urllib.parse.parse_qs(req["query"]), {"productType": ["m p"], "appToken": [app_token]}
        )
        self.assertEqual(req["method"], "GET")
        self.assertEqual(req["body_size"], 0)
        self.assertEqual(req["headers"]["Content-Type"], "application/json; charset=utf-8")

    def test_request_errors(self):
        cases = [
            ({"http_status": 500}, "API request error.Response error.statusCode: 500"),
            ({"body": ""}, "unexpected end of JSON input"),
            (
                {"code": 200, "data": [{"name": "1.0", "ctime": 1714000000}]},
                "json: cannot unmarshal number 1714000000 into field ReleaseResponseData.data.ctime of type string",
            ),
        ]
        for rule, error in cases:
            with self.subTest(rule=rule):
                self.service.set_rules(dict(rule, path=LIST))
                run = self.cli("release", "list")
                self.assertEqual((run.stdout, run.stderr, run.code), ("", "Error: %s\n" % error, 1))


class TokenSecrecyTest(ServiceTestCase):
    """The access token travels only in the Authorization header: no output, log line or
    error text shows it, whatever happens."""

    def test_token_absent_from_every_outcome(self):
        scenarios = [
            ({}, ["release", "new", "s1"]),
            ({"path": NEW, "http_status": 500}, ["release", "new", "s2"]),
            ({"path": NEW, "body": "{"}, ["release", "new", "s3"]),
            ({"path": NEW, "close": True}, ["release", "new", "s4"]),
            ({"path": LIST, "http_status": 403}, ["release", "list"]),
            ({}, ["release", "list"]),
            ({"path": DELETE, "code": 7}, ["release", "delete", "s1"]),
        ]
        for rule, args in scenarios:
            with self.subTest(rule=rule, args=args):
                self.service.set_rules(*([rule] if rule else []))
                for via_flag in (False, True):
                    if via_flag:
                        run = self.run_cli(*args, "--log-level", "debug", "--beacon", self.service.url,
                                           "--token", TOKEN, "--app-token", self.app_token,
                                           "--product-type", "web")
                    else:
                        self.write_service_config()
                        run = self.run_cli(*args, "--log-level", "debug")
                    self.assertNotIn(TOKEN, run.stdout + run.stderr)

    def test_unreachable_and_malformed_tokens_stay_hidden(self):
        beacon = "http://127.0.0.1:%d" % free_port()
        run = self.run_cli("release", "new", "x", "--log-level", "debug", "--beacon", beacon,
                           "--token", TOKEN, "--app-token", "a", "--product-type", "web")
        self.assertEqual(run.code, 1)
        self.assertNotIn(TOKEN, run.stdout + run.stderr)

        bad = TOKEN + "\r\nX-Injected: yes"
        before = len(self.service.requests())
        run = self.run_cli("release", "new", "x", "--beacon", self.service.url, "--token", bad,
                           "--app-token", "a", "--product-type", "web")
        self.assertEqual(
            run.stderr,
            'Error: Post "%s%s": invalid header field value for "Authorization"\n' % (self.service.url, NEW),
        )
        self.assertEqual(run.code, 1)
        self.assertEqual(len(self.service.requests()), before, "nothing was sent")


if __name__ == "__main__":
    unittest.main()
