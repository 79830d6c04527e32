#!/usr/bin/env python3
"""Makes the player's damaged fixtures from aac_mpeg2.ts (see make_fixtures.sh).

scrambled: every packet of the video PID (0x100) is marked scrambled and its payload garbled, as a
           channel whose picture is encrypted and whose sound is clear.
psionly:   only the PAT and the PMT (PIDs 0 and 0x1000): a channel that sends no elementary stream.
ptsjump:   the presentation time of the 25th video picture is 1.5 s late (135000 ticks).
"""
import sys

VIDEO_PID = 0x100


def packets(data):
    return [bytearray(data[i:i + 188]) for i in range(0, len(data) - len(data) % 188, 188)]


def pid_of(p):
    return ((p[1] & 0x1F) << 8) | p[2]


def payload_start(p):
    afc = (p[3] >> 4) & 3
    if afc == 1:
        return 4
    if afc == 3:
        return 5 + p[4]
    return 188


def read_ts(b):
    return (((b[0] >> 1) & 7) << 30) | (b[1] << 22) | ((b[2] >> 1) << 15) | (b[3] << 7) | (b[4] >> 1)


def write_ts(b, prefix, value):
    value &= (1 << 33) - 1
    b[0] = (prefix << 4) | (((value >> 30) & 7) << 1) | 1
    b[1] = (value >> 22) & 0xFF
    b[2] = (((value >> 15) & 0x7F) << 1) | 1
    b[3] = (value >> 7) & 0xFF
    b[4] = ((value & 0x7F) << 1) | 1


def main():
    mode, src, dst = sys.argv[1:4]
    pk = packets(open(src, 'rb').read())
    if mode == 'scrambled':
        for p in pk:
            if pid_of(p) == VIDEO_PID:
                p[3] = (p[3] & 0x3F) | 0x80
                for i in range(payload_start(p), 188):
                    p[i] ^= (i * 37 + 11) & 0xFF
    elif mode == 'psionly':
        pk = [p for p in pk if pid_of(p) in (0, 0x1000)]
    elif mode == 'ptsjump':
        n = 0
        for p in pk:
            if pid_of(p) != VIDEO_PID or not (p[1] & 0x40):
                continue
            n += 1
            if n != 25:
                continue
            s = payload_start(p)
            assert p[s:s + 3] == b'\x00\x00\x01' and p[s + 7] & 0x80
            ts = p[s + 9:s + 14]
            write_ts(ts, p[s + 9] >> 4, read_ts(ts) + 135000)
            p[s + 9:s + 14] = ts
            break
    else:
        sys.exit('unknown mode ' + mode)
    open(dst, 'wb').write(b''.join(pk))


if __name__ == '__main__':
    main()
