#!/usr/bin/env python3
"""Writes the seeds of the receiver_http target: for each firmware family and operation, the
selector byte and the fixture reply the simulator would give, with its status and header lines
(Fortis 'raw' replies go out bare). Run from the repository root:
    python3 fuzz/receiver_http/make-seeds.py"""
import os

ROOT = os.path.join(os.path.dirname(__file__), '..', '..')
FIXTURES = os.path.join(ROOT, 'tools', 'receiver-sim', 'fixtures')
OUT = os.path.join(os.path.dirname(__file__), 'corpus')
FAMILIES = ['enigma2', 'enigma1', 'neutrino-sd', 'neutrino-hd', 'fortis']
OPERATIONS = 14
# operation -> fixture file per family (see Run in receiver_http.cpp)
FILES = {
    0: {'enigma2': 'bouquets_tv.xml', 'enigma1': 'bouquets_tv.txt', 'neutrino-sd': 'bouquets.txt',
        'neutrino-hd': 'bouquets.txt', 'fortis': 'fav_group.xml'},
    1: {'enigma2': 'allservices.xml', 'enigma1': 'services_all.txt', 'neutrino-sd': 'channellist.txt',
        'neutrino-hd': 'channellist.txt'},
    2: {'enigma2': 'subservices.xml', 'enigma1': 'currentservicedata.xml', 'neutrino-sd': 'subchannels.txt',
        'neutrino-hd': 'subchannels.txt'},
    3: {'enigma2': 'epgservice.xml', 'enigma1': 'currentepg.html', 'neutrino-sd': 'epg.txt',
        'neutrino-hd': 'epg.txt', 'fortis': 'epg_info.xml'},
    4: {'enigma2': 'audiotracks.xml', 'enigma1': 'allpids.txt', 'neutrino-sd': 'allpids.txt',
        'neutrino-hd': 'allpids.txt', 'fortis': 'svc_list.xml'},
    5: {'enigma2': 'currenttime.xml', 'enigma1': 'status.html', 'neutrino-sd': 'rawtime.txt',
        'neutrino-hd': 'rawtime.txt', 'fortis': 'status.xml'},
    6: {'enigma2': 'getcurrent.xml', 'enigma1': 'currentservice.txt', 'neutrino-sd': 'zapto.txt',
        'neutrino-hd': 'zapto.txt', 'fortis': 'status.xml'},
    7: {'enigma2': 'about.xml', 'enigma1': 'boxinfo.txt', 'neutrino-sd': 'version.txt',
        'neutrino-hd': 'version.txt', 'fortis': 'status.xml'},
    8: {'neutrino-sd': 'mode.txt', 'neutrino-hd': 'mode.txt', 'enigma2': 'getcurrent.xml'},
    9: {'enigma2': 'getcurrent.xml', 'enigma1': 'pids.txt', 'neutrino-sd': 'pids.txt',
        'neutrino-hd': 'pids.txt', 'fortis': 'pids.txt'},
    10: {'neutrino-sd': 'epgdetail.txt', 'neutrino-hd': 'epgdetail.txt'},
    11: {'neutrino-sd': 'sectionsd.txt', 'neutrino-hd': 'sectionsd.txt', 'fortis': 'sectionsd.txt'},
    12: {'neutrino-sd': 'bouquets.xml', 'neutrino-hd': 'bouquets.xml', 'enigma1': 'bouquets.xml'},
    13: {'enigma2': 'about.xml', 'neutrino-hd': 'version.txt', 'fortis': 'check_pin.xml'},
}


def routes(family):
    """file -> (status, content type) from the family's routing file"""
    out = {}
    with open(os.path.join(FIXTURES, family, 'routes.txt'), encoding='utf-8') as f:
        for line in f:
            if not line.strip() or line.startswith('#'):
                continue
            parts = line.split()
            status, name = parts[1], parts[-1]
            ctype = ' '.join(parts[2:-1])
            out.setdefault(name, (status, ctype))
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    for fi, family in enumerate(FAMILIES):
        table = routes(family)
        for op in range(OPERATIONS):
            name = FILES.get(op, {}).get(family)
            if not name:
                continue
            with open(os.path.join(FIXTURES, family, name), 'rb') as f:
                body = f.read()
            status, ctype = table.get(name, ('200', 'text/plain'))
            if status == 'raw':
                reply = body
            else:
                head = 'HTTP/1.0 200 OK\r\n'
                if ctype and ctype != '-':
                    head += 'Content-Type: %s\r\n' % ctype
                head += 'Content-Length: %d\r\n\r\n' % len(body)
                reply = head.encode() + body
            selector = bytes([op * len(FAMILIES) + fi])
            with open(os.path.join(OUT, '%s-%02d' % (family, op)), 'wb') as f:
                f.write(selector + reply)


if __name__ == '__main__':
    main()
