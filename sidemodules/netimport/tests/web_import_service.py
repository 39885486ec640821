"""The loopback web import service for the browser test.

Usage: web_import_service.py DATA_DIR OUT_DIR

HTTP (python3's http.server) on a free loopback port:
  POST /KVService/KVImport.aspx  stores the body as OUT_DIR/post.xml and
                                 answers the import page (import_page.html
                                 with its ports filled in)
  GET  /report?KIND=TEXT         appends "KIND TEXT" to OUT_DIR/reports.txt
  GET  /survey.xml               DATA_DIR/survey.xml
FTP (python3-pyftpdlib) on another free loopback port serves DATA_DIR
read-only to anonymous users (survey2.xml).

Writes the FTP port to OUT_DIR/ftp_port, prints "PORT <http> FTP <ftp>"
on one line and serves until its standard
input closes, so it ends with the test that started it.
"""
import functools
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
    data_dir, out_dir = sys.argv[1], sys.argv[2]
    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(data_dir)
    handler = type("Handler", (FTPHandler,), {"authorizer": authorizer})
    handler.passive_ports = None
    ftp = FTPServer(("127.0.0.1", 0), handler)
    ftp_port = ftp.socket.getsockname()[1]

    http_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    http_port = http_server.server_address[1]
    with open(os.path.join(HERE, "import_page.html"), "rb") as f:
        page = f.read()
    Service.page = page.replace(b"@HTTP_PORT@", str(http_port).encode()).replace(b"@FTP_PORT@", str(ftp_port).encode())
    Service.data_dir = data_dir
    Service.out_dir = out_dir

    threading.Thread(target=http_server.serve_forever, daemon=True).start()
    threading.Thread(target=ftp.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()
    with open(os.path.join(out_dir, "ftp_port"), "w") as f:
        f.write(str(ftp_port))
    sys.stdout.write("PORT %d FTP %d\n" % (http_port, ftp_port))
    sys.stdout.flush()
    sys.stdin.read()
    http_server.shutdown()
    ftp.close_all()


if __name__ == "__main__":
    main()
