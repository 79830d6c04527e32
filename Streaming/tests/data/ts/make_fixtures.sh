#!/usr/bin/env bash
# Rebuilds the transport-stream fixtures of the capture tests. The files are committed; run this only
# to make them anew (ffmpeg 5.1 of Debian 12, python3). Each stays well below 400 KB.
set -euo pipefail
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y -flags +bitexact -fflags +bitexact"

# SD channel: MPEG-2 video 720x576 4:3 (PID 0x100), MP2 (0x101) and AC-3 (0x102); PMT on 0x1000.
$FF -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -f lavfi -i sine=frequency=880:sample_rate=48000 -t 2 \
    -map 0:v -map 1:a -map 2:a -c:v mpeg2video -b:v 600k -g 12 -aspect 4:3 \
    -c:a:0 mp2 -b:a:0 128k -c:a:1 ac3 -b:a:1 192k \
    -streamid 0:0x100 -streamid 1:0x101 -streamid 2:0x102 -mpegts_pmt_start_pid 0x1000 sd_mpeg2_mp2_ac3.ts

# HD channel: H.264 1280x720 (PID 0x200) with AC-3 (0x201).
$FF -f lavfi -i testsrc=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 \
    -map 0:v -map 1:a -c:v libx264 -threads 1 -preset ultrafast -b:v 600k -g 25 -pix_fmt yuv420p \
    -c:a ac3 -b:a 192k -streamid 0:0x200 -streamid 1:0x201 -mpegts_pmt_start_pid 0x1000 hd_h264_ac3.ts

# Radio channel: MP2 only (PID 0x300).
$FF -f lavfi -i sine=frequency=660:sample_rate=48000 -t 4 -c:a mp2 -b:a 192k \
    -streamid 0:0x300 -mpegts_pmt_start_pid 0x1000 radio_mp2.ts

# PTS wrap: an SD stream whose 33-bit time stamps pass 2^33 (95443.7 s) after about one second.
$FF -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 \
    -map 0:v -map 1:a -c:v mpeg2video -b:v 300k -g 12 -aspect 4:3 -c:a mp2 -b:a 128k \
    -streamid 0:0x100 -streamid 1:0x101 -mpegts_pmt_start_pid 0x1000 -mpegts_copyts 1 -output_ts_offset 95442.5 pts_wrap.ts

# Aspect change: 1 s at 4:3 followed by 1 s at 16:9, same PIDs, time stamps running on.
$FF -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 \
    -map 0:v -map 1:a -c:v mpeg2video -b:v 400k -g 12 -aspect 4:3 -c:a mp2 -b:a 128k \
    -streamid 0:0x100 -streamid 1:0x101 -mpegts_pmt_start_pid 0x1000 /tmp/ratio_a.ts
$FF -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 \
    -map 0:v -map 1:a -c:v mpeg2video -b:v 400k -g 12 -aspect 16:9 -c:a mp2 -b:a 128k \
    -streamid 0:0x100 -streamid 1:0x101 -mpegts_pmt_start_pid 0x1000 -output_ts_offset 1.4 /tmp/ratio_b.ts
cat /tmp/ratio_a.ts /tmp/ratio_b.ts > ratio_change.ts
rm -f /tmp/ratio_a.ts /tmp/ratio_b.ts

# Separate PCR PID: the SD recipe, then the clock moved to PID 0x1FF by damage.py (PMT rewritten).
$FF -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 \
    -map 0:v -map 1:a -c:v mpeg2video -b:v 300k -g 12 -aspect 16:9 -c:a mp2 -b:a 128k \
    -streamid 0:0x100 -streamid 1:0x101 -mpegts_pmt_start_pid 0x1000 /tmp/pcr_src.ts
python3 damage.py pcr /tmp/pcr_src.ts separate_pcr.ts
rm -f /tmp/pcr_src.ts

# Damaged variants of the SD channel.
python3 damage.py misaligned sd_mpeg2_mp2_ac3.ts damaged_misaligned.ts
python3 damage.py syncflip sd_mpeg2_mp2_ac3.ts damaged_syncflip.ts
python3 damage.py aflen0 sd_mpeg2_mp2_ac3.ts damaged_aflen0.ts
python3 damage.py aflenbig sd_mpeg2_mp2_ac3.ts damaged_aflenbig.ts

# Aspect changes with short GOPs (a sequence header every 6 pictures): 1 s 4:3, 2 s 16:9, 2 s 4:3.
for part in "a 4:3 1 0" "b 16:9 2 1.4" "c 4:3 2 3.8"; do
  set -- $part
  $FF -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t "$3" \
      -map 0:v -map 1:a -c:v mpeg2video -b:v 150k -g 6 -bf 0 -aspect "$2" -c:a mp2 -b:a 64k \
      -streamid 0:0x100 -streamid 1:0x101 -mpegts_pmt_start_pid 0x1000 -output_ts_offset "$4" "/tmp/aspect_$1.ts"
done
cat /tmp/ratio_a.ts /tmp/ratio_b.ts /tmp/ratio_c.ts > ratio_gop6.ts
rm -f /tmp/ratio_a.ts /tmp/ratio_b.ts /tmp/ratio_c.ts
