#!/usr/bin/env bash
# Rebuilds the transcoder's source fixtures (ffmpeg 5.1 of Debian 12): two short recordings as a
# receiver would write them.
set -euo pipefail
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y -flags +bitexact -fflags +bitexact"

# SD broadcast: MPEG-2 720x576 25 fps 4:3 with MPEG-1 layer 2 stereo, 2 s.
$FF -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 \
    -map 0:v -map 1:a -c:v mpeg2video -b:v 1500k -maxrate 3000k -bufsize 1835k -g 12 -aspect 4:3 \
    -c:a mp2 -b:a 192k -ac 2 -streamid 0:0x100 -streamid 1:0x101 sd_mpeg2_mp2.ts

# H.264 in a transport stream (no rate in the stream) with AC-3 5.1, 2 s.
$FF -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=660:sample_rate=48000 -t 2 \
    -map 0:v -map 1:a -c:v libx264 -preset veryfast -g 25 -c:a ac3 -b:a 384k -ac 6 h264_ac3_51.ts

# AAC in MP4 whose decoder configuration names no audio object type: the file opens, its sound
# stream is found, but no decoder opens it.
$FF -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 -c:a aac -b:a 64k -ac 1 aac_no_decoder.m4a
python3 - <<'PY'
data = bytearray(open("aac_no_decoder.m4a", "rb").read())
at = data.find(bytes.fromhex("0580808005")) + 5  # the decoder-specific info of the esds box
data[at] &= 0x07  # object type 0 (none), sample rate index kept
open("aac_no_decoder.m4a", "wb").write(data)
PY
