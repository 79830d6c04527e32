#!/usr/bin/env python3
"""Makes the damaged and rebuilt variants of the transport-stream fixtures (see make_fixtures.sh).

misaligned: drops the first 100 bytes, so the stream starts inside a packet.
syncflip:   every 50th packet gets 0xB8 in place of its sync byte 0x47.
aflen0:     every 40th payload-only packet becomes "adaptation field and payload" with an
            adaptation field of length 0 (its first payload byte is overwritten by that length).
aflenbig:   every 40th payload-only packet claims an adaptation field of 200 bytes.
pcr:        moves the clock to PID 0x1FF: a clock-only packet (adaptation field, no payload) is put
            before every packet that carries a PCR, and the PMT names 0x1FF as PCR PID.
"""
import sys

PCR_PID = 0x1FF


def packets(data):
    return [bytearray(data[i:i + 188]) for i in range(0, len(data) - len(data) % 188, 188)]


def pid_of(p):
    return ((p[1] & 0x1F) << 8) | p[2]


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc


def payload_only_indexes(pk):
    return [i for i, p in enumerate(pk) if ((p[3] >> 4) & 3) == 1 and pid_of(p) not in (0, 0x1000, 0x11)]


def main():
    mode, src, dst = sys.argv[1:4]
    data = open(src, 'rb').read()
    if mode == 'misaligned':
        open(dst, 'wb').write(data[100:])
        return
    pk = packets(data)
    if mode == 'syncflip':
        for i in range(10, len(pk), 50):
            pk[i][0] = 0xB8
    elif mode in ('aflen0', 'aflenbig'):
        for i in payload_only_indexes(pk)[5::40]:
            pk[i][3] = (pk[i][3] & 0xCF) | 0x30
            pk[i][4] = 0 if mode == 'aflen0' else 200
    elif mode == 'pcr':
        out = []
        cc = 0
        for p in pk:
            if pid_of(p) == 0x1000 and p[1] & 0x40:
                # PMT section: pointer field at 4, section at 5; PCR_PID is bytes 8..9 of the section
                sec = 5 + p[4]
                length = ((p[sec + 1] & 0x0F) << 8) | p[sec + 2]
                p[sec + 8] = 0xE0 | (PCR_PID >> 8)
                p[sec + 9] = PCR_PID & 0xFF
                body = bytes(p[sec:sec + 3 + length - 4])
                p[sec + 3 + length - 4:sec + 3 + length] = crc32_mpeg(body).to_bytes(4, 'big')
            afc = (p[3] >> 4) & 3
            if afc in (2, 3) and p[4] > 0 and p[5] & 0x10:
                q = bytearray(b'\xff' * 188)
                q[0] = 0x47
                q[1] = PCR_PID >> 8
                q[2] = PCR_PID & 0xFF
                q[3] = 0x20 | cc
                q[4] = 183
                q[5] = 0x10
                q[6:12] = p[6:12]
                out.append(q)
            out.append(p)
        pk = out
    else:
        raise SystemExit('unknown mode ' + mode)
    open(dst, 'wb').write(b''.join(pk))


if __name__ == '__main__':
    main()
