# The checks that every request to a server that runs code passes, shared
# by --serve and --class, as Jupyter's server makes them: a secret that the
# address carries once and that then becomes an HttpOnly, SameSite=Strict
# cookie; a Host that is this server's own (DNS rebinding); a change only as
# a POST of JSON from the request's own Origin, of a bounded size. No answer
# carries CORS headers, and each carries headers that keep it out of caches,
# frames and sniffing.
import hashlib
import hmac
import http.server
import json
import secrets
import sys
from http import HTTPStatus
from urllib.parse import parse_qs, urlsplit

SOURCE_LIMIT = 1 << 20  # a learner's file is far smaller
REQUEST_LIMIT = 4 * SOURCE_LIMIT  # JSON escapes can make a text larger; a larger request is refused
INPUT_LIMIT = 1 << 20  # of standard input that a page gives a run
ARGUMENTS_LIMIT = (64, 4096)  # arguments that a page gives a run, and bytes in each
DRAIN_LIMIT = 64 * SOURCE_LIMIT
# The page's own policy is in it; a header alone can keep it out of frames.
FRAMES = "frame-ancestors 'none'"


class Refusal(Exception):
    def __init__(self, status, why, headers=()):
        super().__init__(why)
        self.status = status
        self.headers = headers


class Token:
    """--serve's pass: one token, for the one person at this computer. Cookies
    do not tell ports apart, so the cookie is named for the port."""

    query = 'token'

    def __init__(self, token, port):
        self.token = token
        self.cookie = f'osoba-lesson-{port}'

    def admits(self, given):
        return hmac.compare_digest(given.encode(), self.token.encode())

    def new_cookie(self):
        return self.token

    def holder(self, held):
        return 'owner' if self.admits(held) else None


class ClassKey:
    """--class's pass: the class's key, shared by the servers of one class.
    Each browser that brings it gets a cookie of its own, the class and a
    learner's id signed with the key, so that any of the servers tells the
    learners apart, and none keeps a list of them."""

    query = 'class'
    cookie = 'osoba-class'

    def __init__(self, key):
        self.key = key
        self.secret = bytes.fromhex(key)
        self.class_id = hashlib.sha256(b'osoba-lesson class ' + self.secret).hexdigest()[:16]

    def admits(self, given):
        return hmac.compare_digest(given.encode(), self.key.encode())

    def signature(self, learner):
        return hmac.new(self.secret, f'{self.class_id}.{learner}'.encode(), hashlib.sha256).hexdigest()

    def new_cookie(self):
        learner = secrets.token_hex(16)
        return f'{self.class_id}.{learner}.{self.signature(learner)}'

    def holder(self, held):
        class_id, _, rest = held.partition('.')
        learner, _, signature = rest.partition('.')
        if class_id != self.class_id or not learner:
            return None
        return learner if hmac.compare_digest(signature.encode(), self.signature(learner).encode()) else None


def texts_of(asked, names):
    """The program's texts that a request gives, by file name: its first file's, `source`, and
    each other's in `others` (a name to its text), which may name only the program's `names`."""
    others = asked.get('others', {})
    if not isinstance(others, dict) or not all(isinstance(text, str) for text in others.values()):
        raise Refusal(HTTPStatus.BAD_REQUEST, 'others maps file names to texts')
    # The name is not echoed: what a request holds never reaches the log.
    if any(name not in names[1:] for name in others):
        raise Refusal(HTTPStatus.BAD_REQUEST, 'others names a file that is no other file of this program')
    if any(len(text.encode('utf-8', 'surrogatepass')) > SOURCE_LIMIT for text in others.values()):
        raise Refusal(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, f'a file of more than {SOURCE_LIMIT} bytes')
    return {names[0]: asked['source'], **others}


class Handler(http.server.BaseHTTPRequestHandler):
    """A request handler with the checks; a server's own sets `entry` (a
    Token or a ClassKey) and `hosts`, the Host values that name it."""

    entry = None
    hosts = frozenset()
    protocol_version = 'HTTP/1.1'

    def version_string(self):
        return 'osoba-lesson'

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def admitted(self, changes):
        """Who asks: the learner's id from the cookie, or None where the
        address carries the secret (the caller then sets the cookie). A
        request that is not from this server's own page is refused."""
        named = self.headers.get_all('Host', [])
        if len(named) != 1 or named[0].lower() not in self.hosts:
            raise Refusal(HTTPStatus.FORBIDDEN, f'Host {", ".join(named) or "(none)"} is not this server')
        given = parse_qs(urlsplit(self.path).query).get(self.entry.query, [''])[0]
        by_address = bool(given) and self.entry.admits(given)
        holder = None if by_address else self.entry.holder(self.cookie())
        if not by_address and holder is None:
            raise Refusal(HTTPStatus.FORBIDDEN, f'no {"key" if self.entry.query == "class" else "token"}')
        if changes:
            origin = self.headers.get('Origin')
            host = self.headers['Host']
            # Behind a proxy that ends TLS the page's origin is https.
            if origin not in (f'http://{host}', f'https://{host}'):
                raise Refusal(HTTPStatus.FORBIDDEN, f'Origin {origin!r} is not this server')
            kind = self.headers.get('Content-Type', '').split(';')[0].strip().lower()
            if kind != 'application/json':
                raise Refusal(HTTPStatus.UNSUPPORTED_MEDIA_TYPE, f'Content-Type {kind!r} is not JSON')
        return holder

    def welcome(self):
        """The secret becomes the cookie, and leaves the address."""
        self.answer(HTTPStatus.SEE_OTHER, b'', 'text/plain', [
            ('Location', urlsplit(self.path).path),
            ('Set-Cookie', f'{self.entry.cookie}={self.entry.new_cookie()}; HttpOnly; SameSite=Strict; Path=/')])

    def cookie(self):
        for header in self.headers.get_all('Cookie', []):
            for pair in header.split(';'):
                name, _, value = pair.strip().partition('=')
                if name == self.entry.cookie:
                    return value
        return ''

    def read_json(self, fields):
        """The request's JSON object, with each of `fields` (name: type) of its type; its
        standard input ('stdin', text) and arguments ('args', texts) where it gives them, each
        within its limits."""
        try:
            length = int(self.headers.get('Content-Length') or -1)
        except ValueError:
            length = -1
        if not 0 <= length <= REQUEST_LIMIT:
            self.close_connection = True
            self.drain(length)
            raise Refusal(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, f'a request of {length} bytes')
        try:
            asked = json.loads(self.rfile.read(length))
        except (ValueError, UnicodeDecodeError):
            raise Refusal(HTTPStatus.BAD_REQUEST, 'not JSON') from None
        if not isinstance(asked, dict) or not all(isinstance(asked.get(name), kind) for name, kind in fields.items()):
            raise Refusal(HTTPStatus.BAD_REQUEST, f'not {" and ".join(fields)}')
        if len(asked['source'].encode('utf-8', 'surrogatepass')) > SOURCE_LIMIT:
            raise Refusal(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, f'a source of more than {SOURCE_LIMIT} bytes')
        given, arguments = asked.get('stdin', ''), asked.get('args', [])
        if not isinstance(given, str) or not isinstance(arguments, list) or not all(isinstance(each, str) for each in arguments):
            raise Refusal(HTTPStatus.BAD_REQUEST, 'stdin is a text, and args a list of texts')
        if len(given.encode('utf-8', 'surrogatepass')) > INPUT_LIMIT:
            raise Refusal(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, f'standard input of more than {INPUT_LIMIT} bytes')
        most, longest = ARGUMENTS_LIMIT
        if len(arguments) > most or any(len(each.encode('utf-8', 'surrogatepass')) > longest or '\0' in each for each in arguments):
            raise Refusal(HTTPStatus.BAD_REQUEST, f'at most {most} arguments of {longest} bytes, with no NUL')
        return asked

    def drain(self, length):
        """Reads a request too large to take, up to a bound, so that a client
        that sends it whole before it reads can read the refusal."""
        left = min(length, DRAIN_LIMIT)
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 16))
            if not chunk:
                break
            left -= len(chunk)

    def refuse(self, refusal):
        print(f'osoba-lesson: refused {self.command} {urlsplit(self.path).path}: {refusal} ({int(refusal.status)})',
              file=sys.stderr, flush=True)
        self.answer(refusal.status, f'{refusal}\n'.encode(), 'text/plain; charset=utf-8', refusal.headers)

    def answer(self, status, body, kind, headers=()):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-store')
        self.send_header('X-Content-Type-Options', 'nosniff')
        self.send_header('Referrer-Policy', 'no-referrer')
        self.send_header('Content-Security-Policy', FRAMES)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)

    def answer_json(self, value, status=HTTPStatus.OK, headers=()):
        self.answer(status, json.dumps(value, ensure_ascii=False).encode(), 'application/json; charset=utf-8', headers)

    def answer_html(self, text, headers=()):
        self.answer(HTTPStatus.OK, text.encode(), 'text/html; charset=utf-8', headers)

    def not_found(self):
        self.answer(HTTPStatus.NOT_FOUND, b'not found\n', 'text/plain; charset=utf-8')

    def do_OTHER(self):  # noqa: N802 - as the base class names them
        self.refuse(Refusal(HTTPStatus.METHOD_NOT_ALLOWED, 'only GET and POST'))

    do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_OTHER
