#!/usr/bin/env bash
# Rebuilds the player's own fixture (ffmpeg 5.1 of Debian 12); the other streams the player tests use
# are the capture tests' (Streaming/tests/data/ts).
set -euo pipefail
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y -flags +bitexact -fflags +bitexact"

# AAC (ADTS) at 550 Hz beside a small MPEG-2 picture 16:9 (PIDs 0x100 and 0x101).
$FF -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=550:sample_rate=48000 -t 2 \
    -map 0:v -map 1:a -c:v mpeg2video -b:v 300k -g 12 -aspect 16:9 -c:a aac -b:a 128k \
    -streamid 0:0x100 -streamid 1:0x101 -mpegts_pmt_start_pid 0x1000 aac_mpeg2.ts
