#!/usr/bin/python3
"""Judges an RTK parameter block ("current") from outside: reads it with
struct as the engine's maker lays it out and checks every field against the
expectations given as JSON, the engine parameters against their defaults,
and the base position's degrees, minutes and seconds against GeographicLib's
CartConvert on the base's X, Y, Z.

usage: judge_current.py CURRENT EXPECTATIONS_JSON
"""
import json
import struct
import subprocess
import sys

SIZE = 7073
FIELD = 260
MAX = struct.unpack("<d", bytes.fromhex("ffffffffffffef7f"))[0]

DOUBLE_DEFAULTS = {0x1148: 0.07, 0x1150: 5.0, 0x1158: 3.0, 0x1160: 6.0, 0x1184: 1.0, 0x1198: 0.9997,
                   0x19B0: 0.0, 0x19B8: 0.0, 0x19C0: 31.0, 0x19E0: 5.0, 0x19E8: 0.0, 0x1A3F: 60.0,
                   0x1B57: 31.0}
INT_DEFAULTS = {0x1168: 0, 0x116C: 0, 0x1170: 4, 0x1174: 0, 0x1178: 1, 0x117C: 1, 0x1180: 1, 0x118C: 2,
                0x1190: 5, 0x1194: 9999999, 0x19A0: 1, 0x19C8: 1, 0x19CC: 0, 0x19D0: 0, 0x19D4: 0,
                0x19D8: 0, 0x19DC: 2, 0x1A32: 0, 0x1A37: 0, 0x1A3B: 1, 0x1A47: 0, 0x1A4B: 0, 0x1A4F: 0,
                0x1B5F: 0, 0x1B63: 1}

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: {got!r}, expected {want!r}")


def text(block, offset):
    field = block[offset:offset + FIELD]
    if b"\0" not in field:
        failures.append(f"text at {offset:#x} has no terminator")
        return field.decode("latin-1")
    return field[:field.index(b"\0")].decode("utf-8")


def f64(block, offset):
    return struct.unpack_from("<d", block, offset)[0]


def i32(block, offset):
    return struct.unpack_from("<i", block, offset)[0]


def char(block, offset):
    return chr(block[offset])


def judge_base(block, base):
    if base is None:
        check("base position flag 0x1A28", i32(block, 0x1A28), 0)
        for i in range(7):
            check(f"base field {0x19F0 + 8 * i:#x}", f64(block, 0x19F0 + 8 * i), MAX)
        check("latitude hemisphere", char(block, 0x1A2C), "N")
        check("longitude hemisphere", char(block, 0x1A2D), "E")
        return
    check("base position flag 0x1A28", i32(block, 0x1A28), 1)
    x, y, z = base["xyz"]
    out = subprocess.run(["CartConvert", "-r", "-p", "9"], input=f"{x!r} {y!r} {z!r}\n",
                         capture_output=True, text=True, check=True).stdout.split()
    lat, lon, height = (float(v) for v in out)
    for name, offset, hemisphere_offset, signs, value in (
            ("latitude", 0x19F0, 0x1A2C, "NS", lat), ("longitude", 0x1A08, 0x1A2D, "EW", lon)):
        degrees, minutes, seconds = (f64(block, offset + 8 * i) for i in range(3))
        check(f"{name} hemisphere", char(block, hemisphere_offset), signs[0] if value >= 0 else signs[1])
        if degrees != int(degrees) or minutes != int(minutes) or not 0 <= minutes < 60 or not 0 <= seconds < 60:
            failures.append(f"{name} split {degrees} {minutes} {seconds} is no degree/minute/second split")
        if abs(seconds * 1e5 - round(seconds * 1e5)) > 1e-6:
            failures.append(f"{name} seconds {seconds!r} are not rounded to 5 decimals")
        # The seconds carry 5 decimals: at most half of 1e-5 arc seconds off.
        read = degrees + minutes / 60 + seconds / 3600
        if abs(read - abs(value)) * 3600 > 0.51e-5:
            failures.append(f"{name} {read!r} from the block, {abs(value)!r} from CartConvert")
    if abs(f64(block, 0x1A20) - height) > 1e-4:
        failures.append(f"height {f64(block, 0x1A20)!r}, CartConvert {height!r}")


def main():
    with open(sys.argv[1], "rb") as f:
        block = f.read()
    want = json.loads(sys.argv[2])
    check("size", len(block), SIZE)
    if len(block) != SIZE:
        print("\n".join(failures))
        return 1
    slots = want["slots"] + [""] * (16 - len(want["slots"]))
    for i, slot in enumerate(slots):
        check(f"input file {i}", text(block, i * FIELD), slot)
    check("run folder 0x1040", text(block, 0x1040), want["run_folder"])
    check("input count 0x1144", i32(block, 0x1144), want["count"])
    for offset, value in DOUBLE_DEFAULTS.items():
        check(f"engine parameter {offset:#x}", f64(block, offset), value)
    for offset, value in INT_DEFAULTS.items():
        check(f"engine parameter {offset:#x}", i32(block, offset), value)
    for row in range(16):
        for column in range(16):
            check(f"matrix ({row}, {column})", f64(block, 0x11A0 + 8 * (16 * row + column)),
                  0.0 if row == column else 1.0)
    check("GLONASS 0x19A4", i32(block, 0x19A4), want["glonass"])
    check("elevation mask 0x19A8", f64(block, 0x19A8), want["elevation_mask"])
    judge_base(block, want["base"])
    check("frequencies 0x1A2E", i32(block, 0x1A2E), want["frequencies"])
    check("solution mode 0x1A36", block[0x1A36], want["solution_mode"])
    check("further path 0x1A53", text(block, 0x1A53), "")
    for i in range(7):
        check(f"second position {0x1B67 + 8 * i:#x}", f64(block, 0x1B67 + 8 * i), MAX)
    check("second hemisphere 0x1B9F", char(block, 0x1B9F), "N")
    check("second hemisphere 0x1BA0", char(block, 0x1BA0), "E")
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
