#!/usr/bin/python3
"""A stand-in for rtk.eng that sends scripted messages: started as
"rtk.eng A N<id>" in the run folder, it reads "fake-engine.txt" there (one
message a line: "seconds fixed size", or "exit CODE"), sends each message
to the datagram socket "Shell<id>" beside it and ends with the code given.
The messages are sent before it ends, so the session reads them after the
engine has gone."""
import socket
import struct
import sys


def message(seconds, fixed, size):
    record = bytearray(240)
    struct.pack_into("<d", record, 0, seconds)
    record[9] = 1 if fixed else 2
    record[41], record[42] = 2, 4
    struct.pack_into("<h", record, 44, 2005)
    record[48] = 1 if fixed else 0
    struct.pack_into("<3d", record, 56, -2022.77, 468.628, -2610.29)
    struct.pack_into("<6d", record, 80, 1e-6, 0, 0, 1e-6, 0, 1e-6)
    struct.pack_into("<3d", record, 160, -3976219.5082, 3382372.5671, 3652512.9849)
    return bytes(record[:size]) + bytes(max(0, size - 240))


def main():
    run_id = sys.argv[2][1:]
    out = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    out.connect("Shell" + run_id)
    code = 0
    with open("fake-engine.txt") as script:
        for line in script:
            words = line.split()
            if words[0] == "exit":
                code = int(words[1])
                continue
            out.send(message(float(words[0]), words[1] == "1", int(words[2])))
    return code


if __name__ == "__main__":
    sys.exit(main())
