"""The loopback web import service for the browser test.

Usage: web_import_service.py DATA_DIR OUT_DIR [--page FILE] [--set NAME=VALUE]...

HTTP (python3's http.server) on a free loopback port:
  POST /KVService/KVImport.aspx  stores the body as OUT_DIR/post.xml and
                                 answers the import page (FILE of this
                                 folder, import_page.html unless --page
                                 names another, with @HTTP_PORT@,
                                 @FTP_PORT@, @FOREIGN_PORT@ and each --set
                                 @NAME@ filled in)
  GET  /report?KIND=TEXT         appends "KIND TEXT" to OUT_DIR/reports.txt
  GET  /survey.xml               DATA_DIR/survey.xml
A second HTTP server on another port is a site of another origin: it
answers /report the same way and /foreign.html (foreign_page.html).
FTP (python3-pyftpdlib) on a third free loopback port serves DATA_DIR
read-only to anonymous users (survey2.xml).

Writes the FTP port to OUT_DIR/ftp_port, prints "PORT <http> FTP <ftp>"
on one line and serves until its standard
input closes, so it ends with the test that started it.
"""
import argparse
import http.server
import logging
import os
import sys
import threading
import urllib.parse

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError:
    sys.stdout.write("MISSING python3-pyftpdlib\n")
    sys.stdout.flush()
    sys.exit(2)

HERE = os.path.dirname(os.path.abspath(__file__))


class Service(http.server.BaseHTTPRequestHandler):
    data_dir = ""
    out_dir = ""
    page = b""
    foreign_page = b""
    lock = threading.Lock()

    def send(self, code, body, kind="text/html; charset=utf-8"):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path != "/KVService/KVImport.aspx":
            self.send(404, b"")
            return
        with self.lock:
            with open(os.path.join(self.out_dir, "post.xml"), "wb") as f:
                f.write(body)
        self.send(200, self.page)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/foreign.html":
            self.send(200, self.foreign_page)
            return
        if url.path == "/report":
            with self.lock:
                with open(os.path.join(self.out_dir, "reports.txt"), "a", encoding="utf-8") as f:
                    for kind, values in urllib.parse.parse_qs(url.query, keep_blank_values=True).items():
                        for value in values:
                            f.write("%s %s\n" % (kind, value))
            self.send(200, b"ok", "text/plain")
            return
        if url.path == "/survey.xml":
            with open(os.path.join(self.data_dir, "survey.xml"), "rb") as f:
                self.send(200, f.read(), "application/xml")
            return
        self.send(404, b"")

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("data_dir")
    parser.add_argument("out_dir")
    parser.add_argument("--page", default="import_page.html")
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args()
    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.data_dir)
    handler = type("Handler", (FTPHandler,), {"authorizer": authorizer})
    handler.passive_ports = None
    ftp = FTPServer(("127.0.0.1", 0), handler)
    ftp_port = ftp.socket.getsockname()[1]

    http_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    foreign_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    http_port = http_server.server_address[1]
    values = {"HTTP_PORT": str(http_port), "FTP_PORT": str(ftp_port),
              "FOREIGN_PORT": str(foreign_server.server_address[1])}
    for pair in args.set:
        name, _, value = pair.partition("=")
        values[name] = value

    def filled(name):
        with open(os.path.join(HERE, name), "rb") as f:
            page = f.read()
        for key, value in values.items():
            page = page.replace(("@%s@" % key).encode(), value.encode())
        return page

    Service.page = filled(args.page)
    Service.foreign_page = filled("foreign_page.html")
    Service.data_dir = args.data_dir
    Service.out_dir = args.out_dir

    threading.Thread(target=http_server.serve_forever, daemon=True).start()
    threading.Thread(target=foreign_server.serve_forever, daemon=True).start()
    threading.Thread(target=ftp.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()
    with open(os.path.join(args.out_dir, "ftp_port"), "w") as f:
        f.write(str(ftp_port))
    sys.stdout.write("PORT %d FTP %d\n" % (http_port, ftp_port))
    sys.stdout.flush()
    sys.stdin.read()
    http_server.shutdown()
    foreign_server.shutdown()
    ftp.close_all()


if __name__ == "__main__":
    main()
