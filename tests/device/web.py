"""The web server: HTTP on port 80 and HTTPS on 443. Any path but /netscan/post gets 404.

Wine's WinHTTP reports no error for a response that is cut off: only its length gives it away.

Events:
    post       method, path, data, credentials ("user:password", or empty), secure (0 or 1), and each
               header as header.NAME in lower case, such as header.user-agent.
    challenge  The same, for a request that was answered with 401 for want of `credentials`.
"""

import base64
import http.server
import secrets
import socket
import ssl
import subprocess
import threading

import network
from device import command, define_options

define_options(
    httpStatus=200,
    httpResponse=b"OK",
    httpCutAfter=-1,  # Announce the whole response, but reset the connection after this many bytes of it.
    httpChunked=0,  # 1: the response is in chunked encoding.
    httpKeepAlive=1,  # 0: one request to a connection, so that each has a TLS handshake of its own.
    credentials=b"",  # If not empty: the "user:password" that basic authentication asks for.
    selfSigned=0,  # 1: the certificate is signed by itself, not by the test authority.
)

PORT = 80
SECURE_PORT = 443
PATH = "/netscan/post"

certificate_folder = None
certificate_lock = threading.Lock()


def make_once(name, *arguments):
    """The file that an openssl command writes. It stays, as a Wine prefix may go on trusting it."""
    path = certificate_folder / name
    with certificate_lock:
        if not path.exists():
            certificate_folder.mkdir(exist_ok=True)
            subprocess.run(["openssl", *arguments, "-out", f"{path}.new"], check=True, capture_output=True)
            path.with_name(f"{name}.new").rename(path)
    return path


def key(name):
    return make_once(f"{name}.key", "genpkey", "-algorithm", "RSA")


def make_certificate(name, key_name, subject, *arguments):
    common = ("req", "-x509", "-days", "7000", "-key", key(key_name), "-subj", f"/CN={subject}")
    return make_once(f"{name}.pem", *common, *arguments)


def authority():
    return make_certificate("authority", "authority", "Test bed authority")


def server_certificate(device):
    # Wine looks for addresses among the DNS names.
    names = [f"{kind}:{address}" for kind in ("IP", "DNS") for address in device.addresses]
    names += [f"DNS:[{device.address6}]", f"DNS:{socket.getfqdn(device.address)}"]
    arguments = ["-addext", "subjectAltName=" + ",".join(names), "-addext", "basicConstraints=CA:FALSE"]
    if device["selfSigned"]:
        # New to every device, so that no store knows it from an earlier test.
        name = device.options.setdefault("certificateName", secrets.token_hex(8))
    else:
        name = "-".join(device.addresses)
        arguments += ["-CA", authority(), "-CAkey", key("authority")]
    return make_certificate(name, "server", device.address, *arguments)


@command("certificates")
def certificates(device):
    """Gives the certificates of the test `authority` and of this `server`, in DER."""
    paths = {"authority": authority(), "server": server_certificate(device)}
    return {name: ssl.PEM_cert_to_DER_cert(path.read_text()) for name, path in paths.items()}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        device = self.server
        length = int(self.headers.get("Content-Length", 0))
        data = self.rfile.read(length)
        if len(data) < length:
            device.complain("a post is cut short")
            self.close_connection = True
            return

        credentials = base64.b64decode(self.headers.get("Authorization", "").removeprefix("Basic "))
        refused = device["credentials"] not in (b"", credentials)
        status, body = (device["httpStatus"], device["httpResponse"]) if self.path == PATH else (404, b"")
        device.record(
            "challenge" if refused else "post",
            method=self.command,
            path=self.path,
            data=data,
            credentials=credentials,
            secure=int(isinstance(self.connection, ssl.SSLSocket)),
            **{f"header.{name.lower()}": value for name, value in self.headers.items()},
        )
        self.respond(*((401, b"") if refused else (status, body)))

    do_GET = do_PUT = do_POST

    def respond(self, status, body):
        device = self.server
        self.send_response(status)
        if status == 401:
            self.send_header("WWW-Authenticate", 'Basic realm="scanner"')
        if not device["httpKeepAlive"]:
            self.send_header("Connection", "close")
        before = after = b""
        if body and device["httpChunked"]:
            self.send_header("Transfer-Encoding", "chunked")
            before, after = b"%x\r\n" % len(body), b"\r\n0\r\n\r\n"
        else:
            self.send_header("Content-Length", len(body))
        self.end_headers()
        if 0 <= device["httpCutAfter"] < len(body):
            body, after = body[: device["httpCutAfter"]], b""
            network.reset_on_close(self.connection)
            self.close_connection = True
        self.wfile.write(before + body + after)

    def log_message(self, *_):
        pass


def serve(device, sock):
    Handler(sock, sock.getpeername(), device)


def serve_securely(device, sock):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(server_certificate(device), key("server"))
    # Wrapping takes the descriptor away, and the device needs its own to end the connection.
    with context.wrap_socket(sock.dup(), server_side=True) as secure:
        serve(device, secure)
