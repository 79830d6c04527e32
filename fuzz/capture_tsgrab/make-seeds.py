#!/usr/bin/env python3
"""Writes the reproducers of the capture_tsgrab and capture_fortis fuzz targets (run from the repository root), cut from the
ffmpeg-made fixtures in Streaming/tests/data/ts. The first byte picks the format (0 program stream,
1 elementary streams, 2 MP3, 3 TS); the target plays each input on, looped, to 1,200,000 bytes.

clock-back-across-wrap: the wrap fixture without its first 300 packets, so every loop throws the
  clock back from just after 2^33 to just before it (once read as 26 hours forward).
ts-ends-inside-block, program-stream-ends-inside-block, mp3-ends-inside-block: 362 packets of the SD
  fixture; looped, the stream ends with 342 packets of a block in hand, which must reach the file
  (once dropped at the end, with the staged bytes and the open element).
capture_fortis/regressions/ts-silence-inside-block: the same cut over datagrams; the receiver
  falls silent with 342 packets of a block in hand.
one-audio-pts-jumps-ahead: the SD fixture with bit 32 of one MP2 PES's PTS flipped (13 hours ahead;
  once the audio starved and the recording stopped itself)."""
import os

PACKET = 188
PS, ES, MP3, TS = 0, 1, 2, 3
HERE = "fuzz/capture_tsgrab/regressions"


def write(name, selector, data, here=HERE):
    os.makedirs(here, exist_ok=True)
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes([selector]) + data)


def packets(path, first=0, count=None):
    data = open(path, "rb").read()
    end = len(data) if count is None else (first + count) * PACKET
    return data[first * PACKET:end]


def flip_audio_pts(ts, pid, which):
    """Flips bit 32 of the PTS of the which-th PES that starts on pid."""
    ts = bytearray(ts)
    seen = 0
    for at in range(0, len(ts), PACKET):
        p = ts[at:at + PACKET]
        if ((p[1] & 0x1F) << 8 | p[2]) != pid or not p[1] & 0x40:
            continue
        off = 4 + (1 + p[4] if p[3] & 0x20 else 0)
        if p[off:off + 3] != b"\x00\x00\x01" or not p[off + 7] & 0x80:
            continue
        if seen == which:
            ts[at + off + 9] ^= 0x08
            return bytes(ts)
        seen += 1
    raise SystemExit("no PES with a PTS to flip")


data = "Streaming/tests/data/ts/"
write("clock-back-across-wrap", PS, packets(data + "pts_wrap.ts", first=300))
sd_cut = packets(data + "sd_mpeg2_mp2_ac3.ts", count=362)
write("ts-ends-inside-block", TS, sd_cut)
write("program-stream-ends-inside-block", PS, sd_cut)
write("mp3-ends-inside-block", MP3, sd_cut)
write("ts-silence-inside-block", TS, sd_cut, "fuzz/capture_fortis/regressions")
write("one-audio-pts-jumps-ahead", PS, flip_audio_pts(packets(data + "sd_mpeg2_mp2_ac3.ts", count=1400), 0x101, 6))
