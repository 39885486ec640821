"""A loopback FTP server for the download tests (python3-pyftpdlib).

Usage: ftp_test_server.py ROOT [--user NAME PASSWORD] [--stall-after BYTES]
                          [--throttle BYTES_PER_SECOND]

Serves ROOT read-only to anonymous users and, with --user, to that user.
With --stall-after the data connection sends that many bytes of a file and
then nothing more, holding the connection open (a stalled peer); with
--throttle it sends no faster than that (a slow peer that never stalls).
Binds port
0 on 127.0.0.1, prints "PORT <n>" on one line and serves until its standard
input closes, so it ends with the test that started it.
"""
import argparse
import logging
import os
import sys
import threading

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError:
    sys.stdout.write("MISSING python3-pyftpdlib\n")
    sys.stdout.flush()
    sys.exit(2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--user", nargs=2, metavar=("NAME", "PASSWORD"))
    parser.add_argument("--stall-after", type=int, default=-1)
    parser.add_argument("--throttle", type=int, default=0)
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root)
    if args.user:
        authorizer.add_user(args.user[0], args.user[1], args.root, perm="elr")

    class StallingDTP(DTPHandler):
        sent = 0

        def send(self, data):
            room = args.stall_after - self.sent
            if room <= 0:
                self.del_channel()  # never writable again: the peer waits
                return 0
            data = data[:room]
            n = DTPHandler.send(self, data)
            self.sent += n
            return n

    handler = type("Handler", (FTPHandler,), {})
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.auth_failed_timeout = 0.1
    handler.use_sendfile = False  # every byte goes through the DTP handler
    if args.stall_after >= 0:
        handler.dtp_handler = StallingDTP
    elif args.throttle > 0:
        handler.dtp_handler = type("SlowDTP", (ThrottledDTPHandler,), {"write_limit": args.throttle})
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    try:
        server.serve_forever(timeout=0.2, handle_exit=False)
    except Exception:
        pass


if __name__ == "__main__":
    main()
