#!/usr/bin/env bash
# Makes the baseline streams of the benchmark (500 frames at 25 fps each) into DIR:
#   clean_704x576.264  synthetic moving test pattern, 2 Mbit/s
#   noisy_704x576.264  the same pattern with strong temporal noise, 3 Mbit/s
#   still_1280x720.264 surveillance-like: a still textured background, two small moving objects and
#   still_704x576.264  light sensor noise, 2 Mbit/s each
# Usage: make-streams.sh DIR
set -euo pipefail
case "${1:-}" in
  -h | --help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
  '' | -*) echo "usage: make-streams.sh DIR (--help for more)" >&2; exit 2 ;;
esac
out=$1
mkdir -p "$out"
make_one() {  # name filter bitrate
  [ -s "$out/$1_704x576.264" ] && return 0
  ffmpeg -v error -f lavfi -i "testsrc2=size=704x576:rate=25,$2" -frames:v 500 -pix_fmt yuv420p -f yuv4mpegpipe - |
    encode "$out/$1_704x576.264" "$3"
}
encode() {  # output bitrate (y4m on stdin)
  x264 --quiet --no-progress --profile baseline --preset medium --bitrate "$2" --vbv-maxrate "$2" --vbv-bufsize "$2" \
    --keyint 50 --threads 1 --demuxer y4m -o "$1" -
}
make_still() {  # WxH bitrate
  local f=$out/still_$1.264 w=${1%x*} h=${1#*x}
  [ -s "$f" ] && return 0
  ffmpeg -v error -f lavfi -i "mandelbrot=s=$1:rate=25:end_pts=0.04,loop=loop=-1:size=1,noise=alls=6:allf=0,setpts=N/25/TB" \
    -f lavfi -i "color=c=0x805030:s=$((w / 32))x$((h / 12)):r=25" -f lavfi -i "color=c=0x3050b0:s=$((w / 40))x$((w / 40)):r=25" \
    -filter_complex "[0][1]overlay=x='mod(n*3,W)':y=$((h * 5 / 8)):shortest=1[a];[a][2]overlay=x='W-mod(n*2,W)':y='H/3+H/10*sin(n/25)'[b];[b]noise=alls=2:allf=t" \
    -frames:v 500 -pix_fmt yuv420p -f yuv4mpegpipe - | encode "$f" "$2"
}
make_one clean "null" 2000
make_one noisy "noise=alls=24:allf=t+u" 3000
make_still 1280x720 2000
make_still 704x576 2000
