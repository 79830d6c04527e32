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

# Damaged variants of it (player_damage.py): encrypted picture with clear sound, PAT/PMT only, and
# one picture whose time stamp is 1.5 s late.
python3 player_damage.py scrambled aac_mpeg2.ts scrambled_video.ts
python3 player_damage.py psionly aac_mpeg2.ts psi_only.ts
python3 player_damage.py ptsjump aac_mpeg2.ts pts_jump.ts

# 576i: colour bars scrolling sideways, interlaced top field first (every line pair is two moments).
$FF -f lavfi -i smptebars=size=720x576:rate=50 -t 1.8 \
    -vf "scroll=horizontal=0.01,tinterlace=mode=interleave_top,setfield=tff" \
    -c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 900k -g 12 -aspect 4:3 \
    -streamid 0:0x100 -mpegts_pmt_start_pid 0x1000 interlaced_576i.ts
