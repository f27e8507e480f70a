#!/usr/bin/env bash
# Makes the two 704x576 baseline streams of the benchmark (500 frames at 25 fps each) into DIR:
#   clean_704x576.264  synthetic moving test pattern, 2 Mbit/s
#   noisy_704x576.264  the same pattern with strong temporal noise, 3 Mbit/s
# Usage: make-streams.sh DIR
set -euo pipefail
case "${1:-}" in
  -h | --help) sed -n '2,5s/^# \{0,1\}//p' "$0"; exit 0 ;;
  '' | -*) echo "usage: make-streams.sh DIR (--help for more)" >&2; exit 2 ;;
esac
out=$1
mkdir -p "$out"
make_one() {  # name filter bitrate
  [ -s "$out/$1_704x576.264" ] && return 0
  ffmpeg -v error -f lavfi -i "testsrc2=size=704x576:rate=25,$2" -frames:v 500 -pix_fmt yuv420p -f yuv4mpegpipe - |
    x264 --quiet --no-progress --profile baseline --preset medium --bitrate "$3" --vbv-maxrate "$3" --vbv-bufsize "$3" \
      --keyint 50 --threads 1 --demuxer y4m -o "$out/$1_704x576.264" -
}
make_one clean "null" 2000
make_one noisy "noise=alls=24:allf=t+u" 3000
