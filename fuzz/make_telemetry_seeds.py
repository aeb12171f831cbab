#!/usr/bin/env python3
"""Builds the telemetry fuzz seeds from the real recordings.

Each seed is a small memory image in the live layout: the recording's own
header, the variable headers of the variables the engine reads (verbatim but
for their offsets) and a few of its buffers, each holding only those
variables' values. Run once; the seeds are kept in fuzz/corpus/telemetry.
"""
import struct
import sys
from pathlib import Path

HEADER = 112
VAR_HEADER = 144
SIZES = [1, 1, 4, 4, 4, 8]
WANTED = """SteeringWheelTorque_ST SteeringWheelTorque SteeringWheelMaxForceNm SteeringFFBEnabled IsOnTrack
IsInGarage IsReplayPlaying Lap LapDistPct Speed PlayerTrackSurfaceMaterial RPM Throttle Brake BrakeABSactive
YawRate LatAccel SteeringWheelAngle VelocityX VelocityY LFshockVel_ST RFshockVel_ST LatAccel_ST LongAccel_ST
LongAccel VertAccel Gear Clutch LFshockDefl RFshockDefl LRshockDefl RRshockDefl""".split()


def seed(image: bytes, buffers: list[tuple[int, int]]) -> bytes:
    """`buffers` holds (tickCount, bufOffset) of the buffers to keep."""
    num_vars, var_offset, _, buf_len = struct.unpack_from("<4i", image, 24)
    kept = []
    for j in range(num_vars):
        at = var_offset + j * VAR_HEADER
        header = bytearray(image[at:at + VAR_HEADER])
        name = bytes(header[16:48]).split(b"\0")[0].decode()
        if name in WANTED:
            kept.append(header)
    layout, size = [], 0
    for header in kept:
        kind, offset, count = struct.unpack_from("<3i", header, 0)
        length = SIZES[kind] * max(count, 1)
        layout.append((offset, size, length))
        struct.pack_into("<i", header, 4, size)
        size += length
    out = bytearray(image[:HEADER])
    struct.pack_into("<i", out, 4, 1)  # connected
    struct.pack_into("<4i", out, 24, len(kept), HEADER, len(buffers), size)
    first = HEADER + len(kept) * VAR_HEADER
    for i in range(4):
        tick = buffers[i][0] if i < len(buffers) else 0
        place = first + i * size if i < len(buffers) else 0
        struct.pack_into("<2i8x", out, 48 + 16 * i, tick, place)
    for header in kept:
        out += header
    for tick, place in buffers:
        buffer = bytearray(size)
        for offset, new, length in layout:
            buffer[new:new + length] = image[place + offset:place + offset + length]
        out += buffer
    return bytes(out)


def main() -> None:
    source, target = Path(sys.argv[1]), Path(sys.argv[2])
    live = (source / "w13-monza-live-memory.bin").read_bytes()
    num_buf = struct.unpack_from("<i", live, 32)[0]
    live_buffers = [struct.unpack_from("<2i", live, 48 + 16 * i) for i in range(num_buf)]
    (target / "monza-live").write_bytes(seed(live, live_buffers))
    disks = (("w13-redbullring-disk.ibt", "redbullring-disk", (0, 200)),
             ("formulavee-tsukuba-disk.ibt", "tsukuba-disk", (1500, 1501)))
    for file, name, records in disks:
        disk = (source / file).read_bytes()
        buf_len = struct.unpack_from("<i", disk, 36)[0]
        start = struct.unpack_from("<i", disk, 52)[0]
        (target / name).write_bytes(seed(disk, [(r + 1, start + r * buf_len) for r in records]))


main()
