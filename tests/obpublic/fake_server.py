#!/usr/bin/env python3
"""The tests' own stand-in for the maker's services, on 127.0.0.1 only.

Prints "PORT <n>" once it listens. Every request goes to /s/<scenario>/<path>; the
scenario picks the reply, and an optional "~tag" after it only tells requests apart in the
log. GET /__log?scenario=<scenario> returns what was received for it as JSON (method,
path, query and its decoded fields, headers, body in base64, the fields of a form body, each a list, and the parts
of a multipart body: name, filename and Content-Disposition as sent, size and SHA-256).
GET /__open?scenario=<scenario> lets the held requests of that scenario go on (gated).

Scenarios: ok:<file> (a file of the replies folder), empty, status500, notjson, stall
(half the body, then silence), huge (20 MiB), badutf8, redirect:<file> (to ok:<file>,
same path), redirect-file (to file:///etc/passwd), redirect-http:<port> (to plain http on
that port, scenario ok:update_full.json~downgraded), status:<code> (that status, a short
body), page:<file>[:<upload>[:<unread>]] (a file of the pages folder as text/html for every
GET, but the reply file <unread> for the unread-message query; a POST is answered as the
scenario <upload> would, upload-ok by default), upload-ok (the reply names the file parts it
received), gated (upload-ok once the scenario is opened), attachment:<name> (bytes offered
for saving as that file name), octet (bytes of a type no browser shows),
dropidentity:<file> (a GET that carries the feedback identity is redirected to the same
address without it; anything else as page:<file>), nextquestion:<file> (a GET of a question
page that carries the identity is redirected to the next one, id + 1, without it; anything
else as page:<file>).
"""
import argparse
import base64
import email.parser
import hashlib
import json
import os
import re
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG = {}
LOG_LOCK = threading.Lock()
GATES = {}
# The query fields the feedback pages are given the machine's identity in.
IDENTITY_FIELDS = {"guid", "product_id", "version", "system_info", "vip"}
HUGE_BYTES = 20 * 1024 * 1024
STALL_SECONDS = 120
# What a page offers for saving.
DOWNLOAD_BYTES = b"%PDF-1.4 bytes a page wants saved\n"


def gate(scenario):
    with LOG_LOCK:
        return GATES.setdefault(scenario, threading.Event())


def multipart_parts(content_type, body):
    if not content_type.startswith("multipart/form-data"):
        return []
    message = email.parser.BytesParser().parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    parts = []
    for part in message.get_payload() if message.is_multipart() else []:
        data = part.get_payload(decode=True) or b""
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_param("filename", header="content-disposition"),
            "disposition": part.get("Content-Disposition"),
            "type": part.get_content_type(),
            "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest(),
        })
    return parts


class Handler(BaseHTTPRequestHandler):
    replies = "."
    pages = "."

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def reply(self, status, body, content_type="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/__log":
            scenario = urllib.parse.parse_qs(url.query).get("scenario", [""])[0]
            with LOG_LOCK:
                entries = list(LOG.get(scenario, []))
            self.reply(200, json.dumps(entries).encode())
            return
        if url.path == "/__open":
            gate(urllib.parse.parse_qs(url.query).get("scenario", [""])[0]).set()
            self.reply(200, b"open")
            return
        m = re.match(r"^/s/([^/]+)(/.*)?$", url.path)
        if not m:
            self.reply(404, b"no scenario")
            return
        scenario = urllib.parse.unquote(m.group(1))
        rest = m.group(2) or "/"
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with LOG_LOCK:
            LOG.setdefault(scenario, []).append({
                "method": self.command,
                "path": rest,
                "query": url.query,
                "args": urllib.parse.parse_qs(url.query, keep_blank_values=True),
                "headers": {k: v for k, v in self.headers.items()},
                "body": base64.b64encode(body).decode(),
                "form": urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
                if "form-urlencoded" in (self.headers.get("Content-Type") or "") else {},
                "parts": multipart_parts(self.headers.get("Content-Type") or "", body),
            })
        self.scenario = scenario
        kind, _, arg = scenario.split("~")[0].partition(":")
        same = rest + ("?" + url.query if url.query else "")
        try:
            self.serve(kind, arg, same)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def serve(self, kind, arg, same):
        if kind == "ok":
            if not re.match(r"^[A-Za-z0-9_.-]+$", arg) or arg.startswith("."):
                self.reply(404, b"bad fixture")
                return
            with open(os.path.join(Handler.replies, arg), "rb") as f:
                self.reply(200, f.read())
        elif kind == "page":
            page, upload, unread = (arg.split(":") + ["", ""])[:3]
            if self.command == "POST":
                self.serve(upload or "upload-ok", "", same)
                return
            if unread and "to=fetch-unread-message" in same:
                self.serve("ok", unread, same)
                return
            if not re.match(r"^[A-Za-z0-9_.-]+$", page) or page.startswith("."):
                self.reply(404, b"bad fixture")
                return
            with open(os.path.join(Handler.pages, page), "rb") as f:
                self.reply(200, f.read(), "text/html; charset=utf-8")
        elif kind == "attachment":
            if not re.match(r"^[A-Za-z0-9_.-]+$", arg):
                self.reply(404, b"bad name")
                return
            self.reply(200, DOWNLOAD_BYTES, "application/pdf",
                       headers=[("Content-Disposition", 'attachment; filename="%s"' % arg)])
        elif kind == "octet":
            self.reply(200, DOWNLOAD_BYTES, "application/octet-stream")
        elif kind == "status" or kind.isdigit():
            self.reply(int(arg or kind), b"<html>error page</html>", "text/html")
        elif kind == "gated":
            gate(self.scenario).wait(STALL_SECONDS)
            self.serve("upload-ok", "", same)
        elif kind == "dropidentity":
            query = urllib.parse.urlsplit(same).query
            fields = urllib.parse.parse_qsl(query, keep_blank_values=True)
            kept = [(k, v) for k, v in fields if k not in IDENTITY_FIELDS]
            if self.command == "GET" and len(kept) < len(fields):
                self.reply(302, b"", headers=[("Location", "?" + urllib.parse.urlencode(kept))])
            else:
                self.serve("page", arg, same)
        elif kind == "nextquestion":
            fields = urllib.parse.parse_qsl(urllib.parse.urlsplit(same).query, keep_blank_values=True)
            question = dict(fields).get("to") == "question"
            if self.command == "GET" and question and any(k in IDENTITY_FIELDS for k, _ in fields):
                id = int(dict(fields).get("id") or 0) + 1
                self.reply(302, b"", headers=[("Location", "?to=question&id=%d" % id)])
            else:
                self.serve("page", arg, same)
        elif kind == "upload-ok":
            with LOG_LOCK:
                names = [p["filename"] for p in LOG[self.scenario][-1]["parts"]]
            self.reply(200, json.dumps({"ok": 1, "files": names}).encode())
        elif kind == "empty":
            self.reply(200, b"")
        elif kind == "status500":
            self.reply(500, b"<html><body>Internal Server Error</body></html>", "text/html")
        elif kind == "notjson":
            self.reply(200, b"<html>not json</html>", "text/html")
        elif kind == "badutf8":
            self.reply(200, b"a\xffb", "text/plain")
        elif kind == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 500)
            self.wfile.flush()
            time.sleep(STALL_SECONDS)
        elif kind == "huge":
            self.send_response(200)
            self.send_header("Content-Length", str(HUGE_BYTES))
            self.end_headers()
            chunk = b"[" * 65536
            for _ in range(HUGE_BYTES // len(chunk)):
                self.wfile.write(chunk)
        elif kind == "redirect":
            self.reply(302, b"", headers=[("Location", "/s/ok:" + arg + same)])
        elif kind == "redirect-file":
            self.reply(302, b"", headers=[("Location", "file:///etc/passwd")])
        elif kind == "redirect-http":
            target = "http://127.0.0.1:%s/s/ok:update_full.json~downgraded%s" % (arg, same)
            self.reply(302, b"", headers=[("Location", target)])
        else:
            self.reply(404, b"unknown scenario")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--replies", required=True)
    parser.add_argument("--pages", default=".")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    Handler.replies = args.replies
    Handler.pages = args.pages
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    # The test program holds the other end of standard input: when it ends in any way, even
    # killed, the server goes with it.
    def exit_with_parent():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=exit_with_parent, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
