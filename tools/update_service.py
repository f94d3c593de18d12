#!/usr/bin/env python3
"""A local update service for the client's tests, benchmarks and demo.

HTTPS on 127.0.0.1 with the test certificates in testca/. It answers
POST /api/client_version and serves installers:

  GET /files/NAME          the file NAME from --files DIR
  GET /blob?size=N         N bytes of a fixed pattern (byte i is i % 251), made up on the fly
  GET /demo/ZULsetup.sh    a small shell-script installer that leaves "ZULsetup.ran" beside itself
  GET /offer/NAME          the file of --offer-file (NAME is its base name)

Every download takes these query options:
  nolength=1   no Content-Length: the body ends when the connection closes
  cut=N        announce the full length but close the connection after N bytes
  status=N     answer with this HTTP status and a short text body instead
  rate=B       send about B bytes per second
  redirect=U   answer 302 with Location U (and a small HTML body) instead

Downloads carry an ETag and a Last-Modified and honour "Range: bytes=N-" (206 with Content-Range,
416 past the end) and If-Range (a validator that no longer matches gets the whole file, 200).

Signing: the offer of --offer-update carries "sha256" (hex) and "signature" (base64 Ed25519 over
the 32-byte SHA-256 digest) made with --signing-key (default: the test key testca/signing.key).
--omit sha256,signature leaves fields out; --tamper serves the offered installer with one byte
changed while the reply still describes the original.

Modes:
  (default)        the version reply names the installed version, so the client shows no prompt:
                   --release, else the Version in --config-db (the client's Config.db), else 1.2.0
  --offer-update   the version reply offers the next release (the installed version with its last
                   number raised by one) at level 1 with the demo installer, sent slowly enough
                   (about 5 s, or --installer-seconds) to watch the progress on the prompt's button
  --control        read one JSON object per line from stdin and use it as the version reply from
                   then on: {"status": 200, "body": "<reply text>"}, or {"silent": true} to accept
                   requests and never answer; other commands change the downloads:
                   {"etag": "X"} gives every download a new validator generation X, {"cut": N}
                   closes the next download after N bytes of body; each line is acknowledged
                   with "ok" on stdout

Lifetime: --pid-file FILE records the service's own process id (an interpreter wrapper may sit
between a shell's $! and the service); --exit-with PID ends the service when process PID is gone.

On start it prints "port N" on stdout; with --control it also prints, for every request it receives,
"request " and a JSON object with its "method", "path", "contentType", "body", "range" and "ifRange",
for every download it answers, "response " and a JSON object with its "path", "status",
"start" (first byte offset) and "sent" (body bytes written), and once a version reply has been sent,
"answered " and a JSON object with its "path" and "status".
"""

import argparse
import base64
import configparser
import email.utils
import hashlib
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
CHUNK = 1 << 20
PATTERN = bytes(i % 251 for i in range(251 * 4200))  # whole periods, a little over 1 MiB

DEMO_INSTALLER = b"""#!/bin/sh
# Demo installer of the local update service: it only leaves a note beside itself.
echo "demo installer ran at $(date)" > "$(dirname "$0")/ZULsetup.ran"
exit 0
"""
# Padding (comment lines after "exit") makes the download last long enough to watch.
DEMO_PADDING_LINES = 40000


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.status = 200
        self.body = b""
        self.silent = False
        self.log_requests = False
        self.etag_generation = "1"
        self.cut_next = None
        self.offer_file = None
        self.tamper = False

    def set_reply(self, status, body, silent=False):
        with self.lock:
            self.status, self.body, self.silent = status, body, silent

    def reply(self):
        with self.lock:
            return self.status, self.body, self.silent

    def take_cut(self):
        with self.lock:
            cut, self.cut_next = self.cut_next, None
            return cut


STATE = State()
STOP = threading.Event()


def version_reply(release, url, level, description, signed=None):
    data = {"platform": "WIN", "version": release, "url": url, "level": level,
            "description": description}
    data.update(signed or {})
    return json.dumps({"code": 0, "data": data}, ensure_ascii=False).encode()


def installed_version(config_db):
    """The Version of the client's Config.db ([Item] Version=...), or None."""
    if not config_db:
        return None
    parser = configparser.ConfigParser()
    try:
        parser.read(config_db, encoding="utf-8")
        return parser.get("Item", "Version", fallback=None)
    except (configparser.Error, UnicodeDecodeError):
        return None


def next_version(version):
    parts = version.split(".")
    if all(part.isdigit() for part in parts):
        parts[-1] = str(int(parts[-1]) + 1)
        return ".".join(parts)
    return version + ".1"  # sorts after `version` in plain string order


def sign(data, key, omit):
    """The "sha256" and "signature" fields for installer bytes `data`, less those named in `omit`."""
    digest = hashlib.sha256(data).digest()
    fields = {"sha256": digest.hex()}
    if key and "signature" not in omit:
        with tempfile.NamedTemporaryFile() as digest_file:  # pkeyutl -rawin needs a real file
            digest_file.write(digest)
            digest_file.flush()
            raw = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key,
                                  "-in", digest_file.name],
                                 check=True, stdout=subprocess.PIPE).stdout
        fields["signature"] = base64.b64encode(raw).decode()
    for name in omit:
        fields.pop(name, None)
    return fields


def tampered(data):
    """`data` with one byte changed in the middle."""
    middle = len(data) // 2
    return data[:middle] + bytes([data[middle] ^ 0x01]) + data[middle + 1:]


def demo_installer():
    padding = b"".join(b"# padding line %06d of the demo installer\n" % i
                       for i in range(DEMO_PADDING_LINES))
    return DEMO_INSTALLER + padding


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuillmereUpdateService/1.0"

    def log_message(self, fmt, *args):  # keep stderr quiet; --control reports on stdout instead
        pass

    def note_request(self, body=b""):
        if STATE.log_requests:
            note = {"method": self.command, "path": urllib.parse.urlsplit(self.path).path,
                    "contentType": self.headers.get("Content-Type", ""),
                    "body": body.decode("utf-8", "replace"),
                    "range": self.headers.get("Range", ""),
                    "ifRange": self.headers.get("If-Range", "")}
            print("request " + json.dumps(note), flush=True)

    def note_response(self, status, start, sent):
        if STATE.log_requests:
            note = {"path": urllib.parse.urlsplit(self.path).path, "status": status,
                    "start": start, "sent": sent}
            print("response " + json.dumps(note), flush=True)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.note_request(self.rfile.read(length))
        if urllib.parse.urlsplit(self.path).path != "/api/client_version":
            return self.send_text(404, b"not found")
        status, body, silent = STATE.reply()
        if silent:
            STOP.wait()
            self.close_connection = True
            return
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        if STATE.log_requests:
            note = {"path": urllib.parse.urlsplit(self.path).path, "status": status}
            print("answered " + json.dumps(note), flush=True)

    def do_GET(self):
        self.note_request()
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query).items()}
        if "status" in query:
            return self.send_text(int(query["status"]), b"download refused by the test service")
        if "redirect" in query:
            return self.send_text(302, b"<html><body>moved</body></html>",
                                  {"Location": query["redirect"]})
        mtime = self.server.started
        if url.path == "/blob":
            size = int(query.get("size", "0"))
            source = None
        elif url.path == "/demo/ZULsetup.sh":
            data = self.server.demo_bytes
            size, source = len(data), data
            query.setdefault("rate", str(max(1, int(len(data) / self.server.installer_seconds))))
        elif url.path.startswith("/offer/") and STATE.offer_file:
            data = self.server.offer_bytes
            size, source = len(data), data
        elif url.path.startswith("/files/") and self.server.files_dir:
            name = os.path.basename(urllib.parse.unquote(url.path[len("/files/"):]))
            path = os.path.join(self.server.files_dir, name)
            if not name or not os.path.isfile(path):
                return self.send_text(404, b"no such file")
            size, source = os.path.getsize(path), path
            mtime = int(os.path.getmtime(path))
        else:
            return self.send_text(404, b"not found")
        self.send_body(size, source, query, mtime)

    def send_text(self, status, text, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)

    def send_body(self, size, source, query, mtime):
        cut = int(query["cut"]) if "cut" in query else STATE.take_cut()
        rate = int(query["rate"]) if "rate" in query else None
        etag = f'"{size:x}-{mtime:x}-{STATE.etag_generation}"'
        last_modified = email.utils.formatdate(mtime, usegmt=True)
        start = 0
        status = 200
        requested = self.headers.get("Range", "")
        if_range = self.headers.get("If-Range")
        if requested.startswith("bytes=") and requested.endswith("-") and \
                (if_range is None or if_range in (etag, last_modified)):
            try:
                start = int(requested[len("bytes="):-1])
            except ValueError:
                start = 0
            if start >= size:
                self.note_response(416, start, 0)
                return self.send_text(416, b"range not satisfiable",
                                      {"Content-Range": f"bytes */{size}"})
            status = 206
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", last_modified)
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", f"bytes {start}-{size - 1}/{size}")
        if query.get("nolength") == "1":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size - start))
        self.end_headers()
        limit = size if cut is None else min(start + cut, size)
        chunk = CHUNK if rate is None else max(1, rate // 20)
        sent = start
        reader = open(source, "rb") if isinstance(source, str) else None
        if reader:
            reader.seek(start)
        try:
            while sent < limit:
                n = min(chunk, limit - sent)
                if reader:
                    block = reader.read(n)
                elif source is not None:
                    block = source[sent:sent + n]
                else:  # the pattern repeats every 251 bytes, so any offset maps into PATTERN
                    start = sent % 251
                    block = memoryview(PATTERN)[start:start + n]
                self.wfile.write(block)
                sent += len(block)
                if rate is not None:
                    time.sleep(len(block) / rate)
        finally:
            if reader:
                reader.close()
            self.note_response(status, start, sent - start)
        if cut is not None:
            # Drop the connection mid-body, as a broken link would: no TLS close, no more bytes.
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def read_control():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        command = json.loads(line)
        if "etag" in command:
            with STATE.lock:
                STATE.etag_generation = str(command["etag"])
        elif "cut" in command:
            with STATE.lock:
                STATE.cut_next = int(command["cut"])
        elif command.get("silent"):
            STATE.set_reply(0, b"", silent=True)
        else:
            body = command.get("body", "")
            STATE.set_reply(int(command.get("status", 200)),
                            body.encode() if isinstance(body, str) else json.dumps(body).encode())
        print("ok", flush=True)
    STOP.set()  # the controlling test is gone


def watch_process(pid):
    while True:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            STOP.set()
            return
        except PermissionError:
            pass  # alive, owned by someone else
        time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=47913, help="0 picks a free port")
    parser.add_argument("--cert", default=os.path.join(HERE, "testca", "server.pem"))
    parser.add_argument("--key", default=os.path.join(HERE, "testca", "server.key"))
    parser.add_argument("--files", help="folder served under /files/")
    parser.add_argument("--release", help="the installed version (default: from --config-db, "
                                          "else 1.2.0)")
    parser.add_argument("--config-db", help="the client's Config.db, to read the installed version")
    parser.add_argument("--offer-update", action="store_true")
    parser.add_argument("--offer-file", help="with --offer-update: offer this installer instead of "
                                             "the demo one, served at full speed under /offer/")
    parser.add_argument("--offer-version", help="with --offer-update: the offered version (default: "
                                                "the installed one with its last number raised)")
    parser.add_argument("--signing-key", default=os.path.join(HERE, "testca", "signing.key"),
                        help="Ed25519 private key (PEM) that signs the offer; empty: no signature")
    parser.add_argument("--omit", default="", help="comma-separated reply fields to leave out of "
                                                   "the offer: sha256, signature")
    parser.add_argument("--tamper", action="store_true",
                        help="serve the offered installer with one byte changed")
    parser.add_argument("--control", action="store_true")
    parser.add_argument("--installer-seconds", type=float, default=5.0,
                        help="how long the demo installer takes to send (default 5)")
    parser.add_argument("--pid-file", help="write the service's process id here")
    parser.add_argument("--exit-with", type=int, metavar="PID",
                        help="stop when the process PID has ended")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server((args.host, args.port), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.files_dir = args.files
    server.installer_seconds = max(0.1, args.installer_seconds)
    server.started = int(time.time())
    port = server.server_address[1]

    origin = f"https://{args.host}:{port}"
    release = args.release or installed_version(args.config_db) or "1.2.0"
    omit = [name for name in args.omit.split(",") if name]
    if args.offer_file:
        with open(args.offer_file, "rb") as offered:
            installer = offered.read()
        STATE.offer_file = args.offer_file
        url = origin + "/offer/" + urllib.parse.quote(os.path.basename(args.offer_file))
    else:
        installer = demo_installer()
        url = origin + "/demo/ZULsetup.sh"
    signed = sign(installer, args.signing_key, omit) if args.offer_update else None
    served = tampered(installer) if args.tamper else installer
    server.demo_bytes = served if not args.offer_file else demo_installer()
    server.offer_bytes = served
    if args.offer_update:
        release = args.offer_version or next_version(release)
    STATE.set_reply(200, version_reply(release, url, 1, "<p>本地更新服务的演示版本。</p>", signed))
    if args.pid_file:
        with open(args.pid_file, "w") as pid_file:
            pid_file.write(f"{os.getpid()}\n")
    if args.exit_with:
        threading.Thread(target=watch_process, args=(args.exit_with,), daemon=True).start()
    print(f"port {port}", flush=True)

    if args.control:
        STATE.log_requests = True
        threading.Thread(target=read_control, daemon=True).start()
        threading.Thread(target=server.serve_forever, daemon=True).start()
        STOP.wait()
        server.shutdown()
    else:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            STOP.wait()
        except KeyboardInterrupt:
            pass
        server.shutdown()


if __name__ == "__main__":
    main()
