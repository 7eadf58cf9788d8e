"""A server of osoba-lesson run as a process; requests to it as any client
can make them, and the hostile ones that --serve and --class both refuse."""
import http.client
import json
import os
import re
import secrets
import signal
import ssl
import subprocess
import tempfile


class ServerProcess:
    """The command started as a server: its first line, which must match
    `address`, its log, and its end. Its environment carries a mark that
    every process it starts keeps, so that a test can find them."""

    def __init__(self, arguments, address, cwd=None, path=None):
        self.log = tempfile.TemporaryFile()
        self.marker = f'OSOBA_SERVE_TEST={secrets.token_hex(8)}'
        name, value = self.marker.split('=')
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=self.log, stdin=subprocess.DEVNULL,
                                        text=True, cwd=cwd, env={**os.environ, name: value, **({'PATH': path} if path else {})})
        self.address = self.process.stdout.readline().strip()
        self.match = re.fullmatch(address, self.address)
        if not self.match:
            self.stop()
            raise AssertionError(f'the first line is no address: {self.address!r}: {self.said()}')

    def said(self):
        self.log.seek(0)
        return self.log.read().decode('utf-8', 'replace')

    def stop(self, how=signal.SIGINT):
        if self.log.closed:
            return self.process.returncode
        if self.process.poll() is None:
            self.process.send_signal(how)
        status = self.process.wait(timeout=30)
        self.process.stdout.close()
        self.last_said = self.said()
        self.log.close()
        return status


def request(port, method, path, body=None, headers=None, timeout=120, tls=False):
    """(status, headers, body), the headers looked up in any case (a proxy writes
    them in lower case); a header given as None is left out. With `tls`,
    over TLS, the certificate taken as it is (the tests make their own)."""
    connection = (http.client.HTTPSConnection('127.0.0.1', port, timeout=timeout, context=ssl._create_unverified_context())
                  if tls else http.client.HTTPConnection('127.0.0.1', port, timeout=timeout))
    try:
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in (headers or {}).items():
            if value is not None:
                connection.putheader(name, value)
        data = body if isinstance(body, bytes) or body is None else json.dumps(body).encode()
        if data is not None:
            connection.putheader('Content-Length', str(len(data)))
        connection.endheaders(data)
        response = connection.getresponse()
        return response.status, response.headers, response.read()
    finally:
        connection.close()


def hostile_requests(server, change):
    """(name, method, path, headers, body, status) of requests that a page of
    another site, a DNS rebinding or a careless client can make. `server` has
    port, origin, cookie_name and query (the secret's name in the address)."""
    json_post = {'Origin': server.origin, 'Content-Type': 'application/json'}
    port = server.port
    return [
        ('no secret', 'GET', '/', {'Cookie': None}, None, 403),
        ('a wrong cookie', 'GET', '/', {'Cookie': f'{server.cookie_name}=guess'}, None, 403),
        ('a wrong secret in the address', 'GET', f'/?{server.query}=guess', {'Cookie': None}, None, 403),
        ('a rebinding name as Host', 'GET', '/', {'Host': f'attacker.example:{port}'}, None, 403),
        ('another port as Host', 'GET', '/', {'Host': '127.0.0.1:1'}, None, 403),
        ('no Host', 'GET', '/', {'Host': None}, None, 403),
        ('no secret on a change', 'POST', '/record', {**json_post, 'Cookie': None}, change, 403),
        ('a foreign Origin', 'POST', '/record', {**json_post, 'Origin': 'http://attacker.example'}, change, 403),
        ('a page of another port on this computer', 'POST', '/record', {**json_post, 'Origin': 'http://127.0.0.1:1'}, change, 403),
        ('no Origin', 'POST', '/record', {**json_post, 'Origin': None}, change, 403),
        ('a text/plain POST', 'POST', '/record', {**json_post, 'Content-Type': 'text/plain'}, change, 415),
        ('a form post', 'POST', '/record', {**json_post, 'Content-Type': 'application/x-www-form-urlencoded'}, b'source=x', 415),
        ('a preflight', 'OPTIONS', '/record', {**json_post, 'Access-Control-Request-Method': 'POST'}, None, 405),
        ('a PUT', 'PUT', '/record', json_post, change, 405),
        ('not JSON', 'POST', '/record', json_post, b'{"source": ', 400),
        ('a 10 MB source', 'POST', '/record', json_post, {**change, 'source': 'x' * 10_000_000}, 413),
        ('a source past 1 MiB', 'POST', '/record', json_post, {**change, 'source': 'x' * ((1 << 20) + 1)}, 413),
        ('input past 1 MiB', 'POST', '/record', json_post, {**change, 'stdin': 'x' * ((1 << 20) + 1)}, 413),
        ('arguments that are no list', 'POST', '/record', json_post, {**change, 'args': 'a b'}, 400),
        ('an argument with a NUL', 'POST', '/record', json_post, {**change, 'args': ['a\0b']}, 400),
        ('65 arguments', 'POST', '/record', json_post, {**change, 'args': ['a'] * 65}, 400),
    ]
