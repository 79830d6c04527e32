#!/usr/bin/env python3
"""Writes the reproducers of the capture fuzz targets (run from the repository root):
capture_pes: audio PES whose PTS stops (its list ends: the packer once sent zero packs without
end), video pictures with 19-byte PES headers; capture_analysis: the SD fixture cut inside a
GOP with the clock entry on the video's PID (taken for HD, analysis never complete);
capture_realign: a block whose every candidate fails only at its end (quadratic search)."""
import os
import struct


def pts_field(prefix, v):
    return bytes([prefix | ((v >> 29) & 0x0E) | 1, (v >> 22) & 0xFF, ((v >> 14) & 0xFE) | 1, (v >> 7) & 0xFF,
                  ((v << 1) & 0xFE) | 1])


def audio_pes(pts, payload):
    if pts is None:
        head = bytes([0x80, 0x00, 0x00])
    else:
        head = bytes([0x80, 0x80, 0x05]) + pts_field(0x20, pts)
    body = head + payload
    return b"\x00\x00\x01\xC0" + struct.pack(">H", len(body)) + body


def video_pes(pts, dts, picture):
    head = bytes([0x80, 0xC0, 0x0A]) + pts_field(0x30, pts) + pts_field(0x10, dts)
    return b"\x00\x00\x01\xE0\x00\x00" + head + picture


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


frame = b"\xFF\xFD\x90\x04" + bytes(380)
audio = b"".join(audio_pes(9000 + 2160 * i if i < 20 else None, frame) for i in range(60))
write("fuzz/capture_pes/regressions/audio-loses-pts", b"\x00" + audio)
seq = bytes([0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x23, 0xFF, 0xFF, 0xE0, 0x18])
pic = bytes([0, 0, 1, 0, 0, 0x0F, 0xFF, 0xF8]) + bytes([0x5A]) * 40
video = b"".join(video_pes(90000 + 3600 * i, 86400 + 3600 * i, (seq if i % 12 == 0 else b"") + pic) for i in range(48))
write("fuzz/capture_pes/regressions/video-19-byte-headers", b"\x01" + video)

ts = open("Streaming/tests/data/ts/sd_mpeg2_mp2_ac3.ts", "rb").read()
start = 1000 * 188  # inside a GOP
write("fuzz/capture_analysis/regressions/sd-gop12-inside-gop-pcr-on-video", bytes([0x01 | 0x08]) + ts[start:start + 348 * 188])
write("fuzz/capture_analysis/regressions/sd-gop12-teletext-pmt-known", bytes([0x04 | 0x20]) + ts[start:start + 348 * 188])

n = 64484
block = bytearray(b"\x47" * n)
block[0] = 0
block[n - 188:] = bytes(188)
write("fuzz/capture_realign/regressions/quadratic-block", bytes(block))
